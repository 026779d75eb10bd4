#pragma once

#include <string>
#include <utility>

// One row of a leaderboard list, as the server sent it. The panel that shows it owns it and drops it
// when the next list arrives. The picture and the invitable flag stay with the row; no widget shows
// them.
class ScoreItem final
{
public:
    ScoreItem(int rowScore, std::string name, std::string picture, int correct, bool canInvite)
        : score(rowScore)
        , questionsCorrect(correct)
        , displayName(std::move(name))
        , pictureUrl(std::move(picture))
        , invitable(canInvite)
    {
    }

    int score = 0;
    int questionsCorrect = 0;
    std::string displayName;
    std::string pictureUrl;
    // A Facebook friend who does not play yet: the server sends no score for them.
    bool invitable = false;
};
