#include "game/app/Globals.h"

#include "engine/services/Services.h"
#include "engine/services/Settings.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <memory>

namespace
{
struct UrlCase
{
    std::string url;
    bool baseOk;
    bool linkOk;
    bool imageOk;
};

class UrlRulesTest : public testing::TestWithParam<UrlCase>
{
};

TEST_P(UrlRulesTest, EachAddressFollowsItsRule)
{
    const UrlCase& c = GetParam();
    EXPECT_EQ(!Globals::checkBaseUrl(c.url).has_value(), c.baseOk) << c.url;
    EXPECT_EQ(!Globals::checkShareLinkUrl(c.url).has_value(), c.linkOk) << c.url;
    EXPECT_EQ(!Globals::checkShareImageUrl(c.url).has_value(), c.imageOk) << c.url;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Globals, UrlRulesTest, testing::Values(
    UrlCase{"http://127.0.0.1:8642/api/v1/quiz/",       true,  false, true},
    UrlCase{"https://quiz.example.org/game/api/v1/quiz/", true,  false, true},  // a prefix before the fixed path
    UrlCase{"https://quiz.example.org/api/v1/quiz",      false, false, true},  // no trailing slash: routes would glue on
    UrlCase{"https://quiz.example.org/api/v2/quiz/",     false, false, true},
    UrlCase{"ftp://quiz.example.org/api/v1/quiz/",       false, false, false},
    UrlCase{"quiz.example.org/api/v1/quiz/",             false, false, false}, // not absolute
    UrlCase{"http:///api/v1/quiz/",                      false, false, false}, // no host
    UrlCase{"http://u:p@quiz.example.org/api/v1/quiz/",  false, false, false}, // credentials would leak into posts
    UrlCase{"http://quiz.example.org/api/v1/quiz/?x=1",  false, false, false},
    UrlCase{"http://quiz.example.org /api/v1/quiz/",     false, false, false},
    UrlCase{"https://quiz.tarncup.example",              false, true,  true},
    UrlCase{"https://quiz.tarncup.example/",             false, true,  true},
    UrlCase{"https://quiz.tarncup.example/Icon-152.png", false, false, true},
    UrlCase{"",                                          false, false, false},
    // Each of these was once accepted.
    UrlCase{"http://127.0.0.1:70000/api/v1/quiz/",       false, false, false}, // port out of range
    UrlCase{"http://127.0.0.1:0/api/v1/quiz/",           false, false, false},
    UrlCase{"http://127.0.0.1:/api/v1/quiz/",            false, false, false}, // an empty port
    UrlCase{"http://[::1]:8642/api/v1/quiz/",            true,  false, true},  // IPv6 with a port
    UrlCase{"http://u:p/w@host/api/v1/quiz/",            false, false, false}, // '@' in a password with a '/'
    UrlCase{"http://host/x@y/api/v1/quiz/",              false, false, false},
    UrlCase{"http://host/\xff\xfe/api/v1/quiz/",         false, false, false}, // invalid UTF-8
    UrlCase{"http://host/caf\xc3\xa9/api/v1/quiz/",      true,  false, true},  // valid UTF-8 stays
    UrlCase{"http://host/" + std::string(2100, 'a') + "/api/v1/quiz/", false, false, false})); // over 2 KiB
// clang-format on

class GlobalsSettingsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        engine::installSettings(std::make_unique<engine::Settings>(dir.file("settings.json")));
    }
    void TearDown() override
    {
        (void)Globals::configureUrls({}); // back to no overrides for the next test
        engine::resetServices();
    }

    test::TempDir dir;
};

TEST_F(GlobalsSettingsTest, CommandLineBeatsSettingsWhichBeatTheBuildDefault)
{
    ASSERT_EQ(Globals::configureUrls({}), "");
    EXPECT_EQ(Globals::BASE_URL(), TARNCUP_DEFAULT_SERVER_URL);

    engine::settings().setStringForKey(Globals::kServerUrlKey, "https://stored.example.org/api/v1/quiz/");
    EXPECT_EQ(Globals::BASE_URL(), "https://stored.example.org/api/v1/quiz/");

    ASSERT_EQ(Globals::configureUrls({"https://10.0.0.2:9000/api/v1/quiz/", "", ""}), "");
    EXPECT_EQ(Globals::BASE_URL(), "https://10.0.0.2:9000/api/v1/quiz/");
}

TEST_F(GlobalsSettingsTest, BadAddressesAreReportedWithTheirSource)
{
    engine::settings().setStringForKey(Globals::kShareLinkUrlKey, "https://quiz.tarncup.example/page");
    const std::string errors = Globals::configureUrls({"http://localhost/api/quiz/", "", ""});

    EXPECT_NE(errors.find("invalid quiz server URL \"http://localhost/api/quiz/\" (from the command line or "
                          "environment): its path does not end in \"/api/v1/quiz/\""),
              std::string::npos)
        << errors;
    EXPECT_NE(errors.find("share link URL \"https://quiz.tarncup.example/page\" (from the settings)"),
              std::string::npos)
        << errors;
    EXPECT_EQ(errors.find("share image"), std::string::npos) << errors;
}

TEST_F(GlobalsSettingsTest, CredentialsInABadAddressAreNotEchoed)
{
    const std::string errors = Globals::configureUrls({"http://admin:hunter2@host/api/v1/quiz/", "", ""});
    EXPECT_EQ(errors.find("hunter2"), std::string::npos) << errors;
    EXPECT_NE(errors.find("user name or password"), std::string::npos) << errors;
}

struct Transport
{
    std::string url;
    bool allowInsecure;
    bool accepted;
};

class TransportTest : public GlobalsSettingsTest, public testing::WithParamInterface<Transport>
{
};

// The upload and the leaderboard carry the Facebook token: plain http only to this machine.
TEST_P(TransportTest, PlainHttpGoesOnlyToThisMachineUnlessAllowed)
{
    const Transport& t = GetParam();
    Globals::UrlOverrides overrides;
    overrides.serverUrl = t.url;
    overrides.allowInsecure = t.allowInsecure;
    const std::string errors = Globals::configureUrls(overrides);
    EXPECT_EQ(errors.empty(), t.accepted) << t.url << ": " << errors;
    if (!t.accepted)
    {
        EXPECT_NE(errors.find("use https, or --allow-insecure"), std::string::npos) << errors;
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Globals, TransportTest, testing::Values(
    Transport{"http://127.0.0.1:8642/api/v1/quiz/",       false, true},
    Transport{"http://127.9.8.7/api/v1/quiz/",            false, true},   // all of 127.0.0.0/8
    Transport{"http://LocalHost:8642/api/v1/quiz/",       false, true},
    Transport{"http://[::1]:8642/api/v1/quiz/",           false, true},
    Transport{"https://quiz.example.org/api/v1/quiz/",    false, true},
    Transport{"http://quiz.example.org/api/v1/quiz/",     false, false},
    Transport{"http://10.0.0.2:9000/api/v1/quiz/",        false, false},
    Transport{"http://127.0.0.1.example.org/api/v1/quiz/", false, false}, // a name that only starts like loopback
    Transport{"http://localhost.example.org/api/v1/quiz/", false, false},
    Transport{"http://[::1].example/api/v1/quiz/",         false, false},
    Transport{"http://128.0.0.1/api/v1/quiz/",            false, false},
    Transport{"http://quiz.example.org/api/v1/quiz/",     true,  true}));
// clang-format on

TEST_F(GlobalsSettingsTest, AStoredPlainHttpAddressIsRefusedToo)
{
    engine::settings().setStringForKey(Globals::kServerUrlKey, "http://stored.example.org/api/v1/quiz/");
    const std::string errors = Globals::configureUrls({});
    EXPECT_NE(errors.find("(from the settings)"), std::string::npos) << errors;
    EXPECT_NE(errors.find("--allow-insecure"), std::string::npos) << errors;
}

// CR and LF from --server-url once went into the message as they were.
TEST_F(GlobalsSettingsTest, ABadAddressIsEchoedOnOneLine)
{
    const std::string errors = Globals::configureUrls({"http://host/\r\nfake: line/api/v1/quiz/", "", ""});
    EXPECT_NE(errors.find("\"http://host/\\r\\nfake: line/api/v1/quiz/\""), std::string::npos) << errors;
    EXPECT_EQ(errors.find('\r'), std::string::npos) << errors;
    EXPECT_EQ(errors.find('\n'), errors.size() - 1) << "one line: " << errors;
}
} // namespace
