/*
 * Keeps one owned backend per service, hands out references to it and swaps it on request. Getters
 * and setters go through the same slot, so the next getter call after a swap sees the new backend.
 * The listener base classes supply do-nothing callbacks, and their destructors ask the backend in
 * force at that moment to forget them.
 */
#include "game/app/Plugins.h"

namespace
{
// The static belongs to the template instantiation, so each pair of types has its own slot, filled
// with the null backend on first use. Returning the pointer by reference is what lets a setter
// replace the content.
template <typename Base, typename Null> std::unique_ptr<Base>& slot()
{
    static std::unique_ptr<Base> plugin = std::make_unique<Null>();
    return plugin;
}
auto& facebookSlot()
{
    return slot<FacebookPlugin, NullFacebookPlugin>();
}
auto& chartboostSlot()
{
    return slot<ChartboostPlugin, NullChartboostPlugin>();
}
auto& adColonySlot()
{
    return slot<AdColonyPlugin, NullAdColonyPlugin>();
}
} // namespace

namespace plugins
{
FacebookPlugin& facebook()
{
    return *facebookSlot();
}
ChartboostPlugin& chartboost()
{
    return *chartboostSlot();
}
AdColonyPlugin& adColony()
{
    return *adColonySlot();
}

// The assignment destroys the previous backend, so a reference taken from facebook() earlier must
// not be used after this call. The slot is never left empty, which is why the getters can
// dereference it without a test. The two setters below work the same way.
void setFacebook(std::unique_ptr<FacebookPlugin> plugin)
{
    facebookSlot() = plugin ? std::move(plugin) : std::make_unique<NullFacebookPlugin>();
}
void setChartboost(std::unique_ptr<ChartboostPlugin> plugin)
{
    chartboostSlot() = plugin ? std::move(plugin) : std::make_unique<NullChartboostPlugin>();
}
void setAdColony(std::unique_ptr<AdColonyPlugin> plugin)
{
    adColonySlot() = plugin ? std::move(plugin) : std::make_unique<NullAdColonyPlugin>();
}

// AdColony is asked for its status at the time of the call, whereas Chartboost is judged only by
// the caller's flag. True means that a show was requested, not that the advert was watched.
bool showUnlockAdvert(bool unlockAdCached)
{
    if (adColony().getStatus(kRewardedVideoZone) == AdColonyPlugin::kStatusActive)
        adColony().show(kRewardedVideoZone);
    else if (unlockAdCached)
        chartboost().show(kUnlockAdLocation);
    else
        return false;
    return true;
}
} // namespace plugins

// Listener defaults: the game overrides only the callbacks it reacts to.
FacebookListener::~FacebookListener()
{
    // Keeps the backend from calling a listener that no longer exists. The derived part is already
    // gone here, so a callback made during this call would reach the empty base versions.
    plugins::facebook().forgetListener(this);
}
void FacebookListener::onLogin(bool, const std::string&)
{
}
void FacebookListener::onSharedSuccess(const std::string&)
{
}
void FacebookListener::onSharedFailed(const std::string&)
{
}
void FacebookListener::onSharedCancel()
{
}
void FacebookListener::onAPI(const std::string&, const std::string&)
{
}
void FacebookListener::onPermission(bool, const std::string&)
{
}
void FacebookListener::onFetchFriends(bool, const std::string&)
{
}
void FacebookListener::onRequestInvitableFriends(const std::vector<FacebookUser>&)
{
}
void FacebookListener::onInviteFriendsWithInviteIdsResult(bool, const std::string&)
{
}
void FacebookListener::onInviteFriendsResult(bool, const std::string&)
{
}
void FacebookListener::onGetUserInfo(const FacebookUser&)
{
}
void FacebookListener::onListenerReplaced()
{
}

ChartboostListener::~ChartboostListener()
{
    plugins::chartboost().forgetListener(this);
}
void ChartboostListener::didCacheAd(const std::string&)
{
}
bool ChartboostListener::shouldDisplayAd(const std::string&)
{
    // Adverts are let through unless a derived listener overrides this.
    return true;
}
void ChartboostListener::didDisplayAd(const std::string&)
{
}
void ChartboostListener::didDismissAd(const std::string&)
{
}
void ChartboostListener::didCloseAd(const std::string&)
{
}
void ChartboostListener::didClickAd(const std::string&)
{
}
void ChartboostListener::didCompleteRewardedVideo(const std::string&, int)
{
}
void ChartboostListener::didFailToLoadAd(const std::string&, int)
{
}
void ChartboostListener::didFailToRecordClick(const std::string&, int)
{
}
void ChartboostListener::didCompleteConfirmation()
{
}
void ChartboostListener::didCompleteStore()
{
}

AdColonyListener::~AdColonyListener()
{
    plugins::adColony().forgetListener(this);
}
void AdColonyListener::onAdColonyChange(const AdColonyAdInfo&, bool)
{
}
void AdColonyListener::onAdColonyReward(const AdColonyAdInfo&, const std::string&, int, bool)
{
}
void AdColonyListener::onAdColonyStarted(const AdColonyAdInfo&)
{
}
void AdColonyListener::onAdColonyFinished(const AdColonyAdInfo&)
{
}
