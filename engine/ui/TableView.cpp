/*
 * Shows a long list through a few cells by measuring all rows up front and building cells only for
 * those in view. reloadData recycles the cells in use, lets computeRows measure the rows, jumps to
 * the start and calls updateVisibleCells, which runs again on each scroll or resize. Cells move
 * between m_cellsUsed and m_cellsFree through recycle, dequeueCell and placeCell, while rowRect
 * turns the measured offsets into positions for layout and touch alike. Row count and sizes are
 * read only in computeRows, so changed data needs a reloadData.
 */
#include "engine/ui/TableView.h"

#include "engine/events/Touch.h"

#include <algorithm>

namespace engine::ui
{

TableViewCell* TableViewCell::create()
{
    auto* cell = new TableViewCell();
    if (!cell->init())
    {
        cell->release();
        return nullptr;
    }
    cell->autorelease();
    return cell;
}

Size TableViewDataSource::tableCellSizeForIndex(TableView* table, std::ptrdiff_t)
{
    return cellSizeForTable(table);
}

// A source that overrides neither size method gets rows of zero size.
Size TableViewDataSource::cellSizeForTable(TableView*)
{
    return Size{};
}

TableView::TableView()
{
    setIgnoreAnchorPointForPosition(true);
    setAnchorPoint({0.f, 0.f});
}

TableView::~TableView() = default;

TableView* TableView::create(TableViewDataSource* dataSource, Size viewSize)
{
    auto* table = new TableView();
    if (!table->init())
    {
        table->release();
        return nullptr;
    }
    table->setDirection(Direction::VERTICAL);
    table->setBounceEnabled(true);
    table->setClippingEnabled(true);
    table->m_dataSource = dataSource;
    // Runs before the first reload because computeRows and the visibility test both read the view
    // size. No rows are measured yet, so this call places no cells.
    table->setContentSize(viewSize);
    table->autorelease();
    table->reloadData();
    return table;
}

void TableView::setVerticalFillOrder(VerticalFillOrder order)
{
    // Setting the same order returns early and so keeps the scroll position, which a reload would
    // reset.
    if (order == m_fillOrder)
        return;
    m_fillOrder = order;
    reloadData();
}

void TableView::setContentSize(Size size)
{
    ScrollView::setContentSize(size);
    // The inner container may not exist yet when the size is set. Row measurements are kept; only
    // the set of visible rows is worked out again.
    if (m_inner)
        updateVisibleCells();
}

void TableView::computeRows()
{
    m_offsets.clear();
    m_sizes.clear();
    const std::ptrdiff_t n =
        m_dataSource ? std::max<std::ptrdiff_t>(0, m_dataSource->numberOfCellsInTableView(this)) : 0;
    float along = 0.f, across = 0.f;
    for (std::ptrdiff_t i = 0; i < n; ++i)
    {
        // For a vertical table with heights 40, 60 and 50, the offsets become 0, 40 and 100 and
        // the content length 150.
        const Size s = m_dataSource->tableCellSizeForIndex(this, i);
        m_offsets.push_back(along);
        m_sizes.push_back(s);
        along += vertical() ? s.height : s.width;
        across = std::max(across, vertical() ? s.width : s.height);
    }
    m_contentLength = along;
    const Size view = getContentSize();
    setInnerContainerSize(vertical() ? Size{std::max(across, view.width), along}
                                     : Size{along, std::max(across, view.height)});
}

Rect TableView::rowRect(std::ptrdiff_t idx) const
{
    // An index outside the measured rows gives an empty rectangle.
    if (idx < 0 || idx >= std::ptrdiff_t(m_offsets.size()))
        return Rect();
    const Size s = m_sizes[std::size_t(idx)];
    const float offset = m_offsets[std::size_t(idx)];
    if (!vertical())
        return Rect(offset, 0.f, s.width, s.height);
    if (m_fillOrder == VerticalFillOrder::BOTTOM_UP)
    {
        // Rows shorter than the view hang from its top edge, like a list read from the top.
        const float slack = std::max(0.f, getInnerContainerSize().height - m_contentLength);
        // With a container 300 high and rows totalling 120, slack is 180: row 0 starts at y 180
        // and the last row ends at 300.
        return Rect(0.f, slack + offset, s.width, s.height);
    }
    // Offsets count down from the top here while y grows upwards. In a container 300 high, a row
    // 40 high at offset 60 gets y 200.
    return Rect(0.f, getInnerContainerSize().height - offset - s.height, s.width, s.height);
}

void TableView::reloadData()
{
    if (!m_inner)
        return;
    // Old cells go first, since their indices refer to the previous rows. Taking them from the
    // back avoids shifting the vector.
    while (!m_cellsUsed.empty())
        recycle(m_cellsUsed.size() - 1);
    computeRows();
    // Show the start of the content: the top for a vertical table, the left for a horizontal one.
    stopAutoScroll();
    if (vertical())
        jumpToTop();
    else
        jumpToLeft();
    // Called explicitly so that rows are placed even if the jump leaves the container where it
    // was.
    updateVisibleCells();
}

TableViewCell* TableView::dequeueCell()
{
    if (m_cellsFree.empty())
        return nullptr;
    TableViewCell* cell = m_cellsFree.back().get();
    // Popping the entry drops the free list's reference, possibly the last one, so the cell is
    // retained and autoreleased first.
    cell->retain();
    cell->autorelease();
    m_cellsFree.pop_back();
    return cell;
}

TableViewCell* TableView::cellAtIndex(std::ptrdiff_t idx) const
{
    for (TableViewCell* cell : m_cellsUsed)
        if (cell->getIdx() == idx)
            return cell;
    return nullptr;
}

void TableView::updateCellAtIndex(std::ptrdiff_t idx)
{
    if (idx < 0 || idx >= std::ptrdiff_t(m_offsets.size()))
        return;
    for (std::size_t i = 0; i < m_cellsUsed.size(); ++i)
        if (m_cellsUsed[i]->getIdx() == idx)
        {
            // Recycled before the source is asked, so dequeueCell can hand this same cell straight
            // back: the free list is last in, first out.
            recycle(i);
            break;
        }
    if (!m_dataSource)
        return;
    placeCell(m_dataSource->tableCellAtIndex(this, idx), idx);
}

void TableView::recycle(std::size_t usedIndex)
{
    TableViewCell* cell = m_cellsUsed[usedIndex];
    m_cellsUsed.erase(m_cellsUsed.begin() + std::ptrdiff_t(usedIndex));
    // The delegate still sees the cell with its row index, since reset comes later, but
    // cellAtIndex no longer finds it.
    if (m_delegate)
        m_delegate->tableCellWillRecycle(this, cell);
    // Holds the cell across its removal from the parent, which gives up the tree's reference.
    RefPtr<TableViewCell> keep(cell);
    if (cell->getParent())
        cell->removeFromParentAndCleanup(true);
    cell->reset();
    m_cellsFree.push_back(keep);
}

void TableView::placeCell(TableViewCell* cell, std::ptrdiff_t idx)
{
    // A source may return null; the row then stays empty and is asked for again at the next
    // update.
    if (!cell)
        return;
    cell->setIdx(idx);
    const Rect r = rowRect(idx);
    cell->setPosition(r.origin);
    if (cell->getParent() != m_inner)
    {
        if (cell->getParent())
            cell->removeFromParentAndCleanup(false);
        m_inner->addChild(cell);
    }
    // A cell handed out by dequeueCell is no longer free.
    m_cellsFree.erase(std::remove_if(m_cellsFree.begin(),
                                     m_cellsFree.end(),
                                     [cell](const RefPtr<TableViewCell>& c) { return c.get() == cell; }),
                      m_cellsFree.end());
    m_cellsUsed.push_back(cell);
}

void TableView::updateVisibleCells()
{
    // The flag stops a nested call, such as a source resizing the table while supplying a cell,
    // from changing m_cellsUsed during the loops.
    if (m_updating || !m_inner)
        return;
    m_updating = true;
    // The part of the content the view shows, in the inner container's coordinates.
    const Vec2 pos = getInnerContainerPosition();
    const Size view = getContentSize();
    // The container moves opposite to the view: at y -50 with a view 100 high, the part shown runs
    // from 50 to 150.
    const Rect shown(-pos.x, -pos.y, view.width, view.height);
    auto visible = [&](std::ptrdiff_t idx)
    {
        const Rect r = rowRect(idx);
        // Strict comparisons leave out a row that only touches the edge, such as one from 10 to 50
        // when the view starts at 50.
        if (vertical())
            return r.getMaxY() > shown.getMinY() && r.getMinY() < shown.getMaxY();
        return r.getMaxX() > shown.getMinX() && r.getMinX() < shown.getMaxX();
    };
    // Runs backwards because recycle erases entry i, which shifts only entries already checked.
    // Recycling before placing lets the new rows reuse these cells.
    for (std::size_t i = m_cellsUsed.size(); i-- > 0;)
        if (m_cellsUsed[i]->getIdx() >= std::ptrdiff_t(m_offsets.size()) ||
            !visible(m_cellsUsed[i]->getIdx()))
            recycle(i);
    if (m_dataSource)
    {
        for (std::ptrdiff_t idx = 0; idx < std::ptrdiff_t(m_offsets.size()); ++idx)
            if (visible(idx) && !cellAtIndex(idx))
                placeCell(m_dataSource->tableCellAtIndex(this, idx), idx);
    }
    m_updating = false;
}

void TableView::onInnerContainerMoved()
{
    // Cells are brought up to date first, so the delegate finds those for the new position.
    updateVisibleCells();
    if (m_delegate)
        m_delegate->scrollViewDidScroll(this);
}

std::ptrdiff_t TableView::rowAt(Vec2 worldPoint) const
{
    const Vec2 p = m_inner->convertToNodeSpace(worldPoint);
    for (std::ptrdiff_t idx = 0; idx < std::ptrdiff_t(m_offsets.size()); ++idx)
        if (rowRect(idx).containsPoint(p))
            return idx;
    return -1;
}

void TableView::handlePress(Touch* touch, Widget* sender)
{
    ScrollView::handlePress(touch, sender);
    // The view is tested first because rowAt also matches rows scrolled out of sight.
    m_touchedRow = hitTest(touch->getLocation()) ? rowAt(touch->getLocation()) : -1;
    if (m_touchedRow >= 0 && m_delegate)
        if (TableViewCell* cell = cellAtIndex(m_touchedRow))
            m_delegate->tableCellHighlight(this, cell);
}

void TableView::handleRelease(Touch* touch, Widget* sender)
{
    // Drag state and row are read before the base handler runs, as it may end the drag.
    const bool tapped = !isDragging();
    const std::ptrdiff_t row = m_touchedRow;
    m_touchedRow = -1;
    ScrollView::handleRelease(touch, sender);
    if (row < 0 || !m_delegate)
        return;
    TableViewCell* cell = cellAtIndex(row);
    // Scrolling may have recycled the pressed row's cell; then neither callback is sent.
    if (!cell)
        return;
    m_delegate->tableCellUnhighlight(this, cell);
    if (tapped && rowAt(touch->getLocation()) == row)
        m_delegate->tableCellTouched(this, cell);
}

} // namespace engine::ui
