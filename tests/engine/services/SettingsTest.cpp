/*
 * Checks the settings store, which holds string and boolean values in memory and writes them to a
 * JSON file. A second Settings object on the same path plays the part of a restart, since the file
 * is what the two have in common. The tests then damage that file, put a directory in its place,
 * leave a stale temporary beside it or make writes fail, and look at what a reload gives. Where
 * the file cannot be used, the store is expected to start from defaults, log the reason and move
 * the old content to a .corrupt name.
 */
#include "engine/services/Settings.h"

#include "ServicesTestSupport.h"
#include "engine/services/Files.h"
#include "support/FileSizeLimit.h"

#include <gtest/gtest.h>
#include <map>
#include <optional>

namespace
{
using servicestest::LogCapture;
using servicestest::TempDir;
using servicestest::writeFile;

class SettingsTest : public testing::Test
{
protected:
    // Stays the same for the whole test, so a later Settings object reads what an earlier one
    // wrote.
    [[nodiscard]] std::string path() const { return dir.file("settings.json"); }

    TempDir dir;
};

TEST_F(SettingsTest, UnsetKeysGiveTheDefaultAndTypesDoNotMix)
{
    engine::Settings settings(path());
    // Asking twice with opposite defaults shows that the answer comes from the argument and that a
    // read does not store it.
    EXPECT_TRUE(settings.getBoolForKey("sound_effects", true));
    EXPECT_FALSE(settings.getBoolForKey("sound_effects", false));
    EXPECT_EQ(settings.getStringForKey("deviceId", "none"), "none");

    settings.setStringForKey("deviceId", "abc");
    settings.setBoolForKey("shownSocialLayer", true);
    EXPECT_TRUE(settings.getBoolForKey("deviceId", true)) << "a string is not a boolean";
    EXPECT_EQ(settings.getStringForKey("shownSocialLayer", "dflt"), "dflt");
    EXPECT_FALSE(engine::isRegularFile(dir.file("nothing")));
}

TEST_F(SettingsTest, ValuesSurviveARestartWhateverTextTheyHold)
{
    // Covers JSON escapes, bytes that are not UTF-8 and a zero byte. The zero is added as a
    // separate one-character string, because building a std::string from a literal stops at the
    // first zero. The result serves as both key and value below.
    const std::string odd = std::string("quote\" back\\slash \n newline \xc3\xa9 not UTF-8 \xff\xfe nul:") +
                            std::string(1, '\0') + "end";
    {
        engine::Settings settings(path());
        settings.setBoolForKey("sound_effects", false);
        settings.setBoolForKey("shown_stages_help", true);
        settings.setStringForKey("deviceId", "6f1c2a9e-0000-4000-8000-123456789abc");
        settings.setStringForKey(odd, odd);
        settings.setStringForKey("empty", "");
        settings.setStringForKey("overwritten", "first");
        settings.setStringForKey("overwritten", "second");
        settings.setBoolForKey("removed", true);
        settings.removeKey("removed");
    }
    engine::Settings reloaded(path());
    EXPECT_FALSE(reloaded.getBoolForKey("sound_effects", true));
    EXPECT_TRUE(reloaded.getBoolForKey("shown_stages_help", false));
    EXPECT_EQ(reloaded.getStringForKey("deviceId"), "6f1c2a9e-0000-4000-8000-123456789abc");
    EXPECT_EQ(reloaded.getStringForKey(odd), odd);
    EXPECT_TRUE(reloaded.hasKey("empty"));
    // An empty string is a stored value and not a missing one, so the default must not replace it.
    EXPECT_EQ(reloaded.getStringForKey("empty", "dflt"), "");
    EXPECT_EQ(reloaded.getStringForKey("overwritten"), "second");
    EXPECT_FALSE(reloaded.hasKey("removed"));
}

// One row of the damage table. The contents are a std::string because one row has zero bytes
// inside it.
struct CorruptFile
{
    const char* why;
    std::string contents;
};

// GoogleTest finds this through the argument's namespace and uses it to print the row, so a
// failure shows the label instead of raw bytes or a very long nesting string.
void PrintTo(const CorruptFile& row, std::ostream* out)
{
    *out << row.why;
}

// SettingsTest already derives from testing::Test, so the parameter is added through
// WithParamInterface; TestWithParam would bring in a second Test base.
class SettingsCorruptFileTest : public SettingsTest, public testing::WithParamInterface<CorruptFile>
{
};

TEST_P(SettingsCorruptFileTest, YieldsDefaultsALogLineAndKeepsTheFileAside)
{
    // The damage has to be on disk before the store is constructed, because the checks are about
    // what loading does with it.
    writeFile(path(), GetParam().contents);
    LogCapture log;
    engine::Settings settings(path());
    // Two rows hold a readable sound_effects of false before the damage. Getting true, the
    // default, shows that nothing is salvaged from the part that could be parsed.
    EXPECT_TRUE(settings.getBoolForKey("sound_effects", true)) << GetParam().why;
    EXPECT_EQ(settings.getStringForKey("deviceId", "none"), "none");
    EXPECT_TRUE(log.contains("Settings file")) << log.joined();
    EXPECT_TRUE(log.contains("corrupt")) << log.joined();
    // The fallback is "?" and not an empty string, since for the empty-file row an empty fallback
    // would pass even with no copy kept.
    EXPECT_EQ(engine::readWholeFile(path() + ".corrupt").value_or("?"), GetParam().contents)
        << "the damaged file is kept for a look, not deleted";

    // The store works normally afterwards.
    settings.setBoolForKey("sound_effects", false);
    // Reads the file written by the set above, which shows that the damaged one no longer blocks
    // the name.
    engine::Settings reloaded(path());
    EXPECT_FALSE(reloaded.getBoolForKey("sound_effects", true));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Settings, SettingsCorruptFileTest, testing::Values(
    CorruptFile{"truncated mid-string",   R"({"deviceId":"6f1c2a9e-00)"},
    CorruptFile{"truncated after a value", R"({"sound_effects":false,)"},
    CorruptFile{"empty file",             ""},
    CorruptFile{"binary garbage",         std::string("\x00\x01\xfe\xff garbage", 12)},
    CorruptFile{"valid JSON, not object", R"(["sound_effects", false])"},
    CorruptFile{"trailing garbage",       R"({"sound_effects":false} xyz)"},
    // 140 000 arrays deep used to overflow the stack at every launch.
    CorruptFile{"hostile nesting",        "{\"sound_effects\":" + std::string(140000, '[') + std::string(140000, ']') + "}"}));
// clang-format on

// A directory under the settings name once made every write fail, so each value set in a run was
// gone at the next start.
TEST_F(SettingsTest, ADirectoryUnderTheNameIsSetAsideAndValuesAreKeptAgain)
{
    // writeFile creates parent directories, so this turns the settings name itself into a
    // directory with one file in it.
    writeFile(path() + "/inside", "x");
    LogCapture log;
    {
        engine::Settings settings(path());
        EXPECT_TRUE(settings.getBoolForKey("sound_effects", true));
        EXPECT_TRUE(log.contains("not a regular file")) << log.joined();
        settings.setBoolForKey("sound_effects", false);
        // A true result means the write went through, which needs the directory to be out of the
        // way by now.
        EXPECT_TRUE(settings.flush());
    }
    engine::Settings reloaded(path());
    EXPECT_FALSE(reloaded.getBoolForKey("sound_effects", true));
    EXPECT_EQ(engine::readWholeFile(path() + ".corrupt/inside").value_or("?"), "x")
        << "what was under the name is kept, not deleted";
}

TEST_F(SettingsTest, ValuesOfOtherTypesAreIgnoredButTheRestIsKept)
{
    // The number and the object are types the store has no getter for in these tests. Such an
    // entry is skipped with a log line naming it, while its neighbours load and the file does not
    // count as corrupt.
    writeFile(path(), R"({"sound_effects":false,"count":3,"nested":{"a":1},"deviceId":"x"})");
    LogCapture log;
    engine::Settings settings(path());
    EXPECT_FALSE(settings.getBoolForKey("sound_effects", true));
    EXPECT_EQ(settings.getStringForKey("deviceId"), "x");
    EXPECT_FALSE(settings.hasKey("count"));
    EXPECT_TRUE(log.contains("count")) << log.joined();
    EXPECT_FALSE(engine::isRegularFile(path() + ".corrupt"));
}

// A writer killed between writing the temporary file and renaming it leaves the old file complete.
TEST_F(SettingsTest, KilledWriterLeavesThePreviousFileWhole)
{
    {
        engine::Settings settings(path());
        settings.setBoolForKey("sound_effects", false);
        settings.setStringForKey("deviceId", "kept");
    }
    // Built from the store's own prefix so that the cleanup at start recognises the name; the
    // ending is arbitrary.
    const std::string stale = engine::temporaryPrefixFor(path()) + "k1ll3d";
    // Holds the opposite boolean and another deviceId, so reading this file by mistake would show
    // in the checks below.
    writeFile(stale, R"({"sound_effects":true,"deviceId":"half-wr)");

    LogCapture log;
    engine::Settings settings(path());
    EXPECT_FALSE(settings.getBoolForKey("sound_effects", true));
    EXPECT_EQ(settings.getStringForKey("deviceId"), "kept");
    // A leftover temporary is an expected state, so clearing it must not produce a log line.
    EXPECT_TRUE(log.lines().empty()) << log.joined();
    EXPECT_FALSE(engine::isRegularFile(stale)) << "the stale temporary is cleared";
}

TEST_F(SettingsTest, AFailedWriteKeepsValuesInMemoryAndFlushRetries)
{
    engine::Settings settings(path());
    settings.setStringForKey("deviceId", "before");

    // A full disk for the next write only.
    LogCapture log;
    {
        // The limit lasts as long as this object. A setter writes the file at once, so the scope
        // makes exactly this one write fail.
        test::FileSizeLimit full;
        settings.setBoolForKey("sound_effects", false);
    }
    EXPECT_TRUE(log.contains("Cannot write settings.json")) << log.joined();
    EXPECT_FALSE(settings.getBoolForKey("sound_effects", true)) << "the value is kept in memory";
    // A missing file would pass this check through the "?" fallback; the next check, which needs
    // "before" in the text, rules that out.
    EXPECT_EQ(engine::readWholeFile(path()).value_or("?").find("sound_effects"), std::string::npos);
    EXPECT_NE(engine::readWholeFile(path()).value_or("?").find("before"), std::string::npos)
        << "the old file is intact";

    // No value changes between the failed write and this call, so flush() has to remember that
    // memory is ahead of the file.
    EXPECT_TRUE(settings.flush());
    engine::Settings reloaded(path());
    EXPECT_FALSE(reloaded.getBoolForKey("sound_effects", true));
    EXPECT_EQ(reloaded.getStringForKey("deviceId"), "before");
}

// Fail the Nth write for every N, then "crash" (reload without flush): whatever failed, the file
// holds every value that was set before the failed one, and nothing is torn.
TEST_F(SettingsTest, AFailedWriteAtAnyPointLosesNothingSetBefore)
{
    // deviceId and server come twice, so the failing write can hit a first value as well as an
    // overwrite.
    const std::vector<std::pair<std::string, std::string>> sets{{"deviceId", "d1"},
                                                                {"server", "https://a/"},
                                                                {"deviceId", "d2"},
                                                                {"name", "n"},
                                                                {"server", "https://b/"}};
    for (std::size_t failing = 0; failing < sets.size(); ++failing)
    {
        // Gives the round a clean start. In the first round there is no file yet, and remove()
        // then just returns false.
        std::filesystem::remove(path());
        LogCapture log;
        std::map<std::string, std::string> durable; // what must be on disk after the crash
        {
            engine::Settings settings(path());
            for (std::size_t i = 0; i < sets.size(); ++i)
            {
                {
                    // The optional makes the limit conditional yet still ends it at the inner
                    // brace, before the next write.
                    std::optional<test::FileSizeLimit> full;
                    if (i == failing)
                        full.emplace();
                    settings.setStringForKey(sets[i].first, sets[i].second);
                }
                if (i != failing)
                {
                    // A later successful write carries the failed value along with it.
                    for (std::size_t j = 0; j <= i; ++j)
                        durable[sets[j].first] = sets[j].second;
                }
            }
        }
        engine::Settings reloaded(path());
        for (const auto& [key, value] : durable)
            EXPECT_EQ(reloaded.getStringForKey(key, "<unset>"), value) << "write " << failing << " failed";
        EXPECT_FALSE(engine::isRegularFile(path() + ".corrupt")) << "write " << failing << " failed";
    }
}

} // namespace
