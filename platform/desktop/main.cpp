/*
 * Parses the command line, then either prints the scheduled notifications and exits or runs the
 * game in a desktop host. Both sets of options are registered on one parser before parsing, which
 * fills them in place.
 */
#include "engine/services/Files.h"
#include "game/app/DataFolders.h"
#include "platform/desktop/CommandLine.h"
#include "platform/desktop/DesktopGameApplication.h"
#include "platform/desktop/DesktopHost.h"
#include "platform/desktop/DesktopJavaBridge.h"
#include "platform/desktop/GameOptions.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <ctime>

int main(int argc, char** argv)
{
    CLI::App cli{"Tarncup Ridizoro Quiz: the football quiz game", "tarncup"};
    HostOptions hostOptions;
    addHostOptions(cli, hostOptions);
    GameOptions gameOptions;
    addGameOptions(cli, gameOptions);
    bool listNotifications = false;
    cli.add_flag("--list-notifications",
                 listNotifications,
                 "Print the release notifications the game has scheduled (when, tag, message) and exit");
    // Returns from main with CLI11's exit code on a bad argument or --help, so nothing below runs
    // then.
    CLI11_PARSE(cli, argc, argv);

    // Handled before the host is constructed, so listing never starts the game.
    if (listNotifications)
    {
        // The desktop stand-in of the Java side keeps them in the writable directory.
        const std::string dir = hostOptions.dataDir.empty()
                                    ? engine::Files(DataFolders::fileRoots()).getWritablePath()
                                    : hostOptions.dataDir;
        const DesktopJavaBridge java(dir);
        std::fputs(DesktopJavaBridge::describe(java.scheduledNotifications(), std::time(nullptr)).c_str(),
                   stdout);
        return 0;
    }

    DesktopHost host(hostOptions);
    // Declared after the host, so it is destroyed first, while the host still exists.
    DesktopGameApplication application(gameOptions);
    return host.run(application);
}
