/*
 * Checks the desktop options from the command line to the running game. Arguments are parsed into
 * GameOptions, pluginChoiceFrom turns those into a choice of backends or an error text, and
 * DesktopGameApplication installs the backends and launches the game. The first tests stop at the
 * parsed values; the later ones start the application inside a ScriptedGame and press its buttons.
 * In those, the application lives in an inner scope, and its scene is replaced before that scope
 * ends.
 */
#include "engine/core/Director.h"
#include "engine/scene/Scene.h"
#include "game/app/Globals.h"
#include "game/app/Plugins.h"
#include "game/store/User.h"
#include "platform/desktop/DesktopGameApplication.h"
#include "platform/desktop/DevFacebook.h"
#include "platform/desktop/GameOptions.h"
#include "support/ScriptedGame.h"

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <gtest/gtest.h>

namespace
{
// Builds a new parser for each call, so no option value leaks from one parse to the next. Refused
// values surface as the exceptions CLI11 throws from parse.
GameOptions parse(std::vector<std::string> args)
{
    CLI::App cli;
    GameOptions options;
    addGameOptions(cli, options);
    std::reverse(args.begin(), args.end()); // CLI11 takes the arguments last first
    cli.parse(args);
    return options;
}

// The Facebook button of the panel that is a child of `holder`.
engine::Node* facebookButtonIn(engine::Node* holder)
{
    // Looks exactly two levels down, for a Button directly inside a FacebookLayer directly inside
    // the holder. Type names are compared as strings, so renaming either type makes this return
    // null.
    for (engine::Node* child : holder->getChildren())
        if (std::string(child->getTypeName()) == "FacebookLayer")
            for (engine::Node* part : child->getChildren())
                if (std::string(part->getTypeName()) == "Button")
                    return part;
    return nullptr;
}

TEST(DesktopOptions, DefaultsAreHouseAdsAndTheDevelopmentProfile)
{
    const GameOptions options = parse({});
    std::string error;
    const PluginChoice choice = pluginChoiceFrom(options, error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(choice.ads, PluginChoice::Ads::House);
    EXPECT_EQ(choice.facebook, PluginChoice::Facebook::Dev);
    EXPECT_EQ(choice.profile.userId, "dev-1001");
    EXPECT_EQ(choice.profile.firstName, "Alex");
    EXPECT_EQ(options.urls.serverUrl, "");
}

// The variable is set for the whole process, so it is removed at the end; otherwise later tests
// that parse without a server URL would pick it up.
TEST(DesktopOptions, TheCommandLineBeatsTheEnvironment)
{
    ::setenv("TARNCUP_SERVER_URL", "http://env.example/api/v1/quiz/", 1);
    EXPECT_EQ(parse({}).urls.serverUrl, "http://env.example/api/v1/quiz/");
    EXPECT_EQ(parse({"--server-url", "http://cli.example/api/v1/quiz/"}).urls.serverUrl,
              "http://cli.example/api/v1/quiz/");
    ::unsetenv("TARNCUP_SERVER_URL");
}

// Refusal happens in two stages. An unknown backend name already throws while parsing, whereas the
// profile fields are accepted there and judged by pluginChoiceFrom, which reports through the
// error text.
TEST(DesktopOptions, UnknownBackendsAndUnsafeProfileIdsAreRefused)
{
    EXPECT_THROW(parse({"--ads", "chartboost"}), CLI::ValidationError);
    EXPECT_THROW(parse({"--facebook", "real"}), CLI::ValidationError);

    std::string error;
    (void)pluginChoiceFrom(parse({"--fb-user-id", "dev.1\"x", "--fb-first-name", ""}), error);
    // Both options must be named in one message, so the check may not stop at the first bad field.
    EXPECT_NE(error.find("--fb-user-id"), std::string::npos) << error;
    EXPECT_NE(error.find("--fb-first-name"), std::string::npos) << error;
}

// A first name and whether pluginChoiceFrom must accept it, that is, leave the error text empty.
struct FirstName
{
    std::string name;
    bool accepted;
};

class DesktopFirstNameTest : public testing::TestWithParam<FirstName>
{
};

// The rule once counted bytes, refusing 40 accented letters and taking a name that is no text.
TEST_P(DesktopFirstNameTest, OneTo64CharactersOfUtf8)
{
    std::string error;
    (void)pluginChoiceFrom(parse({"--fb-first-name", GetParam().name}), error);
    EXPECT_EQ(error.empty(), GetParam().accepted) << error;
}

// Builds names right at the length limit; the piece may be a multi-byte character, so times counts
// characters and not bytes.
std::string repeated(const std::string& piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(DesktopOptions, DesktopFirstNameTest, testing::Values(
    FirstName{"Tom\xc3\xa1s",               true},
    FirstName{repeated("\xc3\xa9", 64),     true},   // 64 characters in 128 bytes
    FirstName{repeated("a", 64),            true},
    FirstName{repeated("a", 65),            false},
    FirstName{repeated("\xc3\xa9", 65),     false},
    FirstName{"Al\xffx",                    false},  // not UTF-8
    FirstName{"",                           false}));
// clang-format on

TEST(DesktopGameApplicationTest, ABadServerUrlStopsTheStartUpBeforeAnythingIsShown)
{
    test::ScriptedGame game;
    GameOptions options;
    options.urls.serverUrl = "http://localhost:8642/api/quiz/";
    DesktopGameApplication app(options);
    // The capture must begin before the launch and be ended by GetCapturedStderr before the text
    // can be examined.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(app.applicationDidFinishLaunching());
    const std::string stderrText = testing::internal::GetCapturedStderr();
    EXPECT_NE(stderrText.find("invalid quiz server URL"), std::string::npos) << stderrText;
    // The launch has to fail before a scene is run, not merely return false afterwards.
    EXPECT_EQ(engine::Director::getInstance()->getRunningScene(), nullptr);
}

TEST(DesktopGameApplicationTest, InstallsTheChosenBackendsAndLaunchesTheGame)
{
    test::ScriptedGame game;
    GameOptions options;
    options.ads = "none";
    options.profile = {"dev-5", "Jo"};
    {
        DesktopGameApplication app(options);
        ASSERT_TRUE(app.applicationDidFinishLaunching());
        game.host().step();
        // The cast tells which backend is installed: it yields null for anything other than the
        // development Facebook, as the check after the scope relies on.
        auto* facebook = dynamic_cast<DevFacebook*>(&plugins::facebook());
        ASSERT_NE(facebook, nullptr);
        EXPECT_EQ(facebook->profile().userId, "dev-5");
        EXPECT_NE(plugins::adColony().getStatus("v4vc"), AdColonyPlugin::kStatusActive);
        // No server URL was given in the options, so the built-in default applies.
        EXPECT_EQ(Globals::BASE_URL(), TARNCUP_DEFAULT_SERVER_URL);
        EXPECT_NE(game.host().findByText("LOGIN WITH FACEBOOK"), nullptr);
        game.host().runScene(engine::Scene::create()); // the menu's panels go before the application
    }
    // Runs after the scope has destroyed the application, so the global Facebook plugin must no
    // longer be the development one.
    EXPECT_EQ(dynamic_cast<DevFacebook*>(&plugins::facebook()), nullptr)
        << "the backends go with the application";
}

// The desktop's own backends, played as a player would: the development login from the one-time
// prompt, the profile stored, the unlock video cached by the house ads, and a logout.
TEST(DesktopGameApplicationTest, TheDevelopmentProfileLogsInFromThePromptAndOutFromTheMenu)
{
    test::ScriptedGame game;
    {
        DesktopGameApplication app(GameOptions{});
        ASSERT_TRUE(app.applicationDidFinishLaunching());
        game.host().step();
        EXPECT_TRUE(app.unlockAdCached) << "the house Chartboost caches the unlock video";

        // The label's parent is the button and that one's parent the prompt, so the search for the
        // Facebook button starts from the prompt and cannot hit the menu's own panel.
        engine::Node* prompt = game.host().findByText("No thanks")->getParent()->getParent();
        ASSERT_TRUE(prompt->isVisible());
        ASSERT_TRUE(game.host().tap(facebookButtonIn(prompt)));
        // Lets a little game time pass so that the login can complete and the prompt close before
        // the results are checked.
        game.host().advance(0.1);
        EXPECT_FALSE(prompt->isVisible());
        engine::Node* logoutCaption = game.host().findByText("LOGOUT");
        ASSERT_NE(logoutCaption, nullptr) << "the menu's panel offers logout";
        EXPECT_EQ(User::getInstance().facebook_id, "dev-1001");
        // Finding the prefix with rfind from position 0 is a starts-with test; the rest of the
        // token is left open.
        EXPECT_EQ(User::getInstance().fb_access_token.rfind("dev.dev-1001.", 0), 0u)
            << User::getInstance().fb_access_token;

        // The menu's panel was not the one that logged in; its press still logs out.
        ASSERT_TRUE(game.host().tap(facebookButtonIn(logoutCaption->getParent()->getParent())));
        // The caption must change with the press itself, before time advances; the login state and
        // the stored user are checked after the advance.
        EXPECT_EQ(game.host().findByText("LOGOUT"), nullptr);
        game.host().advance(0.1);
        EXPECT_FALSE(plugins::facebook().isLoggedIn());
        EXPECT_EQ(User::getInstance().facebook_id, "");
        EXPECT_EQ(User::getInstance().fb_access_token, "");
        game.host().runScene(engine::Scene::create()); // the menu's panels go before the application
    }
}
} // namespace
