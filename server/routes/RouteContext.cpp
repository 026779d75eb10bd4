/*
 * Sets up the state the routes share and settles who a request comes from. A route first turns a
 * token into an identity, then builds the player from it, checks that it can be stored and asks
 * whether a new device may be admitted. The free functions at the end shape the same identity for
 * storage and for the kept boards.
 */
#include "server/routes/RouteContext.h"

#include "server/ClientAddress.h"
#include "server/Form.h"
#include "server/routes/RequestLog.h"

namespace quizserver
{
namespace
{
// Covers all of 127.x.x.x, "::1", and IPv4 loopback as an IPv6 socket reports it. An empty address
// is not loopback.
bool loopback(const std::string& address)
{
    return address.compare(0, 4, "127.") == 0 || address == "::1" ||
           address.compare(0, 11, "::ffff:127.") == 0;
}
} // namespace

// The limiters take a burst and a rate per minute, so hourly rates are divided by 60: 120 new
// devices an hour become 2 a minute. publicUrl is not set here, so it must be tested before it is
// called.
RouteContext::RouteContext(
    const ServerConfig& c, CatalogSource& cat, Storage& s, const FacebookResolver* fb, Metrics& m)
    : config(c)
    , catalog(cat)
    , storage(s)
    , facebook(fb)
    , metrics(m)
    , deviceUploads(c.uploadBurstPerDevice, c.uploadsPerMinutePerDevice)
    , addressUploads(c.uploadBurstPerAddress, c.uploadsPerMinutePerAddress)
    , deviceReports(c.uploadBurstPerDevice, c.uploadsPerMinutePerDevice)
    , addressReports(c.uploadBurstPerAddress, c.uploadsPerMinutePerAddress)
    , newDevicesByAddress(c.newDeviceBurstPerAddress, c.newDevicesPerHourPerAddress / 60)
    , newDevicesByAccount(c.newDeviceBurstPerAccount, c.newDevicesPerHourPerAccount / 60)
    , boards(std::chrono::milliseconds(c.boardCacheMilliseconds))
{
}

std::string RouteContext::clientKey(const httplib::Request& req)
{
    // Qualified, because the plain name would find this member rather than the namespace's
    // function.
    return quizserver::clientKey(req.remote_addr);
}

bool RouteContext::limitsAddress(const httplib::Request& req) const
{
    return config.limitLoopbackAddresses || !loopback(req.remote_addr);
}

ReviewLine RouteContext::reviewLine() const
{
    return {config.reviewMeanRightAnswerMs, config.reviewFromRightAnswers};
}

RouteContext::Admission RouteContext::admitDevice(const httplib::Request& req,
                                                  const std::string& device,
                                                  const std::optional<FacebookIdentity>& identity)
{
    // Storage is asked before any bucket, so a known device costs its network nothing. A failed
    // lookup is reported as Failed rather than taken for a new device.
    bool known = false;
    if (!storage.knownDevice(device, known))
        return Admission::Failed;
    if (known)
        return Admission::Admitted;
    // The account's bucket comes first: a refusal here leaves the address's untouched, which
    // others on that network share.
    if (identity && !newDevicesByAccount.take(identity->user_id))
        return Admission::TooManyNew;
    if (limitsAddress(req) && !newDevicesByAddress.take(clientKey(req)))
        return Admission::TooManyNew;
    return Admission::Admitted;
}

std::optional<FacebookIdentity> RouteContext::identityOf(const std::string& token,
                                                         const httplib::Request& req) const
{
    // No token is the ordinary case and leaves no note. The two failures below do, and the caller
    // goes on without an identity.
    if (token.empty())
        return std::nullopt;
    if (!facebook)
    {
        note("facebook off");
        return std::nullopt;
    }
    std::optional<FacebookIdentity> identity = facebook->resolveFor(token, clientKey(req));
    if (!identity)
        note("facebook token not recognised");
    return identity;
}

PlayerIdentity playerOf(const std::string& device, const std::optional<FacebookIdentity>& identity)
{
    PlayerIdentity player;
    player.device_token = device;
    if (identity)
    {
        player.facebook_id = identity->user_id;
        player.display_name = identity->name;
        player.picture_url = identity->picture_url;
    }
    return player;
}

bool storable(const PlayerIdentity& player)
{
    return validUtf8(player.device_token) && validUtf8(player.facebook_id) &&
           validUtf8(player.display_name) && validUtf8(player.picture_url);
}

std::string fingerprintOf(const PlayerIdentity& p)
{
    // The NUL separators keep neighbouring fields apart: "ab" with "c" and "a" with "bc" would
    // otherwise both read "abc".
    return p.device_token + '\0' + p.facebook_id + '\0' + p.display_name + '\0' + p.picture_url;
}

BoardScope friendsScope(int quizId, const FacebookIdentity& identity)
{
    BoardScope scope;
    scope.quiz_id = quizId;
    scope.friendsOnly = true;
    scope.facebook_ids = identity.friend_ids;
    // Adds the player to the list of friends, so their own result counts on this board too.
    scope.facebook_ids.push_back(identity.user_id);
    return scope;
}
} // namespace quizserver
