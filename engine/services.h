#pragma once

// The engine's services: files, settings, audio, HTTP, message box, Java bridge, and their accessors.
#include "engine/services/Audio.h"
#include "engine/services/Files.h"
#include "engine/services/Http.h"
#include "engine/services/JavaBridge.h"
#include "engine/services/Json.h"
#include "engine/services/MessageBox.h"
#include "engine/services/Services.h"
#include "engine/services/Settings.h"
