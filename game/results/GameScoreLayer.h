#pragma once

#include "engine/scene/Layer.h"
#include "game/sync/ScoreUpload.h"

#include <string>

class Quiz;

namespace engine
{
class Label;
}

// The small white panel inside both result cards: how many questions the player got right, the
// score, and the player's overall and friends rank for the quiz. The card fills the first two lines
// and then asks the panel to upload the result; the rank lines read "Calculating.." until the
// server's answer replaces them, or "not sent yet" when the upload failed or was refused (the
// result then waits for the background re-send).
//
// The white box, 100 x 60 points, is centred on the panel's origin; the four rows of captions and
// values stand 15 points apart from its top edge down.
class GameScoreLayer : public engine::Layer
{
public:
    // Autoreleased with every label built; null when the base layer cannot be initialised.
    static GameScoreLayer* create();
    bool init() override;
    ~GameScoreLayer() override;

    // "<correct>/<total>", plain decimals.
    void setYouGot(int correct, int total);
    // The score zero-padded to 8 digits; a longer number in full.
    void setScore(int score);
    // The server's rank texts, shown unchanged.
    void setOverallRank(const std::string& text);
    void setFriendsRank(const std::string& text);

    [[nodiscard]] static std::string zeroPadNumber(int value);

    // Both rank values after an upload that did not go through.
    static constexpr const char* kNotSentYet = "not sent yet";

    // Uploads the result of `quiz` (its answer log loaded) with the player's record. The upload
    // outlives this panel: an accepted answer marks the quiz's game state uploaded even when the
    // panel, its card and the quiz itself are gone by then, and fills in the ranks only while the
    // panel is still there. A rejected or failed upload leaves the quiz for the background re-send.
    void submitScore(Quiz* quiz);
    // The answer to submitScore while the panel lives (the store is marked by then): on an accepted
    // upload of a panel still on screen, each rank the answer gives ("n/a" for a missing one) is
    // shown and the others keep their text; on any other outcome (no answer, an error, a refusal)
    // both ranks read kNotSentYet. Once an upload of the quiz was accepted, a later failure changes
    // nothing.
    void onScoreSubmittedHttpRequestCompleted(const ServerApi::ScoreUploadReply& reply);

    void cleanup() override;

    [[nodiscard]] engine::Label* getYouGotLabel() const { return youGotLabel; }
    [[nodiscard]] engine::Label* getScoreLabel() const { return scoreLabel; }
    [[nodiscard]] engine::Label* getOverallRankLabel() const { return overallRankLabel; }
    [[nodiscard]] engine::Label* getFriendsRankLabel() const { return friendsRankLabel; }
    // The address of the result's own page from the accepted upload's answer; "" when the server
    // gave none (or no upload has been accepted while the panel was shown).
    [[nodiscard]] const std::string& getShareUrl() const { return shareUrl; }

    [[nodiscard]] const char* getTypeName() const override { return "GameScoreLayer"; }

protected:
    GameScoreLayer() = default;

private:
    void showAcceptedRanks(const ServerApi::ScoreUploadReply& reply);

    // All owned by the node tree.
    engine::Label* youGotLabel = nullptr;
    engine::Label* scoreLabel = nullptr;
    engine::Label* overallRankLabel = nullptr;
    engine::Label* friendsRankLabel = nullptr;
    // The quiz being uploaded, lent by the question scene until it goes (cleanup).
    Quiz* uploadingQuiz = nullptr;
    // An upload of the quiz was accepted and its ranks are shown.
    bool ranksShown = false;
    std::string shareUrl;
    // Lets the upload's answer reach this panel only while it lives.
    ScoreUploadWatcher watcher;
};
