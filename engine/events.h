#pragma once

#include "engine/events/Event.h"
#include "engine/events/EventDispatcher.h"
#include "engine/events/EventListener.h"
#include "engine/events/KeyEvents.h"
#include "engine/events/Touch.h"
