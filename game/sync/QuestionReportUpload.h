#pragma once

#include <functional>
#include <string>

namespace engine
{
class HttpOwner;
}
class User;

// Sends the player's question reports not yet taken (QuestionReport::getAllUnsent) to the quiz
// server at `baseUrl` (the quiz API base, Globals::BASE_URL()) in one request owned by `owner`; an accepted
// answer marks exactly those reports sent, so a report made while the request was out goes with the next one.
// `onNoSuchAddress` runs when the server answers 404: it takes no reports, and the caller stops asking until
// the next launch. Returns false, sending nothing, when there is nothing to send.
bool sendQuestionReports(const std::string& baseUrl,
                         const User& user,
                         const engine::HttpOwner& owner,
                         std::function<void()> onNoSuchAddress);
