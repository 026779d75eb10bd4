#pragma once

#include <string>

// The two rewarded-video services as the game sees them. Each keeps exactly one listener, the one
// registered last; every callback arrives on the main thread. A listener that goes away detaches
// itself, and the service returns to its default listener. A backend without an ad service
// reports no ad ready and never calls back.

// The AdColony zone of the rewarded video and the Chartboost location of the advert that unlocks a
// stage or a shootout's second half.
inline constexpr const char* kRewardedVideoZone = "v4vc";
inline constexpr const char* kUnlockAdLocation = "unlock";

class ChartboostListener
{
public:
    // Detaches from the plug-in if still registered.
    virtual ~ChartboostListener();

    virtual void didCacheAd(const std::string& location);
    virtual bool shouldDisplayAd(const std::string& location);
    virtual void didDisplayAd(const std::string& location);
    virtual void didDismissAd(const std::string& location);
    virtual void didCloseAd(const std::string& location);
    virtual void didClickAd(const std::string& location);
    virtual void didCompleteRewardedVideo(const std::string& location, int amount);
    virtual void didFailToLoadAd(const std::string& location, int error);
    virtual void didFailToRecordClick(const std::string& location, int error);
    virtual void didCompleteConfirmation();
    virtual void didCompleteStore();
};

struct AdColonyAdInfo
{
    std::string name;
    bool shown = false;
    std::string zoneId;
    bool iapEnabled = false;
    std::string productId;
    int quantity = 0;
    int engagementType = 0;
};

class AdColonyListener
{
public:
    virtual ~AdColonyListener();

    virtual void onAdColonyChange(const AdColonyAdInfo& info, bool available);
    virtual void
    onAdColonyReward(const AdColonyAdInfo& info, const std::string& currencyName, int amount, bool success);
    virtual void onAdColonyStarted(const AdColonyAdInfo& info);
    virtual void onAdColonyFinished(const AdColonyAdInfo& info);
};

class ChartboostPlugin
{
public:
    virtual ~ChartboostPlugin() = default;

    void setListener(ChartboostListener* listener) { m_listener = listener; }
    [[nodiscard]] ChartboostListener* getListener() const { return m_listener; }
    // The listener that takes the callbacks back whenever the registered one goes away (the
    // application, which keeps unlockAdCached up to date between the scenes that listen).
    void setDefaultListener(ChartboostListener* listener) { m_default = listener; }
    // A listener going away: the plug-in returns to its default listener, or to none when it is the
    // default that goes.
    void forgetListener(const ChartboostListener* listener)
    {
        if (m_default == listener)
            m_default = nullptr;
        if (m_listener == listener)
            m_listener = m_default;
    }

    virtual void init() = 0;
    // Shows an ad for `location` if one can be shown; the outcome comes only through callbacks.
    virtual void show(const std::string& location) = 0;

private:
    ChartboostListener* m_listener = nullptr; // not owned
    ChartboostListener* m_default = nullptr;  // not owned
};

class AdColonyPlugin
{
public:
    // getStatus() value meaning an ad is ready in the zone.
    static constexpr int kStatusActive = 3;

    virtual ~AdColonyPlugin() = default;

    void setListener(AdColonyListener* listener) { m_listener = listener; }
    [[nodiscard]] AdColonyListener* getListener() const { return m_listener; }
    // As for Chartboost.
    void setDefaultListener(AdColonyListener* listener) { m_default = listener; }
    void forgetListener(const AdColonyListener* listener)
    {
        if (m_default == listener)
            m_default = nullptr;
        if (m_listener == listener)
            m_listener = m_default;
    }

    virtual void init() = 0;
    [[nodiscard]] virtual int getStatus(const std::string& zone) const = 0;
    virtual void show(const std::string& zone) = 0;

private:
    AdColonyListener* m_listener = nullptr; // not owned
    AdColonyListener* m_default = nullptr;  // not owned
};

class NullChartboostPlugin final : public ChartboostPlugin
{
public:
    void init() override {}
    void show(const std::string&) override {}
};

class NullAdColonyPlugin final : public AdColonyPlugin
{
public:
    void init() override {}
    [[nodiscard]] int getStatus(const std::string&) const override { return 0; }
    void show(const std::string&) override {}
};
