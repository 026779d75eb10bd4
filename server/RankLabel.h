#pragma once

#include <string>

namespace quizserver
{
// The English ordinal of a positive number: 1st, 2nd, 3rd, 4th, 11th, 12th, 13th, 21st, 111th.
[[nodiscard]] std::string ordinal(long long n);

// The rank text the game shows unchanged beside a score: "12th of 340".
[[nodiscard]] std::string rankLabel(long long rank, long long of);
} // namespace quizserver
