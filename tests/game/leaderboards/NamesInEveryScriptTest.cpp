#include "LeaderboardFixture.h"
#include "engine/base/Text.h"
#include "engine/core/Screenshot.h"
#include "engine/core/View.h"
#include "engine/render/FallbackFonts.h"
#include "engine/render/FontCache.h"
#include "engine/render/SdlRenderer.h"
#include "engine/render/TextShaping.h"
#include "engine/scene/Scene.h"
#include "engine/services/Files.h"
#include "engine/services/Settings.h"
#include "engine/ui/Button.h"
#include "game/leaderboards/GlobalHighscoresScene.h"
#include "game/leaderboards/ScoreboardLayer.h"
#include "game/menus/QuizSelectionScene.h"
#include "support/ScreenShapes.h"
#include "support/TempDir.h"

#include <cmath>
#include <memory>
#include <set>

// Players' names in every script on the two boards a player reads them on, the overall leaderboard
// page (its top players) and the board of one quiz beside its stage in the carousel (its friends
// tab), at 4:3, 3:2 and 19.5:9. Each name is
// drawn once with and once without its label: the pixels that differ are its ink, which must lie in
// its own box, and not one of them outside its row. The frames go to $TARNCUP_SCREENS_DIR when set.
namespace
{
using leaderboardtest::Entry;

using Frame = test::ScreenShape;

// As the server sends them (JSON text): every script a leaderboard meets, an emoji, and a hostile
// name with line breaks and 3000 characters.
std::vector<Entry> everyScript()
{
    std::string hostile = "Line\\nbreak\\u0007";
    for (int i = 0; i < 120; ++i)
        hostile += "Wolfeschlegelsteinhausen";
    return {{"Zoë Ångström-Núñez", 98000, 9},
            {"Дмитрий Кузнецов", 91000, 9},
            {"Γιώργος Παπαδόπουλος", 87000, 8},
            {"محمد الحسيني", 83000, 8},
            {"יוסף כהן", 79000, 8},
            {"अनुष्का शर्मा", 74000, 7},
            {"สมชาย ใจดี", 70000, 7},
            {"王小明", 66000, 6},
            {"さくら 田中", 61000, 6},
            {"김민준", 57000, 5},
            {"Leo ⚽😀", 52000, 5},
            {hostile, 48000, 4}};
}

class NamesInEveryScriptTest : public leaderboardtest::LeaderboardTest,
                               public testing::WithParamInterface<Frame>
{
protected:
    NamesInEveryScriptTest()
        : LeaderboardTest(onScreen(GetParam().pixels))
    {
    }

    // The current frame as the screenshot draws it.
    std::unique_ptr<engine::SdlRenderer> drawFrame() const
    {
        const engine::View& view = *engine::Director::getInstance()->getView();
        auto renderer =
            engine::SdlRenderer::createOffscreen(int(GetParam().pixels.width), int(GetParam().pixels.height));
        EXPECT_NE(renderer, nullptr);
        if (!renderer)
            return renderer;
        engine::applyViewProjection(*renderer, view);
        renderer->beginFrame(engine::Color4B(0, 0, 0, 255));
        engine::Director& director = *engine::Director::getInstance();
        engine::Renderer* previous = director.getRenderer();
        director.setRenderer(renderer.get());
        director.drawScene();
        director.setRenderer(previous);
        return renderer;
    }

    // Checks every name row the table shows; adds the names it checked to `checked`.
    void checkNames(ScoreboardLayer* board, const std::string& screen, std::set<std::string>& checked)
    {
        engine::ui::TableView* table = board->getTableView();
        const engine::Rect shown = table->getWorldBoundingBox();
        struct Row
        {
            engine::Label* name;
            engine::Rect row, box;
        };
        std::vector<Row> rows;
        for (engine::Node* child : table->getInnerContainer()->getChildren())
        {
            auto* cell = dynamic_cast<HighscoreTableViewCell*>(child);
            auto* name = cell ? dynamic_cast<engine::Label*>(cell->getChildByTag(2)) : nullptr;
            if (!name || !cell->isVisible())
                continue;
            // A row is the 20 points from its dotted line, 5 points under the cell's origin, up.
            const engine::Vec2 origin = cell->convertToWorldSpace({0, -5});
            const engine::Vec2 top = cell->convertToWorldSpace({0, 15});
            const engine::Rect row(shown.getMinX(), origin.y, shown.size.width, top.y - origin.y);
            // Only rows wholly inside the table's window: the others are clipped by it.
            // (the last row's dotted line lies under the table's lower edge, clipped away).
            if (row.getMinY() < shown.getMinY() - 5.5f || row.getMaxY() > shown.getMaxY())
                continue;
            rows.push_back({name, row, name->getWorldBoundingBox()});

            // Every character is set in a face that has it: no empty boxes, nothing left out.
            engine::Font* font =
                engine::fontCache().get(engine::files().fullPathForFilename("fonts/WhitneyMedium.ttf"), 32);
            EXPECT_NE(font, nullptr);
            EXPECT_EQ(name->getLayout().lines.size(), 1u) << name->getString().substr(0, 40);
            if (!font || name->getLayout().lines.size() != 1)
                continue;
            checked.insert(name->getString());
            for (const engine::TextRun& run : engine::shapeLine(*font, name->getLayout().lines[0].text).runs)
                for (std::size_t i = 0; i < run.text.size();)
                {
                    const engine::Utf8Sequence s = engine::utf8SequenceAt(run.text, i);
                    if (s.code != ' ' && !engine::extendsCluster(s.code) && s.code != 0x200f)
                    {
                        EXPECT_TRUE(run.font->hasGlyph(s.code))
                            << screen << " U+" << std::hex << unsigned(s.code);
                    }
                    i += s.length ? s.length : 1;
                }
        }
        EXPECT_GE(rows.size(), 4u) << screen << ": the table shows rows";

        auto withNames = drawFrame();
        if (!test::screensDir().empty())
        {
            EXPECT_TRUE(withNames->renderToPng(test::screensDir() + "names-" + screen + "-" +
                                               GetParam().name + ".png"));
        }
        for (const Row& r : rows)
            r.name->setVisible(false);
        auto without = drawFrame();
        for (const Row& r : rows)
            r.name->setVisible(true);

        const engine::Vec2 a = withNames->worldToPixel({shown.getMinX(), shown.getMaxY()});
        const engine::Vec2 b = withNames->worldToPixel({shown.getMaxX(), shown.getMinY()});
        // Anything a name draws lands in this area of the frame: the table clips it.
        const int x0 = std::max(0, int(a.x) - 2), x1 = std::min(int(GetParam().pixels.width), int(b.x) + 2);
        const int y0 = std::max(0, int(a.y) - 2), y1 = std::min(int(GetParam().pixels.height), int(b.y) + 2);
        std::vector<int> inked(rows.size(), 0);
        int stray = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
            {
                const engine::Color4B p = withNames->readPixel(x, y), q = without->readPixel(x, y);
                if (std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b) < 24)
                    continue;
                bool inRow = false;
                for (std::size_t k = 0; k < rows.size() && !inRow; ++k)
                {
                    const engine::Vec2 lo =
                        withNames->worldToPixel({rows[k].row.getMinX(), rows[k].row.getMaxY()});
                    const engine::Vec2 hi =
                        withNames->worldToPixel({rows[k].row.getMaxX(), rows[k].row.getMinY()});
                    if (x < lo.x || x > hi.x || y < lo.y || y > hi.y)
                        continue;
                    inRow = true;
                    // Its own box, with a point of room for faces that reach past the line.
                    const engine::Vec2 blo =
                        withNames->worldToPixel({rows[k].box.getMinX() - 1, rows[k].box.getMaxY() + 1});
                    const engine::Vec2 bhi =
                        withNames->worldToPixel({rows[k].box.getMaxX() + 1, rows[k].box.getMinY() - 1});
                    if (x >= blo.x && x <= bhi.x && y >= blo.y && y <= bhi.y)
                        ++inked[k];
                }
                if (!inRow)
                    ++stray;
            }
        EXPECT_EQ(stray, 0) << screen << ": ink outside every row";
        const float scale = engine::Director::getInstance()->getView()->getScaleX();
        for (std::size_t k = 0; k < rows.size(); ++k)
            EXPECT_GT(inked[k], int(8 * scale * scale))
                << screen << ": no ink for " << rows[k].name->getString().substr(0, 40);
    }

    // Scrolls the table down a window at a time from the top and checks the names of each window,
    // until every name has been seen.
    void checkEveryName(ScoreboardLayer* board, const std::string& screen)
    {
        engine::ui::TableView* table = board->getTableView();
        std::set<std::string> checked;
        const float window = table->getContentSize().height - 25;
        engine::Vec2 at = table->getInnerContainerPosition();
        const int pages = 1 + int(std::ceil(std::max(0.f, -at.y) / window));
        for (int page = 0; page < pages; ++page)
        {
            const std::string which = page == 0           ? ""
                                      : page == pages - 1 ? "-end"
                                                          : "-" + std::to_string(page + 1);
            checkNames(board, screen + which, checked);
            at.y = std::min(0.f, at.y + window);
            table->setInnerContainerPosition(at);
            game.host().step();
        }
        std::string seen;
        for (const std::string& name : checked)
            seen += "\n  " + name.substr(0, 40);
        EXPECT_EQ(checked.size(), everyScript().size())
            << screen << ": every name was on screen once; seen:" << seen;
    }

    std::string json() const { return leaderboardtest::scoreboardJson(false, everyScript(), everyScript()); }
};

TEST_P(NamesInEveryScriptTest, TheOverallLeaderboardDrawsEveryNameInsideItsRow)
{
    server.reply("GET", leaderboardtest::kScoreboardPath, {200, json()});
    launch(false); // logged out: the top players; the quiz's board below shows the friends tab
    auto* scene = GlobalHighscoresScene::createScene();
    ASSERT_NE(scene, nullptr);
    engine::Director::getInstance()->pushScene(scene);
    GlobalHighscoresScene* page = nullptr;
    ASSERT_TRUE(stepUntil(
        [&]
        {
            page = nullptr;
            if (engine::Scene* running = engine::Director::getInstance()->getRunningScene())
                for (engine::Node* child : running->getChildren())
                    if (auto* layer = dynamic_cast<GlobalHighscoresScene*>(child))
                        page = layer;
            return page && page->getScoreboard()->getTableView()->isVisible() &&
                   page->getScoreboard()->numberOfCellsInTableView(page->getScoreboard()->getTableView()) > 0;
        }));
    game.host().advance(0.2);
    checkEveryName(page->getScoreboard(), "leaderboard");
}

TEST_P(NamesInEveryScriptTest, TheBoardOfAQuizBesideItsStageDrawsEveryNameInsideItsRow)
{
    server.reply("GET",
                 leaderboardtest::kScoreboardPath,
                 {200, leaderboardtest::scoreboardJson(true, everyScript(), everyScript())});
    game.addQuiz({1, QuizType::STAGE, "Stage 1", 0, 10, 5});
    engine::settings().setBoolForKey("shown_stages_help", true);
    launch(true);
    engine::Node* title = game.host().findByText("WARM UP STAGES");
    ASSERT_NE(title, nullptr);
    ASSERT_TRUE(game.host().tap(title));
    game.host().advance(1.6);
    QuizSelectionScene* carousel = nullptr;
    ASSERT_TRUE(stepUntil(
        [&]
        {
            carousel = nullptr;
            if (engine::Scene* running = engine::Director::getInstance()->getRunningScene())
                for (engine::Node* child : running->getChildren())
                    if (auto* layer = dynamic_cast<QuizSelectionScene*>(child))
                        carousel = layer;
            ScoreboardLayer* board = carousel ? carousel->getScoreboard() : nullptr;
            return board && board->getTableView()->isVisible() &&
                   board->numberOfCellsInTableView(board->getTableView()) > 0;
        }));
    game.host().advance(0.2);
    checkEveryName(carousel->getScoreboard(), "quiz-board");
}

class LatinNamesTest : public leaderboardtest::LeaderboardTest
{
protected:
    test::TempDir scratch;
};

// A player whose boards hold only Latin names never looks a fallback font up: the start, the menu
// and the leaderboard cost what they cost before other scripts were drawn. Checked in a process of
// its own, so fonts other tests opened do not count.
TEST_F(LatinNamesTest, ALeaderboardOfLatinNamesLoadsNoFallbackFont)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            server.reply(
                "GET",
                leaderboardtest::kScoreboardPath,
                {200,
                 leaderboardtest::scoreboardJson(
                     false,
                     {{"Zoë Ångström-Núñez", 98000}, {"François Müller", 91000}, {"Łukasz Dvořák", 87000}})});
            launch(false); // logged out: the top players tab
            engine::Director::getInstance()->pushScene(GlobalHighscoresScene::createScene());
            const bool shown = stepUntil(
                [&]
                {
                    engine::Scene* running = engine::Director::getInstance()->getRunningScene();
                    for (engine::Node* child :
                         running ? running->getChildren() : std::vector<engine::Node*>{})
                        if (auto* page = dynamic_cast<GlobalHighscoresScene*>(child))
                            return page->getScoreboard()->numberOfCellsInTableView(
                                       page->getScoreboard()->getTableView()) == 3;
                    return false;
                });
            game.host().advance(0.5);
            (void)game.host().writePng(scratch.file("latin.png")); // every label drawn once
            std::exit(!shown ? 2 : engine::fallbackFacesResolved() ? 1 : 0);
        },
        testing::ExitedWithCode(0),
        "");
}

INSTANTIATE_TEST_SUITE_P(Frames,
                         NamesInEveryScriptTest,
                         testing::ValuesIn(test::kScreenShapes),
                         test::screenShapeName);
} // namespace
