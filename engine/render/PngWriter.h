#pragma once

#include <cstdint>
#include <string>

namespace engine
{

// Writes `height` rows of `width` RGBA pixels (8 bits a channel, `pitch` bytes from one row to the
// next) to `path` as a PNG. It compresses for speed, not size: a screenshot is written while the
// game waits, and the fastest setting costs a fraction of the default's time for a file about a
// third larger. False with `error` set when the file cannot be written whole.
[[nodiscard]] bool writeRgbaPng(const std::string& path,
                                const std::uint8_t* pixels,
                                int width,
                                int height,
                                int pitch,
                                std::string& error);
// The same for rows of 32-bit ARGB words in the machine's byte order (SDL's ARGB8888, the layout of
// the engine's frames), turned into RGBA a row at a time: a frame is written without a copy of it.
[[nodiscard]] bool writeArgbPng(const std::string& path,
                                const std::uint32_t* pixels,
                                int width,
                                int height,
                                int pitch,
                                std::string& error);

} // namespace engine
