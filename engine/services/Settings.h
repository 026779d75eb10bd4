#pragma once

#include <map>
#include <string>
#include <variant>

namespace engine
{

// The key-value settings store: booleans and strings by key, kept in one JSON file (conventionally
// <writable>/settings.json). Every set writes the whole file at once through writeFileAtomically, so
// a crash right after a set loses at most that set and never tears the file or earlier values.
//
// Loading never fails: a missing file means defaults; a file that cannot be read or parsed, or a
// directory or other non-file under its name, is logged, renamed aside to <file>.corrupt (replacing
// an older one) and the store starts empty.
class Settings
{
public:
    explicit Settings(std::string filePath);
    virtual ~Settings() = default;

    // `defaultValue` when the key is unset or holds a string.
    [[nodiscard]] bool getBoolForKey(const std::string& key, bool defaultValue = false) const;
    void setBoolForKey(const std::string& key, bool value);
    // `defaultValue` when the key is unset or holds a boolean.
    [[nodiscard]] std::string getStringForKey(const std::string& key,
                                              const std::string& defaultValue = "") const;
    void setStringForKey(const std::string& key, const std::string& value);
    [[nodiscard]] bool hasKey(const std::string& key) const;
    void removeKey(const std::string& key);

    // Writes the file if a previous write failed (a full disk); true when the file holds every value.
    bool flush();

    [[nodiscard]] const std::string& getFilePath() const { return m_filePath; }

private:
    using Value = std::variant<bool, std::string>;

    void load();
    // Writes only when the value changes or an earlier write failed.
    void set(const std::string& key, Value value);
    void persist();

    std::string m_filePath;
    std::map<std::string, Value> m_values;
    bool m_dirty = false;
};

} // namespace engine
