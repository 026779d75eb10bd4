// The form and query builders against the server's form decoder: whatever device identifier and
// token the game holds, the text it sends decodes to exactly the fields it meant, in order, with no
// field added or changed, and the server reads the same answers back out of the upload.
#include "FuzzSupport.h"
#include "game/sync/ServerApi.h"
#include "server/Form.h"
#include "server/Upload.h"

#include <map>
#include <vector>

namespace
{
// `text` split at '&' and decoded the way the server decodes each piece; false when a piece does
// not decode, which no text the game builds may cause.
bool fieldsInOrder(const std::string& text, std::vector<std::pair<std::string, std::string>>& out)
{
    std::size_t from = 0;
    while (from <= text.size())
    {
        const std::size_t amp = text.find('&', from);
        const std::string pieceText =
            text.substr(from, amp == std::string::npos ? std::string::npos : amp - from);
        const std::size_t eq = pieceText.find('=');
        if (eq == std::string::npos)
            return false;
        std::string name, value;
        if (!quizserver::percentDecode(pieceText.substr(0, eq), name) ||
            !quizserver::percentDecode(pieceText.substr(eq + 1), value))
            return false;
        out.emplace_back(std::move(name), std::move(value));
        if (amp == std::string::npos)
            break;
        from = amp + 1;
    }
    return true;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::quietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input = fuzz::text(data, size);
    const std::string deviceId = fuzz::piece(input, 0);
    const std::string token = fuzz::piece(input, 1);
    // The rest: answers, four bytes each (question id, correct, time, score).
    const std::string answerBytes = fuzz::piece(input, 2);
    std::map<int, QuestionAnswer> answers;
    for (std::size_t i = 0; i + 4 <= answerBytes.size() && answers.size() < 32; i += 4)
    {
        QuestionAnswer answer;
        answer.question_id = static_cast<unsigned char>(answerBytes[i]) + 1;
        answer.correct = (answerBytes[i + 1] & 1) != 0;
        answer.time_answered = static_cast<unsigned char>(answerBytes[i + 2]) * 100;
        answer.score = static_cast<unsigned char>(answerBytes[i + 3]) * 1000;
        answers.emplace(static_cast<int>(answers.size()), answer);
    }
    const int quizId = static_cast<int>(size % 100) + 1;

    const std::string form = ServerApi::scoreUploadForm(quizId, deviceId, token, answers);
    std::vector<std::pair<std::string, std::string>> fields;
    FUZZ_CHECK(fieldsInOrder(form, fields));
    std::size_t at = 0;
    FUZZ_CHECK(fields.at(at++) == std::make_pair(std::string("quiz[id]"), std::to_string(quizId)));
    FUZZ_CHECK(fields.at(at++) == std::make_pair(std::string("device_token"), deviceId));
    if (!token.empty())
        FUZZ_CHECK(fields.at(at++) == std::make_pair(std::string("fb_access_token"), token));
    FUZZ_CHECK(fields.size() == at + 4 * answers.size());

    // The server's own reading of the same text: one meaning per field, the same answers back.
    std::map<std::string, std::string> decoded;
    std::string error;
    FUZZ_CHECK(quizserver::parseForm(form, decoded, error));
    FUZZ_CHECK(decoded.size() == fields.size());
    quizserver::Upload upload;
    if (quizserver::readUpload(decoded, upload, error))
    {
        FUZZ_CHECK(upload.quiz_id == quizId);
        FUZZ_CHECK(upload.device_token == deviceId);
        FUZZ_CHECK(upload.fb_access_token == token);
        FUZZ_CHECK(upload.answers.size() == answers.size());
        for (std::size_t i = 0; i < upload.answers.size(); ++i)
        {
            const QuestionAnswer& sent = answers.at(static_cast<int>(i));
            FUZZ_CHECK(upload.answers[i].question_id == sent.question_id);
            FUZZ_CHECK(upload.answers[i].is_correct == sent.correct);
            FUZZ_CHECK(upload.answers[i].time_ms == sent.time_answered);
            FUZZ_CHECK(upload.answers[i].score == sent.score);
        }
    }

    for (const auto type : {ServerApi::LeaderboardType::QUIZ, ServerApi::LeaderboardType::ALL})
    {
        const std::string query = ServerApi::leaderboardQuery(deviceId, token, type, quizId);
        std::vector<std::pair<std::string, std::string>> queryFields;
        FUZZ_CHECK(fieldsInOrder(query, queryFields));
        FUZZ_CHECK(queryFields.size() == (type == ServerApi::LeaderboardType::QUIZ ? 4u : 3u));
        FUZZ_CHECK(queryFields[0] == std::make_pair(std::string("device_token"), deviceId));
        FUZZ_CHECK(queryFields[1] == std::make_pair(std::string("fb_access_token"), token));
        FUZZ_CHECK(queryFields[2].first == "type");
    }
    return 0;
}
