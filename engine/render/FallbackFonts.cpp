#include "engine/render/FallbackFonts.h"

#include "engine/base/Log.h"

#include <optional>

#if defined(__ANDROID__)
#include <sys/stat.h>
#elif defined(__EMSCRIPTEN__)
#include <cstdio>
#include <emscripten.h>
#include <set>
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

#elif defined(__EMSCRIPTEN__)

// The browser has no system fonts: the site carries the faces in its fallback-fonts/ folder, and
// fallback-fonts.txt among the packaged assets lists them ("family<TAB>file" lines), so the list is
// known without a download. A face's file comes from the site the first time a text needs it
// (ensureFallbackFace), into the same place, so SDL_ttf opens it like any other font.
constexpr const char* kWebFallbackList = "/assets/fallback-fonts.txt";
constexpr const char* kWebFallbackDir = "/fallback-fonts/";

struct Lookup
{
    Lookup()
    {
        if (std::FILE* file = std::fopen(kWebFallbackList, "r"))
        {
            char line[512];
            while (std::fgets(line, sizeof line, file))
            {
                std::string text(line);
                while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
                    text.pop_back();
                const std::size_t tab = text.find('\t');
                if (tab != std::string::npos && tab > 0 && tab + 1 < text.size())
                    files.emplace_back(text.substr(0, tab), text.substr(tab + 1));
            }
            std::fclose(file);
        }
    }
    std::optional<FallbackFace> find(const Wanted& wanted) const
    {
        for (const auto& [family, file] : files)
        {
            if (family == wanted.family)
                return FallbackFace{family, kWebFallbackDir + file, 0};
        }
        return std::nullopt;
    }
    std::vector<std::pair<std::string, std::string>> files;
};

// Fetches `url` (relative to the page) into `path` and waits for it: text layout is synchronous,
// and a face is fetched once per page load at most. 1 on success.
// clang-format off
EM_JS(int, tarncup_fetch_file_sync, (const char* url, const char* path), {
    try
    {
        var request = new XMLHttpRequest();
        request.open('GET', UTF8ToString(url), false);
        // Binary through a synchronous request: each byte arrives as one character.
        request.overrideMimeType('text/plain; charset=x-user-defined');
        request.send(null);
        if (request.status !== 200)
            return 0;
        var text = request.responseText;
        var bytes = new Uint8Array(text.length);
        for (var i = 0; i < text.length; ++i)
            bytes[i] = text.charCodeAt(i) & 0xff;
        var target = UTF8ToString(path);
        var dir = target.substring(0, target.lastIndexOf('/'));
        try
        {
            FS.mkdir(dir);
        }
        catch (e)
        {
        }
        FS.writeFile(target, bytes);
        return 1;
    }
    catch (e)
    {
        return 0;
    }
});
// clang-format on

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

void ensureFallbackFace(const FallbackFace& face)
{
#if defined(__EMSCRIPTEN__)
    static std::set<std::string> tried;
    if (face.path.rfind(kWebFallbackDir, 0) != 0 || !tried.insert(face.path).second)
        return;
    struct stat st
    {
    };
    if (stat(face.path.c_str(), &st) == 0)
        return;
    const std::string url = "fallback-fonts/" + face.path.substr(std::string(kWebFallbackDir).size());
    if (tarncup_fetch_file_sync(url.c_str(), face.path.c_str()))
        log("FontCache: fetched the fallback font %s", face.family.c_str());
    else
        log("FontCache: cannot fetch the fallback font %s", face.family.c_str());
#else
    static_cast<void>(face);
#endif
}

} // namespace engine
