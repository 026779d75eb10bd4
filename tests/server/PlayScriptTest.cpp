// scripts/play, which `make play` runs, with a stand-in for the game: it starts a quiz server on a
// free port when none answers, points the game at it and stops it when the game exits.

#include "ServerHarness.h"
#include "TestPaths.h"
#include "support/TempDir.h"

#include <arpa/inet.h>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
std::string readText(const std::string& path)
{
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A port nothing listens on: bound and let go again.
int freePort()
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    close(s);
    return ntohs(address.sin_port);
}

// A build tree with the real server and a game that writes its arguments and the first line of
// the quiz server's answer to its question download, as the real game asks for it at launch.
class PlayScript : public testing::Test
{
protected:
    void SetUp() override
    {
        mkdir(dir.file("build").c_str(), 0700);
        mkdir(dir.file("build/server").c_str(), 0700);
        mkdir(dir.file("build/platform").c_str(), 0700);
        mkdir(dir.file("build/platform/desktop").c_str(), 0700);
        ASSERT_EQ(symlink(TARNCUP_SERVER_PROGRAM, dir.file("build/server/tarncup-server").c_str()), 0);
        const std::string game = dir.file("build/platform/desktop/tarncup");
        std::ofstream(game)
            << "#!/usr/bin/env bash\n"
               "printf '%s\\n' \"$@\" > \"$STUB_DIR/args\"\n"
               "url=; while [ $# -gt 0 ]; do [ \"$1\" = --server-url ] && url=$2; shift; done\n"
               "port=${url#http://127.0.0.1:}; port=${port%%/*}\n"
               "exec 3<>/dev/tcp/127.0.0.1/$port || exit 3\n"
               "printf 'GET /api/v1/quiz/ridizoroQuizzes HTTP/1.0\\r\\n\\r\\n' >&3\n"
               "read -r line <&3; echo \"$line\" > \"$STUB_DIR/answer\"\n"
               "exit 7\n";
        chmod(game.c_str(), 0700);
    }

    // Runs the script as `make play` does, with `environment` before it; its exit status.
    int play(const std::string& environment, const std::string& args = "")
    {
        const std::string command = "DISPLAY=:0 TARNCUP_SERVER_URL= STUB_DIR=" + dir.path() + " " +
                                    environment + " " + TARNCUP_SOURCE_DIR + "/scripts/play " +
                                    dir.file("build") + " " + args + " >" + dir.file("out") + " 2>&1";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    test::TempDir dir;
};

TEST_F(PlayScript, StartsAServerOnAFreePortForTheGameAndStopsItWhenTheGameExits)
{
    // The game's exit status comes through.
    EXPECT_EQ(play("TARNCUP_SERVER_PORT=" + std::to_string(freePort())), 7) << readText(dir.file("out"));
    EXPECT_NE(readText(dir.file("answer")).find("HTTP/1.1 200"), std::string::npos)
        << readText(dir.file("out"));
    const std::string args = readText(dir.file("args"));
    const std::size_t at = args.find("--server-url\nhttp://127.0.0.1:");
    ASSERT_NE(at, std::string::npos) << args;
    const int port = std::stoi(args.substr(at + std::string("--server-url\nhttp://127.0.0.1:").size()));

    // Its folder keeps the results with the players' device tokens: the owner's alone.
    struct stat data
    {
    };
    ASSERT_EQ(stat(dir.file("build/server-data").c_str(), &data), 0);
    EXPECT_EQ(data.st_mode & 0777, 0700u);

    // The server is gone with the game: its log ends with the stop, and nothing answers any more.
    const std::string log = readText(dir.file("build/server-data/server.log"));
    EXPECT_NE(log.find("stopping on SIGTERM"), std::string::npos) << log;
    EXPECT_NE(log.find(", Facebook dev"), std::string::npos) << log; // the desktop's development profile
    EXPECT_FALSE(servertest::httpGet(port, "/api/v1/quiz/ridizoroQuizzes").present);
}

TEST_F(PlayScript, UsesAServerThatAlreadyAnswers)
{
    const servertest::RunningServer running;
    EXPECT_EQ(play("TARNCUP_SERVER_PORT=" + std::to_string(running.port())), 7) << readText(dir.file("out"));
    EXPECT_NE(readText(dir.file("args"))
                  .find("http://127.0.0.1:" + std::to_string(running.port()) + "/api/v1/quiz/"),
              std::string::npos);
    EXPECT_NE(readText(dir.file("answer")).find("200"), std::string::npos);
    EXPECT_FALSE(std::ifstream(dir.file("build/server-data/server.log")).good()); // none was started
}

TEST_F(PlayScript, LeavesAServerNamedByThePlayerAsItIs)
{
    const servertest::RunningServer running;
    const std::string url = running.baseUrl();
    EXPECT_EQ(play("TARNCUP_SERVER_PORT=" + std::to_string(freePort()), "--server-url " + url), 7);
    const std::string args = readText(dir.file("args"));
    EXPECT_NE(args.find("--server-url\n" + url), std::string::npos) << args;
    EXPECT_EQ(args.find("--server-url", args.find("--server-url") + 1), std::string::npos) << args;
    EXPECT_FALSE(std::ifstream(dir.file("build/server-data/server.log")).good());
}
} // namespace
