/*
 * Ties a uniquely named directory to an object's lifetime.
 */
#include "TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace test
{

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "tarncup-test-XXXXXX").string();
    // mkdtemp() overwrites the X's in place, so it needs a writable, NUL-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        throw std::runtime_error("cannot create a temporary directory under " + pattern);
    m_path = std::string(buffer.data()) + "/";
}

TempDir::~TempDir()
{
    // The error_code overload keeps removal failures from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

} // namespace test
