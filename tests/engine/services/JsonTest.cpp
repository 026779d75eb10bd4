#include "engine/services/Json.h"

#include <gtest/gtest.h>
#include <string>

namespace
{
std::string nested(int depth)
{
    return std::string(static_cast<std::size_t>(depth), '[') +
           std::string(static_cast<std::size_t>(depth), ']');
}

struct JsonCase
{
    const char* name;
    std::string text;
    engine::JsonStrings strings;
    bool accepted;
    const char* problemPart; // a piece of the problem text when refused
};

void PrintTo(const JsonCase& c, std::ostream* out)
{
    *out << c.name;
}

class ParseJson : public testing::TestWithParam<JsonCase>
{
};

TEST_P(ParseJson, AcceptsOrRefusesWithAReason)
{
    const JsonCase& c = GetParam();
    rapidjson::Document document;
    document.SetObject();
    std::string problem;
    const bool accepted = engine::parseJson(c.text, document, &problem, c.strings);
    EXPECT_EQ(accepted, c.accepted) << problem;
    if (c.accepted)
        EXPECT_FALSE(document.IsNull());
    else
    {
        EXPECT_TRUE(document.IsNull()) << "a refused text leaves nothing half built";
        EXPECT_NE(problem.find(c.problemPart), std::string::npos) << problem;
        EXPECT_NE(problem.find("at offset"), std::string::npos) << problem;
    }
}

using engine::JsonStrings;
INSTANTIATE_TEST_SUITE_P(
    Texts,
    ParseJson,
    testing::Values(
        JsonCase{"Object", R"({"a":[1,{"b":"\u00e9"}],"c":true})", JsonStrings::Utf8, true, ""},
        // 280 KB opening 140 000 arrays: a recursive parser overflows the stack on it.
        JsonCase{"HostileNesting", nested(140000), JsonStrings::Utf8, false, "nested deeper than 64"},
        JsonCase{"HostileNestingInsideAnObject",
                 "{\"k\":" + nested(140000) + "}",
                 JsonStrings::AnyBytes,
                 false,
                 "nested deeper"},
        JsonCase{"NestingAtTheLimit", nested(engine::kMaxJsonDepth), JsonStrings::Utf8, true, ""},
        JsonCase{
            "NestingOnePastTheLimit", nested(engine::kMaxJsonDepth + 1), JsonStrings::Utf8, false, "nested"},
        JsonCase{"InvalidUtf8", "{\"a\":\"\xff\xfe\"}", JsonStrings::Utf8, false, "Invalid encoding"},
        JsonCase{"AnyBytesAllowed", "{\"a\":\"\xff\xfe\"}", JsonStrings::AnyBytes, true, ""},
        JsonCase{"RawNulAfterTheRoot", std::string("{}\0junk", 7), JsonStrings::AnyBytes, false, "NUL byte"},
        JsonCase{"TrailingGarbage", "{} x", JsonStrings::Utf8, false, "must not be followed"},
        JsonCase{"Empty", "", JsonStrings::Utf8, false, "empty"},
        JsonCase{"Truncated", R"({"a":[1,2)", JsonStrings::Utf8, false, "Missing a comma"}),
    [](const testing::TestParamInfo<JsonCase>& row) { return std::string(row.param.name); });

} // namespace
