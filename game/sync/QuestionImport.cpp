/*
 * Writes a batch of questions through one Question::Writer, inside a single transaction when one
 * can be started.
 */
#include "game/sync/QuestionImport.h"

#include "engine/base/Log.h"
#include "game/store/Database.h"

void importQuestions(const std::vector<Question>& questions)
{
    if (questions.empty())
        return;
    const bool inTransaction = Database::execute("begin immediate");
    Question::Writer writer;
    for (const Question& question : questions)
        writer.write(question);
    if (inTransaction && !Database::execute("commit"))
    {
        // A failed commit can leave the transaction open, so it is ended here.
        engine::log("Downloaded questions not stored; the next download tries again");
        (void)Database::execute("rollback");
    }
}
