#pragma once

#include <string>
#include <vector>

namespace engine
{

// The platform's modal message box: a short message with a title and an OK button.
class MessageBox
{
public:
    virtual ~MessageBox() = default;
    virtual void show(const std::string& message, const std::string& title) = 0;
};

// A real SDL message box (SDL_ShowSimpleMessageBox); falls back to a log line when SDL cannot show
// one (no video device).
class SdlMessageBox final : public MessageBox
{
public:
    void show(const std::string& message, const std::string& title) override;
};

// Headless hosts: one log line per box.
class LogMessageBox final : public MessageBox
{
public:
    void show(const std::string& message, const std::string& title) override;
};

class RecordingMessageBox final : public MessageBox
{
public:
    struct Shown
    {
        std::string message;
        std::string title;
    };

    void show(const std::string& message, const std::string& title) override;
    [[nodiscard]] const std::vector<Shown>& shown() const { return m_shown; }
    void clear() { m_shown.clear(); }

private:
    std::vector<Shown> m_shown;
};

} // namespace engine
