// The door's request rules, without sockets: what it takes whole, waits for and refuses.

#include "server/http/RequestFraming.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace
{
// The request rules of the door, without sockets.
struct FramingCase
{
    const char* what;
    std::string bytes;
    quizserver::Framing expected;
    int status; // of a refusal
};
// Lets GoogleTest name the case on a failure rather than dump the struct's bytes.
void PrintTo(const FramingCase& c, std::ostream* os)
{
    *os << c.what;
}
class DoorFraming : public testing::TestWithParam<FramingCase>
{
};
TEST_P(DoorFraming, TakesWaitsOrRefuses)
{
    // Small caps keep the cases short: a declared length of 101 is one over the body cap and is
    // refused before any body byte has come, and 1100 letters pass the 1024 bytes allowed for the
    // head.
    quizserver::DoorLimits limits;
    limits.maxHeadBytes = 1024;
    limits.maxHeaderLines = 8;
    limits.maxBodyBytes = 100;
    quizserver::Framed framed;
    EXPECT_EQ(quizserver::frameRequest(GetParam().bytes, limits, framed), GetParam().expected);
    // Checked for the other outcomes too: a request that is complete or still under way must leave
    // the status at 0.
    EXPECT_EQ(framed.refusal.status, GetParam().status) << framed.refusal.message;
}
// Stops after its Host line without the blank line, so each case adds its own headers and has to
// end the head itself.
const std::string kPost = "POST /api/v1/quiz/score/save HTTP/1.1\r\nHost: x\r\n";
// Gives n distinct header lines and no blank line: 2 makes X-0: y and X-1: y. Nine are one over
// the cap of 8 but only 72 bytes, so the line cap decides and not the size cap. Twenty without a
// blank line show that the count is enforced before the head is finished.
std::string manyLines(int n)
{
    std::string lines;
    for (int i = 0; i < n; ++i)
        lines += "X-" + std::to_string(i) + ": y\r\n";
    return lines;
}
using quizserver::Framing;
// clang-format off
INSTANTIATE_TEST_SUITE_P(Requests, DoorFraming, testing::Values(
    FramingCase{"a whole GET", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", Framing::Complete, 0},
    FramingCase{"a whole POST", kPost + "Content-Length: 3\r\n\r\nabc", Framing::Complete, 0},
    FramingCase{"a POST whose body is under way", kPost + "Content-Length: 3\r\n\r\nab", Framing::Incomplete, 0},
    FramingCase{"headers under way", "GET / HTTP/1.1\r\nHost: x\r\n", Framing::Incomplete, 0},
    FramingCase{"an identity encoding", kPost + "Content-Encoding: identity\r\nContent-Length: 1\r\n\r\na", Framing::Complete, 0},
    FramingCase{"one range", "GET / HTTP/1.1\r\nRange: bytes=0-10\r\n\r\n", Framing::Complete, 0},
    FramingCase{"a chunked body", kPost + "Transfer-Encoding: chunked\r\n\r\n", Framing::Refuse, 411},
    FramingCase{"a body without a length", kPost + "\r\n", Framing::Refuse, 411},
    FramingCase{"a gzip body", kPost + "Content-Encoding: gzip\r\nContent-Length: 10\r\n\r\n", Framing::Refuse, 415},
    FramingCase{"a body over the cap", kPost + "Content-Length: 101\r\n\r\n", Framing::Refuse, 413},
    FramingCase{"two lengths", kPost + "Content-Length: 1\r\ncontent-length: 1\r\n\r\na", Framing::Refuse, 400},
    FramingCase{"a length that is no number", kPost + "Content-Length: -1\r\n\r\n", Framing::Refuse, 400},
    FramingCase{"two ranges", "GET / HTTP/1.1\r\nRange: bytes=0-0,2-2\r\n\r\n", Framing::Refuse, 416},
    FramingCase{"more header lines than the cap", "GET / HTTP/1.1\r\n" + manyLines(9) + "\r\n", Framing::Refuse, 431},
    FramingCase{"a flood of lines still coming", "GET / HTTP/1.1\r\n" + manyLines(20), Framing::Refuse, 431},
    FramingCase{"headers over the size cap", "GET / HTTP/1.1\r\nX: " + std::string(1100, 'a'), Framing::Refuse, 431},
    FramingCase{"a request line over the cap", "GET /" + std::string(1100, 'a'), Framing::Refuse, 414}));
// clang-format on
} // namespace
