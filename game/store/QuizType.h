#pragma once

// The kind of a quiz. The database keeps it as the flag quizzes.isRidizoroQuiz: 1 exactly for a
// shootout quiz; any other value is a warm-up stage.
enum class QuizType
{
    RIDIZORO = 0, // a shootout quiz: released on a date, played in two rounds
    STAGE = 1,    // a warm-up stage: passed with a required number of correct answers
};

[[nodiscard]] constexpr int isRidizoroQuizFlag(QuizType type)
{
    return type == QuizType::RIDIZORO ? 1 : 0;
}

[[nodiscard]] constexpr QuizType quizTypeFromFlag(int isRidizoroQuiz)
{
    return isRidizoroQuiz == 1 ? QuizType::RIDIZORO : QuizType::STAGE;
}
