/*
 * Declares the server's command line with CLI11 and turns what was parsed into a usable
 * configuration. addServerOptions binds each option to a field of ServerOptions, so parsing writes
 * straight into that object, while the subcommands' callbacks switch its command away from Serve.
 * Values that need more than a range or a list of words are first kept raw. finishServerOptions
 * then converts or checks them, so it has to run after the parse and before the configuration is
 * used.
 */
#include "server/CommandLine.h"

#include "server/pages/Pages.h"

#include <CLI/CLI.hpp>
#include <optional>

namespace quizserver
{
// The app keeps references to fields of `o`, and the callbacks capture it by reference, so `o`
// must stay alive and in place until parsing is over. Defaults the caller wants have to be in `o`
// before this call, because capture_default_str copies the value of that moment into the help
// text.
void addServerOptions(CLI::App& app, ServerOptions& o)
{
    ServerConfig& config = o.config;
    // Replaces the field's own initial value with the resolver's setting, so the help shows the
    // duration that really applies when the option is not given. It must come before
    // --graph-cache-seconds captures its default.
    o.graphCacheSeconds = static_cast<int>(o.graph.cacheFor.count());
    app.add_option("--listen", config.listen, "address to listen on")->capture_default_str();
    app.add_option("--port", config.port, "port to listen on; 0 picks a free one")
        ->capture_default_str()
        ->check(CLI::Range(0, 65535));
    // The connection text and the file's path go to separate fields; nothing is opened or chosen
    // between them here.
    app.add_option("--db",
                   o.db.option,
                   std::string("the SQLite file of results (created when missing, default ") +
                       kDefaultDatabaseFile +
                       "), or postgresql://user@host:port/database without a password");
    app.add_option("--db-file",
                   o.db.file,
                   "a file (mode 0600) holding the database: a SQLite path or a PostgreSQL connection "
                   "string, password and all; also TARNCUP_SERVER_DB");
    app.add_option("--db-replica",
                   o.replica.option,
                   "PostgreSQL read replica for the leaderboards, postgresql://... without a password");
    app.add_option(
        "--db-replica-file",
        o.replica.file,
        "a file (mode 0600) holding the replica's connection string; also TARNCUP_SERVER_DB_REPLICA");
    // The default shown is whatever folder the caller put in contentDir beforehand.
    app.add_option("--content", o.contentDir, "folder of the quiz content files (*.quiz)")
        ->capture_default_str();
    app.add_option("--questions",
                   o.questionsPath,
                   "corrections file: JSON shaped like the question download, laid over the content and "
                   "read again whenever it changes");
    // IsMember compares exactly, so "Graph" is refused during parsing and later code meets one of
    // these three words.
    app.add_option("--facebook",
                   o.facebook,
                   "Facebook token resolver: none (every player counts as logged out), graph (asks "
                   "Facebook's Graph API) or dev (development tokens, which anyone can make: for "
                   "development only)")
        ->capture_default_str()
        ->check(CLI::IsMember({"none", "graph", "dev"}));
    app.add_option("--graph-url", o.graph.baseUrl, "base address of the Graph API, for --facebook graph")
        ->capture_default_str();
    app.add_option("--graph-cache-seconds", o.graphCacheSeconds, "how long a token's Graph answer is kept")
        ->capture_default_str()
        ->check(CLI::Range(0, 86400));
    app.add_option("--friends", o.friendsPath, "friends graph (JSON) for the development resolver");
    app.add_option("--threads", config.threads, "request threads")
        ->capture_default_str()
        ->check(CLI::Range(1, 1024));
    // 0 is a valid value with its own meaning, so the range starts there, unlike --threads, which
    // needs at least 1.
    app.add_option(
           "--loops", config.loops, "event loops; 0 for one per core the server may run on, at most 4")
        ->capture_default_str()
        ->check(CLI::Range(0, 64));
    // The upper limit, 1 << 20, is 1048576 connections.
    app.add_option("--max-connections",
                   config.maxConnections,
                   "open connections in all; when all are taken the oldest idle one is closed")
        ->capture_default_str()
        ->check(CLI::Range(1, 1 << 20));
    app.add_option("--max-connections-per-client",
                   config.maxConnectionsPerClient,
                   "open connections from one address; more are closed at once")
        ->capture_default_str()
        ->check(CLI::Range(1, 1 << 20));
    // Collected as text because the parser has no check for address blocks; finishServerOptions
    // parses each entry and reports the first bad one.
    app.add_option("--trusted-proxy",
                   o.trustedProxies,
                   "a load balancer (ADDRESS or ADDRESS/BITS, repeatable) whose PROXY protocol v2 header "
                   "names the client; per-client limits then count that client");
    app.add_option("--port-file", o.portFile, "write the bound port to this file once listening");
    app.add_option("--web-root",
                   config.web.root,
                   "serve this folder (the web build's site) at /play/: the game in a browser");
    app.add_option(
        "--cors-origin",
        config.web.corsOrigins,
        "let pages of this origin (https://host[:port]) call the API; repeatable, none by default");
    // Stored unchecked; a malformed address is refused in finishServerOptions, not during parsing.
    app.add_option("--public-url",
                   config.pages.publicUrl,
                   "the address players reach this server at (https://host[:port]), for the links of the "
                   "result pages and boards and the address the upload's answer gives (default: this "
                   "server's own, when it listens on one address)");
    app.add_option("--share-image-url",
                   config.pages.imageUrl,
                   "the picture a link preview of a result or board shows (an absolute http(s) address)");
    // The flag is negative while the configuration's field is positive, so it lands in noPages and
    // is inverted after the parse.
    app.add_flag(
        "--no-pages", o.noPages, "serve no result pages or public leaderboards (/results/, /boards/)");
    CLI::App* reports = app.add_subcommand(
        "reports", "list the questions players reported as wrong or unclear, most reported first, and exit");
    // Lets the server's options follow the subcommand too, as in "reports --db results.db";
    // without it they would be refused there.
    reports->fallthrough();
    // Runs when the subcommand is given; otherwise command stays Serve.
    reports->callback([&o] { o.command = ServerOptions::Command::Reports; });
    app.add_flag("--limit-loopback",
                 config.limitLoopbackAddresses,
                 "count clients on this machine in the per-address limits too (by default they are a "
                 "proxy or a test, which say nothing about the player)");
    // 0 is allowed because it switches the holding off; the highest threshold is 30 seconds.
    app.add_option("--review-below-ms",
                   config.reviewMeanRightAnswerMs,
                   "hold a result for review when its right answers take less than this on average (ms; "
                   "0 holds none)")
        ->capture_default_str()
        ->check(CLI::Range(0, 30000));
    CLI::App* review = app.add_subcommand(
        "review", "list the results held for review with their evidence, release or remove some, and exit");
    // These two belong to the subcommand, so they are not known without "review". Being vectors,
    // they take several numbers, as in "--release 3 5".
    review->add_option("--release", o.release, "put these held results (by number) on the boards");
    review->add_option("--remove", o.remove, "remove these held results; their devices may send them again");
    review->fallthrough();
    review->callback([&o] { o.command = ServerOptions::Command::Review; });
}

// Call it once per parse: the ranges are appended to config.trustedProxies, so a second call would
// add them again. On false the options may be half converted, since the checks stop at the first
// problem, and should not be used.
bool finishServerOptions(ServerOptions& o, std::string& error)
{
    for (const std::string& text : o.trustedProxies)
    {
        const std::optional<AddressRange> range = AddressRange::parse(text);
        if (!range)
        {
            error = "--trusted-proxy " + text + " is not an address or ADDRESS/BITS";
            return false;
        }
        o.config.trustedProxies.push_back(*range);
    }
    // Carries the parsed seconds back into the resolver's settings, the reverse of the copy made
    // before parsing.
    o.graph.cacheFor = std::chrono::seconds(o.graphCacheSeconds);
    PagesConfig& pages = o.config.pages;
    pages.enabled = !o.noPages;
    // Empty means the option was not given and is fine. The last argument is what differs between
    // the two address checks: false for this one, which must have no path, true for the picture's.
    if (!pages.publicUrl.empty() && !pages::validPublicUrl(pages.publicUrl, false))
    {
        error = "--public-url must be http(s)://host[:port], with no path";
        return false;
    }
    if (!pages.imageUrl.empty() && !pages::validPublicUrl(pages.imageUrl, true))
    {
        error = "--share-image-url must be an absolute http(s) address";
        return false;
    }
    return true;
}
} // namespace quizserver
