#pragma once

#include "engine/base/Pollable.h"
#include "engine/core/Director.h"
#include "engine/core/NodeInspector.h"
#include "engine/scene/Label.h"
#include "engine/services/Services.h"
#include "engine/ui/TableView.h"
#include "game/app/Globals.h"
#include "game/leaderboards/HighscoreTableViewCell.h"
#include "support/LoopbackServer.h"
#include "support/ScriptedGame.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace leaderboardtest
{

inline constexpr const char* kScoreboardPath = "/api/v1/quiz/scoreboard";

// One entry of a "global_scores" or "friend_scores" array.
struct Entry
{
    std::string name;
    int score = 0;
    int correct = -1;       // -1: no "quiz_correct_answers"
    bool invitable = false; // a friend to invite: "fb_invitable" and no score
};

// The player's own standing, "my_global_score" or "my_friends_score".
struct Standing
{
    int score = 0;
    int correct = 0;
    std::string rank;
};

// A leaderboard answer as the quiz server writes it, with the "quiz_" keys or the "sum_" ones.
inline std::string scoreboardJson(bool perQuiz,
                                  const std::vector<Entry>& global,
                                  const std::vector<Entry>& friends = {},
                                  const Standing* myGlobal = nullptr,
                                  const Standing* myFriends = nullptr)
{
    const std::string scoreKey = perQuiz ? "quiz_score" : "sum_score";
    const std::string rankKey = perQuiz ? "quiz_rank_label" : "sum_rank_label";
    const auto list = [&](const std::vector<Entry>& entries)
    {
        std::string text = "[";
        for (const Entry& e : entries)
        {
            if (text.size() > 1)
                text += ",";
            text += "{\"display_name\":\"" + e.name + "\",\"fb_picture_url\":null";
            if (e.invitable)
                text += ",\"fb_invitable\":true";
            else
                text += ",\"" + scoreKey + "\":" + std::to_string(e.score);
            if (e.correct >= 0)
                text += ",\"quiz_correct_answers\":" + std::to_string(e.correct);
            text += "}";
        }
        return text + "]";
    };
    const auto standing = [&](const Standing& s)
    {
        return "{\"" + scoreKey + "\":" + std::to_string(s.score) +
               ",\"quiz_correct_answers\":" + std::to_string(s.correct) + ",\"" + rankKey + "\":\"" + s.rank +
               "\"}";
    };
    std::string json =
        "{\"success\":true,\"global_scores\":" + list(global) + ",\"friend_scores\":" + list(friends);
    if (myGlobal)
        json += ",\"my_global_score\":" + standing(*myGlobal);
    if (myFriends)
        json += ",\"my_friends_score\":" + standing(*myFriends);
    return json + "}";
}

// The whole game over a loopback quiz server, with the engine's HTTP client polled every frame as
// the desktop host does.
class LeaderboardTest : public testing::Test
{
protected:
    explicit LeaderboardTest(test::ScriptedGame::Options options = {})
        : game(std::move(options))
    {
        EXPECT_EQ(Globals::configureUrls({server.url("/api/v1/quiz/"), "", ""}), "");
    }
    // The options of a game on a screen of `framePixels`.
    static test::ScriptedGame::Options onScreen(engine::Size framePixels)
    {
        test::ScriptedGame::Options options;
        options.framePixels = framePixels;
        return options;
    }

    void launch(bool loggedIn, const std::string& token = "tok&en=1")
    {
        game.facebook().setLoggedIn(loggedIn, token);
        game.launch();
        // As after a login: the profile's arrival stores the id and the plug-in's token.
        if (loggedIn)
            game.facebook().deliverUserInfo({"fb-1", "Robin"});
        engine::Director::getInstance()->addPollable(&engine::servicesPollable());
    }

    // Steps frames, with short real pauses for the server's threads, until `done` holds; false
    // after ten real seconds.
    bool stepUntil(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            game.host().step();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // The scoreboard requests the server has seen.
    std::vector<test::RecordedRequest> boardRequests() const { return server.requestsTo(kScoreboardPath); }

    // The rows a player reads, from the top of the table down: "1. Ann 0004200", with
    // " answered: 7/10" after it on a one-quiz board.
    static std::vector<std::string> rowsTopDown(engine::ui::TableView* table)
    {
        std::vector<std::pair<float, std::string>> rows;
        for (engine::Node* child : table->getInnerContainer()->getChildren())
        {
            auto* cell = dynamic_cast<HighscoreTableViewCell*>(child);
            if (!cell)
                continue;
            std::string text;
            for (int tag = 1; tag <= 4; ++tag)
                if (auto* label = dynamic_cast<engine::Label*>(cell->getChildByTag(tag)))
                    text += (tag > 1 ? " " : "") + label->getString();
            rows.emplace_back(cell->convertToWorldSpace({0, 0}).y, text);
        }
        std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        std::vector<std::string> texts;
        for (const auto& row : rows)
            texts.push_back(row.second);
        return texts;
    }

    test::LoopbackServer server;
    test::ScriptedGame game;
};

} // namespace leaderboardtest
