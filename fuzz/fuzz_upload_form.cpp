// The server's upload form parser and checks on any request body: parseForm, readUpload and
// checkUpload against the real question collection never crash, and an upload they accept is
// within the limits the server promises (its quiz exists, no more answers than the quiz shows,
// every time within the clock's allowance).
#include "FuzzSupport.h"
#include "server/Catalog.h"
#include "server/Form.h"
#include "server/Upload.h"

#include <memory>

namespace
{
std::shared_ptr<const quizserver::Catalog> catalog;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::quietLog();
    quizserver::CatalogSource source([](const std::string&) {});
    std::string error;
    if (!source.load(TARNCUP_SOURCE_DIR "/assets/db/content", "", error))
    {
        std::fprintf(stderr, "cannot read the quiz content: %s\n", error.c_str());
        std::abort();
    }
    catalog = source.current();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::map<std::string, std::string> fields;
    std::string error;
    if (!quizserver::parseForm(fuzz::text(data, size), fields, error))
        return 0;
    quizserver::Upload upload;
    if (!quizserver::readUpload(fields, upload, error))
        return 0;
    for (const quizserver::UploadedAnswer& answer : upload.answers)
        FUZZ_CHECK(answer.time_ms >= 0 && answer.time_ms <= quizserver::kLatestAnswerMs);
    quizserver::CheckedResult result;
    // Long after every release date, so the release check never hides the ones after it.
    constexpr long long kLater = 4'102'444'800; // 2100-01-01
    if (!quizserver::checkUpload(upload, *catalog, kLater, result, error))
        return 0;
    const quizserver::CatalogQuiz* quiz = catalog->quiz(upload.quiz_id);
    FUZZ_CHECK(quiz != nullptr);
    FUZZ_CHECK(static_cast<int>(upload.answers.size()) <= quiz->questionsPlayed());
    FUZZ_CHECK(result.correct_answers <= static_cast<int>(upload.answers.size()));
    return 0;
}
