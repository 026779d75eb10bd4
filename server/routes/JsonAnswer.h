#pragma once

#include "server/Httplib.h"

#include <memory>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <string>

namespace quizserver
{
struct BoardEntry;
struct PreparedBody;
struct Standing;

// The API's answers: JSON objects with "success", written with rapidjson.
using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

// With the charset named, the library leaves the body alone (it compresses only "application/json"
// itself, and with Brotli at its slowest setting on every request); sendJson compresses instead.
constexpr const char* kJson = "application/json; charset=utf-8";

void writeString(JsonWriter& w, const char* key, const std::string& value);
// An empty value is written as null: the game reads a missing name or picture that way.
void writeStringOrNull(JsonWriter& w, const char* key, const std::string& value);

// {"success": false, "message": ...}
[[nodiscard]] std::string failureJson(const std::string& message);

// Answers `body`, gzipped on the fly when the client takes it and the body is worth it. The bytes
// are handed to the connection as they are, not copied into the library's answer; returns them.
std::shared_ptr<const std::string>
sendJson(const httplib::Request& req, httplib::Response& res, std::string body);
// Whether a client's Accept-Encoding gets a JSON answer of `size` bytes gzipped from sendJson.
[[nodiscard]] bool sendsGzip(const std::string& acceptEncoding, std::size_t size);

// How a successful board answer begins, before its kept top.
constexpr const char* kBoardAnswerHead = "{\"success\":true,\"global_scores\":";

// Answers the prepared body (the same for everybody, compressed once) in the encoding the client
// takes, from the bytes `owner` keeps, without a copy; or 304 when the client already has it.
void sendPrepared(const httplib::Request& req,
                  httplib::Response& res,
                  const std::shared_ptr<const void>& owner,
                  const PreparedBody& prepared);

// A refusal the game reads as "success": false, with the reason in its log and the request's.
void refuse(httplib::Response& res, const std::string& message, int status = 200);
// A refusal the client should send again later (429, "Retry-After").
void refuseForNow(httplib::Response& res, const std::string& message);

// A player's place on a board, and one row of a board, under the keys of its kind: "quiz_" for
// one quiz, "sum_" for the totals.
void writeStanding(JsonWriter& w, const char* key, const Standing& s, bool quizKeys);
void writeEntry(JsonWriter& w, const BoardEntry& e, bool quizKeys);
} // namespace quizserver
