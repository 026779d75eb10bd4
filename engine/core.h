#pragma once

#include "engine/core/Application.h"
#include "engine/core/Director.h"
#include "engine/core/ManualRunner.h"
#include "engine/core/NodeInspector.h"
#include "engine/core/Scheduler.h"
#include "engine/core/Screenshot.h"
#include "engine/core/Transition.h"
#include "engine/core/View.h"
