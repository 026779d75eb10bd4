/*
 * Parses quiz text files and a list of people, and looks for mistakes inside one quiz, between
 * quizzes, and in questions that give away each other's answers. readQuizFiles() parses one file
 * after another through ContentReader and then runs checkAcrossQuizzes() over the results.
 * checkGiveAways() is a separate step that takes the parsed quizzes together with the people from
 * readPeopleFile(). Faults are appended to a list the caller owns, and the quiz and people readers
 * judge success by whether that list grew, so one run can report many faults.
 */
#include "tools/QuizContent.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace quizcontent
{
namespace
{
// Strips the carriage return as well, which std::getline may leave at the end of a line with
// Windows line endings. Text of blanks only gives an empty string.
std::string trim(const std::string& s)
{
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

// Accepts the text only as a whole: "12a" stops after two of three characters and is refused. Text
// without a number, or a number too large for long long, makes std::stoll throw and also gives
// false. On false, out may already hold the part that was read, so it counts only on true.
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
    // The year is taken to start in March, so January and February belong to the year before and a
    // leap day is the last day of its year.
    y -= m <= 2;
    // An era is 400 years, or 146097 days, after which the calendar repeats. The shift by 399
    // makes the division round down for negative years too.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // For 1970-01-01, counted in year 1969, era is 4, yoe 369, doy 306 and doe 135080, and 4 *
    // 146097 + 135080 - 719468 gives 0.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// Takes seconds since 1970 as a plain number, a date such as 2024-05-01, meaning midnight UTC, or
// a full time such as 2024-05-01T12:30:00Z.
bool parseReleaseTime(const std::string& text, long long& out)
{
    if (parseInt(text, out))
        return out >= 0;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char tail = 0;
    // The last %c reads the character after the seconds, so a full time fills seven fields and a
    // bare date three.
    const int n = std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail);
    // sscanf takes one digit where two are allowed and ignores text after its last match; the
    // lengths 10 and 20 rule out both 2024-5-1 and a longer tail.
    const bool dateOnly = n == 3 && text.size() == 10;
    const bool full = n == 7 && tail == 'Z' && text.size() == 20;
    if (!dateOnly && !full)
        return false;
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59)
        return false;
    // 1970-01-02 gives one day, 86400; a bare date leaves h, mi and s at 0.
    out = daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 + h * 3600 + mi * 60 +
          s;
    return true;
}

bool digit(char c)
{
    return c >= '0' && c <= '9';
}

// The years a text names: four digits from 1800 to 2099 standing alone, so "2015-16" names 2015
// and "1000-1" names none.
std::set<int> yearsIn(const std::string& text)
{
    std::set<int> years;
    // Written as at + 4 <= size, since size - 4 would wrap around for a text shorter than four
    // characters.
    for (std::size_t at = 0; at + 4 <= text.size(); ++at)
    {
        // A digit on either side makes the four part of a longer number, so 12015 names no year.
        if ((at > 0 && digit(text[at - 1])) || !digit(text[at]) || !digit(text[at + 1]) ||
            !digit(text[at + 2]) || !digit(text[at + 3]) || (at + 4 < text.size() && digit(text[at + 4])))
            continue;
        const int year = std::stoi(text.substr(at, 4));
        // A point or comma directly before the digits makes them part of another number, as in
        // 0.1999; after a comma and a blank they still count.
        const bool decimals = at > 0 && (text[at - 1] == '.' || text[at - 1] == ',');
        if (year >= 1800 && year < 2100 && !decimals)
            years.insert(year);
    }
    return years;
}

// Reads one quiz file in a single pass and checks it on its own. It refers to the caller's error
// list, which must outlive it.
class ContentReader
{
public:
    explicit ContentReader(std::vector<std::string>& errors)
        : m_errors(errors)
    {
    }

    // Returns whether this file added no error. The quiz must come in fresh, as questions are
    // appended to it. Reading goes on after a fault in a line, so the quiz may be partly filled
    // when the result is false.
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
        // The question being read, or null when there is none. It points into quiz.questions,
        // where push_back may move the elements, so closeQuestion() clears it beforehand and it is
        // set anew right after.
        QuestionText* open = nullptr;
        int answersSeen = 0;
        int correctSeen = 0;
        bool wantQuestion = false;
        auto fail = [&](const std::string& what)
        { m_errors.push_back(path + ":" + std::to_string(lineNo) + ": " + what); };
        // Runs when the next heading or the end of the file shows that a question is complete, so
        // its faults carry the line where the reading stands by then, not that of the question's
        // own heading.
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
            // Tested first, so a line starting with "q " is a heading even where a question text
            // is expected.
            if (line.size() > 2 && line[0] == 'q' && line[1] == ' ')
            {
                closeQuestion();
                std::istringstream words(line.substr(2));
                long long id = 0;
                std::string idText, difficultyText;
                words >> idText >> difficultyText;
                long long difficulty = 0;
                // "q 12 d2" gives id 12 and difficulty 2; the length of 2 allows just one
                // character after the d.
                if (!parseInt(idText, id) || id <= 0 || difficultyText.size() != 2 ||
                    difficultyText[0] != 'd' || !parseInt(difficultyText.substr(1), difficulty) ||
                    difficulty < 1 || difficulty > 3)
                {
                    fail("expected \"q <id> d<1-3>\"");
                    // No question is open now, so the lines below a bad heading go to readHeader()
                    // until a good heading comes.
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
            // The text is the line after the heading. This test must precede the one for answers,
            // or a text starting with "- " would be taken for an answer.
            if (open && wantQuestion)
            {
                open->question = line;
                wantQuestion = false;
                continue;
            }
            if (open && (line[0] == '*' || line[0] == '-') && line.size() > 2 && line[1] == ' ')
            {
                // A fifth answer is refused before it is stored, which keeps the index below 4.
                if (answersSeen == 4)
                {
                    fail("more than 4 answers");
                    continue;
                }
                const std::string answer = trim(line.substr(2));
                open->answers[static_cast<std::size_t>(answersSeen++)] = answer;
                // If two answers are marked, the last one stays in correct_answer and
                // closeQuestion() reports the count.
                if (line[0] == '*')
                {
                    ++correctSeen;
                    open->correct_answer = answer;
                }
                continue;
            }
            // Recognised only after the fourth answer; any earlier, the line ends in the fault
            // about a missing answer line.
            if (open && answersSeen == 4 && line.compare(0, 8, "retires:") == 0)
            {
                std::istringstream ids(line.substr(8));
                std::string idText;
                bool any = false;
                while (std::getline(ids, idText, ','))
                {
                    long long retiredId = 0;
                    // A question can retire only smaller ids, so it cannot retire itself and two
                    // questions cannot retire each other.
                    if (!parseInt(trim(idText), retiredId) || retiredId <= 0 || retiredId >= open->id)
                    {
                        fail("\"retires:\" takes ids of questions before " + std::to_string(open->id) +
                             ", separated by commas");
                        // Keeps the fault about naming no question from following this one.
                        any = true;
                        break;
                    }
                    open->retires.push_back(static_cast<int>(retiredId));
                    any = true;
                }
                if (!any)
                    fail("\"retires:\" names no question");
                continue;
            }
            // A year given here wins over one named in the text, which is used only while year is
            // 0.
            if (open && answersSeen == 4 && line.compare(0, 5, "year:") == 0)
            {
                long long year = 0;
                if (!parseInt(trim(line.substr(5)), year) || year < 1800 || year > 2100)
                    fail("\"year:\" takes a year from 1800 to 2100");
                else
                    open->year = static_cast<int>(year);
                continue;
            }
            // While a question is open no header line is accepted, so the header belongs above the
            // questions.
            if (open)
            {
                fail("expected an answer line starting with \"* \" or \"- \"");
                continue;
            }
            readHeader(line, quiz, fail);
        }
        // The last question has no heading after it that would close it.
        closeQuestion();
        for (QuestionText& q : quiz.questions)
        {
            // A text naming two years leaves year at 0, as neither can be preferred. This runs
            // before the split below, so retired questions get their year too.
            const std::set<int> named = yearsIn(q.question);
            if (q.year == 0 && named.size() == 1)
                q.year = *named.begin();
        }
        // Must come before the declared number is compared, as that number covers only the
        // questions in play.
        markRetired(path, quiz);

        // "id: 0" passes readHeader() but is reported here as missing.
        if (quiz.id <= 0)
            m_errors.push_back(path + ": missing \"id\"");
        if (quiz.stage <= 0)
            m_errors.push_back(path + ": missing \"stage\"");
        if (quiz.name.empty())
            m_errors.push_back(path + ": missing \"name\"");
        // readHeader() stores only 0 and up, so a negative count means that the line was not read.
        if (quiz.no_of_questions < 0 || quiz.required_questions < 0)
            m_errors.push_back(path + ": missing \"questions\" or \"required\"");
        else if (quiz.playableCount() != quiz.no_of_questions)
            m_errors.push_back(path + ": declares " + std::to_string(quiz.no_of_questions) +
                               " questions but has " + std::to_string(quiz.playableCount()) + " in play");
        for (const std::vector<QuestionText>* list : {&quiz.questions, &quiz.retired})
            for (const QuestionText& q : *list)
            {
                // Four different answers make a set of four. The empty answer is looked for
                // separately, as a single one would still differ from the other three.
                std::set<std::string> distinct(q.answers.begin(), q.answers.end());
                if (distinct.size() != 4 || distinct.count(""))
                    m_errors.push_back(path + ": question " + std::to_string(q.id) +
                                       " has empty or repeated answers");
            }
        return m_errors.size() == errorsBefore;
    }

private:
    // Marks every question that another of the quiz replaces; each may be replaced only once.
    void markRetired(const std::string& path, QuizText& quiz)
    {
        // Maps a retired id to the question that replaces it. If 12 retires 7, the entry 7 -> 12
        // is erased when question 7 is met, which marks 7 as retired. Without a question 7 the
        // entry is left over and reported at the end.
        std::map<int, int> replacedBy;
        for (const QuestionText& q : quiz.questions)
        {
            for (int retiredId : q.retires)
            {
                // emplace() keeps the first entry, so the fault can name both questions.
                const auto [at, added] = replacedBy.emplace(retiredId, q.id);
                if (!added)
                    m_errors.push_back(path + ": question " + std::to_string(retiredId) +
                                       " is retired by both " + std::to_string(at->second) + " and " +
                                       std::to_string(q.id));
            }
        }
        std::vector<QuestionText> inPlay;
        for (QuestionText& q : quiz.questions)
        {
            q.retired = replacedBy.erase(q.id) > 0;
            (q.retired ? quiz.retired : inPlay).push_back(std::move(q));
        }
        quiz.questions = std::move(inPlay);
        for (const auto& [retiredId, by] : replacedBy)
            m_errors.push_back(path + ": question " + std::to_string(by) + " retires " +
                               std::to_string(retiredId) + ", which this quiz does not have");
    }

    template <typename Fail> void readHeader(const std::string& line, QuizText& quiz, Fail&& fail)
    {
        // Only the first colon splits the line, so a name or a release time may hold more of them.
        const auto colon = line.find(':');
        if (colon == std::string::npos)
        {
            fail("expected \"key: value\"");
            return;
        }
        const std::string key = trim(line.substr(0, colon));
        const std::string value = trim(line.substr(colon + 1));
        long long number = 0;
        // Values are tested together with their keys, so a known key with a bad value ends in the
        // same fault as an unknown key. The bound of 1000000 keeps the cast to int in range.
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

} // namespace

// Finds quiz ids, stages, question ids and question texts that are used twice, the last two also
// within one quiz. emplace() leaves the first user in place, so a later one is reported with the
// file that had it first.
void checkAcrossQuizzes(const std::vector<QuizText>& quizzes, std::vector<std::string>& errors)
{
    std::map<int, std::string> quizIds;
    // The kind is part of the key, so a stage quiz and a shootout may share a number.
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
        // Retired questions are included, so their ids and texts stay taken.
        for (const std::vector<QuestionText>* list : {&quiz.questions, &quiz.retired})
            for (const QuestionText& q : *list)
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

namespace
{
std::string lowered(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool wordCharacter(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return std::isalnum(byte) || byte >= 0x80; // a letter of a UTF-8 name counts as a letter
}

// Whether `phrase` stands in `text` as whole words, ignoring ASCII case.
bool holdsWords(const std::string& text, const std::string& phrase)
{
    const std::string haystack = lowered(text);
    const std::string needle = lowered(phrase);
    // Goes on after a hit inside a longer word, so "Cup" is found at the end of "Cups and a Cup".
    for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1))
    {
        const bool startsWord = at == 0 || !wordCharacter(haystack[at - 1]);
        const std::size_t end = at + needle.size();
        const bool endsWord = end == haystack.size() || !wordCharacter(haystack[end]);
        if (startsWord && endsWord)
            return true;
    }
    return false;
}

// "The FA Cup" is named as "the FA Cup" or "FA Cup" in a sentence; the article says nothing.
std::string withoutArticle(const std::string& answer)
{
    // The blank belongs to the prefix, so "Theo" and "Andy" stay whole. The test minds case and
    // takes off one article at most.
    for (const char* article : {"The ", "A ", "An "})
    {
        const std::string prefix = article;
        if (answer.compare(0, prefix.size(), prefix) == 0)
            return answer.substr(prefix.size());
    }
    return answer;
}

bool hasDigit(const std::string& text)
{
    return std::any_of(text.begin(), text.end(), digit);
}

bool hasLetter(const std::string& text)
{
    return std::any_of(
        text.begin(), text.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
}

// The positions a "Which ... <position> ..." question asks for: the word must come within the
// first few words, where it says what kind of player the answer is, not later in the story.
std::set<std::string> askedPositions(const std::string& question)
{
    static const std::vector<std::pair<std::string, std::set<std::string>>> words = {
        {"goalkeeper", {"GK"}},
        {"defender", {"DF"}},
        {"full-back", {"DF"}},
        {"centre-back", {"DF"}},
        {"sweeper", {"DF"}},
        {"midfielder", {"MF"}},
        {"winger", {"FW", "MF"}},
        {"striker", {"FW"}},
        {"forward", {"FW"}},
    };
    std::istringstream in(lowered(question));
    std::string word;
    in >> word;
    if (word != "which")
        return {};
    // Looks at the four words after "which": "Which Dutch striker ..." gives FW. Words are
    // compared whole, so "striker," with its comma does not match. An empty result means that no
    // position is asked for.
    for (int i = 0; i < 4 && in >> word; ++i)
        for (const auto& [name, positions] : words)
            if (word == name)
                return positions;
    return {};
}

// A question in play with its quiz and the years tied to it. The pointers lead into the caller's
// quizzes, which must stay unchanged while these are in use.
struct Asked
{
    const QuizText* quiz;
    const QuestionText* q;
    std::set<int> years;
};

std::string describe(const Asked& a)
{
    return "question " + std::to_string(a.q->id) + " (" + a.quiz->file + ")";
}

// Same kind and at most one stage apart: stages 4 and 5 are near, 4 and 6 are not. Two questions
// of one quiz are near as well.
bool nearby(const Asked& a, const Asked& b)
{
    return a.quiz->shootout == b.quiz->shootout && std::abs(a.quiz->stage - b.quiz->stage) <= 1;
}
} // namespace

// Reads lines of the form "Name | DF MF | 1994-2001". Good entries are appended even when others
// fail, so the list may be partly filled on false.
bool readPeopleFile(const std::string& path, std::vector<Person>& people, std::vector<std::string>& errors)
{
    std::ifstream in(path);
    if (!in)
    {
        errors.push_back(path + ": cannot be read");
        return false;
    }
    const std::size_t errorsBefore = errors.size();
    std::set<std::string> names;
    std::string raw;
    for (int lineNo = 1; std::getline(in, raw); ++lineNo)
    {
        const std::string line = trim(raw);
        if (line.empty() || line[0] == '#')
            continue;
        auto fail = [&](const std::string& what)
        { errors.push_back(path + ":" + std::to_string(lineNo) + ": " + what); };
        const auto bar1 = line.find('|');
        // The second search needs a first bar, as npos + 1 would wrap to 0 and search from the
        // start.
        const auto bar2 = bar1 == std::string::npos ? bar1 : line.find('|', bar1 + 1);
        if (bar2 == std::string::npos)
        {
            fail("expected \"name | positions | first-last\"");
            continue;
        }
        Person person;
        person.name = trim(line.substr(0, bar1));
        std::istringstream positions(line.substr(bar1 + 1, bar2 - bar1 - 1));
        for (std::string p; positions >> p;)
        {
            if (p != "GK" && p != "DF" && p != "MF" && p != "FW")
                fail("position \"" + p + "\" is not GK, DF, MF or FW");
            // Kept even when it is not a known position, so one mistake does not also bring up the
            // fault about a missing position.
            person.positions.push_back(p);
        }
        const std::string years = trim(line.substr(bar2 + 1));
        const auto dash = years.find('-');
        long long from = 0, to = 0;
        // "1994-" ends in its dash: the person is still playing, and to stays 0.
        const bool running = dash != std::string::npos && dash + 1 == years.size();
        // 1994-2001 passes, while 2001-1994 ends before it starts and is refused.
        if (dash == std::string::npos || !parseInt(years.substr(0, dash), from) ||
            (!running && !parseInt(years.substr(dash + 1), to)) || from < 1800 || (!running && to < from))
        {
            fail("expected playing years as \"first-last\" or \"first-\"");
            continue;
        }
        person.from = static_cast<int>(from);
        person.to = static_cast<int>(to);
        if (person.name.empty() || person.positions.empty())
            fail("a person needs a name and a position");
        else if (!names.insert(person.name).second)
            fail("\"" + person.name + "\" is listed twice");
        else
            people.push_back(std::move(person));
    }
    return errors.size() == errorsBefore;
}

// Compares the questions in play pair by pair, then checks the options of questions about people
// against the people list. Retired questions take no part.
void checkGiveAways(const std::vector<QuizText>& quizzes,
                    const std::vector<Person>& people,
                    std::vector<std::string>& findings)
{
    std::vector<Asked> asked;
    std::map<std::string, int> offeredBy; // lower-case answer -> questions offering it
    for (const QuizText& quiz : quizzes)
        for (const QuestionText& q : quiz.questions)
        {
            // Adds the question's own year to those in its text, so that two questions can be
            // matched on any year they share.
            std::set<int> years = yearsIn(q.question);
            if (q.year)
                years.insert(q.year);
            asked.push_back({&quiz, &q, years});
            // The set counts an answer once for a question even if it is repeated among the
            // options.
            for (const std::string& answer : std::set<std::string>(q.answers.begin(), q.answers.end()))
                ++offeredBy[lowered(answer)];
        }
    std::map<std::string, const Person*> byName;
    for (const Person& p : people)
        byName[p.name] = &p;

    for (const Asked& a : asked)
    {
        const std::string& correct = a.q->correct_answer;
        const bool number = hasDigit(correct);
        const std::string named = withoutArticle(correct);
        // An answer offered by five or more questions, its own included, says little when it turns
        // up as an option again; below, it then takes a shared year to make a finding.
        const bool common = offeredBy[lowered(correct)] >= 5;
        // Goes over ordered pairs, so a naming b's answer and b naming a's are both tried.
        // Findings that read the same both ways ask for the smaller id first, so that they come
        // once.
        for (const Asked& b : asked)
        {
            if (&a == &b)
                continue;
            // Stands before the nearby() test, so it holds however many stages apart the quizzes
            // are. It needs a letter beside the digit: "5 goals" twice is a finding, a bare "5"
            // twice is not.
            if (number && hasLetter(correct) && correct == b.q->correct_answer && a.q->id < b.q->id)
                findings.push_back(describe(a) + " and " + describe(b) + " both have \"" + correct +
                                   "\" for their answer: the same fact asked twice");
            if (!nearby(a, b))
                continue;
            // An answer with a digit is not searched for, as a number can turn up in another text
            // by chance.
            if (!number && holdsWords(b.q->question, named))
                findings.push_back(describe(b) + " names \"" + correct + "\", the answer of " + describe(a));
            const bool sameYear =
                std::any_of(a.years.begin(), a.years.end(), [&](int y) { return b.years.count(y) > 0; });
            if (!number && (!common || sameYear))
                for (const std::string& option : b.q->answers)
                    if (holdsWords(option, named))
                        findings.push_back("option \"" + option + "\" of " + describe(b) + " names \"" +
                                           correct + "\", the answer of " + describe(a) +
                                           (common ? ", about the same year" : ""));
            if (correct == b.q->correct_answer && a.q->id < b.q->id)
            {
                // With options A B C D and A B C E and A right in both, B and C are shared, which
                // makes 2 and is enough for a finding.
                int shared = 0;
                for (const std::string& option : a.q->answers)
                    shared +=
                        option != correct &&
                        std::find(b.q->answers.begin(), b.q->answers.end(), option) != b.q->answers.end();
                if (shared >= 2)
                    findings.push_back(describe(a) + " and " + describe(b) + " have the same answer \"" +
                                       correct + "\" among " + std::to_string(shared) +
                                       " more shared options");
            }
        }

        // A question counts as being about people if it asks for a position or its right answer is
        // in the people list; its options must then all be listed.
        const std::set<std::string> positions = askedPositions(a.q->question);
        if (positions.empty() && !byName.count(correct))
            continue;
        for (const std::string& option : a.q->answers)
        {
            const auto found = byName.find(option);
            if (found == byName.end())
            {
                findings.push_back("\"" + option + "\", an option of " + describe(a) +
                                   ", is not in the people list");
                continue;
            }
            const Person& p = *found->second;
            const int year = a.q->year;
            // A year of 0 skips the test, and p.to of 0 means still playing. For someone listed
            // with 1994-2001, a question about 2003 is a finding.
            if (year && (year < p.from || (p.to && year > p.to)))
                findings.push_back("\"" + option + "\", an option of " + describe(a) +
                                   ", was not playing in " + std::to_string(year) + " (" +
                                   std::to_string(p.from) + "-" + (p.to ? std::to_string(p.to) : "") + ")");
            // One shared position is enough: an MF fits a question about a winger, which takes FW
            // or MF.
            if (!positions.empty() &&
                std::none_of(p.positions.begin(),
                             p.positions.end(),
                             [&](const std::string& x) { return positions.count(x) > 0; }))
                findings.push_back("\"" + option + "\", an option of " + describe(a) +
                                   ", did not play in the position it asks for");
        }
    }
}

bool readQuizFile(const std::string& path, QuizText& quiz, std::vector<std::string>& errors)
{
    ContentReader reader(errors);
    return reader.read(path, quiz);
}

// Reads on when a file fails and compares the quizzes at the end. quizzes[i] belongs to paths[i]
// even then, and what the vector held before is dropped.
bool readQuizFiles(const std::vector<std::string>& paths,
                   std::vector<QuizText>& quizzes,
                   std::vector<std::string>& errors)
{
    const std::size_t errorsBefore = errors.size();
    quizzes.assign(paths.size(), QuizText{});
    for (std::size_t i = 0; i < paths.size(); ++i)
        readQuizFile(paths[i], quizzes[i], errors);
    checkAcrossQuizzes(quizzes, errors);
    return errors.size() == errorsBefore;
}

// A folder that cannot be opened gives the same empty list as one without quiz files, so a caller
// that needs the difference must test for it.
std::vector<std::string> quizFilesIn(const std::string& folder)
{
    std::vector<std::string> files;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return files;
    while (const dirent* entry = readdir(dir))
    {
        // Copied at once, since readdir() may overwrite the entry on its next call.
        const std::string name = entry->d_name;
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".quiz") == 0 && name[0] != '.')
            files.push_back(folder + (folder.empty() || folder.back() == '/' ? "" : "/") + name);
    }
    closedir(dir);
    // readdir() promises no order; sorting gives the same list from run to run.
    std::sort(files.begin(), files.end());
    return files;
}
// Leaves out untouched if the file cannot be opened. An empty file is a success and gives an empty
// string.
bool readWholeFile(const std::string& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    out = buffer.str();
    return !in.bad();
}
} // namespace quizcontent
