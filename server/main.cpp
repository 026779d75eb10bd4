// tarncup-server: the reference quiz server. Serves the question collection made from the quiz
// content files (and a corrections file), keeps uploaded results in SQLite or PostgreSQL and answers
// the leaderboards, on loopback unless told otherwise.

#include "server/Catalog.h"
#include "server/CommandLine.h"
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
// A relative path, so without a build-time definition the content is looked for under the working
// directory.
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
// Every connection is a descriptor: raise the soft limit as far as the hard one allows, so the
// connection cap, not the descriptor limit, is what a flood of connections meets.
void raiseOpenFileLimit(const quizserver::ServerConfig& config, const quizserver::LogSink& log)
{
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
}

// The resolver --facebook names (null for none), with the development one's friends graph.
bool openResolver(const quizserver::ServerOptions& options,
                  std::unique_ptr<quizserver::FacebookResolver>& resolver,
                  std::string& error)
{
    if (options.facebook == "dev")
    {
        auto dev = std::make_unique<quizserver::DevFacebookResolver>();
        if (!options.friendsPath.empty() && !dev->loadGraph(options.friendsPath, error))
            return false;
        resolver = std::move(dev);
    }
    else if (options.facebook == "graph")
    {
        if (!quizserver::GraphFacebookResolver::validBaseUrl(options.graph.baseUrl, error))
            return false;
        resolver = std::make_unique<quizserver::GraphFacebookResolver>(options.graph);
    }
    else if (!options.friendsPath.empty())
    {
        error = "--friends needs --facebook dev";
        return false;
    }
    return true;
}

// Serves until SIGINT or SIGTERM, which one thread takes and stops the server with, so the request
// threads never see them and the database is closed in order.
int serve(const quizserver::ServerOptions& options,
          const quizserver::DatabaseSetting& database,
          quizserver::CatalogSource& catalog,
          quizserver::Storage& storage,
          const quizserver::FacebookResolver* resolver,
          const quizserver::LogSink& log)
{
    const quizserver::ServerConfig& config = options.config;
    raiseOpenFileLimit(config, log);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    quizserver::QuizServer server(config, catalog, storage, resolver, log);
    std::string error;
    if (!server.bind(error))
    {
        std::fprintf(stderr, "tarncup-server: %s\n", error.c_str());
        return 1;
    }
    if (options.facebook == "dev")
        log("Facebook dev: any client can appear as any development user; for development only");
    if (config.listen != "127.0.0.1" && config.listen != "::1" && config.listen != "localhost")
        log("listening on " + config.listen + ": reachable from other machines");
    log("tarncup-server on http://" + config.listen + ":" + std::to_string(server.port()) +
        "/api/v1/quiz/ with " + std::to_string(catalog.current()->questions().size()) +
        " questions, results in " + quizserver::describeDatabase(database) + ", Facebook " +
        options.facebook);
    if (!config.pages.enabled)
        log("result pages and public boards: off");
    else if (config.pages.publicUrl.empty() && (config.listen == "0.0.0.0" || config.listen == "::"))
        log("result pages at /results/ and boards at /boards/; no --public-url, so uploads name no page "
            "and the pages' links stay on this site");
    if (!options.portFile.empty() && !writePortFile(options.portFile, server.port()))
    {
        std::fprintf(stderr, "tarncup-server: cannot write %s\n", options.portFile.c_str());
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

int fail(const std::string& error)
{
    std::fprintf(stderr, "tarncup-server: %s\n", error.c_str());
    return 1;
}
} // namespace

int main(int argc, char** argv)
{
    CLI::App app{"tarncup-server: the reference quiz server for Tarncup Ridizoro Quiz"};
    quizserver::ServerOptions options;
    // The source tree's content when run from a build tree, the packaged copy once installed.
    options.contentDir = TARNCUP_CONTENT_DIR;
    if (*TARNCUP_INSTALL_CONTENT_DIR && access(options.contentDir.c_str(), R_OK) != 0)
        options.contentDir = TARNCUP_INSTALL_CONTENT_DIR;
    app.set_version_flag("--version", std::string("tarncup-server ") + TARNCUP_VERSION);
    quizserver::addServerOptions(app, options);
    CLI11_PARSE(app, argc, argv);

    std::string error;
    if (!quizserver::finishServerOptions(options, error))
        return fail(error);
    const quizserver::LogSink log = quizserver::standardErrorLog();
    const quizserver::ServerConfig& config = options.config;
    if (!config.web.root.empty() && !quizserver::StaticSite::open(config.web.root, error))
        return fail(error);
    quizserver::CatalogSource catalog(log);
    if (!catalog.load(options.contentDir, options.questionsPath, error))
        return fail(error);
    std::unique_ptr<quizserver::FacebookResolver> resolver;
    if (!openResolver(options, resolver, error))
        return fail(error);
    if (const char* value = std::getenv("TARNCUP_SERVER_DB"))
        options.db.environment = value;
    if (const char* value = std::getenv("TARNCUP_SERVER_DB_REPLICA"))
        options.replica.environment = value;
    quizserver::DatabaseSetting database;
    if (!quizserver::chooseDatabase(
            options.db, options.replica, quizserver::kDefaultDatabaseFile, database, error))
        return fail(error);
    using Command = quizserver::ServerOptions::Command;
    const bool command = options.command != Command::Serve;
    const std::unique_ptr<quizserver::Storage> storage =
        quizserver::openDatabase(database, log, error, command ? 1 : 8, command);
    if (!storage)
        return fail(error);
    switch (options.command)
    {
    case Command::Reports:
        return listQuestionReports(*storage, *catalog.current()) ? 0 : 1;
    case Command::Review:
        return quizserver::reviewCommand(*storage, options.release, options.remove, stdout, stderr) ? 0 : 1;
    case Command::Serve:
        break;
    }
    return serve(options, database, catalog, *storage, resolver.get(), log);
}
