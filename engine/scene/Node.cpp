/*
 * Keeps a retained tree of drawable nodes and turns each one's position, scale, rotation and
 * perspective turn into matrices for drawing and hit tests. Attaching a child stores it in z
 * order, hands it the inherited colour and opacity, then enters it if the parent is running;
 * detaching runs the exit steps in reverse before the reference is dropped. Enter, exit and
 * cleanup walk down the tree over copies of the child list, because hooks may edit it. Actions and
 * timed callbacks live in the Director's action manager and scheduler, keyed by the node, which
 * tells them when to pause, resume or forget it.
 */
#include "engine/scene/Node.h"

#include "engine/actions/Action.h"
#include "engine/actions/ActionManager.h"
#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/core/Scheduler.h"
#include "engine/events/EventDispatcher.h"
#include "engine/events/Touch.h"
#include "engine/scene/Scene.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace engine
{

namespace
{

constexpr float kDegreesToRadians = 3.14159265358979323846f / 180.f;
// Shared by scheduleUpdate and unscheduleUpdate. A callback scheduled on the same node under this
// key would take the place of the per-frame update.
const std::string kUpdateKey = "engine.node.update";

// Snapshot of the children for walks whose callbacks may add or remove children.
std::vector<RefPtr<Node>> snapshot(const std::vector<Node*>& children)
{
    std::vector<RefPtr<Node>> copy;
    copy.reserve(children.size());
    for (Node* child : children)
        copy.emplace_back(child);
    return copy;
}

} // namespace

// A node whose init fails has not been autoreleased yet, so it is deleted directly; after
// autorelease the pool holds that reference and a delete would free it twice.
Node* Node::create()
{
    auto* node = new Node();
    if (!node->init())
    {
        delete node;
        return nullptr;
    }
    node->autorelease();
    return node;
}

Node::Node() = default;

// Children may outlive this node if someone else retains them, so each back pointer is cleared
// before the release. No exit hooks run here; a node that should leave the stage properly has to
// be detached first.
Node::~Node()
{
    for (Node* child : m_children)
    {
        child->m_parent = nullptr;
        child->release();
    }
    m_children.clear();
    // Peeking avoids creating a Director just to destroy a node, for instance during shutdown. The
    // managers know this node by its address, so their entries must go before the memory does.
    if (Director* director = Director::peekInstance())
    {
        director->getActionManager()->removeAllActionsFromTarget(this);
        director->getScheduler()->unscheduleAllForTarget(this);
        if (m_eventListenerCount > 0)
            director->getEventDispatcher()->removeEventListenersForTarget(this);
    }
}

bool Node::init()
{
    return true;
}

// ---- Tree ----------------------------------------------------------------------------------------

// The overloads do not call each other: a container overriding them can call any base version to
// attach a child to itself without coming back into its own overrides.
void Node::addChild(Node* child)
{
    // Keeps the z-order the child already carries, such as one set through setLocalZOrder before
    // it had a parent.
    attachChild(child, child ? child->m_localZOrder : 0);
}

void Node::addChild(Node* child, int localZOrder)
{
    attachChild(child, localZOrder);
}

void Node::addChild(Node* child, int localZOrder, int tag)
{
    // Set before attaching, so the child's onEnter can already read its tag. The null test only
    // protects this call; attachChild does the logging.
    if (child)
        child->setTag(tag);
    attachChild(child, localZOrder);
}

void Node::addChild(Node* child, int localZOrder, const std::string& name)
{
    if (child)
        child->setName(name);
    attachChild(child, localZOrder);
}

void Node::attachChild(Node* child, int localZOrder)
{
    // A factory that failed (a missing picture or font) hands over null: the screen loses that
    // element, the game goes on.
    if (!child)
    {
        log("addChild: no node to add (its creation failed)");
        return;
    }
    // The asserts stop a debug build; with asserts disabled the returns below leave both trees
    // unchanged. Attaching to a second parent would put one node in two child lists with a single
    // back pointer.
    assert(child != this && "a node cannot be its own child");
    if (child == this)
        return;
    assert(!child->m_parent && "the child already has a parent");
    if (child->m_parent)
        return;

    // The order matters: the reference is taken first, then the child gets its place, parent and
    // inherited colours, so its onEnter sees a complete tree and final displayed values.
    child->retain();
    insertChild(child, localZOrder);
    child->m_parent = this;
    child->updateDisplayedOpacity(opacityForChildren());
    child->updateDisplayedColor(colourForChildren());

    // A child added while the parent is still in its transition gets only onEnter here; the
    // parent's own onEnterTransitionDidFinish reaches it later. One added after that gets both
    // calls at once.
    if (m_running)
    {
        child->onEnter();
        if (m_transitionFinished)
            child->onEnterTransitionDidFinish();
    }
}

void Node::insertChild(Node* child, int localZOrder)
{
    child->m_localZOrder = localZOrder;
    // After every child of the same or lower z: equal z keeps the order of arrival.
    auto at = std::upper_bound(m_children.begin(),
                               m_children.end(),
                               localZOrder,
                               [](int z, const Node* n) { return z < n->m_localZOrder; });
    // With children at z -1, 0, 0, 2 a new child of z 0 goes in at index 3, after the two equals
    // and before the 2. Visiting and firstNonNegativeChild both depend on this sorting.
    m_children.insert(at, child);
}

void Node::removeChild(Node* child, bool cleanup)
{
    auto it = std::find(m_children.begin(), m_children.end(), child);
    if (it == m_children.end())
        return;
    detachChild(static_cast<std::size_t>(it - m_children.begin()), cleanup);
}

void Node::detachChild(std::size_t index, bool cleanup)
{
    // The index must be valid on entry, but it is not trusted after the hooks run, since they can
    // shift or remove entries.
    Node* child = m_children[index];
    // Exit hooks may change the child list; find the child again afterwards.
    if (child->m_running)
    {
        child->onExitTransitionDidStart();
        child->onExit();
    }
    if (cleanup)
        child->cleanup();

    auto it = std::find(m_children.begin(), m_children.end(), child);
    if (it == m_children.end())
        return; // an exit hook removed it already
    m_children.erase(it);
    // The child becomes a root again, so its inherited values return to full opacity and white;
    // otherwise it would keep the old parent's fade or tint. The release comes last because it may
    // destroy the child.
    child->m_parent = nullptr;
    child->updateDisplayedOpacity(255);
    child->updateDisplayedColor(Color3B::WHITE);
    child->release();
}

void Node::removeChildByTag(int tag, bool cleanup)
{
    if (Node* child = getChildByTag(tag))
        removeChild(child, cleanup);
}

void Node::removeChildByName(const std::string& name, bool cleanup)
{
    if (Node* child = getChildByName(name))
        removeChild(child, cleanup);
}

void Node::removeAllChildrenWithCleanup(bool cleanup)
{
    // The size is read again on each pass, so the loop copes with exit hooks that remove siblings,
    // and it also takes out children that hooks add meanwhile. Going from the back avoids shifting
    // the remaining entries.
    while (!m_children.empty())
        detachChild(m_children.size() - 1, cleanup);
}

void Node::removeFromParentAndCleanup(bool cleanup)
{
    // The parent's release may destroy this node, so nothing touches a member after this call.
    if (m_parent)
        m_parent->removeChild(this, cleanup);
}

Node* Node::getChildByTag(int tag) const
{
    for (Node* child : m_children)
        if (child->m_tag == tag)
            return child;
    return nullptr;
}

Node* Node::getChildByName(const std::string& name) const
{
    for (Node* child : m_children)
        if (child->m_name == name)
            return child;
    return nullptr;
}

Scene* Node::getScene() const
{
    const Node* root = this;
    while (root->m_parent)
        root = root->m_parent;
    return dynamic_cast<Scene*>(const_cast<Node*>(root));
}

void Node::setLocalZOrder(int localZOrder)
{
    // An attached node must go through its parent, because writing the field alone would leave the
    // sibling list unsorted and break the binary searches on it.
    if (m_parent)
    {
        m_parent->reorderChild(this, localZOrder);
        return;
    }
    m_localZOrder = localZOrder;
}

void Node::reorderChild(Node* child, int localZOrder)
{
    auto it = std::find(m_children.begin(), m_children.end(), child);
    if (it == m_children.end())
        return;
    // Erasing and inserting the pointer leaves the reference count alone, so the parent's hold on
    // the child carries over. Passing the current z still moves the child behind its equals, to
    // the end of that group.
    m_children.erase(it);
    insertChild(child, localZOrder);
}

std::size_t Node::firstNonNegativeChild() const
{
    // A binary search, valid only because the list is sorted. For z values -2, -1, 0, 3 it returns
    // 2; with no negative child it returns 0, and with only negative ones the child count.
    auto it = std::lower_bound(
        m_children.begin(), m_children.end(), 0, [](const Node* n, int z) { return n->m_localZOrder < z; });
    return static_cast<std::size_t>(it - m_children.begin());
}

// ---- Geometry ------------------------------------------------------------------------------------

void Node::setPosition(Vec2 position)
{
    m_position = position;
}

void Node::setAnchorPoint(Vec2 anchorPoint)
{
    m_anchorPoint = anchorPoint;
}

Vec2 Node::getAnchorPointInPoints() const
{
    return {m_anchorPoint.x * m_contentSize.width, m_anchorPoint.y * m_contentSize.height};
}

void Node::setIgnoreAnchorPointForPosition(bool ignore)
{
    m_ignoreAnchorPointForPosition = ignore;
}

void Node::setContentSize(Size size)
{
    m_contentSize = size;
}

void Node::setScale(float scale)
{
    setScale(scale, scale);
}

void Node::setScale(float scaleX, float scaleY)
{
    // Goes through the virtual per-axis setters, so a subclass that overrides those also sees
    // uniform scaling.
    setScaleX(scaleX);
    setScaleY(scaleY);
}

void Node::setScaleX(float scaleX)
{
    m_scaleX = scaleX;
}

void Node::setScaleY(float scaleY)
{
    m_scaleY = scaleY;
}

void Node::setRotation(float degrees)
{
    m_rotation = degrees;
}

void Node::setOrbitRotation(float yawDegrees, float tiltDegrees, float eyeDistance)
{
    m_orbitYaw = yawDegrees;
    m_orbitTilt = tiltDegrees;
    // The floor of 1 keeps the distance positive, as the perspective terms in
    // getNodeToParentTransform divide by a value derived from it.
    m_orbitEyeDistance = std::max(1.f, eyeDistance);
}

void Node::setVisible(bool visible)
{
    m_visible = visible;
}

// ---- Colour and opacity --------------------------------------------------------------------------

void Node::setOpacity(std::uint8_t opacity)
{
    m_opacity = opacity;
    // Reuses the value last received from the parent, so a change of the node's own opacity needs
    // no look upwards. The call is virtual and also refreshes the subtree.
    updateDisplayedOpacity(m_inheritedOpacity);
}

void Node::setCascadeOpacityEnabled(bool enabled)
{
    m_cascadeOpacity = enabled;
    const std::uint8_t passed = opacityForChildren();
    for (Node* child : m_children)
        child->updateDisplayedOpacity(passed);
}

void Node::updateDisplayedOpacity(std::uint8_t parentOpacity)
{
    // Stored so that later changes to this node alone can be recombined with it. The displayed
    // value must be updated before opacityForChildren is asked, since that may return it.
    m_inheritedOpacity = parentOpacity;
    m_displayedOpacity = multiplyChannel(m_opacity, parentOpacity);
    const std::uint8_t passed = opacityForChildren();
    for (Node* child : m_children)
        child->updateDisplayedOpacity(passed);
}

std::uint8_t Node::opacityForChildren() const
{
    if (!m_cascadeOpacity)
        return 255;
    // With cascading on, a node either passes its combined value or skips its own share: with own
    // opacity 100 under an inherited 255, the children get about 100 in the first case and 255 in
    // the second.
    return m_cascadeOwnColourAndOpacity ? m_displayedOpacity : m_inheritedOpacity;
}

void Node::setColor(Color3B color)
{
    m_color = color;
    updateDisplayedColor(m_inheritedColor);
}

void Node::setCascadeColorEnabled(bool enabled)
{
    m_cascadeColor = enabled;
    const Color3B passed = colourForChildren();
    for (Node* child : m_children)
        child->updateDisplayedColor(passed);
}

void Node::updateDisplayedColor(Color3B parentColor)
{
    m_inheritedColor = parentColor;
    m_displayedColor = {multiplyChannel(m_color.r, parentColor.r),
                        multiplyChannel(m_color.g, parentColor.g),
                        multiplyChannel(m_color.b, parentColor.b)};
    const Color3B passed = colourForChildren();
    for (Node* child : m_children)
        child->updateDisplayedColor(passed);
}

Color3B Node::colourForChildren() const
{
    if (!m_cascadeColor)
        return Color3B::WHITE;
    return m_cascadeOwnColourAndOpacity ? m_displayedColor : m_inheritedColor;
}

void Node::setCascadesOwnColourAndOpacity(bool own)
{
    // Changes what the children receive but not this node's own displayed values, so only the
    // children are refreshed.
    m_cascadeOwnColourAndOpacity = own;
    const std::uint8_t opacity = opacityForChildren();
    const Color3B colour = colourForChildren();
    for (Node* child : m_children)
    {
        child->updateDisplayedOpacity(opacity);
        child->updateDisplayedColor(colour);
    }
}

// ---- Transforms ----------------------------------------------------------------------------------

AffineTransform Node::getNodeToParentAffineTransform() const
{
    const float radians = m_rotation * kDegreesToRadians;
    // An unrotated node skips the trigonometry and gets exact values.
    const float cosine = m_rotation == 0.f ? 1.f : std::cos(radians);
    const float sine = m_rotation == 0.f ? 0.f : std::sin(radians);
    const Vec2 anchor = getAnchorPointInPoints();

    // Clockwise rotation (y up) after scale, about the anchor; the anchor lands on the position, or
    // the bottom-left corner does when the anchor is ignored for positioning.
    AffineTransform t;
    // At 90 degrees and scale 1 this gives a = 0, b = -1, c = 1, d = 0, up to rounding, so the
    // point (1, 0) moves to (0, -1): a clockwise turn with y up.
    t.a = cosine * m_scaleX;
    t.b = -sine * m_scaleX;
    t.c = sine * m_scaleY;
    t.d = cosine * m_scaleY;
    Vec2 origin = m_position;
    if (m_ignoreAnchorPointForPosition)
        origin = origin + anchor;
    // Subtracts where scale and rotation would send the anchor, so the anchor ends up on the
    // origin. For a 40 by 20 node with anchor (0.5, 0.5), scale 2, no rotation and position (100,
    // 50), the translation is (100 - 40, 50 - 20) = (60, 30).
    t.tx = origin.x - (t.a * anchor.x + t.c * anchor.y);
    t.ty = origin.y - (t.b * anchor.x + t.d * anchor.y);
    return t;
}

Mat3 Node::getNodeToParentTransform() const
{
    const Mat3 affine = Mat3::fromAffine(getNodeToParentAffineTransform());
    // Whole turns (a card flipped in from 270 to 360 degrees) leave the node flat.
    if (std::fmod(m_orbitYaw, 360.f) == 0.f && std::fmod(m_orbitTilt, 360.f) == 0.f)
        return affine;

    // Turn the content plane about the vertical axis (yaw) then the horizontal one (tilt), both
    // through the content's centre, and project it from an eye `D` points in front: a point that
    // the turn brings to depth z is scaled by D / (D - z). As a homography on (x, y, 1):
    //   x' = cos(yaw) x
    //   y' = -sin(tilt) sin(yaw) x + cos(tilt) y
    //   w  = 1 - (cos(tilt) sin(yaw) x + sin(tilt) y) / D
    const float yaw = m_orbitYaw * kDegreesToRadians;
    const float tilt = m_orbitTilt * kDegreesToRadians;
    // Snapped so that a quarter turn is exactly edge-on rather than a sliver of float noise.
    const auto snap = [](float v) { return std::fabs(v) < 1e-6f ? 0.f : v; };
    const float cy = snap(std::cos(yaw)), sy = snap(std::sin(yaw));
    const float ct = snap(std::cos(tilt)), st = snap(std::sin(tilt));
    // The eye distance is in the parent's units, the turn works in content units: undo the node's
    // scale. And the eye stays in front of every point of the content, so a wide card never swings
    // through it and flips.
    const float scale = std::max(std::fabs(m_scaleX), 1e-3f);
    // The second operand is the floor on the distance. In a yaw or a tilt alone, a point lies at
    // most 0.5 of the larger side from the centre, so w stays at or above 1 - 0.5 / 0.6, about
    // 0.17, and never reaches zero.
    const float d =
        std::max(m_orbitEyeDistance / scale, 0.6f * std::max(m_contentSize.width, m_contentSize.height));
    // The rows give x', y' and w. At a yaw of 90 degrees cy is 0, so every point gets x' = 0 and
    // the content collapses to a line.
    const Mat3 turn{{cy, 0, 0, -st * sy, ct, 0, -ct * sy / d, -st / d, 1}};

    const float cx = m_contentSize.width / 2, cyc = m_contentSize.height / 2;
    const Mat3 toCentre{{1, 0, -cx, 0, 1, -cyc, 0, 0, 1}};
    const Mat3 fromCentre{{1, 0, cx, 0, 1, cyc, 0, 0, 1}};
    // Read from right to left: move the centre to the origin, turn and project there, move it
    // back, then apply the flat transform. The turn therefore happens before the node's own scale
    // and rotation.
    return affine * fromCentre * turn * toCentre;
}

Mat3 Node::getNodeToWorldTransform() const
{
    Mat3 t = getNodeToParentTransform();
    // Each ancestor's matrix is multiplied on the left, as it applies after the ones below it.
    // Nothing is cached, so the cost grows with depth, and any ancestor's orbit turn is included.
    for (const Node* p = m_parent; p; p = p->m_parent)
        t = p->getNodeToParentTransform() * t;
    return t;
}

Mat3 Node::getWorldToNodeTransform() const
{
    return getNodeToWorldTransform().inverse();
}

Vec2 Node::convertToNodeSpace(Vec2 worldPoint) const
{
    return getWorldToNodeTransform().apply(worldPoint);
}

Vec2 Node::convertToWorldSpace(Vec2 nodePoint) const
{
    return getNodeToWorldTransform().apply(nodePoint);
}

Vec2 Node::convertTouchToNodeSpace(const Touch* touch) const
{
    // A null touch yields a default Vec2 rather than a failure, which a caller cannot tell apart
    // from a real touch at that point.
    return touch ? convertToNodeSpace(touch->getLocation()) : Vec2{};
}

Rect Node::getBoundingBox() const
{
    return getNodeToParentAffineTransform().apply(Rect(0, 0, m_contentSize.width, m_contentSize.height));
}

Rect Node::getWorldBoundingBox() const
{
    return getNodeToWorldTransform().apply(Rect(0, 0, m_contentSize.width, m_contentSize.height));
}

bool Node::hitTest(Vec2 worldPoint) const
{
    const Mat3 t = getNodeToWorldTransform();
    const Rect content(0, 0, m_contentSize.width, m_contentSize.height);
    // Scaled to nothing or turned edge-on: there is nothing to touch.
    const Rect box = t.apply(content);
    // This test has to come before the inverse, which needs a matrix that can be inverted. Working
    // back into content space makes the hit exact for rotated or turned nodes, where the world box
    // would be too large. Visibility plays no part in the result.
    if (box.size.width < 1e-3f || box.size.height < 1e-3f ||
        std::fabs(t.determinant()) < Mat3::kSingularDeterminant)
        return false;
    return content.containsPoint(t.inverse().apply(worldPoint));
}

// ---- Life cycle ----------------------------------------------------------------------------------

void Node::onEnter()
{
    // Both flags are set before the children are walked. A child added by a hook during the walk
    // is not in the copy, but attachChild enters it because the node already counts as running.
    // The parent test skips children a hook has removed, and the running test stops a second
    // onEnter.
    m_transitionFinished = false;
    m_running = true;
    resume();
    for (const RefPtr<Node>& child : snapshot(m_children))
        if (child->m_parent == this && !child->m_running)
            child->onEnter();
}

void Node::onEnterTransitionDidFinish()
{
    // Set before the walk, so a child attached by one of these callbacks gets its own notice from
    // attachChild, although the copied list lacks it.
    m_transitionFinished = true;
    for (const RefPtr<Node>& child : snapshot(m_children))
        if (child->m_parent == this)
            child->onEnterTransitionDidFinish();
}

void Node::onExitTransitionDidStart()
{
    for (const RefPtr<Node>& child : snapshot(m_children))
        if (child->m_parent == this)
            child->onExitTransitionDidStart();
}

void Node::onExit()
{
    // Cleared first, so a child attached by an exit hook is not entered under a node that is
    // leaving. The running test below skips children that have already exited.
    m_running = false;
    pause();
    for (const RefPtr<Node>& child : snapshot(m_children))
        if (child->m_parent == this && child->m_running)
            child->onExit();
}

void Node::cleanup()
{
    // Unlike the enter and exit walks, this one has no parent test: a child detached during the
    // walk is still cleaned up. Event listeners are left registered until the destructor.
    stopAllActions();
    unscheduleAllCallbacks();
    for (const RefPtr<Node>& child : snapshot(m_children))
        child->cleanup();
}

// ---- Actions -------------------------------------------------------------------------------------

Action* Node::runAction(Action* action)
{
    if (!action)
    {
        log("runAction: no action to run (its creation failed)");
        return nullptr;
    }
    // On a node that is off-stage or paused the action is added in a paused state, and the resume
    // call in onEnter sets it going.
    Director::getInstance()->getActionManager()->addAction(action, this, !m_running || m_paused);
    return action;
}

void Node::stopAllActions()
{
    Director::getInstance()->getActionManager()->removeAllActionsFromTarget(this);
}

void Node::stopAction(Action* action)
{
    Director::getInstance()->getActionManager()->removeAction(action);
}

void Node::stopActionByTag(int tag)
{
    Director::getInstance()->getActionManager()->removeActionByTag(tag, this);
}

Action* Node::getActionByTag(int tag) const
{
    return Director::getInstance()->getActionManager()->getActionByTag(tag, this);
}

std::size_t Node::getNumberOfRunningActions() const
{
    return Director::getInstance()->getActionManager()->getNumberOfRunningActionsInTarget(this);
}

// ---- Scheduled callbacks -------------------------------------------------------------------------

void Node::schedule(SchedulerCallback callback, float interval, const std::string& key)
{
    schedule(std::move(callback), interval, Scheduler::kRepeatForever, 0.f, key);
}

void Node::schedule(
    SchedulerCallback callback, float interval, unsigned repeat, float delay, const std::string& key)
{
    // An empty std::function would throw when called, so it is dropped here and nothing is
    // scheduled.
    if (!callback)
        return;
    // The node stays alive until its callback returns, even if the callback removes it.
    auto guarded = [this, callback = std::move(callback)](float elapsed)
    {
        RefPtr<Node> keepAlive(this);
        callback(elapsed);
    };
    Director::getInstance()->getScheduler()->schedule(
        std::move(guarded), this, interval, repeat, delay, !m_running || m_paused, key);
}

void Node::scheduleOnce(SchedulerCallback callback, float delay, const std::string& key)
{
    // A repeat count of 0 means no calls after the first, so the interval of 0 has no effect.
    schedule(std::move(callback), 0.f, 0, delay, key);
}

void Node::unschedule(const std::string& key)
{
    Director::getInstance()->getScheduler()->unschedule(key, this);
}

void Node::unscheduleAllCallbacks()
{
    Director::getInstance()->getScheduler()->unscheduleAllForTarget(this);
}

bool Node::isScheduled(const std::string& key) const
{
    return Director::getInstance()->getScheduler()->isScheduled(key, this);
}

void Node::scheduleUpdate()
{
    // The lambda calls the virtual update, so a subclass only overrides that method. Scheduling
    // twice replaces the entry instead of doubling the calls.
    schedule([this](float dt) { update(dt); }, 0.f, kUpdateKey);
}

void Node::unscheduleUpdate()
{
    unschedule(kUpdateKey);
}

void Node::update(float /*dt*/)
{
}

void Node::pause()
{
    // Remembered as well as passed on, because runAction and schedule read it to decide whether
    // new work starts paused.
    m_paused = true;
    Director* director = Director::getInstance();
    director->getScheduler()->pauseTarget(this);
    director->getActionManager()->pauseTarget(this);
}

void Node::resume()
{
    // onEnter calls this, so a pause requested before the node entered does not survive the entry.
    m_paused = false;
    Director* director = Director::getInstance();
    director->getScheduler()->resumeTarget(this);
    director->getActionManager()->resumeTarget(this);
}

// ---- Drawing -------------------------------------------------------------------------------------

void Node::visit(Renderer& renderer, const Mat3& parentToWorld)
{
    if (!m_visible)
        return;
    const Mat3 nodeToWorld = parentToWorld * getNodeToParentTransform();
    // For children at z -1, 0, 2 the split is 1: the first child is drawn, then this node, then
    // the other two. The split is taken once, while both loops check the current size so the index
    // stays in range if drawing shortens the list.
    const std::size_t split = firstNonNegativeChild();
    std::size_t i = 0;
    for (; i < split && i < m_children.size(); ++i)
        m_children[i]->visit(renderer, nodeToWorld);
    draw(renderer, nodeToWorld);
    for (; i < m_children.size(); ++i)
        m_children[i]->visit(renderer, nodeToWorld);
}

void Node::draw(Renderer& /*renderer*/, const Mat3& /*nodeToWorld*/)
{
}

} // namespace engine
