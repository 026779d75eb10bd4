// The automation driver's command parser on any line a script could send, against a small scene
// of texts: every line gets exactly one answer, a JSON object whose "ok" is a boolean, and nothing
// crashes. Times are kept short (a script may ask for a day of game time, which is only slow).
#include "FuzzSupport.h"
#include "engine/base/Clock.h"
#include "engine/core/Application.h"
#include "engine/core/Director.h"
#include "engine/core/ManualRunner.h"
#include "engine/core/View.h"
#include "engine/scene/Scene.h"
#include "engine/services/Json.h"
#include "platform/desktop/AutomationDriver.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <sstream>

namespace
{
class TextNode final : public engine::Node
{
public:
    static TextNode* create(const std::string& text, engine::Vec2 position)
    {
        auto* node = new TextNode();
        node->init();
        node->autorelease();
        node->m_text = text;
        node->setContentSize({40, 20});
        node->setPosition(position);
        return node;
    }
    [[nodiscard]] std::string getDescriptionText() const override { return m_text; }

private:
    std::string m_text;
};

class QuietApplication final : public engine::Application
{
public:
    bool applicationDidFinishLaunching() override { return true; }
    void applicationDidEnterBackground() override {}
    void applicationWillEnterForeground() override {}
};

engine::ManualClock* clock_ = nullptr;
engine::ManualRunner* runner = nullptr;
QuietApplication* application = nullptr;
AutomationDriver* driver = nullptr;

void startGame()
{
    engine::Director::destroyInstance();
    engine::Director* director = engine::Director::getInstance();
    auto view = std::make_unique<engine::View>(960, 640);
    view->setDesignResolutionSize(480, 320, engine::ResolutionPolicy::NO_BORDER);
    director->setView(std::move(view));
    director->setRenderer(nullptr);
    engine::Scene* scene = engine::Scene::create();
    scene->addChild(TextNode::create("PLAY", {100, 100}));
    scene->addChild(TextNode::create("No thanks", {240, 160}));
    scene->addChild(TextNode::create("line\nbreak", {400, 300}));
    director->runWithScene(scene);
    runner->step();
    delete driver;
    driver = new AutomationDriver(*runner, *application, [](const std::string&) { return false; });
}

// Whether every number in the line is small, so the run stays quick.
bool quick(const std::string& line)
{
    std::istringstream words(line);
    for (std::string word; words >> word;)
    {
        char* end = nullptr;
        const double value = std::strtod(word.c_str(), &end);
        if (end != word.c_str() && std::isfinite(value) && std::fabs(value) > 2.0 &&
            (line.rfind("advance", 0) == 0 || line.rfind("drag", 0) == 0))
            return false;
    }
    return true;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::quietLog();
    clock_ = new engine::ManualClock();
    engine::Clock::setCurrent(clock_);
    runner = new engine::ManualRunner(*clock_);
    application = new QuietApplication();
    startGame();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input = fuzz::text(data, size);
    if (input.size() > AutomationDriver::kMaxLineBytes || !quick(input))
        return 0;
    // One command per input line, as the driver reads them.
    std::istringstream lines(input);
    for (std::string line; std::getline(lines, line);)
    {
        if (!quick(line))
            continue;
        const std::string answer = driver->execute(line);
        rapidjson::Document document;
        FUZZ_CHECK(engine::parseJson(answer, document, nullptr, engine::JsonStrings::AnyBytes));
        FUZZ_CHECK(document.IsObject() && document.HasMember("ok") && document["ok"].IsBool());
        FUZZ_CHECK(answer.find('\n') == std::string::npos);
        if (driver->quitRequested())
            startGame();
    }
    return 0;
}
