/*
 * Keeps the players' question reports in a local table that serves as an outbox. A report goes in
 * with the table's default `sent` of 0, is read out for upload while that flag stays 0, and drops
 * out of that list once it is marked by its row id. Marking deletes nothing, so a report already
 * sent still counts as reported.
 */
#include "game/store/QuestionReport.h"

#include "engine/base/Clock.h"
#include "game/store/Database.h"
#include "game/store/Statement.h"

#include <sqlite3.h>

// A repeat for the same player and question hits the table's unique pair and is skipped even when
// `quizId` differs, so the first row's quiz and time stand.
bool QuestionReport::report(int userId, int questionId, int quizId)
{
    Statement insert = Database::query("insert or ignore into question_reports "
                                       "(user_id, question_id, quiz_id, reported_at) values (?, ?, ?, ?)");
    insert.bindInt(1, userId);
    insert.bindInt(2, questionId);
    insert.bindInt(3, quizId);
    insert.bindInt64(4, static_cast<std::int64_t>(engine::Clock::current().now()));
    if (!insert || !insert.run())
        return false;
    // "or ignore" keeps the first report; only a new row counts as reported now.
    return sqlite3_changes(Database::getDatabase()) == 1;
}

bool QuestionReport::isReported(int userId, int questionId)
{
    Statement rows = Database::query("select 1 from question_reports where user_id = ? and question_id = ?");
    rows.bindInt(1, userId);
    rows.bindInt(2, questionId);
    return rows.next();
}

std::vector<QuestionReport> QuestionReport::getAllUnsent(int userId)
{
    // Ids are autoincremented, so they follow the order of insertion even if the clock behind
    // reported_at was set back in between.
    Statement rows = Database::query("select id, user_id, question_id, quiz_id, reported_at, sent "
                                     "from question_reports where user_id = ? and sent = 0 order by id");
    rows.bindInt(1, userId);
    std::vector<QuestionReport> reports;
    while (rows.next())
    {
        QuestionReport report;
        report.id = rows.intColumn(0);
        report.user_id = rows.intColumn(1);
        report.question_id = rows.intColumn(2);
        report.quiz_id = rows.intColumn(3);
        report.reported_at = rows.int64Column(4);
        report.sent = rows.intColumn(5) != 0;
        reports.push_back(report);
    }
    return reports;
}

bool QuestionReport::markSent(const std::vector<int>& reportIds)
{
    bool all = true;
    for (int reportId : reportIds)
    {
        Statement update = Database::query("update question_reports set sent = 1 where id = ?");
        update.bindInt(1, reportId);
        // `all` stands last so that one failed id does not short-circuit the updates of the ids
        // after it.
        all = update && update.run() && all;
    }
    return all;
}
