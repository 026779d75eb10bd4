/*
 * Turns text commands into frames, touches, keys and lifecycle calls on the running game, and each
 * result into one JSON line. run reads a line, execute splits off the first word and picks a
 * handler by it, and the handler checks its arguments before it looks at the game's state and
 * acts. Handlers that look for a node search the list of shown nodes afresh, so they keep no node
 * between commands. m_inBackground, changed by lifecycle, makes the touch and key commands refuse,
 * and m_quit ends the loop. Answers may hold ill-formed bytes until run passes them through
 * validUtf8.
 */
#include "platform/desktop/AutomationDriver.h"

#include "engine/base/Clock.h"
#include "engine/base/Log.h"
#include "engine/base/Text.h"
#include "engine/core/Application.h"
#include "engine/core/Director.h"
#include "engine/core/ManualRunner.h"
#include "engine/core/NodeInspector.h"
#include "engine/core/View.h"
#include "engine/events/EventDispatcher.h"
#include "engine/events/KeyEvents.h"
#include "engine/scene/ClippingRectangleNode.h"
#include "engine/scene/Node.h"
#include "engine/services/Json.h"
#include "engine/ui/Widget.h"
#include "platform/desktop/WindowSize.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sstream>
#include <vector>

namespace
{

// One day. The usage text in advance repeats the limit as 86400, so the two must change together.
constexpr double kMaxAdvanceSeconds = 24 * 3600.0;
constexpr double kMaxDragSeconds = 60.0;
constexpr double kMaxEpochSeconds = 253'402'300'799.0; // 9999-12-31 23:59:59 UTC
// Two decimals, as in the node dump, so a rectangle from `find` matches the dump's.
double rounded(double value)
{
    // Halves go away from zero: -0.125 becomes -12.5, then -13, and comes back as -0.13.
    return std::round(value * 100.0) / 100.0;
}

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

// One answer line. Strings go in as they are; the finished line is made valid UTF-8 (see
// validUtf8), so a malformed text in a command or on screen cannot break the JSON.
class Answer
{
public:
    // Opens the object that finish closes, so "ok" is the first key of every answer and the later
    // calls only add members.
    explicit Answer(bool ok)
    {
        m_writer.StartObject();
        m_writer.Key("ok");
        m_writer.Bool(ok);
    }
    JsonWriter& writer() { return m_writer; }
    void string(const char* key, const std::string& value)
    {
        m_writer.Key(key);
        // The explicit length keeps a NUL inside the text, which the writer escapes instead of
        // ending the string there.
        m_writer.String(value.c_str(), static_cast<rapidjson::SizeType>(value.size()));
    }
    void number(const char* key, double value)
    {
        m_writer.Key(key);
        // The value has to be finite: with its default flags the writer puts out nothing for NaN
        // or infinity, which would leave the key without a value.
        m_writer.Double(value);
    }
    void rect(const engine::Rect& r)
    {
        m_writer.Key("rect");
        m_writer.StartObject();
        number("x", rounded(r.origin.x));
        number("y", rounded(r.origin.y));
        number("width", rounded(r.size.width));
        number("height", rounded(r.size.height));
        m_writer.EndObject();
    }
    // `raw` is a complete JSON value.
    void raw(const char* key, const std::string& json)
    {
        m_writer.Key(key);
        // The text is copied without being parsed or escaped, so a broken value would break the
        // whole line.
        m_writer.RawValue(json.c_str(), json.size(), rapidjson::kObjectType);
    }
    // Call it once and last: it closes the object opened by the constructor, and nothing can be
    // added after that.
    std::string finish()
    {
        m_writer.EndObject();
        return std::string(m_buffer.GetString(), m_buffer.GetSize());
    }

private:
    // Declared before the writer, which is built on it; members are initialised in this order.
    rapidjson::StringBuffer m_buffer;
    JsonWriter m_writer{m_buffer};
};

std::string ok()
{
    return Answer(true).finish();
}

std::string error(const std::string& message)
{
    Answer answer(false);
    answer.string("error", message);
    return answer.finish();
}

// `text` with every byte that does not belong to a well-formed UTF-8 sequence (overlong forms and
// surrogates included) replaced by U+FFFD.
std::string validUtf8(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();)
    {
        // A length of 0 marks a byte that starts no well-formed sequence. Only that byte is
        // replaced and the scan resumes at the next one, so "a", 0xFF, "b" grows from three bytes
        // to five.
        const std::size_t length = engine::utf8SequenceAt(text, i).length;
        if (length > 0)
        {
            out.append(text, i, length);
            i += length;
        }
        else
        {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

// Runs of white space count as one separator and a blank text gives an empty list. There is no
// quoting here, so an argument read this way cannot contain a space.
std::vector<std::string> words(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string word; in >> word;)
        out.push_back(word);
    return out;
}

// A finite decimal number and nothing else ("nan", "inf", "1e999" and "3x" are refused).
bool parseNumber(const std::string& word, double& value)
{
    if (word.empty())
        return false;
    char* end = nullptr;
    // strtod sets errno on a range error but never clears it, so an old value would make a good
    // number look bad. Comparing `end` with the word's end refuses trailing characters. `value` is
    // written even when the word is refused, so callers use it only after true.
    errno = 0;
    value = std::strtod(word.c_str(), &end);
    return errno == 0 && end == word.c_str() + word.size() && std::isfinite(value);
}

bool parseIndex(const std::string& word, long& value)
{
    // Nine digits give at most 999999999, which fits a 32-bit long, so strtol cannot overflow. The
    // digit test below also refuses signs, so "-1" is no index.
    if (word.empty() || word.size() > 9)
        return false;
    for (const char c : word)
        if (c < '0' || c > '9')
            return false;
    value = std::strtol(word.c_str(), nullptr, 10);
    return true;
}

// A TEXT or FILE argument: the rest of the line, or one JSON string when it starts with a quote.
bool textArgument(const std::string& args, std::string& text, std::string& problem)
{
    // Only a leading quote selects the JSON form. Plain text is taken as it stands, and since
    // execute strips blanks only before the arguments, a trailing space remains part of the text
    // to match.
    if (!args.empty() && args.front() == '"')
    {
        rapidjson::Document doc;
        if (!engine::parseJson(args, doc) || !doc.IsString())
        {
            problem = "expected one JSON string after the command";
            return false;
        }
        text.assign(doc.GetString(), doc.GetStringLength());
    }
    else
        text = args;
    // Tested after both forms, so a quoted empty string is refused just like a missing argument.
    if (text.empty())
    {
        problem = "expected a text after the command";
        return false;
    }
    return true;
}

// Dereferenced without a test because execute turns commands away through gameEnded, which covers
// a missing director, before a handler runs.
engine::Director& director()
{
    return *engine::Director::getInstance();
}

// Whether the player could see and touch the node's centre: on the visible part of the screen
// and not cut off by a clipping node or a clipping container (a scrolled-away list item) above it.
bool isTouchable(const engine::Node& node)
{
    // The centre alone decides, as it is also the point that tapped touches: a button half off the
    // screen still counts while its centre is on it.
    const engine::Vec2 centre = engine::ManualRunner::worldCentre(node);
    const engine::Rect screen(director().getVisibleOrigin(), director().getVisibleSize());
    if (!screen.containsPoint(centre))
        return false;
    // The walk starts at the parent, so clipping done by the node itself is not considered. One
    // ancestor that cuts the point off is enough to refuse it.
    for (const engine::Node* n = node.getParent(); n; n = n->getParent())
    {
        // The clipping region is in the clipping node's own space, so the world point is converted
        // first; the widget test below takes the world point directly.
        if (const auto* clip = dynamic_cast<const engine::ClippingRectangleNode*>(n);
            clip && clip->isClippingEnabled() &&
            !clip->getClippingRegion().containsPoint(clip->convertToNodeSpace(centre)))
            return false;
        if (const auto* widget = dynamic_cast<const engine::ui::Widget*>(n);
            widget && widget->isClippingContent() && !widget->hitTest(centre))
            return false;
    }
    return true;
}

// Nodes come in draw order, so the last one is on top. topmostWithText therefore searches from the
// back, while tapName counts from the front and its index 0 is the node drawn first.
std::vector<engine::Node*> shownNodes()
{
    return engine::shownNodesInDrawOrder(engine::ManualRunner::inspectionRoot());
}

// The topmost shown node showing `text`, touchable or not; null when none.
engine::Node* topmostWithText(const std::string& text, bool touchableOnly)
{
    const std::vector<engine::Node*> shown = shownNodes();
    // The whole text must match exactly. With touchableOnly set, a match that is clipped or off
    // the screen is passed over and the search goes on to the nodes beneath it.
    for (auto it = shown.rbegin(); it != shown.rend(); ++it)
        if ((*it)->getDescriptionText() == text && (!touchableOnly || isTouchable(**it)))
            return *it;
    return nullptr;
}

std::string tapped(engine::ManualRunner& runner, const engine::Node& node)
{
    // Worked out once, so the answer reports the very point that was touched.
    const engine::Vec2 centre = engine::ManualRunner::worldCentre(node);
    runner.tapAt(centre);
    Answer answer(true);
    answer.string("type", node.getTypeName());
    answer.string("name", node.getName());
    answer.number("x", rounded(centre.x));
    answer.number("y", rounded(centre.y));
    return answer.finish();
}

// Gives the text as a JSON string with its quotes. Inside an error message it is escaped a second
// time, so the reader gets the quoted form back after parsing the answer.
std::string quoted(const std::string& text)
{
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    writer.String(text.c_str(), static_cast<rapidjson::SizeType>(text.size()));
    return std::string(buffer.GetString(), buffer.GetSize());
}

// Game time is steady time: `clock-set` moves the date, not the time played.
std::int64_t clockMicroseconds(const engine::ManualClock& clock)
{
    const engine::TimeOfDay t = clock.steadyTime();
    // For example, 2 seconds and 500000 microseconds give 2500000. Whole microseconds keep the
    // later subtraction exact.
    return t.seconds * 1'000'000 + t.microseconds;
}

} // namespace

// The clock's reading is taken here, so the time reported by advance counts from the driver's
// construction and not from the clock's own zero.
AutomationDriver::AutomationDriver(engine::ManualRunner& runner,
                                   engine::Application& application,
                                   Screenshot screenshot)
    : m_runner(runner)
    , m_application(application)
    , m_screenshot(std::move(screenshot))
    , m_startMicroseconds(clockMicroseconds(runner.clock()))
{
}

int AutomationDriver::run(std::FILE* in, std::FILE* out)
{
    std::string line;
    while (!m_quit)
    {
        line.clear();
        bool tooLong = false, any = false;
        // An int, because fgetc returns EOF outside the range of bytes; a char could confuse it
        // with the byte 0xFF.
        int c;
        while ((c = std::fgetc(in)) != EOF && c != '\n')
        {
            any = true;
            // A line of exactly 65536 bytes is still accepted. A '\r' before the line end counts
            // towards the limit, since it is removed only afterwards.
            if (line.size() < kMaxLineBytes)
                line += static_cast<char>(c);
            else
                tooLong = true; // the rest of the line is read and dropped
        }
        // The end of input with nothing read is the normal end. A last line without a line end has
        // set `any`, so it is still executed. An empty line ends in '\n' and gets the "empty
        // command" answer.
        if (c == EOF && !any)
            break;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // An overlong line is never executed, so a command cut short cannot act on half its
        // arguments.
        const std::string answer =
            tooLong ? error("command line longer than " + std::to_string(kMaxLineBytes) + " bytes, ignored")
                    : execute(line);
        // Flushed for each answer, because a client that waits for the reply before sending its
        // next command would otherwise hang on buffered output.
        if (std::fputs(validUtf8(answer).c_str(), out) == EOF || std::fputc('\n', out) == EOF ||
            std::fflush(out) == EOF)
        {
            engine::log("The driver's answers can no longer be written; stopping");
            break;
        }
        if (c == EOF)
            break;
    }
    return 0;
}

std::string AutomationDriver::execute(const std::string& line)
{
    // For "  tap   Play now" the command becomes "tap" and the arguments "Play now": blanks around
    // the command go, those within the arguments stay.
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos)
        return error("empty command");
    const std::size_t end = line.find_first_of(" \t", start);
    const std::string command =
        line.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string args;
    if (end != std::string::npos)
    {
        const std::size_t from = line.find_first_not_of(" \t", end);
        if (from != std::string::npos)
            args = line.substr(from);
    }

    // Handled before the check for an ended game, so a client can still quit cleanly after the
    // last scene is gone. Anything after the word is ignored.
    if (command == "quit")
    {
        m_quit = true;
        return ok();
    }
    if (gameEnded())
        return error("the game has ended: no scene is running");

    using Handler = std::string (AutomationDriver::*)(const std::string&);
    struct Command
    {
        const char* name;
        Handler handler;
    };
    // Names are compared exactly and case matters. A new command needs a handler with this
    // signature and a row here.
    static const Command commands[] = {
        {"advance", &AutomationDriver::advance},
        {"tap", &AutomationDriver::tapText},
        {"tap-name", &AutomationDriver::tapName},
        {"tap-at", &AutomationDriver::tapAt},
        {"drag", &AutomationDriver::drag},
        {"key", &AutomationDriver::key},
        {"find", &AutomationDriver::find},
        {"dump", &AutomationDriver::dump},
        {"screenshot", &AutomationDriver::screenshot},
        {"clock-set", &AutomationDriver::clockSet},
        {"resize", &AutomationDriver::resize},
    };
    for (const Command& c : commands)
        if (command == c.name)
            return (this->*c.handler)(args);
    // These two share one handler that needs the direction as well, so they do not fit the table.
    if (command == "background" || command == "foreground")
        return lifecycle(args, command == "background");
    // The cut at 64 bytes keeps the answer short. It may split a multi-byte character, which
    // validUtf8 then replaces when run writes the line.
    return error("unknown command " + quoted(command.substr(0, 64)));
}

bool AutomationDriver::gameEnded() const
{
    const engine::Director* d = engine::Director::peekInstance();
    // Both must be gone: a scene that is still running, or one still counted by the director,
    // keeps the game alive.
    return !d || (d->getSceneCount() == 0 && !d->getRunningScene());
}

std::string AutomationDriver::touchRefusal() const
{
    // The callers test their arguments first, so a malformed touch command gets its usage text
    // even while touches are refused.
    if (m_inBackground)
        return "the game is in the background: no touches reach it";
    if (director().isInTransition() || !director().getEventDispatcher()->isTouchDispatchEnabled())
        return "a scene transition is running and ignores touches: advance first";
    return {};
}

std::string AutomationDriver::advance(const std::string& args)
{
    const std::vector<std::string> w = words(args);
    double seconds = 0;
    // Zero is accepted. The order matters: w[0] may be read only once the word count is known to
    // be 1.
    if (w.size() != 1 || !parseNumber(w[0], seconds) || seconds < 0 || seconds > kMaxAdvanceSeconds)
        return error("usage: advance SECONDS (0 to 86400)");
    // The condition lets the run stop early when the game ends, so the time answered can be less
    // than was asked for. That answer is still ok; the next command, unless it is quit, reports
    // the ended game.
    m_runner.advanceUntil(seconds, [this] { return gameEnded(); });
    Answer answer(true);
    const double elapsed =
        static_cast<double>(clockMicroseconds(m_runner.clock()) - m_startMicroseconds) / 1'000'000.0;
    // The total since the driver was built, not this step's length, to the millisecond: one frame
    // of 1/60 s shows as 0.017. Frames spent by a drag are included.
    answer.number("time", std::round(elapsed * 1000.0) / 1000.0);
    return answer.finish();
}

std::string AutomationDriver::tapText(const std::string& args)
{
    std::string text, problem;
    if (!textArgument(args, text, problem))
        return error("usage: tap TEXT (" + problem + ")");
    if (const std::string refusal = touchRefusal(); !refusal.empty())
        return error(refusal);
    if (engine::Node* node = topmostWithText(text, true))
        return tapped(m_runner, *node);
    // This second search only picks the message: it tells a node that is shown but out of reach
    // from a text that is not shown at all.
    if (topmostWithText(text, false))
        return error("no touchable node shows " + quoted(text) + ": it is off the screen or clipped");
    return error("no visible node shows " + quoted(text));
}

std::string AutomationDriver::tapName(const std::string& args)
{
    const std::vector<std::string> w = words(args);
    long index = 0;
    if (w.empty() || w.size() > 2 || (w.size() == 2 && !parseIndex(w[1], index)))
        return error("usage: tap-name NAME [INDEX]");
    if (const std::string refusal = touchRefusal(); !refusal.empty())
        return error(refusal);
    long seen = 0;
    for (engine::Node* node : shownNodes())
    {
        // The count rises only for nodes whose name matches, as the comparison stops before seen++
        // otherwise. With three matches, index 1 takes the second; index 5 takes none and leaves
        // `seen` at 3 for the message below.
        if (node->getName() != w[0] || seen++ != index)
            continue;
        // An unreachable node is an error and not skipped, so an index does not shift when the
        // list scrolls.
        if (!isTouchable(*node))
            return error("node " + quoted(w[0]) + " #" + std::to_string(index) +
                         " is off the screen or clipped");
        return tapped(m_runner, *node);
    }
    return error("no visible node named " + quoted(w[0]) + (index ? " #" + std::to_string(index) : "") +
                 " (" + std::to_string(seen) + " shown)");
}

std::string AutomationDriver::tapAt(const std::string& args)
{
    const std::vector<std::string> w = words(args);
    double x = 0, y = 0;
    if (w.size() != 2 || !parseNumber(w[0], x) || !parseNumber(w[1], y))
        return error("usage: tap-at X Y (design points)");
    if (const std::string refusal = touchRefusal(); !refusal.empty())
        return error(refusal);
    // The point is sent as given: no node is looked up and isTouchable is not asked, so ok means
    // only that the touch was sent.
    m_runner.tapAt({static_cast<float>(x), static_cast<float>(y)});
    return ok();
}

std::string AutomationDriver::drag(const std::string& args)
{
    const std::vector<std::string> w = words(args);
    double v[5] = {};
    bool good = w.size() == 5;
    // Stops at the first bad word, and the word count guards w[i]. v[4] is the duration.
    for (std::size_t i = 0; good && i < 5; ++i)
        good = parseNumber(w[i], v[i]);
    if (!good || v[4] < 0 || v[4] > kMaxDragSeconds)
        return error("usage: drag X1 Y1 X2 Y2 SECONDS (0 to 60)");
    if (const std::string refusal = touchRefusal(); !refusal.empty())
        return error(refusal);
    // The runner's drag spends one frame after the press and one after each move; a drag always
    // moves at least once, so it lasts at least two frames.
    const long frames = std::max(2L, std::lround(v[4] / engine::ManualRunner::kFrameSeconds));
    // One frame belongs to the press, hence frames - 1 moves: 0.5 s is 30 frames, so 29 moves, and
    // 0 s is raised to 2 frames, so 1 move. The 60 s limit gives 3600 frames, well within an int.
    m_runner.drag({static_cast<float>(v[0]), static_cast<float>(v[1])},
                  {static_cast<float>(v[2]), static_cast<float>(v[3])},
                  static_cast<int>(frames - 1));
    return ok();
}

std::string AutomationDriver::key(const std::string& args)
{
    const std::vector<std::string> w = words(args);
    // A wrong word count and an unknown key name both end as null and share the usage answer.
    const char* event = w.size() == 1 ? engine::keyEventFor(w[0]) : nullptr;
    if (!event)
        return error("usage: key NAME (escape, left, right, 1, 2, 3 or 4)");
    // Only the background stops a key; unlike touches, keys are still dispatched during a scene
    // transition.
    if (m_inBackground)
        return error("the game is in the background: no keys reach it");
    director().getEventDispatcher()->dispatchCustomEvent(event);
    return ok();
}

std::string AutomationDriver::find(const std::string& args)
{
    std::string text, problem;
    if (!textArgument(args, text, problem))
        return error("usage: find TEXT (" + problem + ")");
    Answer answer(true);
    // Unreachable nodes count too, and the background does not matter, as nothing is sent to the
    // game. A text that is not found is an ok answer with "found" false and no type or rectangle.
    engine::Node* node = topmostWithText(text, false);
    answer.writer().Key("found");
    answer.writer().Bool(node != nullptr);
    if (node)
    {
        answer.string("type", node->getTypeName());
        answer.rect(node->getWorldBoundingBox());
    }
    return answer.finish();
}

std::string AutomationDriver::dump(const std::string& args)
{
    if (!args.empty())
        return error("usage: dump");
    Answer answer(true);
    // The tree is already JSON, so it goes in raw; as a string it would arrive escaped.
    answer.raw("tree", engine::dumpNodeTree(engine::ManualRunner::inspectionRoot()));
    return answer.finish();
}

std::string AutomationDriver::screenshot(const std::string& args)
{
    std::string path, problem;
    if (!textArgument(args, path, problem))
        return error("usage: screenshot FILE (" + problem + ")");
    // The empty function is tested first, because calling one throws std::bad_function_call.
    if (!m_screenshot || !m_screenshot(path))
        return error("cannot write the screenshot " + quoted(path) + " (see the log)");
    Answer answer(true);
    answer.string("file", path);
    return answer.finish();
}

std::string AutomationDriver::clockSet(const std::string& args)
{
    const std::vector<std::string> w = words(args);
    double seconds = 0;
    // Whole seconds from 1970 to the end of year 9999, as a device's date can be set.
    if (w.size() != 1 || !parseNumber(w[0], seconds) || seconds != std::floor(seconds) || seconds < 0 ||
        seconds > kMaxEpochSeconds)
        return error("usage: clock-set EPOCH (whole seconds since 1970, up to 253402300799)");
    // The cast loses nothing: fractions were refused above, and the limit is far below 2^53, up to
    // which a double holds each whole number exactly.
    m_runner.clock().setSeconds(static_cast<std::int64_t>(seconds));
    return ok();
}

std::string AutomationDriver::resize(const std::string& args)
{
    const std::vector<std::string> w = words(args);
    // Anything other than one word becomes nullopt, so it shares the usage answer with a size that
    // does not parse.
    const std::optional<WindowSize> size = w.size() == 1 ? parseWindowSize(w[0]) : std::nullopt;
    if (!size)
        return error("usage: resize WxH (the new frame in pixels)");
    // As a window resized by the player: the frame first, then the game hears of it.
    director().getView()->setFrameSize(float(size->width), float(size->height));
    m_application.applicationScreenSizeChanged(size->width, size->height);
    return ok();
}

std::string AutomationDriver::lifecycle(const std::string& args, bool toBackground)
{
    if (!args.empty())
        return error(toBackground ? "usage: background" : "usage: foreground");
    // Refusing a repeat keeps the two hooks alternating, beginning with the background one, as the
    // driver starts in the foreground.
    if (toBackground == m_inBackground)
        return error(toBackground ? "the game is already in the background"
                                  : "the game is already in the foreground");
    // From here touchRefusal and key turn input away until the game returns to the foreground;
    // advance does not look at this flag.
    m_inBackground = toBackground;
    if (toBackground)
        m_application.applicationDidEnterBackground();
    else
        m_application.applicationWillEnterForeground();
    return ok();
}
