// What a phone does to a game underneath it: the device's date set to something else mid-quiz, and
// a data folder that fills up and is emptied again. The result the card shows, the one the quiz
// server stores and the one the board lists must stay the one the player played.

#include "E2e.h"

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace
{
class ClockAndDisk : public e2e::Case
{
};

// A data folder that can be filled and emptied again under a running game: a small tmpfs of its own
// where this process may mount one, filled to the last byte by a file; elsewhere (a container
// without the right to mount) a file-size limit on the game's process, under which every write
// that would grow a file fails as on a full disk.
class FillableFolder
{
public:
    explicit FillableFolder(std::string path)
        : m_path(std::move(path))
    {
        m_mounted = ::mount("tmpfs", m_path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4m,mode=0700") == 0;
    }
    ~FillableFolder()
    {
        if (m_mounted)
            ::umount2(m_path.c_str(), MNT_DETACH);
    }
    FillableFolder(const FillableFolder&) = delete;
    FillableFolder& operator=(const FillableFolder&) = delete;

    [[nodiscard]] const char* how() const { return m_mounted ? "a full tmpfs" : "a file-size limit"; }

    bool fill(pid_t game)
    {
        if (!m_mounted)
            return setLimit(game, 0);
        const int fd = ::open((m_path + "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const std::vector<char> block(4096, 'x');
        while (::write(fd, block.data(), block.size()) > 0)
        {
        }
        // Then byte by byte, so not even a page is left.
        while (::write(fd, block.data(), 1) > 0)
        {
        }
        const bool full = errno == ENOSPC;
        ::close(fd);
        return full;
    }

    bool empty(pid_t game)
    {
        if (!m_mounted)
            return setLimit(game, RLIM_INFINITY);
        return ::unlink((m_path + "filler").c_str()) == 0;
    }

private:
    static bool setLimit(pid_t game, rlim_t bytes)
    {
        rlimit limit{};
        if (::prlimit(game, RLIMIT_FSIZE, nullptr, &limit) != 0)
            return false;
        limit.rlim_cur = bytes;
        return ::prlimit(game, RLIMIT_FSIZE, &limit, nullptr) == 0;
    }

    std::string m_path;
    bool m_mounted = false;
};

// Answer times and the time away once came from the wall clock: a date set back a minute stored 0 ms
// (and the server refused the whole result), an hour forward stored 41 000 ms, and an hour forward
// during two seconds away closed the quiz.
TEST_F(ClockAndDisk, StepsOfTheDevicesDateChangeNoAnswerTimeAndCloseNoQuiz)
{
    e2e::QuizServerProcess& server = startServer();
    e2e::GameProcess& game = startGame(server.baseUrl());
    e2e::openStageOne(game);
    const quizcontent::QuizText& stage = e2e::Content::shipped().quiz(1);

    struct Step
    {
        long long dateShift; // seconds the date is moved from where it stands, mid-question
        bool away;           // while in the background for two seconds
    };
    // clang-format off
    const Step steps[] = {
        {-60,   false},  // set back a minute
        {3600,  false},  // an hour forward
        {3600,  true},   // an hour forward while away
        {-7200, true},   // two hours back while away
    };
    // clang-format on
    long long date = e2e::kNow + 100; // past the launch and the carousel: any date will do
    for (const Step& step : steps)
    {
        ASSERT_NE(e2e::questionOnScreen(game), nullptr);
        const quizcontent::QuestionText& question = *e2e::questionOnScreen(game);
        game.advance(1);
        date += step.dateShift;
        if (step.away)
            game.background();
        ASSERT_TRUE(game.run("clock-set " + std::to_string(date)));
        game.advance(1);
        if (step.away)
        {
            game.foreground();
            game.advance(0.1);
            ASSERT_EQ(e2e::questionOnScreen(game), &question) << "two seconds away keep the quiz open";
        }
        game.key(e2e::rightKey(question));
        game.advance(1.1);
    }
    while (e2e::questionOnScreen(game))
        ASSERT_TRUE(e2e::answer(game, true, 1));
    ASSERT_TRUE(game.waitForText("You passed!"));
    EXPECT_TRUE(game.waitForText("1st of 1"));
    game.advance(0.5); // the card has turned in
    game.shot("result-after-date-steps");

    const e2e::Rows answers = e2e::gameAnswers(game, 1);
    ASSERT_EQ(answers.size(), static_cast<std::size_t>(stage.no_of_questions));
    for (std::size_t i = 0; i < 4; ++i)
    {
        const long long ms = std::stoll(answers[i][2]);
        // Two seconds, the tenth of a second the question was up before them, and the tenth after
        // the return.
        EXPECT_NEAR(ms, i < 2 ? 2100 : 2200, 50) << "answer " << i + 1;
    }
    EXPECT_EQ(e2e::serverAnswers(server, 1), answers) << "the server took the result as played";
    EXPECT_EQ(e2e::number(game.dbPath(), "SELECT uploaded FROM game_states WHERE quiz_id = 1"), 1);
    EXPECT_EQ(game.quit(), 0);
}
// The data folder fills after four answers of a stage and is emptied again later: the quiz waits on
// the fifth answer with its question on screen until it is stored, then plays on, and the card, the
// server and the board show the one result played. With a full disk the quiz once played on from
// memory: the card showed all ten answers and the in-memory score, the server stored the four
// answers stored before the disk filled, and refused the real result ever after.
TEST_F(ClockAndDisk, ADataFolderThatFillsMidQuizHoldsItUntilThereIsRoomAndOneResultIsSent)
{
    e2e::QuizServerProcess& server = startServer();
    e2e::GameProcess::Options options;
    options.dataDir = folder("data");
    FillableFolder data(options.dataDir);
    e2e::GameProcess& game = startGame(server.baseUrl(), options);
    SCOPED_TRACE(data.how());
    e2e::openStageOne(game);
    const quizcontent::QuizText& stage = e2e::Content::shipped().quiz(1);
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(e2e::answer(game, true, 1));

    ASSERT_TRUE(data.fill(game.pid()));
    ASSERT_EQ(e2e::questionOnScreen(game), &stage.questions[4]);
    game.advance(1);
    game.key(e2e::rightKey(stage.questions[4]));
    game.advance(3);
    ASSERT_TRUE(game.shows("TRY AGAIN"));
    game.shot("answer-held-on-a-full-disk");
    EXPECT_EQ(e2e::questionOnScreen(game), &stage.questions[4]) << "the question stays";
    game.tap("TRY AGAIN");
    game.advance(1);
    EXPECT_TRUE(game.shows("TRY AGAIN")) << "still full";
    EXPECT_EQ(e2e::number(game.dbPath(), "SELECT count(*) FROM user_answers"), 4);

    ASSERT_TRUE(data.empty(game.pid()));
    game.tap("TRY AGAIN");
    game.advance(1.1);
    EXPECT_FALSE(game.shows("TRY AGAIN"));
    for (int i = 5; i < 10; ++i)
        ASSERT_TRUE(e2e::answer(game, i != 7, 1)) << "question " << i + 1;
    ASSERT_TRUE(game.waitForText("You passed!"));
    ASSERT_TRUE(game.waitForText("1st of 1"));
    game.advance(0.5);
    game.shot("result-after-a-full-disk");

    const e2e::Rows answers = e2e::gameAnswers(game, 1);
    ASSERT_EQ(answers.size(), 10u);
    EXPECT_EQ(e2e::serverAnswers(server, 1), answers);
    long long total = 0;
    for (const auto& row : answers)
        total += std::stoll(row[3]);
    const std::string shownScore = [&]
    {
        std::string text = std::to_string(total);
        return std::string(text.size() < 8 ? 8 - text.size() : 0, '0') + text;
    }();
    EXPECT_TRUE(game.shows("9/10"));
    EXPECT_TRUE(game.shows(shownScore)) << "the card shows what was stored and sent";
    EXPECT_EQ(e2e::number(game.dbPath(), "SELECT score FROM game_states WHERE quiz_id = 1"), total);
    EXPECT_EQ(e2e::number(server.dbPath(), "SELECT count(*) FROM results WHERE quiz_id = 1"), 1);
    EXPECT_EQ(e2e::number(server.dbPath(), "SELECT score FROM results WHERE quiz_id = 1"), total);
    EXPECT_EQ(e2e::number(server.dbPath(), "SELECT correct_answers FROM results WHERE quiz_id = 1"), 9);
    EXPECT_EQ(e2e::number(game.dbPath(), "SELECT uploaded FROM game_states WHERE quiz_id = 1"), 1);

    // The board under the carousel lists the same result, once stage 1 is back in the centre.
    game.tap("CONTINUE WITHOUT PUBLISHING");
    game.advance(2.5);
    game.key("left");
    game.advance(1.5);
    ASSERT_TRUE(e2e::waitForLeaderboard(game));
    bool listed = false;
    for (const auto& row : e2e::leaderboardRows(game))
        for (const std::string& text : row)
            listed = listed || text.find(std::to_string(total)) != std::string::npos;
    EXPECT_TRUE(listed) << "the board shows " << total;
    game.shot("board-after-a-full-disk");
    EXPECT_EQ(game.quit(), 0);
}
} // namespace
