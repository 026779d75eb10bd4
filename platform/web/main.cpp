/*
 * Starts the game from the page's address and gives the page's script its way in. main() turns the
 * query parameters into WebOptions and a PluginChoice, builds the host and the application, and
 * returns once the host has started. From then on the page calls tarncup_drive() and
 * tarncup_back(), which reach the host through g_host and so must cope with its being null.
 */
#include "engine/base/Log.h"
#include "platform/desktop/DesktopPlugins.h"
#include "platform/web/WebGameApplication.h"
#include "platform/web/WebHost.h"

#include <cerrno>
#include <cstdlib>
#include <emscripten.h>
#include <string>

namespace
{

// Copies the text and frees the page's buffer, so a buffer may be passed here only once; null
// gives "", and free() of null does nothing.
std::string takeString(char* value)
{
    std::string text(value ? value : "");
    std::free(value);
    return text;
}

} // namespace

// Strings the page gives, in memory from malloc that the caller frees; null for none.
// clang-format off
EM_JS(char*, tarncup_query_parameter, (const char* name), {
    var v = new URLSearchParams(location.search).get(UTF8ToString(name));
    if (v === null)
        return 0;
    var n = lengthBytesUTF8(v) + 1;
    var p = _malloc(n);
    stringToUTF8(v, p, n);
    return p;
});
// clang-format on
// clang-format off
EM_JS(char*, tarncup_page_origin, (), {
    var v = location.origin;
    var n = lengthBytesUTF8(v) + 1;
    var p = _malloc(n);
    stringToUTF8(v, p, n);
    return p;
});
// clang-format on

namespace
{

// The value of the page address's query parameter `name` ("" when absent).
std::string queryParameter(const char* name)
{
    return takeString(tarncup_query_parameter(name));
}

std::string pageOrigin()
{
    return takeString(tarncup_page_origin());
}

WebHost* g_host = nullptr;
WebGameApplication* g_application = nullptr;
// Holds the last driver answer so that the pointer handed to the page outlives the call; the next
// tarncup_drive() overwrites it.
std::string g_answer;

} // namespace

extern "C"
{
    // window.tarncup.drive(line) (pre.js): one driver command, its JSON answer.
    EMSCRIPTEN_KEEPALIVE const char* tarncup_drive(const char* line)
    {
        g_answer =
            g_host ? g_host->drive(line ? line : "") : R"({"ok":false,"error":"the game is not running"})";
        return g_answer.c_str();
    }

    EMSCRIPTEN_KEEPALIVE void tarncup_back()
    {
        if (g_host)
            g_host->backPressed();
    }
}

int main()
{
    WebOptions options;
    options.drive = queryParameter("drive") == "1";
    if (const std::string now = queryParameter("now"); !now.empty())
    {
        // strtoll sets errno on overflow but does not clear it, hence the reset. The whole text
        // must be a number: 1700000000 is taken, while 12x stops at the x and -5 is below zero, so
        // both are ignored and startTime stays unset.
        errno = 0;
        char* end = nullptr;
        const long long seconds = std::strtoll(now.c_str(), &end, 10);
        if (errno == 0 && end && *end == '\0' && seconds >= 0)
            options.startTime = seconds;
        else
            engine::log("tarncup: ignoring now=%s (not a Unix time)", now.c_str());
    }
    PluginChoice plugins;
    if (const std::string ads = queryParameter("ads"); !ads.empty())
    {
        if (auto parsed = PluginChoice::parseAds(ads))
            plugins.ads = *parsed;
        else
            engine::log("tarncup: ignoring ads=%s (none or house)", ads.c_str());
    }
    if (const std::string facebook = queryParameter("facebook"); !facebook.empty())
    {
        if (auto parsed = PluginChoice::parseFacebook(facebook))
            plugins.facebook = *parsed;
        else
            engine::log("tarncup: ignoring facebook=%s (none or dev)", facebook.c_str());
    }

    // Both live for the page's whole life: the browser runs the frames after main() returns.
    g_host = new WebHost(options);
    // location.origin ends without a slash, so the path brings its own.
    g_application = new WebGameApplication(plugins, pageOrigin() + "/api/v1/quiz/");
    if (!g_host->start(*g_application))
    {
        EM_ASM({
            if (Module['onStartFailed'])
                Module['onStartFailed']();
        });
        return 1;
    }
    EM_ASM(
        {
            if (Module['onStarted'])
                Module['onStarted']($0);
        },
        options.drive ? 1 : 0);
    return 0;
}
