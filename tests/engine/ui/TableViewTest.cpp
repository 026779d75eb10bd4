#include "engine/ui/TableView.h"

#include "engine/scene/Label.h"
#include "engine/scene/Scene.h"
#include "support/WidgetFixture.h"

#include <gtest/gtest.h>

using engine::Size;
using engine::Vec2;
using engine::ui::TableView;
using engine::ui::TableViewCell;

namespace
{

constexpr float kRowHeight = 20.f;

// Rows of 300 x 20 showing "1.", "2.", ... in a label with tag 1; counts the cells it makes. Rows
// are given out top row first, the way the leaderboard turns the bottom-up table around.
class Rows final : public engine::ui::TableViewDataSource, public engine::ui::TableViewDelegate
{
public:
    Size tableCellSizeForIndex(TableView*, std::ptrdiff_t) override { return {300, kRowHeight}; }
    std::ptrdiff_t numberOfCellsInTableView(TableView*) override { return count; }
    TableViewCell* tableCellAtIndex(TableView* table, std::ptrdiff_t idx) override
    {
        ++asked;
        const std::string text = std::to_string(count - idx) + ".";
        TableViewCell* cell = table->dequeueCell();
        if (cell)
        {
            static_cast<engine::Label*>(cell->getChildByTag(1))->setString(text);
            return cell;
        }
        ++created;
        cell = TableViewCell::create();
        auto* label = engine::Label::createWithTTF(text, kTestFont, 8);
        label->setAnchorPoint({0, 0});
        label->setTag(1);
        cell->addChild(label);
        return cell;
    }
    void tableCellTouched(TableView*, TableViewCell* cell) override { touched.push_back(cell->getIdx()); }
    void scrollViewDidScroll(engine::ui::ScrollView*) override { ++scrolled; }

    std::ptrdiff_t count = 0;
    int asked = 0;
    int created = 0;
    int scrolled = 0;
    std::vector<std::ptrdiff_t> touched;
};

// A 300 x 60 table (three rows in view) with its top-left corner at (90, 200): world y 140..200.
class TableViewTest : public WidgetTest
{
protected:
    TableViewTest()
    {
        m_scene = engine::Scene::create();
        m_table = TableView::create(&m_rows, {300, 60});
        m_table->setDelegate(&m_rows);
        m_table->setIgnoreAnchorPointForPosition(false);
        m_table->setAnchorPoint({0, 1});
        m_table->setPosition(90, 200);
        m_scene->addChild(m_table);
        m_host.runScene(m_scene);
    }

    void reload(std::ptrdiff_t rows)
    {
        m_rows.count = rows;
        m_table->reloadData();
    }
    // The texts of the cells in view, top to bottom on screen.
    std::vector<std::string> textsTopDown() const
    {
        std::vector<std::pair<float, std::string>> rows;
        for (std::ptrdiff_t i = 0; i < m_rows.count; ++i)
            if (TableViewCell* cell = m_table->cellAtIndex(i))
                rows.emplace_back(cell->convertToWorldSpace({0, 0}).y,
                                  static_cast<engine::Label*>(cell->getChildByTag(1))->getString());
        std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        std::vector<std::string> texts;
        for (const auto& r : rows)
            texts.push_back(r.second);
        return texts;
    }
    float worldBottomOf(std::ptrdiff_t idx) const
    {
        return m_table->cellAtIndex(idx)->convertToWorldSpace({0, 0}).y;
    }

    Rows m_rows;
    engine::Scene* m_scene = nullptr;
    TableView* m_table = nullptr;
};

} // namespace

TEST_F(TableViewTest, FillsBottomUpSoReversedRowsReadTopDownInServerOrder)
{
    reload(3);
    EXPECT_EQ(textsTopDown(), (std::vector<std::string>{"1.", "2.", "3."}));
    // Index 0 is the lowest row; three rows exactly fill the view.
    EXPECT_FLOAT_EQ(worldBottomOf(0), 140.f);
    EXPECT_FLOAT_EQ(worldBottomOf(2), 180.f);
}

TEST_F(TableViewTest, ShortContentHangsFromTheTopOfTheView)
{
    reload(2);
    EXPECT_FLOAT_EQ(worldBottomOf(1), 180.f);
    EXPECT_FLOAT_EQ(worldBottomOf(0), 160.f);
    EXPECT_EQ(textsTopDown(), (std::vector<std::string>{"1.", "2."}));
}

TEST_F(TableViewTest, TopDownOrderPutsIndexZeroAtTheTop)
{
    m_table->setVerticalFillOrder(TableView::VerticalFillOrder::TOP_DOWN);
    reload(3);
    EXPECT_FLOAT_EQ(worldBottomOf(0), 180.f);
    EXPECT_EQ(textsTopDown(), (std::vector<std::string>{"3.", "2.", "1."}));
}

TEST_F(TableViewTest, AsksOnlyForRowsInViewAndStartsAtTheTop)
{
    reload(25);
    EXPECT_EQ(m_table->getNumberOfCellsInUse(), 3u);
    EXPECT_EQ(m_rows.asked, 3);
    // The top of the content is in view: the last indexes, which read "1." to "3.".
    EXPECT_EQ(textsTopDown(), (std::vector<std::string>{"1.", "2.", "3."}));
}

TEST_F(TableViewTest, ScrollingThroughALongListReusesAHandfulOfCells)
{
    reload(25);
    // Drag the content up, row after row, to the bottom of the list.
    for (int i = 0; i < 12; ++i)
        m_host.drag({240, 150}, {240, 195}, 3);
    m_host.advance(1.0);
    EXPECT_LE(m_rows.created, 5);
    EXPECT_GT(m_rows.asked, 20);
    EXPECT_GT(m_rows.scrolled, 0);
    EXPECT_EQ(textsTopDown().back(), "25.");
    // Every cell in use shows its own row.
    for (std::ptrdiff_t i = 0; i < 25; ++i)
    {
        if (TableViewCell* cell = m_table->cellAtIndex(i))
        {
            EXPECT_EQ(static_cast<engine::Label*>(cell->getChildByTag(1))->getString(),
                      std::to_string(25 - i) + ".");
        }
    }
}

TEST_F(TableViewTest, ReloadRecyclesTheCellsItUsed)
{
    reload(3);
    const int created = m_rows.created;
    reload(2);
    EXPECT_EQ(m_rows.created, created);
    EXPECT_EQ(m_table->getNumberOfCellsInUse(), 2u);
    EXPECT_EQ(textsTopDown(), (std::vector<std::string>{"1.", "2."}));
    reload(0);
    EXPECT_EQ(m_table->getNumberOfCellsInUse(), 0u);
    EXPECT_TRUE(textsTopDown().empty());
}

TEST_F(TableViewTest, TapTouchesTheRowButADragDoesNot)
{
    reload(3);
    m_host.tapAt({150, 190}); // the top row: index 2
    EXPECT_EQ(m_rows.touched, (std::vector<std::ptrdiff_t>{2}));
    m_host.drag({150, 150}, {150, 185}, 3);
    EXPECT_EQ(m_rows.touched.size(), 1u);
    m_host.tapAt({150, 130}); // below the table
    EXPECT_EQ(m_rows.touched.size(), 1u);
}

TEST_F(TableViewTest, RowsOutsideTheViewAreClippedAwayFromTouches)
{
    reload(25);
    m_host.tapAt({150, 139}); // just below the view, where row 21 would be
    EXPECT_TRUE(m_rows.touched.empty());
}
