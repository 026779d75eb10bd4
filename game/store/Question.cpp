#include "game/store/Question.h"

#include "engine/base/Log.h"
#include "game/store/Database.h"
#include "game/store/Patch.h"

#include <sqlite3.h>

Question::Question(int id_,
                   int quiz_id_,
                   std::string question_,
                   std::string answer_1_,
                   std::string answer_2_,
                   std::string answer_3_,
                   std::string answer_4_,
                   std::string correct_answer_,
                   int difficulty_)
    : id(id_)
    , quiz_id(quiz_id_)
    , question(std::move(question_))
    , answer_1(std::move(answer_1_))
    , answer_2(std::move(answer_2_))
    , answer_3(std::move(answer_3_))
    , answer_4(std::move(answer_4_))
    , correct_answer(std::move(correct_answer_))
    , difficulty(difficulty_)
{
}

void Question::update() const
{
    // One numbering for both statements (?1 is the id), so the same bindings serve the insert and
    // the in-place update. The texts are bound without copies: this question outlives the statement.
    const bool known = exists(*this);
    Statement statement = Statement::prepare(
        Database::getDatabase(),
        known ? "update questions set quiz_id = ?2, question = ?3, answer_1 = ?4, answer_2 = ?5, "
                "answer_3 = ?6, answer_4 = ?7, correct_answer = ?8, difficulty = ?9, "
                "retired = coalesce(?10, retired) where id = ?1"
              : "insert into questions (id, quiz_id, question, answer_1, answer_2, answer_3, answer_4, "
                "correct_answer, difficulty, retired) values (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
                "coalesce(?10, 0))");
    statement.bindInt(1, id);
    statement.bindInt(2, quiz_id);
    statement.bindText(3, question);
    statement.bindText(4, answer_1);
    statement.bindText(5, answer_2);
    statement.bindText(6, answer_3);
    statement.bindText(7, answer_4);
    statement.bindText(8, correct_answer);
    statement.bindInt(9, difficulty);
    if (retired)
        statement.bindInt(10, *retired ? 1 : 0);
    else
        statement.bindNull(10);
    if (statement.step() != SQLITE_DONE)
        engine::log(known ? "ERROR UPDATING QUESTION!" : "ERROR INSERTING QUESTION!");
}

bool Question::exists(const Question& question)
{
    Statement rows = Database::query("select id from questions where id = " + patch::to_string(question.id));
    return rows.next();
}
