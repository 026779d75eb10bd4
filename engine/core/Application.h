#pragma once

namespace engine
{

// What the host asks of the GL (or other) context before it creates the window.
struct GLContextAttrs
{
    int redBits = 8;
    int greenBits = 8;
    int blueBits = 8;
    int alphaBits = 8;
    int depthBits = 24;
    int stencilBits = 8;
};

// The game's application object: the host creates exactly one, calls initGLContextAttrs() before
// the window exists, applicationDidFinishLaunching() once the Director is ready, and the two
// background/foreground hooks as the app leaves and returns.
class Application
{
public:
    Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;
    virtual ~Application();

    // The one live application, or null.
    static Application* getInstance();

    // Sets the context attributes through setGLContextAttrs; the default keeps the defaults.
    virtual void initGLContextAttrs() {}
    // False aborts the start-up.
    virtual bool applicationDidFinishLaunching() = 0;
    virtual void applicationDidEnterBackground() = 0;
    virtual void applicationWillEnterForeground() = 0;
    // The screen changed size under a running game (a resized window, a turned phone, a split
    // screen): the host has already given the View the new frame, `width` x `height` pixels. The
    // default does nothing.
    virtual void applicationScreenSizeChanged(int width, int height)
    {
        (void)width;
        (void)height;
    }

    static void setGLContextAttrs(const GLContextAttrs& attrs);
    [[nodiscard]] static GLContextAttrs getGLContextAttrs();
};

} // namespace engine
