#include "engine/render/FallbackFonts.h"

#include "engine/base/Log.h"

#include <optional>

#if defined(__ANDROID__)
#include <sys/stat.h>
#else
#include <fontconfig/fontconfig.h>
#endif

namespace engine
{
namespace
{

// The order matters where faces overlap: Noto Sans Arabic also carries Latin digits, and the CJK
// faces carry Latin and Cyrillic of their own, so the script faces come before the wide ones.
struct Wanted
{
    const char* family;
    // Android keeps its fonts under these names (they changed between releases: the first that
    // exists is taken).
    std::vector<const char*> androidFiles;
};

const std::vector<Wanted>& wantedFaces()
{
    static const std::vector<Wanted> wanted = {
        {"Noto Sans", {"NotoSans-Regular.ttf", "Roboto-Regular.ttf"}},
        {"Noto Sans Hebrew", {"NotoSansHebrew-Regular.ttf"}},
        {"Noto Sans Arabic",
         {"NotoSansArabic-Regular.ttf", "NotoNaskhArabicUI-Regular.ttf", "NotoNaskhArabic-Regular.ttf"}},
        {"Noto Sans Devanagari",
         {"NotoSansDevanagari-Regular.ttf", "NotoSansDevanagari-Regular.otf", "NotoSansDevanagari-VF.ttf"}},
        {"Noto Sans Thai", {"NotoSansThai-Regular.ttf", "NotoSansThaiUI-Regular.ttf"}},
        {"Noto Sans CJK JP", {"NotoSansCJK-Regular.ttc"}},
        {"Droid Sans Fallback", {"DroidSansFallbackFull.ttf", "DroidSansFallback.ttf"}},
        // Debian's Droid Sans Fallback has no Hangul syllables.
        {"NanumGothic", {"NanumGothic.ttf"}},
        // Outline emoji and symbols, drawn in the label's colour like the text around them.
        {"Noto Sans Symbols2", {"NotoSansSymbols2-Regular.ttf", "NotoSansSymbols-Regular-Subsetted2.ttf"}},
        {"DejaVu Sans", {"DejaVuSans.ttf"}},
    };
    return wanted;
}

#if defined(__ANDROID__)

struct Lookup
{
    std::optional<FallbackFace> find(const Wanted& wanted) const;
};

std::optional<FallbackFace> Lookup::find(const Wanted& wanted) const
{
    for (const char* file : wanted.androidFiles)
    {
        const std::string path = std::string("/system/fonts/") + file;
        struct stat st
        {
        };
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            return FallbackFace{wanted.family, path, 0};
    }
    return std::nullopt;
}

#else

std::optional<FallbackFace> find(FcConfig* config, const Wanted& wanted)
{
    if (!config)
        return std::nullopt;
    // Fontconfig always answers with its best match, which for a missing family is some other
    // font: only a face of the family asked for is taken, so the order stays the one above.
    FcPattern* pattern = FcPatternCreate();
    if (!pattern)
        return std::nullopt;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(wanted.family));
    FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match)
        return std::nullopt;
    std::optional<FallbackFace> face;
    bool sameFamily = false;
    FcChar8* family = nullptr;
    for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &family) == FcResultMatch; ++i)
        sameFamily =
            sameFamily || FcStrCmpIgnoreCase(family, reinterpret_cast<const FcChar8*>(wanted.family)) == 0;
    FcChar8* file = nullptr;
    int index = 0;
    if (sameFamily && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch)
    {
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        face = FallbackFace{wanted.family, reinterpret_cast<const char*>(file), index};
    }
    FcPatternDestroy(match);
    return face;
}

// Fontconfig is needed only while the list is made: its configuration and font lists are loaded
// for that and released again, so a player whose texts never need a fallback pays nothing, and
// one who does keeps only the faces opened.
class Lookup
{
public:
    Lookup()
        : m_config(FcInitLoadConfigAndFonts())
    {
    }
    ~Lookup()
    {
        if (m_config)
            FcConfigDestroy(m_config);
        FcFini();
    }
    Lookup(const Lookup&) = delete;
    Lookup& operator=(const Lookup&) = delete;
    std::optional<FallbackFace> find(const Wanted& wanted) const { return engine::find(m_config, wanted); }

private:
    FcConfig* m_config;
};

#endif

struct State
{
    bool resolved = false;
    std::vector<FallbackFace> faces;
};

State& state()
{
    static State s;
    return s;
}

} // namespace

const std::vector<FallbackFace>& fallbackFaces()
{
    State& s = state();
    if (s.resolved)
        return s.faces;
    s.resolved = true;
    std::string found;
    const Lookup lookup;
    for (const Wanted& wanted : wantedFaces())
    {
        if (std::optional<FallbackFace> face = lookup.find(wanted))
        {
            found += (found.empty() ? "" : ", ") + face->family;
            s.faces.push_back(std::move(*face));
        }
        else
            log("FontCache: no fallback font %s on this system", wanted.family);
    }
    log("FontCache: fallback fonts: %s", found.empty() ? "none" : found.c_str());
    return s.faces;
}

void setFallbackFaces(std::vector<FallbackFace> faces)
{
    State& s = state();
    s.resolved = true;
    s.faces = std::move(faces);
}

bool fallbackFacesResolved()
{
    return state().resolved;
}

} // namespace engine
