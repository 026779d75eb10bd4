#pragma once

#include <string>

namespace test
{

// A fresh, empty directory under the system's temporary directory, removed with everything in it
// when the object goes away.
class TempDir
{
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    // With a trailing '/'.
    [[nodiscard]] const std::string& path() const { return m_path; }
    // path() + name.
    [[nodiscard]] std::string file(const std::string& name) const { return m_path + name; }

private:
    std::string m_path;
};

} // namespace test
