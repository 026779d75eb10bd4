#include "BadServer.h"

#include "SelfSignedCertificate.h"
#include "server/Httplib.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace test
{
namespace
{
using Clock = std::chrono::steady_clock;
// Upper limit for reading a request, for a stall and for a trickled answer, counted separately for
// each.
constexpr auto kLongest = std::chrono::seconds(4);

bool endsWith(const std::string& text, const std::string& tail)
{
    // The size is compared first because the subtraction is unsigned and would wrap for a text
    // shorter than the tail.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}
bool isDownload(const std::string& path)
{
    return endsWith(path, "/ridizoroQuizzes");
}
bool isUpload(const std::string& path)
{
    return endsWith(path, "/score/save");
}

std::string question(int id, int quizId, const std::string& text)
{
    return R"({"id":)" + std::to_string(id) + R"(,"quiz_id":)" + std::to_string(quizId) + R"(,"question":")" +
           text +
           R"(","answer_1":"One","answer_2":"Two","answer_3":"Three","answer_4":"Four",)"
           R"("correct_answer_string":"Two","difficulty":2})";
}

std::string collection(const std::string& questions)
{
    return R"({"success":true,"quiz_collection":[{"questions":[)" + questions + "]}]}";
}

// A well-formed answer of the shape the path calls for. A path that is neither the download nor
// the upload gets a leaderboard, so no path is answered with an error.
std::string goodBody(const std::string& path)
{
    if (isDownload(path))
        return collection(question(9001, 1, "Which club plays at the test ground?"));
    if (isUpload(path))
        return R"({"success":true,"my_global_score":{"quiz_rank_label":"1st of 1"},)"
               R"("my_friends_score":{"quiz_rank_label":"1st of 1"}})";
    return R"({"success":true,"global_scores":[{"quiz_score":1200,"sum_score":1200,"display_name":"Alex",)"
           R"("fb_picture_url":null,"quiz_correct_answers":3}],"friend_scores":[]})";
}

// 1 GiB of zeros as one gzip member (about a megabyte). Deflating a gigabyte takes seconds, so
// only two megabytes are: the second one's blocks refer only to zeros before them, so they decode
// to a megabyte of zeros wherever they stand and are repeated; the header and trailer are written
// here, the checksum combined from the first megabyte's.
const std::string& gzipBomb()
{
    // Built on the first call and kept for the life of the process; C++ lets one thread initialise
    // it while others calling at the same time wait.
    static const std::string bomb = []
    {
        constexpr std::size_t kBlock = 1 << 20;
        constexpr int kBlocks = 1024;
        const std::vector<unsigned char> zeros(kBlock, 0);
        z_stream z{};
        // Negative window bits give raw deflate data without zlib's own header and checksum, as a
        // gzip member needs.
        deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
        // Feeds the pending input through the stream and returns what comes out. A completely
        // filled chunk may mean that more output is waiting, so the loop goes on until a chunk has
        // room left and the input is used up.
        const auto deflated = [&](int flush)
        {
            std::string out;
            std::vector<unsigned char> chunk(1 << 16);
            do
            {
                z.next_out = chunk.data();
                z.avail_out = static_cast<uInt>(chunk.size());
                deflate(&z, flush);
                out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - z.avail_out);
            } while (z.avail_out == 0 || z.avail_in > 0);
            return out;
        };
        z.next_in = const_cast<unsigned char*>(zeros.data());
        z.avail_in = static_cast<uInt>(kBlock);
        // A sync flush ends the output on a byte boundary without ending the stream; that is what
        // allows the pieces to be joined as plain bytes.
        const std::string first = deflated(Z_SYNC_FLUSH);
        // The same zeros again in the same stream, so this piece can refer back to the window the
        // first one left.
        z.next_in = const_cast<unsigned char*>(zeros.data());
        z.avail_in = static_cast<uInt>(kBlock);
        const std::string repeated = deflated(Z_SYNC_FLUSH);
        // No input is left, so this adds only the end of the deflate stream. It must come after
        // all the repeated pieces.
        const std::string last = deflated(Z_FINISH);
        deflateEnd(&z);

        const uLong blockCrc = crc32(0L, zeros.data(), static_cast<uInt>(kBlock));
        uLong crc = blockCrc;
        // Starts at 1 because crc already covers the first block; 1023 combinations make up the
        // 1024 blocks without running over a gigabyte.
        for (int i = 1; i < kBlocks; ++i)
            crc = crc32_combine(crc, blockCrc, static_cast<z_off_t>(kBlock));
        const unsigned long long size = static_cast<unsigned long long>(kBlock) * kBlocks;

        // The length is given because the header contains zero bytes, at which a plain C string
        // would end.
        std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff", 10);
        out += first;
        for (int i = 1; i < kBlocks; ++i)
            out += repeated;
        out += last;
        // The trailer is the checksum and then the uncompressed size, four bytes each, lowest byte
        // first. The size is 1048576 * 1024 = 1073741824, or 0x40000000, and goes out as 00 00 00
        // 40.
        for (const unsigned long long value : {static_cast<unsigned long long>(crc), size})
            for (int shift = 0; shift < 32; shift += 8)
                out += static_cast<char>((value >> shift) & 0xFF);
        return out;
    }();
    return bomb;
}

// Builds a whole HTTP answer. A negative declaredLength means the body's real size; zero or more
// is announced as it stands, whatever the body holds. Each line in extraHeaders must bring its own
// CRLF, since the blank line follows directly.
std::string response(int status,
                     const std::string& body,
                     const std::string& type = "application/json",
                     const std::string& extraHeaders = "",
                     long long declaredLength = -1)
{
    const char* reason = status == 200 ? "OK" : "Internal Server Error";
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: " + type +
           "\r\nContent-Length: " + std::to_string(declaredLength >= 0 ? declaredLength : body.size()) +
           "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
}

// Repeats send until everything is handed over, as one call may take only part. Returns false once
// the connection fails.
bool sendAll(int fd, const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size())
    {
        // MSG_NOSIGNAL turns a write to a connection the client has closed into an error;
        // otherwise SIGPIPE would end the whole test process.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}
} // namespace

const char* nameOf(Misbehaviour mode)
{
    // Without a default label, compilers can warn when a new mode has no name here.
    switch (mode)
    {
    case Misbehaviour::Good:
        return "Good";
    case Misbehaviour::Refused:
        return "Refused";
    case Misbehaviour::CloseAtOnce:
        return "CloseAtOnce";
    case Misbehaviour::ResetMidBody:
        return "ResetMidBody";
    case Misbehaviour::Stall:
        return "Stall";
    case Misbehaviour::Trickle:
        return "Trickle";
    case Misbehaviour::Truncated:
        return "Truncated";
    case Misbehaviour::Garbage:
        return "Garbage";
    case Misbehaviour::HtmlWith200:
        return "HtmlWith200";
    case Misbehaviour::Status500:
        return "Status500";
    case Misbehaviour::TenMegabytes:
        return "TenMegabytes";
    case Misbehaviour::GzipBomb:
        return "GzipBomb";
    case Misbehaviour::DeepNesting:
        return "DeepNesting";
    case Misbehaviour::WrongTypes:
        return "WrongTypes";
    case Misbehaviour::InvalidUtf8:
        return "InvalidUtf8";
    case Misbehaviour::HugeTexts:
        return "HugeTexts";
    case Misbehaviour::TooManyQuestions:
        return "TooManyQuestions";
    case Misbehaviour::HugeBoard:
        return "HugeBoard";
    case Misbehaviour::SelfSignedTls:
        return "SelfSignedTls";
    }
    return "?";
}

// The body for a mode, independent of any connection. Modes whose fault lies in the transfer get
// the good body, so that nothing but the transfer is wrong.
std::string BadServer::bodyFor(Misbehaviour mode, const std::string& path)
{
    switch (mode)
    {
    case Misbehaviour::Good:
    case Misbehaviour::Status500:
    case Misbehaviour::SelfSignedTls:
        return goodBody(path);
    case Misbehaviour::HtmlWith200:
        return "<!DOCTYPE html><html><head><title>502 Bad Gateway</title></head><body><h1>Bad Gateway</h1>"
               "<p>The upstream server did not answer.</p></body></html>";
    case Misbehaviour::TenMegabytes:
        return R"({"success":true,"padding":")" + std::string(10 * 1000 * 1000, 'x') + "\"}";
    // The brackets balance, so only the depth of 200000 is unusual; a parser that recurses once
    // per level needs that many stack frames.
    case Misbehaviour::DeepNesting:
        return R"({"success":true,"quiz_collection":)" + std::string(200000, '[') + std::string(200000, ']') +
               "}";
    // All three bodies are valid JSON, so they pass a parser and test the checks on each field's
    // type.
    case Misbehaviour::WrongTypes:
        if (isDownload(path))
            return R"({"success":true,"quiz_collection":[{"questions":[{"id":"9001","quiz_id":1,"question":7,)"
                   R"("answer_1":["One"],"answer_2":null,"answer_3":true,"answer_4":{},)"
                   R"("correct_answer_string":2,"difficulty":"hard"}]},{"questions":{}},7,"x"]})";
        if (isUpload(path))
            return R"({"success":"true","my_global_score":"first","my_friends_score":[1]})";
        return R"({"success":1,"global_scores":{"quiz_score":"a lot"},"friend_scores":"none"})";
    case Misbehaviour::InvalidUtf8:
        // C3 opens a two-byte sequence but 28 is no continuation byte, and FF occurs nowhere in
        // UTF-8.
        if (isDownload(path))
            return collection(question(9001, 1, "Caf\xC3\x28 \xED\xA0\x80 \xFF?"));
        if (isUpload(path))
            return R"({"success":true,"my_global_score":{"quiz_rank_label":"1st )"
                   "\xC0\xAF"
                   R"("}})";
        return R"({"success":true,"global_scores":[{"quiz_score":1,"display_name":"\xF8\x88\x80\x80\x80",)"
               R"("fb_picture_url":null}],"friend_scores":[]})";
    case Misbehaviour::HugeTexts:
        if (isDownload(path))
            return collection(question(9001, 1, std::string(1000 * 1000, 'Q')));
        // One body serves both upload and leaderboard: it carries the long label for the one and
        // an empty score list for the other.
        return R"({"success":true,"my_global_score":{"quiz_rank_label":")" +
               std::string(2 * 1000 * 1000, 'R') + R"("},"global_scores":[]})";
    case Misbehaviour::TooManyQuestions:
    {
        std::string questions;
        // The ids run from 100000 to 119999 without duplicates, so a client cannot shrink the set
        // by merging equal ids.
        for (int i = 0; i < 20000; ++i)
            questions +=
                (i ? "," : "") + question(100000 + i, 1, "Generated question " + std::to_string(i) + "?");
        return collection(questions);
    }
    case Misbehaviour::HugeBoard:
    {
        std::string rows;
        // Scores fall by one per row, from 1000000 to 900001, so the list is already in rank order
        // without ties.
        for (int i = 0; i < 100000; ++i)
            rows += std::string(i ? "," : "") + R"({"quiz_score":)" + std::to_string(1000000 - i) +
                    R"(,"sum_score":)" + std::to_string(1000000 - i) + R"(,"display_name":"Player )" +
                    std::to_string(i) + R"(","fb_picture_url":null})";
        return R"({"success":true,"global_scores":[)" + rows + R"(],"friend_scores":[]})";
    }
    default:
        return goodBody(path);
    }
}

// State shared by the threads. The mode, port and listener are set before the acceptor starts and
// stay unchanged while it runs; the flag and the counter are atomic, and the mutex guards the
// connection list.
struct BadServer::Impl
{
    Misbehaviour mode = Misbehaviour::Good;
    int listener = -1;
    int port = 0;
    std::atomic<bool> stopping{false};
    std::atomic<std::size_t> requests{0};
    std::thread acceptor;
    std::mutex mutex;
    // Finished threads stay in the list too, until the destructor joins them.
    std::vector<std::thread> connections;
    // SelfSignedTls only.
    std::string pemPath;
    std::unique_ptr<SelfSignedCertificate> certificate;
    // Declared after the certificate, so it is destroyed before it.
    std::unique_ptr<httplib::SSLServer> tls;

    // Sleeps up to `duration`, less when the server stops.
    void pause(std::chrono::milliseconds duration) const
    {
        const auto until = Clock::now() + duration;
        while (!stopping && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    // The request's path, or "" when it did not come whole within the time allowed.
    std::string readRequest(int fd) const
    {
        // Collects the bytes up to the end of the headers; body bytes that come later are counted
        // but not kept.
        std::string head;
        const auto until = Clock::now() + kLongest;
        std::size_t bodyLeft = 0;
        bool inBody = false;
        char buffer[4096];
        while (!stopping && Clock::now() < until)
        {
            pollfd p{fd, POLLIN, 0};
            // Waits only 20 ms at a time so that the stop flag and the deadline are looked at even
            // when the client sends nothing.
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return {};
            if (inBody)
            {
                // The minimum keeps the unsigned count from wrapping when more bytes arrive than
                // were declared.
                bodyLeft -= std::min(bodyLeft, static_cast<std::size_t>(n));
            }
            else
            {
                head.append(buffer, static_cast<std::size_t>(n));
                const std::size_t end = head.find("\r\n\r\n");
                if (end == std::string::npos)
                {
                    // Bounds the memory for a client that never ends its headers.
                    if (head.size() > 65536)
                        return {};
                    continue;
                }
                // Header names may come in any case, so the search runs on a lowered copy and the
                // path keeps its own case.
                std::string lower = head.substr(0, end);
                for (char& c : lower)
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                const std::size_t length = lower.find("content-length:");
                // The 15 is the length of "content-length:"; strtoul skips the space after it and
                // stops at the line's end. Without the header the body counts as empty.
                const std::size_t declared =
                    length == std::string::npos ? 0 : std::strtoul(lower.c_str() + length + 15, nullptr, 10);
                // Part of the body may have come with the headers. With 1000 bytes read, the blank
                // line at 850 and 300 declared, 1000 - 854 = 146 are here and 154 are still to
                // come.
                const std::size_t already = head.size() - (end + 4);
                bodyLeft = declared > already ? declared - already : 0;
                inBody = true;
                head.resize(end);
            }
            // The body is read to its end before answering, because closing a socket with unread
            // data can reset the connection and cost the client the answer.
            if (inBody && bodyLeft == 0)
            {
                // The target stands between the first two spaces: "GET /a/b?x=1 HTTP/1.1" gives
                // "/a/b?x=1", and then "/a/b" once the query is cut off.
                const std::size_t space = head.find(' ');
                const std::size_t second = head.find(' ', space + 1);
                std::string target = head.substr(space + 1, second - space - 1);
                return target.substr(0, target.find('?'));
            }
        }
        return {};
    }

    void serve(int fd)
    {
        const std::string path = readRequest(fd);
        if (!path.empty())
        {
            // Counted before the answer, so a client that has its answer finds it included. A
            // connection without a whole request is not counted.
            ++requests;
            misbehave(fd, path);
        }
        ::close(fd);
    }

    // Sends the answer in the mode's manner and returns; serve() then closes the socket, which
    // completes the modes that break off early.
    void misbehave(int fd, const std::string& path)
    {
        const std::string body = BadServer::bodyFor(mode, path);
        switch (mode)
        {
        case Misbehaviour::CloseAtOnce:
            return;
        case Misbehaviour::ResetMidBody:
        {
            const std::string whole = response(200, body);
            // Sends the headers and the first half of the body; of 301 bytes the last 150 are held
            // back.
            sendAll(fd, whole.substr(0, whole.size() - body.size() / 2));
            // Gives the client time to take in what was sent, since a reset may discard data it
            // has not read.
            pause(std::chrono::milliseconds(50));
            // Lingering with a time of zero makes the coming close send a reset instead of an
            // orderly end.
            linger hard{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            return;
        }
        case Misbehaviour::Stall:
            pause(kLongest);
            return;
        case Misbehaviour::Trickle:
        {
            const std::string whole = response(200, body);
            const auto until = Clock::now() + kLongest;
            // One byte every 50 ms for 4 s is at most 80 bytes, so the connection closes before
            // the headers are complete.
            for (std::size_t i = 0; i < whole.size() && !stopping && Clock::now() < until; ++i)
            {
                if (!sendAll(fd, whole.substr(i, 1)))
                    return;
                pause(std::chrono::milliseconds(50));
            }
            return;
        }
        case Misbehaviour::Truncated:
            // Announces 500 bytes more than it sends, so the close comes while the client still
            // waits for them.
            sendAll(fd,
                    response(200, body, "application/json", "", static_cast<long long>(body.size()) + 500));
            return;
        case Misbehaviour::Garbage:
        {
            // The fixed seed makes the noise the same in each run, so a failure can be repeated.
            std::mt19937 random(7);
            std::string noise(4096, '\0');
            for (char& c : noise)
                c = static_cast<char>(random() & 0xFF);
            sendAll(fd, noise);
            return;
        }
        case Misbehaviour::HtmlWith200:
            sendAll(fd, response(200, body, "text/html"));
            return;
        case Misbehaviour::Status500:
            // The body is a good one that says success, so only the status line tells the client
            // of the error.
            sendAll(fd, response(500, body));
            return;
        case Misbehaviour::GzipBomb:
            sendAll(fd, response(200, gzipBomb(), "application/json", "Content-Encoding: gzip\r\n"));
            return;
        // For modes whose fault, if they have one, is wholly in the body.
        default:
            sendAll(fd, response(200, body));
            return;
        }
    }

    void acceptLoop()
    {
        while (!stopping)
        {
            // The short wait lets the loop notice the stop flag without a connection having to
            // arrive.
            pollfd p{listener, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const int fd = ::accept(listener, nullptr, nullptr);
            if (fd < 0)
                continue;
            std::lock_guard<std::mutex> lock(mutex);
            // A thread for each connection keeps a stalled or trickling one from holding up the
            // others.
            connections.emplace_back([this, fd] { serve(fd); });
        }
    }
};

BadServer::BadServer(Misbehaviour mode)
    : m_impl(std::make_unique<Impl>())
{
    Impl& impl = *m_impl;
    impl.mode = mode;
    if (mode == Misbehaviour::SelfSignedTls)
    {
        char pattern[] = "/tmp/tarncup-bad-server-XXXXXX";
        // mkstemp creates the file to reserve a unique name; only the name is needed, so the
        // descriptor is closed.
        const int fd = ::mkstemp(pattern);
        if (fd >= 0)
            ::close(fd);
        impl.pemPath = pattern;
        impl.certificate = std::make_unique<SelfSignedCertificate>(impl.pemPath);
        impl.tls = std::make_unique<httplib::SSLServer>(impl.certificate->cert(), impl.certificate->key());
        impl.tls->Get(".*",
                      [](const httplib::Request& req, httplib::Response& res)
                      { res.set_content(goodBody(req.path), "application/json"); });
        impl.tls->Post(".*",
                       [](const httplib::Request& req, httplib::Response& res)
                       { res.set_content(goodBody(req.path), "application/json"); });
        // Runs ahead of the routes and only counts; Unhandled lets the request go on to them.
        impl.tls->set_pre_routing_handler(
            [this](const httplib::Request&, httplib::Response&)
            {
                ++m_impl->requests;
                return httplib::Server::HandlerResponse::Unhandled;
            });
        // Bound here and not in the thread, so that the port is known when the constructor
        // returns.
        impl.port = impl.tls->bind_to_any_port("127.0.0.1");
        httplib::SSLServer* server = impl.tls.get();
        impl.acceptor = std::thread([server] { server->listen_after_bind(); });
        // Waits for the listening loop to run, so that a server destroyed at once is already
        // running when it is told to stop. The limit keeps a failed start from hanging the test.
        const auto until = Clock::now() + std::chrono::seconds(60);
        while (!server->is_running() && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return;
    }

    impl.listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    ::setsockopt(impl.listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free one, which getsockname then reports.
    address.sin_port = 0;
    ::bind(impl.listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(impl.listener, reinterpret_cast<sockaddr*>(&address), &length);
    impl.port = ntohs(address.sin_port);
    if (mode == Misbehaviour::Refused)
    {
        // The port was free a moment ago and nothing listens on it now.
        ::close(impl.listener);
        impl.listener = -1;
        return;
    }
    ::listen(impl.listener, 64);
    // The socket already listens, so a client may connect before this thread runs. The reference
    // is to the object m_impl owns, which outlives the thread because the destructor joins it.
    impl.acceptor = std::thread([&impl] { impl.acceptLoop(); });
}

BadServer::~BadServer()
{
    Impl& impl = *m_impl;
    // Set before any join, as the loops and pauses end only when they see it.
    impl.stopping = true;
    if (impl.tls)
        impl.tls->stop();
    // Joined before the list is taken, since this thread is the one that adds to it. With a
    // refused port no thread was started.
    if (impl.acceptor.joinable())
        impl.acceptor.join();
    std::vector<std::thread> connections;
    {
        std::lock_guard<std::mutex> lock(impl.mutex);
        connections.swap(impl.connections);
    }
    for (std::thread& connection : connections)
        connection.join();
    // Closed only now that the acceptor is gone, so it never polls a descriptor number that has
    // been given to something else.
    if (impl.listener >= 0)
        ::close(impl.listener);
    if (!impl.pemPath.empty())
        ::unlink(impl.pemPath.c_str());
}

int BadServer::port() const
{
    return m_impl->port;
}

// Ends in a slash, so an endpoint's relative path can be appended directly.
std::string BadServer::baseUrl() const
{
    const char* scheme = m_impl->mode == Misbehaviour::SelfSignedTls ? "https" : "http";
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(m_impl->port) + "/api/v1/quiz/";
}

std::size_t BadServer::requestCount() const
{
    return m_impl->requests;
}

} // namespace test
