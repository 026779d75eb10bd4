#pragma once

// Where the asset tests find the built assets and their sources, and the picture manifest that both
// the build and these tests read.

#include "TestPaths.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace asset_test
{
inline std::filesystem::path assetsDir()
{
    return TARNCUP_TEST_ASSETS_DIR;
}
inline std::filesystem::path sourceDir()
{
    return TARNCUP_SOURCE_DIR;
}

// A test-name-safe form of a file name or a description.
inline std::string testName(std::string text)
{
    for (char& c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return text;
}

inline std::string readText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// One picture of art/manifest.txt. Sizes are design points unless `fixedPixels`; `hdOverride` and
// `mdOverride` hold an explicit pixel size for that folder when the manifest gives one.
struct ManifestPicture
{
    std::string name;
    int width = 0;
    int height = 0;
    bool fixedPixels = false;
    std::optional<std::pair<int, int>> hdOverride;
    std::optional<std::pair<int, int>> mdOverride;
};

inline std::vector<ManifestPicture> readManifest()
{
    std::vector<ManifestPicture> pictures;
    std::istringstream lines(readText(sourceDir() / "assets/art/manifest.txt"));
    std::string line;
    while (std::getline(lines, line))
    {
        std::istringstream fields(line);
        std::string name, width, height, source, option;
        if (!(fields >> name) || name[0] == '#' || !(fields >> width >> height >> source))
            continue;
        ManifestPicture picture;
        picture.name = name;
        picture.fixedPixels = width.size() > 2 && width.substr(width.size() - 2) == "px";
        picture.width = std::stoi(width);
        picture.height = std::stoi(height);
        while (fields >> option)
        {
            const auto x = option.find('x');
            const auto size =
                std::make_pair(std::stoi(option.substr(3, x - 3)), std::stoi(option.substr(x + 1)));
            if (option.rfind("hd=", 0) == 0)
                picture.hdOverride = size;
            else if (option.rfind("md=", 0) == 0)
                picture.mdOverride = size;
        }
        pictures.push_back(picture);
    }
    return pictures;
}
} // namespace asset_test
