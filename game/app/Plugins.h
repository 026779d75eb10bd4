#pragma once

#include "game/app/AdsPlugin.h"
#include "game/app/FacebookPlugin.h"

#include <memory>

// The plug-in backends in force. The host installs its choice at start-up and tests install
// scripted fakes; until then the backends without a service answer (no ad ready, never logged in).
namespace plugins
{
FacebookPlugin& facebook();
ChartboostPlugin& chartboost();
AdColonyPlugin& adColony();

// Each takes ownership; a null pointer puts the backend without a service back.
void setFacebook(std::unique_ptr<FacebookPlugin> plugin);
void setChartboost(std::unique_ptr<ChartboostPlugin> plugin);
void setAdColony(std::unique_ptr<AdColonyPlugin> plugin);

// Shows the advert that unlocks: AdColony's rewarded video when its zone is ready, else
// Chartboost's "unlock" advert when `unlockAdCached` says one is cached. False, with nothing shown,
// when neither can be.
bool showUnlockAdvert(bool unlockAdCached);
} // namespace plugins
