// The leaderboard reader, both kinds of board: never crashes, and what it hands the board is
// bounded in rows and text.
#include "FuzzSupport.h"
#include "game/sync/ServerApi.h"

namespace
{
// Both the global and the friends list go through here, so they share one set of limits; the
// limits are inclusive, and an empty list passes.
void checkEntries(const std::vector<ServerApi::LeaderboardEntry>& entries)
{
    FUZZ_CHECK(entries.size() <= ServerApi::kMaxBoardRows);
    for (const ServerApi::LeaderboardEntry& entry : entries)
    {
        FUZZ_CHECK(entry.displayName.size() <= ServerApi::kMaxNameBytes);
        FUZZ_CHECK(entry.pictureUrl.size() <= ServerApi::kMaxPictureUrlBytes);
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::quietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The flag and status stay fixed, so only the body varies with the input.
    const ServerApi::Response response{true, 200, fuzz::text(data, size)};
    // Each body is read as both types, whichever board it resembles.
    for (const auto type : {ServerApi::LeaderboardType::QUIZ, ServerApi::LeaderboardType::ALL})
    {
        const ServerApi::LeaderboardReply reply = ServerApi::readLeaderboard(response, type);
        checkEntries(reply.globalScores);
        checkEntries(reply.friendScores);
        // The player's own ranks sit outside the two lists, so checkEntries does not cover their
        // labels.
        FUZZ_CHECK(reply.myGlobalScore.rankLabel.size() <= ServerApi::kMaxLabelBytes);
        FUZZ_CHECK(reply.myFriendsScore.rankLabel.size() <= ServerApi::kMaxLabelBytes);
    }
    return 0;
}
