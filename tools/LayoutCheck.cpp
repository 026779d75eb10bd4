/*
 * Reads a layout table and compares a source tree with it, collecting faults as text instead of
 * stopping at the first. check() drives the work: readTable() sorts the rows into a Table, then
 * one pass over the sources applies the include rows and gathers headers by folder and the edges
 * between folders. The README, one-way and mirror checks run afterwards, the first two on what
 * that pass gathered. Paths are handled as text relative to the root with forward slashes, and "."
 * stands for the root itself, so rows and files can be compared directly.
 */
#include "tools/LayoutCheck.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace layout
{
namespace
{

// The right-hand side of a row, with its 1-based line in the table for fault messages.
struct Rule
{
    std::vector<std::string> targets;
    int line = 0;
};

// The rows sorted by kind. A subject given twice in folders, trees or files keeps its last row, as
// readTable() assigns by key; the other kinds add up over several rows.
struct Table
{
    std::map<std::string, Rule> folders; // "engine/base"
    std::map<std::string, Rule> trees;   // "tests" from "tests/..."
    std::map<std::string, Rule> files;   // "engine/core/Director.cpp"
    std::set<std::string> generated;     // "TestPaths.h"
    std::set<std::string> noReadme;      // "bench/bare"
    std::vector<std::string> oneWay;     // "game"
    std::set<std::string> oneWayExcept;  // headers whose includes the one-way rule leaves out
    struct Mirror
    {
        std::string folder;           // "tests"
        std::vector<std::string> own; // "tests/support": its own folders, mirroring nothing
        int line = 0;
    };
    std::vector<Mirror> mirrors;
};

// Splits on any run of whitespace, so a blank text gives an empty list and a row may be padded
// freely.
std::vector<std::string> words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string word; in >> word;)
        out.push_back(word);
    return out;
}

// Compares the extension exactly, dot included. readTable() also calls this on row subjects, to
// tell a file row from a folder row.
bool isSource(const fs::path& path)
{
    static const std::set<std::string> kExtensions{".h", ".hpp", ".cpp", ".cc", ".c", ".mm"};
    return kExtensions.count(path.extension().string()) != 0;
}

bool isHeader(const fs::path& path)
{
    return path.extension() == ".h" || path.extension() == ".hpp";
}

// "low/Base.h" gives "low", and a name without a slash gives ".". Since "." gives itself again, a
// loop that climbs with this must stop there.
std::string parentOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Strictly below: "tests" is not under "tests", and the slash test keeps "tests2/a" from counting
// as under "tests".
bool under(const std::string& path, const std::string& folder)
{
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

Table readTable(const std::string& file, Report& report)
{
    Table table;
    std::ifstream in(file);
    if (!in)
    {
        // The table comes back empty together with this fault, so check() goes on, but ok() is
        // already false.
        report.faults.push_back(file + ": the layout table cannot be read");
        return table;
    }
    int number = 0;
    for (std::string line; std::getline(in, line);)
    {
        // Counted before blank and comment lines are skipped, so the number matches the line in
        // the file.
        ++number;
        // Without a '#', find() gives npos and substr() keeps the whole line.
        line = line.substr(0, line.find('#'));
        if (words(line).empty())
            continue;
        const auto colon = line.find(':');
        const auto subject =
            colon == std::string::npos ? std::vector<std::string>{} : words(line.substr(0, colon));
        // The subject must be exactly one word, and a missing colon gives none, so "high low" and
        // "a b: c" both end here and the row is dropped.
        if (subject.size() != 1)
        {
            report.faults.push_back(file + ":" + std::to_string(number) + ": not `SUBJECT: TARGETS`");
            continue;
        }
        const auto targets = words(line.substr(colon + 1));
        const std::string& name = subject.front();
        if (name == "generated")
            table.generated.insert(targets.begin(), targets.end());
        else if (name == "no-readme")
            table.noReadme.insert(targets.begin(), targets.end());
        else if (name == "one-way")
        {
            // one-way: FOLDER [except HEADER...]
            const auto except = std::find(targets.begin(), targets.end(), "except");
            // When the word is missing, except is the end of the list and all targets are folders;
            // the test below then keeps except + 1 from stepping past the end.
            table.oneWay.insert(table.oneWay.end(), targets.begin(), except);
            if (except != targets.end())
                table.oneWayExcept.insert(except + 1, targets.end());
        }
        else if (name == "mirror")
        {
            // mirror: FOLDER [except FOLDER...]
            const auto except = std::find(targets.begin(), targets.end(), "except");
            // Exactly one folder must stand before the word or the end of the row, which also
            // makes targets.front() valid below.
            if (except - targets.begin() != 1)
            {
                report.faults.push_back(file + ":" + std::to_string(number) +
                                        ": not `mirror: FOLDER [except FOLDER...]`");
                continue;
            }
            table.mirrors.push_back({targets.front(),
                                     except == targets.end()
                                         ? std::vector<std::string>{}
                                         : std::vector<std::string>(except + 1, targets.end()),
                                     number});
        }
        else if (name.size() > 4 && name.compare(name.size() - 4, 4, "/...") == 0)
            table.trees[name.substr(0, name.size() - 4)] = Rule{targets, number};
        else if (isSource(name))
            table.files[name] = Rule{targets, number};
        else
            table.folders[name] = Rule{targets, number};
    }
    return table;
}

// The rule for the files directly in `folder`: its own, else that of the nearest `/...` above it.
const Rule* ruleFor(const Table& table, const std::string& folder)
{
    // A folder's own row replaces a "/..." row from above; the two are not added together.
    if (const auto it = table.folders.find(folder); it != table.folders.end())
        return &it->second;
    // Starts at the folder itself, so "tests/..." also covers files directly in tests. For
    // tests/low/sub it tries tests/low/sub, tests/low, tests and ".", in that order. The root is
    // looked up before giving up, so a "./..." row covers the whole tree. The result points into
    // the table, which must outlive it.
    for (std::string above = folder;; above = parentOf(above))
    {
        if (const auto it = table.trees.find(above); it != table.trees.end())
            return &it->second;
        if (above == ".")
            return nullptr;
    }
}

// For engine/scene/Node.h the targets engine/scene, engine/..., the file itself and * all match,
// while engine does not, as a plain folder covers only the files directly in it.
bool allows(const std::vector<std::string>& targets, const std::string& included)
{
    const std::string folder = parentOf(included);
    return std::any_of(targets.begin(),
                       targets.end(),
                       [&](const std::string& target)
                       {
                           if (target == "*" || target == included || target == folder)
                               return true;
                           if (target.size() > 4 && target.compare(target.size() - 4, 4, "/...") == 0)
                           {
                               const std::string top = target.substr(0, target.size() - 4);
                               // under() is strict, so the top folder itself needs its own test.
                               return folder == top || under(folder, top);
                           }
                           return false;
                       });
}

// `name` as a word of `text`: not run on from a longer identifier on either side.
bool names(const std::string& text, const std::string& name)
{
    // std::isalnum is undefined for a negative char, hence the cast.
    const auto isWordChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    // Goes on after a hit inside a longer word: in "Only, On" the first "On" runs on into a
    // letter, and the second one counts.
    for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at + 1))
    {
        const bool startsWord = at == 0 || !isWordChar(text[at - 1]);
        const auto end = at + name.size();
        const bool endsWord = end == text.size() || !isWordChar(text[end]);
        if (startsWord && endsWord)
            return true;
    }
    return false;
}

// Gives an empty text for an empty file or one that cannot be opened, so the headers are then
// reported as not named.
std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every file below `root` (repository-relative), or only the C++ ones, leaving out hidden folders,
// build trees and node_modules.
std::vector<std::string> filesBelow(const fs::path& root, bool sourcesOnly)
{
    std::vector<std::string> files;
    // Only entries below the root are tested by name, so a tree that itself lies in a hidden or
    // build folder is still walked.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
    {
        const std::string name = it->path().filename().string();
        if (it->is_directory() &&
            (name.front() == '.' || name.rfind("build", 0) == 0 || name == "node_modules"))
        {
            // Skipping the entry alone would still let the iterator go into the folder; this call
            // stops that.
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file() && (!sourcesOnly || isSource(it->path())))
            files.push_back(it->path().lexically_relative(root).generic_string());
    }
    // Directory order is unspecified; sorting keeps the faults in the same order from run to run.
    std::sort(files.begin(), files.end());
    return files;
}

// Every folder below a mirror (one that holds a file, as git keeps no empty folder) has the source
// folder of the same path, unless it is, or is below, one of the mirror's own folders. An own folder
// that is gone is a fault too, so the list stays the true one.
void checkMirror(const fs::path& root,
                 const Table::Mirror& mirror,
                 const std::vector<std::string>& files,
                 const std::string& tableFile,
                 Report& report)
{
    const auto line = tableFile + ":" + std::to_string(mirror.line);
    for (const auto& own : mirror.own)
        if (!under(own, mirror.folder) || !fs::is_directory(root / own))
            report.faults.push_back(line + ": " + own + " is no folder below " + mirror.folder);
    std::set<std::string> folders;
    // Climbs from each file, so a folder that holds only sub-folders counts too:
    // tests/low/nowhere/GoneTest.cpp adds tests/low/nowhere and tests/low. The climb ends at the
    // mirror itself, which under() rejects.
    for (const auto& file : files)
        for (std::string folder = parentOf(file); under(folder, mirror.folder); folder = parentOf(folder))
            folders.insert(folder);
    for (const auto& folder : folders)
    {
        const bool own = std::any_of(mirror.own.begin(),
                                     mirror.own.end(),
                                     [&](const std::string& o) { return folder == o || under(folder, o); });
        // The 1 is for the slash: tests/low/nowhere becomes low/nowhere.
        const std::string mirrored = folder.substr(mirror.folder.size() + 1);
        if (!own && !fs::is_directory(root / mirrored))
            report.faults.push_back(folder + ": mirrors no folder " + mirrored + " and is not one of " +
                                    mirror.folder + "'s own folders (" + line + ")");
    }
}

// The repository-relative path `include` names from `file`, or empty when it names nothing there.
std::string resolve(const fs::path& root, const std::string& file, const std::string& include)
{
    // The first base that holds the file wins, so a header beside the including file hides one of
    // the same name at the root or in tests.
    for (const fs::path& base : {fs::path(parentOf(file)), fs::path(), fs::path("tests")})
    {
        // Normalising makes the result comparable with the rows: "../high/Top.h" from low/Up.cpp
        // becomes low/../high/Top.h and then high/Top.h.
        const fs::path candidate = (base / include).lexically_normal();
        if (fs::is_regular_file(root / candidate))
            return candidate.generic_string();
    }
    return {};
}

// Folds the folder edges into a graph of the rooms directly below top, finds what each room
// reaches, and reports the pairs that reach each other. A loop a -> b -> c -> a gives the pairs
// a-b, a-c and b-c, so three faults.
void checkOneWay(const std::string& top,
                 const std::set<std::pair<std::string, std::string>>& edges,
                 Report& report)
{
    std::map<std::string, std::set<std::string>> graph;
    for (const auto& [from, to] : edges)
    {
        // Both ends must lie strictly below top; room() relies on this when it cuts off top.size()
        // + 1 characters.
        if (!under(from, top) || !under(to, top))
            continue;
        const auto room = [&](const std::string& folder)
        {
            // With game as top, game/a/x leaves "a/x", which gives the room game/a.
            const auto rest = folder.substr(top.size() + 1);
            return top + "/" + rest.substr(0, rest.find('/'));
        };
        if (room(from) != room(to))
            graph[room(from)].insert(room(to));
    }
    // Walks the graph depth first. The start is not put in seen, so it turns up in the result only
    // when a loop leads back to it; seen also makes the walk end on a loop.
    const auto reaches = [&](const std::string& from)
    {
        std::set<std::string> seen;
        std::vector<std::string> todo{from};
        while (!todo.empty())
        {
            const std::string next = todo.back();
            todo.pop_back();
            // The lookup adds an empty entry for a room that includes nothing. This happens while
            // the loop below walks the same graph, which is valid because inserting into a
            // std::map leaves its iterators intact.
            for (const auto& to : graph[next])
                if (seen.insert(to).second)
                    todo.push_back(to);
        }
        return seen;
    };
    std::map<std::string, std::set<std::string>> reach;
    for (const auto& entry : graph)
        reach[entry.first] = reaches(entry.first);
    // The test from < to reports a pair once, in name order.
    for (const auto& [from, reached] : reach)
        for (const auto& to : reached)
            if (from < to && reach[to].count(from))
                report.faults.push_back(
                    from + " and " + to +
                    " include each other (directly or round a loop) under one-way: " + top);
}

} // namespace

Report check(const std::string& rootText, const std::string& tableFile)
{
    Report report;
    const Table table = readTable(tableFile, report);
    const fs::path root(rootText);
    // Captures the text between the quotes and allows blanks around the '#'. Includes in angle
    // brackets do not match, nor does a line that starts with "//".
    const std::regex includeLine(R"(^\s*#\s*include\s*"([^"]+)\")");

    // Folders already reported as having no rule, so ten files in one of them give one fault.
    std::set<std::string> unruled;
    std::set<std::pair<std::string, std::string>> edges;
    std::map<std::string, std::vector<std::string>> headers;
    for (const std::string& file : filesBelow(root, true))
    {
        const std::string folder = parentOf(file);
        // Done before the rule is looked up, so a folder without a rule still has its README
        // checked.
        if (isHeader(file))
            headers[folder].push_back(fs::path(file).stem().string());
        const Rule* rule = ruleFor(table, folder);
        if (!rule)
        {
            if (unruled.insert(folder).second)
                report.faults.push_back(folder + ": no rule in the layout table for this folder");
            // The file is not opened, so its includes add neither faults nor edges.
            continue;
        }
        const auto extra = table.files.find(file);
        std::ifstream in(root / file);
        int number = 0;
        for (std::string line; std::getline(in, line);)
        {
            ++number;
            std::smatch match;
            if (!std::regex_search(line, match, includeLine))
                continue;
            const std::string include = match[1];
            const std::string where = file + ":" + std::to_string(number) + ": ";
            const std::string included = resolve(root, file, include);
            if (included.empty())
            {
                // Only the last part of the include is compared, as the generated row lists bare
                // names. An include that resolves to a file in the tree does not get here and has
                // to follow the rows.
                if (!table.generated.count(fs::path(include).filename().string()))
                    report.faults.push_back(where + "\"" + include + "\" names no file in the tree");
                continue;
            }
            const std::string target = parentOf(included);
            if (target == folder)
                continue;
            // Recorded before the row is checked, so an include that breaks its row still counts
            // towards a loop. An excepted header stays out of the graph but must still pass the
            // row below.
            if (!table.oneWayExcept.count(included))
                edges.emplace(folder, target);
            if (allows(rule->targets, included) ||
                (extra != table.files.end() && allows(extra->second.targets, included)))
                continue;
            report.faults.push_back(where + "includes " + included + ", which the rule for " + folder +
                                    " (layout table line " + std::to_string(rule->line) + ") does not allow");
        }
    }

    for (const auto& [folder, stems] : headers)
    {
        if (table.noReadme.count(folder))
            continue;
        const fs::path readme = root / folder / "README.md";
        if (!fs::is_regular_file(readme))
        {
            report.faults.push_back(folder + ": no README.md naming its headers");
            continue;
        }
        const std::string text = readAll(readme);
        // The stem alone is searched for, so "Base" and "Base.h" both serve.
        for (const auto& stem : stems)
            if (!names(text, stem))
                report.faults.push_back(folder + "/README.md: does not name " + stem + ".h");
    }

    for (const auto& top : table.oneWay)
        checkOneWay(top, edges, report);
    if (!table.mirrors.empty())
    {
        // A second walk over all kinds of files, as a folder below a mirror counts even when it
        // holds only scripts or data, which the pass over the sources leaves out.
        const auto files = filesBelow(root, false);
        for (const auto& mirror : table.mirrors)
            checkMirror(root, mirror, files, tableFile, report);
    }
    return report;
}

} // namespace layout
