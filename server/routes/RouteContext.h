#pragma once

#include "server/BoardCache.h"
#include "server/FacebookResolver.h"
#include "server/Httplib.h"
#include "server/ReviewQueue.h"
#include "server/ServerConfig.h"
#include "server/Storage.h"
#include "server/UploadLimiter.h"

#include <functional>
#include <optional>
#include <string>

namespace quizserver
{
class CatalogSource;
class Metrics;

// What the routes share: the server's configuration and services (borrowed), and the state that
// lives as long as the server, the per-client buckets and the kept boards (owned). Every route may
// run on many request threads at once; all of this is safe for that.
struct RouteContext
{
    RouteContext(const ServerConfig& config,
                 CatalogSource& catalog,
                 Storage& storage,
                 const FacebookResolver* facebook,
                 Metrics& metrics);

    const ServerConfig& config;
    CatalogSource& catalog;
    Storage& storage;
    const FacebookResolver* facebook; // null: no Facebook identities, so no friends boards
    Metrics& metrics;
    // Where players reach this server, for the links to its pages, without a trailing '/'; "" when
    // not known. Asked per request: a port chosen at bind time is known only then.
    std::function<std::string()> publicUrl;

    UploadLimiter deviceUploads;
    UploadLimiter addressUploads;
    // Question reports take buckets of the uploads' size, of their own, so reporting never costs a
    // player an upload.
    UploadLimiter deviceReports;
    UploadLimiter addressReports;
    UploadLimiter newDevicesByAddress;
    UploadLimiter newDevicesByAccount;
    BoardCache boards;

    // The key per-client limits count by (an IPv6 client by its /64), and whether this client is
    // counted at all: loopback peers are a proxy on this machine or a test, unless asked.
    [[nodiscard]] static std::string clientKey(const httplib::Request& req);
    [[nodiscard]] bool limitsAddress(const httplib::Request& req) const;
    [[nodiscard]] ReviewLine reviewLine() const;

    enum class Admission
    {
        Admitted,
        TooManyNew,
        Failed,
    };
    // A device the server has not seen takes a place from its address's and its account's
    // buckets of new devices; a known one passes.
    [[nodiscard]] Admission admitDevice(const httplib::Request& req,
                                        const std::string& device,
                                        const std::optional<FacebookIdentity>& identity);

    // The identity of a Facebook token, or nullopt (with a note) when there is none.
    [[nodiscard]] std::optional<FacebookIdentity> identityOf(const std::string& token,
                                                             const httplib::Request& req) const;
};

[[nodiscard]] PlayerIdentity playerOf(const std::string& device,
                                      const std::optional<FacebookIdentity>& identity);

// Names come from Facebook in every script; they are kept and sent on as UTF-8, so a name (or id,
// or picture address) that is not is refused rather than stored and served broken.
[[nodiscard]] bool storable(const PlayerIdentity& player);
constexpr const char* kNotUtf8 = "the Facebook profile's name or picture is not UTF-8";

// What the kept boards compare to tell whether a player's name or picture changed.
[[nodiscard]] std::string fingerprintOf(const PlayerIdentity& p);

// A board of the player and their friends.
[[nodiscard]] BoardScope friendsScope(int quizId, const FacebookIdentity& identity);
} // namespace quizserver
