#pragma once

#include <functional>
#include <memory>
#include <string>

class Statement;

// The current player's progress on one quiz: a row of `game_states`, keyed by user_id and quiz_id.
// Every Quiz owns one. Constructing it finds the player's row for the quiz or inserts a fresh one,
// so a quiz always has a game state; players of the game change the fields in memory and call
// update() to write them all back. The answer log (`user_answers`) is appended by saveAnswer().
//
// The current player is User::getInstance() (the same object as GameApplication::getUser()).
// Statement failures are logged as "error: %s" and ignored: if the row cannot be inserted the
// object keeps id 0, update() matches no row and answers are logged under game state 0.
class GameState final
{
public:
    // Loads the current player's row for `quizId`, inserting it first when there is none.
    explicit GameState(int quizId);

    // The game state read from `rows`' current row, whose columns from `first` on are the columns
    // `columns` lists, as a query joined to game_states reads them. A row with no game state (a
    // null id) gives a state of quiz `quizId` with id 0, as a row that could not be inserted does.
    [[nodiscard]] static std::unique_ptr<GameState> fromRow(const Statement& rows, int first, int quizId);
    // The columns fromRow reads, for a table or alias named `table`.
    [[nodiscard]] static std::string columns(const std::string& table);

    // Reads the current player's row for `quizId` into the fields; with no row they stay as they are.
    void load(int quizId);
    // Inserts a fresh row (all zero) for the current player and quiz_id.
    void newGame();
    // Writes every field except the ids to the current player's row for quiz_id; false when the
    // write failed (logged), and the row then holds what it held before.
    bool update();
    // Appends an answer to the log unless `questionId` is not positive or is already logged in this
    // game state.
    void saveAnswer(int questionId, bool correct, long timeAnswered, int score);
    // What the question flow stores for each judged answer: the fields (with the answer already
    // counted in them) and the answer's log row, as update() and saveAnswer() write them, in one
    // transaction. A process killed at any moment leaves both or neither. A failed write leaves
    // neither, is logged and returns false; the answer is then taken out of the fields again
    // (`score` less the answer's points, one right answer fewer when it was right), so the fields
    // hold what is stored and no later write can store the count without its log row.
    [[nodiscard]] bool saveJudgedAnswer(int questionId, bool correct, long timeAnswered, int score);
    // The answer log is what the server is sent, so it is the record: when the stored counts
    // disagree with it (progress written by an older game, which stored the two apart), the right
    // answers and the score are set from the log and written back. questions_answered is only
    // raised, never lowered, since a question shown and not answered counts. True when anything
    // changed.
    bool rebuildFromAnswerLog();
    // Sets `uploaded` in the row of player `userId` for `quizId` and nothing else. The server's answer
    // to an upload may come after the object that sent it is gone, so it is written by ids, not
    // from a copy of the fields made when the upload left. A missing row is left missing.
    static void markUploaded(int userId, int quizId);
    // Whether this game state has logged an answer for `questionId`: a question is logged once
    // per play-through.
    [[nodiscard]] bool isDuplicate(int questionId) const;

    // Test seam for fault injection: when set, runs inside saveJudgedAnswer() between its two
    // writes (a crash test kills the process there).
    static std::function<void()> betweenAnswerWrites;

    int id = 0; // 0 until the row has been loaded
    int user_id = 0;
    int quiz_id = 0;
    int score = 0;
    int questions_answered = 0; // questions shown so far: the position of the next question
    int last_question_id = 0;   // 0 at creation, carried unchanged
    bool advert_watched = false;
    bool complete = false;
    int questions_answered_correctly = 0;
    bool started = false;
    bool uploaded = false;

private:
    // update() and saveAnswer() reporting whether the statement ran.
    [[nodiscard]] bool writeFields() const;
    [[nodiscard]] bool writeAnswer(int questionId, bool correct, long timeAnswered, int score) const;
    GameState() = default;
    void readRow(const Statement& rows, int first);
};
