#pragma once

#include "engine/services/Files.h"

// Where the game keeps the player's files when the host names no folder, and the variables that
// name the two roots instead (README: `--data-dir` and `--assets`, or these).
namespace DataFolders
{
inline constexpr const char* kDataFolder = "tarncup";
inline constexpr const char* kDataDirVariable = "TARNCUP_DATA_DIR";
inline constexpr const char* kAssetsVariable = "TARNCUP_ASSETS";

[[nodiscard]] inline engine::FileRoots fileRoots()
{
    return {kDataFolder, kDataDirVariable, kAssetsVariable};
}
} // namespace DataFolders
