/*
 * Exercises two audio back ends through the same calls: a recorder that keeps a list of what was
 * played, and the SDL mixer playing files found by the installed Files service. Wav data is built
 * in memory and written to a temporary assets directory before the mixer asks for it. SDL's dummy
 * driver lets the mixer run without sound hardware. The driver variable has to be set before the
 * device opens, either in the constructor, through open or with the first effect.
 */
#include "engine/services/Audio.h"

#include "ServicesTestSupport.h"
#include "ToneMp3.h"
#include "engine/services/Files.h"
#include "engine/services/Services.h"

#include <SDL.h>
#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>

namespace
{
using servicestest::LogCapture;
using servicestest::ScopedEnv;
using servicestest::TempDir;
using servicestest::writeFile;

TEST(RecordingAudio, RecordsEveryCallWithItsArguments)
{
    engine::RecordingAudio audio;
    const unsigned first = audio.playEffect("sounds/general_click.mp3", false, 1.f, 1.f, 1.f);
    const unsigned second = audio.playEffect("sounds/crowd.mp3", true, 0.5f, -1.f, 0.25f);
    audio.stopAllEffects();

    ASSERT_EQ(audio.effects().size(), 2u);
    // Effect numbers start above zero because the mixer returns 0 for a sound it could not play.
    EXPECT_NE(first, 0u);
    EXPECT_NE(first, second);
    // The second call is the one examined, as its pitch, pan and gain all differ; arguments stored
    // in the wrong order would show.
    const engine::RecordingAudio::EffectCall& call = audio.effects()[1];
    EXPECT_EQ(call.name, "sounds/crowd.mp3");
    EXPECT_TRUE(call.loop);
    EXPECT_FLOAT_EQ(call.pitch, 0.5f);
    EXPECT_FLOAT_EQ(call.pan, -1.f);
    EXPECT_FLOAT_EQ(call.gain, 0.25f);
    EXPECT_EQ(call.id, second);
    EXPECT_EQ(audio.stopAllCount(), 1);
    audio.clear();
    EXPECT_TRUE(audio.effects().empty());
}

// A mono 16-bit PCM wav of `samples` samples of a square wave.
std::string makeWav(std::uint32_t samples)
{
    const std::uint32_t rate = 22050;
    const std::uint32_t dataBytes = samples * 2;
    std::string wav;
    // Writes the lowest byte first, as wav requires, whatever the byte order of the machine.
    auto u32 = [&](std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            wav += static_cast<char>((v >> (8 * i)) & 0xff);
    };
    auto u16 = [&](std::uint16_t v)
    {
        wav += static_cast<char>(v & 0xff);
        wav += static_cast<char>(v >> 8);
    };
    wav += "RIFF";
    // The RIFF size leaves out the first eight bytes: 36 bytes of remaining header plus the data.
    // For 2205 samples that is 36 + 4410 = 4446.
    u32(36 + dataBytes);
    wav += "WAVEfmt ";
    u32(16);
    u16(1); // PCM
    u16(1); // mono
    u32(rate);
    // Bytes per second, 22050 x 2 = 44100. This, the 2-byte sample frame and the 16 bits below
    // must agree with the mono format above.
    u32(rate * 2);
    u16(2);
    u16(16);
    wav += "data";
    u32(dataBytes);
    // The sign changes after 50 samples, a period of 100 and so about 220 Hz. The cast stores
    // -8000 as its two's complement bit pattern, 57536.
    for (std::uint32_t i = 0; i < samples; ++i)
        u16(static_cast<std::uint16_t>((i / 50) % 2 ? 8000 : -8000));
    return wav;
}

// The mixer gets its sounds from the installed Files service, so that is set up first and removed
// in TearDown, before the temporary directories disappear with the fixture. The tests keep their
// mixer local, so it is gone by then.
class SdlMixerAudioTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // At 22050 samples a second this is a tenth of a second of sound.
        writeFile(assets.file("sounds/click.wav"), makeWav(2205));
        // Starts like a wav but has no usable header, so it is found on disk and fails at
        // decoding, a different path from a missing file.
        writeFile(assets.file("sounds/broken.wav"), "RIFF nonsense");
        writeFile(assets.file("sounds/tone.mp3"), std::string(std::begin(kToneMp3), std::end(kToneMp3)));
        engine::installFiles(std::make_unique<engine::Files>(writable.path(), assets.path()));
    }
    void TearDown() override { engine::resetServices(); }

    TempDir assets;
    TempDir writable;
};

TEST_F(SdlMixerAudioTest, PlaysWavAndMp3FromTheAssetsOnTheDummyDevice)
{
    // Declared before the mixer so that the dummy driver is in force when the device opens and
    // until the mixer is destroyed.
    ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    engine::SdlMixerAudio audio;
    ASSERT_TRUE(audio.isOpen());
    const unsigned first = audio.playEffect("sounds/click.wav", false, 1.f, 0.f, 1.f);
    const unsigned again = audio.playEffect("sounds/click.wav", true, 2.f, 1.f, 0.5f); // cached, looping
    EXPECT_NE(first, 0u);
    EXPECT_NE(again, 0u);
    EXPECT_NE(first, again);
    EXPECT_NE(audio.playEffect("sounds/tone.mp3", false, 1.f, -0.5f, 1.f), 0u) << "mp3 decodes too";
    audio.stopAllEffects();

    // Capturing starts after the successful plays, so the lines checked come from the two
    // failures.
    LogCapture log;
    EXPECT_EQ(audio.playEffect("sounds/missing.wav", false, 1.f, 0.f, 1.f), 0u);
    EXPECT_TRUE(log.contains("sounds/missing.wav")) << log.joined();
    EXPECT_EQ(audio.playEffect("sounds/broken.wav", false, 1.f, 0.f, 1.f), 0u);
    EXPECT_TRUE(log.contains("Cannot decode sound sounds/broken.wav")) << log.joined();
}

// A window opens its audio device once its first frame is shown: until then nothing is open, and
// whatever plays first opens it.
TEST_F(SdlMixerAudioTest, ADeviceLeftForLaterOpensAtOpenOrTheFirstEffect)
{
    ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    {
        // The inner block destroys this mixer before the second is made, so the second also starts
        // with no device open.
        engine::SdlMixerAudio audio(engine::SdlMixerAudio::Opening::Later);
        EXPECT_FALSE(audio.isOpen());
        EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u) << "no audio started before the first frame";
        audio.open();
        EXPECT_TRUE(audio.isOpen());
    }
    engine::SdlMixerAudio audio(engine::SdlMixerAudio::Opening::Later);
    // No open call comes first here: the effect itself must open the device and still play.
    EXPECT_NE(audio.playEffect("sounds/click.wav", false, 1.f, 0.f, 1.f), 0u);
    EXPECT_TRUE(audio.isOpen());
}

TEST_F(SdlMixerAudioTest, WithoutADeviceItLogsOnceAndStaysSilent)
{
    ScopedEnv driver("SDL_AUDIODRIVER", "no-such-driver");
    // The capture must precede the mixer, because the constructor already tries the device and
    // logs its failure.
    LogCapture log;
    engine::SdlMixerAudio audio;
    EXPECT_FALSE(audio.isOpen());
    EXPECT_TRUE(log.contains("Audio unavailable")) << log.joined();
    EXPECT_EQ(audio.playEffect("sounds/click.wav", false, 1.f, 0.f, 1.f), 0u);
    audio.stopAllEffects();
    // One line in total: neither the refused effect nor stopAllEffects may add another, or a
    // machine without sound would fill its log.
    EXPECT_EQ(log.lines().size(), 1u) << log.joined();
}

} // namespace
