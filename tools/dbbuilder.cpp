// Builds the shipped database from text: the schema file and one content file per quiz.
//
// The content format is described in QuizContent.h. Everything is checked before anything is
// written, the give-away rules with it (a question that hands a player another's answer is as much a
// fault as a missing one), and the database appears at the output path only when it is whole: it is built
// beside it under a temporary name and renamed into place.

#include "tools/QuizContent.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <memory>
#include <sqlite3.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
using quizcontent::QuestionText;
using quizcontent::QuizText;

// Lets DatabasePtr close the connection on every way out of build(). SQLite refuses to close a
// connection that still has live statements, so each StatementPtr must be gone first; insert()
// ensures this by keeping its statements local.
struct CloseDatabase
{
    void operator()(sqlite3* db) const noexcept { sqlite3_close(db); }
};
using DatabasePtr = std::unique_ptr<sqlite3, CloseDatabase>;

struct FinalizeStatement
{
    void operator()(sqlite3_stmt* s) const noexcept { sqlite3_finalize(s); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

// Borrows an open connection and runs the build's SQL on it. Methods print SQLite's message
// themselves and return false, so callers only need to stop.
class Writer
{
public:
    explicit Writer(sqlite3* db)
        : m_db(db)
    {
    }

    // Runs every statement in the string, so the whole schema can be passed in one call.
    [[nodiscard]] bool exec(const std::string& sql)
    {
        char* message = nullptr;
        if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK)
        {
            std::cerr << "dbbuilder: " << (message ? message : "unknown error") << "\n";
            // SQLite allocated the message, so its own free must release it; a null pointer is
            // accepted.
            sqlite3_free(message);
            return false;
        }
        return true;
    }

    // Writes the quiz row, then its questions. The schema must already have run, because preparing
    // the statements looks up both tables. A failure can leave earlier rows inserted, and build()
    // then gives up the whole transaction.
    [[nodiscard]] bool insert(const QuizText& quiz)
    {
        StatementPtr quizRow =
            prepare("insert into quizzes (id, stage, isRidizoroQuiz, quiz_name, released_at, "
                    "no_of_questions, required_questions) values (?,?,?,?,?,?,?)");
        StatementPtr questionRow =
            prepare("insert into questions (id, quiz_id, question, answer_1, answer_2, "
                    "answer_3, answer_4, correct_answer, difficulty, retired) values (?,?,?,?,?,?,?,?,?,?)");
        if (!quizRow || !questionRow)
            return false;
        // Parameters count from 1 and follow the column order in the SQL above, so a change to the
        // column list must be matched here.
        sqlite3_bind_int(quizRow.get(), 1, quiz.id);
        sqlite3_bind_int(quizRow.get(), 2, quiz.stage);
        sqlite3_bind_int(quizRow.get(), 3, quiz.shootout ? 1 : 0);
        bindText(quizRow.get(), 4, quiz.name);
        sqlite3_bind_int64(quizRow.get(), 5, quiz.released_at);
        sqlite3_bind_int(quizRow.get(), 6, quiz.no_of_questions);
        sqlite3_bind_int(quizRow.get(), 7, quiz.required_questions);
        if (!stepDone(quizRow.get()))
            return false;
        // Both lists go into the same table, where only the retired column tells them apart.
        for (const std::vector<QuestionText>* list : {&quiz.questions, &quiz.retired})
            for (const QuestionText& q : *list)
            {
                // A statement that has been stepped must be reset before it takes new values. The
                // reset keeps the old bindings, but all ten are overwritten for each question.
                sqlite3_reset(questionRow.get());
                sqlite3_bind_int(questionRow.get(), 1, q.id);
                sqlite3_bind_int(questionRow.get(), 2, quiz.id);
                bindText(questionRow.get(), 3, q.question);
                // Answers 0 to 3 land in parameters 4 to 7, so answers[2] becomes answer_3.
                for (int i = 0; i < 4; ++i)
                    bindText(questionRow.get(), 4 + i, q.answers[static_cast<std::size_t>(i)]);
                bindText(questionRow.get(), 8, q.correct_answer);
                sqlite3_bind_int(questionRow.get(), 9, q.difficulty);
                sqlite3_bind_int(questionRow.get(), 10, q.retired ? 1 : 0);
                if (!stepDone(questionRow.get()))
                    return false;
            }
        return true;
    }

private:
    // On an SQL error the raw pointer stays null, so the caller gets an empty StatementPtr and
    // must test it.
    StatementPtr prepare(const char* sql)
    {
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &raw, nullptr) != SQLITE_OK)
            std::cerr << "dbbuilder: " << sqlite3_errmsg(m_db) << "\n";
        return StatementPtr(raw);
    }

    static void bindText(sqlite3_stmt* s, int index, const std::string& text)
    {
        // SQLITE_TRANSIENT makes SQLite take its own copy, so the text need not outlive the call.
        sqlite3_bind_text(s, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }

    bool stepDone(sqlite3_stmt* s)
    {
        // An insert that succeeds returns no rows and ends in SQLITE_DONE; anything else, such as
        // a broken constraint, is reported as a failure.
        if (sqlite3_step(s) == SQLITE_DONE)
            return true;
        std::cerr << "dbbuilder: " << sqlite3_errmsg(m_db) << "\n";
        return false;
    }

    sqlite3* m_db;
};

// Fills a new database at the temporary path. The connection closes on return, so the file is
// finished before main() renames it.
bool build(const std::string& schemaPath, const std::vector<QuizText>& quizzes, const std::string& temporary)
{
    std::string schema;
    if (!quizcontent::readWholeFile(schemaPath, schema))
    {
        std::cerr << "dbbuilder: cannot read " << schemaPath << "\n";
        return false;
    }
    // A leftover file of this name would be opened as it is, and the schema would run on top of
    // its tables.
    std::remove(temporary.c_str());
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open(temporary.c_str(), &raw);
    // Takes ownership before rc is tested, since a failed open can still hand back a handle that
    // needs closing.
    DatabasePtr db(raw);
    if (rc != SQLITE_OK)
    {
        std::cerr << "dbbuilder: cannot create " << temporary << "\n";
        return false;
    }
    Writer writer(db.get());
    // All the inserts share one transaction; returning early closes the connection without a
    // commit, which rolls them back.
    if (!writer.exec(schema) || !writer.exec("begin"))
        return false;
    for (const QuizText& quiz : quizzes)
        if (!writer.insert(quiz))
            return false;
    return writer.exec("commit");
}
} // namespace

int main(int argc, char** argv)
{
    CLI::App app{"Builds the game's shipped SQLite database from the schema and the quiz content files"};
    std::string schemaPath;
    std::string outputPath;
    std::string peoplePath;
    std::vector<std::string> contentPaths;
    app.add_option("--schema", schemaPath, "the schema (CREATE statements)")->required();
    app.add_option("--output", outputPath, "the database to write; replaced only when the build succeeds")
        ->required();
    app.add_option("--people", peoplePath, "the people list the give-away check judges player options by");
    app.add_option("content", contentPaths, "quiz content files")->required();
    // Returns from main() by itself on bad arguments or a help request.
    CLI11_PARSE(app, argc, argv);

    std::vector<std::string> errors;
    std::vector<QuizText> quizzes;
    std::vector<quizcontent::Person> people;
    // The people list is read only if the content files had no errors.
    const bool read = quizcontent::readQuizFiles(contentPaths, quizzes, errors) &&
                      (peoplePath.empty() || quizcontent::readPeopleFile(peoplePath, people, errors));
    // Findings go into the same list as errors, so a single one stops the build below.
    if (read)
        quizcontent::checkGiveAways(quizzes, people, errors);
    if (!errors.empty())
    {
        for (const std::string& e : errors)
            std::cerr << e << "\n";
        std::cerr << "dbbuilder: " << errors.size() << " error(s); " << outputPath << " left unchanged\n";
        return 1;
    }

    // Staying in the output's folder keeps the rename on one file system, where it replaces the
    // old database in one step. The process id separates simultaneous runs: game.db in process
    // 4242 gives game.db.tmp4242.
    const std::string temporary = outputPath + ".tmp" + std::to_string(getpid());
    // The rename is tried only after a successful build, so a failed one never touches the output.
    if (!build(schemaPath, quizzes, temporary) || std::rename(temporary.c_str(), outputPath.c_str()) != 0)
    {
        std::remove(temporary.c_str());
        std::cerr << "dbbuilder: " << outputPath << " left unchanged\n";
        return 1;
    }
    std::size_t questions = 0;
    std::size_t retired = 0;
    for (const QuizText& quiz : quizzes)
    {
        questions += quiz.questions.size();
        retired += quiz.retired.size();
    }
    std::cout << "dbbuilder: wrote " << outputPath << " with " << quizzes.size() << " quizzes and "
              << questions << " questions in play (" << retired << " retired)\n";
    return 0;
}
