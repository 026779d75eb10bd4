#pragma once

#include "server/http/DoorLimits.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace quizserver
{
// Splits one request off the front of `bytes` as the door reads it: the head up to the blank line
// and a body of Content-Length bytes. Complete sets `length` (head and body); Refuse sets the
// refusal's status, message, method and path. Pure, so the rules can be tested without sockets.
//
// A request is Complete only once all of it is there (every shorter prefix of it is Incomplete),
// and what follows it in `bytes` (the next pipelined request) never changes how it is framed.
enum class Framing
{
    Incomplete,
    Complete,
    Refuse,
};
struct Framed
{
    std::size_t headLength = 0;
    std::size_t length = 0;
    bool expectsContinue = false; // "Expect: 100-continue": the client waits before sending the body
    DoorRefusal refusal;
};
[[nodiscard]] Framing frameRequest(std::string_view bytes, const DoorLimits& limits, Framed& framed);

// `request` (whose head is `headLength` bytes) without its "Expect" header, for a client already
// told to go on: the library would otherwise answer 100 Continue a second time.
[[nodiscard]] std::string withoutExpect(const std::string& request, std::size_t headLength);

// The reason phrase of a status the door answers itself ("Error" for any other).
[[nodiscard]] const char* reasonOf(int status);

// A header line's name or value without the spaces and tabs HTTP allows round it.
[[nodiscard]] std::string_view trimmed(std::string_view text);
} // namespace quizserver
