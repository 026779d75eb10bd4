#include "game/store/GameState.h"

#include "game/store/Database.h"
#include "game/store/Patch.h"
#include "game/store/User.h"

#include <climits>

namespace
{
// Flags count as set only when the column holds exactly 1.
bool flag(const Statement& rows, int column)
{
    return rows.intColumn(column) == 1;
}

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
        load(quizId);
    }
}

void GameState::load(int quizId)
{
    Statement rows = Database::query(
        "select id, quiz_id, score, questions_answered, last_question_id, advert_watched, complete, user_id, "
        "questions_answered_correctly, started, uploaded from game_states where user_id = " +
        currentUserId() + " and quiz_id = " + patch::to_string(quizId));
    while (rows.next())
    {
        id = rows.intColumn(0);
        quiz_id = rows.intColumn(1);
        score = rows.intColumn(2);
        questions_answered = rows.intColumn(3);
        last_question_id = rows.intColumn(4);
        advert_watched = flag(rows, 5);
        complete = flag(rows, 6);
        user_id = rows.intColumn(7);
        questions_answered_correctly = rows.intColumn(8);
        started = flag(rows, 9);
        uploaded = flag(rows, 10);
    }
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

void GameState::update()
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
    (void)Database::execute(sql);
}

void GameState::markUploaded(int userId, int quizId)
{
    (void)Database::execute("update game_states set uploaded = 1 where user_id = " +
                            patch::to_string(userId) + " and quiz_id = " + patch::to_string(quizId));
}

void GameState::saveAnswer(int questionId, bool correct, long timeAnswered, int answerScore)
{
    if (questionId <= 0 || isDuplicate(questionId))
        return;
    // The column is read back as a 32-bit number; keep what is written within that range.
    const long clampedTime =
        timeAnswered < INT_MIN ? INT_MIN : (timeAnswered > INT_MAX ? INT_MAX : timeAnswered);
    (void)Database::execute(
        "insert into user_answers (game_state_id, user_id, question_id, correct, time_answered, "
        "score) values (" +
        patch::to_string(id) + ", " + currentUserId() + ", " + patch::to_string(questionId) + ", " +
        patch::to_string(correct) + ", " + patch::to_string(clampedTime) + ", " +
        patch::to_string(answerScore) + ")");
}

bool GameState::isDuplicate(int questionId) const
{
    Statement rows = Database::query("select question_id from user_answers where question_id = " +
                                     patch::to_string(questionId));
    return rows.next();
}
