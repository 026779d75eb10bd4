#pragma once

#include "game/app/FacebookPlugin.h"

#include <string>
#include <vector>

class Quiz;

// The rules of posting a result to Facebook, apart from the cards that wire them to buttons.

// The permission a link share needs.
inline constexpr const char* kPublishPermission = "publish_actions";

// Whether `granted` (the plug-in's permission list) holds the publish permission.
[[nodiscard]] bool hasPublishPermission(const std::vector<std::string>& granted);

// "I just completed <quiz name> and answered <correct> out of <total>. Can you beat that?"
[[nodiscard]] std::string shareText(const Quiz& quiz);

// The link share of `quiz`'s result: the title "Tarncup Ridizoro Quiz", the text above, the game's
// icon from the settings, and as the link the result's own page (`resultPageUrl`, from the quiz
// server's answer to the upload) or, when the server named none, the game's web page from the
// settings.
[[nodiscard]] FacebookShareInfo shareInfoFor(const Quiz& quiz, const std::string& resultPageUrl = "");
