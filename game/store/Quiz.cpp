#include "game/store/Quiz.h"

#include "engine/base/Clock.h"
#include "game/store/Database.h"
#include "game/store/Patch.h"
#include "game/store/ReleaseClock.h"
#include "game/store/User.h"

#include <algorithm>
#include <cctype>
#include <climits>

namespace
{
// The leading decimal number of `text` after optional white space and sign, as the C library's
// atoi reads it but without its undefined overflow: out-of-range values are clamped. No digits → 0.
int leadingInt(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
    {
        value = value * 10 + (text[i] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1)
            break;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

constexpr const char* kQuizColumns =
    "quizzes.id, quizzes.stage, quizzes.isRidizoroQuiz, quizzes.quiz_name, "
    "quizzes.released_at, quizzes.no_of_questions, quizzes.required_questions";
constexpr int kQuizColumnCount = 7;

std::string unit(std::int64_t count, const char* singular, const char* plural)
{
    return patch::to_string(count) + (count == 1 ? singular : plural);
}
} // namespace

std::string releaseCountdownText(std::int64_t secondsLeft)
{
    if (secondsLeft <= 0)
        return "available";
    const std::int64_t minutes = secondsLeft / 60;
    const std::int64_t totalHours = minutes / 60;
    const std::int64_t hours = totalHours % 24;
    const std::int64_t days = totalHours / 24;
    if (days == 1 && hours > 0)
        return unit(days, " DAY", " DAYS") + " " + unit(hours, " HOUR", " HOURS");
    if (days > 0)
        return unit(days, " DAY", " DAYS");
    if (hours > 0)
        return unit(hours, " HOUR", " HOURS");
    if (minutes > 0)
        return unit(minutes, " MINUTE", " MINUTES");
    return unit(secondsLeft, " SECOND", " SECONDS");
}

Quiz::Quiz(int id_, bool withQuestions)
    : id(id_)
{
    Statement row = Database::query("select " + std::string(kQuizColumns) +
                                    " from quizzes where id = " + patch::to_string(id));
    while (row.next())
        readRow(row);

    gameState = std::make_unique<GameState>(id);

    if (!withQuestions)
        return;
    // A retired question is dealt to nobody new, but one this play-through has already answered
    // keeps its place: the positions still to come stay where they were when the game was left, and
    // the wrong-answer pages still find the question's text.
    const bool canRetire = Database::questionsCanRetire();
    std::string sql = "select id, question, answer_1, answer_2, answer_3, answer_4, correct_answer, "
                      "difficulty, quiz_id, " +
                      std::string(canRetire ? "retired" : "0") +
                      " from questions where quiz_id = " + patch::to_string(id);
    if (canRetire)
        sql += " and (retired = 0 or id in (select question_id from user_answers where game_state_id = " +
               patch::to_string(gameState->id) + "))";
    Statement rows = Database::query(sql + " order by id");
    int position = 0;
    while (rows.next())
    {
        Question question(rows.intColumn(0),
                          rows.intColumn(8),
                          rows.textColumn(1),
                          rows.textColumn(2),
                          rows.textColumn(3),
                          rows.textColumn(4),
                          rows.textColumn(5),
                          rows.textColumn(6),
                          rows.intColumn(7));
        question.retired = rows.intColumn(9) != 0;
        questions.emplace(position++, std::move(question));
    }
}

void Quiz::readRow(const Statement& row)
{
    id = row.intColumn(0);
    stage = row.intColumn(1);
    type = quizTypeFromFlag(row.intColumn(2));
    isRidizoroQuiz = type == QuizType::RIDIZORO;
    quiz_name = row.textColumn(3);
    released_at = leadingInt(row.textColumn(4));
    no_of_questions = row.intColumn(5);
    required_questions = row.intColumn(6);
}

void Quiz::getQuestion(int index)
{
    if (index >= no_of_questions)
    {
        currentQuestion.reset();
        return;
    }
    if (!gameState->started)
    {
        gameState->started = true;
        gameState->update();
    }
    const auto found = questions.find(index);
    if (found == questions.end())
        currentQuestion.reset();
    else
        currentQuestion = std::make_unique<Question>(found->second);
}

namespace
{
// The first of `questions` (kept in id order) after `questionId` that is still in play.
const Question* firstAfter(const std::map<int, Question>& questions, int questionId)
{
    for (const auto& [position, question] : questions)
    {
        (void)position;
        if (question.id > questionId && !question.retired.value_or(false))
            return &question;
    }
    return nullptr;
}
} // namespace

void Quiz::getQuestionAfter(int questionId)
{
    if (!gameState->started)
    {
        gameState->started = true;
        gameState->update();
    }
    const Question* next = firstAfter(questions, questionId);
    if (next)
        currentQuestion = std::make_unique<Question>(*next);
    else
        currentQuestion.reset();
}

bool Quiz::hasQuestionAfter(int questionId) const
{
    return firstAfter(questions, questionId) != nullptr;
}

void Quiz::loadAnswers()
{
    Statement rows =
        Database::query("select game_state_id, user_id, question_id, correct, time_answered, score "
                        "from user_answers where game_state_id = " +
                        patch::to_string(gameState->id));
    int position = 0;
    while (rows.next())
    {
        // emplace keeps an answer already held at this position.
        answers.emplace(position++,
                        QuestionAnswer(rows.intColumn(0),
                                       rows.intColumn(1),
                                       rows.intColumn(2),
                                       rows.intColumn(3) == 1,
                                       rows.intColumn(4),
                                       rows.intColumn(5)));
    }
}

Quiz::StoredResult Quiz::storedResult() const
{
    StoredResult result;
    Statement rows = Database::query(
        "select count(*), coalesce(sum(correct = 1), 0), coalesce(sum(score), 0) from user_answers "
        "where game_state_id = " +
        patch::to_string(gameState->id));
    if (!rows.next())
        return result;
    const int logged = rows.intColumn(0);
    result.correct = rows.intColumn(1);
    const std::int64_t loggedScore = rows.int64Column(2);
    result.score = loggedScore > INT_MAX ? INT_MAX : static_cast<int>(loggedScore);
    Statement state =
        Database::query("select complete from game_states where id = " + patch::to_string(gameState->id));
    result.uploadable = gameState->id != 0 && state.next() && state.intColumn(0) == 1 &&
                        static_cast<int>(answers.size()) == logged;
    return result;
}

std::string Quiz::getReleasedOnString() const
{
    // Begun on this device is released for good: a clock that went back must not lock it half-played.
    const bool begun =
        gameState && (gameState->started || gameState->questions_answered > 0 || gameState->complete);
    if (begun || ReleaseClock::isReleased(released_at))
        return "available";
    return releaseCountdownText(static_cast<std::int64_t>(released_at) - ReleaseClock::now());
}

std::vector<std::unique_ptr<Quiz>> Quiz::getAll(QuizType quizType, bool upcomingOnly)
{
    const std::string user = patch::to_string(User::getInstance().id);
    std::string which = "quizzes.isRidizoroQuiz = " + patch::to_string(isRidizoroQuizFlag(quizType));
    if (upcomingOnly)
        which += " and quizzes.released_at > ?1";
    // Still ahead: by the release clock, and past every release this device has seen released.
    const std::int64_t releasedBy =
        upcomingOnly ? std::max(ReleaseClock::now(), ReleaseClock::releasedUpTo()) : 0;
    const auto bindNow = [upcomingOnly, releasedBy](Statement& statement)
    {
        if (upcomingOnly)
            statement.bindInt64(1, releasedBy);
    };
    // Of two rows for one quiz the later is the player's, as a quiz loaded alone reads it.
    const std::string select =
        "select " + std::string(kQuizColumns) + ", " + GameState::columns("game_states") +
        " from quizzes left join game_states on game_states.id = (select max(id) from game_states "
        "where game_states.user_id = " +
        user + " and game_states.quiz_id = quizzes.id) where " + which +
        // and not begun, which is released for good (getReleasedOnString)
        (upcomingOnly
             ? " and ifnull(game_states.started, 0) != 1 and ifnull(game_states.questions_answered, 0) = 0 "
               "and ifnull(game_states.complete, 0) != 1"
             : "") +
        " order by quizzes.rowid";
    Statement rows = Database::query(select);
    bindNow(rows);
    bool missing = false;
    {
        Statement check = Database::query("select 1 from quizzes where " + which +
                                          " and not exists (select 1 from game_states where "
                                          "game_states.user_id = " +
                                          user + " and game_states.quiz_id = quizzes.id) limit 1");
        bindNow(check);
        missing = check.next();
    }
    if (missing)
    {
        // Every quiz comes with the player's game state: the missing ones are made together, in
        // one statement and so one transaction, as fresh rows in the quizzes' order. A write that
        // changes nothing still costs a sync of the journal, so it is made only when needed.
        Statement insert = Database::query(
            "insert into game_states (user_id, quiz_id, score, questions_answered, last_question_id, "
            "advert_watched, complete, questions_answered_correctly, started, uploaded) select " +
            user + ", quizzes.id, 0, 0, 0, 0, 0, 0, 0, 0 from quizzes where " + which +
            " and not exists (select 1 from game_states where game_states.user_id = " + user +
            " and game_states.quiz_id = quizzes.id) order by quizzes.rowid");
        bindNow(insert);
        if (insert)
            (void)insert.run();
        rows = Database::query(select);
        bindNow(rows);
    }
    std::vector<std::unique_ptr<Quiz>> quizzes;
    while (rows.next())
    {
        std::unique_ptr<Quiz> quiz(new Quiz());
        quiz->readRow(rows);
        quiz->gameState = GameState::fromRow(rows, kQuizColumnCount, quiz->id);
        quizzes.push_back(std::move(quiz));
    }
    return quizzes;
}

int Quiz::getActiveQuizId(QuizType quizType)
{
    // The current player's progress only: another player's finished quiz on this device is not
    // this player's, and would hide the quiz this player has still to play.
    Statement rows = Database::query(
        "select min(quizzes.id) from quizzes left join game_states on game_states.quiz_id = quizzes.id "
        "and game_states.user_id = " +
        patch::to_string(User::getInstance().id) + " where quizzes.isRidizoroQuiz = " +
        patch::to_string(isRidizoroQuizFlag(quizType)) + " and ifnull(game_states.complete, 0) != 1");
    int activeId = 0;
    while (rows.next())
        activeId = rows.intColumn(0);
    return activeId;
}

std::vector<std::unique_ptr<Quiz>> Quiz::getAllUnsubmitted()
{
    // Only the current player's results: a quiz built for another player's row would carry the
    // current player's game state and answers, so it would send the wrong result and never mark the
    // other row uploaded, re-sending it on every launch.
    Statement rows = Database::query("select quiz_id from game_states where ifnull(uploaded, 0) != 1 and "
                                     "complete = 1 and user_id = " +
                                     patch::to_string(User::getInstance().id));
    std::vector<int> ids;
    while (rows.next())
        ids.push_back(rows.intColumn(0));
    std::vector<std::unique_ptr<Quiz>> quizzes;
    for (int quizId : ids)
    {
        auto quiz = std::make_unique<Quiz>(quizId, false);
        quiz->loadAnswers();
        quizzes.push_back(std::move(quiz));
    }
    return quizzes;
}
