#pragma once

#include "engine/base/Geometry.h"
#include "support/HeadlessHost.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <string>

// Widget tests run inside a headless game (Director, dispatcher, manual clock) with the assets
// root in a temporary directory, where tests write the small pictures and sheets they need.
class WidgetTest : public ::testing::Test
{
protected:
    WidgetTest();
    ~WidgetTest() override;

    // A solid PNG of `width` x `height` pixels in the assets root; returns its asset name.
    std::string writePicture(const std::string& name, int width, int height, engine::Color4B color);
    // A PNG whose four quadrants have the given colours (top-left, top-right, bottom-left,
    // bottom-right), to check which part of a picture lands where.
    std::string writeQuadrantPicture(const std::string& name,
                                     int width,
                                     int height,
                                     engine::Color4B topLeft,
                                     engine::Color4B topRight,
                                     engine::Color4B bottomLeft,
                                     engine::Color4B bottomRight);
    std::string writeFile(const std::string& name, const std::string& contents);

    test::TempDir m_assets;
    test::TempDir m_data;
    test::HeadlessHost m_host;
};

// The real font every test measures with (Debian's fonts-liberation).
inline const char* const kTestFont = "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";
