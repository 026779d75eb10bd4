/*
 * Declares the desktop host's options on a CLI11 app and ties each to a field of HostOptions.
 * Nothing is read here: the fields are filled when the caller parses, so `options` must outlive
 * that parse, because the callbacks and bindings hold references to it. Options with limits go
 * through callbacks that throw before they write, so a refused value leaves its field as it was.
 */
#include "platform/desktop/CommandLine.h"

#include <CLI/CLI.hpp>
#include <cstdlib>

#ifndef TARNCUP_VERSION
// Used only when the build does not define a version.
#define TARNCUP_VERSION "0.0.0"
#endif

void addHostOptions(CLI::App& app, HostOptions& options)
{
    app.set_version_flag("--version", std::string("tarncup ") + TARNCUP_VERSION);
    app.add_option_function<std::string>(
           "--window",
           [&options](const std::string& text)
           {
               // Both fields are written after the check, so a bad size cannot change just one of
               // them.
               const auto size = parseWindowSize(text);
               if (!size)
                   throw CLI::ValidationError("--window", "expected WIDTHxHEIGHT, for example 1200x800");
               options.windowWidth = size->width;
               options.windowHeight = size->height;
           },
           "Window (and headless frame) size in pixels, WIDTHxHEIGHT (default 1200x800)")
        ->type_name("WxH");
    // The returned pointers are kept because the rules for --drive and --now below refer to these
    // options.
    CLI::Option* headless =
        app.add_flag("--headless", options.headless, "Run without a window (no display needed)");
    CLI::Option* screenshot = app.add_option("--screenshot",
                                             options.screenshotPath,
                                             "Write one rendered frame to this PNG file, then exit")
                                  ->type_name("FILE");
    CLI::Option* after =
        app.add_option_function<double>(
               "--after",
               [&options](double seconds)
               {
                   // Written as a negated >= so that NaN is refused: a plain seconds < 0 is false
                   // for NaN and would let it through.
                   if (!(seconds >= 0.0) || seconds > 24 * 3600.0)
                       throw CLI::ValidationError("--after", "expected a number of seconds from 0 to 86400");
                   options.afterSeconds = seconds;
                   // Tells an explicit --after 0 from an option that was not given.
                   options.afterGiven = true;
               },
               "Game seconds to run before the screenshot (without --screenshot: before quitting)")
            ->type_name("SECONDS");
    // CLI11 enforces these relations while parsing, so --drive without --headless, or with
    // --screenshot or --after, fails there.
    app.add_flag("--drive",
                 options.drive,
                 "Read automation commands from stdin and answer each with one JSON line on stdout "
                 "(see the README)")
        ->needs(headless)
        ->excludes(screenshot)
        ->excludes(after);
    app.add_option_function<std::int64_t>(
           "--now",
           [&options](std::int64_t seconds)
           {
               // Up to the year 9999: far enough for any release date, small enough for time_t maths.
               if (seconds < 0 || seconds > 253'402'300'799)
                   throw CLI::ValidationError("--now", "expected Unix seconds from 0 to 253402300799");
               options.startTime = seconds;
           },
           "Start the headless game clock at this time (Unix seconds) instead of now")
        ->type_name("EPOCH")
        ->needs(headless);
    app.add_option_function<std::string>(
           "--data-dir",
           [&options](const std::string& dir)
           {
               // An empty name once meant the home directory's default without a word.
               if (dir.empty())
                   throw CLI::ValidationError("--data-dir", "expected a directory, not an empty name");
               options.dataDir = dir;
           },
           "Writable directory for progress and settings")
        ->type_name("DIR");
    // Bound directly: without the option the field keeps the value it already has, and the path is
    // not checked here.
    app.add_option("--assets", options.assetsDir, "Directory holding the game's assets")->type_name("DIR");
}
