#pragma once

#include "game/sync/ServerApi.h"

#include <functional>
#include <memory>
#include <string>

class Quiz;
class User;

namespace engine
{
class HttpRequest;
class HttpResponse;
} // namespace engine

// The score upload as both senders use it: the background re-send of GameApplication and the score
// panel of the result cards.
//
// An upload outlives whatever sent it. What it needs later travels by value: the form text is made
// when it is sent, and the answer finds the game state again by quiz and player id
// (ScoreUploadTarget), so no Quiz travels with a request, nothing leaks when the HTTP client drops
// a request unanswered, and nothing dangles when the sender has gone. Writing the store and
// updating a screen are apart: an accepted answer always marks the game state uploaded; only the
// screen's part is guarded by the sender's liveness (ScoreUploadWatcher).

// Who an upload is for.
struct ScoreUploadTarget
{
    int quizId = 0;
    int userId = 0;
};

// A new POST request (reference count 1, the caller releases it after sending) for
// `baseUrl` (the quiz API base, Globals::BASE_URL()) + "score/save" with the form of `quiz` (its
// answer log loaded, loadAnswers()) for `user`: device_id and, when not empty, the plain
// fb_access_token. No callback, no owner.
[[nodiscard]] engine::HttpRequest*
newScoreUploadRequest(const std::string& baseUrl, const Quiz& quiz, const User& user);

// Reads the answer of an upload for `target` (the shared acceptance rules and log lines) and, when
// it is accepted, marks the target's game state uploaded and posts kScoreUploadAcceptedEvent, so a
// result card on screen hears of it whichever sender it was. Returns the reading for the screen.
ServerApi::ScoreUploadReply applyScoreUploadAnswer(const engine::HttpResponse* response,
                                                   const ScoreUploadTarget& target);

// Posted to the event dispatcher with a ScoreUploadAccepted as its user data, valid during the
// dispatch only.
inline constexpr const char* kScoreUploadAcceptedEvent = "score_upload_accepted";
struct ScoreUploadAccepted
{
    ScoreUploadTarget target;
    ServerApi::ScoreUploadReply reply;
};

// Held as a member by a screen that wants to hear the answers of the uploads it sends; when it is
// destroyed (with the screen), those answers still reach the store but no longer the screen. A
// copy watches for itself, like a new member.
class ScoreUploadWatcher final
{
public:
    ScoreUploadWatcher() = default;
    ScoreUploadWatcher(const ScoreUploadWatcher&) {}
    ScoreUploadWatcher& operator=(const ScoreUploadWatcher&) { return *this; }

    [[nodiscard]] std::weak_ptr<const char> token() const { return m_alive; }

private:
    std::shared_ptr<const char> m_alive = std::make_shared<const char>(0);
};

// The end-of-quiz upload: sends the upload of `quiz` (answer log loaded) for `user` through the
// engine's HTTP client, tied to no sender, so leaving the screen never cancels it. Its answer goes
// through applyScoreUploadAnswer(), then `onAnswer` runs with the reading on the game thread, for
// every outcome (a failed or rejected upload reads as not accepted with both ranks KEEP), but only
// while `watcher` is alive. `quiz` may be destroyed as soon as this returns.
//
//     sendScoreUpload(Globals::BASE_URL(), *quiz, *GameApplication::shared()->getUser(), m_watcher,
//                     [this](const ServerApi::ScoreUploadReply& reply) { showRanks(reply); });
void sendScoreUpload(const std::string& baseUrl,
                     const Quiz& quiz,
                     const User& user,
                     const ScoreUploadWatcher& watcher,
                     std::function<void(const ServerApi::ScoreUploadReply&)> onAnswer);
