#include "engine/services/Settings.h"

#include "engine/base/Log.h"
#include "engine/base/Text.h"
#include "engine/services/Files.h"
#include "engine/services/Json.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <unistd.h>

namespace engine
{

Settings::Settings(std::string filePath)
    : m_filePath(std::move(filePath))
{
    load();
}

void Settings::load()
{
    // Temporary files left by writers that died before their rename hold nothing we trust. The
    // settings are loaded once per run, and one game runs per writable directory, so none of
    // them is a live writer's.
    removeStaleTemporaries(m_filePath);

    const bool regular = isRegularFile(m_filePath);
    if (!regular && !pathExists(m_filePath))
        return;
    // Something that is not a file under our name would fail every later write, so every value
    // would be lost at the next start; it is moved aside like a damaged file.
    errno = 0;
    const std::optional<std::string> text = regular ? readWholeFile(m_filePath) : std::nullopt;
    std::string problem;
    rapidjson::Document document;
    if (!regular)
        problem = "not a regular file";
    else if (!text)
        problem = std::string("unreadable: ") + std::strerror(errno);
    // The values are whatever bytes callers stored, so they are read back unchecked; a text that
    // does not parse leaves its reason in `problem`.
    else if (parseJson(*text, document, &problem, JsonStrings::AnyBytes) && !document.IsObject())
        problem = "not a JSON object";

    if (!problem.empty())
    {
        if (const std::optional<std::string> aside = moveAside(m_filePath))
            log("Settings file %s is corrupt (%s); moved it to %s and started from defaults",
                m_filePath.c_str(),
                problem.c_str(),
                aside->c_str());
        else
            log("Settings file %s is corrupt (%s) and could not be moved aside: %s; started from defaults",
                m_filePath.c_str(),
                problem.c_str(),
                std::strerror(errno));
        return;
    }

    for (auto it = document.MemberBegin(); it != document.MemberEnd(); ++it)
    {
        std::string key(it->name.GetString(), it->name.GetStringLength());
        if (it->value.IsBool())
            m_values[key] = it->value.GetBool();
        else if (it->value.IsString())
            m_values[key] = std::string(it->value.GetString(), it->value.GetStringLength());
        else
            log("Settings file %s: ignoring key %s, which is neither a boolean nor a string",
                m_filePath.c_str(),
                printable(key).c_str());
    }
}

bool Settings::getBoolForKey(const std::string& key, bool defaultValue) const
{
    const auto it = m_values.find(key);
    if (it == m_values.end())
        return defaultValue;
    if (const bool* value = std::get_if<bool>(&it->second))
        return *value;
    return defaultValue;
}

void Settings::setBoolForKey(const std::string& key, bool value)
{
    set(key, Value(value));
}

std::string Settings::getStringForKey(const std::string& key, const std::string& defaultValue) const
{
    const auto it = m_values.find(key);
    if (it == m_values.end())
        return defaultValue;
    if (const std::string* value = std::get_if<std::string>(&it->second))
        return *value;
    return defaultValue;
}

void Settings::setStringForKey(const std::string& key, const std::string& value)
{
    set(key, Value(value));
}

void Settings::set(const std::string& key, Value value)
{
    const auto it = m_values.find(key);
    if (it != m_values.end() && it->second == value && !m_dirty)
        return;
    m_values[key] = std::move(value);
    persist();
}

bool Settings::hasKey(const std::string& key) const
{
    return m_values.count(key) != 0;
}

void Settings::removeKey(const std::string& key)
{
    if (m_values.erase(key) != 0)
        persist();
}

bool Settings::flush()
{
    if (m_dirty)
        persist();
    return !m_dirty;
}

void Settings::persist()
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    for (const auto& [key, value] : m_values)
    {
        writer.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()), true);
        if (const bool* flag = std::get_if<bool>(&value))
            writer.Bool(*flag);
        else
        {
            const std::string& text = std::get<std::string>(value);
            writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()), true);
        }
    }
    writer.EndObject();
    const std::string contents = std::string(buffer.GetString(), buffer.GetSize()) + "\n";
    // writeFileAtomically logs the reason; the values stay in memory and the next set or flush retries.
    m_dirty = !writeFileAtomically(m_filePath, contents);
}

} // namespace engine
