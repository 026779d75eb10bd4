#pragma once

#include "engine/base/Pollable.h"

#include <memory>

namespace engine
{

class Audio;
class Files;
struct FileRoots;
class HttpClient;
class JavaBridge;
class MessageBox;
class Settings;

// The engine services the game reaches. Each accessor returns the installed backend, or creates a
// safe default on first use: Files from the environment with the default FileRoots (see Files), Settings in
// <writable>/settings.json of the current Files, SilentAudio, an HttpClient with default options,
// LogMessageBox and UnavailableJavaBridge. Hosts install the real backends at start-up; tests
// install temporary directories and recording backends, and call resetServices() in teardown.
// Main thread only.
[[nodiscard]] Files& files();
[[nodiscard]] Settings& settings();
[[nodiscard]] Audio& audio();
[[nodiscard]] HttpClient& http();
[[nodiscard]] MessageBox& messageBox();
[[nodiscard]] JavaBridge& javaBridge();

// Each replaces (and destroys) the previous backend and returns the new one. A null pointer puts the
// default back. Replacing the HttpClient drops its transfers without callbacks.
Files& installFiles(std::unique_ptr<Files> files);
Settings& installSettings(std::unique_ptr<Settings> settings);
Audio& installAudio(std::unique_ptr<Audio> audio);
HttpClient& installHttp(std::unique_ptr<HttpClient> http);
MessageBox& installMessageBox(std::unique_ptr<MessageBox> messageBox);
JavaBridge& installJavaBridge(std::unique_ptr<JavaBridge> javaBridge);

// The roots the default Files reads: the application's data folder and its environment variables.
// Kept across resetServices(); until set, no variable is read and the folder is "app".
void setDefaultFileRoots(const FileRoots& roots);

// Destroys every installed backend (the HTTP client first, so no callback outlives the others).
void resetServices();

// One Pollable for the Director to register once: it polls whichever HttpClient is installed at the
// time, so installing a new client never leaves the Director with a dangling pointer. Creates no
// client when none is installed.
[[nodiscard]] Pollable& servicesPollable();

} // namespace engine
