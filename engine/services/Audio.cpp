#include "engine/services/Audio.h"

#include "engine/base/Log.h"
#include "engine/services/Files.h"
#include "engine/services/Services.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <algorithm>

namespace engine
{

unsigned SilentAudio::playEffect(const std::string&, bool, float, float, float)
{
    return m_nextId++;
}

unsigned RecordingAudio::playEffect(const std::string& name, bool loop, float pitch, float pan, float gain)
{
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

struct SdlMixerAudio::Chunk
{
    Mix_Chunk* chunk = nullptr;
};

void SdlMixerAudio::ChunkDeleter::operator()(Chunk* chunk) const noexcept
{
    if (chunk)
        Mix_FreeChunk(chunk->chunk);
    delete chunk;
}

namespace
{
// Enough for the game's overlapping clicks, answer sounds and the crowd loop.
constexpr int kChannels = 16;
constexpr int kFrequency = 44100;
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
    m_tried = true;
    if (SDL_WasInit(SDL_INIT_AUDIO) == 0)
    {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        {
            log("Audio unavailable (%s); sound effects are silent", SDL_GetError());
            return;
        }
        m_initialisedSdlAudio = true;
    }
    if ((Mix_Init(MIX_INIT_MP3) & MIX_INIT_MP3) == 0)
        log("Audio: no mp3 decoder (%s); mp3 effects will not play", Mix_GetError());
    if (Mix_OpenAudio(kFrequency, MIX_DEFAULT_FORMAT, 2, kChunkSize) != 0)
    {
        log("Audio unavailable (%s); sound effects are silent", Mix_GetError());
        Mix_Quit();
        if (m_initialisedSdlAudio)
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        m_initialisedSdlAudio = false;
        return;
    }
    Mix_AllocateChannels(kChannels);
    m_open = true;
}

SdlMixerAudio::~SdlMixerAudio()
{
    if (!m_open)
        return;
    Mix_HaltChannel(-1);
    m_chunks.clear();
    Mix_CloseAudio();
    Mix_Quit();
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
        SDL_RWops* stream = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
        Mix_Chunk* decoded = stream ? Mix_LoadWAV_RW(stream, 1) : nullptr;
        if (!decoded)
        {
            log("Cannot decode sound %s: %s", name.c_str(), Mix_GetError());
            return 0;
        }
        std::unique_ptr<Chunk, ChunkDeleter> chunk(new Chunk{decoded});
        found = m_chunks.emplace(name, std::move(chunk)).first;
    }

    const int channel = Mix_PlayChannel(-1, found->second->chunk, loop ? -1 : 0);
    if (channel < 0)
        return 0; // every channel busy: dropping a click is better than cutting another sound
    const float clampedGain = std::clamp(gain, 0.f, 1.f);
    Mix_Volume(channel, static_cast<int>(clampedGain * MIX_MAX_VOLUME + 0.5f));
    // Panning is per channel and sticks, so it is set on every play, centre included.
    const float clampedPan = std::clamp(pan, -1.f, 1.f);
    const auto left = static_cast<Uint8>(255.f * std::min(1.f, 1.f - clampedPan) + 0.5f);
    const auto right = static_cast<Uint8>(255.f * std::min(1.f, 1.f + clampedPan) + 0.5f);
    Mix_SetPanning(channel, left, right);
    return m_nextId++;
}

void SdlMixerAudio::stopAllEffects()
{
    open();
    if (m_open)
        Mix_HaltChannel(-1);
}

} // namespace engine
