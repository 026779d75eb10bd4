#pragma once

#include "engine/base/Geometry.h"
#include "engine/base/Ref.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace engine
{

class Action;
class Renderer;
class Scene;
class Touch;

// Scheduler callbacks get the seconds since their previous call (for an interval callback that fell
// due several times in one long frame: the interval, once per call).
using SchedulerCallback = std::function<void(float elapsed)>;

// The scene-graph node every visible thing derives from.
//
// Children are kept sorted by local z-order; children of equal z keep the order in which they were
// added (or last reordered), which is also their drawing order. Drawing walks children with z < 0,
// then the node itself, then the rest, so the last child drawn is the topmost on screen.
//
// Ownership: `addChild` retains the child, removal releases it. A node's actions and scheduled
// callbacks belong to it: they run only while the node is running (between onEnter and onExit),
// pause while it is off-stage and are cancelled by `cleanup()` (called on removal unless the caller
// asks otherwise) or at the latest when the node is destroyed.
//
// Transform: position, anchor point (a fraction of the content size), scale X/Y and rotation in
// degrees (positive turns clockwise on screen) make an affine node-to-parent transform. A node turned
// by OrbitCamera also carries a rotation about its vertical axis (yaw) and a tilt about its
// horizontal axis, projected in perspective about the node's centre; the full transform is therefore
// a Mat3. At a yaw of 90 degrees the node is edge-on: zero visible width.
class Node : public Ref
{
public:
    static constexpr int kInvalidTag = -1;

    // An empty node, autoreleased; null if initialisation fails.
    static Node* create();
    ~Node() override;

    // Second-phase initialisation run by `create()` factories; false makes the factory return null.
    virtual bool init();

    // ---- Tree --------------------------------------------------------------------------------
    // Retains `child` and adds it at z-order `localZOrder` (0 by default), behind every later child
    // of the same z. A child already attached elsewhere is a programmer error; a null child (a
    // factory that failed) is logged and ignored. If this node is running, the child enters at once.
    // Containers that place children elsewhere (scroll views) override all four together.
    virtual void addChild(Node* child);
    virtual void addChild(Node* child, int localZOrder);
    virtual void addChild(Node* child, int localZOrder, int tag);
    virtual void addChild(Node* child, int localZOrder, const std::string& name);
    // Detaches and releases `child`; with `cleanup` its actions and callbacks (and those of its
    // subtree) are cancelled. A node that is not a child is ignored.
    virtual void removeChild(Node* child, bool cleanup = true);
    void removeChildByTag(int tag, bool cleanup = true);
    void removeChildByName(const std::string& name, bool cleanup = true);
    virtual void removeAllChildrenWithCleanup(bool cleanup);
    void removeAllChildren() { removeAllChildrenWithCleanup(true); }
    // Safe to call from the node's own callbacks: the node lives at least until the current frame's
    // callbacks are done.
    void removeFromParentAndCleanup(bool cleanup);
    void removeFromParent() { removeFromParentAndCleanup(true); }

    [[nodiscard]] Node* getParent() const { return m_parent; }
    // In drawing order (z-order, then order of arrival).
    [[nodiscard]] const std::vector<Node*>& getChildren() const { return m_children; }
    [[nodiscard]] std::size_t getChildrenCount() const { return m_children.size(); }
    // The first direct child with the tag or name, or null.
    [[nodiscard]] Node* getChildByTag(int tag) const;
    [[nodiscard]] Node* getChildByName(const std::string& name) const;
    // The scene at the root of this node's tree, or null when the root is not a scene.
    [[nodiscard]] Scene* getScene() const;

    // Changing the z-order moves the node behind every sibling of the new z (a new arrival).
    virtual void setLocalZOrder(int localZOrder);
    [[nodiscard]] int getLocalZOrder() const { return m_localZOrder; }
    void reorderChild(Node* child, int localZOrder);

    void setTag(int tag) { m_tag = tag; }
    [[nodiscard]] int getTag() const { return m_tag; }
    void setName(const std::string& name) { m_name = name; }
    [[nodiscard]] const std::string& getName() const { return m_name; }

    // ---- Geometry ----------------------------------------------------------------------------
    virtual void setPosition(Vec2 position);
    void setPosition(float x, float y) { setPosition(Vec2{x, y}); }
    void setPositionX(float x) { setPosition(Vec2{x, m_position.y}); }
    void setPositionY(float y) { setPosition(Vec2{m_position.x, y}); }
    [[nodiscard]] Vec2 getPosition() const { return m_position; }
    [[nodiscard]] float getPositionX() const { return m_position.x; }
    [[nodiscard]] float getPositionY() const { return m_position.y; }

    // (0, 0) is the bottom-left corner of the content, (1, 1) the top-right. A Node defaults to
    // (0, 0); scenes and layers to (0.5, 0.5) with the anchor ignored for their position, so they
    // sit at their bottom-left corner but scale and turn about their centre.
    virtual void setAnchorPoint(Vec2 anchorPoint);
    [[nodiscard]] Vec2 getAnchorPoint() const { return m_anchorPoint; }
    [[nodiscard]] Vec2 getAnchorPointInPoints() const;
    // When set, the position places the bottom-left corner whatever the anchor (the anchor still
    // centres rotation and scale). Scenes and layers ignore the anchor by default.
    virtual void setIgnoreAnchorPointForPosition(bool ignore);
    [[nodiscard]] bool isIgnoreAnchorPointForPosition() const { return m_ignoreAnchorPointForPosition; }

    virtual void setContentSize(Size size);
    [[nodiscard]] Size getContentSize() const { return m_contentSize; }

    virtual void setScale(float scale);
    void setScale(float scaleX, float scaleY);
    virtual void setScaleX(float scaleX);
    virtual void setScaleY(float scaleY);
    // The X scale; meaningful when both are equal.
    [[nodiscard]] float getScale() const { return m_scaleX; }
    [[nodiscard]] float getScaleX() const { return m_scaleX; }
    [[nodiscard]] float getScaleY() const { return m_scaleY; }

    // Degrees, clockwise on screen.
    virtual void setRotation(float degrees);
    [[nodiscard]] float getRotation() const { return m_rotation; }

    // The perspective turn set by OrbitCamera: `yawDegrees` about the node's vertical axis (0 = face
    // on, 90 = edge-on, 180 = seen from behind), `tiltDegrees` about its horizontal axis, seen from
    // `eyeDistance` points in front of the node (larger = flatter perspective). All zero/default is
    // the plain 2D node.
    void setOrbitRotation(float yawDegrees, float tiltDegrees, float eyeDistance = kDefaultEyeDistance);
    [[nodiscard]] float getOrbitYaw() const { return m_orbitYaw; }
    [[nodiscard]] float getOrbitTilt() const { return m_orbitTilt; }
    [[nodiscard]] float getOrbitEyeDistance() const { return m_orbitEyeDistance; }
    // The camera distance a 2D engine uses for a 320-point-high design: height / (2 tan 30 deg).
    static constexpr float kDefaultEyeDistance = 277.128f;

    // Invisible nodes are not drawn, nor are their children, and they receive no touches.
    virtual void setVisible(bool visible);
    [[nodiscard]] bool isVisible() const { return m_visible; }

    // ---- Colour and opacity ------------------------------------------------------------------
    // Displayed values = own value times the value the parent passes down (the draw code of every
    // widget uses the displayed values). A node that cascades passes its displayed value to its
    // children, one that does not passes white and full opacity. Off by default on a plain Node;
    // Layer, LayerColor and the widgets turn it on so fading a card fades what is on it. A
    // LayerColor's own colour and opacity are its fill, though: it passes down only what it got
    // from its parent, so a dim overlay or a tinted band does not dim or tint what sits on it.
    virtual void setOpacity(std::uint8_t opacity);
    [[nodiscard]] std::uint8_t getOpacity() const { return m_opacity; }
    [[nodiscard]] std::uint8_t getDisplayedOpacity() const { return m_displayedOpacity; }
    void setCascadeOpacityEnabled(bool enabled);
    [[nodiscard]] bool isCascadeOpacityEnabled() const { return m_cascadeOpacity; }

    virtual void setColor(Color3B color);
    [[nodiscard]] Color3B getColor() const { return m_color; }
    [[nodiscard]] Color3B getDisplayedColor() const { return m_displayedColor; }
    void setCascadeColorEnabled(bool enabled);
    [[nodiscard]] bool isCascadeColorEnabled() const { return m_cascadeColor; }

    // Recomputes the displayed values from the parent's and passes them down the subtree.
    virtual void updateDisplayedOpacity(std::uint8_t parentOpacity);
    virtual void updateDisplayedColor(Color3B parentColor);

    // ---- Transforms --------------------------------------------------------------------------
    // Local (content) coordinates to the parent's, affine part only (no orbit turn).
    [[nodiscard]] AffineTransform getNodeToParentAffineTransform() const;
    // Local to parent including the orbit turn.
    [[nodiscard]] Mat3 getNodeToParentTransform() const;
    [[nodiscard]] Mat3 getNodeToWorldTransform() const;
    [[nodiscard]] Mat3 getWorldToNodeTransform() const;
    [[nodiscard]] Vec2 convertToNodeSpace(Vec2 worldPoint) const;
    [[nodiscard]] Vec2 convertToWorldSpace(Vec2 nodePoint) const;
    // The touch's location in this node's content coordinates.
    [[nodiscard]] Vec2 convertTouchToNodeSpace(const Touch* touch) const;
    // The content rectangle in the parent's coordinates (affine part).
    [[nodiscard]] Rect getBoundingBox() const;
    // The content rectangle's projected corners in world coordinates, as an axis-aligned box.
    [[nodiscard]] Rect getWorldBoundingBox() const;
    // Whether the world point falls on the node's content rectangle (edges included).
    [[nodiscard]] bool hitTest(Vec2 worldPoint) const;

    // ---- Life cycle --------------------------------------------------------------------------
    // Overrides call the base first (onExit*: last is fine too). onEnter starts the node's actions
    // and callbacks, onExit pauses them; both pass down to the children.
    virtual void onEnter();
    virtual void onEnterTransitionDidFinish();
    virtual void onExitTransitionDidStart();
    virtual void onExit();
    // Stops every action and callback of the node and its subtree.
    virtual void cleanup();
    [[nodiscard]] bool isRunning() const { return m_running; }

    // ---- Actions -----------------------------------------------------------------------------
    // Runs `action` on this node (retained by the action manager until it is done or stopped).
    // Returns `action`. An action run on a node that is not running waits until it enters. A null
    // action (a factory that failed) is logged and ignored.
    Action* runAction(Action* action);
    void stopAllActions();
    void stopAction(Action* action);
    void stopActionByTag(int tag);
    [[nodiscard]] Action* getActionByTag(int tag) const;
    [[nodiscard]] std::size_t getNumberOfRunningActions() const;

    // ---- Scheduled callbacks -----------------------------------------------------------------
    // Calls `callback` every `interval` seconds (0 = every frame), forever, under `key` (a callback
    // scheduled again under the same key replaces the old one).
    void schedule(SchedulerCallback callback, float interval, const std::string& key);
    // With `repeat` further calls after the first (Scheduler::kRepeatForever) and a first call
    // `delay` seconds from now.
    void schedule(
        SchedulerCallback callback, float interval, unsigned repeat, float delay, const std::string& key);
    // One call, `delay` seconds from now.
    void scheduleOnce(SchedulerCallback callback, float delay, const std::string& key);
    void unschedule(const std::string& key);
    void unscheduleAllCallbacks();
    [[nodiscard]] bool isScheduled(const std::string& key) const;
    // Calls `update(dt)` every frame.
    void scheduleUpdate();
    void unscheduleUpdate();
    virtual void update(float dt);

    // Pauses/resumes this node's actions and callbacks (not its children's).
    virtual void pause();
    virtual void resume();

    // ---- Drawing -----------------------------------------------------------------------------
    // Draws the subtree: children with z < 0, then `draw`, then the other children. Invisible nodes
    // skip themselves and their subtree.
    virtual void visit(Renderer& renderer, const Mat3& parentToWorld);
    // The node's own content; nothing for a plain Node.
    virtual void draw(Renderer& renderer, const Mat3& nodeToWorld);

    // ---- Introspection (tests, automation) ---------------------------------------------------
    // The class name shown in tree dumps ("Node", "Sprite", "Label"...).
    [[nodiscard]] virtual const char* getTypeName() const { return "Node"; }
    // The text a player reads on this node ("" when it shows none).
    [[nodiscard]] virtual std::string getDescriptionText() const { return {}; }
    // The picture this node shows, by asset name ("" when none).
    [[nodiscard]] virtual std::string getPictureName() const { return {}; }

    // For the event dispatcher: how many listeners are registered with this node, so that the node's
    // destruction can unregister them.
    void adjustEventListenerCount(int delta) { m_eventListenerCount += delta; }
    [[nodiscard]] int getEventListenerCount() const { return m_eventListenerCount; }

protected:
    Node();

    // Whether the node's own colour and opacity join what it passes to its children (true) or only
    // what it inherited passes through (false, for a node whose colour is what it paints).
    void setCascadesOwnColourAndOpacity(bool own);

private:
    [[nodiscard]] std::uint8_t opacityForChildren() const;
    [[nodiscard]] Color3B colourForChildren() const;
    void attachChild(Node* child, int localZOrder);
    void insertChild(Node* child, int localZOrder);
    void detachChild(std::size_t index, bool cleanup);
    // Index of the first child with z >= 0 (children before it are drawn behind the node).
    [[nodiscard]] std::size_t firstNonNegativeChild() const;

    Node* m_parent = nullptr;      // non-owning: the parent owns this node
    std::vector<Node*> m_children; // retained
    int m_localZOrder = 0;
    int m_tag = kInvalidTag;
    std::string m_name;

    Vec2 m_position;
    Vec2 m_anchorPoint;
    bool m_ignoreAnchorPointForPosition = false;
    Size m_contentSize;
    float m_scaleX = 1.f;
    float m_scaleY = 1.f;
    float m_rotation = 0.f;
    float m_orbitYaw = 0.f;
    float m_orbitTilt = 0.f;
    float m_orbitEyeDistance = kDefaultEyeDistance;
    bool m_visible = true;

    std::uint8_t m_opacity = 255;
    std::uint8_t m_inheritedOpacity = 255; // what the parent passes down
    std::uint8_t m_displayedOpacity = 255;
    bool m_cascadeOpacity = false;
    Color3B m_color;
    Color3B m_inheritedColor;
    Color3B m_displayedColor;
    bool m_cascadeColor = false;
    bool m_cascadeOwnColourAndOpacity = true;

    bool m_running = false;
    bool m_transitionFinished = false;
    bool m_paused = false;
    int m_eventListenerCount = 0;
};

} // namespace engine
