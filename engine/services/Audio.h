#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace engine
{

// Sound effects by asset name ("sounds/general_click.mp3"), resolved through engine::files().
// `pitch` 1.0 is the recorded pitch; `pan` runs from -1 (left) through 0 (centre) to 1 (right);
// `gain` from 0 (silent) to 1 (full). playEffect returns an id > 0 for a started effect, 0 when
// nothing plays (a missing asset, no device, every channel busy).
class Audio
{
public:
    virtual ~Audio() = default;

    virtual unsigned playEffect(
        const std::string& name, bool loop = false, float pitch = 1.f, float pan = 0.f, float gain = 1.f) = 0;
    virtual void stopAllEffects() = 0;
};

// Plays nothing; for machines without an audio device (CI) and the headless host.
class SilentAudio final : public Audio
{
public:
    unsigned playEffect(const std::string& name, bool loop, float pitch, float pan, float gain) override;
    void stopAllEffects() override {}

private:
    unsigned m_nextId = 1;
};

// Remembers every call, for tests.
class RecordingAudio final : public Audio
{
public:
    struct EffectCall
    {
        std::string name;
        bool loop = false;
        float pitch = 1.f;
        float pan = 0.f;
        float gain = 1.f;
        unsigned id = 0;
    };

    unsigned playEffect(const std::string& name, bool loop, float pitch, float pan, float gain) override;
    void stopAllEffects() override { ++m_stopAllCount; }

    [[nodiscard]] const std::vector<EffectCall>& effects() const { return m_effects; }
    [[nodiscard]] int stopAllCount() const { return m_stopAllCount; }
    void clear();

private:
    std::vector<EffectCall> m_effects;
    int m_stopAllCount = 0;
};

// SDL_mixer (mp3 and wav through Mix_LoadWAV_RW; on the desktop the library itself is opened with the
// device). Opens the audio device on construction; when no device (or no SDL_mixer) opens it logs one
// line and behaves like SilentAudio. Decoded effects are cached by name.
// SDL_mixer cannot shift pitch, so `pitch` is accepted and ignored.
class SdlMixerAudio final : public Audio
{
public:
    // When the audio device opens: at construction, or at open() (or the first effect played or
    // stopped, whichever comes first), so that a host can open it after its first frame is on
    // screen: opening a sound server's device takes longer than drawing that frame.
    enum class Opening
    {
        Now,
        Later,
    };
    explicit SdlMixerAudio(Opening opening = Opening::Now);
    // Opens the device if it was left for later; logged and silent from then on when it cannot.
    void open();
    ~SdlMixerAudio() override;
    SdlMixerAudio(const SdlMixerAudio&) = delete;
    SdlMixerAudio& operator=(const SdlMixerAudio&) = delete;

    [[nodiscard]] bool isOpen() const { return m_open; }

    unsigned playEffect(const std::string& name, bool loop, float pitch, float pan, float gain) override;
    void stopAllEffects() override;

private:
    struct Chunk;
    struct ChunkDeleter
    {
        void operator()(Chunk* chunk) const noexcept;
    };

    bool m_open = false;
    bool m_tried = false; // open() has run, whatever came of it
    bool m_initialisedSdlAudio = false;
    unsigned m_nextId = 1;
    std::map<std::string, std::unique_ptr<Chunk, ChunkDeleter>> m_chunks;
};

} // namespace engine
