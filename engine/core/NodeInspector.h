#pragma once

#include <functional>
#include <string>
#include <vector>

namespace engine
{

class Node;

// Looking into a node tree from outside: the tests and the automation driver find what is on
// screen through these. Searches are depth-first in drawing order, include `root` itself, and look
// at hidden nodes too (check isVisible or isShownOnScreen when that matters).

[[nodiscard]] Node* findNodeByName(Node* root, const std::string& name);
[[nodiscard]] Node* findNodeByTag(Node* root, int tag);
// The first node whose getDescriptionText() equals `text`.
[[nodiscard]] Node* findNodeByText(Node* root, const std::string& text);
// Whether `node` and all its ancestors are visible.
[[nodiscard]] bool isShownOnScreen(const Node* node);
// Calls `visit` with `root` and every node under it whose visible flag and every ancestor's up to
// `root` are set, in drawing order (children with z < 0, the node, then the other children): the
// last one visited is the topmost on screen. The touch dispatcher ranks its listeners by this order,
// so what a lookup calls topmost is what a finger would reach first.
void forEachShownInDrawOrder(Node& root, const std::function<void(Node&)>& visit);
// The nodes forEachShownInDrawOrder() visits, in that order; empty for a null root.
[[nodiscard]] std::vector<Node*> shownNodesInDrawOrder(Node* root);

// The tree as JSON: {"type", "name", "tag", "visible", "rect": {"x","y","width","height"} (world
// bounding box, design points, two decimals), "text", "picture", "opacity" (0 to 255, as drawn: the
// parent's share included where opacity cascades), "children": [...]}, on one line. A null root
// gives "null".
[[nodiscard]] std::string dumpNodeTree(const Node* root);

} // namespace engine
