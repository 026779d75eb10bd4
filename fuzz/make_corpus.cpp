// Writes the seed corpus of the fuzz targets from the real thing: the reference quiz server, in
// this process on a free loopback port with the shipped quiz content and the development friends
// graph, answers the requests the game's own builders make (a download, uploads of a stage and a
// shootout by two players, one of them refused, both kinds of leaderboard). Every request text and
// every answer body becomes a seed of the target that reads it.
//
//     fuzz_make_corpus OUT_DIR      (OUT_DIR/<target>/<seed>)
#include "game/play/Scoring.h"
#include "game/sync/ServerApi.h"
#include "server/Catalog.h"
#include "server/FacebookResolver.h"
#include "server/Httplib.h"
#include "server/QuizServer.h"
#include "server/SqliteStorage.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace
{
namespace fs = std::filesystem;

fs::path outDir;

void seed(const std::string& target, const std::string& name, const std::string& bytes)
{
    fs::create_directories(outDir / target);
    std::ofstream out(outDir / target / name, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The answer log a player who answers every question of `quizId`, `rightEvery` th one wrong, after
// `timeMs` each would upload, with the points the game gives.
std::map<int, QuestionAnswer> play(const quizserver::Catalog& catalog, int quizId, int wrongEvery, int timeMs)
{
    std::map<int, QuestionAnswer> answers;
    const quizserver::CatalogQuiz* quiz = catalog.quiz(quizId);
    int position = 0;
    for (const auto& [id, question] : catalog.questions())
    {
        if (question.quiz_id != quizId || position == quiz->questionsPlayed())
            continue;
        QuestionAnswer answer;
        answer.question_id = id;
        answer.correct = (position + 1) % wrongEvery != 0;
        answer.time_answered = timeMs + 137 * position;
        answer.score = Scoring::calculateScore(static_cast<unsigned long>(answer.time_answered),
                                               answer.correct,
                                               question.difficulty,
                                               quiz->questionsPlayed());
        answers.emplace(position++, answer);
    }
    return answers;
}

// The request-texts target reads "device id NUL token NUL answers (4 bytes each)".
std::string requestTextsSeed(const std::string& device,
                             const std::string& token,
                             const std::map<int, QuestionAnswer>& answers)
{
    std::string bytes = device + '\0' + token + '\0';
    for (const auto& [position, answer] : answers)
    {
        bytes += static_cast<char>((answer.question_id - 1) & 0xFF);
        bytes += static_cast<char>(answer.correct ? 1 : 0);
        bytes += static_cast<char>((answer.time_answered / 100) & 0xFF);
        bytes += static_cast<char>((answer.score / 1000) & 0xFF);
    }
    return bytes;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
        return 2;
    }
    outDir = argv[1];
    fs::create_directories(outDir);
    const auto quiet = [](const std::string&) {};

    quizserver::CatalogSource catalogSource(quiet);
    std::string error;
    if (!catalogSource.load(TARNCUP_SOURCE_DIR "/assets/db/content", "", error))
    {
        std::fprintf(stderr, "quiz content: %s\n", error.c_str());
        return 1;
    }
    const fs::path dbPath = outDir / "server.db";
    fs::remove(dbPath);
    quizserver::SqliteStorage storage(quiet);
    quizserver::DevFacebookResolver facebook;
    if (!storage.open(dbPath.string(), error) ||
        !facebook.loadGraph(TARNCUP_SOURCE_DIR "/server/dev-friends.json", error))
    {
        std::fprintf(stderr, "server: %s\n", error.c_str());
        return 1;
    }
    quizserver::ServerConfig config;
    config.port = 0;
    config.threads = 2;
    quizserver::QuizServer server(config, catalogSource, storage, &facebook, quiet);
    if (!server.bind(error))
    {
        std::fprintf(stderr, "server: %s\n", error.c_str());
        return 1;
    }
    server.start();

    httplib::Client client("127.0.0.1", server.port());
    const std::string base = "/api/v1/quiz/";
    int failures = 0;
    const auto get = [&](const std::string& pathAndQuery)
    {
        const auto result = client.Get(base + pathAndQuery);
        if (!result || result->status != 200)
            ++failures;
        return result ? result->body : std::string();
    };
    const auto post = [&](const std::string& form)
    {
        const auto result = client.Post(base + "score/save", form, "application/x-www-form-urlencoded");
        if (!result || result->status != 200)
            ++failures;
        return result ? result->body : std::string();
    };

    seed("fuzz_question_download", "download.json", get("ridizoroQuizzes"));

    const std::shared_ptr<const quizserver::Catalog> catalog = catalogSource.current();
    int shootoutId = 0;
    for (const auto& [id, quiz] : catalog->quizzes())
        if (quiz.shootout && shootoutId == 0)
            shootoutId = id;
    struct Player
    {
        std::string device;
        std::string token;
    };
    const Player alex{"desktop-5b0e2c1d-9a47-4f3e-8d21-6c0a9f1e7b34",
                      "dev.dev-1001.0123456789abcdef0123456789abcdef"};
    const Player sam{"desktop-0f3a9d2e-1c44-4b7a-9e55-2d8c6b1a3f70", ""};
    int n = 0;
    for (const Player& player : {alex, sam})
    {
        for (const int quizId : {1, shootoutId})
        {
            const auto answers = play(*catalog, quizId, player.token.empty() ? 3 : 5, 2400);
            const std::string form = ServerApi::scoreUploadForm(quizId, player.device, player.token, answers);
            const std::string name = "upload-" + std::to_string(++n);
            seed("fuzz_upload_form", name + ".form", form);
            seed("fuzz_request_texts", name, requestTextsSeed(player.device, player.token, answers));
            seed("fuzz_score_upload_reply", name + ".json", post(form));
        }
        for (const auto type : {ServerApi::LeaderboardType::QUIZ, ServerApi::LeaderboardType::ALL})
        {
            const std::string query = ServerApi::leaderboardQuery(player.device, player.token, type, 1);
            seed("fuzz_upload_form", "query-" + std::to_string(++n) + ".form", query);
            seed("fuzz_leaderboard", "board-" + std::to_string(n) + ".json", get("scoreboard?" + query));
        }
    }
    // A different second result for the same quiz is refused: the answer with "success": false.
    const auto again = play(*catalog, 1, 2, 9100);
    seed("fuzz_score_upload_reply",
         "refused.json",
         post(ServerApi::scoreUploadForm(1, sam.device, sam.token, again)));

    server.stop();
    if (failures > 0)
    {
        std::fprintf(stderr, "%d requests were not answered with 200\n", failures);
        return 1;
    }
    std::printf("seed corpus written to %s\n", outDir.string().c_str());
    return 0;
}
