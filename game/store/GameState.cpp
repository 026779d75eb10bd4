/*
 * Keeps a player's progress on a quiz in memory and in two tables: the counts in game_states and
 * one user_answers row per logged question. Construction selects the row, inserts it when missing
 * and selects again, because the answer log is keyed by the loaded id while the counts are written
 * by user and quiz. Judged answers go to both tables in one transaction, and a rebuild resets the
 * counts from the log where the two disagree.
 */
#include "game/store/GameState.h"

#include "engine/base/Log.h"
#include "game/store/Database.h"
#include "game/store/Patch.h"
#include "game/store/User.h"

#include <climits>
#include <cstdint>

namespace
{
// Flags count as set only when the column holds exactly 1.
bool flag(const Statement& rows, int column)
{
    return rows.intColumn(column) == 1;
}

// Read afresh for each statement, so the SQL follows whoever is the current user at that moment,
// not the user_id field loaded earlier.
std::string currentUserId()
{
    return patch::to_string(User::getInstance().id);
}
} // namespace

GameState::GameState(int quizId)
    : quiz_id(quizId)
{
    load(quizId);
    if (id == 0)
    {
        newGame();
        // The insert does not hand back the new row's id; this second load fetches it. If the
        // insert failed, it finds nothing and id stays 0.
        load(quizId);
    }
}

// The order of this list is a contract with readRow, which reads by position: a column added or
// moved here needs the same change there.
std::string GameState::columns(const std::string& table)
{
    std::string list;
    for (const char* column : {"id",
                               "quiz_id",
                               "score",
                               "questions_answered",
                               "last_question_id",
                               "advert_watched",
                               "complete",
                               "user_id",
                               "questions_answered_correctly",
                               "started",
                               "uploaded"})
        list += (list.empty() ? "" : ", ") + table + "." + column;
    return list;
}

// Offsets count from `first`, so a joined query can put its own columns ahead: with `first` 5,
// score is read from column 7.
void GameState::readRow(const Statement& rows, int first)
{
    id = rows.intColumn(first + 0);
    quiz_id = rows.intColumn(first + 1);
    score = rows.intColumn(first + 2);
    questions_answered = rows.intColumn(first + 3);
    last_question_id = rows.intColumn(first + 4);
    advert_watched = flag(rows, first + 5);
    complete = flag(rows, first + 6);
    user_id = rows.intColumn(first + 7);
    questions_answered_correctly = rows.intColumn(first + 8);
    started = flag(rows, first + 9);
    uploaded = flag(rows, first + 10);
}

std::unique_ptr<GameState> GameState::fromRow(const Statement& rows, int first, int quizId)
{
    // The private constructor neither loads nor inserts, so reading a row from a joined query
    // costs no further statement; std::make_unique could not reach it.
    std::unique_ptr<GameState> state(new GameState());
    state->quiz_id = quizId;
    if (rows.intColumn(first) != 0)
        state->readRow(rows, first);
    return state;
}

void GameState::load(int quizId)
{
    Statement rows = Database::query("select " + columns("game_states") +
                                     " from game_states where user_id = " + currentUserId() +
                                     " and quiz_id = " + patch::to_string(quizId));
    // Should several rows match, each overwrites the one before and the last one read stays.
    while (rows.next())
        readRow(rows, 0);
}

void GameState::newGame()
{
    score = 0;
    questions_answered = 0;
    (void)Database::execute(
        "insert into game_states (user_id, quiz_id, score, questions_answered, last_question_id, "
        "advert_watched, complete, questions_answered_correctly, started, uploaded) values (" +
        currentUserId() + ", " + patch::to_string(quiz_id) + ", 0, 0, 0, 0, 0, 0, 0, 0)");
}

bool GameState::update()
{
    return writeFields();
}

// The row is found by current user and quiz_id, not by id. An update that matches no row is still
// a successful statement, so true means that the SQL ran, not that a row changed.
bool GameState::writeFields() const
{
    using patch::to_string;
    std::string sql = "update game_states set score = " + to_string(score);
    sql += ", questions_answered = " + to_string(questions_answered);
    sql += ", last_question_id = " + to_string(last_question_id);
    sql += ", advert_watched = " + to_string(advert_watched);
    sql += ", complete = " + to_string(complete);
    sql += ", questions_answered_correctly = " + to_string(questions_answered_correctly);
    sql += ", started = " + to_string(started);
    sql += ", uploaded = " + to_string(uploaded);
    sql += " where user_id = " + currentUserId() + " and quiz_id = " + to_string(quiz_id);
    return Database::execute(sql);
}

// Touches the stored row alone; a GameState already in memory keeps its own `uploaded` until it
// loads again.
void GameState::markUploaded(int userId, int quizId)
{
    (void)Database::execute("update game_states set uploaded = 1 where user_id = " +
                            patch::to_string(userId) + " and quiz_id = " + patch::to_string(quizId));
}

void GameState::saveAnswer(int questionId, bool correct, long timeAnswered, int answerScore)
{
    (void)writeAnswer(questionId, correct, timeAnswered, answerScore);
}

// A skipped answer reports true so that saveJudgedAnswer still commits the fields written just
// before it.
bool GameState::writeAnswer(int questionId, bool correct, long timeAnswered, int answerScore) const
{
    if (questionId <= 0 || isDuplicate(questionId))
        return true; // nothing to write is not a failure
    // The column is read back as a 32-bit number; keep what is written within that range.
    const long clampedTime =
        timeAnswered < INT_MIN ? INT_MIN : (timeAnswered > INT_MAX ? INT_MAX : timeAnswered);
    // Where long has 64 bits, a time of 3000000000 is stored as 2147483647.
    return Database::execute(
        "insert into user_answers (game_state_id, user_id, question_id, correct, time_answered, "
        "score) values (" +
        patch::to_string(id) + ", " + currentUserId() + ", " + patch::to_string(questionId) + ", " +
        patch::to_string(correct) + ", " + patch::to_string(clampedTime) + ", " +
        patch::to_string(answerScore) + ")");
}

std::function<void()> GameState::betweenAnswerWrites;

bool GameState::saveJudgedAnswer(int questionId, bool correct, long timeAnswered, int answerScore)
{
    // Without a transaction (another one is open, or the store cannot start one) the two writes
    // still go in this order; the rebuild on the next load then mends a gap between them.
    const bool inTransaction = Database::execute("begin immediate");
    // The caller has already counted the answer in the fields, so this writes the new totals
    // before the log row exists.
    bool written = writeFields();
    if (betweenAnswerWrites)
        betweenAnswerWrites();
    // The call stands left of && so that it runs even when the first write failed.
    written = writeAnswer(questionId, correct, timeAnswered, answerScore) && written;
    // A failed commit counts as a failed write and takes the same path through rollback and
    // correction below.
    if (inTransaction && written && !Database::execute("commit"))
        written = false;
    if (written)
        return true;
    engine::log("Answer to question %d not stored; the quiz keeps what was stored before", questionId);
    if (inTransaction)
        (void)Database::execute("rollback");
    // Takes the answer back out of memory: with score 30 and 4 right, a right answer worth 10
    // leaves 20 and 3. questions_answered stays, since the question has been shown.
    score -= answerScore;
    if (correct)
        questions_answered_correctly -= 1;
    return false;
}

bool GameState::rebuildFromAnswerLog()
{
    // Without a loaded row there is nothing to mend, and answers logged under id 0 may come from
    // different quizzes.
    if (id == 0)
        return false;
    // The sum over an empty log is null; coalesce turns it into 0, so a quiz without answers
    // compares as 0 right and 0 points.
    Statement rows = Database::query(
        "select count(*), coalesce(sum(correct = 1), 0), coalesce(sum(score), 0) from user_answers "
        "where game_state_id = " +
        patch::to_string(id));
    if (!rows.next())
        return false;
    const int logged = rows.intColumn(0);
    const int loggedCorrect = rows.intColumn(1);
    // Read as 64 bits so that a total beyond int is compared at its true value and capped only
    // when stored.
    const std::int64_t loggedScore = rows.int64Column(2);
    if (loggedCorrect == questions_answered_correctly && loggedScore == score)
        return false;
    engine::log("Quiz %d: the game state counted %d right and %d points, its answer log %d right "
                "and %lld points in %d answers; the log is kept",
                quiz_id,
                questions_answered_correctly,
                score,
                loggedCorrect,
                static_cast<long long>(loggedScore),
                logged);
    // For example, a stored 5 right and 50 points against a log of 6 right and 60 points in 6
    // answers becomes 6 and 60; questions_answered goes from 5 to 6, but an 8 would stay 8.
    questions_answered_correctly = loggedCorrect;
    score = loggedScore > INT_MAX ? INT_MAX : static_cast<int>(loggedScore);
    // A question counts as answered once it is shown, so the log can only lag behind the count.
    if (questions_answered < logged)
        questions_answered = logged;
    update();
    return true;
}

bool GameState::isDuplicate(int questionId) const
{
    Statement rows =
        Database::query("select question_id from user_answers where game_state_id = " + patch::to_string(id) +
                        " and question_id = " + patch::to_string(questionId));
    return rows.next();
}
