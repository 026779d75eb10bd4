#pragma once

#include "engine/scene/Node.h"
#include "engine/scene/Scene.h"

#include <string>
#include <vector>

// Nodes and scenes that write what happens to them into a shared journal, so tests can check the
// order of life-cycle hooks, drawing and destruction across several objects.
namespace probe
{

using Journal = std::vector<std::string>;

template <typename Base> class Probe : public Base
{
public:
    static Probe* create(const std::string& label, Journal* journal)
    {
        auto* probe = new Probe(label, journal);
        if (!probe->init())
        {
            delete probe;
            return nullptr;
        }
        probe->autorelease();
        return probe;
    }
    ~Probe() override { write("released"); }

    void onEnter() override
    {
        write("enter");
        Base::onEnter();
    }
    void onEnterTransitionDidFinish() override
    {
        write("enterDone");
        Base::onEnterTransitionDidFinish();
    }
    void onExitTransitionDidStart() override
    {
        write("exitStart");
        Base::onExitTransitionDidStart();
    }
    void onExit() override
    {
        write("exit");
        Base::onExit();
    }
    void draw(engine::Renderer& renderer, const engine::Mat3& nodeToWorld) override
    {
        Base::draw(renderer, nodeToWorld);
        write("draw");
    }

    const std::string label;

private:
    Probe(std::string label_, Journal* journal)
        : label(std::move(label_))
        , m_journal(journal)
    {
    }
    void write(const char* what)
    {
        if (m_journal)
            m_journal->push_back(label + " " + what);
    }

    Journal* m_journal;
};

using ProbeNode = Probe<engine::Node>;
using ProbeScene = Probe<engine::Scene>;

// The entries of `journal` that end with `what`, in order, as their labels.
inline std::vector<std::string> only(const Journal& journal, const std::string& what)
{
    std::vector<std::string> labels;
    for (const std::string& entry : journal)
        if (entry.size() > what.size() + 1 &&
            entry.compare(entry.size() - what.size(), what.size(), what) == 0 &&
            entry[entry.size() - what.size() - 1] == ' ')
            labels.push_back(entry.substr(0, entry.size() - what.size() - 1));
    return labels;
}

} // namespace probe
