#include "engine/scene/Label.h"

#include "engine/core/Director.h"
#include "engine/render/FontCache.h"
#include "engine/render/QuadDrawing.h"
#include "engine/render/Renderer.h"
#include "engine/render/TextShaping.h"
#include "engine/render/Texture.h"
#include "engine/services/Files.h"
#include "engine/services/Services.h"

#include <SDL.h>
#include <algorithm>
#include <cmath>
#include <vector>

namespace engine
{
namespace
{

// Rasterising above this many pixels per point buys nothing visible and costs memory.
constexpr float kMaxDensity = 16.f;

// Pixels per design point at which a node is seen: the renderer's density times the node's own
// scale on screen. Exact, so text is rasterised at the size the screen shows it: rounded up to the
// next half step, 7-point text on a card at 2.8 pixels per point was set at 21 pixels and scaled
// down to 19.6, which smeared its thin strokes into other letters.
float densityFor(const Renderer& renderer, const Mat3& nodeToWorld)
{
    const float det = std::fabs(nodeToWorld.m[0] * nodeToWorld.m[4] - nodeToWorld.m[1] * nodeToWorld.m[3]);
    const float scale = det > 0.f ? std::sqrt(det) : 1.f;
    const float raw = renderer.pixelsPerPoint() * std::max(scale, 0.05f);
    return std::clamp(raw, 0.5f, kMaxDensity);
}

// A texture within this fraction of the density drawn at is kept: the font's whole pixel sizes
// differ by more than that only above 50 pixels, where a 2 % scale shows nothing.
constexpr float kSteadyTolerance = 0.02f;

} // namespace

Label::Label()
{
    setAnchorPoint({0.5f, 0.5f});
    setCascadeOpacityEnabled(true);
    setCascadeColorEnabled(true);
}

Label::~Label() = default;

bool Label::init()
{
    return Node::init();
}

Label* Label::create()
{
    auto* label = new Label();
    if (!label->init())
    {
        label->release();
        return nullptr;
    }
    label->autorelease();
    return label;
}

Label* Label::createWithTTF(const std::string& text,
                            const std::string& fontFile,
                            float fontSize,
                            Size dimensions,
                            TextHAlignment hAlignment,
                            TextVAlignment vAlignment)
{
    Label* label = create();
    if (!label)
        return nullptr;
    label->m_request.text = text;
    label->m_request.dimensions = dimensions;
    label->m_request.hAlignment = hAlignment;
    label->m_request.vAlignment = vAlignment;
    TTFConfig config;
    config.fontFilePath = fontFile;
    config.fontSize = fontSize;
    label->setTTFConfig(config);
    return label;
}

Label* Label::createWithTTF(const TTFConfig& config,
                            const std::string& text,
                            TextHAlignment hAlignment,
                            float maxLineWidth)
{
    Label* label = create();
    if (!label)
        return nullptr;
    label->m_request.text = text;
    label->m_request.hAlignment = hAlignment;
    label->m_request.maxLineWidth = maxLineWidth;
    label->setTTFConfig(config);
    return label;
}

void Label::setTTFConfig(const TTFConfig& config)
{
    const bool newFont = config.fontFilePath != m_config.fontFilePath || m_request.fontPath.empty();
    m_config = config;
    if (newFont)
        m_request.fontPath =
            config.fontFilePath.empty() ? std::string() : files().fullPathForFilename(config.fontFilePath);
    m_request.fontSize = config.fontSize;
    relayout();
}

void Label::setFontFile(const std::string& fontFile)
{
    TTFConfig config = m_config;
    config.fontFilePath = fontFile;
    setTTFConfig(config);
}

void Label::setFontSize(float fontSize)
{
    if (fontSize == m_config.fontSize)
        return;
    m_config.fontSize = fontSize;
    m_request.fontSize = fontSize;
    relayout();
}

void Label::setString(const std::string& text)
{
    if (text == m_request.text)
        return;
    m_request.text = text;
    relayout();
}

void Label::setHorizontalAlignment(TextHAlignment alignment)
{
    if (alignment == m_request.hAlignment)
        return;
    m_request.hAlignment = alignment;
    relayout();
}

void Label::setVerticalAlignment(TextVAlignment alignment)
{
    if (alignment == m_request.vAlignment)
        return;
    m_request.vAlignment = alignment;
    relayout();
}

void Label::setAlignment(TextHAlignment h, TextVAlignment v)
{
    m_request.hAlignment = h;
    m_request.vAlignment = v;
    relayout();
}

void Label::setDimensions(float width, float height)
{
    m_request.dimensions = Size{std::max(0.f, width), std::max(0.f, height)};
    relayout();
}

void Label::setMaxLineWidth(float width)
{
    m_request.maxLineWidth = std::max(0.f, width);
    relayout();
}

void Label::enableWrap(bool wrap)
{
    if (wrap == m_request.wrap)
        return;
    m_request.wrap = wrap;
    relayout();
}

void Label::setOverflow(Overflow overflow)
{
    if (overflow == m_request.overflow)
        return;
    m_request.overflow = overflow;
    relayout();
}

void Label::setSingleLine(bool singleLine)
{
    if (singleLine == m_request.singleLine)
        return;
    m_request.singleLine = singleLine;
    relayout();
}

void Label::setContentSize(Size size)
{
    setDimensions(size.width, size.height);
}

void Label::setTextColor(Color4B color)
{
    m_textColor = color;
}

void Label::enableShadow(Color4B color, Size offset, int blurRadius)
{
    m_shadowEnabled = true;
    m_shadowColor = color;
    m_shadowOffset = offset;
    m_shadowBlur = std::clamp(float(blurRadius), 0.f, kMaxShadowBlur);
}

void Label::disableEffect()
{
    m_shadowEnabled = false;
}

void Label::relayout()
{
    // A label built before its font is chosen (create() then setters) has no font to measure with.
    if (m_request.fontPath.empty())
    {
        m_layout = TextLayout{};
        m_layout.size = m_request.dimensions;
    }
    else
        m_layout = layoutText(m_request);
    Node::setContentSize(m_layout.size);
    m_textureDirty = true;
}

void Label::rasterise(float density)
{
    m_texture.reset();
    m_textureDensity = density;
    m_textureDirty = false;
    if (m_layout.lines.empty() || !m_layout.fontLoaded)
        return;
    Font* font = fontCache().get(m_request.fontPath, int(std::lround(m_layout.fontSize * density)));
    if (!font)
        return;
    ++m_rasterCount;
    // Fonts come in whole pixel sizes: 7 points at 2.5 pixels per point are set at 18 pixels, 3 %
    // larger than asked. The texture is made at the font's own pixels per point, so the text keeps
    // the size layout measured, and drawing scales it to the screen by that last fraction.
    const float pixelsPerPoint = float(font->pixelSize()) / m_layout.fontSize;

    // Each line is shaped again at the drawing size: fallback faces, right-to-left runs and joining
    // come out as layout measured them. `tops` is how far a line's picture reaches above its top.
    std::vector<SDL_Surface*> rendered;
    std::vector<float> tops;
    rendered.reserve(m_layout.lines.size());
    for (const TextLine& line : m_layout.lines)
    {
        const RenderedLine drawn = renderLine(*font, shapeLine(*font, line.text));
        if (drawn.surface)
            SDL_SetSurfaceBlendMode(drawn.surface, SDL_BLENDMODE_BLEND);
        rendered.push_back(drawn.surface);
        tops.push_back(float(drawn.top) / pixelsPerPoint);
    }
    // Where each rendered line starts, in points from the box's left edge: the line keeps its
    // measured place, and what the font drew is aligned inside it.
    auto leftOf = [&](const TextLine& line, const SDL_Surface* surface)
    {
        const float drawn = float(surface->w) / pixelsPerPoint;
        if (m_request.hAlignment == TextHAlignment::CENTER)
            return line.x + (line.width - drawn) / 2;
        if (m_request.hAlignment == TextHAlignment::RIGHT)
            return line.x + line.width - drawn;
        return line.x;
    };

    // The texture covers the box and whatever text runs past it (y measured down from the top).
    const Size box = m_layout.size;
    float minX = 0.f, maxX = box.width, minY = 0.f, maxY = box.height;
    for (std::size_t i = 0; i < m_layout.lines.size(); ++i)
    {
        const TextLine& line = m_layout.lines[i];
        minX = std::min(minX, line.x);
        maxX = std::max(maxX, line.x + line.width);
        minY = std::min(minY, line.top);
        maxY = std::max(maxY, line.top + m_layout.lineHeight);
        if (const SDL_Surface* surface = rendered[i])
        {
            const float left = leftOf(line, surface);
            minX = std::min(minX, left);
            maxX = std::max(maxX, left + float(surface->w) / pixelsPerPoint);
            minY = std::min(minY, line.top - tops[i]);
            maxY = std::max(maxY, line.top - tops[i] + float(surface->h) / pixelsPerPoint);
        }
    }
    // A little room for glyphs that overhang their advance (italics, 'f', 'j').
    minX -= 1.f;
    maxX += 1.f;
    const int w = int(std::ceil((maxX - minX) * pixelsPerPoint)),
              h = int(std::ceil((maxY - minY) * pixelsPerPoint));
    SDL_Surface* target = nullptr;
    if (w > 0 && h > 0 && w <= 8192 && h <= 8192)
        target = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
    if (target)
    {
        // Transparent white, so blending anti-aliased white glyphs onto it keeps them white.
        SDL_FillRect(target, nullptr, SDL_MapRGBA(target->format, 255, 255, 255, 0));
        for (std::size_t i = 0; i < m_layout.lines.size(); ++i)
        {
            SDL_Surface* surface = rendered[i];
            if (!surface)
                continue;
            const TextLine& line = m_layout.lines[i];
            SDL_Rect dst{int(std::lround((leftOf(line, surface) - minX) * pixelsPerPoint)),
                         int(std::lround((line.top - tops[i] - minY) * pixelsPerPoint)),
                         surface->w,
                         surface->h};
            SDL_BlitSurface(surface, nullptr, target, &dst);
        }
    }
    for (SDL_Surface* surface : rendered)
        SDL_FreeSurface(surface);
    if (!target)
        return;
    Texture* texture = Texture::createFromSurface(target);
    if (!texture)
        return;
    m_texture.reset(texture);
    texture->release(); // the RefPtr holds it
    m_textureRect = Rect(minX, box.height - maxY, maxX - minX, maxY - minY);
}

void Label::draw(Renderer& renderer, const Mat3& nodeToWorld)
{
    if (m_layout.lines.empty())
        return;
    const float density = densityFor(renderer, nodeToWorld);
    // While the node zooms or turns its density changes every frame: the texture follows only
    // large changes then, and is made again at the exact size once the node holds still, that is
    // at the same density as in the frame before (a frame may draw the scene more than once: the
    // Director looks at it before it draws it).
    Director* director = Director::peekInstance();
    const unsigned frame = director ? director->getTotalFrames() : 0;
    if (frame != m_densityFrame)
    {
        m_previousDensity = m_frameDensity;
        m_densityFrame = frame;
    }
    m_frameDensity = density;
    const bool off = std::fabs(density - m_textureDensity) > m_textureDensity * kSteadyTolerance;
    if (m_textureDirty || density > m_textureDensity * 1.1f || density < m_textureDensity * 0.5f ||
        (off && density == m_previousDensity))
        rasterise(density);
    else if (off && director)
        // A host that draws only changed frames would not draw the still one after the motion.
        director->setNeedsRedraw();
    if (!m_texture)
        return;
    const QuadTexCoords uv;
    const Color3B nodeColor = getDisplayedColor();
    const std::uint8_t opacity = getDisplayedOpacity();
    if (m_shadowEnabled && m_shadowColor.a > 0)
    {
        const Color4B shadow = modulate(m_shadowColor, Color4B(Color3B::WHITE, opacity));
        Rect r = m_textureRect;
        r.origin = r.origin + Vec2{m_shadowOffset.width, m_shadowOffset.height};
        if (m_shadowBlur > 0.f)
        {
            const Color4B faint(shadow.r, shadow.g, shadow.b, std::uint8_t(shadow.a / 3));
            const float b = m_shadowBlur;
            for (const Vec2 d : {Vec2{-b, 0}, Vec2{b, 0}, Vec2{0, -b}, Vec2{0, b}})
            {
                Rect rr = r;
                rr.origin = rr.origin + d;
                drawQuad(renderer, nodeToWorld, m_texture.get(), rr, uv, faint);
            }
        }
        drawQuad(renderer, nodeToWorld, m_texture.get(), r, uv, shadow);
    }
    drawQuad(renderer,
             nodeToWorld,
             m_texture.get(),
             m_textureRect,
             uv,
             modulate(m_textColor, Color4B(nodeColor, opacity)));
}

} // namespace engine
