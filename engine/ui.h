#pragma once

#include "engine/ui/Button.h"
#include "engine/ui/Widget.h"
