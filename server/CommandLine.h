#pragma once

#include "server/DatabaseSetting.h"
#include "server/FacebookResolver.h"
#include "server/ServerConfig.h"

#include <string>
#include <vector>

namespace CLI
{
class App;
}

namespace quizserver
{
// The results' SQLite file when no database is named.
constexpr const char* kDefaultDatabaseFile = "tarncup-server.db";

// What tarncup-server takes from its command line: the server's configuration and what the program
// around it opens (content, database, Facebook resolver), or one of the operator's commands.
struct ServerOptions
{
    enum class Command
    {
        Serve,
        Reports, // list the reported questions and exit
        Review,  // list, release or remove the results held for review and exit
    };

    ServerConfig config;
    DatabaseSources db;
    DatabaseSources replica;
    std::string contentDir; // the caller's default stands until --content
    std::string questionsPath;
    std::string facebook = "none"; // none, graph or dev
    GraphFacebookResolver::Settings graph;
    std::string friendsPath;
    std::string portFile;
    Command command = Command::Serve;
    std::vector<long long> release;          // review: results to put on the boards
    std::vector<long long> remove;           // review: results to remove
    std::vector<std::string> trustedProxies; // as given; finishServerOptions reads them
    int graphCacheSeconds = 300;
    bool noPages = false; // --no-pages; finishServerOptions sets config.pages.enabled
};

// Adds every option, flag and subcommand of tarncup-server to `app`, writing into `options` when
// the app parses; the caller adds --version, as it knows the build's.
void addServerOptions(CLI::App& app, ServerOptions& options);

// What the parser cannot check alone: the trusted proxies as address ranges, the Graph cache as a
// duration, the pages' public and picture addresses. False, with the reason in `error`, when an option's
// value is unusable.
[[nodiscard]] bool finishServerOptions(ServerOptions& options, std::string& error);
} // namespace quizserver
