#include "game/store/Patch.h"

#include <climits>
#include <cstdint>
#include <gtest/gtest.h>
#include <locale>
#include <string>

namespace
{

// SQL, form and share texts are built from these: a flag must read 1 or 0 (never "true"), and a
// small integer type must read as a number, not as a character.
TEST(PatchToString, WritesPlainDecimalTextForEveryNumberType)
{
    EXPECT_EQ(patch::to_string(true), "1");
    EXPECT_EQ(patch::to_string(false), "0");
    EXPECT_EQ(patch::to_string(0), "0");
    EXPECT_EQ(patch::to_string(-42), "-42");
    EXPECT_EQ(patch::to_string(INT_MAX), "2147483647");
    EXPECT_EQ(patch::to_string(std::int64_t{1'798'761'600'123}), "1798761600123");
    EXPECT_EQ(patch::to_string(static_cast<unsigned char>(7)), "7");
}

struct GroupingPunct final : std::numpunct<char>
{
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
    char do_decimal_point() const override { return ','; }
};

TEST(PatchToString, IgnoresAGlobalLocaleWithDigitGrouping)
{
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new GroupingPunct));
    const std::string integer = patch::to_string(1234567);
    const std::string real = patch::to_string(2.5);
    std::locale::global(previous);

    EXPECT_EQ(integer, "1234567");
    EXPECT_EQ(real, "2.5");
}

} // namespace
