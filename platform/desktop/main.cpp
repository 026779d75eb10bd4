#include "platform/desktop/CommandLine.h"
#include "platform/desktop/DesktopHost.h"
#include "platform/desktop/PlaceholderApplication.h"

#include <CLI/CLI.hpp>

int main(int argc, char** argv)
{
    CLI::App cli{"Tarncup Ridizoro Quiz: the football quiz game", "tarncup"};
    HostOptions hostOptions;
    addHostOptions(cli, hostOptions);
    // The game's own flags are added to `cli` here.
    CLI11_PARSE(cli, argc, argv);

    DesktopHost host(hostOptions);
    PlaceholderApplication application;
    return host.run(application);
}
