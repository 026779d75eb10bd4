// The settings reader on any file the disk could hold: loading never crashes, a file it cannot use
// is set aside, and whatever it kept survives its own write and a second reading unchanged.
#include "FuzzSupport.h"
#include "engine/services/Files.h"
#include "engine/services/Settings.h"

#include <fstream>
#include <unistd.h>

namespace
{
std::string directory;
std::string path;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::quietLog();
    char pattern[] = "/tmp/tarncup-fuzz-settings-XXXXXX";
    if (!mkdtemp(pattern))
        std::abort();
    directory = pattern;
    path = directory + "/settings.json";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    engine::Settings first(path);
    const bool sound = first.getBoolForKey("sound_effects", true);
    const std::string url = first.getStringForKey("server_url", "none");
    const bool prompt = first.hasKey("shownSocialLayer");
    first.setStringForKey("fuzz", "value \"quoted\"\n");

    engine::Settings second(path);
    FUZZ_CHECK(second.getBoolForKey("sound_effects", true) == sound);
    FUZZ_CHECK(second.getStringForKey("server_url", "none") == url);
    FUZZ_CHECK(second.hasKey("shownSocialLayer") == prompt);
    FUZZ_CHECK(second.getStringForKey("fuzz") == "value \"quoted\"\n");
    // Whatever was set aside goes, so the directory does not fill up over a long run.
    std::remove((path + ".corrupt").c_str());
    return 0;
}
