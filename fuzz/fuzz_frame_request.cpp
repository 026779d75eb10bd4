// The door's request framing on any bytes a client can send: frameRequest never crashes, and
// - a request it finds complete was incomplete at every shorter length, so the door never acts
//   on part of a request (nor refuses part of one it would take whole);
// - what follows a complete request (the next pipelined one, or anything) changes nothing of it;
// - a refusal carries one of the statuses the door answers, with a message, and a method and path
//   cut to the lengths the log line takes;
// - a complete request's head that the event loop would answer itself is a GET or HEAD whose
//   path and query make up its target, read from within the head.
// The limits are small, so inputs of a few hundred bytes reach every one of them.
#include "FuzzSupport.h"
#include "server/http/QuickAnswer.h"
#include "server/http/RequestFraming.h"

#include <set>
#include <string>
#include <string_view>

namespace
{
quizserver::DoorLimits smallLimits()
{
    quizserver::DoorLimits limits;
    limits.maxHeadBytes = 512;
    limits.maxHeaderLines = 8;
    limits.maxBodyBytes = 256;
    return limits;
}
const quizserver::DoorLimits kLimits = smallLimits();

bool same(const quizserver::Framed& a, const quizserver::Framed& b)
{
    return a.headLength == b.headLength && a.length == b.length && a.expectsContinue == b.expectsContinue &&
           a.refusal.method == b.refusal.method && a.refusal.path == b.refusal.path &&
           a.refusal.status == b.refusal.status && a.refusal.message == b.refusal.message;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::set<int> kStatuses{400, 411, 413, 414, 415, 416, 431};
    const std::string input = fuzz::text(data, size);
    quizserver::Framed framed;
    const quizserver::Framing framing = quizserver::frameRequest(input, kLimits, framed);
    if (framing == quizserver::Framing::Refuse)
    {
        FUZZ_CHECK(kStatuses.count(framed.refusal.status) == 1);
        FUZZ_CHECK(!framed.refusal.message.empty());
        FUZZ_CHECK(framed.refusal.method.size() <= 16 && framed.refusal.path.size() <= 512);
        return 0;
    }
    if (framing == quizserver::Framing::Incomplete)
        return 0;

    FUZZ_CHECK(framed.headLength <= framed.length && framed.length <= input.size());
    FUZZ_CHECK(framed.headLength <= kLimits.maxHeadBytes);
    FUZZ_CHECK(framed.length - framed.headLength <= kLimits.maxBodyBytes);
    const std::string_view request(input.data(), framed.length);
    for (std::size_t cut = 0; cut < request.size(); ++cut)
    {
        quizserver::Framed part;
        if (quizserver::frameRequest(request.substr(0, cut), kLimits, part) !=
            quizserver::Framing::Incomplete)
        {
            std::fprintf(stderr, "the first %zu of %zu bytes were not incomplete\n", cut, request.size());
            std::abort();
        }
    }
    const std::string_view head = request.substr(0, framed.headLength);
    quizserver::QuickRequest quick;
    if (quizserver::readQuickRequest(head, quick))
    {
        FUZZ_CHECK(quick.method == "GET" || quick.method == "HEAD");
        FUZZ_CHECK(!quick.target.empty() && quick.target.front() == '/');
        FUZZ_CHECK(quick.path.data() == quick.target.data());
        FUZZ_CHECK(quick.query.empty() ? quick.path.size() >= quick.target.size() - 1
                                       : quick.path.size() + 1 + quick.query.size() == quick.target.size());
        for (const std::string_view part : {quick.target, quick.acceptEncoding, quick.ifNoneMatch})
            FUZZ_CHECK(part.empty() || (part.data() >= head.data() &&
                                        part.data() + part.size() <= head.data() + head.size()));
    }
    for (const std::string& next : {std::string(), std::string("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n")})
    {
        quizserver::Framed again;
        FUZZ_CHECK(quizserver::frameRequest(std::string(request) + next, kLimits, again) ==
                   quizserver::Framing::Complete);
        FUZZ_CHECK(same(framed, again));
    }
    return 0;
}
