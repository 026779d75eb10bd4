#pragma once

#include "engine/ui/Button.h"
#include "game/store/QuizType.h"

#include <string>

class Quiz;

namespace engine
{
class Label;
class Sprite;
} // namespace engine

// One quiz of the stage carousel (its node name "button", its tag the quiz id): the picture of its
// place in the list, the banner, the stage number, the required or scored count, the action text
// of a stage ("PLAY", "RESUME", "AD UNLOCK", "COMPLETED", locked) and, for a shootout, the release
// text and the flag with its countdown or its score. What it shows follows the stage rules
// (StageStates); what a press does is the carousel's, given as the button's touch listener.
class StageButton final : public engine::ui::Button
{
public:
    ~StageButton() override;

    // The button of `quiz`, item `index` of a carousel of `listType`; `before` is the quiz before
    // it in the list, null for the first (a stage opens on the one before it). Autoreleased; null
    // when the button cannot be made.
    static StageButton* create(const Quiz& quiz, const Quiz* before, int index, QuizType listType);

    // A shootout built before its release: the countdown (and the banner) of this second; once
    // released the button becomes the one a fresh list would build. True while it still counts
    // down; false at once for any other button.
    bool refreshCountdown(const Quiz& quiz);
    // "" when the button has no such text.
    [[nodiscard]] std::string actionText() const;
    [[nodiscard]] std::string releasedOnText() const;
    // A stage waiting for its advert ("AD UNLOCK") that was granted it: it shows "PLAY". Any other
    // button keeps what it shows; false then.
    bool showUnlocked();
    // A completed stage: the count turns between what was required and what was scored.
    void toggleCounter(const Quiz& quiz);

private:
    StageButton() = default;
    void build(const Quiz& quiz, const Quiz* before, int index, QuizType listType);

    // Owned by the node tree; flag goes when a shootout is released on screen.
    engine::Sprite* banner = nullptr;
    engine::Sprite* status = nullptr;
    engine::Sprite* flag = nullptr;
    engine::Label* releasedOn = nullptr;
    engine::Label* counter = nullptr;
    engine::Label* action = nullptr;
};
