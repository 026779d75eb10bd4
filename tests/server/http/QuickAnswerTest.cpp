// Which requests the event loop answers itself, read from their heads without sockets: only what
// the library would answer no differently (tests/server/LoopAnswersTest.cpp holds the answers).

#include "server/http/QuickAnswer.h"

#include <gtest/gtest.h>
#include <string>

namespace
{
TEST(QuickRequests, TheLoopTakesOnlyPlainGetsAndHeadsOverHttp11)
{
    struct Head
    {
        const char* what;
        std::string head;
        bool taken;
    };
    // Shared by most header cases, so that what follows it decides the result. Its query is read
    // back further down.
    const std::string line = "GET /api/v1/quiz/ridizoroQuizzes?x=1 HTTP/1.1\r\n";
    for (const Head& h : {Head{"plain", line + "Host: a\r\n\r\n", true},
                          Head{"HEAD", "HEAD / HTTP/1.1\r\n\r\n", true},
                          Head{"POST", "POST / HTTP/1.1\r\n\r\n", false},
                          Head{"HTTP/1.0", "GET / HTTP/1.0\r\n\r\n", false},
                          Head{"a range", line + "range: bytes=0-1\r\n\r\n", false},
                          Head{"an origin", line + "Origin: x\r\n\r\n", false},
                          Head{"a body", line + "Content-Length: 0\r\n\r\n", false},
                          Head{"an escaped path", "GET /a%20b HTTP/1.1\r\n\r\n", false},
                          Head{"a space before the colon", line + "Host : a\r\n\r\n", false},
                          Head{"a bare line feed", line + "Host: a\n\r\n", false},
                          Head{"no blank line", line + "Host: a\r\n", false}})
    {
        // A fresh request for each head, so nothing read from one case can carry over into the
        // next.
        quizserver::QuickRequest request;
        EXPECT_EQ(quizserver::readQuickRequest(h.head, request), h.taken) << h.what;
    }
    quizserver::QuickRequest request;
    // Mixed on purpose: a lower-case name, two spaces before the value and one after it, then the
    // same header again with another value. Names must match in any case and the spaces around the
    // value must go, leaving gzip.
    const std::string head = line + "accept-encoding:  gzip \r\nAccept-Encoding: br\r\nConnection: "
                                    "close\r\nIf-None-Match: W/\"1\"\r\n\r\n";
    ASSERT_TRUE(quizserver::readQuickRequest(head, request));
    EXPECT_EQ(request.path, "/api/v1/quiz/ridizoroQuizzes");
    // The question mark belongs to neither part: the path ends before it and the query starts
    // after it.
    EXPECT_EQ(request.query, "x=1");
    EXPECT_EQ(request.acceptEncoding, "gzip"); // the first, as the library reads it
    EXPECT_TRUE(request.closeAsked);
    EXPECT_TRUE(request.hasIfNoneMatch);
    // Kept exactly as sent, with the weak mark W/ and the quotes, so whoever compares tags has to
    // allow for both.
    EXPECT_EQ(request.ifNoneMatch, "W/\"1\"");
}
} // namespace
