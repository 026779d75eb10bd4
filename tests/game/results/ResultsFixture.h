#pragma once

#include "engine/core/Director.h"
#include "engine/core/NodeInspector.h"
#include "engine/scene/Scene.h"
#include "engine/services/Http.h"
#include "engine/services/MessageBox.h"
#include "engine/services/Services.h"
#include "game/app/Globals.h"
#include "game/play/AnswerButton.h"
#include "game/play/QuestionScene.h"
#include "game/store/Patch.h"
#include "game/store/Quiz.h"
#include "support/LoopbackServer.h"
#include "support/ScriptedGame.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace resultstest
{

// The game's options with a frame of `frame` pixels.
inline test::ScriptedGame::Options framed(engine::Size frame)
{
    test::ScriptedGame::Options options;
    options.framePixels = frame;
    return options;
}

// One logged answer of a play-through: the question's position in the quiz and whether it was right.
struct Played
{
    int position = 0;
    bool correct = false;
};

// A launched game (logged in to Facebook, so the menu shows no prompt) with one warm-up stage (id 3,
// "Stage Three", 10 questions, 7 required) and one shootout quiz (id 20, "Cup Final", 16 questions).
// Quizzes are played into the real database through the store, and a card is shown on a scene of
// its own, with the quiz lent to it as the question scene lends it. The quiz server is a loopback
// server whose routes each test scripts; unscripted, an upload is answered 404.
class ResultsTest : public testing::Test
{
protected:
    explicit ResultsTest(engine::Size frame = {1200, 800})
        : game(framed(frame))
    {
    }

    static constexpr int kStageId = 3;
    static constexpr int kShootoutId = 20;

    void SetUp() override
    {
        game.facebook().setLoggedIn(true);
        game.addQuiz({kStageId, QuizType::STAGE, "Stage Three", 0, 10, 7});
        game.addQuiz({kShootoutId, QuizType::RIDIZORO, "Cup Final", 0, 16, 0});
        addQuestions(kStageId, 10);
        addQuestions(kShootoutId, 16);
        ASSERT_EQ(Globals::configureUrls({server.url("/api/v1/quiz/"), "", ""}), "");
        game.launch();
        messages = static_cast<engine::RecordingMessageBox*>(
            &engine::installMessageBox(std::make_unique<engine::RecordingMessageBox>()));
    }

    // Question ids are quiz id * 100 + position; texts "Question <position>" and "Answer <position>".
    void addQuestions(int quizId, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            const std::string id = patch::to_string(questionId(quizId, i));
            const std::string n = patch::to_string(i);
            game.sql("insert into questions (id, quiz_id, question, answer_1, answer_2, answer_3, answer_4, "
                     "correct_answer, difficulty) values (" +
                     id + ", " + patch::to_string(quizId) + ", 'Question " + n + "', 'Answer " + n +
                     "', 'b', 'c', 'd', 'Answer " + n + "', 1)");
        }
    }
    static int questionId(int quizId, int position) { return quizId * 100 + position; }

    // The quiz as the question scene holds it at the end: with its questions, every answer logged,
    // the count, score and completion saved.
    // Each right answer scores 30000, or the right answers share `score` when one is given (the
    // first takes what does not divide), so the stored score is the log's, as play stores it.
    std::unique_ptr<Quiz> play(int quizId, const std::vector<Played>& answers, int score = -1)
    {
        auto quiz = std::make_unique<Quiz>(quizId, true);
        GameState& state = *quiz->gameState;
        const auto rights = static_cast<int>(
            std::count_if(answers.begin(), answers.end(), [](const Played& a) { return a.correct; }));
        if (score < 0)
            score = 30000 * rights;
        int remainder = rights > 0 ? score % rights : 0;
        for (const Played& answer : answers)
        {
            state.questions_answered += 1;
            int points = 0;
            if (answer.correct)
            {
                state.questions_answered_correctly += 1;
                points = score / rights + remainder;
                remainder = 0;
            }
            state.saveAnswer(questionId(quizId, answer.position), answer.correct, 1500, points);
        }
        state.score = rights > 0 ? score : 0;
        state.complete = true;
        state.update();
        return quiz;
    }

    // `card` on a running scene of its own, lent `quiz`, its score submitted.
    template <typename Card> Card* show(Quiz* quiz)
    {
        auto* scene = engine::Scene::create();
        Card* card = Card::create();
        scene->addChild(card);
        game.host().runScene(scene);
        card->quiz = quiz;
        card->submitScore();
        return card;
    }

    static constexpr const char* kScoreSave = "/api/v1/quiz/score/save";

    // Polls the HTTP client, as every frame does, until each request sent has been answered; no
    // game time passes. False when answers are still missing after a generous real-time bound.
    bool waitForAnswers()
    {
        return game.pollHttpUntil([] { return engine::http().pendingCount() == 0; },
                                  std::chrono::seconds(30));
    }
    // The quiz's stored `uploaded` flag.
    std::string uploadedFlag(int quizId)
    {
        return game.sqlValue("select uploaded from game_states where quiz_id = " + patch::to_string(quizId))
            .value_or("no row");
    }

    // The player's progress as it stands with one question left: `answered` questions shown and
    // logged, the first `correct` of them right for 10000 points each.
    void resumeWithOneLeft(int quizId, int answered, int correct)
    {
        game.sql(
            "insert into game_states (user_id, quiz_id, questions_answered, questions_answered_correctly, "
            "score, started) select id, " +
            patch::to_string(quizId) + ", " + patch::to_string(answered) + ", " + patch::to_string(correct) +
            ", " + patch::to_string(correct * kPointsPerRightAnswer) + ", 1 from users");
        for (int i = 0; i < answered; ++i)
            game.sql("insert into user_answers (game_state_id, user_id, question_id, correct, time_answered, "
                     "score) select g.id, g.user_id, " +
                     patch::to_string(questionId(quizId, i)) + ", " + (i < correct ? "1" : "0") + ", 2000, " +
                     (i < correct ? patch::to_string(kPointsPerRightAnswer) : "0") +
                     " from game_states g where g.quiz_id = " + patch::to_string(quizId));
    }
    static constexpr int kPointsPerRightAnswer = 10000;
    // Opens the quiz over the menu, answers its last question (button 1 carries the right answer)
    // and lets both cards turn.
    QuestionScene* playLastQuestion(int quizId, bool right)
    {
        engine::Scene* scene = QuestionScene::createScene(quizId);
        EXPECT_NE(scene, nullptr);
        if (!scene)
            return nullptr;
        auto* question = dynamic_cast<QuestionScene*>(scene->getChildren().front());
        engine::Director::getInstance()->pushScene(scene);
        game.host().step();
        EXPECT_TRUE(game.host().tap(question->getAnswerButton(right ? 1 : 2)));
        game.host().advance(1.0 + 0.25 + 0.3); // feedback, the card turning away, the result turning in
        return question;
    }
    template <typename Card> static Card* cardOf(engine::Node* scene)
    {
        for (engine::Node* child : scene->getChildren())
            if (auto* card = dynamic_cast<Card*>(child))
                return card;
        return nullptr;
    }

    test::LoopbackServer server;
    test::ScriptedGame game;
    engine::RecordingMessageBox* messages = nullptr; // owned by the services
};

} // namespace resultstest
