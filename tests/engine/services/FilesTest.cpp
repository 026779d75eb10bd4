/*
 * Tests how assets are found, where the writable directory comes from, and how files are replaced,
 * read and set aside on a real file system. The tests work in temporary directories and compare
 * contents, directory listings and permission bits, so they see results on disk as well as return
 * values. Lookups go through a Files object holding a writable path, an assets root and a search
 * list, while the reading and writing helpers are free functions that take full paths. Failures
 * are provoked with real obstacles such as a size limit or a directory in the way, and log lines
 * are captured where they are part of the behaviour.
 */
#include "engine/services/Files.h"

#include "ServicesTestSupport.h"
#include "support/FileSizeLimit.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>
#include <thread>

namespace
{
using servicestest::kAppRoots;
using servicestest::LogCapture;
using servicestest::ScopedEnv;
using servicestest::TempDir;
using servicestest::writeFile;

// Lists one level only, directories included. The set makes comparisons independent of the order
// in which the system returns entries.
std::set<std::string> filesIn(const TempDir& dir)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.insert(entry.path().filename().string());
    return names;
}

// Keeps just the permission bits. A path that cannot be examined gives 0, which matches none of
// the modes expected below, so a missing file fails the check.
unsigned modeOf(const std::string& path)
{
    struct stat info
    {
    };
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0u;
}

// An assets tree where the same names exist in several places, so the order decides the winner.
class FilesResolutionTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The contents name the directory they were written to, so reading the bytes tells which
        // copy won the lookup.
        writeFile(assets.file("sd/shared/button.png"), "sd");
        writeFile(assets.file("hd/shared/button.png"), "hd");
        writeFile(assets.file("hd/shared/only_hd.png"), "hd");
        writeFile(assets.file("shared/button.png"), "root");
        writeFile(assets.file("shared/only_root.png"), "root");
        writeFile(assets.file("fonts/Title.ttf"), "font");
        writeFile(extra.file("shared/button.png"), "extra");
        // A directory with an asset's name, which a plain existence check would accept as a match.
        std::filesystem::create_directories(assets.file("hd/shared/folder.png"));
    }

    TempDir assets;
    TempDir extra;
    TempDir writable;
};

// One lookup and its outcome. An empty expectedContents means not found, so a row cannot describe
// an empty file that is found.
struct Resolution
{
    const char* why;
    std::vector<std::string> searchPaths; // "@extra" stands for the absolute extra directory
    std::string name;
    std::string expectedContents; // "" = not found
};

// GoogleTest finds this by argument type, so it must stay in the same namespace as Resolution. It
// prints the reason as the name of a failing row.
void PrintTo(const Resolution& row, std::ostream* out)
{
    *out << row.why;
}

class FilesResolutionOrderTest : public FilesResolutionTest, public testing::WithParamInterface<Resolution>
{
};

TEST_P(FilesResolutionOrderTest, FindsTheFirstMatchInSearchOrderThenTheRoot)
{
    const Resolution& row = GetParam();
    engine::Files files(writable.path(), assets.path());
    std::vector<std::string> paths;
    // The rows are built before the fixture makes its directories, so they cannot contain the
    // extra path and carry a marker that is replaced here.
    for (const std::string& entry : row.searchPaths)
        paths.push_back(entry == "@extra" ? extra.path() : entry);
    files.setSearchPaths(paths);

    LogCapture log;
    const std::string path = files.fullPathForFilename(row.name);
    // A failed lookup returns an empty path and logs the name once. Asking for the bytes is a
    // second lookup, so the total rises to two lines; a third would mean the failure was reported
    // twice.
    if (row.expectedContents.empty())
    {
        EXPECT_EQ(path, "") << row.why;
        EXPECT_TRUE(log.contains("Asset not found: " + row.name)) << "named in the log: " << row.why;
        EXPECT_EQ(log.lines().size(), 1u) << "one line per lookup: " << log.joined();
        EXPECT_TRUE(files.getDataFromFile(row.name).empty());
        EXPECT_EQ(log.lines().size(), 2u) << "reading the bytes is one lookup too: " << log.joined();
        return;
    }
    ASSERT_FALSE(path.empty()) << row.why;
    // The result is absolute even when the search entry was relative, such as "sd".
    EXPECT_EQ(path.front(), '/');
    const std::vector<unsigned char> bytes = files.getDataFromFile(row.name);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), row.expectedContents) << row.why;
    EXPECT_TRUE(log.lines().empty()) << log.joined();
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(SearchPaths, FilesResolutionOrderTest, testing::Values(
    Resolution{"small screen: sd wins over hd",          {"sd", "hd"},       "shared/button.png",   "sd"},
    Resolution{"order is the list's, not alphabetical",  {"hd", "sd"},       "shared/button.png",   "hd"},
    Resolution{"missing in sd falls through to hd",      {"sd", "hd"},       "shared/only_hd.png",  "hd"},
    Resolution{"in no search path: the assets root",     {"sd", "hd"},       "shared/only_root.png","root"},
    Resolution{"fonts live at the root",                 {"hd"},             "fonts/Title.ttf",     "font"},
    Resolution{"no search paths: the root only",         {},                 "shared/button.png",   "root"},
    Resolution{"sd not listed on a large screen",        {"hd"},             "shared/button.png",   "hd"},
    Resolution{"an absolute search path",                {"@extra", "sd"},   "shared/button.png",   "extra"},
    Resolution{"trailing slashes in entries",            {"sd/", "hd/"},     "shared/button.png",   "sd"},
    Resolution{"a directory is not a file",              {"hd"},             "shared/folder.png",   ""},
    Resolution{"missing everywhere",                     {"sd", "hd"},       "shared/nothing.png",  ""},
    Resolution{"empty name",                             {"sd", "hd"},       "",                    ""}));
// clang-format on

TEST_F(FilesResolutionTest, SetSearchPathsReplacesTheListAndAbsoluteNamesBypassIt)
{
    engine::Files files(writable.path(), assets.path());
    files.setSearchPaths({"sd", "hd"});
    // The second list must replace the first. Were it appended, sd would still come first and the
    // read below would give "sd".
    files.setSearchPaths({"hd"});
    EXPECT_EQ(files.getSearchPaths(), std::vector<std::string>{"hd"});
    EXPECT_EQ(files.getStringFromFile("shared/button.png"), "hd");

    const std::string absolute = assets.file("sd/shared/button.png");
    // The sd directory is no longer in the list, so this succeeds because an absolute name skips
    // the search and comes back unchanged.
    EXPECT_EQ(files.fullPathForFilename(absolute), absolute);
    EXPECT_TRUE(files.isFileExist(absolute));
    EXPECT_TRUE(files.isFileExist("shared/only_hd.png"));
    LogCapture log;
    EXPECT_FALSE(files.isFileExist("shared/nothing.png"));
    EXPECT_TRUE(log.lines().empty()) << "isFileExist is a question, not an error";
}

TEST(Files, WritablePathEndsWithSlashAndIsCreated)
{
    TempDir root;
    // Neither a nor b exists yet, so the constructor has to create the whole chain. The path is
    // given without a slash and returned with one.
    engine::Files files(root.file("a/b"), "");
    EXPECT_EQ(files.getWritablePath(), root.file("a/b/"));
    EXPECT_TRUE(engine::isDirectory(root.file("a/b")));

    // Here the slash is already present and must not be doubled.
    EXPECT_TRUE(files.setWritablePath(root.file("c/d/")));
    EXPECT_EQ(files.getWritablePath(), root.file("c/d/"));
    EXPECT_TRUE(engine::isDirectory(root.file("c/d")));
}

TEST(Files, UncreatableWritablePathIsLoggedNotFatal)
{
    TempDir root;
    // A regular file where a parent directory is needed makes creation fail whatever rights the
    // user has, unlike removed write permission, which root ignores.
    writeFile(root.file("plainfile"), "x");
    engine::Files files(root.path(), "");
    LogCapture log;
    EXPECT_FALSE(files.setWritablePath(root.file("plainfile/sub")));
    EXPECT_TRUE(log.contains("Cannot create the writable directory")) << log.joined();
}

TEST(Files, DefaultsComeFromTheEnvironment)
{
    TempDir root;
    {
        // A directory named by this variable is used as it stands, with only a closing slash
        // added; no folder for the application is appended.
        ScopedEnv data("EXAMPLE_DATA_DIR", root.file("data").c_str());
        ScopedEnv assets("EXAMPLE_ASSETS", root.file("assets").c_str());
        engine::Files files(kAppRoots);
        EXPECT_EQ(files.getWritablePath(), root.file("data/"));
        EXPECT_EQ(files.getAssetsRoot(), root.file("assets/"));
    }
    {
        ScopedEnv data("EXAMPLE_DATA_DIR", nullptr);
        // Without EXAMPLE_DATA_DIR the base comes from XDG_DATA_HOME. That is shared between
        // applications, so the folder example is added and created.
        ScopedEnv xdg("XDG_DATA_HOME", root.file("xdg").c_str());
        engine::Files files(kAppRoots);
        EXPECT_EQ(files.getWritablePath(), root.file("xdg/example/"));
        EXPECT_TRUE(engine::isDirectory(root.file("xdg/example")));
    }
    {
        ScopedEnv data("EXAMPLE_DATA_DIR", nullptr);
        // A relative XDG_DATA_HOME would depend on the current directory. It is passed over, and
        // the path falls back to .local/share below HOME.
        ScopedEnv xdg("XDG_DATA_HOME", "relative/is/ignored");
        ScopedEnv home("HOME", root.file("home").c_str());
        engine::Files files(kAppRoots);
        EXPECT_EQ(files.getWritablePath(), root.file("home/.local/share/example/"));
    }
}

TEST(Files, WriteFileAtomicallyReplacesContentsAndLeavesNoTemporary)
{
    TempDir dir;
    const std::string path = dir.file("state.bin");
    // The length is given because the text contains a zero byte; without it the string would end
    // after the "a". The four bytes also include 0xff, which is not valid text.
    const std::string binary("a\0b\xff", 4);
    ASSERT_TRUE(engine::writeFileAtomically(path, "old"));
    ASSERT_TRUE(engine::writeFileAtomically(path, binary));
    EXPECT_EQ(engine::readWholeFile(path).value_or("?"), binary);
    EXPECT_EQ(filesIn(dir), (std::set<std::string>{"state.bin"})) << "no temporary is left";
    // Empty contents are a valid write: the file must exist and be empty. The "?" fallback keeps
    // that apart from a file that could not be read.
    ASSERT_TRUE(engine::writeFileAtomically(path, ""));
    EXPECT_EQ(engine::readWholeFile(path).value_or("?"), "");
}

TEST(Files, FailedAtomicWriteKeepsTheOldFileAndRemovesTheTemporary)
{
    TempDir dir;
    const std::string path = dir.file("state.txt");
    writeFile(path, "old");
    LogCapture log;

    // A full disk: the temporary file's writes fail.
    {
        // The limit of 1024 bytes stops the 65536-byte write part way. The block lifts it again
        // before the later checks write files of their own.
        test::FileSizeLimit full(1024);
        EXPECT_FALSE(engine::writeFileAtomically(path, std::string(64 * 1024, 'n')));
    }
    EXPECT_EQ(engine::readWholeFile(path).value_or("?"), "old");
    EXPECT_EQ(filesIn(dir), (std::set<std::string>{"state.txt"})) << "the temporary is removed";
    EXPECT_TRUE(log.contains("Cannot write state.txt")) << log.joined();

    // The rename fails: the target name is a non-empty directory.
    writeFile(dir.file("dir.txt/inside"), "x");
    // The new contents can be written in full, but a file cannot be renamed over a directory. This
    // fails at the last step, when a complete temporary already exists and has to be removed.
    EXPECT_FALSE(engine::writeFileAtomically(dir.file("dir.txt"), "new"));
    EXPECT_EQ(filesIn(dir), (std::set<std::string>{"dir.txt", "state.txt"})) << "the temporary is removed";

    // The directory does not exist.
    EXPECT_FALSE(engine::writeFileAtomically(dir.file("absent/state.txt"), "new"));
}

// Two copies of the game on one directory once shared one fixed temporary name, so one writer's
// rename could carry off the other's half-written file.
TEST(Files, EachAtomicWriteHasATemporaryOfItsOwn)
{
    TempDir dir;
    const std::string path = dir.file("settings.json");
    // Occupies the most obvious temporary name. The write must neither use nor remove this file.
    writeFile(path + ".tmp", "another writer's file");
    ASSERT_TRUE(engine::writeFileAtomically(path, "mine"));
    EXPECT_EQ(engine::readWholeFile(path + ".tmp").value_or("?"), "another writer's file");
    EXPECT_EQ(engine::readWholeFile(path).value_or("?"), "mine");

    // Both texts have the same length and a single repeated letter, so a mixed or shortened file
    // equals neither of them.
    const std::string a(4096, 'a');
    const std::string b(4096, 'b');
    int failures = 0;
    // Returns its failures through a reference, and the two threads get separate counters, so no
    // lock is needed. The path is captured by reference and outlives the threads because both are
    // joined below.
    const auto writer = [&path](const std::string& contents, int& failed)
    {
        for (int i = 0; i < 50; ++i)
            failed += engine::writeFileAtomically(path, contents) ? 0 : 1;
    };
    int failuresB = 0;
    // std::thread copies its arguments. std::ref lets the count reach the variable here, and
    // std::cref avoids copying the text.
    std::thread first(writer, std::cref(a), std::ref(failures));
    std::thread second(writer, std::cref(b), std::ref(failuresB));
    first.join();
    second.join();
    EXPECT_EQ(failures + failuresB, 0);
    // Either writer may finish last, so both texts are accepted, but the file must be one of them
    // complete.
    const std::string last = engine::readWholeFile(path).value_or("?");
    EXPECT_TRUE(last == a || last == b) << "a torn file of " << last.size() << " bytes";
}

TEST(Files, TheWritableDirectoryAndWhatIsWrittenThereArePrivate)
{
    TempDir root;
    engine::Files files(root.file("data"), "");
    // Mode 0700 lets only the owner list or enter the directory.
    EXPECT_EQ(modeOf(root.file("data")), 0700u);
    // No access is passed, so private is the default and a file readable by others has to be asked
    // for, as with the screenshot below.
    ASSERT_TRUE(engine::writeFileAtomically(files.getWritablePath() + "dev_facebook.json", "{}"));
    EXPECT_EQ(modeOf(root.file("data/dev_facebook.json")), 0600u);
    ASSERT_TRUE(engine::writeFileAtomically(root.file("shot.png"), "png", engine::FileAccess::EveryoneReads));
    EXPECT_EQ(modeOf(root.file("shot.png")), 0644u) << "a file meant for others says so";
}

// The first copy gets .corrupt, and later ones .corrupt.1, .corrupt.2 and so on, taking the next
// free name. The chosen name is returned, so a caller can report where the old file went.
TEST(Files, MoveAsideNeverOverwritesAnEarlierCopy)
{
    TempDir dir;
    const std::string path = dir.file("tarncupdb.db");
    writeFile(path, "first");
    EXPECT_EQ(engine::moveAside(path).value_or("?"), path + ".corrupt");
    writeFile(path, "second");
    EXPECT_EQ(engine::moveAside(path).value_or("?"), path + ".corrupt.1");
    // The earlier move left the path free, so it can now become a directory. It must be moved
    // together with what it contains.
    writeFile(path + "/inside", "a directory");
    EXPECT_EQ(engine::moveAside(path).value_or("?"), path + ".corrupt.2");
    EXPECT_EQ(engine::readWholeFile(path + ".corrupt").value_or("?"), "first");
    EXPECT_EQ(engine::readWholeFile(path + ".corrupt.1").value_or("?"), "second");
    EXPECT_EQ(engine::readWholeFile(path + ".corrupt.2/inside").value_or("?"), "a directory");
    EXPECT_FALSE(engine::moveAside(path).has_value()) << "nothing left to move";
    // errno is read right after the failed move, since another library call in between could
    // change it.
    EXPECT_EQ(errno, ENOENT);
}

// An empty file gives an empty string, while an absent one gives no value. A caller can so tell a
// first start from a file that lost its contents. A directory counts as unreadable and also gives
// no value.
TEST(Files, ReadWholeFileTellsMissingFromEmpty)
{
    TempDir dir;
    writeFile(dir.file("empty"), "");
    EXPECT_EQ(engine::readWholeFile(dir.file("empty")), std::optional<std::string>(""));
    EXPECT_EQ(engine::readWholeFile(dir.file("absent")), std::nullopt);
    EXPECT_EQ(engine::readWholeFile(dir.path()), std::nullopt);
}

} // namespace
