#pragma once

#include "engine/ui/TableView.h"

// One row of a leaderboard table. It draws nothing of its own; the leaderboard panel gives it its
// labels (found again by tag when the cell is recycled) and a separator. Its content size is never
// set, so it stays (0, 0) and the labels sit at the row's bottom edge.
class HighscoreTableViewCell final : public engine::ui::TableViewCell
{
public:
    // Autoreleased; null when it cannot be initialised.
    static HighscoreTableViewCell* create();
    ~HighscoreTableViewCell() override;

    void draw(engine::Renderer& renderer, const engine::Mat3& nodeToWorld) override;

    [[nodiscard]] const char* getTypeName() const override { return "HighscoreTableViewCell"; }

private:
    HighscoreTableViewCell() = default;
};
