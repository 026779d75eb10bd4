#pragma once

#include "engine/render/FontCache.h"
#include "engine/render/QuadDrawing.h"
#include "engine/render/Renderer.h"
#include "engine/render/SdlRenderer.h"
#include "engine/render/TextLayout.h"
#include "engine/render/Texture.h"
#include "engine/render/TextureCache.h"
