/*
 * Creates a row cell in two steps, deleting it when init fails and otherwise leaving it to
 * autorelease; drawing goes straight to Node.
 */
#include "game/leaderboards/HighscoreTableViewCell.h"

HighscoreTableViewCell* HighscoreTableViewCell::create()
{
    auto* cell = new HighscoreTableViewCell();
    if (!cell->init())
    {
        delete cell;
        return nullptr;
    }
    cell->autorelease();
    return cell;
}

HighscoreTableViewCell::~HighscoreTableViewCell() = default;

void HighscoreTableViewCell::draw(engine::Renderer& renderer, const engine::Mat3& nodeToWorld)
{
    Node::draw(renderer, nodeToWorld);
}
