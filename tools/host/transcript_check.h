// `run --expect`: a transcript compared with a stored one. Every byte must
// match but one value, the only one that depends on the clock: a non-zero
// "last_policy_sync_time" (when the latest policy arrived, in seconds since
// 1970) matches any non-zero stored value when it lies within the run's own
// span of the clock. A stored 0 (no policy yet) matches only 0.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace host {

// When the run began and ended, in whole seconds since 1970: `from` rounded
// down, `to` rounded up.
struct ClockSpan {
  std::int64_t from = 0;
  std::int64_t to = 0;
};

// Whether line `actual` of the run matches line `stored` of the stored transcript.
bool transcriptLinesMatch(std::string_view stored, std::string_view actual, ClockSpan run);

// A unified diff from the stored transcript to the run's, or an empty string
// when they match.
std::string compareTranscript(std::string_view stored, std::string_view actual,
                              const std::string& storedName, ClockSpan run);

}  // namespace host
