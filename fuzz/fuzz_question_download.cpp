// The question download reader on any body a server could send with status 200: it must refuse or
// read without crashing, and every question it hands the importer must be whole.
#include "FuzzSupport.h"
#include "game/sync/ServerApi.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::quietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const ServerApi::Response response{true, 200, fuzz::text(data, size)};
    const ServerApi::QuestionDownload download = ServerApi::readQuestionDownload(response);
    if (!download.accepted)
        FUZZ_CHECK(download.questions.empty());
    FUZZ_CHECK(download.questions.size() <= ServerApi::kMaxDownloadQuestions);
    for (const Question& question : download.questions)
    {
        FUZZ_CHECK(question.question.size() <= ServerApi::kMaxQuestionTextBytes);
        for (const std::string* answer : {&question.answer_1,
                                          &question.answer_2,
                                          &question.answer_3,
                                          &question.answer_4,
                                          &question.correct_answer})
            FUZZ_CHECK(answer->size() <= ServerApi::kMaxAnswerTextBytes);
    }
    return 0;
}
