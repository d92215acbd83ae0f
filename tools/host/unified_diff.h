// A unified diff of two texts, line by line, in the form `diff -u` writes:
// "---" and "+++" headers, hunks of changes with three lines of context, and
// "\ No newline at end of file" after a last line without one. Written here
// because the tool also runs where no diff program can be assumed.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace host {

// Whether line `before` of the first text and line `after` of the second
// match; each line is given with its '\n' where it has one.
using LinesMatch = std::function<bool(std::string_view before, std::string_view after)>;

// The diff from `before` (named `beforeName`) to `after`, or an empty string
// when every line matches. Context lines are shown as `after` has them. The
// diff is a shortest one unless the texts differ in thousands of lines, where
// the differing middle is shown as removed and added whole.
std::string unifiedDiff(std::string_view before, std::string_view after,
                        const std::string& beforeName, const std::string& afterName,
                        const LinesMatch& match);

}  // namespace host
