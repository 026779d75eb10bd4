#pragma once

#include "server/ClientAddress.h"
#include "server/StaticSite.h"
#include "server/pages/Pages.h"

#include <cstddef>
#include <string>
#include <vector>

namespace quizserver
{
// How one quiz server runs: where it listens, what a client may send, and the limits of each
// route. The command line (CommandLine.h) fills it in; the tests set it directly.
struct ServerConfig
{
    std::string listen = "127.0.0.1";
    int port = 8642; // 0 picks a free port
    // The threads that answer requests. A request reaches one only when it has arrived whole, so
    // slow or idle clients hold none.
    int threads = 64;
    // The event loops that read requests and write answers, each with its own connections: 0 for
    // one per core the process may run on, at most 4. Sending an answer is mostly the kernel's
    // work, which a single loop does on one core only.
    int loops = 0;
    // Caps on what a client may send: a score upload of a 16-question quiz is about 2 KB, a
    // leaderboard query about 200 bytes with its Facebook token, and the game's HTTP client sends
    // a handful of headers. The body cap is also the HTTP library's own for a form body, so every
    // body meets one limit, at the door, before it is buffered.
    std::size_t maxBodyBytes = 8 * 1024;
    std::size_t maxTargetBytes = 4096;
    std::size_t maxHeadBytes = 16 * 1024;
    std::size_t maxHeaderLines = 64;
    // Connections: every open one costs a socket and a small buffer, never a thread. When all are
    // taken, one that is doing least gives way: a closing one, the oldest idle one, else the
    // request that has been arriving longest.
    std::size_t maxConnections = 4096;
    std::size_t maxConnectionsPerClient = 256;
    std::size_t maxReadingPerClient = 32; // requests under way from one client
    // Load balancers whose PROXY protocol header (version 2) names the client; every per-client
    // cap and bucket then counts the client, not the balancer. Empty: no peer is believed.
    std::vector<AddressRange> trustedProxies;
    int requestDeadlineSeconds = 10; // from a request's first byte to its last
    int keepAliveSeconds = 2;        // a kept-alive connection's wait for its next request
    int boardSize = 250;
    // How long a board's rendered top may be served again without reading it (0: never). A result
    // this process stores drops its board at once; this bounds how late one stored elsewhere shows.
    int boardCacheMilliseconds = 1000;
    // Answers kept ready (the question download, kept boards) go out from the event loop, without
    // a request thread; off, every request takes the round trip (the tests compare the two).
    bool answerOnLoop = true;
    // Score uploads a device, and a client address, may send: a burst (a player back online sends
    // every quiz played offline at once), then as many as a player can play, about one quiz a
    // minute. An address can be many players behind one router, so it gets more. Loopback peers
    // are a proxy on this machine or a test, which say nothing about the player: not counted
    // unless asked.
    double uploadBurstPerDevice = 30;
    double uploadsPerMinutePerDevice = 1;
    double uploadBurstPerAddress = 120;
    double uploadsPerMinutePerAddress = 10;
    bool limitLoopbackAddresses = false;
    // Question reports take buckets of the same size, of their own, so reporting never costs a
    // player an upload.
    // New devices: a forger can make device tokens at will, so the boards take new ones gradually,
    // from one address and for one Facebook account (a family's phones and tablets, a new phone a
    // year). An upload of a new device beyond them is answered 429, and the game sends it again later.
    double newDeviceBurstPerAddress = 30;
    double newDevicesPerHourPerAddress = 30;
    double newDeviceBurstPerAccount = 5;
    double newDevicesPerHourPerAccount = 1;
    // Results waiting for an operator (ReviewQueue.h).
    int reviewMeanRightAnswerMs = 700;
    int reviewFromRightAnswers = 4;
    // The browser version of the game at /play/, and CORS for the API (StaticSite.h).
    WebSiteConfig web;
    // The result pages and public leaderboards (pages/Pages.h).
    PagesConfig pages;
};
} // namespace quizserver
