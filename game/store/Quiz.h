#pragma once

#include "game/store/GameState.h"
#include "game/store/Question.h"
#include "game/store/QuestionAnswer.h"
#include "game/store/QuizType.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The countdown text until a release `secondsLeft` seconds away: "available" at zero or below, else
// the largest unit that is not zero ("3 DAYS", "1 HOUR", "59 SECONDS"), except that a single day
// also shows its hours ("1 DAY 5 HOURS"), since "1 DAY" alone would hide almost half of the wait.
[[nodiscard]] std::string releaseCountdownText(std::int64_t secondsLeft);

// One playable unit, a warm-up stage or a shootout quiz: a snapshot of its `quizzes` row taken when
// it is constructed, together with the current player's GameState (always present), the questions
// when asked for, and the answer log once loadAnswers() has run. The quiz owns all of these and
// releases them when it is destroyed; `currentQuestion` is handed over to whoever takes it.
//
// Failed queries yield no rows: a missing quiz row leaves its id, zero numbers and an empty name; a
// quiz without questions has an empty `questions` map.
class Quiz final
{
public:
    // Loads quiz `id` and the player's game state for it (inserting the game state when there is
    // none); with `withQuestions` also its questions in id order under positions 0, 1, 2, ...: those
    // in play and the retired ones this game state has already answered.
    Quiz(int id, bool withQuestions);

    // Sets `currentQuestion` to a copy of the question at position `index`, or to null at or past
    // no_of_questions or when no question is stored there. The first fetch of an unstarted game
    // state marks it started and saves it.
    void getQuestion(int index);
    // Sets `currentQuestion` to a copy of the first question in play after question `questionId` in
    // the order of play (ids ascending), or to null when there is none; marks the game state started
    // as getQuestion() does. Where a play-through goes on from the question it showed last, a
    // question retired meanwhile (the one on screen at a kill, say) moves no other question.
    void getQuestionAfter(int questionId);
    [[nodiscard]] bool hasQuestionAfter(int questionId) const;
    // Hands over the question last fetched by getQuestion(); null when there is none.
    [[nodiscard]] std::unique_ptr<Question> takeCurrentQuestion() { return std::move(currentQuestion); }
    // Appends the answer log of `gameState` to `answers`, in storage order. Positions already held
    // are kept, so a second call adds only answers logged since.
    void loadAnswers();
    // The result of this play-through as it is stored: the right answers and the points of its
    // answer log (the record, which the server is sent), and whether it may be sent as the whole
    // result: the game state is stored complete, not only marked so in memory, and `answers`
    // holds every logged answer.
    struct StoredResult
    {
        int correct = 0;
        int score = 0;
        bool uploadable = false;
    };
    [[nodiscard]] StoredResult storedResult() const;
    // "available" once released (by ReleaseClock::isReleased) or begun on this device, otherwise the
    // time left (releaseCountdownText) by the ReleaseClock.
    [[nodiscard]] std::string getReleasedOnString() const;

    // Every quiz of `type` in storage order, each loaded without questions; with `upcomingOnly` only
    // those not begun whose release is still ahead of the ReleaseClock and of every release seen
    // released (ReleaseClock::releasedUpTo). The missing game states are inserted
    // by one statement, and the quizzes and their game states read by one query, however many there
    // are.
    [[nodiscard]] static std::vector<std::unique_ptr<Quiz>> getAll(QuizType type, bool upcomingOnly);
    // The smallest id among quizzes of `type` that have no game state or one (of any player) that is
    // not complete; 0 when every quiz of the type is complete.
    [[nodiscard]] static int getActiveQuizId(QuizType type);
    // One quiz per game state of the current player that is complete and not uploaded, each with
    // its answer log loaded.
    [[nodiscard]] static std::vector<std::unique_ptr<Quiz>> getAllUnsubmitted();

    int id = 0;
    int stage = 0;
    bool isRidizoroQuiz = false;
    std::string quiz_name;
    int released_at = 0; // seconds since 1970 UTC
    int required_questions = 0;
    int no_of_questions = 0;
    QuizType type = QuizType::STAGE;
    std::map<int, Question> questions;     // position -> question; filled only when loaded with questions
    std::map<int, QuestionAnswer> answers; // position -> logged answer; filled by loadAnswers()
    std::unique_ptr<GameState> gameState;
    std::unique_ptr<Question> currentQuestion; // the copy last fetched by getQuestion(), may be null

private:
    Quiz() = default;
    // Fills the quiz's own fields from `rows`' current row: id, stage, isRidizoroQuiz, quiz_name,
    // released_at, no_of_questions, required_questions, from column 0.
    void readRow(const Statement& rows);
};
