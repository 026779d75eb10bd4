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
    Writer().write(*this);
}

namespace
{
// One numbering for the insert and the in-place rewrite (?1 is the id); a known id keeps its row,
// and so its place in the order of play. A retired flag the download does not give (?10 null) is
// left as the row has it. A copy that could not get the `retired` column stores every field but
// that one, and ?10 is left unbound.
std::string upsertSql(bool withRetired)
{
    std::string sql = "insert into questions (id, quiz_id, question, answer_1, answer_2, answer_3, answer_4, "
                      "correct_answer, difficulty";
    sql += withRetired ? ", retired) values (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, coalesce(?10, 0))"
                       : ") values (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";
    sql += " on conflict (id) do update set quiz_id = excluded.quiz_id, question = excluded.question, "
           "answer_1 = excluded.answer_1, answer_2 = excluded.answer_2, answer_3 = excluded.answer_3, "
           "answer_4 = excluded.answer_4, correct_answer = excluded.correct_answer, "
           "difficulty = excluded.difficulty";
    if (withRetired)
        sql += ", retired = coalesce(?10, retired)";
    return sql;
}
} // namespace

Question::Writer::Writer()
    : m_withRetired(Database::questionsCanRetire())
    , m_upsert(Statement::prepare(Database::getDatabase(), upsertSql(m_withRetired)))
{
}

void Question::Writer::write(const Question& record)
{
    // The texts are bound without copies: the record outlives the step, and the reset after it.
    m_upsert.bindInt(1, record.id);
    m_upsert.bindInt(2, record.quiz_id);
    m_upsert.bindText(3, record.question);
    m_upsert.bindText(4, record.answer_1);
    m_upsert.bindText(5, record.answer_2);
    m_upsert.bindText(6, record.answer_3);
    m_upsert.bindText(7, record.answer_4);
    m_upsert.bindText(8, record.correct_answer);
    m_upsert.bindInt(9, record.difficulty);
    // A copy without the column has no ?10 to bind.
    if (m_withRetired && record.retired)
        m_upsert.bindInt(10, *record.retired ? 1 : 0);
    else if (m_withRetired)
        m_upsert.bindNull(10);
    const int result = m_upsert.step();
    m_upsert.reset();
    // Which of the two failed is only asked when one did.
    if (result != SQLITE_DONE)
        engine::log(exists(record) ? "ERROR UPDATING QUESTION!" : "ERROR INSERTING QUESTION!");
}

bool Question::exists(const Question& question)
{
    Statement rows = Database::query("select id from questions where id = " + patch::to_string(question.id));
    return rows.next();
}
