/*
 * Connects a body set on a request thread to the stream collecting its answer, and adjusts the
 * finished head. The link is a thread-local pointer, so an Answering has to be alive on the same
 * thread when setSharedContent runs for the body to be kept as a slice.
 */
#include "server/http/RequestStream.h"

namespace quizserver
{
namespace
{
// The stream the request thread is answering into, for setSharedContent.
thread_local RequestStream* t_stream = nullptr;
} // namespace

RequestStream::Answering::Answering(RequestStream& stream)
{
    t_stream = &stream;
}

// Does not restore an earlier stream, so Answerings on one thread cannot nest.
RequestStream::Answering::~Answering()
{
    t_stream = nullptr;
}

void setSharedContent(httplib::Response& res,
                      std::shared_ptr<const std::string> body,
                      const std::string& contentType)
{
    if (body->empty())
    {
        res.set_content(std::string(), contentType);
        return;
    }
    if (t_stream)
        t_stream->share(body);
    // Read before `body` is moved into the lambda, as arguments are evaluated in no fixed order.
    const std::size_t size = body->size();
    res.set_content_provider(
        size,
        contentType,
        [body = std::move(body)](std::size_t offset, std::size_t length, httplib::DataSink& sink)
        { return sink.write(body->data() + offset, length); });
}

void setRequestsLeft(std::string& head, int left)
{
    const std::size_t end = head.find("\r\n\r\n");
    const std::size_t line = head.find("\r\nKeep-Alive: ");
    if (line == std::string::npos || line >= end)
        return;
    const std::size_t max = head.find("max=", line);
    const std::size_t lineEnd = head.find("\r\n", line + 2);
    if (max == std::string::npos || max > lineEnd)
        return;
    // Replaces everything from after "max=" to the line end: "max=5" with left 12 removes 1
    // character and inserts 2.
    head.replace(max + 4, lineEnd - max - 4, std::to_string(left));
}
} // namespace quizserver
