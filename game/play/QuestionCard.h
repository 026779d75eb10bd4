#pragma once

#include "engine/scene/Sprite.h"
#include "game/store/QuizType.h"

#include <array>
#include <functional>
#include <string>

class AnswerButton;
class Question;

namespace engine
{
class Label;
class OrbitCamera;
class Ref;
} // namespace engine

// The card of the question scene (its node name "questionBackground"): the question number, the
// correct count with the target under it, the question and its four answer buttons, tag 1 at the
// top to tag 4 at the bottom. It shows what the scene tells it; judging and saving stay in the
// scene. The scene places and scales it.
class QuestionCard final : public engine::Sprite
{
public:
    ~QuestionCard() override;
    // Autoreleased, anchored at its top centre, every answer button reporting to `onAnswer` with
    // itself as sender; null when the picture is missing.
    static QuestionCard* create(std::function<void(engine::Ref*)> onAnswer);

    // Answer `number` (1 to 4) of `question`.
    [[nodiscard]] static const std::string& answerText(const Question& question, int number);
    // A quarter turn about the vertical axis, from `startAngle`: 0 turns a face-on card edge-on,
    // 270 turns an edge-on card face-on. The half-time and result cards turn the same way.
    [[nodiscard]] static engine::OrbitCamera* quarterTurn(float startAngle);

    // Shown, then a quarter turn face-on.
    void turnIn();
    // A quarter turn edge-on, hidden, then `then`.
    void turnAway(std::function<void()> then);

    // The picture of a quiz of `type`; a shootout shows neither the count nor the target.
    void showKind(QuizType type);
    // "QUESTION `number`", the question and its answers, the buttons neutral and enabled.
    void showQuestion(int number, const Question& question);
    // `correct` out of `questions`, the line under it ("N required" or "Target reached!"), and
    // the count in green once `required` is met, red again below it.
    void showCorrectCount(int correct, int questions, int required);
    // Marks the button holding `correctAnswer` as the right one (no tick): after a wrong answer.
    void revealCorrect(const std::string& correctAnswer);
    void resetAnswers();
    void setAnswerButtonsDisabled(bool disabled);
    // Answer button 1 (top) to 4 (bottom); null for another number.
    [[nodiscard]] AnswerButton* getAnswerButton(int tag) const;

private:
    QuestionCard() = default;
    bool initCard(std::function<void(engine::Ref*)> onAnswer);

    // Owned by the node tree.
    engine::Label* questionNumberLabel = nullptr;
    engine::Label* correctCountLabel = nullptr;
    engine::Label* requiredLabel = nullptr;
    engine::Label* questionLabel = nullptr;
    std::array<AnswerButton*, 4> answerButtons{};
};
