// tarncup-server: the reference quiz server. Serves the question collection made from the quiz
// content files (and a corrections file), keeps uploaded results in SQLite or PostgreSQL and answers
// the leaderboards, on loopback unless told otherwise.

#include "server/Catalog.h"
#include "server/DatabaseSetting.h"
#include "server/FacebookResolver.h"
#include "server/QuizServer.h"
#include "server/ReviewQueue.h"

#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <pthread.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

#ifndef TARNCUP_CONTENT_DIR
#define TARNCUP_CONTENT_DIR "assets/db/content"
#endif
#ifndef TARNCUP_INSTALL_CONTENT_DIR
#define TARNCUP_INSTALL_CONTENT_DIR ""
#endif
#ifndef TARNCUP_VERSION
#define TARNCUP_VERSION "0"
#endif

namespace
{
// Written beside the target and renamed, so a script waiting for the file never reads half a port.
bool writePortFile(const std::string& path, int port)
{
    const std::string temporary = path + ".tmp" + std::to_string(getpid());
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << port << "\n";
        if (!out.flush())
            return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}
// What a content editor needs to decide on a correction: the question as served, its right answer
// and how many players reported it.
bool listQuestionReports(quizserver::Storage& storage, const quizserver::Catalog& catalog)
{
    std::vector<quizserver::QuestionReportCount> counts;
    if (!storage.questionReports(counts))
    {
        std::fprintf(stderr, "tarncup-server: the reports could not be read\n");
        return false;
    }
    // Players are the reporting devices with a result on the boards; devices count every one.
    std::printf("%-9s %-8s %-8s %-5s %s\n", "question", "players", "devices", "quiz", "text / right answer");
    for (const quizserver::QuestionReportCount& count : counts)
    {
        const quizserver::CatalogQuestion* question = catalog.question(count.question_id);
        std::printf("%-9d %-8lld %-8lld %-5s %s\n",
                    count.question_id,
                    count.players,
                    count.devices,
                    question ? std::to_string(question->quiz_id).c_str() : "-",
                    question ? question->question.c_str() : "(no longer served)");
        if (question)
            std::printf("%-33s right answer: %s\n", "", question->correct_answer.c_str());
    }
    std::printf("%zu question(s) reported\n", counts.size());
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    CLI::App app{"tarncup-server: the reference quiz server for Tarncup Ridizoro Quiz"};
    quizserver::ServerConfig config;
    const std::string defaultDb = "tarncup-server.db";
    quizserver::DatabaseSources db;
    quizserver::DatabaseSources replica;
    // The source tree's content when run from a build tree, the packaged copy once installed.
    std::string contentDir = TARNCUP_CONTENT_DIR;
    if (*TARNCUP_INSTALL_CONTENT_DIR && access(contentDir.c_str(), R_OK) != 0)
        contentDir = TARNCUP_INSTALL_CONTENT_DIR;
    std::string questionsPath;
    std::string facebook = "none";
    quizserver::GraphFacebookResolver::Settings graph;
    int graphCacheSeconds = static_cast<int>(graph.cacheFor.count());
    std::string friendsPath;
    std::string portFile;
    app.set_version_flag("--version", std::string("tarncup-server ") + TARNCUP_VERSION);
    app.add_option("--listen", config.listen, "address to listen on")->capture_default_str();
    app.add_option("--port", config.port, "port to listen on; 0 picks a free one")
        ->capture_default_str()
        ->check(CLI::Range(0, 65535));
    app.add_option("--db",
                   db.option,
                   "the SQLite file of results (created when missing, default " + defaultDb +
                       "), or postgresql://user@host:port/database without a password");
    app.add_option("--db-file",
                   db.file,
                   "a file (mode 0600) holding the database: a SQLite path or a PostgreSQL connection "
                   "string, password and all; also TARNCUP_SERVER_DB");
    app.add_option("--db-replica",
                   replica.option,
                   "PostgreSQL read replica for the leaderboards, postgresql://... without a password");
    app.add_option(
        "--db-replica-file",
        replica.file,
        "a file (mode 0600) holding the replica's connection string; also TARNCUP_SERVER_DB_REPLICA");
    app.add_option("--content", contentDir, "folder of the quiz content files (*.quiz)")
        ->capture_default_str();
    app.add_option("--questions",
                   questionsPath,
                   "corrections file: JSON shaped like the question download, laid over the content and "
                   "read again whenever it changes");
    app.add_option("--facebook",
                   facebook,
                   "Facebook token resolver: none (every player counts as logged out), graph (asks "
                   "Facebook's Graph API) or dev (development tokens, which anyone can make: for "
                   "development only)")
        ->capture_default_str()
        ->check(CLI::IsMember({"none", "graph", "dev"}));
    app.add_option("--graph-url", graph.baseUrl, "base address of the Graph API, for --facebook graph")
        ->capture_default_str();
    app.add_option("--graph-cache-seconds", graphCacheSeconds, "how long a token's Graph answer is kept")
        ->capture_default_str()
        ->check(CLI::Range(0, 86400));
    app.add_option("--friends", friendsPath, "friends graph (JSON) for the development resolver");
    app.add_option("--threads", config.threads, "request threads")
        ->capture_default_str()
        ->check(CLI::Range(1, 1024));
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
    std::vector<std::string> trustedProxies;
    app.add_option("--trusted-proxy",
                   trustedProxies,
                   "a load balancer (ADDRESS or ADDRESS/BITS, repeatable) whose PROXY protocol v2 header "
                   "names the client; per-client limits then count that client");
    app.add_option("--port-file", portFile, "write the bound port to this file once listening");
    app.add_option("--web-root",
                   config.web.root,
                   "serve this folder (the web build's site) at /play/: the game in a browser");
    app.add_option(
        "--cors-origin",
        config.web.corsOrigins,
        "let pages of this origin (https://host[:port]) call the API; repeatable, none by default");
    app.add_option("--public-url",
                   config.pages.publicUrl,
                   "the address players reach this server at (https://host[:port]), for the links of the "
                   "result pages and boards and the address the upload's answer gives (default: this "
                   "server's own, when it listens on one address)");
    app.add_option("--share-image-url",
                   config.pages.imageUrl,
                   "the picture a link preview of a result or board shows (an absolute http(s) address)");
    bool noPages = false;
    app.add_flag("--no-pages", noPages, "serve no result pages or public leaderboards (/results/, /boards/)");
    CLI::App* reports = app.add_subcommand(
        "reports", "list the questions players reported as wrong or unclear, most reported first, and exit");
    reports->fallthrough();
    app.add_flag("--limit-loopback",
                 config.limitLoopbackAddresses,
                 "count clients on this machine in the per-address limits too (by default they are a "
                 "proxy or a test, which say nothing about the player)");
    app.add_option("--review-below-ms",
                   config.reviewMeanRightAnswerMs,
                   "hold a result for review when its right answers take less than this on average (ms; "
                   "0 holds none)")
        ->capture_default_str()
        ->check(CLI::Range(0, 30000));
    CLI::App* review = app.add_subcommand(
        "review", "list the results held for review with their evidence, release or remove some, and exit");
    std::vector<long long> release;
    std::vector<long long> remove;
    review->add_option("--release", release, "put these held results (by number) on the boards");
    review->add_option("--remove", remove, "remove these held results; their devices may send them again");
    review->fallthrough();
    CLI11_PARSE(app, argc, argv);

    for (const std::string& text : trustedProxies)
    {
        const std::optional<quizserver::AddressRange> range = quizserver::AddressRange::parse(text);
        if (!range)
        {
            std::fprintf(stderr,
                         "tarncup-server: --trusted-proxy %s is not an address or ADDRESS/BITS\n",
                         text.c_str());
            return 1;
        }
        config.trustedProxies.push_back(*range);
    }

    config.pages.enabled = !noPages;
    if (!config.pages.publicUrl.empty() && !quizserver::pages::validPublicUrl(config.pages.publicUrl, false))
    {
        std::fprintf(stderr, "tarncup-server: --public-url must be http(s)://host[:port], with no path\n");
        return 1;
    }
    if (!config.pages.imageUrl.empty() && !quizserver::pages::validPublicUrl(config.pages.imageUrl, true))
    {
        std::fprintf(stderr, "tarncup-server: --share-image-url must be an absolute http(s) address\n");
        return 1;
    }

    const quizserver::LogSink log = quizserver::standardErrorLog();
    std::string error;
    if (!config.web.root.empty() && !quizserver::StaticSite::open(config.web.root, error))
    {
        std::fprintf(stderr, "tarncup-server: %s\n", error.c_str());
        return 1;
    }
    quizserver::CatalogSource catalog(log);
    if (!catalog.load(contentDir, questionsPath, error))
    {
        std::fprintf(stderr, "tarncup-server: %s\n", error.c_str());
        return 1;
    }
    std::unique_ptr<quizserver::FacebookResolver> resolver;
    if (facebook == "dev")
    {
        auto dev = std::make_unique<quizserver::DevFacebookResolver>();
        if (!friendsPath.empty() && !dev->loadGraph(friendsPath, error))
        {
            std::fprintf(stderr, "tarncup-server: %s\n", error.c_str());
            return 1;
        }
        resolver = std::move(dev);
    }
    else if (facebook == "graph")
    {
        if (!quizserver::GraphFacebookResolver::validBaseUrl(graph.baseUrl, error))
        {
            std::fprintf(stderr, "tarncup-server: %s\n", error.c_str());
            return 1;
        }
        graph.cacheFor = std::chrono::seconds(graphCacheSeconds);
        resolver = std::make_unique<quizserver::GraphFacebookResolver>(graph);
    }
    else if (!friendsPath.empty())
    {
        std::fprintf(stderr, "tarncup-server: --friends needs --facebook dev\n");
        return 1;
    }
    if (const char* value = std::getenv("TARNCUP_SERVER_DB"))
        db.environment = value;
    if (const char* value = std::getenv("TARNCUP_SERVER_DB_REPLICA"))
        replica.environment = value;
    quizserver::DatabaseSetting database;
    if (!quizserver::chooseDatabase(db, replica, defaultDb, database, error))
    {
        std::fprintf(stderr, "tarncup-server: %s\n", error.c_str());
        return 1;
    }
    const bool command = reports->parsed() || review->parsed();
    const std::unique_ptr<quizserver::Storage> storage =
        quizserver::openDatabase(database, log, error, command ? 1 : 8, command);
    if (!storage)
    {
        std::fprintf(stderr, "tarncup-server: %s\n", error.c_str());
        return 1;
    }
    if (reports->parsed())
        return listQuestionReports(*storage, *catalog.current()) ? 0 : 1;
    if (review->parsed())
        return quizserver::reviewCommand(*storage, release, remove, stdout, stderr) ? 0 : 1;

    // Every connection is a descriptor: raise the soft limit as far as the hard one allows, so the
    // connection cap, not the descriptor limit, is what a flood of connections meets.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max)
    {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY &&
        files.rlim_cur < config.maxConnections + 64)
        log("only " + std::to_string(files.rlim_cur) +
            " open files allowed: fewer connections than --max-connections " +
            std::to_string(config.maxConnections) + " can be open");

    // SIGINT and SIGTERM are taken by one thread that stops the server, so the request threads never
    // see them and the database is closed in order.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    quizserver::QuizServer server(config, catalog, *storage, resolver.get(), log);
    if (!server.bind(error))
    {
        std::fprintf(stderr, "tarncup-server: %s\n", error.c_str());
        return 1;
    }
    if (facebook == "dev")
        log("Facebook dev: any client can appear as any development user; for development only");
    if (config.listen != "127.0.0.1" && config.listen != "::1" && config.listen != "localhost")
        log("listening on " + config.listen + ": reachable from other machines");
    log("tarncup-server on http://" + config.listen + ":" + std::to_string(server.port()) +
        "/api/v1/quiz/ with " + std::to_string(catalog.current()->questions().size()) +
        " questions, results in " + quizserver::describeDatabase(database) + ", Facebook " + facebook);
    if (!config.pages.enabled)
        log("result pages and public boards: off");
    else if (config.pages.publicUrl.empty() && (config.listen == "0.0.0.0" || config.listen == "::"))
        log("result pages at /results/ and boards at /boards/; no --public-url, so uploads name no page "
            "and the pages' links stay on this site");
    if (!portFile.empty() && !writePortFile(portFile, server.port()))
    {
        std::fprintf(stderr, "tarncup-server: cannot write %s\n", portFile.c_str());
        return 1;
    }

    std::thread stopper(
        [&]
        {
            int signal = 0;
            sigwait(&stopSignals, &signal);
            log(std::string("stopping on ") + (signal == SIGINT ? "SIGINT" : "SIGTERM"));
            server.stop();
        });
    server.run();
    // run() also returns when listening fails; wake the stopper so it can be joined.
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    return 0;
}
