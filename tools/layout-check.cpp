// layout-check ROOT [TABLE]: checks the tree at ROOT against its layout table (ROOT/layout.txt by
// default), prints one line per fault and exits 1 when there is any.
#include "tools/LayoutCheck.h"

#include <iostream>

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3)
    {
        std::cerr << "usage: layout-check ROOT [TABLE]\n";
        return 2;
    }
    const std::string root = argv[1];
    const auto report = layout::check(root, argc == 3 ? argv[2] : root + "/layout.txt");
    for (const auto& fault : report.faults)
        std::cout << fault << '\n';
    return report.ok() ? 0 : 1;
}
