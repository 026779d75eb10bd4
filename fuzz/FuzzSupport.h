#pragma once

#include "engine/base/Log.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz
{

// The readers log what they refuse; a fuzzer refuses millions of inputs a minute, so the log is
// dropped unless FUZZ_LOG is set (to see why one input was refused when replaying it).
inline void quietLog()
{
    if (!std::getenv("FUZZ_LOG"))
        engine::setLogSink([](const std::string&) {});
}

inline std::string text(const std::uint8_t* data, std::size_t size)
{
    return std::string(reinterpret_cast<const char*>(data), size);
}

// A property the target checks: a broken one aborts, which the fuzzer reports as a finding with
// the input that broke it.
#define FUZZ_CHECK(condition)                                                                                \
    do                                                                                                       \
    {                                                                                                        \
        if (!(condition))                                                                                    \
        {                                                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);               \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (false)

// Splits the input at NUL bytes into at most `count` pieces (the last takes the rest), so one input
// can carry several fields of a request.
inline std::string piece(const std::string& input, std::size_t index)
{
    std::size_t from = 0;
    for (std::size_t i = 0; i < index; ++i)
    {
        const std::size_t nul = input.find('\0', from);
        if (nul == std::string::npos)
            return {};
        from = nul + 1;
    }
    const std::size_t nul = input.find('\0', from);
    return input.substr(from, nul == std::string::npos ? std::string::npos : nul - from);
}

} // namespace fuzz
