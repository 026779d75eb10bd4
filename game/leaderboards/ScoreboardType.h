#pragma once

// Which scores a leaderboard panel shows. It picks the card picture, the "quiz_" or "sum_" keys read
// from the server's answer, and whether rows carry an "answered: " line.
enum class ScoreboardType
{
    OVERALL = 0,  // totals over all quizzes ("sum_score", "sum_rank_label"); no answered lines
    PER_QUIZ = 1, // one quiz ("quiz_score", "quiz_correct_answers", "quiz_rank_label")
};
