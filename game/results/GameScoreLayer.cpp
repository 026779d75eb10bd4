#include "game/results/GameScoreLayer.h"

#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/events/Event.h"
#include "engine/events/EventDispatcher.h"
#include "engine/scene/Label.h"
#include "engine/scene/LayerColor.h"
#include "game/app/Globals.h"
#include "game/store/Patch.h"
#include "game/store/Quiz.h"
#include "game/store/User.h"
#include "game/sync/ScoreUpload.h"
#include "game/ui/BaseScene.h"

namespace
{
constexpr float kWidth = 100.f;
constexpr float kHeight = 60.f;
constexpr float kCaptionFontSize = 6.f;
constexpr float kValueFontSize = 10.f;
constexpr float kLineStep = 15.f;
constexpr float kColumnGap = 20.f;
constexpr float kCaptionWidth = 40.f;
constexpr float kValueWidth = 50.f;
constexpr const char* kCaptionFont = "fonts/american-typewriter.ttf";
constexpr const char* kValueFont = "fonts/Brandon_bld.otf";
const engine::Color4B kTextColour(59, 104, 151, 255);

engine::Label* makeCaption(const std::string& text, float y)
{
    auto* label = engine::Label::createWithTTF(text, kCaptionFont, kCaptionFontSize);
    label->setAnchorPoint({1.f, 0.5f});
    label->setTextColor(kTextColour);
    label->setMaxLineWidth(kCaptionWidth);
    // One line each, as the values beside them: "overall rank" is a little wider than the column in
    // the caption font, and wrapped it would stand on two rows against one value.
    label->enableWrap(false);
    label->setOverflow(engine::Label::Overflow::SHRINK);
    label->setHorizontalAlignment(engine::TextHAlignment::RIGHT);
    label->setPosition(kWidth / 2 - 10, y);
    return label;
}

// A value sits in the 50 points right of its caption, its right edge on the box's. Each is one
// line: a rank label from the server may hold spaces, and wrapping it would stack it over the
// line below instead of shrinking or running past the box.
engine::Label* makeValue(const std::string& text, const engine::Label* caption, bool shrink)
{
    auto* label = engine::Label::createWithTTF(text, kValueFont, kValueFontSize);
    label->setAnchorPoint({1.f, 0.5f});
    label->setTextColor(kTextColour);
    label->setMaxLineWidth(kValueWidth);
    label->enableWrap(false);
    label->setHorizontalAlignment(engine::TextHAlignment::LEFT);
    if (shrink)
        label->setOverflow(engine::Label::Overflow::SHRINK);
    label->setPosition(caption->getPositionX() + caption->getContentSize().width + kColumnGap,
                       caption->getPositionY());
    return label;
}
} // namespace

GameScoreLayer* GameScoreLayer::create()
{
    auto* layer = new GameScoreLayer();
    if (layer->init())
    {
        layer->autorelease();
        return layer;
    }
    delete layer;
    return nullptr;
}

GameScoreLayer::~GameScoreLayer() = default;

bool GameScoreLayer::init()
{
    if (!Layer::init())
        return false;
    setContentSize({kWidth, kHeight});

    auto* box = engine::LayerColor::create(engine::Color4B(255, 255, 255, 255), kWidth, kHeight);
    box->setName("scoreBox");
    box->setIgnoreAnchorPointForPosition(false);
    box->setAnchorPoint({0.5f, 0.5f});
    box->setPosition(0.5f, 1.f);
    addChild(box);

    auto* youGot = makeCaption("you got", kHeight);
    auto* youScored = makeCaption("you scored", youGot->getPositionY() - kLineStep);
    auto* overall = makeCaption("overall rank", youScored->getPositionY() - kLineStep);
    auto* friends = makeCaption("friends rank", overall->getPositionY() - kLineStep);
    for (engine::Label* caption : {youGot, youScored, overall, friends})
        box->addChild(caption);

    // Placeholders until the card fills the panel.
    youGotLabel = makeValue("10/15", youGot, false);
    scoreLabel = makeValue("00097373", youScored, true);
    overallRankLabel = makeValue("Calculating..", overall, true);
    friendsRankLabel = makeValue("Calculating..", friends, false);
    for (engine::Label* value : {youGotLabel, scoreLabel, overallRankLabel, friendsRankLabel})
        box->addChild(value);
    return true;
}

void GameScoreLayer::setYouGot(int correct, int total)
{
    youGotLabel->setString(patch::to_string(correct) + "/" + patch::to_string(total));
}

void GameScoreLayer::setScore(int score)
{
    scoreLabel->setString(zeroPadNumber(score));
}

void GameScoreLayer::setOverallRank(const std::string& text)
{
    overallRankLabel->setString(text);
}

void GameScoreLayer::setFriendsRank(const std::string& text)
{
    friendsRankLabel->setString(text);
}

std::string GameScoreLayer::zeroPadNumber(int value)
{
    return BaseScene::zeroPadNumber(value);
}

void GameScoreLayer::submitScore(Quiz* quiz)
{
    uploadingQuiz = quiz;
    // Whichever sender's upload of this result is accepted, the card on screen shows its ranks: the
    // background re-send after a return to the foreground, too.
    engine::Director::getInstance()->getEventDispatcher()->addCustomEventListener(
        kScoreUploadAcceptedEvent,
        [this](engine::EventCustom* event)
        {
            const auto* accepted = static_cast<const ScoreUploadAccepted*>(event->getUserData());
            if (uploadingQuiz && accepted && accepted->target.quizId == uploadingQuiz->id &&
                accepted->target.userId == User::getInstance().id)
                showAcceptedRanks(accepted->reply);
        },
        this);
    if (!quiz->storedResult().uploadable)
    {
        engine::log("Quiz %d: the stored result is not complete; it is not sent", quiz->id);
        setOverallRank(kNotSentYet);
        setFriendsRank(kNotSentYet);
        return;
    }
    // Tied to no sender: leaving the card never cancels the upload, and its answer marks the stored
    // progress whatever has become of the card; the watcher lets only a living panel hear it.
    sendScoreUpload(Globals::BASE_URL(),
                    *quiz,
                    User::getInstance(),
                    watcher,
                    [this](const ServerApi::ScoreUploadReply& reply)
                    { onScoreSubmittedHttpRequestCompleted(reply); });
}

void GameScoreLayer::onScoreSubmittedHttpRequestCompleted(const ServerApi::ScoreUploadReply& reply)
{
    // Off screen (the question scene is being taken down) the panel shows nothing more.
    if (!uploadingQuiz)
        return;
    if (reply.accepted)
    {
        showAcceptedRanks(reply);
        return;
    }
    // Nothing is being calculated any more: the result waits for the background re-send. A re-send
    // accepted before this answer came has said all there is to say.
    if (ranksShown)
        return;
    setOverallRank(kNotSentYet);
    setFriendsRank(kNotSentYet);
}

void GameScoreLayer::showAcceptedRanks(const ServerApi::ScoreUploadReply& reply)
{
    ranksShown = true;
    uploadingQuiz->gameState->uploaded = true; // stored already; the scene's copy follows
    if (!reply.shareUrl.empty())
        shareUrl = reply.shareUrl;
    if (reply.overallRank.action == ServerApi::RankLabel::Action::SHOW)
        setOverallRank(reply.overallRank.text);
    if (reply.friendsRank.action == ServerApi::RankLabel::Action::SHOW)
        setFriendsRank(reply.friendsRank.text);
}

void GameScoreLayer::cleanup()
{
    Layer::cleanup();
    // The question scene is going, and the quiz it lent with it; an answer still on its way only
    // marks the stored progress.
    uploadingQuiz = nullptr;
}
