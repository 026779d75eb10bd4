#include "game/app/DataFolders.h"

#include "engine/services/Files.h"
#include "engine/services/ServicesTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using servicestest::ScopedEnv;
using servicestest::TempDir;

// What the README promises a player: TARNCUP_DATA_DIR, else the XDG data directory's tarncup/.
TEST(DataFolders, ThePlayersFilesDefaultToTheGamesFolderAndVariables)
{
    TempDir root;
    {
        ScopedEnv data("TARNCUP_DATA_DIR", root.file("data").c_str());
        ScopedEnv assets("TARNCUP_ASSETS", root.file("assets").c_str());
        engine::Files files(DataFolders::fileRoots());
        EXPECT_EQ(files.getWritablePath(), root.file("data/"));
        EXPECT_EQ(files.getAssetsRoot(), root.file("assets/"));
    }
    {
        ScopedEnv data("TARNCUP_DATA_DIR", nullptr);
        ScopedEnv xdg("XDG_DATA_HOME", root.file("xdg").c_str());
        engine::Files files(DataFolders::fileRoots());
        EXPECT_EQ(files.getWritablePath(), root.file("xdg/tarncup/"));
        EXPECT_TRUE(engine::isDirectory(root.file("xdg/tarncup")));
    }
    {
        ScopedEnv data("TARNCUP_DATA_DIR", nullptr);
        ScopedEnv xdg("XDG_DATA_HOME", "relative/is/ignored");
        ScopedEnv home("HOME", root.file("home").c_str());
        engine::Files files(DataFolders::fileRoots());
        EXPECT_EQ(files.getWritablePath(), root.file("home/.local/share/tarncup/"));
    }
}

} // namespace
