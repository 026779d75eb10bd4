// The question download as the game thread applies it after every launch and every return to the
// foreground: a 2000-question answer is read and written into the player's database. The answer
// arrives between frames, possibly during a question whose clock runs in wall-clock time, so this
// time is taken from the player.
//
//     build/bench/bench_QuestionImportBench
//
// "OneTransaction" is the game's importQuestions(); "EachCommitted" writes every question by its own
// statement, committing on its own, as the download first did. "Insert" starts from an empty table
// (new content), "Rewrite" from one that already holds the same ids (every later download).
// "Rewrite2000/Limit" is the machine's limit for the rewrite: RapidJSON's parse of the same body
// and one prepared upsert per question in one transaction, nothing of the game in between.

#include "engine/services/Files.h"
#include "engine/services/Services.h"
#include "game/store/Database.h"
#include "game/sync/QuestionImport.h"
#include "game/sync/ServerApi.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <rapidjson/document.h>
#include <sqlite3.h>
#include <sstream>

namespace
{
constexpr int kQuestions = 2000;

std::string downloadBody()
{
    std::string body = R"({"success":true,"quiz_collection":[)";
    for (int quiz = 0; quiz < kQuestions / 16; ++quiz)
    {
        body += (quiz ? "," : "") + std::string(R"({"id":)") + std::to_string(quiz + 1) + R"(,"questions":[)";
        for (int i = 0; i < 16; ++i)
        {
            const int id = quiz * 16 + i + 1;
            body += (i ? "," : "") + std::string(R"({"id":)") + std::to_string(id) + R"(,"quiz_id":)" +
                    std::to_string(quiz + 1) +
                    R"(,"question":"Which club won the cup final of the season number )" +
                    std::to_string(id) +
                    R"(?","answer_1":"North End","answer_2":"City","answer_3":"Rovers","answer_4":"Albion",)"
                    R"("correct_answer_string":"Rovers","difficulty":2})";
        }
        body += "]}";
    }
    return body + "]}";
}

// A player's database in a scratch folder of the current directory, opened as the game opens it.
class ScratchDatabase
{
public:
    ScratchDatabase()
        : m_dir(std::filesystem::absolute("bench-question-import"))
    {
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        std::ifstream schemaFile(std::string(TARNCUP_SOURCE_DIR) + "/assets/db/schema.sql");
        std::stringstream schema;
        schema << schemaFile.rdbuf();
        sqlite3* db = nullptr;
        sqlite3_open((m_dir / "tarncupdb.db").c_str(), &db);
        sqlite3_exec(db, schema.str().c_str(), nullptr, nullptr, nullptr);
        sqlite3_close(db);
        engine::installFiles(std::make_unique<engine::Files>(m_dir.string() + "/", m_dir.string() + "/"));
        if (!Database::open())
            std::abort();
    }
    ~ScratchDatabase()
    {
        Database::closeForTests();
        engine::resetServices();
        std::filesystem::remove_all(m_dir);
    }

private:
    std::filesystem::path m_dir;
};

void eachCommitted(const std::vector<Question>& questions)
{
    for (const Question& question : questions)
        question.update();
}

template <bool kOneTransaction, bool kInsert> void BM_ImportDownload(benchmark::State& state)
{
    ScratchDatabase database;
    const std::string body = downloadBody();
    const ServerApi::Response response{true, 200, body};
    importQuestions(ServerApi::readQuestionDownload(response).questions);
    for (auto _ : state)
    {
        if (kInsert)
        {
            state.PauseTiming();
            (void)Database::execute("delete from questions");
            state.ResumeTiming();
        }
        const ServerApi::QuestionDownload download = ServerApi::readQuestionDownload(response);
        if (kOneTransaction)
            importQuestions(download.questions);
        else
            eachCommitted(download.questions);
    }
    state.counters["questions"] = kQuestions;
}

// The limit of the machine for the same work: RapidJSON's parse of the same body and one prepared
// upsert stepped for every question inside one transaction, with nothing of the game in between.
void BM_ImportLimit(benchmark::State& state)
{
    ScratchDatabase database;
    const std::string body = downloadBody();
    importQuestions(ServerApi::readQuestionDownload(ServerApi::Response{true, 200, body}).questions);
    sqlite3* db = Database::getDatabase();
    sqlite3_stmt* upsert = nullptr;
    sqlite3_prepare_v2(
        db,
        "insert into questions (id, quiz_id, question, answer_1, answer_2, answer_3, answer_4, "
        "correct_answer, difficulty) values (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) on conflict (id) "
        "do update set quiz_id = excluded.quiz_id, question = excluded.question, answer_1 = "
        "excluded.answer_1, answer_2 = excluded.answer_2, answer_3 = excluded.answer_3, answer_4 = "
        "excluded.answer_4, correct_answer = excluded.correct_answer, difficulty = "
        "excluded.difficulty",
        -1,
        &upsert,
        nullptr);
    const auto text = [&](int index, const rapidjson::Value& value)
    { sqlite3_bind_text(upsert, index, value.GetString(), int(value.GetStringLength()), SQLITE_STATIC); };
    for (auto _ : state)
    {
        rapidjson::Document document;
        document.Parse(body.data(), body.size());
        sqlite3_exec(db, "begin immediate", nullptr, nullptr, nullptr);
        for (const rapidjson::Value& quiz : document["quiz_collection"].GetArray())
            for (const rapidjson::Value& q : quiz["questions"].GetArray())
            {
                sqlite3_bind_int(upsert, 1, q["id"].GetInt());
                sqlite3_bind_int(upsert, 2, q["quiz_id"].GetInt());
                text(3, q["question"]);
                text(4, q["answer_1"]);
                text(5, q["answer_2"]);
                text(6, q["answer_3"]);
                text(7, q["answer_4"]);
                text(8, q["correct_answer_string"]);
                sqlite3_bind_int(upsert, 9, q["difficulty"].GetInt());
                sqlite3_step(upsert);
                sqlite3_reset(upsert);
            }
        sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
    }
    sqlite3_finalize(upsert);
    state.counters["questions"] = kQuestions;
}

} // namespace

BENCHMARK(BM_ImportLimit)->Name("Rewrite2000/Limit")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ImportDownload, true, false)
    ->Name("Rewrite2000/OneTransaction")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ImportDownload, false, false)
    ->Name("Rewrite2000/EachCommitted")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ImportDownload, true, true)
    ->Name("Insert2000/OneTransaction")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ImportDownload, false, true)
    ->Name("Insert2000/EachCommitted")
    ->Unit(benchmark::kMillisecond);
