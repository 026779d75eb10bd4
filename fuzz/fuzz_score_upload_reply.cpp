// The score upload's answer reader: never crashes, and a rank it shows is a bounded text.
#include "FuzzSupport.h"
#include "game/sync/ServerApi.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::quietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const ServerApi::Response response{true, 200, fuzz::text(data, size)};
    const ServerApi::ScoreUploadReply reply = ServerApi::readScoreUpload(response);
    for (const ServerApi::RankLabel* rank : {&reply.overallRank, &reply.friendsRank})
    {
        if (!reply.accepted)
            FUZZ_CHECK(rank->action == ServerApi::RankLabel::Action::KEEP);
        FUZZ_CHECK(rank->text.size() <= ServerApi::kMaxLabelBytes);
    }
    return 0;
}
