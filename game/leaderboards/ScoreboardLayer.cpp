#include "game/leaderboards/ScoreboardLayer.h"

#include "engine/core/Director.h"
#include "engine/scene/Label.h"
#include "engine/scene/Sprite.h"
#include "engine/services/Services.h"
#include "engine/services/Settings.h"
#include "engine/ui/Button.h"
#include "game/app/GameApplication.h"
#include "game/app/Globals.h"
#include "game/app/Plugins.h"
#include "game/leaderboards/HighscoreTableViewCell.h"
#include "game/store/Patch.h"
#include "game/store/Quiz.h"
#include "game/store/User.h"
#include "game/sync/ServerApi.h"
#include "game/ui/BaseScene.h"
#include "game/ui/FacebookLayer.h"
#include "game/ui/LoadingIndicator.h"
#include "game/ui/NodeTable.h"

#include <algorithm>
#include <array>

// Static, so panels alive at the same time share one tab choice, and building a new panel
// overwrites it with the login state.
bool ScoreboardLayer::showingFriends = false;

namespace
{
constexpr const char* kBodyFont = "fonts/WhitneyMedium.ttf";
constexpr const char* kCaptionFont = "fonts/Brandon_blk.otf";
const engine::Color4B kWhite{255, 255, 255, 255};
const engine::Color4B kGrey{166, 166, 166, 255};
constexpr std::size_t kZeroPadWidth = 7;
constexpr float kCellWidth = 300.f;
constexpr float kCellHeight = 20.f;
constexpr float kMyScoreHeight = 17.f;

// The tags of a row's labels; a recycled cell gets new texts through them.
enum RowTag
{
    kPositionTag = 1,
    kNameTag = 2,
    kScoreTag = 3,
    kAnsweredTag = 4,
};

engine::Label* makeLabel(const std::string& text, const char* font, float size, engine::Color4B colour)
{
    auto* label = engine::Label::createWithTTF(text, font, size);
    label->setTextColor(colour);
    return label;
}

using NodeTable::Kind;
using Align = engine::TextHAlignment;
const engine::Color3B kBlue3{17, 168, 233};
const engine::Color3B kWhite3{255, 255, 255};

// The header's caption, after its two buttons.
// clang-format off
const NodeTable::Row kHeaderLayout[] = {
//   kind         name                 picture text font          size colour   anchor     at      offset  z
    {Kind::Label, "stageResultsLabel", "",     "",  kCaptionFont, 8,   kWhite3, {0, 0.5f}, {0, 0.5f}, {5, 0}, 1},
};
// clang-format on

// The player's own row at the top of the card. The rank text starts 20 points right of the "Me"
// label's centre, so a long one grows away from "Me" instead of over it; the overall board has no
// answered count, so its score sits in the middle of the row.
std::array<NodeTable::Row, 6> myRowLayout(ScoreboardType type)
{
    const float scoreY = type == ScoreboardType::PER_QUIZ ? 3.f : 0.f;
    // clang-format off
    return {{
    //   kind          name                       picture                     text  font       size colour   anchor        at           offset       z  align         wrap opacity
        {Kind::Label,  "myUsernameLabel",         "",                         "Me", kBodyFont, 10,  kBlue3,  {0.5f, 0.5f}, {0, 0.5f},   {24, 0}},
        {Kind::Label,  "myScoreLabel",            "",                         "",   kBodyFont, 8,   kBlue3,  {1, 0.5f},    {1, 0.5f},   {-2, scoreY}, 0, Align::RIGHT},
        {Kind::Label,  "myQuestionsCorrectLabel", "",                         "",   kBodyFont, 6,   kWhite3, {1, 0.5f},    {1, 0.5f},   {-2, -4},    0, Align::RIGHT},
        {Kind::Label,  "myPositionLabel",         "",                         "",   kBodyFont, 8,   kWhite3, {0, 0.5f},    {0, 0.5f},   {44, 0}},
        {Kind::Label,  "",                        "",                         "SCORE", kBodyFont, 5, kBlue3, {1, 0.5f},    {1, 0.5f},   {-2, -12},   0, Align::RIGHT},
        {Kind::Sprite, "",                        "highscores/me-divider.png", "",  "",        0,   kWhite3, {0.5f, 0.5f}, {0.5f, 0},   {0, 0},      0, Align::LEFT, 0, 100},
    }};
    // clang-format on
}

void setText(engine::Node* parent, int tag, const std::string& text)
{
    if (auto* label = dynamic_cast<engine::Label*>(parent->getChildByTag(tag)))
        label->setString(text);
}

// The name's 90 points reach past where a seven-digit score begins, so a long name ran into the
// score; it stops a little before the score's first digit instead. Worked out again at every use of
// the cell, as a reused cell may now show a longer score than the row it was made for.
void fitNameToScore(engine::Label* name, engine::Label* score)
{
    if (!name || !score)
        return;
    const engine::TextLayout& layout = score->getLayout();
    const float scoreLeft = score->getPositionX() + (layout.lines.empty() ? 0.f : layout.lines[0].x);
    name->setMaxLineWidth(std::clamp(scoreLeft - name->getPositionX() - 3, 40.f, 90.f));
}
} // namespace

ScoreboardLayer::ScoreboardLayer(User* player, ScoreboardType type)
    : scoreboardType(type)
    , user(player)
{
}

// The result is autoreleased, so the caller has to add it to a parent to keep it. Null means the
// base layer could not be initialised, the one failure that the init reports.
ScoreboardLayer*
ScoreboardLayer::create(engine::Size size, engine::Vec2 position, User* user, ScoreboardType type)
{
    auto* layer = new ScoreboardLayer(user, type);
    if (layer->initWithSizeAndPosition(size, position))
    {
        layer->autorelease();
        return layer;
    }
    delete layer;
    return nullptr;
}

// create() also deletes a layer whose init stopped before the table was made, which is the case
// the null test covers.
ScoreboardLayer::~ScoreboardLayer()
{
    // The table is a child and may briefly outlive this object's own parts while the node tree
    // unwinds; it must not reach back into them.
    if (tableView)
    {
        tableView->setDataSource(nullptr);
        tableView->setDelegate(nullptr);
    }
}

bool ScoreboardLayer::initWithSizeAndPosition(engine::Size size, engine::Vec2 position)
{
    if (!initWithColor(engine::Color4B(0, 0, 0, 0), size.width, size.height))
        return false;

    using TouchType = engine::ui::Widget::TouchEventType;
    header = engine::Sprite::create("highscores/highscores_header.png");
    header->setPosition(position);
    header->setName("highscoreHeader");
    addChild(header);
    const engine::Size hdr = header->getContentSize();

    auto* top25 = engine::ui::Button::create("highscores/top250_icon.png");
    top25->setPosition(hdr.width - top25->getContentSize().width / 2 - 6, hdr.height / 2);
    top25->setName("top25");
    top25->addTouchEventListener([this](engine::Ref* sender, TouchType type) { top25Pressed(sender, type); });
    header->addChild(top25, 10);

    auto* friends = engine::ui::Button::create("highscores/facebook_friends_icon.png");
    friends->setPosition(top25->getPositionX() - 35, hdr.height / 2);
    friends->setName("fbFriends");
    friends->addTouchEventListener([this](engine::Ref* sender, TouchType type)
                                   { friendsPressed(sender, type); });
    header->addChild(friends, 10);

    NodeTable::build(*header, kHeaderLayout);

    const engine::Size vs = engine::Director::getInstance()->getVisibleSize();
    const engine::Vec2 vo = engine::Director::getInstance()->getVisibleOrigin();
    card = engine::Sprite::create(scoreboardType == ScoreboardType::PER_QUIZ
                                      ? "highscores/highscores_background.png"
                                      : "highscores/highscores_background_overall.png");
    card->setAnchorPoint({0.5f, 1.f});
    card->setName("highscoreBg");
    card->setPosition(vs.width / 2 + vo.x, header->getPositionY() - hdr.height / 2);
    addChild(card);
    const engine::Size bg = card->getContentSize();

    myScoreLayer =
        engine::LayerColor::create(engine::Color4B(0, 0, 0, 0), std::max(0.f, bg.width - 5), kMyScoreHeight);
    myScoreLayer->setIgnoreAnchorPointForPosition(false);
    myScoreLayer->setAnchorPoint({0.5f, 1.f});
    myScoreLayer->setName("myScoreLayer");
    myScoreLayer->setPosition(bg.width / 2, bg.height);
    card->addChild(myScoreLayer);
    const engine::Size msl = myScoreLayer->getContentSize();

    const std::array<NodeTable::Row, 6> myRow = myRowLayout(scoreboardType);
    NodeTable::build(*myScoreLayer, myRow.data(), myRow.size());

    loadingIndicator = LoadingIndicator::create();
    loadingIndicator->setPosition(bg.width / 2, bg.height / 2);
    card->addChild(loadingIndicator);

    // Never negative: a card picture that failed to load measures (0, 0).
    tableView = engine::ui::TableView::create(
        this, {std::max(0.f, bg.width - 5), std::max(0.f, bg.height - 10 - msl.height)});
    tableView->setName("scoresTable");
    tableView->setDirection(engine::ui::ScrollView::Direction::VERTICAL);
    tableView->setIgnoreAnchorPointForPosition(false);
    tableView->setAnchorPoint({0.5f, 1.f});
    tableView->setPosition(bg.width / 2, myScoreLayer->getPositionY() - msl.height - 10);
    tableView->setDelegate(this);
    card->addChild(tableView);

    showingFriends = plugins::facebook().isLoggedIn();

    // The highlight starts under the icon of the list shown first.
    auto* selection = engine::Sprite::create("highscores/highscores_selection_overlay.png");
    selection->setName("selection");
    header->addChild(selection, 5);
    if (showingFriends)
        moveSelection(friends, 0);
    else
        moveSelection(top25, 3);

    fbLayer = FacebookLayer::create();
    fbLayer->setIgnoreAnchorPointForPosition(false);
    fbLayer->setAnchorPoint({0.5f, 0.5f});
    fbLayer->setPosition(bg.width / 2, bg.height / 2 + 15);
    fbLayer->setName("fbLayer");
    fbLayer->setVisible(false);
    card->addChild(fbLayer);

    showHideFbLayer();
    return true;
}

// The offset nudges the highlight sideways, 0 for the friends icon and 3 for the other. tabPressed
// must pass the same values as the init, or the highlight would shift when the current tab is
// pressed again.
void ScoreboardLayer::moveSelection(engine::Node* icon, float offsetX)
{
    if (auto* selection = header->getChildByName("selection"))
        selection->setPosition(icon->getPositionX() + offsetX, header->getContentSize().height / 2);
}

// Changes the stored number and the caption only; new scores need a call to fetchScores.
void ScoreboardLayer::setStage(int n)
{
    stage = n;
    if (auto* caption = dynamic_cast<engine::Label*>(header->getChildByName("stageResultsLabel")))
        caption->setString("STAGE " + patch::to_string(n));
}

void ScoreboardLayer::fetchScores(int quizId)
{
    highscoresLoading();
    loadingIndicator->startAnimating();

    const std::string deviceId = engine::settings().getStringForKey(Globals::kDeviceIdKey);
    // The stored token arrives with the profile, a moment after the login; until then the plug-in's
    // own token (the one the profile will store) lets the friends list come with the first request.
    std::string token;
    if (plugins::facebook().isLoggedIn())
    {
        token = User::getInstance().fb_access_token;
        if (token.empty())
            token = plugins::facebook().getAccessToken();
    }
    // The board asked for follows the quiz id alone; the keys read follow the panel's kind.
    const auto board = quizId == 0 ? ServerApi::LeaderboardType::ALL : ServerApi::LeaderboardType::QUIZ;

    auto* request = engine::HttpRequest::create();
    request->setRequestType(engine::HttpRequest::Type::GET);
    request->setUrl(ServerApi::scoreboardUrl(Globals::BASE_URL(),
                                             ServerApi::leaderboardQuery(deviceId, token, board, quizId)));
    request->setTag("GET test1");
    request->setMaxResponseBytes(ServerApi::kMaxReplyBodyBytes);
    request->setResponseCallback([this](engine::HttpClient* client, engine::HttpResponse* response)
                                 { onHttpRequestCompleted(client, response); });
    // Only the newest request may answer: an older one is for a quiz no longer in view.
    requests.cancelRequests();
    request->setOwner(requests);
    engine::http().send(request);
}

void ScoreboardLayer::onHttpRequestCompleted(engine::HttpClient*, engine::HttpResponse* response)
{
    loadingIndicator->stopAnimating();
    // Follows the panel and not the id that was sent: a per-quiz panel calling fetchScores(0)
    // would ask for the overall board but read the quiz keys.
    const auto keys = scoreboardType == ScoreboardType::PER_QUIZ ? ServerApi::LeaderboardType::QUIZ
                                                                 : ServerApi::LeaderboardType::ALL;
    const ServerApi::LeaderboardReply reply = ServerApi::readLeaderboard(ServerApi::fromHttp(response), keys);
    // A failed answer changes nothing: the rows and the player's line shown stay as they were.
    if (reply.accepted)
    {
        // Both lists come from the same reply, which is why switching tabs needs no request. The
        // old items are destroyed here; cells hold no pointer to them, only label texts. The table
        // is reloaded after the refill because it then asks for its count and cells from these
        // lists.
        globalScores.clear();
        friendScores.clear();
        for (const ServerApi::LeaderboardEntry& entry : reply.globalScores)
            globalScores.push_back(std::make_unique<ScoreItem>(
                entry.score, entry.displayName, entry.pictureUrl, entry.correctAnswers, false));
        for (const ServerApi::LeaderboardEntry& entry : reply.friendScores)
            friendScores.push_back(std::make_unique<ScoreItem>(
                entry.score, entry.displayName, entry.pictureUrl, entry.correctAnswers, entry.invitable));

        // When the player has no entry, the numbers of an earlier reply stay in the fields, so
        // they may be read only after testing this flag, as updateMe does. The global fields
        // follow the same rule.
        hasMyFriendsScore = reply.myFriendsScore.present;
        if (hasMyFriendsScore)
        {
            myFriendsScore = reply.myFriendsScore.score;
            myFriendsCorrect = reply.myFriendsScore.correctAnswers;
            myFriendsRankLabel = reply.myFriendsScore.rankLabel;
        }
        hasMyGlobalScore = reply.myGlobalScore.present;
        if (hasMyGlobalScore)
        {
            myGlobalScore = reply.myGlobalScore.score;
            myGlobalCorrect = reply.myGlobalScore.correctAnswers;
            myGlobalRankLabel = reply.myGlobalScore.rankLabel;
        }
        tableView->reloadData();
        updateMe();
    }
    // Needed after a rejected reply too, since fetchScores hid the table and the player's line.
    highscoresLoaded();
}

// The login panel is not touched here; its visibility is decided in showHideFbLayer.
void ScoreboardLayer::highscoresLoading()
{
    tableView->setVisible(false);
    myScoreLayer->setVisible(false);
}

// Shows both parts first and corrects afterwards: on the friends tab showHideFbLayer may have to
// hide the player's line again in favour of the login panel. The other order would leave both
// visible.
void ScoreboardLayer::highscoresLoaded()
{
    tableView->setVisible(true);
    myScoreLayer->setVisible(true);
    if (showingFriends)
        showHideFbLayer();
}

// Leaves exactly one of the login panel and the player's line visible. The panel wins only on the
// friends tab with nobody logged in, and the login state is asked for afresh on each call.
void ScoreboardLayer::showHideFbLayer()
{
    const bool loginPanel = showingFriends && !plugins::facebook().isLoggedIn();
    fbLayer->setVisible(loginPanel);
    myScoreLayer->setVisible(!loginPanel);
}

// Acts once per press, when the touch ends on the icon; the other phases are ignored.
void ScoreboardLayer::top25Pressed(engine::Ref*, TouchEventType type)
{
    if (type == TouchEventType::ENDED)
        tabPressed(false);
}

void ScoreboardLayer::friendsPressed(engine::Ref*, TouchEventType type)
{
    if (type == TouchEventType::ENDED)
        tabPressed(true);
}

// The flag has to change before the last three calls: showHideFbLayer and updateMe read it, and
// the reload fetches its rows anew. Without an application object the tab still switches, just
// without the click sound.
void ScoreboardLayer::tabPressed(bool friends)
{
    if (auto* app = GameApplication::shared())
        app->playSoundEffect(Globals::GENERAL_CLICK_1);
    if (friends)
        moveSelection(header->getChildByName("fbFriends"), 0);
    else
        moveSelection(header->getChildByName("top25"), 3);
    showingFriends = friends;
    showHideFbLayer();
    tableView->reloadData();
    updateMe();
}

engine::Node* ScoreboardLayer::myScoreChild(const std::string& name) const
{
    return myScoreLayer->getChildByName(name);
}

// Seven right answers in a quiz of ten give "answered: 7/10", or "answered: 7" when no quiz is
// set.
std::string ScoreboardLayer::answeredText(int correct) const
{
    // Without a quiz there is no "out of" to show.
    if (!currentQuiz)
        return "answered: " + patch::to_string(correct);
    return "answered: " + patch::to_string(correct) + "/" + patch::to_string(currentQuiz->no_of_questions);
}

// Fills the player's line from the friends or the global fields, depending on the tab. Nothing
// changes unless all four labels are found, so the line is never half updated.
void ScoreboardLayer::updateMe()
{
    auto* name = dynamic_cast<engine::Label*>(myScoreChild("myUsernameLabel"));
    auto* score = dynamic_cast<engine::Label*>(myScoreChild("myScoreLabel"));
    auto* position = dynamic_cast<engine::Label*>(myScoreChild("myPositionLabel"));
    auto* correct = dynamic_cast<engine::Label*>(myScoreChild("myQuestionsCorrectLabel"));
    if (!name || !score || !position || !correct)
        return;

    // The name label doubles as the status text. The other three labels are hidden because they
    // may still hold the values of another tab or an earlier reply.
    if (!(showingFriends ? hasMyFriendsScore : hasMyGlobalScore))
    {
        name->setString("Unranked");
        score->setVisible(false);
        position->setVisible(false);
        correct->setVisible(false);
        return;
    }
    score->setString(zeroPadNumber(showingFriends ? myFriendsScore : myGlobalScore));
    position->setString(showingFriends ? myFriendsRankLabel : myGlobalRankLabel);
    // Skipped in an overall panel, where the label is still made visible below but has no text to
    // show.
    if (scoreboardType == ScoreboardType::PER_QUIZ)
        correct->setString(answeredText(showingFriends ? myFriendsCorrect : myGlobalCorrect));
    // Puts back what the unranked case changed, since the same labels serve both tabs and
    // successive replies.
    name->setString("Me");
    score->setVisible(true);
    position->setVisible(true);
    correct->setVisible(true);
}

std::string ScoreboardLayer::zeroPadNumber(int value)
{
    return BaseScene::zeroPadNumber(value, kZeroPadWidth);
}

engine::Size ScoreboardLayer::cellSizeForTable(engine::ui::TableView*)
{
    return {kCellWidth, kCellHeight};
}

// Takes its count from shownList, as tableCellAtIndex does for its rows; the two must agree or the
// table would ask for rows that do not exist.
std::ptrdiff_t ScoreboardLayer::numberOfCellsInTableView(engine::ui::TableView*)
{
    return std::ptrdiff_t(shownList().size());
}

engine::ui::TableViewCell* ScoreboardLayer::tableCellAtIndex(engine::ui::TableView* table, std::ptrdiff_t idx)
{
    const ScoreList& list = shownList();
    // The table fills from the bottom up; counting back from the end puts the first row on top.
    const std::ptrdiff_t row = std::ptrdiff_t(list.size()) - 1 - idx;
    if (row < 0 || row >= std::ptrdiff_t(list.size()))
        return nullptr;
    const ScoreItem& item = *list[std::size_t(row)];
    const bool perQuiz = scoreboardType == ScoreboardType::PER_QUIZ;
    const std::string position = patch::to_string(row + 1) + ".";

    if (engine::ui::TableViewCell* cell = table->dequeueCell())
    {
        setText(cell, kPositionTag, position);
        setText(cell, kNameTag, item.displayName);
        setText(cell, kScoreTag, zeroPadNumber(item.score));
        fitNameToScore(dynamic_cast<engine::Label*>(cell->getChildByTag(kNameTag)),
                       dynamic_cast<engine::Label*>(cell->getChildByTag(kScoreTag)));
        if (perQuiz)
            setText(cell, kAnsweredTag, answeredText(item.questionsCorrect));
        return cell;
    }

    auto* cell = HighscoreTableViewCell::create();
    const float h = cell->getContentSize().height;

    auto* positionLabel = makeLabel(position, kBodyFont, 8, kWhite);
    positionLabel->setAnchorPoint({0.f, 0.f});
    positionLabel->setPosition(0, 0);
    cell->addChild(positionLabel, 0, kPositionTag);

    auto* scoreLabel = makeLabel(zeroPadNumber(item.score), kBodyFont, 8, kWhite);
    scoreLabel->setAnchorPoint({0.f, 0.f});
    scoreLabel->setPosition(87, h / 2);
    scoreLabel->setMaxLineWidth(50);
    scoreLabel->setHorizontalAlignment(engine::TextHAlignment::RIGHT);

    auto* nameLabel = makeLabel(item.displayName, kBodyFont, 8, kWhite);
    nameLabel->setAnchorPoint({0.f, 0.f});
    nameLabel->setPosition(16, h / 2);
    nameLabel->enableWrap(false);
    nameLabel->setOverflow(engine::Label::Overflow::SHRINK);
    fitNameToScore(nameLabel, scoreLabel);
    // Names come from Facebook profiles: any script, any length, line breaks and control
    // characters included. One line, cut with an ellipsis, keeps the row a row.
    nameLabel->setSingleLine(true);
    cell->addChild(nameLabel, 0, kNameTag);
    cell->addChild(scoreLabel, 0, kScoreTag);

    if (perQuiz)
    {
        auto* answered = makeLabel(answeredText(item.questionsCorrect), kBodyFont, 5, kGrey);
        answered->setAnchorPoint({0.f, 0.f});
        answered->setPosition(87, h / 2 - 4);
        answered->setMaxLineWidth(50);
        answered->setHorizontalAlignment(engine::TextHAlignment::RIGHT);
        cell->addChild(answered, 0, kAnsweredTag);
    }

    auto* separator = engine::Sprite::create("highscores/dots-sep.png");
    separator->setAnchorPoint({0.f, 0.5f});
    separator->setPosition(0, h / 2 - 5);
    cell->addChild(separator);
    return cell;
}

// Touching a row has no effect.
void ScoreboardLayer::tableCellTouched(engine::ui::TableView*, engine::ui::TableViewCell*)
{
}

// Scrolling needs no bookkeeping here, as the table asks for its cells through tableCellAtIndex.
void ScoreboardLayer::scrollViewDidScroll(engine::ui::ScrollView*)
{
}
