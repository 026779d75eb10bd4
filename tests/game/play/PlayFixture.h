#pragma once

#include "engine/core/Director.h"
#include "engine/scene/Label.h"
#include "engine/scene/Scene.h"
#include "game/app/GameApplication.h"
#include "game/play/AnswerButton.h"
#include "game/play/QuestionScene.h"
#include "support/ScriptedGame.h"

#include <gtest/gtest.h>
#include <string>

namespace play_test
{
// The game launched on a headless host (logged in to Facebook, so the menu shows at once), with
// quizzes whose questions are easy to answer from a test: question `q` (0-based) of quiz `id` has
// the id id * 100 + q + 1, the answers "A<q>-1" to "A<q>-4", and its correct answer at button
// rightButton(q) (1, 2, 3, 4, 1, ...).
class PlayTest : public testing::Test
{
protected:
    explicit PlayTest(engine::Size frame = {1200, 800})
        : game(options(frame))
    {
        game.facebook().setLoggedIn(true);
        game.launch();
    }

    static test::ScriptedGame::Options options(engine::Size frame)
    {
        test::ScriptedGame::Options o;
        o.framePixels = frame;
        return o;
    }

    static int rightButton(int q) { return q % 4 + 1; }
    static int wrongButton(int q) { return (q + 1) % 4 + 1; }
    static std::string answer(int q, int button)
    {
        return "A" + std::to_string(q) + "-" + std::to_string(button);
    }

    // A quiz row and `stored` questions (all of them by default) at `difficulty`.
    void addQuiz(int id, QuizType type, int noOfQuestions, int required, int difficulty = 1, int stored = -1)
    {
        game.addQuiz({id, type, "Quiz " + std::to_string(id), 0, noOfQuestions, required});
        const int count = stored < 0 ? noOfQuestions : stored;
        for (int q = 0; q < count; ++q)
        {
            std::string values = std::to_string(id * 100 + q + 1) + ", " + std::to_string(id) +
                                 ", 'Question " + std::to_string(q + 1) + " of quiz " + std::to_string(id) +
                                 "?'";
            for (int b = 1; b <= 4; ++b)
                values += ", '" + answer(q, b) + "'";
            values += ", '" + answer(q, rightButton(q)) + "', " + std::to_string(difficulty);
            game.sql("insert into questions (id, quiz_id, question, answer_1, answer_2, answer_3, answer_4, "
                     "correct_answer, difficulty) values (" +
                     values + ")");
        }
    }

    // Opens the quiz over the main menu, as the stage list leaves the stack, and runs one frame.
    QuestionScene* open(int quizId)
    {
        engine::Scene* scene = QuestionScene::createScene(quizId);
        EXPECT_NE(scene, nullptr) << "quiz " << quizId << " does not open";
        if (!scene)
            return nullptr;
        auto* question = dynamic_cast<QuestionScene*>(scene->getChildren().front());
        engine::Director::getInstance()->pushScene(scene);
        game.host().step();
        return question;
    }

    QuestionScene* scene() const
    {
        engine::Scene* running = engine::Director::getInstance()->getRunningScene();
        if (!running || running->getChildren().empty())
            return nullptr;
        return dynamic_cast<QuestionScene*>(running->getChildren().front());
    }

    engine::Node* named(const std::string& name) { return game.host().findByName(name); }
    std::string text(const std::string& name)
    {
        auto* label = dynamic_cast<engine::Label*>(named(name));
        return label ? label->getString() : "<no " + name + ">";
    }
    AnswerButton* button(int tag) { return scene() ? scene()->getAnswerButton(tag) : nullptr; }
    // Taps answer button `tag`, then lets its second of feedback pass so the next question is up.
    void tapAnswer(int tag, bool waitForNext = true)
    {
        ASSERT_TRUE(game.host().tap(button(tag)));
        if (waitForNext)
            game.host().advance(1.0);
    }

    std::string gameState(const std::string& column, int quizId)
    {
        return game
            .sqlValue("select " + column + " from game_states where quiz_id = " + std::to_string(quizId))
            .value_or("<no row>");
    }
    std::string answerRows(int quizId, const std::string& what = "count(*)")
    {
        return game
            .sqlValue("select " + what + " from user_answers where question_id between " +
                      std::to_string(quizId * 100) + " and " + std::to_string(quizId * 100 + 99))
            .value_or("<none>");
    }

    test::ScriptedGame game;
};
} // namespace play_test
