#pragma once

#include "game/results/ResultCard.h"

// The result card of a warm-up stage: a rosette, "STAGE COMPLETE", "You passed!" or "You failed",
// the score panel, and the ways on to the list of warm-up stages (see ResultCard).
class EndOfStage final : public ResultCard
{
public:
    // Autoreleased with every widget built; null when the base layer cannot be initialised.
    static EndOfStage* create();
    bool init() override;
    ~EndOfStage() override;

    // A stage is passed when the correct answers reach the required number.
    [[nodiscard]] static bool isPassed(const Quiz& quiz);

    void setStagePassed();
    void setStageFailed();

    // Loads the answer log, fills the panel and starts the upload.
    void submitScore() override;
    // Click, then the warm-up stage list.
    void continuePressed(engine::Ref* sender) override;

    [[nodiscard]] engine::Label* getResultLabel() const { return resultLabel; }
    [[nodiscard]] const char* getTypeName() const override { return "EndOfStage"; }

private:
    EndOfStage() = default;

    engine::Label* resultLabel = nullptr; // owned by the node tree
};
