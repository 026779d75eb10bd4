// Builds the shipped database from text: the schema file and one content file per quiz.
//
// A content file holds a quiz header followed by its questions, in play order:
//
//     # comment
//     id: 3
//     kind: stage                  (stage | shootout)
//     stage: 3
//     name: Warm-up 3: Golden Boots
//     released: 0                  (0, YYYY-MM-DD or YYYY-MM-DDTHH:MM:SSZ, UTC)
//     questions: 10
//     required: 5
//
//     q 301 d1
//     Which country won the first World Cup, in 1930?
//     - Argentina
//     * Uruguay
//     - Italy
//     - Brazil
//
// The answers are stored in the order written; "*" marks the right one. Everything is checked
// before anything is written, and the database appears at the output path only when it is whole:
// it is built beside it under a temporary name and renamed into place.

#include <CLI/CLI.hpp>
#include <array>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sqlite3.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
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

struct QuestionText
{
    int id = 0;
    int difficulty = 0;
    std::string question;
    std::array<std::string, 4> answers;
    std::string correct_answer;
};

struct QuizText
{
    std::string file;
    int id = 0;
    int stage = 0;
    bool shootout = false;
    std::string name;
    long long released_at = 0;
    int no_of_questions = -1;
    int required_questions = -1;
    std::vector<QuestionText> questions;
};

std::string trim(const std::string& s)
{
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

bool parseInt(const std::string& text, long long& out)
{
    if (text.empty())
        return false;
    std::size_t used = 0;
    try
    {
        out = std::stoll(text, &used);
    }
    catch (const std::exception&)
    {
        return false;
    }
    return used == text.size();
}

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's days_from_civil), so the
// release times do not depend on the build machine's time zone.
long long daysFromCivil(long long y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

bool parseReleaseTime(const std::string& text, long long& out)
{
    if (parseInt(text, out))
        return out >= 0;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char tail = 0;
    const int n = std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail);
    const bool dateOnly = n == 3 && text.size() == 10;
    const bool full = n == 7 && tail == 'Z' && text.size() == 20;
    if (!dateOnly && !full)
        return false;
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59)
        return false;
    out = daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 + h * 3600 + mi * 60 +
          s;
    return true;
}

class ContentReader
{
public:
    explicit ContentReader(std::vector<std::string>& errors)
        : m_errors(errors)
    {
    }

    bool read(const std::string& path, QuizText& quiz)
    {
        std::ifstream in(path);
        if (!in)
        {
            m_errors.push_back(path + ": cannot be read");
            return false;
        }
        quiz.file = path;
        const std::size_t errorsBefore = m_errors.size();
        std::string raw;
        int lineNo = 0;
        QuestionText* open = nullptr;
        int answersSeen = 0;
        int correctSeen = 0;
        bool wantQuestion = false;
        auto fail = [&](const std::string& what)
        { m_errors.push_back(path + ":" + std::to_string(lineNo) + ": " + what); };
        auto closeQuestion = [&]()
        {
            if (!open)
                return;
            if (wantQuestion)
                fail("question " + std::to_string(open->id) + " has no text");
            if (answersSeen != 4)
                fail("question " + std::to_string(open->id) + " has " + std::to_string(answersSeen) +
                     " answers, not 4");
            if (correctSeen != 1)
                fail("question " + std::to_string(open->id) + " marks " + std::to_string(correctSeen) +
                     " answers as right, not 1");
            open = nullptr;
        };

        while (std::getline(in, raw))
        {
            ++lineNo;
            const std::string line = trim(raw);
            if (line.empty() || line[0] == '#')
                continue;
            if (line.size() > 2 && line[0] == 'q' && line[1] == ' ')
            {
                closeQuestion();
                std::istringstream words(line.substr(2));
                long long id = 0;
                std::string idText, difficultyText;
                words >> idText >> difficultyText;
                long long difficulty = 0;
                if (!parseInt(idText, id) || id <= 0 || difficultyText.size() != 2 ||
                    difficultyText[0] != 'd' || !parseInt(difficultyText.substr(1), difficulty) ||
                    difficulty < 1 || difficulty > 3)
                {
                    fail("expected \"q <id> d<1-3>\"");
                    continue;
                }
                quiz.questions.push_back({});
                open = &quiz.questions.back();
                open->id = static_cast<int>(id);
                open->difficulty = static_cast<int>(difficulty);
                answersSeen = 0;
                correctSeen = 0;
                wantQuestion = true;
                continue;
            }
            if (open && wantQuestion)
            {
                open->question = line;
                wantQuestion = false;
                continue;
            }
            if (open && (line[0] == '*' || line[0] == '-') && line.size() > 2 && line[1] == ' ')
            {
                if (answersSeen == 4)
                {
                    fail("more than 4 answers");
                    continue;
                }
                const std::string answer = trim(line.substr(2));
                open->answers[static_cast<std::size_t>(answersSeen++)] = answer;
                if (line[0] == '*')
                {
                    ++correctSeen;
                    open->correct_answer = answer;
                }
                continue;
            }
            if (open)
            {
                fail("expected an answer line starting with \"* \" or \"- \"");
                continue;
            }
            readHeader(line, quiz, fail);
        }
        closeQuestion();

        if (quiz.id <= 0)
            m_errors.push_back(path + ": missing \"id\"");
        if (quiz.stage <= 0)
            m_errors.push_back(path + ": missing \"stage\"");
        if (quiz.name.empty())
            m_errors.push_back(path + ": missing \"name\"");
        if (quiz.no_of_questions < 0 || quiz.required_questions < 0)
            m_errors.push_back(path + ": missing \"questions\" or \"required\"");
        else if (static_cast<int>(quiz.questions.size()) != quiz.no_of_questions)
            m_errors.push_back(path + ": declares " + std::to_string(quiz.no_of_questions) +
                               " questions but has " + std::to_string(quiz.questions.size()));
        for (const QuestionText& q : quiz.questions)
        {
            std::set<std::string> distinct(q.answers.begin(), q.answers.end());
            if (distinct.size() != 4 || distinct.count(""))
                m_errors.push_back(path + ": question " + std::to_string(q.id) +
                                   " has empty or repeated answers");
        }
        return m_errors.size() == errorsBefore;
    }

private:
    template <typename Fail> void readHeader(const std::string& line, QuizText& quiz, Fail&& fail)
    {
        const auto colon = line.find(':');
        if (colon == std::string::npos)
        {
            fail("expected \"key: value\"");
            return;
        }
        const std::string key = trim(line.substr(0, colon));
        const std::string value = trim(line.substr(colon + 1));
        long long number = 0;
        if (key == "name")
            quiz.name = value;
        else if (key == "kind" && (value == "stage" || value == "shootout"))
            quiz.shootout = value == "shootout";
        else if (key == "released" && parseReleaseTime(value, number))
            quiz.released_at = number;
        else if ((key == "id" || key == "stage" || key == "questions" || key == "required") &&
                 parseInt(value, number) && number >= 0 && number < 1000000)
        {
            const int n = static_cast<int>(number);
            (key == "id"          ? quiz.id
             : key == "stage"     ? quiz.stage
             : key == "questions" ? quiz.no_of_questions
                                  : quiz.required_questions) = n;
        }
        else
            fail("bad header line \"" + line + "\"");
    }

    std::vector<std::string>& m_errors;
};

void checkAcrossQuizzes(const std::vector<QuizText>& quizzes, std::vector<std::string>& errors)
{
    std::map<int, std::string> quizIds;
    std::map<std::pair<bool, int>, std::string> stages;
    std::map<int, std::string> questionIds;
    std::map<std::string, std::string> questionTexts;
    for (const QuizText& quiz : quizzes)
    {
        if (!quizIds.emplace(quiz.id, quiz.file).second)
            errors.push_back(quiz.file + ": quiz id " + std::to_string(quiz.id) + " also used by " +
                             quizIds[quiz.id]);
        if (!stages.emplace(std::make_pair(quiz.shootout, quiz.stage), quiz.file).second)
            errors.push_back(quiz.file + ": stage " + std::to_string(quiz.stage) + " of this kind also in " +
                             stages[{quiz.shootout, quiz.stage}]);
        for (const QuestionText& q : quiz.questions)
        {
            if (!questionIds.emplace(q.id, quiz.file).second)
                errors.push_back(quiz.file + ": question id " + std::to_string(q.id) + " also used by " +
                                 questionIds[q.id]);
            if (!questionTexts.emplace(q.question, quiz.file).second)
                errors.push_back(quiz.file + ": question \"" + q.question + "\" also asked in " +
                                 questionTexts[q.question]);
        }
    }
}

bool readFile(const std::string& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    out = buffer.str();
    return true;
}

class Writer
{
public:
    explicit Writer(sqlite3* db)
        : m_db(db)
    {
    }

    [[nodiscard]] bool exec(const std::string& sql)
    {
        char* message = nullptr;
        if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK)
        {
            std::cerr << "dbbuilder: " << (message ? message : "unknown error") << "\n";
            sqlite3_free(message);
            return false;
        }
        return true;
    }

    [[nodiscard]] bool insert(const QuizText& quiz)
    {
        StatementPtr quizRow =
            prepare("insert into quizzes (id, stage, isRidizoroQuiz, quiz_name, released_at, "
                    "no_of_questions, required_questions) values (?,?,?,?,?,?,?)");
        StatementPtr questionRow =
            prepare("insert into questions (id, quiz_id, question, answer_1, answer_2, "
                    "answer_3, answer_4, correct_answer, difficulty) values (?,?,?,?,?,?,?,?,?)");
        if (!quizRow || !questionRow)
            return false;
        sqlite3_bind_int(quizRow.get(), 1, quiz.id);
        sqlite3_bind_int(quizRow.get(), 2, quiz.stage);
        sqlite3_bind_int(quizRow.get(), 3, quiz.shootout ? 1 : 0);
        bindText(quizRow.get(), 4, quiz.name);
        sqlite3_bind_int64(quizRow.get(), 5, quiz.released_at);
        sqlite3_bind_int(quizRow.get(), 6, quiz.no_of_questions);
        sqlite3_bind_int(quizRow.get(), 7, quiz.required_questions);
        if (!stepDone(quizRow.get()))
            return false;
        for (const QuestionText& q : quiz.questions)
        {
            sqlite3_reset(questionRow.get());
            sqlite3_bind_int(questionRow.get(), 1, q.id);
            sqlite3_bind_int(questionRow.get(), 2, quiz.id);
            bindText(questionRow.get(), 3, q.question);
            for (int i = 0; i < 4; ++i)
                bindText(questionRow.get(), 4 + i, q.answers[static_cast<std::size_t>(i)]);
            bindText(questionRow.get(), 8, q.correct_answer);
            sqlite3_bind_int(questionRow.get(), 9, q.difficulty);
            if (!stepDone(questionRow.get()))
                return false;
        }
        return true;
    }

private:
    StatementPtr prepare(const char* sql)
    {
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &raw, nullptr) != SQLITE_OK)
            std::cerr << "dbbuilder: " << sqlite3_errmsg(m_db) << "\n";
        return StatementPtr(raw);
    }

    static void bindText(sqlite3_stmt* s, int index, const std::string& text)
    {
        sqlite3_bind_text(s, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }

    bool stepDone(sqlite3_stmt* s)
    {
        if (sqlite3_step(s) == SQLITE_DONE)
            return true;
        std::cerr << "dbbuilder: " << sqlite3_errmsg(m_db) << "\n";
        return false;
    }

    sqlite3* m_db;
};

bool build(const std::string& schemaPath, const std::vector<QuizText>& quizzes, const std::string& temporary)
{
    std::string schema;
    if (!readFile(schemaPath, schema))
    {
        std::cerr << "dbbuilder: cannot read " << schemaPath << "\n";
        return false;
    }
    std::remove(temporary.c_str());
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open(temporary.c_str(), &raw);
    DatabasePtr db(raw);
    if (rc != SQLITE_OK)
    {
        std::cerr << "dbbuilder: cannot create " << temporary << "\n";
        return false;
    }
    Writer writer(db.get());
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
    std::vector<std::string> contentPaths;
    app.add_option("--schema", schemaPath, "the schema (CREATE statements)")->required();
    app.add_option("--output", outputPath, "the database to write; replaced only when the build succeeds")
        ->required();
    app.add_option("content", contentPaths, "quiz content files")->required();
    CLI11_PARSE(app, argc, argv);

    std::vector<std::string> errors;
    std::vector<QuizText> quizzes(contentPaths.size());
    ContentReader reader(errors);
    for (std::size_t i = 0; i < contentPaths.size(); ++i)
        reader.read(contentPaths[i], quizzes[i]);
    checkAcrossQuizzes(quizzes, errors);
    if (!errors.empty())
    {
        for (const std::string& e : errors)
            std::cerr << e << "\n";
        std::cerr << "dbbuilder: " << errors.size() << " error(s); " << outputPath << " left unchanged\n";
        return 1;
    }

    const std::string temporary = outputPath + ".tmp" + std::to_string(getpid());
    if (!build(schemaPath, quizzes, temporary) || std::rename(temporary.c_str(), outputPath.c_str()) != 0)
    {
        std::remove(temporary.c_str());
        std::cerr << "dbbuilder: " << outputPath << " left unchanged\n";
        return 1;
    }
    std::size_t questions = 0;
    for (const QuizText& quiz : quizzes)
        questions += quiz.questions.size();
    std::cout << "dbbuilder: wrote " << outputPath << " with " << quizzes.size() << " quizzes and "
              << questions << " questions\n";
    return 0;
}
