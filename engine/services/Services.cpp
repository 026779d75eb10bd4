/*
 * Keeps one slot per engine service in a single function-local static and fills it lazily: an
 * accessor returns the slot's object and builds a default when the slot is null. The install
 * functions go through replace(), which ends in the same accessor, so a null argument and a first
 * use share one path. A reference handed out is valid only until its slot is replaced or reset.
 */
#include "engine/services/Services.h"

#include "engine/services/Audio.h"
#include "engine/services/Files.h"
#include "engine/services/Http.h"
#include "engine/services/JavaBridge.h"
#include "engine/services/MessageBox.h"
#include "engine/services/Settings.h"

namespace engine
{
namespace
{
// Members are destroyed in reverse order at exit, so files, declared first, goes last.
struct Installed
{
    std::unique_ptr<Files> files;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<Audio> audio;
    std::unique_ptr<HttpClient> http;
    std::unique_ptr<MessageBox> messageBox;
    std::unique_ptr<JavaBridge> javaBridge;
};

FileRoots& defaultRoots()
{
    static FileRoots roots;
    return roots;
}

Installed& installed()
{
    static Installed services;
    return services;
}

class ServicesPollable final : public Pollable
{
public:
    void poll() override
    {
        // Looks the slot up on every call and bypasses http(), which would create a client just by
        // being polled.
        if (HttpClient* client = installed().http.get())
            client->poll();
    }
    [[nodiscard]] bool isIdle() const override
    {
        const HttpClient* client = installed().http.get();
        return !client || client->isIdle();
    }
};

template <typename T, typename Make> T& getOrMake(std::unique_ptr<T>& slot, Make make)
{
    if (!slot)
        slot = make();
    return *slot;
}

template <typename T> T& replace(std::unique_ptr<T>& slot, std::unique_ptr<T> value, T& (*accessor)())
{
    // The old backend goes first, so a replaced HttpClient cannot call back into anything new.
    slot.reset();
    // A null value leaves the slot empty, and the accessor below then builds the default.
    slot = std::move(value);
    return accessor();
}
} // namespace

Files& files()
{
    return getOrMake(installed().files, [] { return std::make_unique<Files>(defaultRoots()); });
}

void setDefaultFileRoots(const FileRoots& roots)
{
    // Affects only a default Files built later; one that already exists is not rebuilt.
    defaultRoots() = roots;
}

Settings& settings()
{
    // Building the default Settings also builds the default Files if none is installed. The path
    // is fixed at that moment, so a Files installed later does not move an existing Settings. The
    // name is appended without a separator, so the writable path must end in one.
    return getOrMake(installed().settings,
                     [] { return std::make_unique<Settings>(files().getWritablePath() + "settings.json"); });
}

Audio& audio()
{
    return getOrMake(installed().audio,
                     []() -> std::unique_ptr<Audio> { return std::make_unique<SilentAudio>(); });
}

HttpClient& http()
{
    return getOrMake(installed().http, [] { return std::make_unique<HttpClient>(); });
}

MessageBox& messageBox()
{
    return getOrMake(installed().messageBox,
                     []() -> std::unique_ptr<MessageBox> { return std::make_unique<LogMessageBox>(); });
}

JavaBridge& javaBridge()
{
    return getOrMake(installed().javaBridge,
                     []() -> std::unique_ptr<JavaBridge>
                     { return std::make_unique<UnavailableJavaBridge>(); });
}

Files& installFiles(std::unique_ptr<Files> value)
{
    return replace(installed().files, std::move(value), &files);
}
Settings& installSettings(std::unique_ptr<Settings> value)
{
    return replace(installed().settings, std::move(value), &settings);
}
Audio& installAudio(std::unique_ptr<Audio> value)
{
    return replace(installed().audio, std::move(value), &audio);
}
HttpClient& installHttp(std::unique_ptr<HttpClient> value)
{
    return replace(installed().http, std::move(value), &http);
}
MessageBox& installMessageBox(std::unique_ptr<MessageBox> value)
{
    return replace(installed().messageBox, std::move(value), &messageBox);
}
JavaBridge& installJavaBridge(std::unique_ptr<JavaBridge> value)
{
    return replace(installed().javaBridge, std::move(value), &javaBridge);
}

void resetServices()
{
    // Each slot is left null, so the next accessor call starts again from a default.
    Installed& services = installed();
    services.http.reset();
    services.javaBridge.reset();
    services.messageBox.reset();
    services.audio.reset();
    services.settings.reset();
    services.files.reset();
}

Pollable& servicesPollable()
{
    static ServicesPollable pollable;
    return pollable;
}

} // namespace engine
