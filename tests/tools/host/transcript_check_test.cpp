// Comparing a transcript with a stored one: the one clock value, and the diff
// that shows a difference.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tools/host/transcript_check.h"
#include "tools/host/unified_diff.h"

namespace {

struct LineCase {
  const char* name;
  const char* stored;
  const char* actual;
  bool matches;
};

constexpr host::ClockSpan kRun{1797965850, 1797965853};

const LineCase kLines[] = {
    {"same bytes", "VornInit -> 0\n", "VornInit -> 0\n", true},
    {"other bytes", "VornInit -> 0\n", "VornInit -> 1\n", false},
    {"newline matters", "VornInit -> 0", "VornInit -> 0\n", false},
    {"sync time within the run", R"({ "last_policy_sync_time": 1700000000, "a": 1 })",
     R"({ "last_policy_sync_time": 1797965852, "a": 1 })", true},
    {"first and last second of the run",
     R"("last_policy_sync_time": 1, "last_policy_sync_time": 5)",
     R"("last_policy_sync_time": 1797965850, "last_policy_sync_time": 1797965853)", true},
    {"sync time before the run", R"("last_policy_sync_time": 1797965852)",
     R"("last_policy_sync_time": 1797965849)", false},
    {"sync time after the run", R"("last_policy_sync_time": 1797965852)",
     R"("last_policy_sync_time": 1797965854)", false},
    {"zero matches only zero", R"("last_policy_sync_time": 0)", R"("last_policy_sync_time": 0)",
     true},
    {"zero stored, a time now", R"("last_policy_sync_time": 0)",
     R"("last_policy_sync_time": 1797965852)", false},
    {"a time stored, zero now", R"("last_policy_sync_time": 1797965852)",
     R"("last_policy_sync_time": 0)", false},
    {"the rest still counts", R"({ "last_policy_sync_time": 1797965852, "a": 1 })",
     R"({ "last_policy_sync_time": 1797965852, "a": 2 })", false},
    {"other keys are compared as bytes", R"("other_time": 1797965851)",
     R"("other_time": 1797965852)", false},
};

TEST(TranscriptCheck, OnlyTheSyncTimeMayDifferAndOnlyWithinTheRun) {
  for (const auto& c : kLines) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(host::transcriptLinesMatch(c.stored, c.actual, kRun), c.matches);
  }
}

TEST(TranscriptCheck, MatchingTranscriptsGiveNoDiff) {
  EXPECT_EQ(host::compareTranscript("a\n\"last_policy_sync_time\": 1\n",
                                    "a\n\"last_policy_sync_time\": 1797965851\n", "x.out", kRun),
            "");
}

struct DiffCase {
  const char* name;
  const char* before;
  const char* after;
  const char* diff;
};

const DiffCase kDiffs[] = {
    {"equal", "a\nb\n", "a\nb\n", ""},
    {"both empty", "", "", ""},
    {"one line changed, with three lines of context", "1\n2\n3\n4\n5\n6\n7\n8\n9\n",
     "1\n2\n3\n4\nfive\n6\n7\n8\n9\n",
     "--- old\n+++ new\n@@ -2,7 +2,7 @@\n 2\n 3\n 4\n-5\n+five\n 6\n 7\n 8\n"},
    {"a line added at the end", "a\nb\n", "a\nb\nc\n",
     "--- old\n+++ new\n@@ -1,2 +1,3 @@\n a\n b\n+c\n"},
    {"everything removed", "a\nb\n", "", "--- old\n+++ new\n@@ -1,2 +0,0 @@\n-a\n-b\n"},
    {"into an empty text", "", "a\n", "--- old\n+++ new\n@@ -0,0 +1 @@\n+a\n"},
    {"a line inserted", "1\n2\n3\n4\n5\n6\n7\n8\n", "1\n2\n3\n4\nnew\n5\n6\n7\n8\n",
     "--- old\n+++ new\n@@ -2,6 +2,7 @@\n 2\n 3\n 4\n+new\n 5\n 6\n 7\n"},
    {"no newline at the end", "a\nb", "a\nb\n",
     "--- old\n+++ new\n@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+b\n"},
    {"changes six lines apart share a hunk", "x\n1\n2\n3\n4\n5\n6\ny\n", "X\n1\n2\n3\n4\n5\n6\nY\n",
     "--- old\n+++ new\n@@ -1,8 +1,8 @@\n-x\n+X\n 1\n 2\n 3\n 4\n 5\n 6\n-y\n+Y\n"},
    {"changes seven lines apart do not", "x\n1\n2\n3\n4\n5\n6\n7\ny\n",
     "X\n1\n2\n3\n4\n5\n6\n7\nY\n",
     "--- old\n+++ new\n@@ -1,4 +1,4 @@\n-x\n+X\n 1\n 2\n 3\n@@ -6,4 +6,4 @@\n 5\n 6\n "
     "7\n-y\n+Y\n"},
};

TEST(UnifiedDiff, WritesWhatDiffMinusUWrites) {
  const auto same = [](std::string_view a, std::string_view b) { return a == b; };
  for (const auto& c : kDiffs) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(host::unifiedDiff(c.before, c.after, "old", "new", same), c.diff);
  }
}

TEST(UnifiedDiff, FindsAShortestScript) {
  // Myers' own example: five edits turn ABCABBA into CBABAC, and no fewer.
  const auto diff =
      host::unifiedDiff("a\nb\nc\na\nb\nb\na\n", "c\nb\na\nb\na\nc\n", "old", "new",
                        [](std::string_view a, std::string_view b) { return a == b; });
  std::size_t edits = 0;
  for (std::size_t at = diff.find("@@\n"); at != std::string::npos; at = diff.find('\n', at + 1)) {
    if (at + 1 < diff.size() && (diff[at + 1] == '+' || diff[at + 1] == '-')) ++edits;
  }
  EXPECT_EQ(edits, 5U);
  EXPECT_TRUE(diff.starts_with("--- old\n+++ new\n@@ -1,7 +1,6 @@\n")) << diff;
}

TEST(UnifiedDiff, TextsThatDifferEverywhereStillGiveACorrectDiff) {
  // More edits than a shortest script is searched for: the middle is shown
  // removed and added whole, between the lines that match at both ends.
  std::string before = "head\n";
  std::string after = "head\n";
  for (int i = 0; i < 3000; ++i) {
    before += "a" + std::to_string(i) + "\n";
    after += "b" + std::to_string(i) + "\n";
  }
  const auto diff = host::unifiedDiff(
      before, after, "old", "new", [](std::string_view a, std::string_view b) { return a == b; });
  EXPECT_TRUE(diff.starts_with("--- old\n+++ new\n@@ -1,3001 +1,3001 @@\n head\n-a0\n-a1\n"));
  EXPECT_NE(diff.find("\n-a2999\n+b0\n"), std::string::npos);
  EXPECT_EQ(diff.substr(diff.size() - 7), "+b2999\n");
}

}  // namespace
