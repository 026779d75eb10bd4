#pragma once

#include <string>

namespace test
{

// The log must never carry a Facebook token (the requests that need one are the only place it
// goes). Tests hand the game tokens through the scripted Facebook plug-in, which registers each
// here; the development backend's tokens ("dev.<user id>.<32 hex digits>") are known by their
// shape. Every line a LogCapture or a ScriptedGame sees is checked, and one that holds a secret
// fails the running test.

// Adds `secret` (ignored when shorter than 6 bytes, which would match ordinary words).
void registerSecret(const std::string& secret);
// The first secret found in `text`, "" when there is none.
[[nodiscard]] std::string secretIn(const std::string& text);
// A test failure naming the line when it holds a secret.
void checkLogLine(const std::string& line);

} // namespace test
