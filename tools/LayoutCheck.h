#pragma once

// The layout rules of the source tree, read from a table (layout.txt at the repository's root) and
// checked against every quoted #include of every C++ file and every folder's README.
//
// The table, one rule a line ('#' starts a comment, blank lines are ignored):
//
//     engine/actions: engine/base engine/scene/Node.h
//     engine/core/Director.cpp: engine/render/FrameFingerprint.h
//     tests/...: *
//     generated: TestPaths.h
//     no-readme: bench/bare
//     one-way: game
//     mirror: tests except tests/support tests/e2e
//
// - `FOLDER: TARGETS` says what the files directly in FOLDER may include beside their own folder.
//   A target is a folder (its own headers, not its sub-folders'), a folder followed by `/...` (it
//   and everything below it), one file, or `*` (anything). `FOLDER/...` as the rule's subject makes
//   the rule hold for every folder below it that has no rule of its own.
// - `FILE: TARGETS` adds to its folder's rule for that one file.
// - `generated: NAMES` are headers the build writes, included by bare name, found nowhere in the tree.
// - `no-readme: FOLDERS` are folders whose headers need no README (none today beyond build output).
// - `one-way: FOLDER [except HEADER...]` asks that the folders directly below FOLDER include each
//   other in one direction only: no folder includes one that, directly or round a loop, includes it
//   back. Includes of the HEADERs listed after `except` (a room's constants that lower rooms read)
//   are left out of that graph, not out of the rows.
// - `mirror: FOLDER [except FOLDER...]` asks that every folder below FOLDER holding a file mirror
//   the folder of the same path outside it (tests/engine/scene/ for engine/scene/), except the
//   folders listed after `except` and everything below them (FOLDER's own: fixtures, scripts),
//   each of which must exist.
//
// An include is resolved against the including file's own folder, then the repository's root, then
// `tests/`; one that resolves nowhere and is not generated is a fault of its own. A folder holding
// C++ files with no rule (its own or a `/...` one above it) is a fault, so a new folder is added to
// the table before its code lands. Every folder holding headers has a README.md that names each of
// them (as `Name`, `Name.h` or inside a longer word list), so a reader finds any class from the
// folder's README.

#include <string>
#include <vector>

namespace layout
{

// What broke, one line each, with the file and the rule it broke; empty when the tree holds.
struct Report
{
    std::vector<std::string> faults;
    [[nodiscard]] bool ok() const { return faults.empty(); }
};

// Reads `table` and checks the tree at `root`, skipping hidden folders, build trees (`build*`) and
// `node_modules`. A table that cannot be read or has a malformed line is reported as a fault.
[[nodiscard]] Report check(const std::string& root, const std::string& table);

} // namespace layout
