#pragma once

#include "engine/base/AutoreleasePool.h"
#include "engine/base/Clock.h"
#include "engine/base/Geometry.h"
#include "engine/base/Log.h"
#include "engine/base/Pollable.h"
#include "engine/base/Ref.h"
