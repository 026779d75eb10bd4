/*
 * Turns a finished quiz into the link share handed to the Facebook plug-in, and checks a
 * permission list for an exact match; it keeps no state of its own.
 */
#include "game/results/ResultSharing.h"

#include "game/app/Globals.h"
#include "game/store/Patch.h"
#include "game/store/Quiz.h"

#include <algorithm>

bool hasPublishPermission(const std::vector<std::string>& granted)
{
    return std::find(granted.begin(), granted.end(), kPublishPermission) != granted.end();
}

std::string shareText(const Quiz& quiz)
{
    // A quiz without a game state is shared as 0 correct answers, so the text can still be built.
    const int correct = quiz.gameState ? quiz.gameState->questions_answered_correctly : 0;
    return "I just completed " + quiz.quiz_name + " and answered " + patch::to_string(correct) + " out of " +
           patch::to_string(quiz.no_of_questions) + ". Can you beat that?";
}

FacebookShareInfo shareInfoFor(const Quiz& quiz, const std::string& resultPageUrl)
{
    FacebookShareInfo info;
    info.type = "link";
    info.link = resultPageUrl.empty() ? Globals::SHARE_LINK_URL() : resultPageUrl;
    info.title = "Tarncup Ridizoro Quiz";
    info.text = shareText(quiz);
    info.imageUrl = Globals::SHARE_IMAGE_URL();
    return info;
}
