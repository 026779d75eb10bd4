#pragma once

#include "engine/scene/Node.h"

#include <functional>
#include <string>

namespace engine
{
class Label;
class MenuItemLabel;
} // namespace engine
class Dialog;

// A small "REPORT" text button beside a revealed answer: a player who finds the question wrong or
// unclear (an answer that changed, a record broken) presses it, confirms in a yes/no box, and the
// report is kept on the device (QuestionReport) until the quiz server takes it, so it works without
// a connection. Then, and whenever the player reported this question before, it reads "Thanks! We
// will check it." and takes no touches.
class ReportButton final : public engine::Node
{
public:
    // Null when initialisation fails. `fontSize` in design points.
    static ReportButton* create(int questionId, int quizId, float fontSize);

    [[nodiscard]] bool isReported() const { return reported; }
    // Runs when the confirmation box closes, answered either way.
    void setOnDialogClosed(std::function<void()> callback) { onDialogClosed = std::move(callback); }
    // The confirmation box while it is open, else null.
    [[nodiscard]] Dialog* openDialog() const { return dialog; }

    [[nodiscard]] const char* getTypeName() const override { return "ReportButton"; }

    static constexpr const char* kReportText = "REPORT";
    static constexpr const char* kQuestionText = "Report this question as wrong or unclear?";
    static constexpr const char* kThanksText = "Thanks! We will check it.";

private:
    ReportButton(int questionId, int quizId, float fontSize);
    bool init() override;
    void pressed();
    void confirmed();
    void closeDialog();
    void showThanks();

    int questionId = 0;
    int quizId = 0;
    float fontSize = 5.f;
    bool reported = false;
    engine::MenuItemLabel* item = nullptr; // owned by the node tree
    engine::Label* label = nullptr;
    Dialog* dialog = nullptr; // in the scene's tree while open
    std::function<void()> onDialogClosed;
};
