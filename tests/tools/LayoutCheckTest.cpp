/*
 * Runs the layout check against the real repository and against small trees written into a
 * temporary folder. The fixture plants a tree whose table, includes and READMEs agree, and a test
 * then overwrites or adds files before calling check(). Since the planted tree starts without
 * faults, a parameterised test can demand exactly one fault for one planted change. The remaining
 * tests replace the table itself, to try loops, malformed lines, missing folders and an unreadable
 * table.
 */
#include "tools/LayoutCheck.h"

#include "TestPaths.h"
#include "support/TempDir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>

namespace
{

// Ends each fault with a newline, so that a failed expectation prints the whole list, one fault a
// line.
std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

TEST(LayoutOfThisTree, EveryIncludeAndEveryReadmeHoldsTheTable)
{
    const std::string root = TARNCUP_SOURCE_DIR;
    const auto report = layout::check(root, root + "/layout.txt");
    EXPECT_TRUE(report.ok()) << joined(report.faults);
}

// A small tree that holds its table: a low folder, a high one that may include it, a test folder
// that may include anything, and a README naming every header.
class PlantedTree : public testing::Test
{
protected:
    PlantedTree()
    {
        write("layout.txt",
              "generated: Paths.h\n"
              "low:\n"
              "high: low\n"
              "high/Special.cpp: side/Only.h  # the one file that may\n"
              "side:\n"
              "tests/...: *\n"
              "mirror: tests except tests/support\n");
        write("low/Base.h", "#pragma once\n");
        write("low/Base.cpp", "#include \"low/Base.h\"\n#include <vector>\n");
        write("low/README.md", "The base (Base).\n");
        write("high/Top.h", "#pragma once\n#include \"low/Base.h\"\n");
        // Top.h resolves beside the file and needs no row, while Paths.h exists nowhere in the
        // tree and passes only through the generated row.
        write("high/Top.cpp", "#include \"Top.h\"\n#include \"Paths.h\"\n");
        write("high/Special.cpp", "#include \"side/Only.h\"\n");
        write("high/README.md", "The top: Top.h.\n");
        write("side/Only.h", "#pragma once\n");
        write("side/README.md", "Only, the side's one header.\n");
        // tests/low passes the mirror rule because low exists, and the * target lets it include
        // from high and side alike.
        write("tests/low/BaseTest.cpp", "#include \"high/Top.h\"\n#include \"side/Only.h\"\n");
        // There is no support/helpers to mirror; this folder passes because it lies below the
        // excepted tests/support.
        write("tests/support/helpers/Run.cpp", "#include \"low/Base.h\"\n");
    }

    // Replaces a file that is already there, which is how a test swaps layout.txt or a source for
    // another. No separator is put between the folder and the name, so m_dir.path() has to end
    // with one.
    void write(const std::string& name, const std::string& text)
    {
        const std::filesystem::path path = m_dir.path() + name;
        std::filesystem::create_directories(path.parent_path());
        // The temporary stream closes at the end of the statement, so the text is written out
        // before check() reads it.
        std::ofstream(path) << text;
    }

    [[nodiscard]] layout::Report check() const
    {
        return layout::check(m_dir.path(), m_dir.file("layout.txt"));
    }

private:
    test::TempDir m_dir;
};

TEST_F(PlantedTree, HoldsAsWritten)
{
    const auto report = check();
    EXPECT_TRUE(report.ok()) << joined(report.faults);
}

// One change to the planted tree: the file to write and the fault it must cause. The reason in why
// is only printed when an expectation fails.
struct Planted
{
    const char* why;
    const char* file;
    const char* text;
    const char* fault; // a part of the one fault expected
};

class PlantedFault : public PlantedTree, public testing::WithParamInterface<Planted>
{
};

TEST_P(PlantedFault, IsReportedAndNothingElse)
{
    write(GetParam().file, GetParam().text);
    const auto report = check();
    // Asserting the count first stops the test before front() is called on an empty list. A second
    // fault would mean that one broken rule sets off another.
    ASSERT_EQ(report.faults.size(), 1u) << GetParam().why << "\n" << joined(report.faults);
    EXPECT_NE(report.faults.front().find(GetParam().fault), std::string::npos) << GetParam().why << "\n"
                                                                               << report.faults.front();
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rules, PlantedFault, testing::Values(
    Planted{"an include pointing up",           "low/Base.cpp",     "#include \"high/Top.h\"\n",  "low/Base.cpp:1: includes high/Top.h"},
    Planted{"the same, written from the folder", "low/Up.cpp",      "\n#include \"../high/Top.h\"\n", "low/Up.cpp:2: includes high/Top.h"},
    Planted{"a file's exception is its own",    "high/Top.cpp",     "#include \"side/Only.h\"\n", "high/Top.cpp:1: includes side/Only.h"},
    Planted{"an include of nothing",            "high/Top.cpp",     "#include \"low/Gone.h\"\n",  "\"low/Gone.h\" names no file"},
    Planted{"a folder the table does not know", "new/Room.cpp",     "#include \"low/Base.h\"\n",  "new: no rule in the layout table"},
    Planted{"a header the README leaves out",   "low/Extra.h",      "#pragma once\n",             "low/README.md: does not name Extra.h"},
    Planted{"a longer word is not the name",    "side/On.h",        "#pragma once\n",             "side/README.md: does not name On.h"},
    Planted{"headers with no README at all",    "tests/low/Fix.h",  "#pragma once\n",             "tests/low: no README.md"},
    Planted{"a test folder of no source folder", "tests/low/nowhere/GoneTest.cpp", "",            "tests/low/nowhere: mirrors no folder low/nowhere"},
    Planted{"whatever the files in it are",     "tests/nowhere/run", "#!/bin/sh\n",              "tests/nowhere: mirrors no folder nowhere"}));
// clang-format on

TEST_F(PlantedTree, OneWayFindsAFolderIncludedBackRoundALoop)
{
    write("layout.txt",
          "one-way: game\n"
          "game/a: game/b\n"
          "game/b: game/c\n"
          "game/c: game/a\n");
    write("game/a/A.cpp", "#include \"game/b/B.h\"\n");
    write("game/b/B.h", "#pragma once\n#include \"game/c/C.h\"\n");
    write("game/b/README.md", "B\n");
    write("game/c/C.h", "#pragma once\n");
    write("game/c/README.md", "C\n");
    auto report = check(); // the planted rooms have lost their rows: only loops matter here
    // Only the legal chain so far: a -> b -> c.
    for (const auto& fault : report.faults)
        EXPECT_EQ(fault.find("include each other"), std::string::npos) << fault;

    // Closes the loop a -> b -> c -> a. The row of game/c allows this include, so only the one-way
    // rule can object to it.
    write("game/c/C.cpp", "#include \"game/a/A.h\"\n");
    write("game/a/A.h", "#pragma once\n");
    write("game/a/README.md", "A\n");
    report = check();
    std::vector<std::string> loops;
    for (const auto& fault : report.faults)
        if (fault.find("include each other") != std::string::npos)
            loops.push_back(fault);
    // Every pair on the loop, each once.
    EXPECT_EQ(loops.size(), 3u) << joined(report.faults);
    // c includes a directly, but a reaches c only through b, so this pair shows that a loop of
    // more than two folders is found.
    EXPECT_NE(joined(loops).find("game/a and game/c"), std::string::npos) << joined(loops);

    // The loop's one back edge is an include of a listed header: no loop is left.
    write("layout.txt",
          "one-way: game except game/a/A.h\n"
          "game/a: game/b\n"
          "game/b: game/c\n"
          "game/c: game/a\n");
    report = check();
    for (const auto& fault : report.faults)
        EXPECT_EQ(fault.find("include each other"), std::string::npos) << fault;
}

TEST_F(PlantedTree, AMalformedTableLineIsAFault)
{
    // The second line has no colon. Other faults follow, as the generated row is gone too, but the
    // table is read before the tree, so its fault stands at the front.
    write("layout.txt", "low:\nhigh low\nhigh: low\nside:\ntests/...: *\n");
    const auto report = check();
    ASSERT_FALSE(report.ok());
    EXPECT_NE(report.faults.front().find("layout.txt:2: not `SUBJECT: TARGETS`"), std::string::npos)
        << joined(report.faults);
}

TEST_F(PlantedTree, AFolderOfTheTestsOwnThatIsGoneIsAFault)
{
    write("layout.txt",
          "generated: Paths.h\n"
          "low:\n"
          "high: low\n"
          "high/Special.cpp: side/Only.h\n"
          "side:\n"
          "tests/...: *\n"
          "mirror: tests except tests/support tests/gone\n");
    // The other rows are those of the fixture, so the missing tests/gone is the only fault,
    // reported with the mirror row's line, 7.
    const auto report = check();
    ASSERT_EQ(report.faults.size(), 1u) << joined(report.faults);
    EXPECT_NE(report.faults.front().find("layout.txt:7: tests/gone is no folder below tests"),
              std::string::npos)
        << report.faults.front();
}

TEST(LayoutTable, AMissingTableIsAFaultNotAPass)
{
    // Without a table the source folders have no rule either and add faults of their own, so only
    // the first one is looked at.
    const auto report = layout::check(TARNCUP_SOURCE_DIR, std::string(TARNCUP_SOURCE_DIR) + "/no-such-table");
    ASSERT_FALSE(report.ok());
    EXPECT_NE(report.faults.front().find("cannot be read"), std::string::npos);
}

} // namespace
