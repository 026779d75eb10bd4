#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A player's report that a question is wrong or unclear (an answer that changed, a record broken),
// kept in `question_reports` until the quiz server took it, so it can be made without a connection.
// One report per player and question.
class QuestionReport final
{
public:
    // The table, made when the database is opened where an older install lacks it; it touches
    // nothing already stored.
    static constexpr const char* kTableSql = "create table if not exists question_reports ("
                                             " id          integer primary key autoincrement,"
                                             " user_id     integer not null,"
                                             " question_id integer not null,"
                                             " quiz_id     integer not null,"
                                             " reported_at integer not null," // seconds since 1970 UTC
                                             " sent        integer not null default 0,"
                                             " unique (user_id, question_id))";

    // Stores the report of `questionId` (in quiz `quizId`) by player `userId` at the engine clock's
    // time. False when the player reported it before or it could not be stored.
    static bool report(int userId, int questionId, int quizId);
    [[nodiscard]] static bool isReported(int userId, int questionId);
    // The player's reports not yet taken by the quiz server, oldest first.
    [[nodiscard]] static std::vector<QuestionReport> getAllUnsent(int userId);
    // Marks the reports with these ids as taken by the server.
    static bool markSent(const std::vector<int>& reportIds);

    int id = 0;
    int user_id = 0;
    int question_id = 0;
    int quiz_id = 0;
    std::int64_t reported_at = 0;
    bool sent = false;
};
