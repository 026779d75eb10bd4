#include "AssetFiles.h"

#include <gtest/gtest.h>
#include <regex>
#include <set>

using namespace asset_test;

namespace
{
// Every string literal in the game's code that names an asset file, with the file that uses it.
std::map<std::string, std::string> assetNamesInGameCode()
{
    static const char* const kGameFolders[] = {"game", "platform"};
    const std::regex literal(R"re("([^"\\\s%]+\.(png|plist|ttf|otf|mp3|wav|db))")re");
    std::map<std::string, std::string> names;
    for (const char* folder : kGameFolders)
    {
        const auto root = sourceDir() / folder;
        if (!std::filesystem::exists(root))
            continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        {
            const auto ext = entry.path().extension();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h"))
                continue;
            const std::string text = readText(entry.path());
            for (std::sregex_iterator m(text.begin(), text.end(), literal), end; m != end; ++m)
            {
                // Web addresses (the share picture's URL) are not loaded from the assets.
                if ((*m)[1].str().find("://") == std::string::npos)
                    names.emplace((*m)[1], entry.path().lexically_relative(sourceDir()).string());
            }
        }
    }
    return names;
}

// The game resolves a relative name through its search paths ("hd", "md" then "hd", or "sd" then
// "hd"), then the assets root.
bool resolves(const std::string& name)
{
    for (const char* prefix : {"hd", "md", "sd", ""})
        if (std::filesystem::is_regular_file(assetsDir() / prefix / name))
            return true;
    return false;
}
} // namespace

TEST(AssetNamesInCode, EveryNameTheGameLoadsIsShipped)
{
    const auto names = assetNamesInGameCode();
    for (const auto& [name, file] : names)
        EXPECT_TRUE(resolves(name)) << file << " loads \"" << name << "\", which no asset folder has";
    RecordProperty("asset_names_found", static_cast<int>(names.size()));
}

// A picture found only in hd would be scaled down on small screens, and one found only in sd would
// look blurred on large ones: every picture of the game comes in both.
TEST(AssetNamesInCode, EveryPictureTheGameLoadsComesInBothFolders)
{
    std::set<std::string> manifest;
    for (const auto& p : readManifest())
        manifest.insert(p.name);
    for (const auto& [name, file] : assetNamesInGameCode())
    {
        if (name.size() > 4 && name.substr(name.size() - 4) == ".png")
        {
            EXPECT_TRUE(manifest.count(name))
                << file << " loads \"" << name << "\", which art/manifest.txt lacks";
        }
    }
}
