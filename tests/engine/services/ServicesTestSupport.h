#pragma once

#include "engine/services/Files.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace servicestest
{

// The roots an application would name; the engine itself knows no application's folder.
inline const engine::FileRoots kAppRoots{"example", "EXAMPLE_DATA_DIR", "EXAMPLE_ASSETS"};

// The shared temporary directory, named without the trailing '/': the code under test here is
// handed such paths and must add the separator itself.
class TempDir
{
public:
    [[nodiscard]] const std::string& path() const { return m_path; }
    // `relative` inside the directory, with a slash between.
    [[nodiscard]] std::string file(const std::string& relative) const { return m_dir.file(relative); }

private:
    test::TempDir m_dir;
    std::string m_path = m_dir.path().substr(0, m_dir.path().size() - 1);
};

using test::LogCapture;

// Sets an environment variable for the scope of a test and puts the old value back.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const char* value)
        : m_name(name)
    {
        const char* old = std::getenv(name);
        m_hadOld = old != nullptr;
        if (old)
            m_old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_hadOld)
            ::setenv(m_name.c_str(), m_old.c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }

private:
    std::string m_name;
    std::string m_old;
    bool m_hadOld = false;
};

// Creates the parent directories as needed.
inline void writeFile(const std::string& path, const std::string& contents)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << contents;
}

} // namespace servicestest
