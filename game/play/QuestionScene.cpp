#include "game/play/QuestionScene.h"

#include "engine/actions/ActionInstant.h"
#include "engine/actions/ActionInterval.h"
#include "engine/actions/OrbitCamera.h"
#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/events/EventDispatcher.h"
#include "engine/events/EventListener.h"
#include "engine/events/KeyEvents.h"
#include "engine/scene/Label.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/services/Audio.h"
#include "engine/services/Services.h"
#include "engine/ui/Button.h"
#include "game/app/GameApplication.h"
#include "game/app/Globals.h"
#include "game/app/Navigator.h"
#include "game/app/Plugins.h"
#include "game/play/AnswerButton.h"
#include "game/play/HalfTimeBreak.h"
#include "game/play/QuestionCard.h"
#include "game/play/QuizRules.h"
#include "game/play/Scoring.h"
#include "game/results/EndOfRidizoro.h"
#include "game/results/EndOfStage.h"
#include "game/store/GameState.h"
#include "game/store/Quiz.h"
#include "game/ui/CardFit.h"
#include "game/ui/Dialog.h"
#include "game/ui/NodeTable.h"
#include "game/ui/ReportButton.h"

#include <algorithm>
#include <cstdlib>

namespace
{
using CardFit::cardScale;
using CardFit::kCardScale;
using CardFit::kCardTopMargin;
constexpr float kFeedbackSeconds = 1.0f;
// How long "Thanks! We will check it." stays on a stage's card after a yes in the report box.
constexpr float kThanksSeconds = 1.0f;
constexpr float kRewardDelaySeconds = 0.5f;
// The count-up shows about 60 changes over half a second.
constexpr int kCountUpSteps = 60;
// 0.5 / 60 is about 8.3 ms between two changes.
constexpr float kCountUpInterval = 0.5f / kCountUpSteps;

// The flip callbacks pass one of these two names to roundCompleteFlipAnimation(), which picks the
// card to turn in by it.
constexpr const char* kEndOfRound = "end_of_round";
constexpr const char* kEndOfGame = "end_of_game";

constexpr const char* kCountdownKey = "questionTimerCountdown";
constexpr const char* kCountUpKey = "increaseScore";
constexpr const char* kNextQuestionKey = "runNextQuestion";
constexpr const char* kContinueKey = "continueToNextRound";
constexpr const char* kHeldDialogKey = "removeHeldWriteDialog";
// Longer than a dialog's closing animation.
constexpr float kDialogCloseSeconds = 1.0f;

using NodeTable::Kind;

// Off the card's top left corner (the clock takes the right one).
// clang-format off
const NodeTable::Row kMenuLayout[] = {
//   kind                 name          picture                       text font size colour anchor        at      offset     z  align                         wrap opacity scale
    {Kind::PictureButton, "menuButton", "quizscreen/menu_button.png", "",  "", 0,   {},    {0.5f, 0.5f}, {0, 1}, {-10, 20}, 0, engine::TextHAlignment::LEFT, 0,   255,    1.5f},
};

// The score, under the title, over everything but the boxes.
const NodeTable::Row kScoreLayout[] = {
//   kind         name          picture text font                        size colour           anchor        at      offset    z
    {Kind::Label, "scoreLabel", "",     "",  "fonts/WhitneyMedium.ttf", 8,   {255, 255, 255}, {0.5f, 0.5f}, {0, 0}, {0, -18}, 100},
};
// clang-format on

bool touchEnded(engine::ui::Widget::TouchEventType type)
{
    return type == engine::ui::Widget::TouchEventType::ENDED;
}
} // namespace

// ---- Creation ------------------------------------------------------------------------------------

engine::Scene* QuestionScene::createScene(int quizId)
{
    // The layer is made first, so a quiz that cannot be played leaves no empty scene behind.
    QuestionScene* layer = QuestionScene::create(quizId);
    if (!layer)
        return nullptr;
    auto* scene = engine::Scene::create();
    scene->addChild(layer);
    return scene;
}

QuestionScene* QuestionScene::create(int quizId)
{
    auto* scene = new QuestionScene();
    if (scene->initWithQuizId(quizId))
    {
        scene->autorelease();
        return scene;
    }
    // Deleting runs the destructor, which takes back the quizInProgress flag that initWithQuizId()
    // sets early.
    delete scene;
    return nullptr;
}

bool QuestionScene::initWithQuizId(int quizId)
{
    if (!BaseScene::init())
        return false;
    if (app)
        app->quizInProgress = true;

    quiz = std::make_unique<Quiz>(quizId, true);
    if (quiz->questions.empty())
    {
        engine::log("Quiz %d has no questions to play", quizId);
        return false;
    }

    // Progress stored by an older game may count an answer its log lacks; the log is what the
    // server gets, so the result card must show the same.
    quiz->gameState->rebuildFromAnswerLog();
    displayQuestion();
    roundBreakShown = false;
    postSetupUI();

    plugins::adColony().setListener(this);
    plugins::chartboost().setListener(this);

    // Heard only while this scene is the one shown, not while it fades in or out.
    engine::EventDispatcher* dispatcher = engine::Director::getInstance()->getEventDispatcher();
    dispatcher->addCustomEventListener(
        engine::kBackKeyEvent, [this](engine::EventCustom*) { keyPressed(0); }, this);
    // A player who made room while away finds the quiz going on.
    dispatcher->addCustomEventListener(
        GameApplication::kForegroundEvent, [this](engine::EventCustom*) { retryHeldWrite(); }, this);
    for (int digit = 1; digit <= 4; ++digit)
        dispatcher->addCustomEventListener(
            engine::kDigitKeyEvents[static_cast<std::size_t>(digit - 1)],
            [this, digit](engine::EventCustom*) { keyPressed(digit); },
            this);
    return true;
}

QuestionScene::~QuestionScene()
{
    quiz.reset(); // the quiz releases its questions and game state
    plugins::adColony().forgetListener(this);
    plugins::chartboost().forgetListener(this);
    if (app)
    {
        app->quizInProgress = false;
        app->advertRequesterLeft(this); // a video still outstanding has nobody left to reward
    }
}

AnswerButton* QuestionScene::getAnswerButton(int tag) const
{
    return questionBackground ? questionBackground->getAnswerButton(tag) : nullptr;
}

void QuestionScene::onEnter()
{
    BaseScene::onEnter();
    engine::log("ON ENTER");
}

// ---- Layout --------------------------------------------------------------------------------------

void QuestionScene::setupUI()
{
    BaseScene::setupUI();
    const engine::Size V = visibleSize;
    const engine::Vec2 O = visibleOrigin;

    questionBackground = QuestionCard::create([this](engine::Ref* sender) { answerPressed(sender); });
    const engine::Size card = questionBackground->getContentSize();
    const float scale = cardScale(V, card);
    questionBackground->setPosition(V.width / 2 + O.x, V.height + O.y - kCardTopMargin);
    questionBackground->setScale(scale);
    addChild(questionBackground);
    const engine::Vec2 cardAt = questionBackground->getPosition();
    // The menu button and the clock sit off the card's top corners; a card made smaller for a wide
    // screen brings them in with it.
    const float cornerX = (card.width / 2) * scale / kCardScale;

    const NodeTable::Frame cardTop{cardAt.x - cornerX, cardAt.y, cardAt.x + cornerX, cardAt.y};

    using TouchType = engine::ui::Widget::TouchEventType;
    menuButton = dynamic_cast<engine::ui::Button*>(NodeTable::build(*this, kMenuLayout, cardTop).front());
    if (menuButton)
        menuButton->addTouchEventListener([this](engine::Ref* sender, TouchType type)
                                          { menuButtonPressed(sender, type); });

    clock.build(*this, cardTop);

    // Under the title, in the middle of the screen.
    const float middle = V.width / 2 + O.x;
    const float titleY = getSceneTitlePosition().y;
    scoreLabel = dynamic_cast<engine::Label*>(
        NodeTable::build(*this, kScoreLayout, NodeTable::Frame{middle, titleY, middle, titleY}).front());
    scoreLabel->setString(zeroPadNumber(0));

    endOfStageLayer = EndOfStage::create();
    endOfStageLayer->setVisible(false);
    addChild(endOfStageLayer);
    endOfRidizoroLayer = EndOfRidizoro::create();
    endOfRidizoroLayer->setVisible(false);
    addChild(endOfRidizoroLayer);

    setupRoundCompleteUI();
}

void QuestionScene::setupRoundCompleteUI()
{
    roundCompletePanel =
        HalfTimeBreak::create([this](engine::Ref* sender, engine::ui::Widget::TouchEventType type)
                              { playAdPressed(sender, type); });
    roundCompletePanel->setPosition(questionBackground->getPosition());
    roundCompletePanel->setScale(cardScale(visibleSize, roundCompletePanel->getContentSize()));
    addChild(roundCompletePanel);
}

void QuestionScene::postSetupUI()
{
    setSceneTitleVisible(true);
    // A quiz reopened after its last answer has already ended in displayQuestion(), with its end
    // title ("STAGE OVER", "FULL TIME"), which stays.
    if (!finished)
        setSceneTitle("STAGE " + toStr(quiz->stage));
    // A resumed quiz shows where it stands: the stored score, and the target as met if it was.
    showCorrectCount();
    scoreLabel->setString(zeroPadNumber(quiz->gameState->score));
    questionBackground->showKind(quiz->type);
    if (quiz->type == QuizType::RIDIZORO)
        scoreLabel->setVisible(false);
}

// ---- The question flow ---------------------------------------------------------------------------

void QuestionScene::displayQuestion()
{
    GameState& state = *quiz->gameState;
    const int n = state.questions_answered;
    QuizRules::Progress progress;
    progress.shootout = quiz->isRidizoroQuiz;
    progress.questionsShown = n;
    progress.noOfQuestions = quiz->no_of_questions;
    progress.roundBreakShown = roundBreakShown;
    // The question shown last names where the quiz goes on, so a question retired since (the one on
    // screen at a kill has no answer to keep it in the list) moves no other. Progress from before
    // that was kept counts positions.
    const int shownLast = state.last_question_id;
    progress.questionStored = shownLast > 0 ? quiz->hasQuestionAfter(shownLast)
                                            : n < quiz->no_of_questions && quiz->questions.count(n) > 0;
    switch (QuizRules::nextStep(progress))
    {
    case QuizRules::NextStep::HalfTime:
        endOfRound();
        return;
    case QuizRules::NextStep::EndOfGame:
        endOfGame();
        return;
    case QuizRules::NextStep::Question:
        break;
    }

    if (shownLast > 0)
        quiz->getQuestionAfter(shownLast);
    else
        quiz->getQuestion(n);
    if (!quiz->currentQuestion)
    {
        endOfGame();
        return;
    }
    const Question& question = *quiz->currentQuestion;
    state.last_question_id = question.id;
    state.questions_answered += 1;
    state.update();

    questionBackground->showQuestion(state.questions_answered, question);
    clock.reset();
    // While the scene fades in it takes no touch, so its question's time starts when it is in.
    if (hasEntered)
        startQuestionClock();
    else
        clockWaitsForEntry = true;
}

void QuestionScene::startQuestionClock()
{
    clockWaitsForEntry = false;
    clock.start();
    schedule([this](float dt) { questionTimerCountdown(dt); }, 1.0f, kCountdownKey);
}

void QuestionScene::onEnterTransitionDidFinish()
{
    BaseScene::onEnterTransitionDidFinish();
    // Later questions start their clock straight from displayQuestion().
    hasEntered = true;
    if (clockWaitsForEntry && quiz && quiz->currentQuestion)
        startQuestionClock();
}

void QuestionScene::questionTimerCountdown(float)
{
    const QuizRules::CountdownTick tick = clock.tick();
    if (tick.timedOut)
    {
        unschedule(kCountdownKey);
        checkAnswer(this, "");
        return;
    }
    if (tick.playCountdownSound && app)
        app->playSoundEffect("sounds/countdown.mp3");
}

void QuestionScene::answerPressed(engine::Ref* sender)
{
    auto* button = dynamic_cast<AnswerButton*>(sender);
    if (!button || !quiz->currentQuestion || clockWaitsForEntry)
        return;
    if (app && app->soundEffects)
        engine::audio().stopAllEffects();
    questionBackground->setAnswerButtonsDisabled(true);
    checkAnswer(sender, QuestionCard::answerText(*quiz->currentQuestion, button->getTag()));
}

void QuestionScene::checkAnswer(engine::Ref* sender, const std::string& answer)
{
    if (!quiz->currentQuestion)
        return;
    unschedule(kCountdownKey);
    const long elapsed = clock.stop();

    auto* pressed = dynamic_cast<AnswerButton*>(sender);
    if (!pressed)
        questionBackground->setAnswerButtonsDisabled(true); // the time-out

    const Question& question = *quiz->currentQuestion;
    const int questionId = question.id;
    const bool correct = QuizRules::isCorrect(answer, question.correct_answer);
    const bool stage = quiz->type == QuizType::STAGE;
    GameState& state = *quiz->gameState;

    if (correct)
    {
        state.questions_answered_correctly += 1;
        showCorrectCount();
    }
    if (!stage)
    {
        // A shootout tells nothing: the chosen answer only looks chosen, right or wrong.
        if (pressed)
            pressed->setPressed();
    }
    else if (correct)
    {
        if (pressed)
        {
            pressed->setCorrect();
            if (app)
                app->playSoundEffect("sounds/correct_answer.wav");
        }
    }
    else
    {
        if (pressed)
            pressed->setIncorrect();
        questionBackground->revealCorrect(question.correct_answer);
        if (app)
            app->playSoundEffect("sounds/incorrect_answer.wav");
        showReportButton(questionId);
    }

    lastAnswerScore = calculateScore(static_cast<unsigned long>(elapsed), correct);
    setScore();
    quiz->currentQuestion.reset();

    const auto next = [this]
    { scheduleOnce([this](float dt) { runNextQuestion(dt); }, kFeedbackSeconds, kNextQuestionKey); };
    // One transaction: a kill can no longer leave the counts holding an answer the log lacks.
    if (state.saveJudgedAnswer(questionId, correct, elapsed, lastAnswerScore))
    {
        next();
        return;
    }
    // The answer is out of the counts again; the card shows what is stored until it is.
    showCorrectCount();
    const int points = lastAnswerScore;
    storeOrHold(
        [this, questionId, correct, elapsed, points]
        {
            GameState& held = *quiz->gameState;
            held.score += points;
            if (correct)
                held.questions_answered_correctly += 1;
            return held.saveJudgedAnswer(questionId, correct, elapsed, points);
        },
        [this, next]
        {
            showCorrectCount();
            schedule([this](float dt) { increaseScore(dt); }, kCountUpInterval, kCountUpKey);
            next();
        });
}

void QuestionScene::showCorrectCount()
{
    questionBackground->showCorrectCount(
        quiz->gameState->questions_answered_correctly, quiz->no_of_questions, quiz->required_questions);
}

int QuestionScene::calculateScore(unsigned long elapsedMs, bool correct) const
{
    const int difficulty = quiz->currentQuestion ? quiz->currentQuestion->difficulty : 0;
    return Scoring::calculateScore(elapsedMs, correct, difficulty, quiz->no_of_questions);
}

void QuestionScene::setScore()
{
    // Whole-number division loses the remainder: 1000 points give steps of 16, and 60 of them make
    // 960. That is why increaseScore() also hands countUpTick() the true total.
    scoreStep = lastAnswerScore / kCountUpSteps;
    // The total is raised at once; only the label counts up to it.
    quiz->gameState->score += lastAnswerScore;
    schedule([this](float dt) { increaseScore(dt); }, kCountUpInterval, kCountUpKey);
}

void QuestionScene::increaseScore(float)
{
    // The label's text is the counter's memory. The base is given as 10 because the text is padded
    // with zeros, which a guessed base would read as octal.
    const int shown = static_cast<int>(std::strtol(scoreLabel->getString().c_str(), nullptr, 10));
    const QuizRules::CountUpTick tick = QuizRules::countUpTick(shown, scoreStep, quiz->gameState->score);
    scoreLabel->setString(zeroPadNumber(tick.shown));
    if (tick.done)
        unschedule(kCountUpKey);
}

void QuestionScene::runNextQuestion(float)
{
    // The clock runs on behind the exit box, so a question may time out there; what follows it
    // waits for the box, or the quiz would play itself to the end behind it.
    if (exitBoxOpen())
    {
        nextWaitsForExitBox = true;
        return;
    }
    if (reportButton && reportButton->openDialog())
    {
        nextWaitsForReportBox = true;
        return;
    }
    if (reportButton)
    {
        reportButton->removeFromParent();
        reportButton = nullptr;
    }
    questionBackground->resetAnswers();
    displayQuestion();
}

void QuestionScene::showReportButton(int questionId)
{
    reportButton = ReportButton::create(questionId, quiz->id, 5);
    if (!reportButton)
        return;
    // Right-aligned in the space between the question and the top answer.
    const engine::Size card = questionBackground->getContentSize();
    reportButton->setPosition(card.width - 10 - reportButton->getContentSize().width / 2, 98);
    reportButton->setOnDialogClosed(
        [this]
        {
            // A yes is thanked on the card before anything moves on: the next question, and its
            // clock, come once the thanks has been seen.
            if (reportButton && reportButton->isReported())
            {
                nextWaitsForReportBox = false;
                unschedule(kNextQuestionKey);
                scheduleOnce([this](float dt) { runNextQuestion(dt); }, kThanksSeconds, kNextQuestionKey);
                return;
            }
            if (!nextWaitsForReportBox)
                return;
            nextWaitsForReportBox = false;
            runNextQuestion(0);
        });
    questionBackground->addChild(reportButton, 2);
}

// ---- Half time and the end -----------------------------------------------------------------------

void QuestionScene::endOfRound()
{
    questionBackground->turnAway([this] { roundCompleteFlipAnimation(questionBackground, kEndOfRound); });
}

void QuestionScene::endOfGame()
{
    finished = true;
    menuButton->setTouchEnabled(false);
    // The result card shows, and uploads, only a quiz whose end is stored.
    storeOrHold(
        [this]
        {
            GameState& state = *quiz->gameState;
            state.complete = true;
            if (state.update())
                return true;
            state.complete = false;
            return false;
        },
        [this] { closeQuiz(); });
}

void QuestionScene::closeQuiz()
{
    for (engine::Node* node : {static_cast<engine::Node*>(menuButton),
                               static_cast<engine::Node*>(scoreLabel),
                               clock.seconds(),
                               clock.face()})
        node->runAction(engine::Spawn::create({engine::FadeOut::create(1), engine::ScaleTo::create(1, 0)}));

    questionBackground->turnAway([this] { roundCompleteFlipAnimation(questionBackground, kEndOfGame); });

    setSceneTitle(quiz->type == QuizType::RIDIZORO ? "FULL TIME" : "STAGE OVER");
    resultLayer = handOverToResults();
}

// ---- Held writes ---------------------------------------------------------------------------------

void QuestionScene::storeOrHold(std::function<bool()> write, std::function<void()> then)
{
    if (write())
    {
        then();
        return;
    }
    engine::log("Quiz %d held: its progress cannot be stored; it goes on once it can", quiz->id);
    heldWrite = std::move(write);
    afterHeldWrite = std::move(then);
    showHeldWriteDialog();
}

void QuestionScene::showHeldWriteDialog()
{
    if (heldWriteDialog)
        return;
    heldWriteDialog = Dialog::create();
    if (!heldWriteDialog)
        return;
    heldWriteDialog->setName("heldWriteDialog");
    heldWriteDialog->setMessage(
        "Your answer could not be saved: the disk is full. Make room, then try again.");
    heldWriteDialog->grayButton->setTitleText("LEAVE THE QUIZ");
    heldWriteDialog->blueButton->setTitleText("TRY AGAIN");
    using TouchType = engine::ui::Widget::TouchEventType;
    heldWriteDialog->blueButton->addTouchEventListener(
        [this](engine::Ref*, TouchType touch)
        {
            if (touchEnded(touch))
                retryHeldWrite();
        });
    heldWriteDialog->grayButton->addTouchEventListener(
        [this](engine::Ref*, TouchType touch)
        {
            if (!touchEnded(touch) || !heldWriteDialog)
                return;
            // What was stored stands; the answer that could not be is not kept.
            heldWriteDialog->hide();
            heldWriteDialog = nullptr;
            heldWrite = nullptr;
            afterHeldWrite = nullptr;
            leaveQuiz();
        });
    addChild(heldWriteDialog, 100);
    heldWriteDialog->show();
}

bool QuestionScene::retryHeldWrite()
{
    if (!heldWrite || leftQuiz)
        return false;
    if (!heldWrite())
    {
        engine::log("Quiz %d still held: its progress cannot be stored yet", quiz->id);
        return false;
    }
    engine::log("Quiz %d stored and goes on", quiz->id);
    heldWrite = nullptr;
    std::function<void()> then = std::move(afterHeldWrite);
    afterHeldWrite = nullptr;
    if (Dialog* closing = heldWriteDialog)
    {
        heldWriteDialog = nullptr;
        closing->hide();
        // Gone once closed: a later hold opens a box of its own.
        scheduleOnce([closing](float) { closing->removeFromParent(); }, kDialogCloseSeconds, kHeldDialogKey);
    }
    if (then)
        then();
    return true;
}

engine::Node* QuestionScene::handOverToResults()
{
    // The card starts the upload while the question card is still turning away.
    if (quiz->type == QuizType::RIDIZORO)
    {
        // The card gets a plain pointer and this scene stays the owner. It must be set before
        // submitScore(), which takes no quiz of its own.
        endOfRidizoroLayer->quiz = quiz.get();
        endOfRidizoroLayer->submitScore();
        return endOfRidizoroLayer;
    }
    endOfStageLayer->quiz = quiz.get();
    endOfStageLayer->submitScore();
    // The stage card has two faces, and this picks one while the card is still hidden.
    if (EndOfStage::isPassed(*quiz))
        endOfStageLayer->setStagePassed();
    else
        endOfStageLayer->setStageFailed();
    return endOfStageLayer;
}

void QuestionScene::roundCompleteFlipAnimation(engine::Node*, const std::string& eventName)
{
    roundBreakShown = true;
    if (eventName == kEndOfRound)
    {
        roundCompletePanel->turnIn();
        return;
    }
    resultLayer->runAction(
        engine::Sequence::create({engine::Show::create(), QuestionCard::quarterTurn(270)}));
}

bool QuestionScene::breakOnScreen() const
{
    // The flag is set just before the panel's Show action runs, so visibility is tested as well.
    return roundBreakShown && !leavingBreak && !finished && roundCompletePanel->isVisible();
}

void QuestionScene::continueToNextRound(float)
{
    if (!breakOnScreen())
        return;
    leavingBreak = true;
    roundCompletePanel->turnAway([this] { roundContinueFlipAnimation(questionBackground); });
}

void QuestionScene::roundContinueFlipAnimation(engine::Node*)
{
    questionBackground->turnIn();
    displayQuestion();
}

// ---- Touch handlers ------------------------------------------------------------------------------

void QuestionScene::playAdPressed(engine::Ref*, engine::ui::Widget::TouchEventType type)
{
    if (!touchEnded(type))
        return;
    if (plugins::showUnlockAdvert(app && app->unlockAdCached))
    {
        if (app)
            app->advertRequested(this);
    }
    else
        continueToNextRound(0); // no advert anywhere: the break must not become a wall
}

void QuestionScene::menuButtonPressed(engine::Ref*, engine::ui::Widget::TouchEventType type)
{
    // The back key arrives here too, so disabling the menu button's touch alone would not keep the
    // box away after the end.
    if (!touchEnded(type) || finished)
        return;
    exitDialog = Dialog::create();
    if (!exitDialog)
        return;
    exitDialog->setMessage("Are you sure you want to exit?");
    exitDialog->grayButton->setTitleText("NO, CONTINUE PLAYING");
    exitDialog->blueButton->setTitleText("YES");
    using TouchType = engine::ui::Widget::TouchEventType;
    exitDialog->grayButton->addTouchEventListener([this](engine::Ref* sender, TouchType touch)
                                                  { cancelButtonPressed(sender, touch); });
    exitDialog->blueButton->addTouchEventListener([this](engine::Ref* sender, TouchType touch)
                                                  { okButtonPressed(sender, touch); });
    addChild(exitDialog, 100);
    exitDialog->show();
}

void QuestionScene::cancelButtonPressed(engine::Ref*, engine::ui::Widget::TouchEventType type)
{
    if (!touchEnded(type) || !exitDialog)
        return;
    exitDialog->hide();
    if (nextWaitsForExitBox)
    {
        // Cleared before the call, because runNextQuestion() may have to wait again. It tests
        // exitBoxOpen() first, so hide() must already have given up the box's touch listener.
        nextWaitsForExitBox = false;
        runNextQuestion(0);
    }
}

bool QuestionScene::exitBoxOpen() const
{
    // The pointer stays set after the box is closed, so its touch listener tells whether it is
    // still open.
    return exitDialog && exitDialog->touchListener;
}

void QuestionScene::okButtonPressed(engine::Ref*, engine::ui::Widget::TouchEventType type)
{
    if (!touchEnded(type) || !exitDialog)
        return;
    exitDialog->hide();
    leaveQuiz();
}

void QuestionScene::leaveQuiz()
{
    // Also once finished: a quiz held at its end can still be left.
    if (leftQuiz)
        return;
    leftQuiz = true;
    finished = true;
    // Everything is saved already; the clock stops so no time-out is judged while the scene fades.
    unschedule(kCountdownKey);
    unschedule(kNextQuestionKey);
    questionBackground->setAnswerButtonsDisabled(true);
    Navigator::replaceWithCarousel(quiz->type, Navigator::kTransitionSeconds);
}

void QuestionScene::keyPressed(int digit)
{
    // The box of a held write is answered with its buttons.
    if (finished || heldWrite)
        return;
    const bool dialogOpen = exitBoxOpen();
    if (digit == 0)
    {
        if (dialogOpen)
            cancelButtonPressed(this, engine::ui::Widget::TouchEventType::ENDED);
        else
            menuButtonPressed(this, engine::ui::Widget::TouchEventType::ENDED);
        return;
    }
    AnswerButton* button = getAnswerButton(digit);
    if (dialogOpen || !button || button->isTouchDisabled() || !questionBackground->isVisible())
        return;
    button->touchEvent(nullptr);
}

// ---- Ads -----------------------------------------------------------------------------------------

void QuestionScene::onAdColonyReward(const AdColonyAdInfo&, const std::string&, int, bool)
{
    if (app)
        app->advertSettled();
    // The reward's details are not read: the break ends whether or not it was granted.
    scheduleOnce([this](float dt) { continueToNextRound(dt); }, kRewardDelaySeconds, kContinueKey);
}

void QuestionScene::onAdColonyFinished(const AdColonyAdInfo&)
{
    if (app)
        app->advertSettled();
}

// While this scene listens, the application does not hear Chartboost; the flag it keeps for the
// "unlock" advert is kept here instead, so the break knows whether an advert can be shown.
void QuestionScene::didCacheAd(const std::string& location)
{
    if (location == kUnlockAdLocation && app)
        app->unlockAdCached = true;
}

void QuestionScene::didDisplayAd(const std::string& location)
{
    if (location == kUnlockAdLocation && app)
        app->unlockAdCached = false; // shown, so no longer cached
}

void QuestionScene::didCloseAd(const std::string&)
{
    if (app)
        app->advertSettled();
    // Does nothing unless the break is on screen, so the location need not be checked.
    continueToNextRound(0);
}

void QuestionScene::didCompleteRewardedVideo(const std::string&, int)
{
    if (app)
        app->advertSettled();
}

void QuestionScene::didFailToLoadAd(const std::string& location, int)
{
    if (app)
        app->unlockAdvertFailedToLoad(location);
}
