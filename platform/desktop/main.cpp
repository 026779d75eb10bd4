#include "platform/desktop/CommandLine.h"
#include "platform/desktop/DesktopGameApplication.h"
#include "platform/desktop/DesktopHost.h"
#include "platform/desktop/GameOptions.h"

#include <CLI/CLI.hpp>

int main(int argc, char** argv)
{
    CLI::App cli{"Tarncup Ridizoro Quiz: the football quiz game", "tarncup"};
    HostOptions hostOptions;
    addHostOptions(cli, hostOptions);
    GameOptions gameOptions;
    addGameOptions(cli, gameOptions);
    CLI11_PARSE(cli, argc, argv);

    DesktopHost host(hostOptions);
    DesktopGameApplication application(gameOptions);
    return host.run(application);
}
