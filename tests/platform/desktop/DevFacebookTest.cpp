/*
 * Checks the development Facebook plug-in through its calls and the files it leaves in a temporary
 * directory. login(), api() and share() queue their answers, and poll() hands them to the listener
 * registered at that moment, which records each as a line of text so that tests compare content
 * and order together. Session state does not wait for the poll: it changes inside the call and is
 * saved to dev_facebook.json, so a second instance on the same directory plays a restart. The
 * damaged-file cases plant their file first, then check the log, the copy set aside and the next
 * save.
 */
#include "platform/desktop/DevFacebook.h"

#include "engine/services/Files.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <sstream>
#include <sys/stat.h>

namespace
{
// Remembers what the plug-in delivered, in order.
class RecordingListener final : public FacebookListener
{
public:
    void onLogin(bool success, const std::string& message) override
    {
        // The leading std::string makes this a concatenation; two bare literals cannot be added. A
        // success with the message "development login" becomes "login ok development login".
        events.push_back(std::string("login ") + (success ? "ok" : "failed") + " " + message);
    }
    void onAPI(const std::string& tag, const std::string& json) override
    {
        events.push_back("api " + tag);
        lastJson = json;
    }
    void onGetUserInfo(const FacebookUser& user) override
    {
        events.push_back("user " + user.userId + " " + user.firstName);
    }
    void onPermission(bool granted, const std::string&) override
    {
        events.push_back(std::string("permission ") + (granted ? "granted" : "refused"));
    }
    void onSharedSuccess(const std::string&) override { events.emplace_back("shared"); }
    void onSharedFailed(const std::string& message) override { events.push_back("share failed " + message); }

    std::vector<std::string> events;
    // Body of the latest onAPI() only; the next answer overwrites it, while `events` keeps just
    // the tag.
    std::string lastJson;
};

class DevFacebookTest : public testing::Test
{
protected:
    // Further calls in one test give more instances on the same directory and the same recorder,
    // which is how restarts are played. The default profile has the user id dev-1001, which the
    // share test relies on.
    std::unique_ptr<DevFacebook> start(DevFacebook::Profile profile = {})
    {
        auto fb = std::make_unique<DevFacebook>(std::move(profile), dir.path());
        fb->init();
        fb->setListener(&listener);
        return fb;
    }

    // Both members outlive the plug-ins, which are locals or temporaries of the test body and so
    // are destroyed before the fixture.
    test::TempDir dir;
    RecordingListener listener;
};

TEST_F(DevFacebookTest, LoginAnswersOnTheNextPollAndTheMeRequestGivesTheProfile)
{
    auto fb = start({"dev-77", "Robin"});
    fb->login({"user_friends", "public_profile", "email"});
    EXPECT_TRUE(listener.events.empty()) << "callbacks never arrive inside the call";
    fb->poll();
    ASSERT_EQ(listener.events, std::vector<std::string>{"login ok development login"});
    EXPECT_TRUE(fb->isLoggedIn());
    // rfind() from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(fb->getAccessToken().rfind("dev.dev-77.", 0), 0u) << fb->getAccessToken();
    // The prefix has 11 characters, so the whole token is 11 + 32 = 43 long.
    EXPECT_EQ(fb->getAccessToken().size(), std::string("dev.dev-77.").size() + 32);

    fb->api("me", "GET", "me");
    fb->poll();
    // One "me" request gives two callbacks, the raw answer and then the parsed user, so with the
    // login there are three. ASSERT stops the test before the indexing below could run past the
    // end.
    ASSERT_EQ(listener.events.size(), 3u);
    EXPECT_EQ(listener.events[1], "api me");
    EXPECT_EQ(listener.events[2], "user dev-77 Robin");
    rapidjson::Document doc;
    doc.Parse(listener.lastJson.c_str());
    ASSERT_TRUE(doc.IsObject());
    EXPECT_STREQ(doc["id"].GetString(), "dev-77");
    EXPECT_STREQ(doc["first_name"].GetString(), "Robin");
}

TEST_F(DevFacebookTest, ARestartKeepsTheSessionButAnotherProfileStartsLoggedOut)
{
    std::string token;
    {
        auto fb = start();
        fb->login({"public_profile"});
        // Read without a poll(): the token exists as soon as login() returns. The inner scope then
        // destroys this instance, leaving the next one only the file to go by.
        token = fb->getAccessToken();
    }
    auto again = start();
    EXPECT_TRUE(again->isLoggedIn());
    EXPECT_EQ(again->getAccessToken(), token);
    EXPECT_EQ(again->getPermissionList(), std::vector<std::string>{"public_profile"});
    EXPECT_FALSE(again->getFriends().empty());

    // The file still holds the default profile's session, which an instance for another user must
    // not take over.
    auto other = start({"dev-2000", "Kim"});
    EXPECT_FALSE(other->isLoggedIn());
    EXPECT_EQ(other->getAccessToken(), "");
}

TEST_F(DevFacebookTest, LogoutIsImmediateAndPersists)
{
    auto fb = start();
    fb->login({"public_profile"});
    fb->poll();
    fb->logout();
    EXPECT_FALSE(fb->isLoggedIn());
    EXPECT_EQ(fb->getAccessToken(), "");
    EXPECT_TRUE(fb->getPermissionList().empty());
    EXPECT_TRUE(fb->getFriends().empty());
    // `fb` is still alive here, so the new instance can see only what logout() itself wrote, not
    // something saved on destruction.
    EXPECT_FALSE(start()->isLoggedIn());
}

struct DamagedState
{
    const char* why;
    std::string file; // relative to the writable directory
    std::string contents;
    std::string keptFile; // where the damaged contents must be found afterwards
};

// GoogleTest finds this overload through the argument's namespace and prints the row's name;
// without it a failure would show the object's raw bytes.
void PrintTo(const DamagedState& row, std::ostream* out)
{
    *out << row.why;
}

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// beside the one DevFacebookTest already has.
class DevFacebookDamagedStateTest : public DevFacebookTest, public testing::WithParamInterface<DamagedState>
{
};

TEST_P(DevFacebookDamagedStateTest, StartsLoggedOutAndKeepsTheFileAside)
{
    const DamagedState& row = GetParam();
    // In the "a directory" row this turns dev_facebook.json itself into a directory with a file
    // inside. In the other rows the parent is the temporary directory, which already exists.
    std::filesystem::create_directories(std::filesystem::path(dir.file(row.file)).parent_path());
    ASSERT_TRUE(engine::writeFileAtomically(dir.file(row.file), row.contents));
    // Capturing starts before the plug-in does, since the damage is reported while it starts.
    test::LogCapture log;
    auto fb = start();
    EXPECT_FALSE(fb->isLoggedIn());
    EXPECT_TRUE(log.contains("dev_facebook.json is damaged")) << log.joined();
    // A missing file reads as "?", which is no row's contents, so a file that was lost fails the
    // comparison too.
    EXPECT_EQ(engine::readWholeFile(dir.file(row.keptFile)).value_or("?"), row.contents);
    fb->login({});
    EXPECT_TRUE(start()->isLoggedIn()) << "the next save replaces the damaged file";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(DevFacebook, DevFacebookDamagedStateTest, testing::Values(
    DamagedState{"truncated JSON",     "dev_facebook.json", "{\"user_id\": 5, ", "dev_facebook.json.corrupt"},
    DamagedState{"not a session",      "dev_facebook.json", "[1, 2]",             "dev_facebook.json.corrupt"},
    // 140 000 arrays deep used to overflow the stack at every launch.
    DamagedState{"hostile nesting",    "dev_facebook.json",
                 "{\"user_id\":" + std::string(140000, '[') + std::string(140000, ']') + "}", "dev_facebook.json.corrupt"},
    DamagedState{"invalid UTF-8",      "dev_facebook.json",
                 "{\"user_id\":\"dev-1001\",\"logged_in\":true,\"token\":\"\xff\",\"permissions\":[]}",
                                                                                "dev_facebook.json.corrupt"},
    DamagedState{"a directory",        "dev_facebook.json/inside", "x",          "dev_facebook.json.corrupt/inside"}));
// clang-format on

// The file holds the session's token.
TEST_F(DevFacebookTest, TheSessionFileIsPrivateEvenWhenAnOlderVersionLeftItOpen)
{
    start()->login({});
    // The `struct` keyword is required, because the function stat() hides the type of the same
    // name.
    struct stat info
    {
    };
    ASSERT_EQ(::stat(dir.file("dev_facebook.json").c_str(), &info), 0);
    // The mask drops the file-type bits that st_mode also carries, leaving the permissions alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    ASSERT_EQ(::chmod(dir.file("dev_facebook.json").c_str(), 0644), 0);
    test::LogCapture log;
    EXPECT_TRUE(start()->isLoggedIn());
    ASSERT_EQ(::stat(dir.file("dev_facebook.json").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_TRUE(log.contains("made it private")) << log.joined();
}

TEST_F(DevFacebookTest, PublishPermissionIsGrantedAndLoggedOutThePlayerIsLoggedInFirst)
{
    auto fb = start();
    fb->login({"public_profile"});
    fb->requestPublishPermissions({"publish_actions"});
    fb->poll();
    EXPECT_EQ(listener.events,
              (std::vector<std::string>{"login ok development login", "permission granted"}));
    EXPECT_EQ(fb->getPermissionList(), (std::vector<std::string>{"public_profile", "publish_actions"}));

    // Logged out, the request once came back refused, and the card's publish button went dead.
    fb->logout();
    // Drops the first login and grant, so the next comparison sees this request alone.
    listener.events.clear();
    test::LogCapture log;
    fb->requestPublishPermissions({"publish_actions"});
    fb->poll();
    // The login made on the way is not announced: the listener hears the grant and no "login ok".
    EXPECT_EQ(listener.events, std::vector<std::string>{"permission granted"});
    EXPECT_TRUE(fb->isLoggedIn());
    EXPECT_EQ(fb->getAccessToken().rfind("dev.", 0), 0u);
    // public_profile went with the logout, so the new session holds just what was asked for.
    EXPECT_EQ(fb->getPermissionList(), std::vector<std::string>{"publish_actions"});
    EXPECT_TRUE(log.contains("logged in to grant publish_actions")) << log.joined();
}

TEST_F(DevFacebookTest, SharesAreAppendedAsJsonLines)
{
    auto fb = start();
    fb->login({});
    FacebookShareInfo info;
    info.link = "https://quiz.tarncup.example";
    info.title = "Tarncup Ridizoro Quiz";
    // The inner quotes must be escaped in the file, or the line would not parse and the text would
    // not come back unchanged.
    info.text = "I just completed \"Stage 1\" and answered 7 out of 10. Can you beat that?";
    info.imageUrl = "https://quiz.tarncup.example/Icon-152.png";
    fb->share(info);
    // The second share tells appending from overwriting: a rewritten file would leave a count of
    // 1.
    fb->share(info);
    fb->poll();
    EXPECT_EQ(listener.events.back(), "shared");

    const auto text = engine::readWholeFile(dir.file("shares.jsonl"));
    ASSERT_TRUE(text);
    std::istringstream lines(*text);
    std::string line;
    int count = 0;
    while (std::getline(lines, line))
    {
        rapidjson::Document doc;
        doc.Parse(line.c_str());
        ASSERT_TRUE(doc.IsObject()) << line;
        EXPECT_EQ(doc["text"].GetString(), info.text);
        EXPECT_STREQ(doc["user_id"].GetString(), "dev-1001");
        ++count;
    }
    EXPECT_EQ(count, 2);
}

TEST_F(DevFacebookTest, AShareThatCannotBeWrittenFailsThroughTheListener)
{
    auto fb = start();
    fb->login({});
    ASSERT_EQ(::mkdir(dir.file("shares.jsonl").c_str(), 0755), 0); // a directory where the file should be
    fb->share(FacebookShareInfo{});
    fb->poll();
    ASSERT_FALSE(listener.events.empty());
    // Compares the beginning only, so the reason after the file name may vary.
    EXPECT_EQ(listener.events.back().rfind("share failed could not open shares.jsonl", 0), 0u)
        << listener.events.back();
}

TEST_F(DevFacebookTest, CallbacksGoToTheListenerRegisteredAtDeliveryAndNoneAfterItIsGone)
{
    auto fb = start();
    fb->login({});
    RecordingListener later;
    // The login answer is already queued, yet it goes to `later`: poll() looks up the listener,
    // the request does not remember one.
    fb->setListener(&later);
    fb->poll();
    EXPECT_TRUE(listener.events.empty());
    EXPECT_EQ(later.events.size(), 1u);

    {
        RecordingListener shortLived;
        fb->setListener(&shortLived);
        fb->api("me", "GET", "me");
        fb->forgetListener(&shortLived); // what the listener's destructor does for the installed plug-in
    }
    // The "me" answer was queued for a listener that no longer exists; it has to be dropped rather
    // than kept for the next one, hence the zero below.
    fb->poll(); // nothing to deliver to, nothing crashes
    EXPECT_EQ(fb->pendingCallbacks(), 0u);
}
} // namespace
