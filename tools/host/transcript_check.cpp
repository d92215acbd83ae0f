/*
 * Compares two transcripts by handing unifiedDiff a line matcher that is exact except for the
 * digits after one key. The matcher walks both lines in step, from one occurrence of the key to
 * the next, and compares the text between them byte by byte.
 */
#include "tools/host/transcript_check.h"

#include <charconv>
#include <cstddef>

#include "tools/host/unified_diff.h"

namespace host {
namespace {

constexpr std::string_view kSyncTime = "\"last_policy_sync_time\": ";

// The digits at the start of `text`.
std::string_view digitsAt(std::string_view text) {
  std::size_t count = 0;
  while (count < text.size() && text[count] >= '0' && text[count] <= '9') ++count;
  return text.substr(0, count);
}

bool isZero(std::string_view digits) { return digits == "0"; }

// Both ends are included: a span of 100 to 103 accepts 100 and 103 but not 104. Digits too large
// for 64 bits make from_chars fail and do not match.
bool withinRun(std::string_view digits, ClockSpan run) {
  std::int64_t seconds = 0;
  const auto [end, failure] =
      std::from_chars(digits.data(), digits.data() + digits.size(), seconds);
  return failure == std::errc() && end == digits.data() + digits.size() && seconds >= run.from &&
         seconds <= run.to;
}

}  // namespace

bool transcriptLinesMatch(std::string_view stored, std::string_view actual, ClockSpan run) {
  while (true) {
    const auto storedAt = stored.find(kSyncTime);
    const auto actualAt = actual.find(kSyncTime);
    // Without a further key at the same offset in both lines, nothing is left to excuse, so the
    // rest must be identical.
    if (storedAt == std::string_view::npos || actualAt == std::string_view::npos ||
        storedAt != actualAt) {
      return stored == actual;
    }
    const auto prefix = storedAt + kSyncTime.size();
    if (stored.substr(0, prefix) != actual.substr(0, prefix)) return false;
    stored.remove_prefix(prefix);
    actual.remove_prefix(prefix);
    const auto storedDigits = digitsAt(stored);
    const auto actualDigits = digitsAt(actual);
    if (storedDigits.empty() || actualDigits.empty()) return stored == actual;
    // The stored number is tested only for being zero. With a span of 100 to 103, stored 57
    // matches actual 101, but stored 0 does not.
    const bool held = isZero(storedDigits) ? isZero(actualDigits)
                                           : !isZero(actualDigits) && withinRun(actualDigits, run);
    if (!held) return false;
    // Each side drops its own digit count, since matching values may differ in length.
    stored.remove_prefix(storedDigits.size());
    actual.remove_prefix(actualDigits.size());
  }
}

std::string compareTranscript(std::string_view stored, std::string_view actual,
                              const std::string& storedName, ClockSpan run) {
  return unifiedDiff(stored, actual, storedName, "this run",
                     [run](std::string_view before, std::string_view after) {
                       return transcriptLinesMatch(before, after, run);
                     });
}

}  // namespace host
