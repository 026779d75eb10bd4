#pragma once

#include "engine/scene/LayerColor.h"
#include "engine/services/Http.h"
#include "engine/ui/TableView.h"
#include "engine/ui/Widget.h"
#include "game/leaderboards/ScoreItem.h"
#include "game/leaderboards/ScoreboardType.h"

#include <memory>
#include <string>
#include <vector>

class FacebookLayer;
class LoadingIndicator;
class Quiz;
class User;

namespace engine
{
class Sprite;
}

// The leaderboard panel: a header bar (a stage caption, the top-players and friends tab icons) over
// a card with the player's own line ("Me", rank text, score, answered) and a scrolling table with one
// row per player. One request brings both lists; the tabs switch between them without asking again.
// Rows are shown in the server's order, numbered by their place in the list received; the panel
// never sorts or ranks anything itself, and the player's rank is the server's own text.
//
// Embedding it (the caller's parent owns it afterwards):
//
//     auto* board = ScoreboardLayer::create({vs.width - 5, 300}, headerCentre, &User::getInstance(),
//                                           ScoreboardType::PER_QUIZ);
//     scene->addChild(board);
//     board->setStage(quiz->stage);   // PER_QUIZ only: the caption "STAGE n"
//     board->currentQuiz = quiz;      // PER_QUIZ only: its no_of_questions ends the answered lines
//     board->fetchScores(quiz->id);   // again whenever the quiz in view changes; 0 = overall
//
// `size` is the panel's own content size and `position` is where the header's centre goes, both in
// the parent's coordinates with the panel at the parent's origin; the card hangs below the header,
// centred on the visible screen. A request still out when the panel goes (or when fetchScores asks
// again) is cancelled, so a late answer reaches nothing and never shows another quiz's rows.
class ScoreboardLayer : public engine::LayerColor,
                        public engine::ui::TableViewDataSource,
                        public engine::ui::TableViewDelegate
{
public:
    using TouchEventType = engine::ui::Widget::TouchEventType;

    // Autoreleased; null when the layer cannot be initialised. `user` is not owned.
    static ScoreboardLayer* create(engine::Size size, engine::Vec2 position, User* user, ScoreboardType type);
    ~ScoreboardLayer() override;

    // Asks the server for both lists of one quiz (quizId > 0) or overall (0), and shows the loading
    // look until the answer.
    void fetchScores(int quizId);
    // The caption "STAGE n".
    void setStage(int n);

    void highscoresLoading();
    void highscoresLoaded();
    void onHttpRequestCompleted(engine::HttpClient* client, engine::HttpResponse* response);

    void top25Pressed(engine::Ref* sender, TouchEventType type);
    void friendsPressed(engine::Ref* sender, TouchEventType type);
    // The login panel takes the player's line's place on the friends tab while logged out.
    void showHideFbLayer();
    // Fills the player's line from the tab shown.
    void updateMe();

    // Decimal text right-aligned in 7 characters filled with '0'; a longer number in full.
    [[nodiscard]] static std::string zeroPadNumber(int value);

    // ---- Table data source and delegate ----
    engine::Size cellSizeForTable(engine::ui::TableView* table) override;
    engine::ui::TableViewCell* tableCellAtIndex(engine::ui::TableView* table, std::ptrdiff_t idx) override;
    std::ptrdiff_t numberOfCellsInTableView(engine::ui::TableView* table) override;
    void tableCellTouched(engine::ui::TableView* table, engine::ui::TableViewCell* cell) override;
    void scrollViewDidScroll(engine::ui::ScrollView* view) override;

    [[nodiscard]] ScoreboardType getScoreboardType() const { return scoreboardType; }
    [[nodiscard]] int getStage() const { return stage; }
    [[nodiscard]] engine::ui::TableView* getTableView() const { return tableView; }

    [[nodiscard]] const char* getTypeName() const override { return "ScoreboardLayer"; }

    // Which tab every panel shows: the friends list when set. Each new panel sets it from the
    // Facebook login state; a tab press on any panel changes it.
    static bool showingFriends;

    // The quiz whose scores a PER_QUIZ panel shows (not owned; the embedding scene sets it and keeps
    // it alive). Only its no_of_questions is read.
    Quiz* currentQuiz = nullptr;

protected:
    ScoreboardLayer(User* player, ScoreboardType type);
    bool initWithSizeAndPosition(engine::Size size, engine::Vec2 position);

private:
    using ScoreList = std::vector<std::unique_ptr<ScoreItem>>;

    [[nodiscard]] const ScoreList& shownList() const { return showingFriends ? friendScores : globalScores; }
    [[nodiscard]] std::string answeredText(int correct) const;
    [[nodiscard]] engine::Node* myScoreChild(const std::string& name) const;
    void moveSelection(engine::Node* icon, float offsetX);
    void tabPressed(bool friends);

    int stage = 0;
    ScoreboardType scoreboardType = ScoreboardType::OVERALL;
    ScoreList globalScores;
    ScoreList friendScores;
    [[maybe_unused]] User* user = nullptr; // not owned; kept only

    // All owned by the node tree.
    engine::Sprite* header = nullptr;
    engine::Sprite* card = nullptr;
    engine::LayerColor* myScoreLayer = nullptr;
    engine::ui::TableView* tableView = nullptr;
    FacebookLayer* fbLayer = nullptr;
    LoadingIndicator* loadingIndicator = nullptr;

    int myFriendsScore = 0;
    int myFriendsCorrect = 0;
    std::string myFriendsRankLabel;
    int myGlobalScore = 0;
    int myGlobalCorrect = 0;
    std::string myGlobalRankLabel;
    // Whether the last accepted answer carried the player's own standing, one flag per list, so a
    // tab whose standing did not come says "Unranked" instead of showing another quiz's numbers.
    bool hasMyFriendsScore = false;
    bool hasMyGlobalScore = false;

    // Cancels this panel's requests when it goes.
    engine::HttpOwner requests;
};
