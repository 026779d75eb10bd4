#pragma once

#include "game/results/ResultCard.h"

namespace engine
{
namespace ui
{
class ListView;
}
} // namespace engine

// The result card of a shootout quiz: "Quiz Complete" and a tab bar. RESULTS shows the score panel;
// WRONG ANSWERS shows every question the player got wrong with its right answer, one page each in
// a list swiped sideways, or "You have no incorrect answers!". A shootout has no pass or fail. The
// ways on lead to the list of shootout quizzes (see ResultCard).
//
// Swipe hint: when the WRONG ANSWERS tab opens on pages, a hand comes into view under the list half
// a second later, slides from 10 points right of the card's centre to the centre and back, and
// fades out. With no pages there is nothing to swipe and the hand stays hidden.
class EndOfRidizoro final : public ResultCard
{
public:
    static constexpr float kFingerFadeInSeconds = 0.25f;

    // Autoreleased with every widget built; null when the base layer cannot be initialised.
    static EndOfRidizoro* create();
    bool init() override;
    ~EndOfRidizoro() override;

    // Loads the answer log, fills the panel, builds the wrong-answer pages, starts the upload.
    void submitScore() override;
    // One page per wrongly answered question of `quiz`'s answer log, in log order; the line "You
    // have no incorrect answers!" when there is none.
    void populateIncorrectAnswers(Quiz* quiz);
    void resultsPressed(engine::Ref* sender);
    void wrongAnswersPressed(engine::Ref* sender);
    void showFinger(float delta);
    // The shootout list, without a click.
    void continuePressed(engine::Ref* sender) override;

    [[nodiscard]] engine::ui::ListView* getWrongAnswersList() const { return wrongAnswersList; }
    [[nodiscard]] engine::Label* getNoIncorrectLabel() const { return noIncorrectLabel; }
    [[nodiscard]] engine::Sprite* getFinger() const { return finger; }
    [[nodiscard]] engine::Sprite* getActiveToggle() const { return activeToggle; }
    [[nodiscard]] engine::Label* getResultsLabel() const { return resultsLabel; }
    [[nodiscard]] engine::Label* getWrongAnswersLabel() const { return wrongAnswersLabel; }
    [[nodiscard]] const char* getTypeName() const override { return "EndOfRidizoro"; }

private:
    EndOfRidizoro() = default;

    // All owned by the node tree.
    engine::ui::ListView* wrongAnswersList = nullptr;
    engine::Sprite* activeToggle = nullptr;
    engine::Sprite* toggleBackground = nullptr;
    engine::Label* wrongAnswersLabel = nullptr;
    engine::Label* resultsLabel = nullptr;
    engine::Label* noIncorrectLabel = nullptr;
    engine::Sprite* finger = nullptr;
};
