-- The tables of the game's database. The game creates no table but question_reports: this file is the whole
-- schema, built into the shipped tarncupdb.db by tools/. A column added here after a release is also
-- added by the game when it opens a copy made before (game/store/Database.cpp), with a default that
-- keeps the meaning of the rows already there.
-- Columns are named as the game reads them; `id` must stay the first column of `quizzes`.

CREATE TABLE users (
    id              INTEGER PRIMARY KEY AUTOINCREMENT,
    username        TEXT DEFAULT '',
    facebook_id     TEXT DEFAULT '',
    fb_access_token TEXT DEFAULT '',
    device_id       TEXT DEFAULT ''
);

CREATE TABLE quizzes (
    id                 INTEGER PRIMARY KEY,
    stage              INTEGER NOT NULL,
    isRidizoroQuiz     INTEGER NOT NULL DEFAULT 0,
    quiz_name          TEXT NOT NULL,
    released_at        INTEGER NOT NULL DEFAULT 0, -- seconds since 1970 UTC, compared numerically
    no_of_questions    INTEGER NOT NULL,
    required_questions INTEGER NOT NULL
);

CREATE TABLE questions (
    id             INTEGER PRIMARY KEY, -- assigned by the quiz server
    quiz_id        INTEGER NOT NULL,
    question       TEXT,
    answer_1       TEXT,
    answer_2       TEXT,
    answer_3       TEXT,
    answer_4       TEXT,
    correct_answer TEXT,
    difficulty     INTEGER,
    retired        INTEGER NOT NULL DEFAULT 0 -- 1: replaced; kept for the answer logs that name it
);

CREATE TABLE game_states (
    id                           INTEGER PRIMARY KEY AUTOINCREMENT,
    user_id                      INTEGER NOT NULL,
    quiz_id                      INTEGER NOT NULL,
    score                        INTEGER DEFAULT 0,
    questions_answered           INTEGER DEFAULT 0,
    last_question_id             INTEGER DEFAULT 0,
    advert_watched               INTEGER DEFAULT 0,
    complete                     INTEGER DEFAULT 0,
    questions_answered_correctly INTEGER DEFAULT 0,
    started                      INTEGER DEFAULT 0,
    uploaded                     INTEGER DEFAULT 0
);

CREATE TABLE user_answers (
    id            INTEGER PRIMARY KEY AUTOINCREMENT,
    game_state_id INTEGER NOT NULL,
    user_id       INTEGER NOT NULL,
    question_id   INTEGER NOT NULL,
    correct       INTEGER DEFAULT 0,
    time_answered INTEGER DEFAULT 0,
    score         INTEGER DEFAULT 0
);

-- A player's reports of questions that are wrong or unclear, kept until the quiz server took them.
-- Also made by the game where a copy from before it lacks the table (QuestionReport::kTableSql, the
-- same definition).
CREATE TABLE IF NOT EXISTS question_reports (
    id          INTEGER PRIMARY KEY AUTOINCREMENT,
    user_id     INTEGER NOT NULL,
    question_id INTEGER NOT NULL,
    quiz_id     INTEGER NOT NULL,
    reported_at INTEGER NOT NULL, -- seconds since 1970 UTC
    sent        INTEGER NOT NULL DEFAULT 0,
    UNIQUE (user_id, question_id)
);

-- The game's lookups: a quiz's questions, a player's progress on a quiz, the answer log of one
-- play-through, and the duplicate check by question.
CREATE INDEX questions_by_quiz ON questions (quiz_id);
CREATE INDEX game_states_by_user_quiz ON game_states (user_id, quiz_id);
CREATE INDEX user_answers_by_game_state ON user_answers (game_state_id);
CREATE INDEX user_answers_by_question ON user_answers (question_id);
