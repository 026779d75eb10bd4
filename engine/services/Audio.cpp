#include "engine/services/Audio.h"

#include "engine/base/Log.h"
#include "engine/services/Files.h"
#include "engine/services/Services.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <algorithm>
#ifdef TARNCUP_MIXER_LIBRARY
#include <dlfcn.h>
#endif

namespace engine
{

unsigned SilentAudio::playEffect(const std::string&, bool, float, float, float)
{
    // Ids start at 1 and advance although nothing sounds, so a caller sees the same nonzero result
    // as for a started effect.
    return m_nextId++;
}

unsigned RecordingAudio::playEffect(const std::string& name, bool loop, float pitch, float pan, float gain)
{
    // The id is the call's position counted from 1, so numbering restarts at 1 after clear().
    const auto id = static_cast<unsigned>(m_effects.size() + 1);
    m_effects.push_back(EffectCall{name, loop, pitch, pan, gain, id});
    return id;
}

void RecordingAudio::clear()
{
    m_effects.clear();
    m_stopAllCount = 0;
}

// ---- SDL_mixer ----

namespace
{
// SDL_mixer's functions, reached through this table: on the desktop the library (and its codecs) is
// opened when the device opens, after the first frame, rather than at exec; elsewhere it is linked.
#define TARNCUP_MIXER_FUNCTIONS(X)                                                                           \
    X(AllocateChannels)                                                                                      \
    X(CloseAudio)                                                                                            \
    X(FreeChunk)                                                                                             \
    X(HaltChannel)                                                                                           \
    X(Init)                                                                                                  \
    X(LoadWAV_RW)                                                                                            \
    X(OpenAudio)                                                                                             \
    X(PlayChannelTimed)                                                                                      \
    X(Quit)                                                                                                  \
    X(SetPanning)                                                                                            \
    X(Volume)

struct MixerApi
{
// Each member takes its type from the SDL_mixer declaration of the same function, so a pointer
// cannot drift from the header's signature.
#define TARNCUP_MIXER_MEMBER(name) decltype(&::Mix_##name) name = nullptr;
    TARNCUP_MIXER_FUNCTIONS(TARNCUP_MIXER_MEMBER)
#undef TARNCUP_MIXER_MEMBER
};

MixerApi g_mixer;

// Loads SDL_mixer once; false (logged once) when it cannot be had, and the audio is then silent.
bool loadMixer()
{
    // The static initialiser runs the lambda on the first call only; a failure is remembered too
    // and never retried.
    static const bool loaded = []
    {
#ifdef TARNCUP_MIXER_LIBRARY
        // The handle is not closed after success, because the pointers in g_mixer are valid only
        // while the library stays loaded.
        void* library = dlopen(TARNCUP_MIXER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!library)
        {
            log("Audio unavailable: cannot load %s (%s)", TARNCUP_MIXER_LIBRARY, dlerror());
            return false;
        }
// The return inside the macro leaves the whole lambda, so the first missing function makes loading
// fail.
#define TARNCUP_MIXER_LOAD(name)                                                                             \
    g_mixer.name = reinterpret_cast<decltype(g_mixer.name)>(dlsym(library, "Mix_" #name));                   \
    if (!g_mixer.name)                                                                                       \
    {                                                                                                        \
        log("Audio unavailable: %s has no Mix_" #name, TARNCUP_MIXER_LIBRARY);                               \
        return false;                                                                                        \
    }
#else
#define TARNCUP_MIXER_LOAD(name) g_mixer.name = &::Mix_##name;
#endif
        TARNCUP_MIXER_FUNCTIONS(TARNCUP_MIXER_LOAD)
#undef TARNCUP_MIXER_LOAD
        return true;
    }();
    return loaded;
}

// Only called once loadMixer() succeeded (every chunk and open device comes after it).
const MixerApi& mixer()
{
    return g_mixer;
}
} // namespace

struct SdlMixerAudio::Chunk
{
    Mix_Chunk* chunk = nullptr;
};

void SdlMixerAudio::ChunkDeleter::operator()(Chunk* chunk) const noexcept
{
    // The samples belong to SDL_mixer and must be released by it, before the wrapper that points
    // to them goes.
    if (chunk)
        mixer().FreeChunk(chunk->chunk);
    delete chunk;
}

namespace
{
// Enough for the game's overlapping clicks, answer sounds and the crowd loop.
constexpr int kChannels = 16;
constexpr int kFrequency = 44100;
// In sample frames: 1024 at 44100 Hz is about 23 ms per buffer.
constexpr int kChunkSize = 1024;
} // namespace

SdlMixerAudio::SdlMixerAudio(Opening opening)
{
    if (opening == Opening::Now)
        open();
}

void SdlMixerAudio::open()
{
    if (m_tried)
        return;
    // Set before the attempt, so a failed open is not repeated, or logged again, on each later
    // effect.
    m_tried = true;
    if (!loadMixer())
        return;
    // Audio may already be initialised by other code. The flag records that this object started
    // it, so only then does it shut it down.
    if (SDL_WasInit(SDL_INIT_AUDIO) == 0)
    {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        {
            log("Audio unavailable (%s); sound effects are silent", SDL_GetError());
            return;
        }
        m_initialisedSdlAudio = true;
    }
    // Init returns the decoders it has as bits. A missing mp3 decoder is not fatal, since wav
    // effects can still play.
    if ((mixer().Init(MIX_INIT_MP3) & MIX_INIT_MP3) == 0)
        log("Audio: no mp3 decoder (%s); mp3 effects will not play", SDL_GetError());
    if (mixer().OpenAudio(kFrequency, MIX_DEFAULT_FORMAT, 2, kChunkSize) != 0)
    {
        log("Audio unavailable (%s); sound effects are silent", SDL_GetError());
        mixer().Quit();
        if (m_initialisedSdlAudio)
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        m_initialisedSdlAudio = false;
        return;
    }
    mixer().AllocateChannels(kChannels);
    m_open = true;
}

SdlMixerAudio::~SdlMixerAudio()
{
    // A failed open() has already undone its own steps, and chunks are cached only while open, so
    // nothing is left to release.
    if (!m_open)
        return;
    mixer().HaltChannel(-1);
    // Must come before CloseAudio and Quit: left to the member's own destruction, the chunks would
    // be freed after the mixer had shut down.
    m_chunks.clear();
    mixer().CloseAudio();
    mixer().Quit();
    if (m_initialisedSdlAudio)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

unsigned SdlMixerAudio::playEffect(const std::string& name, bool loop, float /*pitch*/, float pan, float gain)
{
    open();
    if (!m_open)
        return 0;
    auto found = m_chunks.find(name);
    if (found == m_chunks.end())
    {
        const std::vector<unsigned char> bytes = files().getDataFromFile(name);
        if (bytes.empty())
            return 0; // Files logged the missing asset
        // The stream reads `bytes` in place without copying, so the vector must outlive the
        // decoding below. The 1 passed to LoadWAV_RW makes it close the stream, even on failure.
        SDL_RWops* stream = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
        Mix_Chunk* decoded = stream ? mixer().LoadWAV_RW(stream, 1) : nullptr;
        if (!decoded)
        {
            log("Cannot decode sound %s: %s", name.c_str(), SDL_GetError());
            return 0;
        }
        std::unique_ptr<Chunk, ChunkDeleter> chunk(new Chunk{decoded});
        found = m_chunks.emplace(name, std::move(chunk)).first;
    }

    // Channel -1 takes the first free one, loop count -1 repeats until halted while 0 plays once,
    // and the last -1 sets no time limit.
    const int channel = mixer().PlayChannelTimed(-1, found->second->chunk, loop ? -1 : 0, -1);
    if (channel < 0)
        return 0; // every channel busy: dropping a click is better than cutting another sound
    const float clampedGain = std::clamp(gain, 0.f, 1.f);
    // Adding 0.5 rounds to nearest: with a maximum of 128, a gain of 0.7 gives 89.6 and so 90.
    mixer().Volume(channel, static_cast<int>(clampedGain * MIX_MAX_VOLUME + 0.5f));
    // Panning is per channel and sticks, so it is set on every play, centre included.
    const float clampedPan = std::clamp(pan, -1.f, 1.f);
    // Panning only lowers the far side: 0.5 gives left 128 and right 255, -1 gives 255 and 0, and
    // the centre leaves both at 255.
    const auto left = static_cast<Uint8>(255.f * std::min(1.f, 1.f - clampedPan) + 0.5f);
    const auto right = static_cast<Uint8>(255.f * std::min(1.f, 1.f + clampedPan) + 0.5f);
    mixer().SetPanning(channel, left, right);
    return m_nextId++;
}

void SdlMixerAudio::stopAllEffects()
{
    open();
    if (m_open)
        mixer().HaltChannel(-1);
}

} // namespace engine
