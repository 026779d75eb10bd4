#include "AssetFiles.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <SDL_ttf.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <set>

using namespace asset_test;

namespace
{
struct FontRole
{
    const char* name;
    const char* style; // the face's own style name, which tells the four weights of the family apart;
                       // null where the packaged files carry no usable one
};

// SDL_ttf must be initialised before any font is opened, so the suite does it once for all roles.
class GameFont : public testing::TestWithParam<FontRole>
{
protected:
    static void SetUpTestSuite() { ASSERT_EQ(TTF_Init(), 0) << TTF_GetError(); }
    static void TearDownTestSuite() { TTF_Quit(); }
};
} // namespace

TEST_P(GameFont, LoadsAndHasTheLettersOfThePlayersNames)
{
    const std::string path = (assetsDir() / "fonts" / GetParam().name).string();
    // The size matters only for the measurement below; the glyph and style checks do not depend on
    // it.
    TTF_Font* font = TTF_OpenFont(path.c_str(), 24);
    ASSERT_NE(font, nullptr) << path << ": " << TTF_GetError();
    if (GetParam().style)
    {
        EXPECT_STREQ(TTF_FontFaceStyleName(font), GetParam().style);
    }
    // Names such as "Müller", "São Paulo", "Modrić" and "Şükür" appear in the questions.
    for (Uint32 letter : {U'ü', U'ã', U'é', U'ć', U'Ş', U'ø', U'\''})
        EXPECT_TRUE(TTF_GlyphIsProvided32(font, letter))
            << GetParam().name << " lacks U+" << std::hex << letter;
    int w = 0, h = 0;
    // Measuring a line with accented letters exercises UTF-8 decoding and glyph metrics together;
    // a width of 0 would mean that nothing could be laid out.
    EXPECT_EQ(TTF_SizeUTF8(font, "Müller, São Paulo", &w, &h), 0);
    EXPECT_GT(w, 0);
    // Closed here because every font has to be released before TTF_Quit runs at the end of the
    // suite.
    TTF_CloseFont(font);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Roles, GameFont, testing::Values(
    FontRole{"arial.ttf",               "Regular"},   // metric-compatible sans
    FontRole{"Brandon_light.otf",       "Regular"},   // the body text: a humanist face that reads at 12-16 px
    FontRole{"Brandon_med.otf",         "Medium"},    // one geometric family, three weights
    FontRole{"Brandon_bld.otf",         "Bold"},
    FontRole{"Brandon_blk.otf",         "Black"},
    FontRole{"WhitneyMedium.ttf",       "Semibold"},  // humanist sans
    FontRole{"american-typewriter.ttf", nullptr}),    // typewriter face; every Courier Prime file says "Light"
    [](const testing::TestParamInfo<FontRole>& p) { return testName(p.param.name); });
// clang-format on

TEST(Fonts, EveryFontHasItsLicenceBesideIt)
{
    const std::string list = readText(sourceDir() / "assets/fonts/fonts.txt");
    std::set<std::string> packages;
    std::istringstream lines(list);
    std::string line;
    while (std::getline(lines, line))
    {
        std::istringstream fields(line);
        std::string name, package;
        if (fields >> name >> package && name[0] != '#')
            packages.insert(package);
    }
    ASSERT_EQ(packages.size(), 5u);
    for (const auto& package : packages)
        EXPECT_TRUE(std::filesystem::exists(sourceDir() / "assets/fonts/licences" / (package + ".copyright")))
            << package;
}

namespace
{
// The bounds are in seconds and both ends are allowed.
struct SoundFile
{
    const char* name;
    double minSeconds;
    double maxSeconds;
};

class GameSound : public testing::TestWithParam<SoundFile>
{
protected:
    static void SetUpTestSuite()
    {
        // The last argument 0 keeps a driver already set in the environment. The dummy driver lets
        // the test run on machines without a sound card.
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
        Mix_Init(MIX_INIT_MP3);
        ASSERT_EQ(Mix_OpenAudio(kRate, AUDIO_S16SYS, 2, 1024), 0) << Mix_GetError();
    }
    static void TearDownTestSuite()
    {
        // Taken down in the reverse order of the setup.
        Mix_CloseAudio();
        Mix_Quit();
        SDL_Quit();
    }
    static constexpr int kRate = 44100;
};
} // namespace

TEST_P(GameSound, DecodesToTheIntendedLength)
{
    const std::string path = (assetsDir() / "sounds" / GetParam().name).string();
    // Despite its name this also decodes MP3, and it converts the sound to the format of the open
    // device, so the device must be opened first.
    Mix_Chunk* chunk = Mix_LoadWAV(path.c_str());
    ASSERT_NE(chunk, nullptr) << path << ": " << Mix_GetError();
    int rate = 0, channels = 0;
    Uint16 format = 0;
    // The device may have opened with values other than those asked for, so the length is worked
    // out from the actual ones.
    ASSERT_NE(Mix_QuerySpec(&rate, &format, &channels), 0);
    // alen counts bytes, and a sample takes 2. At 44100 Hz in stereo a second is 176400 bytes, so
    // 882000 bytes make 5 seconds.
    const double seconds = static_cast<double>(chunk->alen) / (rate * channels * 2);
    EXPECT_GE(seconds, GetParam().minSeconds);
    EXPECT_LE(seconds, GetParam().maxSeconds);

    // Not silent: some sample reaches a fifth of full scale.
    const auto* samples = reinterpret_cast<const Sint16*>(chunk->abuf);
    int peak = 0;
    // Half the byte count is the number of 16-bit samples, left and right taken together. Widening
    // to int first lets -32768 have a positive absolute value.
    for (Uint32 i = 0; i < chunk->alen / 2; ++i)
        peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
    EXPECT_GT(peak, 32767 / 5);
    Mix_FreeChunk(chunk);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Effects, GameSound, testing::Values(
    SoundFile{"general_click.mp3",    0.02, 0.3},
    SoundFile{"general_click_2.mp3",  0.02, 0.3},
    SoundFile{"countdown.mp3",        4.9,  5.2},   // five seconds of ticks ending in the whistle
    SoundFile{"correct_answer.wav",   0.2,  1.0},
    SoundFile{"incorrect_answer.wav", 0.2,  1.0}),
    [](const testing::TestParamInfo<SoundFile>& p) { return testName(p.param.name); });
// clang-format on
