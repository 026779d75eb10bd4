/*
 * Runs a quiz server and a headless game as child processes, drives them, and gives end-to-end
 * tests the means to check what they show and store. A command goes to the game as one line of
 * text and comes back as one line of JSON, which becomes a pass or fail, or a tree of nodes to
 * search. Expected values come from the content folder that the server also gets by default;
 * stored answers are read from the two SQLite databases. Case owns the processes: its teardown
 * checks their logs and prints the report, and its destructor drops games before servers.
 */
#include "E2e.h"

#include "TestPaths.h"
#include "game/play/Scoring.h"
#include "server/Httplib.h"
#include "support/SecretScan.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <poll.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace e2e
{
namespace
{
using Clock = std::chrono::steady_clock;

// How long one driver answer may take: a screenshot of a wide frame under the sanitizers takes a
// second or two, so this only catches a program that hangs or died.
constexpr double kAnswerSeconds = 60;
// How many exchanges the failure report shows.
constexpr std::size_t kKeptExchanges = 60;
// How many lines of each log the failure report shows.
constexpr std::size_t kLogLines = 200;

// Real seconds, for timeouts. Game time is separate: it moves with the driver's commands and is
// read back from the answers.
double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string windowFromEnvironment()
{
    const char* window = std::getenv("TARNCUP_E2E_WINDOW");
    // A variable that is set but empty counts as unset, so the default size applies then too.
    return window && *window ? window : "960x640";
}

std::string screenshotsDir()
{
    const char* dir = std::getenv("TARNCUP_SCREENSHOTS_DIR");
    // A std::string cannot be built from a null pointer, so an unset variable becomes "", which
    // shot() takes as "no screenshots".
    return dir ? dir : "";
}

std::string shortened(const std::string& text, std::size_t limit)
{
    if (text.size() <= limit)
        return text;
    // The limit covers the kept bytes, not the note after them: 1000 bytes with a limit of 400
    // give the first 400 followed by "... (1000 bytes)".
    return text.substr(0, limit) + "... (" + std::to_string(text.size()) + " bytes)";
}

std::string stringMember(const rapidjson::Value& value, const char* key)
{
    // HasMember comes first because rapidjson asserts when a missing key is indexed. A missing
    // member and one of another type both read as "".
    return value.HasMember(key) && value[key].IsString() ? value[key].GetString() : "";
}

Node parseNode(const rapidjson::Value& value, bool parentShown)
{
    Node node;
    // Anything but an object yields a default node, so odd input costs one node and not the whole
    // tree.
    if (!value.IsObject())
        return node;
    node.type = stringMember(value, "type");
    node.name = stringMember(value, "name");
    node.text = stringMember(value, "text");
    node.picture = stringMember(value, "picture");
    // -1 stands for "no tag", and it is also the value that makes find() accept any tag.
    node.tag = value.HasMember("tag") && value["tag"].IsInt() ? value["tag"].GetInt() : -1;
    if (value.HasMember("rect") && value["rect"].IsObject())
    {
        const rapidjson::Value& rect = value["rect"];
        const auto member = [&](const char* key)
        { return rect.HasMember(key) && rect[key].IsNumber() ? rect[key].GetDouble() : 0.0; };
        node.x = member("x");
        node.y = member("y");
        node.width = member("width");
        node.height = member("height");
    }
    // Shown means visible together with all ancestors: a node with visible true under a hidden
    // parent gets false. A missing "visible" counts as hidden. The result is passed down to the
    // children, so it must be set before they are parsed.
    node.shown =
        parentShown && value.HasMember("visible") && value["visible"].IsBool() && value["visible"].GetBool();
    if (value.HasMember("children") && value["children"].IsArray())
        for (const rapidjson::Value& child : value["children"].GetArray())
            node.children.push_back(parseNode(child, node.shown));
    return node;
}

// Collects in tree order, parent before children, and includes hidden nodes. The pointers lead
// into the tree itself, so they are good only while that tree lives and its child vectors stay
// unchanged.
void collectNamed(const Node& node, const std::string& name, std::vector<const Node*>& out)
{
    if (node.name == name)
        out.push_back(&node);
    for (const Node& child : node.children)
        collectNamed(child, name, out);
}

void collectShownTexts(const Node& node, std::vector<std::string>& out)
{
    // Parsing marks everything below a hidden node as hidden, so the whole branch can be skipped
    // here.
    if (!node.shown)
        return;
    if (!node.text.empty())
        out.push_back(node.text);
    for (const Node& child : node.children)
        collectShownTexts(child, out);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Files

std::string readFile(const std::string& path)
{
    // Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty
    // string, with no error.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string tailOfFile(const std::string& path, std::size_t lines)
{
    std::ifstream in(path);
    std::deque<std::string> kept;
    std::size_t dropped = 0;
    for (std::string line; std::getline(in, line);)
    {
        kept.push_back(line);
        if (kept.size() > lines)
        {
            kept.pop_front();
            ++dropped;
        }
    }
    std::string out = dropped ? "(" + std::to_string(dropped) + " earlier lines left out)\n" : "";
    for (const std::string& line : kept)
        out += line + "\n";
    return out;
}

// ---------------------------------------------------------------------------------------------
// QuizServerProcess

QuizServerProcess::QuizServerProcess(std::string folder, Options options)
    : m_folder(std::move(folder))
    , m_options(std::move(options))
    , m_port(m_options.port)
{
}

// Returns true only after a usable port has been read, so baseUrl(), get() and post() can be used
// right after it.
bool QuizServerProcess::start()
{
    const std::string portFile = m_folder + "port";
    // A port file left by an earlier run in this folder would be read at once, before the new
    // server is listening.
    std::remove(portFile.c_str());
    std::vector<std::string> args{TARNCUP_SERVER_PROGRAM,
                                  "--port",
                                  std::to_string(m_port),
                                  "--port-file",
                                  portFile,
                                  "--db",
                                  dbPath(),
                                  "--content",
                                  m_options.contentDir.empty()
                                      ? std::string(TARNCUP_SOURCE_DIR) + "/assets/db/content"
                                      : m_options.contentDir,
                                  "--facebook",
                                  m_options.facebook,
                                  "--threads",
                                  "8"};
    if (!m_options.friendsFile.empty())
        args.insert(args.end(), {"--friends", m_options.friendsFile});
    if (!m_options.questionsFile.empty())
        args.insert(args.end(), {"--questions", m_options.questionsFile});
    if (!m_process.start(args, logPath(), false))
        return false;
    // The port file is written once the server listens.
    const Clock::time_point start = Clock::now();
    while (secondsSince(start) < 30)
    {
        std::ifstream in(portFile);
        int port = 0;
        // A missing or still empty file fails the extraction, and the loop simply tries again 10
        // ms later.
        if (in >> port && port > 0)
        {
            // Kept for the next start() as well: a restarted server is asked for the same port, so
            // a URL already given to a game still fits.
            m_port = port;
            return true;
        }
        int status = 0;
        // With WNOHANG the call returns 0 at once while the server runs. A server that exits
        // early, say on a bad argument, therefore ends the wait without using up the 30 seconds.
        if (waitpid(m_process.pid(), &status, WNOHANG) == m_process.pid())
        {
            m_process.stop(SIGKILL, 1); // only reaps
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Still running but without a port after 30 seconds: it is killed so that a failed start
    // leaves no server behind.
    m_process.stop(SIGKILL, 5);
    return false;
}

int QuizServerProcess::stop()
{
    // SIGTERM can be handled by the program, so the server has the chance to finish its work,
    // which SIGKILL would not give it.
    return m_process.stop(SIGTERM, 10);
}

std::string QuizServerProcess::baseUrl() const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + "/api/v1/quiz/";
}

int QuizServerProcess::countLogLines(const std::string& text) const
{
    std::ifstream in(logPath());
    int count = 0;
    // Counts lines, not occurrences: a line holding the text twice adds one. An empty text matches
    // every line.
    for (std::string line; std::getline(in, line);)
        if (line.find(text) != std::string::npos)
            ++count;
    return count;
}

// The path starts at the root of the host; the prefix from baseUrl() is not added, so the caller
// must include it.
QuizServerProcess::Reply QuizServerProcess::get(const std::string& pathAndQuery) const
{
    httplib::Client client("127.0.0.1", m_port);
    client.set_connection_timeout(10);
    client.set_read_timeout(30);
    const httplib::Result result = client.Get(pathAndQuery.c_str());
    // An empty result means that no HTTP answer came, as with a refused connection or a timeout.
    // An error status such as 404 is an answer and is returned with its body.
    if (!result)
        return {};
    return {result->status, result->body};
}

QuizServerProcess::Reply QuizServerProcess::post(const std::string& path, const std::string& form) const
{
    httplib::Client client("127.0.0.1", m_port);
    client.set_connection_timeout(10);
    client.set_read_timeout(30);
    // The form goes out as given, so its values must already be URL-encoded.
    const httplib::Result result = client.Post(path.c_str(), form, "application/x-www-form-urlencoded");
    if (!result)
        return {};
    return {result->status, result->body};
}

// ---------------------------------------------------------------------------------------------
// GameProcess

GameProcess::GameProcess(Options options)
    : m_options(std::move(options))
{
    // A window chosen in the options wins over the environment variable.
    if (m_options.window.empty())
        m_options.window = windowFromEnvironment();
}

GameProcess::~GameProcess()
{
    // Kills instead of asking the game to quit, so that a hung program cannot hold up the end of a
    // test.
    if (m_process.running())
        m_process.stop(SIGKILL, 5);
}

bool GameProcess::start()
{
    // The first answer comes once the game has launched: its database and settings are there.
    return launch() && run("advance 0");
}

// Returns as soon as the process is started, without waiting for an answer. start() adds that
// wait; killDuringLaunch() needs it left out.
bool GameProcess::launch()
{
    // The --now value adds the game time of earlier runs, so a restarted game does not go back in
    // time: with now at 1000 and 12.6 seconds played, it is started at 1013. Extra arguments
    // follow the standard ones.
    std::vector<std::string> args{TARNCUP_PROGRAM,
                                  "--headless",
                                  "--drive",
                                  "--window",
                                  m_options.window,
                                  "--now",
                                  std::to_string(m_options.now + std::llround(m_gameSeconds)),
                                  "--data-dir",
                                  m_options.dataDir,
                                  "--server-url",
                                  m_options.serverUrl};
    args.insert(args.end(), m_options.extraArgs.begin(), m_options.extraArgs.end());
    m_secondsNow = 0;
    m_exchanges.push_back("(start: " + m_options.dataDir + ")");
    return m_process.start(args, logPath(), true);
}

void GameProcess::killDuringLaunch(long delayMicros)
{
    if (launch())
        std::this_thread::sleep_for(std::chrono::microseconds(delayMicros));
    m_exchanges.push_back("(killed " + std::to_string(delayMicros) + " us into the launch)");
    kill();
}

void GameProcess::kill()
{
    m_exchanges.push_back("(SIGKILL)");
    m_process.stop(SIGKILL, 5);
    // Adds this run's time, as last reported by the driver, to the total. Runs of 5 and 3 seconds
    // give 8. Clearing it afterwards keeps a second kill() from adding it again.
    m_gameSeconds += m_secondsNow;
    m_secondsNow = 0;
}

void GameProcess::killDuring(const std::string& command, int delayMs)
{
    killDuringMicros(command, delayMs * 1000L);
}

void GameProcess::killDuringMicros(const std::string& command, long delayMicros)
{
    // The command is written and its answer is not read, since the kill is meant to land while the
    // game is working on it. Any game time the command moved is therefore missing from the total.
    if (m_process.running())
        (void)m_process.write(command + "\n");
    m_exchanges.push_back("> " + command + " (unanswered)");
    std::this_thread::sleep_for(std::chrono::microseconds(delayMicros));
    kill();
}

int GameProcess::quit()
{
    // -1 tells that there was no running game to quit.
    if (!m_process.running())
        return -1;
    // The driver has to answer before it exits; ask() records a failure if it does not. Only then
    // is the exit code waited for.
    ask("quit");
    const int code = m_process.wait(60);
    m_exchanges.push_back("(exit code " + std::to_string(code) + ")");
    m_gameSeconds += m_secondsNow;
    m_secondsNow = 0;
    return code;
}

// Whatever happens, the returned document is an object with a boolean "ok". Callers rely on this
// when they read answer["ok"].GetBool() without a check.
rapidjson::Document GameProcess::ask(const std::string& command)
{
    rapidjson::Document answer;
    std::string line;
    // Nothing is read unless the write succeeded, so a dead game fails at once instead of after
    // the full answer timeout.
    const bool sent = m_process.running() && m_process.write(command + "\n");
    const bool answered = sent && m_process.readLine(line, kAnswerSeconds);
    m_exchanges.push_back("> " + command);
    m_exchanges.push_back("< " + (answered ? shortened(line, 400) : std::string("(no answer)")));
    // Entries are counted, and a command and its answer take two, so 60 entries cover at most the
    // last 30 commands.
    while (m_exchanges.size() > kKeptExchanges)
        m_exchanges.erase(m_exchanges.begin());
    if (answered)
        answer.Parse(line.c_str());
    // The order of these tests matters: an unanswered document is still null, and HasMember may be
    // called only on an object.
    if (!answered || answer.HasParseError() || !answer.IsObject() || !answer.HasMember("ok") ||
        !answer["ok"].IsBool())
    {
        ADD_FAILURE() << "the driver gave no answer to \"" << command << "\": " << shortened(line, 400);
        // Turns silence or unreadable output into an ordinary refusal, which callers handle like
        // any other.
        answer.Parse(R"({"ok":false,"error":"no answer"})");
        return answer;
    }
    // An answer without a time leaves the last known one in place.
    if (answer.HasMember("time") && answer["time"].IsNumber())
        m_secondsNow = answer["time"].GetDouble();
    return answer;
}

// For commands where only success counts. Without an answer two failures are recorded, one by
// ask() and one here.
bool GameProcess::run(const std::string& command)
{
    const rapidjson::Document answer = ask(command);
    if (answer["ok"].GetBool())
        return true;
    const std::string error =
        answer.HasMember("error") && answer["error"].IsString() ? answer["error"].GetString() : "";
    ADD_FAILURE() << "the driver refused \"" << command << "\": " << error;
    return false;
}

bool GameProcess::tapNode(const Node& node)
{
    // Taps the centre: a node at 100, 50 of size 40 by 20 gives "tap-at 120 60". The place comes
    // from an earlier scene(), so a node that has moved since is missed.
    return run("tap-at " + number(node.x + node.width / 2) + " " + number(node.y + node.height / 2));
}

bool GameProcess::shows(const std::string& text)
{
    const rapidjson::Document answer = ask("find " + text);
    if (!answer["ok"].GetBool() || !answer.HasMember("found") || !answer["found"].IsBool() ||
        !answer["found"].GetBool())
        return false;
    // A box closed by scaling it to nothing still has its nodes, but no player sees them.
    if (!answer.HasMember("rect") || !answer["rect"].IsObject())
        return true;
    const rapidjson::Value& rect = answer["rect"];
    const auto size = [&](const char* key) { return rect[key].IsNumber() ? rect[key].GetDouble() : 1.0; };
    // Both sides must exceed half a unit: a box 300 wide scaled to 0.001 measures 0.3 and counts
    // as gone.
    return size("width") > 0.5 && size("height") > 0.5;
}

Node GameProcess::scene()
{
    const rapidjson::Document answer = ask("dump");
    if (!answer["ok"].GetBool() || !answer.HasMember("tree"))
        return {};
    // The root has no parent, so it starts from true and its own visible flag decides.
    return parseNode(answer["tree"], true);
}

std::string GameProcess::textOf(const std::string& name)
{
    // The tree is kept in a variable because named() returns pointers into it; they would dangle
    // if the tree were a temporary.
    const Node root = scene();
    // Several nodes may share a name, and the first shown one wins. An empty result means either
    // that none is shown or that its text is empty.
    for (const Node* node : root.named(name))
        if (node->shown)
            return node->text;
    return {};
}

// ---------------------------------------------------------------------------------------------
// Node

std::vector<const Node*> Node::named(const std::string& wanted) const
{
    std::vector<const Node*> out;
    collectNamed(*this, wanted, out);
    return out;
}

// Takes the first match in tree order, hidden or not, so a caller that cares must look at shown.
// Null means no match.
const Node* Node::find(const std::string& wanted, int wantedTag) const
{
    for (const Node* node : named(wanted))
        if (wantedTag == -1 || node->tag == wantedTag)
            return node;
    return nullptr;
}

// Starts with this node itself and leaves out hidden branches whole. The pointers are valid only
// as long as the tree.
std::vector<const Node*> Node::shownOfType(const std::string& wanted) const
{
    std::vector<const Node*> out;
    if (!shown)
        return out;
    if (type == wanted)
        out.push_back(this);
    for (const Node& child : children)
    {
        const std::vector<const Node*> below = child.shownOfType(wanted);
        out.insert(out.end(), below.begin(), below.end());
    }
    return out;
}

const Node* Node::withPicture(const std::string& wanted) const
{
    if (!shown)
        return nullptr;
    if (picture == wanted)
        return this;
    for (const Node& child : children)
        if (const Node* found = child.withPicture(wanted))
            return found;
    return nullptr;
}

std::string Node::textOf(const std::string& wanted) const
{
    // Unlike GameProcess::textOf, this also accepts a hidden node.
    const Node* node = find(wanted);
    return node ? node->text : std::string();
}

std::vector<std::string> Node::shownTexts() const
{
    std::vector<std::string> out;
    collectShownTexts(*this, out);
    return out;
}

bool GameProcess::waitUntil(const std::function<bool()>& condition, double seconds)
{
    const Clock::time_point start = Clock::now();
    for (;;)
    {
        // Tested before the time limit, so a condition that already holds returns without moving
        // the game.
        if (condition())
            return true;
        // Neither a timeout nor a dead game is recorded as a failure here; that is left to the
        // caller.
        if (secondsSince(start) > seconds || !m_process.running())
            return false;
        // Game time and real time both have to move: the command runs the game's frames, and the
        // sleep lets outside work such as a server reply arrive. The limit is in real seconds. A
        // turn takes at least 10 ms, so 5 seconds allow about 500 turns, or 10 seconds of game
        // time.
        if (!run("advance 0.02"))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool GameProcess::waitForText(const std::string& text, double seconds)
{
    if (waitUntil([&] { return shows(text); }, seconds))
        return true;
    ADD_FAILURE() << "\"" << text << "\" never came on screen";
    return false;
}

void GameProcess::shot(const std::string& name)
{
    const std::string dir = screenshotsDir();
    // Without a folder no command is sent, so tests can call this freely.
    if (dir.empty())
        return;
    std::error_code ignored;
    // The overload with an error code does not throw, and a folder that already exists is no
    // error.
    std::filesystem::create_directories(dir, ignored);
    run("screenshot " + dir + "/" + name + ".png");
}

std::string GameProcess::lastExchanges() const
{
    std::string out;
    for (const std::string& line : m_exchanges)
        out += line + "\n";
    return out;
}

std::string GameProcess::number(double value)
{
    std::ostringstream out;
    // Stream formatting gives six significant digits and no trailing zeros: 120.0 becomes "120",
    // where std::to_string would give "120.000000".
    out << value;
    return out.str();
}

// ---------------------------------------------------------------------------------------------
// Content

const Content& Content::shipped()
{
    // Read once, on first use, and kept until the program ends. Pointers and references to its
    // quizzes and questions therefore stay valid across tests.
    static const Content content = []
    {
        Content c;
        std::vector<std::string> errors;
        const std::vector<std::string> files =
            quizcontent::quizFilesIn(std::string(TARNCUP_SOURCE_DIR) + "/assets/db/content");
        // Only the test that triggers the reading sees this failure; later ones get the same
        // content without another attempt.
        if (files.empty() || !quizcontent::readQuizFiles(files, c.m_quizzes, errors))
            ADD_FAILURE() << "the content files do not read: " << (errors.empty() ? "none found" : errors[0]);
        return c;
    }();
    return content;
}

const quizcontent::QuizText& Content::quiz(int quizId) const
{
    for (const quizcontent::QuizText& quiz : m_quizzes)
        if (quiz.id == quizId)
            return quiz;
    // Static, because a reference is returned. The test goes on with an empty quiz after the
    // recorded failure.
    static const quizcontent::QuizText none;
    ADD_FAILURE() << "no quiz " << quizId << " in the content";
    return none;
}

const quizcontent::QuizText& Content::quizOf(int questionId) const
{
    for (const quizcontent::QuizText& quiz : m_quizzes)
        for (const quizcontent::QuestionText& question : quiz.questions)
            if (question.id == questionId)
                return quiz;
    static const quizcontent::QuizText none;
    ADD_FAILURE() << "no question " << questionId << " in the content";
    return none;
}

const quizcontent::QuestionText& Content::question(int questionId) const
{
    for (const quizcontent::QuestionText& question : quizOf(questionId).questions)
        if (question.id == questionId)
            return question;
    // Needs no failure of its own: for an unknown id quizOf() has recorded one and returned a quiz
    // without questions.
    static const quizcontent::QuestionText none;
    return none;
}

const quizcontent::QuestionText* Content::byText(const std::string& text) const
{
    for (const quizcontent::QuizText& quiz : m_quizzes)
        for (const quizcontent::QuestionText& question : quiz.questions)
            if (question.question == text)
                return &question;
    return nullptr;
}

const quizcontent::QuestionText* questionOnScreen(GameProcess& game)
{
    return Content::shipped().byText(game.textOf("questionLabel"));
}

bool answer(GameProcess& game, bool right, double thinkingSeconds, const std::string& shotName)
{
    const quizcontent::QuestionText* question = questionOnScreen(game);
    if (!question)
    {
        ADD_FAILURE() << "no question of the content on the screen";
        return false;
    }
    // The thinking time is game time and passes before the key is pressed.
    game.advance(thinkingSeconds);
    const bool pressed = game.key(right ? rightKey(*question) : wrongKey(*question));
    if (!shotName.empty())
    {
        // The waits with a picture add up to 0.6 + 0.5 = 1.1 seconds, the same as without one, so
        // taking a shot does not shift the game's clock.
        game.advance(0.6); // the score has counted up
        game.shot(shotName);
        game.advance(0.5);
    }
    else
        game.advance(1.1);
    return pressed;
}

std::vector<std::vector<std::string>> leaderboardRows(GameProcess& game)
{
    const Node root = game.scene();
    const Node* table = root.find("scoresTable");
    if (!table)
        return {};
    // The table is built from the bottom up: the cells' places, not their order, give the rows.
    std::vector<const Node*> cells = table->shownOfType("HighscoreTableViewCell");
    // The y axis points up, so the largest y is the top row: cells at 0, 40 and 80 come out as 80,
    // 40, 0. Equal places keep their tree order.
    std::stable_sort(cells.begin(), cells.end(), [](const Node* a, const Node* b) { return a->y > b->y; });
    std::vector<std::vector<std::string>> rows;
    for (const Node* cell : cells)
        rows.push_back(cell->shownTexts());
    return rows;
}

bool waitForLeaderboard(GameProcess& game)
{
    // textOf() gives "" for a label that is absent, hidden or still blank, so one test covers all
    // three.
    if (game.waitUntil([&] { return !game.textOf("myUsernameLabel").empty(); }))
        return true;
    ADD_FAILURE() << "the leaderboard never loaded";
    return false;
}

std::string rightKey(const quizcontent::QuestionText& question)
{
    for (std::size_t i = 0; i < question.answers.size(); ++i)
        if (question.answers[i] == question.correct_answer)
            return std::to_string(i + 1);
    ADD_FAILURE() << "question " << question.id << " has no right answer among its four";
    return "1";
}

std::string wrongKey(const quizcontent::QuestionText& question)
{
    // Picks the first answer that differs from the right one: "2" if the right one comes first,
    // otherwise "1".
    for (std::size_t i = 0; i < question.answers.size(); ++i)
        if (question.answers[i] != question.correct_answer)
            return std::to_string(i + 1);
    return "1";
}

int points(int questionId, long long elapsedMs, bool correct)
{
    const Content& content = Content::shipped();
    // Uses the program's own scoring function, so a comparison with stored scores checks their
    // inputs and storage, not the formula. The time must not be negative, as it is cast to an
    // unsigned type.
    return Scoring::calculateScore(static_cast<unsigned long>(elapsedMs),
                                   correct,
                                   content.question(questionId).difficulty,
                                   content.quizOf(questionId).no_of_questions);
}

// ---------------------------------------------------------------------------------------------
// SQLite

Rows query(const std::string& dbPath, const std::string& sql)
{
    Rows rows;
    sqlite3* db = nullptr;
    // Read-only mode also keeps SQLite from creating a missing file, which would turn a wrong path
    // into an empty database.
    if (sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
    {
        ADD_FAILURE() << "cannot open " << dbPath << ": " << (db ? sqlite3_errmsg(db) : "no memory");
        // SQLite usually hands out a handle even when opening fails, and it must be closed;
        // closing null does nothing.
        sqlite3_close(db);
        return rows;
    }
    // The game or the server may be writing to this database at the moment, so a lock is waited
    // out for up to 10 seconds.
    sqlite3_busy_timeout(db, 10'000);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
        ADD_FAILURE() << sql << " on " << dbPath << ": " << sqlite3_errmsg(db);
    else
    {
        int step;
        while ((step = sqlite3_step(statement)) == SQLITE_ROW)
        {
            std::vector<std::string> row;
            for (int c = 0; c < sqlite3_column_count(statement); ++c)
            {
                const unsigned char* text = sqlite3_column_text(statement, c);
                // SQL NULL arrives as a null pointer and is stored as "", so the rows cannot tell
                // it from an empty text.
                row.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
            }
            rows.push_back(std::move(row));
        }
        // The loop ends at anything but a row, and only SQLITE_DONE is a regular end. Rows read
        // before an error are still returned.
        if (step != SQLITE_DONE)
            ADD_FAILURE() << sql << " on " << dbPath << ": " << sqlite3_errmsg(db);
    }
    // The statement goes first, because sqlite3_close refuses to close a connection that still has
    // one. After a failed prepare it is null, which is allowed.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

long long number(const std::string& dbPath, const std::string& sql)
{
    const Rows rows = query(dbPath, sql);
    // -1 covers a failed query, no rows, and NULL, so it is ambiguous for columns that can hold -1
    // themselves.
    if (rows.empty() || rows[0].empty() || rows[0][0].empty())
        return -1;
    return std::atoll(rows[0][0].c_str());
}

Rows gameAnswers(const GameProcess& game, int quizId)
{
    // The columns are in the same order as in serverAnswers(), so rows can be compared by
    // position. Without a saved state for the quiz, the inner select is NULL and no row matches.
    return query(game.dbPath(),
                 "SELECT question_id, correct, time_answered, score FROM user_answers WHERE "
                 "game_state_id = (SELECT id FROM game_states WHERE quiz_id = " +
                     std::to_string(quizId) + ") ORDER BY id");
}

Rows serverAnswers(const QuizServerProcess& server, int quizId)
{
    // Takes in every result of the quiz, so answers come in one clear sequence only while the
    // server holds a single result for it.
    return query(server.dbPath(),
                 "SELECT a.question_id, a.is_correct, a.time_ms, a.score FROM result_answers a "
                 "JOIN results r ON r.id = a.result_id WHERE r.quiz_id = " +
                     std::to_string(quizId) + " ORDER BY a.position");
}

// ---------------------------------------------------------------------------------------------
// Case

Case::Case()
    : m_dir(std::make_unique<test::TempDir>())
{
}

Case::~Case()
{
    // Games first: their last requests should not meet a server that is already gone.
    m_games.clear();
    m_servers.clear();
}

void Case::TearDown()
{
    // No Facebook token in any log, the game's or the server's.
    for (const auto& game : m_games)
    {
        const std::string secret = test::secretIn(readFile(game->logPath()));
        EXPECT_EQ(secret, "") << "a Facebook token reached " << game->logPath();
    }
    for (const auto& server : m_servers)
    {
        const std::string secret = test::secretIn(readFile(server->logPath()));
        EXPECT_EQ(secret, "") << "a Facebook token reached " << server->logPath();
    }
    // Comes after the log checks so that a failure found there prints the report too.
    if (HasFailure())
        std::cout << report() << std::flush;
}

std::string Case::folder(const std::string& name)
{
    // The counter keeps folders apart: two requests for "game" may give "1-game/" and "2-game/".
    // The closing slash is needed because file names are appended directly, as in m_folder +
    // "port".
    const std::string path = m_dir->file(std::to_string(++m_folders) + "-" + name) + "/";
    std::filesystem::create_directories(path);
    return path;
}

QuizServerProcess& Case::startServer(QuizServerProcess::Options options)
{
    // Held by pointer so that the returned reference stays valid when the vector grows.
    m_servers.push_back(std::make_unique<QuizServerProcess>(folder("server"), std::move(options)));
    QuizServerProcess& server = *m_servers.back();
    EXPECT_TRUE(server.start()) << "the quiz server did not start:\n" << tailOfFile(server.logPath(), 50);
    return server;
}

GameProcess& Case::startGame(const std::string& serverUrl, GameProcess::Options options)
{
    // A caller that passes a folder can start a game on the data of an earlier one; otherwise a
    // fresh folder is made.
    if (options.dataDir.empty())
        options.dataDir = folder("game");
    options.serverUrl = serverUrl;
    m_games.push_back(std::make_unique<GameProcess>(std::move(options)));
    GameProcess& game = *m_games.back();
    EXPECT_TRUE(game.start()) << "the game did not start";
    return game;
}

std::string Case::report() const
{
    std::string out;
    for (const auto& game : m_games)
    {
        out += "===== game on " + game->dataDir() + ": the driver's last exchanges =====\n";
        out += game->lastExchanges();
        out += "===== its log (" + game->logPath() + ") =====\n";
        out += tailOfFile(game->logPath(), kLogLines);
    }
    for (const auto& server : m_servers)
    {
        out += "===== quiz server log (" + server->logPath() + ") =====\n";
        out += tailOfFile(server->logPath(), kLogLines);
    }
    return out;
}
// Assumes a launch that first offers "No thanks". The waits let each screen settle before the next
// tap and add 1 + 1 + 3.2 + 0.5 + 1.6 = 7.3 seconds of game time.
void openStageOne(GameProcess& game)
{
    game.advance(1);
    game.tap("No thanks");
    game.advance(1);
    game.tap("WARM UP STAGES");
    game.advance(3.2);
    game.tap("CONTINUE");
    game.advance(0.5);
    game.tapName("button", 0);
    game.advance(1.6);
}

} // namespace e2e
