/*
 * Builds the score upload request, sends it, and turns its answer into a stored mark, an event and
 * a callback. sendScoreUpload() copies the two ids into the response callback, which passes the
 * response to applyScoreUploadAnswer() first and to the caller's function second. The store is
 * therefore written whether or not the sending screen still exists.
 */
#include "game/sync/ScoreUpload.h"

#include "engine/core/Director.h"
#include "engine/events/EventDispatcher.h"
#include "engine/services/Http.h"
#include "engine/services/Services.h"
#include "game/store/GameState.h"
#include "game/store/Quiz.h"
#include "game/store/User.h"

engine::HttpRequest* newScoreUploadRequest(const std::string& baseUrl, const Quiz& quiz, const User& user)
{
    auto* request = new engine::HttpRequest();
    request->setRequestType(engine::HttpRequest::Type::POST);
    request->setUrl(ServerApi::scoreSaveUrl(baseUrl));
    request->setRequestData(
        ServerApi::scoreUploadForm(quiz.id, user.device_id, user.fb_access_token, quiz.answers));
    // Names no player or token: tags may reach the log.
    request->setTag("score upload");
    request->setMaxResponseBytes(ServerApi::kMaxReplyBodyBytes);
    return request;
}

ServerApi::ScoreUploadReply applyScoreUploadAnswer(const engine::HttpResponse* response,
                                                   const ScoreUploadTarget& target)
{
    ServerApi::ScoreUploadReply reply = ServerApi::readScoreUpload(ServerApi::fromHttp(response));
    if (!reply.accepted)
        return reply;
    GameState::markUploaded(target.userId, target.quizId);
    // The mark is set before the event goes out, so a listener already finds the quiz marked.
    // Without a director the mark stands and no event is posted.
    if (engine::Director* director = engine::Director::peekInstance())
    {
        ScoreUploadAccepted accepted{target, reply};
        director->getEventDispatcher()->dispatchCustomEvent(kScoreUploadAcceptedEvent, &accepted);
    }
    return reply;
}

void sendScoreUpload(const std::string& baseUrl,
                     const Quiz& quiz,
                     const User& user,
                     const ScoreUploadWatcher& watcher,
                     std::function<void(const ServerApi::ScoreUploadReply&)> onAnswer)
{
    engine::HttpRequest* request = newScoreUploadRequest(baseUrl, quiz, user);
    // The order is quizId, then userId. Both are plain ints, so a swap would compile and mark the
    // wrong game state.
    const ScoreUploadTarget target{quiz.id, user.id};
    request->setResponseCallback(
        [target, screen = watcher.token(), onAnswer = std::move(onAnswer)](engine::HttpClient*,
                                                                           engine::HttpResponse* response)
        {
            const ServerApi::ScoreUploadReply reply = applyScoreUploadAnswer(response, target);
            // An empty onAnswer is allowed; calling an empty std::function would throw.
            if (!screen.expired() && onAnswer)
                onAnswer(reply);
        });
    engine::http().send(request);
    request->release();
}
