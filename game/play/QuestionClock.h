#pragma once

#include "engine/base/Clock.h"
#include "engine/base/Geometry.h"
#include "game/play/QuizRules.h"
#include "game/ui/NodeTable.h"

namespace engine
{
class Label;
class Node;
class ProgressTimer;
class Sprite;
} // namespace engine

// The question's clock off the card's top right corner: the face with the seconds left on it, the
// radial fill behind it, and the time an answer takes. The scene runs the countdown (one tick()
// a second) and decides what a time-out does; the clock shows it and measures.
//
// Not a node itself: the face and the fill are children of the scene, drawn apart from the card
// (the fill under the face), so they fade and turn with nothing else.
class QuestionClock final
{
public:
    // Adds the face and the fill to `scene` (which owns them), off the top right corner of
    // `cardTop`, the card's top edge as the scene sees it.
    void build(engine::Node& scene, NodeTable::Frame cardTop);

    // A new question: the face shows the full time; nothing runs yet.
    void reset();
    // The time starts now: the fill runs over the seconds left, and the answer time counts.
    void start();
    // One second gone: what QuizRules says of it, the face showing the seconds left (unchanged on
    // the time-out).
    QuizRules::CountdownTick tick();
    // The answer or the time-out: the seconds go from the face, the fill empties; returns the
    // milliseconds the answer took, as stored (QuizRules::answerTimeMs).
    long stop();

    // For the fade at the end of the quiz.
    [[nodiscard]] engine::Node* face() const;
    [[nodiscard]] engine::Node* seconds() const;

private:
    // Owned by the node tree.
    engine::Sprite* clockSprite = nullptr;
    engine::Label* timerLabel = nullptr;
    engine::ProgressTimer* clockFill = nullptr;
    int secondsLeft = 0;
    // On the steady clock: a step of the device's date while a question is shown changes nothing.
    engine::TimeOfDay questionShownAt;
    engine::TimeOfDay answeredAt;
};
