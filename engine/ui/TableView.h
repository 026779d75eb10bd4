#pragma once

#include "engine/ui/ScrollView.h"

#include <cstddef>
#include <vector>

namespace engine::ui
{

class TableView;

// One row of a TableView. The table positions it (bottom-left corner on the row's corner) and
// recycles it when it scrolls out of view; `getIdx` is the row it shows now.
class TableViewCell : public Node
{
public:
    static TableViewCell* create();

    [[nodiscard]] std::ptrdiff_t getIdx() const { return m_idx; }
    void setIdx(std::ptrdiff_t idx) { m_idx = idx; }
    // Called when the cell goes back to the free list.
    virtual void reset() { m_idx = -1; }

    [[nodiscard]] const char* getTypeName() const override { return "TableViewCell"; }

protected:
    TableViewCell() = default;

private:
    std::ptrdiff_t m_idx = -1;
};

// What a table shows. Called on the main thread whenever the table lays out rows.
class TableViewDataSource
{
public:
    virtual ~TableViewDataSource() = default;
    // The size of row `idx`; by default every row has cellSizeForTable.
    virtual Size tableCellSizeForIndex(TableView* table, std::ptrdiff_t idx);
    virtual Size cellSizeForTable(TableView* table);
    // A cell showing row `idx`: one from `table->dequeueCell()` refilled, or a new one. The table
    // takes it into its node tree.
    virtual TableViewCell* tableCellAtIndex(TableView* table, std::ptrdiff_t idx) = 0;
    virtual std::ptrdiff_t numberOfCellsInTableView(TableView* table) = 0;
};

class TableViewDelegate
{
public:
    virtual ~TableViewDelegate() = default;
    // A tap (a touch that ends where it began, with no scrolling) on a row.
    virtual void tableCellTouched(TableView* table, TableViewCell* cell) = 0;
    virtual void tableCellHighlight(TableView* /*table*/, TableViewCell* /*cell*/) {}
    virtual void tableCellUnhighlight(TableView* /*table*/, TableViewCell* /*cell*/) {}
    virtual void tableCellWillRecycle(TableView* /*table*/, TableViewCell* /*cell*/) {}
    // Every movement of the rows.
    virtual void scrollViewDidScroll(ScrollView* /*view*/) {}
};

// A scrolling list of rows that asks its data source for the rows in view only and recycles the
// cells of rows that leave the view (`dequeueCell`), so a long leaderboard costs as many cells as
// fit on screen.
//
// Vertical tables fill BOTTOM_UP by default: row 0 at the bottom of the content. When the rows are
// shorter than the view, the content hangs from the view's top edge. After `reloadData` the view
// shows the top of the content. Like a layer, the table places its bottom-left corner at its
// position until told to honour its anchor point.
class TableView : public ScrollView
{
public:
    enum class VerticalFillOrder
    {
        TOP_DOWN,
        BOTTOM_UP,
    };

    // `dataSource` is not owned and must outlive the table (or be replaced first).
    static TableView* create(TableViewDataSource* dataSource, Size viewSize);
    ~TableView() override;

    void setDataSource(TableViewDataSource* dataSource) { m_dataSource = dataSource; }
    [[nodiscard]] TableViewDataSource* getDataSource() const { return m_dataSource; }
    // Not owned.
    void setDelegate(TableViewDelegate* delegate) { m_delegate = delegate; }
    [[nodiscard]] TableViewDelegate* getDelegate() const { return m_delegate; }
    void setVerticalFillOrder(VerticalFillOrder order);
    [[nodiscard]] VerticalFillOrder getVerticalFillOrder() const { return m_fillOrder; }

    // Asks the data source again for the number of rows and every row in view; the cells in use
    // are recycled first.
    void reloadData();
    // A recycled cell to refill, or null when none is free. It stays alive until the frame ends.
    [[nodiscard]] TableViewCell* dequeueCell();
    // The cell showing row `idx`, or null when that row is not in view.
    [[nodiscard]] TableViewCell* cellAtIndex(std::ptrdiff_t idx) const;
    void updateCellAtIndex(std::ptrdiff_t idx);
    [[nodiscard]] std::size_t getNumberOfCellsInUse() const { return m_cellsUsed.size(); }
    [[nodiscard]] std::size_t getNumberOfFreeCells() const { return m_cellsFree.size(); }

    void setContentSize(Size size) override;
    [[nodiscard]] const char* getTypeName() const override { return "TableView"; }

protected:
    TableView();

    void onInnerContainerMoved() override;
    void handlePress(Touch* touch, Widget* sender) override;
    void handleRelease(Touch* touch, Widget* sender) override;

private:
    [[nodiscard]] bool vertical() const { return getDirection() != Direction::HORIZONTAL; }
    // The row's rectangle in the inner container.
    [[nodiscard]] Rect rowRect(std::ptrdiff_t idx) const;
    [[nodiscard]] std::ptrdiff_t rowAt(Vec2 worldPoint) const;
    void computeRows();
    void updateVisibleCells();
    void recycle(std::size_t usedIndex);
    void placeCell(TableViewCell* cell, std::ptrdiff_t idx);

    TableViewDataSource* m_dataSource = nullptr; // non-owning
    TableViewDelegate* m_delegate = nullptr;     // non-owning
    VerticalFillOrder m_fillOrder = VerticalFillOrder::BOTTOM_UP;
    std::vector<float> m_offsets; // start of each row along the direction, from the content's start
    std::vector<Size> m_sizes;
    float m_contentLength = 0.f;                    // all rows along the direction
    std::vector<TableViewCell*> m_cellsUsed;        // children of the inner container
    std::vector<RefPtr<TableViewCell>> m_cellsFree; // out of the tree
    std::ptrdiff_t m_touchedRow = -1;
    bool m_updating = false;
};

} // namespace engine::ui
