#pragma once

#include "server/Compression.h"
#include "server/Log.h"

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

namespace quizserver
{
struct CatalogQuiz
{
    int id = 0;
    int stage = 0;
    bool shootout = false;
    std::string name;
    long long released_at = 0;
    int no_of_questions = 0;
    int required_questions = 0;

    // How many questions the game shows of this quiz: a shootout always plays two halves of eight,
    // whatever its stated count; a stage plays its stated count.
    [[nodiscard]] int questionsPlayed() const;
};

struct CatalogQuestion
{
    int id = 0;
    int quiz_id = 0;
    std::string question;
    std::array<std::string, 4> answers;
    std::string correct_answer;
    int difficulty = 0;
    bool retired = false; // replaced in the content files; still served, so devices take it out of play
    // The other difficulties the question has had: the content's, and each one a corrections file
    // gave it since the server started. A result played before a correction is on its way for as
    // long as the player stays offline, and was scored with the difficulty of its time.
    std::vector<int> earlierDifficulties;
};

// One immutable version of the quizzes and their questions, with the download answer built once.
// Shared between request threads through shared_ptr; a new version replaces it whole.
class Catalog
{
public:
    Catalog(std::map<int, CatalogQuiz> quizzes, std::map<int, CatalogQuestion> questions);

    [[nodiscard]] const CatalogQuiz* quiz(int id) const;
    [[nodiscard]] const CatalogQuestion* question(int id) const;
    [[nodiscard]] const std::map<int, CatalogQuiz>& quizzes() const { return m_quizzes; }
    [[nodiscard]] const std::map<int, CatalogQuestion>& questions() const { return m_questions; }
    // The question download's JSON: every quiz with its questions in id order, the order the game
    // plays them in; made and compressed once per version.
    [[nodiscard]] const std::string& downloadJson() const { return m_download.identity; }
    [[nodiscard]] const PreparedBody& download() const { return m_download; }

private:
    std::map<int, CatalogQuiz> m_quizzes;
    std::map<int, CatalogQuestion> m_questions;
    PreparedBody m_download;
};

// Applies a corrections file (the shape of the download answer: "quiz_collection", each element's
// "questions") to `questions`: a known id is rewritten, a new id added. The file is taken whole or
// not at all: any question with a missing or mistyped key, a difficulty outside 1 to 3, an empty
// text, a right answer that is not one of its four answers, a quiz id the catalogue lacks or an id
// given twice refuses the file, with the first problems in `error`. A corrected question keeps the
// retired mark the content files give it: retirement is theirs alone.
[[nodiscard]] bool applyCorrections(const std::string& json,
                                    const std::map<int, CatalogQuiz>& quizzes,
                                    std::map<int, CatalogQuestion>& questions,
                                    std::string& error);

// The question collection the server serves: the quiz content files, with the corrections file on
// top. The corrections file is looked at again on every current() call and re-read when it changed
// (size, modification time or file), so a developer can publish a question while the server runs;
// a changed file that cannot be used is logged and the previous version kept.
class CatalogSource
{
public:
    explicit CatalogSource(LogSink log);

    // Reads the "*.quiz" files of `contentDir` and, unless `correctionsPath` is empty, the
    // corrections file. False, with the reasons in `error`, when the content has errors or the
    // corrections file is missing or unusable.
    [[nodiscard]] bool
    load(const std::string& contentDir, const std::string& correctionsPath, std::string& error);

    // The version to answer from. Safe to call from any thread.
    [[nodiscard]] std::shared_ptr<const Catalog> current();
    // The same without waiting: null when the corrections file changed (current() reads it
    // again) or another thread is busy with it. For the event loop, which must not wait.
    [[nodiscard]] std::shared_ptr<const Catalog> currentWithoutWaiting();

private:
    struct FileStamp
    {
        bool exists = false;
        off_t size = 0;
        long long modifiedNs = 0;
        ino_t inode = 0;
        bool operator==(const FileStamp& o) const
        {
            return exists == o.exists && size == o.size && modifiedNs == o.modifiedNs && inode == o.inode;
        }
    };
    [[nodiscard]] FileStamp stamp() const;
    [[nodiscard]] bool rebuild(std::string& error);

    LogSink m_log;
    std::map<int, CatalogQuiz> m_quizzes;
    std::map<int, CatalogQuestion> m_contentQuestions;
    std::string m_correctionsPath;
    std::mutex m_mutex;
    FileStamp m_stamp;
    std::shared_ptr<const Catalog> m_current;
    // Every difficulty each question has had since the start, its content difficulty included.
    std::map<int, std::vector<int>> m_difficulties;
};
} // namespace quizserver
