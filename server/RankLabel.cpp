#include "server/RankLabel.h"

namespace quizserver
{
std::string ordinal(long long n)
{
    // 11, 12 and 13 take "th" in every hundred (111th, 212th), whatever their last digit says.
    const long long lastTwo = n % 100;
    const char* suffix = "th";
    if (lastTwo < 11 || lastTwo > 13)
    {
        switch (n % 10)
        {
        case 1:
            suffix = "st";
            break;
        case 2:
            suffix = "nd";
            break;
        case 3:
            suffix = "rd";
            break;
        default:
            break;
        }
    }
    return std::to_string(n) + suffix;
}

std::string rankLabel(long long rank, long long of)
{
    return ordinal(rank) + " of " + std::to_string(of);
}
} // namespace quizserver
