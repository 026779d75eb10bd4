#pragma once

// One entry of the answer log of a play-through: a row of `user_answers`. Written by
// GameState::saveAnswer, read back by Quiz::loadAnswers for the result screens and the upload.
class QuestionAnswer final
{
public:
    QuestionAnswer() = default;
    QuestionAnswer(
        int game_state_id_, int user_id_, int question_id_, bool correct_, int time_answered_, int score_)
        : game_state_id(game_state_id_)
        , user_id(user_id_)
        , question_id(question_id_)
        , correct(correct_)
        , time_answered(time_answered_)
        , score(score_)
    {
    }

    int game_state_id = 0;
    int user_id = 0;
    int question_id = 0;
    bool correct = false;
    int time_answered = 0; // milliseconds the player took
    int score = 0;         // points given for the answer
};
