/*
 * Checks that an Application is reachable as the live instance for as long as it exists, and that
 * the GL context attributes it sets can be read back.
 */
#include "engine/core/Application.h"

#include <gtest/gtest.h>

using namespace engine;

namespace
{

class MinimalApplication final : public Application
{
public:
    bool applicationDidFinishLaunching() override { return true; }
    void applicationDidEnterBackground() override {}
    void applicationWillEnterForeground() override {}
    void initGLContextAttrs() override
    {
        GLContextAttrs attrs;
        attrs.depthBits = 0;
        setGLContextAttrs(attrs);
    }
};

TEST(ApplicationTest, TheLiveApplicationIsReachableUntilDestroyed)
{
    EXPECT_EQ(Application::getInstance(), nullptr);
    {
        MinimalApplication app;
        EXPECT_EQ(Application::getInstance(), &app);
        Application::getInstance()->initGLContextAttrs();
        EXPECT_EQ(Application::getGLContextAttrs().depthBits, 0);
        EXPECT_TRUE(Application::getInstance()->applicationDidFinishLaunching());
    }
    EXPECT_EQ(Application::getInstance(), nullptr);
    // The attributes are static and stay set after the application is gone, so later tests are
    // given the defaults again.
    Application::setGLContextAttrs({});
}

} // namespace
