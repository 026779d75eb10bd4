/*
 * Turns plain facts about a quiz into the text, pictures and flags of its carousel button, without
 * touching a node or changing any state. stageFacts() copies what the rules read out of a quiz, so
 * that stageLook() can weigh a stage against the one before it. The first test that holds returns
 * at once, so the order of the tests is the order of precedence.
 */
#include "game/menus/StageStates.h"

#include "game/store/Quiz.h"

StageFacts stageFacts(const Quiz& quiz)
{
    // The quiz must have its game state. The list below fills StageFacts by position, so its order
    // must follow the fields there.
    const GameState& state = *quiz.gameState;
    return {quiz.required_questions,
            state.complete,
            state.questions_answered,
            state.questions_answered_correctly,
            state.advert_watched,
            state.started};
}

StageLook stageLook(const StageFacts& stage, const StageFacts* previous)
{
    if (stage.complete)
    {
        const bool passed = stage.questionsAnsweredCorrectly >= stage.requiredQuestions;
        return {"COMPLETED",
                passed ? "quizselection/complete_banner.png" : "quizselection/failed_banner.png",
                false,
                true};
    }
    if (stage.questionsAnswered > 0)
        return {"RESUME", "quizselection/resume_banner.png", false, false};
    if (!previous || previous->questionsAnsweredCorrectly >= previous->requiredQuestions ||
        stage.advertWatched)
        return {"PLAY", "quizselection/play_banner.png", false, false};
    // `previous` is not null here: the test above has returned for the first stage.
    if (previous->started)
        return {"AD UNLOCK", "quizselection/level_failed_banner.png", false, false};
    return {"LOCKED", "quizselection/locked_banner.png", true, false};
}

ShootoutLook shootoutLook(const std::string& releasedOn, bool complete, int questionsAnswered)
{
    // The release comes before all else: until then even a complete quiz shows its countdown.
    if (releasedOn != "available")
        return {releasedOn,
                "quizselection/ridizoro_playin_banner.png",
                "quizselection/ridizoro_flag_orange.png",
                true};
    if (complete)
        return {"COMPLETE",
                "quizselection/ridizoro_complete_banner.png",
                "quizselection/ridizoro_flag.png",
                false};
    if (questionsAnswered < 1)
        return {"PLAY", "quizselection/ridizoro_playnow_banner.png", nullptr, false};
    return {"RESUME", "quizselection/ridizoro_resume_banner.png", nullptr, false};
}

StagePictures stagePictures(QuizType type, int index)
{
    if (type == QuizType::RIDIZORO)
        return {"quizselection/ridizoro_football.png", "quizselection/ridizoro_football.png"};
    // The index counts from 0, so 9 is the tenth stage.
    if (index <= 9)
        return {"quizselection/green_stage.png", "quizselection/green_stage_pressed.png"};
    if (index <= 19)
        return {"quizselection/Blue_stage.png", "quizselection/Blue_stage_pressed.png"};
    return {"quizselection/red_stage.png", "quizselection/red_stage_pressed.png"};
}
