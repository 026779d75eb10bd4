#pragma once

// The quiz content files: the text the shipped database and the reference quiz server are both made
// from, so the two always agree on every quiz and question id.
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
// The answers are kept in the order written; "*" marks the right one.
//
// A question that replaces another of the same quiz names it after its answers:
//
//     q 311 d2
//     Which country won the 1966 World Cup?
//     ...
//     retires: 305
//
// A question about a moment can name its year after its answers ("year: 1966"); without that line
// the year is the only one its text names, if it names exactly one. The give-away check below
// judges the options against it.
//
// The replaced question stays in the file, so its id and text are kept for the answer logs that
// name it, and goes out as retired: the game no longer deals it. A quiz's "questions" count is that
// of the questions still in play; a replacement's id comes after the one it retires, since quizzes
// play in id order.

#include <array>
#include <string>
#include <vector>

namespace quizcontent
{
struct QuestionText
{
    int id = 0;
    int difficulty = 0;
    std::string question;
    std::array<std::string, 4> answers;
    std::string correct_answer;
    std::vector<int> retires; // the ids this question replaces
    bool retired = false;     // replaced by another question of the quiz
    int year = 0;             // the year it is about; 0 when it names none or several without a "year:"
};

// One player the content names, from the people list: where they played and a span of years they
// are known to have been playing through (their whole senior career where the record is sure), so
// the check can tell a plausible option from one a player rules out at sight.
//
//     # name | positions | playing years
//     Eusébio | FW | 1957-1980
//     Erling Haaland | FW | 2016-
//
// Positions are GK, DF, MF and FW (a winger is FW or MF as he played); a career still running has
// no last year.
struct Person
{
    std::string name;
    std::vector<std::string> positions;
    int from = 0;
    int to = 0; // 0 while still playing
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
    std::vector<QuestionText> questions; // the questions in play, in file order, which is play order
    std::vector<QuestionText> retired;   // the replaced ones, kept for the answer logs that name them

    [[nodiscard]] int playableCount() const { return static_cast<int>(questions.size()); }
};

// Reads one content file into `quiz`. Every problem found is appended to `errors` as
// "<path>:<line>: <what>"; returns true when the file had none.
bool readQuizFile(const std::string& path, QuizText& quiz, std::vector<std::string>& errors);

// The rules that span files: quiz ids, stage numbers of one kind, question ids and question texts
// are each used once.
void checkAcrossQuizzes(const std::vector<QuizText>& quizzes, std::vector<std::string>& errors);

// Reads the people list at `path` into `people`; problems go to `errors` as for the content files.
bool readPeopleFile(const std::string& path, std::vector<Person>& people, std::vector<std::string>& errors);

// What a player who meets the questions in play in one sitting (one quiz, or a stage and the stages
// next to it) can learn from one question about another, and options a player rules out without
// knowing the answer. Each finding is appended to `findings` as one line naming the questions:
//
// - a text names the right answer of a nearby question;
// - an option names it, unless that answer is a number, or a common choice (offered by five
//   questions or more) and the two questions are about different years;
// - two nearby questions have the same right answer and share two more of their options;
// - a measure (a number with its unit) is the right answer of two questions anywhere in the game;
// - when a question's right answer is in the people list or it asks for a position ("Which Dutch
//   striker ..."), every option must be in the list, have been playing in the question's year and,
//   when a position is asked, have played there.
void checkGiveAways(const std::vector<QuizText>& quizzes,
                    const std::vector<Person>& people,
                    std::vector<std::string>& findings);

// Reads every file and checks them together; `quizzes` gets one entry per path, in the given order.
// True when `errors` stayed as it was.
bool readQuizFiles(const std::vector<std::string>& paths,
                   std::vector<QuizText>& quizzes,
                   std::vector<std::string>& errors);

// The "*.quiz" files of a folder, sorted by name; empty when the folder cannot be read.
[[nodiscard]] std::vector<std::string> quizFilesIn(const std::string& folder);

// The whole file at `path`, byte for byte, into `out`; false when it cannot be opened or read. The
// tools and the quiz server read their other inputs (the schema, corrections, the friends graph)
// through it too.
[[nodiscard]] bool readWholeFile(const std::string& path, std::string& out);
} // namespace quizcontent
