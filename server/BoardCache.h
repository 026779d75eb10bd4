#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <unordered_set>
#include <utility>

namespace quizserver
{
// The rendered top of each leaderboard (its "global_scores" array, the same for every reader), so a
// board read by thousands of players between two results is read from the database and written
// out once. A rendering is dropped when this process stores a result on its board, and is kept at
// most `maxAge` in any case: other processes on a shared database, an operator's command and a
// player's new Facebook name change boards without this process knowing. Safe from any thread.
class BoardCache
{
public:
    // A `maxAge` of zero keeps nothing.
    explicit BoardCache(std::chrono::milliseconds maxAge);

    // What a reader needs to keep a rendering it makes: the board's generation when it began
    // reading, so that a result stored meanwhile keeps the older rendering out.
    struct Ticket
    {
        int board = 0;
        bool quizKeys = false;
        std::uint64_t generation = 0;
    };

    // The rendering of `board` (a quiz id, 0 for the totals) under "quiz_" or "sum_" keys, or null
    // with `ticket` filled in for keep().
    [[nodiscard]] std::shared_ptr<const std::string> find(int board, bool quizKeys, Ticket& ticket);
    void keep(const Ticket& ticket, std::shared_ptr<const std::string> rendered);

    // A whole answer to one device's look at a board with no Facebook identity: the kept top,
    // then the rest of the answer (the friends' empty list and the device's own place) rendered
    // apart, and the whole compressed when a client that takes gzip asked for it. It goes with the
    // board's rendering: a result that changes one changes the other.
    struct KeptAnswer
    {
        std::shared_ptr<const std::string> scores;
        std::shared_ptr<const std::string> rest;
        std::shared_ptr<const std::string> gzip; // null until some client took it so
    };
    [[nodiscard]] bool findAnswer(int board, bool quizKeys, const std::string& device, KeptAnswer& answer);
    // Kept unless a result came in since `ticket` was taken; a gzip copy joins the identity one.
    void keepAnswer(const Ticket& ticket, const std::string& device, KeptAnswer answer);

    // A result for `quizId` was stored: that quiz's board and the totals' board change.
    void resultStored(int quizId);
    // A device was linked to a Facebook identity (`fingerprint`: the device, the account, its name
    // and picture): the first time this process sees one, every board may have changed.
    void playerNoted(const std::string& fingerprint);

private:
    using Clock = std::chrono::steady_clock;
    struct Kept
    {
        std::shared_ptr<const std::string> rendered;
        std::uint64_t generation = 0;
        Clock::time_point at;
    };

    std::chrono::milliseconds m_maxAge;
    std::mutex m_mutex;
    std::map<int, std::uint64_t> m_generations;
    std::uint64_t m_everyBoard = 0; // added to each board's generation
    std::unordered_set<std::size_t> m_noted;
    std::map<std::pair<int, bool>, Kept> m_kept;
    struct KeptForDevice
    {
        KeptAnswer answer;
        std::uint64_t generation = 0;
    };
    std::map<std::tuple<int, bool, std::string>, KeptForDevice> m_answers;
    std::size_t m_answerBytes = 0;
};
} // namespace quizserver
