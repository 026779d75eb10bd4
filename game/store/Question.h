#pragma once

#include "game/store/Statement.h"

#include <optional>
#include <string>

// One multiple-choice question: a row of `questions`. Questions come from the quiz server, which
// inserts new ones and rewrites changed ones through update(); a quiz reads them back in storage
// order, which is the order of play. A plain value: copying it copies every field.
//
// A question the server has replaced is retired, not removed: its row stays, so an answer log that
// names it still finds its text, but no quiz deals it to a player who has not answered it yet.
class Question final
{
public:
    Question() = default;
    Question(int id_,
             int quiz_id_,
             std::string question_,
             std::string answer_1_,
             std::string answer_2_,
             std::string answer_3_,
             std::string answer_4_,
             std::string correct_answer_,
             int difficulty_);

    // Stores this question under its id: rewrites the row when one with this id exists (the server
    // may change any field, the quiz included), inserts it otherwise. Texts are stored byte for byte.
    // The retired flag is written only when `retired` holds a value: a download from a server that
    // says nothing of retirement leaves a stored flag as it is, and a new row starts playable.
    // A failure is logged as "ERROR UPDATING QUESTION!" or "ERROR INSERTING QUESTION!" and the
    // question stays missing or stale until the next download.
    void update() const;

    // Whether a `questions` row has the id of `question`.
    [[nodiscard]] static bool exists(const Question& question);

    // Stores questions as update() does, through one statement prepared once for all of them: a
    // download of thousands of questions compiles no SQL per question.
    class Writer final
    {
    public:
        Writer();
        void write(const Question& question);

    private:
        bool m_withRetired = false; // the open copy has questions.retired
        Statement m_upsert;
    };

    int id = 0;
    int quiz_id = 0;
    std::string question;
    std::string answer_1;
    std::string answer_2;
    std::string answer_3;
    std::string answer_4;
    std::string correct_answer; // the full text of the right answer, equal to one of the four
    int difficulty = 0;         // 1 easy, 2 medium, 3 hard
    // Whether the question is out of play; empty when the source did not say (an older server).
    std::optional<bool> retired;
};
