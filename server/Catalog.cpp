/*
 * Turns the quiz content files and an optional corrections file into a const Catalog whose
 * download body is rendered once, when it is built. CatalogSource::load() comes first and builds
 * the first catalogue; after that current() compares the corrections file's stamp and rebuilds
 * only when it has changed. A rebuild swaps in a new shared Catalog, so a reader holding the
 * previous one is undisturbed. A corrections file with any problem is refused whole. One mutex
 * guards the content, the stamp and the current catalogue.
 */
#include "server/Catalog.h"

#include "game/app/Globals.h"
#include "tools/QuizContent.h"

#include <algorithm>
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <set>
#include <sys/stat.h>

namespace quizserver
{
namespace
{
using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

void writeString(JsonWriter& w, const char* key, const std::string& value)
{
    w.Key(key);
    w.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
}

void writeInt(JsonWriter& w, const char* key, long long value)
{
    w.Key(key);
    w.Int64(value);
}

// Quizzes come out in id order, and so do the questions in each, as both maps are sorted by key.
// The grouping keeps pointers into `questions`, which must not change meanwhile.
std::string buildDownloadJson(const std::map<int, CatalogQuiz>& quizzes,
                              const std::map<int, CatalogQuestion>& questions)
{
    std::map<int, std::vector<const CatalogQuestion*>> byQuiz;
    for (const auto& [id, q] : questions)
        byQuiz[q.quiz_id].push_back(&q);
    rapidjson::StringBuffer buffer;
    JsonWriter w(buffer);
    w.StartObject();
    w.Key("success");
    w.Bool(true);
    w.Key("quiz_collection");
    w.StartArray();
    for (const auto& [id, quiz] : quizzes)
    {
        w.StartObject();
        writeInt(w, "id", quiz.id);
        writeInt(w, "stage", quiz.stage);
        writeInt(w, "isRidizoroQuiz", quiz.shootout ? 1 : 0);
        writeString(w, "quiz_name", quiz.name);
        writeInt(w, "released_at", quiz.released_at);
        writeInt(w, "no_of_questions", quiz.no_of_questions);
        writeInt(w, "required_questions", quiz.required_questions);
        w.Key("questions");
        w.StartArray();
        // A quiz without questions gets an empty list from operator[] and so an empty array; a
        // question whose quiz is not in `quizzes` is left out.
        for (const CatalogQuestion* q : byQuiz[id])
        {
            w.StartObject();
            writeInt(w, "id", q->id);
            writeInt(w, "quiz_id", q->quiz_id);
            writeString(w, "question", q->question);
            writeString(w, "answer_1", q->answers[0]);
            writeString(w, "answer_2", q->answers[1]);
            writeString(w, "answer_3", q->answers[2]);
            writeString(w, "answer_4", q->answers[3]);
            writeString(w, "correct_answer_string", q->correct_answer);
            writeInt(w, "difficulty", q->difficulty);
            // Only when set, so a catalogue that retires nothing answers as it always did.
            if (q->retired)
            {
                w.Key("retired");
                w.Bool(true);
            }
            w.EndObject();
        }
        w.EndArray();
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

bool stringMember(const rapidjson::Value& object, const char* key, std::string& out)
{
    const auto it = object.FindMember(key);
    if (it == object.MemberEnd() || !it->value.IsString())
        return false;
    out.assign(it->value.GetString(), it->value.GetStringLength());
    return true;
}

// IsInt() refuses 2.0, "2" and numbers past 32 bits such as 3000000000; `out` is then left as it
// was.
bool intMember(const rapidjson::Value& object, const char* key, int& out)
{
    const auto it = object.FindMember(key);
    if (it == object.MemberEnd() || !it->value.IsInt())
        return false;
    out = it->value.GetInt();
    return true;
}

// The reason a corrections entry cannot be used, or "" when it can.
std::string
readCorrection(const rapidjson::Value& value, const std::map<int, CatalogQuiz>& quizzes, CatalogQuestion& q)
{
    if (!value.IsObject())
        return "is not an object";
    // The two arrays run in step: the member named kTexts[i] is stored in *targets[i], so a change
    // to one needs the same in the other.
    static const char* const kTexts[] = {
        "question", "answer_1", "answer_2", "answer_3", "answer_4", "correct_answer_string"};
    std::string* const targets[] = {
        &q.question, &q.answers[0], &q.answers[1], &q.answers[2], &q.answers[3], &q.correct_answer};
    if (!intMember(value, "id", q.id) || q.id <= 0)
        return "has no positive integer \"id\"";
    if (!intMember(value, "quiz_id", q.quiz_id))
        return "has no integer \"quiz_id\"";
    if (!quizzes.count(q.quiz_id))
        return "names quiz " + std::to_string(q.quiz_id) + ", which the content does not have";
    if (!intMember(value, "difficulty", q.difficulty) || q.difficulty < 1 || q.difficulty > 3)
        return "has no \"difficulty\" of 1, 2 or 3";
    for (std::size_t i = 0; i < 6; ++i)
        if (!stringMember(value, kTexts[i], *targets[i]) || targets[i]->empty())
            return std::string("has no text \"") + kTexts[i] + "\"";
    // A set drops repeats, so four answers of which two are equal leave three. Texts are compared
    // byte for byte: "Rome" and "rome" count as different.
    const std::set<std::string> distinct(q.answers.begin(), q.answers.end());
    if (distinct.size() != 4)
        return "repeats an answer";
    if (!distinct.count(q.correct_answer))
        return "has a \"correct_answer_string\" that is none of its four answers";
    return {};
}
} // namespace

int CatalogQuiz::questionsPlayed() const
{
    return shootout ? 2 * Globals::Q_PER_ROUND_RIDIZORO : no_of_questions;
}

// The download is rendered from the members, as the parameters have been moved from by then.
// Members are initialised in the order they are declared, so m_download must be declared after
// both maps.
Catalog::Catalog(std::map<int, CatalogQuiz> quizzes, std::map<int, CatalogQuestion> questions)
    : m_quizzes(std::move(quizzes))
    , m_questions(std::move(questions))
    , m_download(prepareBody(buildDownloadJson(m_quizzes, m_questions)))
{
}

// The pointer leads into this catalogue, so a caller must keep the catalogue alive for as long as
// it uses the pointer.
const CatalogQuiz* Catalog::quiz(int id) const
{
    const auto it = m_quizzes.find(id);
    return it == m_quizzes.end() ? nullptr : &it->second;
}

const CatalogQuestion* Catalog::question(int id) const
{
    const auto it = m_questions.find(id);
    return it == m_questions.end() ? nullptr : &it->second;
}

// All or nothing: entries gather in `corrected`, and `questions` is touched only once the whole
// file has passed. A question belongs to the quiz its own "quiz_id" names; of the element around
// it only "questions" is read.
bool applyCorrections(const std::string& json,
                      const std::map<int, CatalogQuiz>& quizzes,
                      std::map<int, CatalogQuestion>& questions,
                      std::string& error)
{
    rapidjson::Document doc;
    doc.Parse<rapidjson::kParseIterativeFlag>(json.data(), json.size());
    if (doc.HasParseError())
    {
        error = std::string("not JSON: ") + rapidjson::GetParseError_En(doc.GetParseError()) + " at byte " +
                std::to_string(doc.GetErrorOffset());
        return false;
    }
    if (!doc.IsObject() || !doc.HasMember("quiz_collection") || !doc["quiz_collection"].IsArray())
    {
        error = "no \"quiz_collection\" array";
        return false;
    }
    std::map<int, CatalogQuestion> corrected;
    std::vector<std::string> problems;
    const auto& collection = doc["quiz_collection"].GetArray();
    for (rapidjson::SizeType e = 0; e < collection.Size(); ++e)
    {
        const rapidjson::Value& element = collection[e];
        const std::string where = "quiz_collection[" + std::to_string(e) + "]";
        if (!element.IsObject() || !element.HasMember("questions") || !element["questions"].IsArray())
        {
            problems.push_back(where + " has no \"questions\" array");
            continue;
        }
        const auto& list = element["questions"].GetArray();
        for (rapidjson::SizeType i = 0; i < list.Size(); ++i)
        {
            CatalogQuestion q;
            std::string problem = readCorrection(list[i], quizzes, q);
            if (problem.empty() && !corrected.emplace(q.id, q).second)
                problem = "repeats question id " + std::to_string(q.id);
            if (!problem.empty())
                problems.push_back(where + ".questions[" + std::to_string(i) + "] " + problem);
        }
    }
    if (!problems.empty())
    {
        // At most five problems are spelled out: with seven, the first five are joined by "; " and
        // then "; and 2 more" follows.
        error = problems.front();
        for (std::size_t i = 1; i < problems.size() && i < 5; ++i)
            error += "; " + problems[i];
        if (problems.size() > 5)
            error += "; and " + std::to_string(problems.size() - 5) + " more";
        return false;
    }
    for (auto& [id, q] : corrected)
    {
        // A correction replaces the question whole, or adds one under a new id. The retired flag
        // is carried over from the entry it replaces, so a "retired" member in the file has no
        // effect.
        const auto known = questions.find(id);
        q.retired = known != questions.end() && known->second.retired;
        questions[id] = std::move(q);
    }
    return true;
}

CatalogSource::CatalogSource(LogSink log)
    : m_log(std::move(log))
{
}

bool CatalogSource::load(const std::string& contentDir,
                         const std::string& correctionsPath,
                         std::string& error)
{
    const std::vector<std::string> files = quizcontent::quizFilesIn(contentDir);
    if (files.empty())
    {
        error = "no quiz content files (*.quiz) in " + contentDir;
        return false;
    }
    std::vector<quizcontent::QuizText> texts;
    std::vector<std::string> errors;
    if (!quizcontent::readQuizFiles(files, texts, errors))
    {
        error = errors.front();
        for (std::size_t i = 1; i < errors.size(); ++i)
            error += "\n" + errors[i];
        return false;
    }
    // The content files are read before the lock is taken, so a slow disk does not hold up readers
    // of the current catalogue.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_quizzes.clear();
    m_contentQuestions.clear();
    for (const quizcontent::QuizText& text : texts)
    {
        m_quizzes[text.id] = CatalogQuiz{text.id,
                                         text.stage,
                                         text.shootout,
                                         text.name,
                                         text.released_at,
                                         text.no_of_questions,
                                         text.required_questions};
        // Retired questions are kept too, so they can still be looked up by id and stay in the
        // download.
        for (const std::vector<quizcontent::QuestionText>* list : {&text.questions, &text.retired})
            for (const quizcontent::QuestionText& q : *list)
                m_contentQuestions[q.id] = CatalogQuestion{
                    q.id, text.id, q.question, q.answers, q.correct_answer, q.difficulty, q.retired, {}};
    }
    m_correctionsPath = correctionsPath;
    m_stamp = stamp();
    // At loading, a missing corrections file is an error; in current(), one that vanishes later
    // only leaves the previous questions in place.
    if (!m_correctionsPath.empty() && !m_stamp.exists)
    {
        error = "the questions file " + m_correctionsPath + " cannot be read";
        return false;
    }
    if (!rebuild(error))
    {
        error = "the questions file " + m_correctionsPath + ": " + error;
        return false;
    }
    return true;
}

std::shared_ptr<const Catalog> CatalogSource::current()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_correctionsPath.empty())
        return m_current;
    const FileStamp now = stamp();
    if (now == m_stamp)
        return m_current;
    // Taken before reading, so a file that changes while it is read is read again next time.
    m_stamp = now;
    std::string error;
    // The new stamp stays even on failure, so a bad file is read and logged once, not on each
    // call, until it changes again. The sink runs with the lock held and must not call back into
    // this object, which would deadlock.
    if (!rebuild(error))
        m_log("questions file " + m_correctionsPath + " not used, the previous questions stay: " + error);
    else
        m_log("questions file " + m_correctionsPath +
              " read again: " + std::to_string(m_current->questions().size()) + " questions");
    return m_current;
}

// Null means that another thread holds the lock, or that the corrections file has changed and must
// be read, which current() does.
std::shared_ptr<const Catalog> CatalogSource::currentWithoutWaiting()
{
    std::unique_lock<std::mutex> lock(m_mutex, std::try_to_lock);
    if (!lock.owns_lock())
        return nullptr;
    if (m_correctionsPath.empty() || stamp() == m_stamp)
        return m_current;
    return nullptr;
}

// Reads m_correctionsPath without locking, so callers hold m_mutex. A file that is absent gives
// the default stamp, which load() takes as not existing.
CatalogSource::FileStamp CatalogSource::stamp() const
{
    struct stat st
    {
    };
    if (m_correctionsPath.empty() || ::stat(m_correctionsPath.c_str(), &st) != 0)
        return {};
    // The time is in nanoseconds: 2 s and 5 ns give 2000000005. The inode tells apart a file
    // renamed into place even when size and time are equal.
    return {true,
            st.st_size,
            static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec,
            st.st_ino};
}

bool CatalogSource::rebuild(std::string& error)
{
    // Starts from the content each time and not from the last result, so a correction taken out of
    // the file is undone.
    std::map<int, CatalogQuestion> questions = m_contentQuestions;
    if (!m_correctionsPath.empty())
    {
        std::string json;
        if (!quizcontent::readWholeFile(m_correctionsPath, json))
        {
            error = "it cannot be read";
            return false;
        }
        if (!applyCorrections(json, m_quizzes, questions, error))
            return false;
    }
    for (auto& [id, q] : questions)
    {
        // m_difficulties outlives each rebuild and gathers the difficulties a question has had,
        // the content's first. Content 1, then a file saying 2, then one saying 3 gives {1, 2, 3},
        // with {1, 2} as the earlier ones; drop the correction and the difficulty is 1 again, with
        // {2, 3} earlier. A refused file returns before this and adds nothing.
        std::vector<int>& known = m_difficulties[id];
        const auto content = m_contentQuestions.find(id);
        for (const int d :
             {content == m_contentQuestions.end() ? q.difficulty : content->second.difficulty, q.difficulty})
            if (std::find(known.begin(), known.end(), d) == known.end())
                known.push_back(d);
        q.earlierDifficulties.clear();
        for (const int d : known)
            if (d != q.difficulty)
                q.earlierDifficulties.push_back(d);
    }
    m_current = std::make_shared<const Catalog>(m_quizzes, std::move(questions));
    return true;
}
} // namespace quizserver
