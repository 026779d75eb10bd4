/*
 * Searches, lists and dumps a node tree for tools that look at it from outside. The three find
 * functions share one depth-first search and see hidden nodes too, while the draw-order walk
 * leaves out hidden subtrees. The dump writes hidden nodes as well, with their visible flag.
 * Returned pointers are not retained, so they are good only while the nodes live.
 */
#include "engine/core/NodeInspector.h"

#include "engine/scene/Node.h"

#include <cmath>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace engine
{

namespace
{

// Tests a node before its children, so of several matches the first in that order wins, even if a
// later one lies nearer the root.
template <typename Match> Node* findFirst(Node* node, const Match& match)
{
    if (!node)
        return nullptr;
    if (match(*node))
        return node;
    for (Node* child : node->getChildren())
        if (Node* found = findFirst(child, match))
            return found;
    return nullptr;
}

// Two decimals keep dumps readable and stable against float noise.
double rounded(float value)
{
    // 33.3333 becomes 3333.33, then 3333, then 33.33.
    return std::round(static_cast<double>(value) * 100.0) / 100.0;
}

void writeNode(const Node& node, rapidjson::Writer<rapidjson::StringBuffer>& writer)
{
    writer.StartObject();
    writer.Key("type");
    writer.String(node.getTypeName());
    writer.Key("name");
    // The explicit length lets a name that holds a NUL be written whole.
    writer.String(node.getName().c_str(), static_cast<rapidjson::SizeType>(node.getName().size()));
    writer.Key("tag");
    writer.Int(node.getTag());
    writer.Key("visible");
    writer.Bool(node.isVisible());
    const Rect rect = node.getWorldBoundingBox();
    writer.Key("rect");
    writer.StartObject();
    writer.Key("x");
    writer.Double(rounded(rect.origin.x));
    writer.Key("y");
    writer.Double(rounded(rect.origin.y));
    writer.Key("width");
    writer.Double(rounded(rect.size.width));
    writer.Key("height");
    writer.Double(rounded(rect.size.height));
    writer.EndObject();
    const std::string text = node.getDescriptionText();
    writer.Key("text");
    writer.String(text.c_str(), static_cast<rapidjson::SizeType>(text.size()));
    const std::string picture = node.getPictureName();
    writer.Key("picture");
    writer.String(picture.c_str(), static_cast<rapidjson::SizeType>(picture.size()));
    writer.Key("opacity");
    writer.Uint(node.getDisplayedOpacity());
    writer.Key("children");
    writer.StartArray();
    for (const Node* child : node.getChildren())
        writeNode(*child, writer);
    writer.EndArray();
    writer.EndObject();
}

} // namespace

Node* findNodeByName(Node* root, const std::string& name)
{
    return findFirst(root, [&](const Node& n) { return n.getName() == name; });
}

Node* findNodeByTag(Node* root, int tag)
{
    return findFirst(root, [&](const Node& n) { return n.getTag() == tag; });
}

Node* findNodeByText(Node* root, const std::string& text)
{
    return findFirst(root, [&](const Node& n) { return n.getDescriptionText() == text; });
}

// Goes by the visible flags of the node and its ancestors alone: a node outside the view or at
// opacity 0 still counts as shown.
bool isShownOnScreen(const Node* node)
{
    if (!node)
        return false;
    for (const Node* n = node; n; n = n->getParent())
        if (!n->isVisible())
            return false;
    return true;
}

// Checks the root's own flag but not its ancestors', so a visible root under a hidden parent is
// still walked.
void forEachShownInDrawOrder(Node& root, const std::function<void(Node&)>& visit)
{
    if (!root.isVisible())
        return;
    const std::vector<Node*>& children = root.getChildren();
    std::size_t i = 0;
    // Relies on children being sorted by z order, as it stops at the first one not below 0. With
    // -1, 0, -2 the last would be visited after its parent instead of before.
    for (; i < children.size() && children[i]->getLocalZOrder() < 0; ++i)
        forEachShownInDrawOrder(*children[i], visit);
    visit(root);
    for (; i < children.size(); ++i)
        forEachShownInDrawOrder(*children[i], visit);
}

// Later entries are drawn over earlier ones, so a search for the topmost node starts at the back.
std::vector<Node*> shownNodesInDrawOrder(Node* root)
{
    std::vector<Node*> shown;
    if (root)
        forEachShownInDrawOrder(*root, [&shown](Node& node) { shown.push_back(&node); });
    return shown;
}

std::string dumpNodeTree(const Node* root)
{
    if (!root)
        return "null";
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writeNode(*root, writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

} // namespace engine
