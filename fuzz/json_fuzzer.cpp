// The JSON reader and writer under arbitrary text.
//
// For every input:
// - ParseJson and ValidateJson give the same answer at each of several
//   nesting limits, and a text accepted at one limit is accepted at every
//   larger one; the form that reads a std::string reads the same value.
// - A value read, written, read and written again reaches a fixpoint by the
//   second write: the six-digit floating-point form may change a number once
//   (1234567.5 is written 1.23457e+06, which reads back as 1234570), never
//   twice. Every text written is read back. Each value is written into a
//   JsonTextStream, whose string the writer fills itself, and into a
//   std::ostringstream, through the writer's buffer: both texts are the same.
// - The first text written is strict RFC 8259 JSON; in UTF-8 too when the
//   input is.
// - An accepted text is strict JSON exactly when the observed ParseJson tells
//   no departure of syntax.
// - Every chunk scanner the processor runs (each block width) answers every
//   run from every position of the text as the byte-at-a-time scanner does.
// The input up to its first NUL reaches the reader as an exact-size heap copy
// with its NUL, so AddressSanitizer sees any read beyond it that the library
// does not declare (its scanner may load the rest of an aligned chunk past the
// NUL). Read whole, with the bytes after its first NUL still in memory, the
// input must give the same answers: nothing may depend on those bytes. Each input is checked on a
// thread whose stack holds 32 KiB: an input of 4 KiB nests up to 4095 levels, so reading, writing,
// comparing or releasing that recursed once per level would overflow it, while the library's own
// loops need a few KiB at any depth.
#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "fuzz/reference_utf8.h"
#include "fuzz/strict_json.h"
#include "platform/json/json_parser.h"
#include "platform/json/json_scan.h"
#include "platform/json/json_text_stream.h"

namespace {

using platform::JsonParser;

constexpr std::uint32_t kUnlimited = std::numeric_limits<std::uint32_t>::max();
// Ascending, so that acceptance can only grow along the list.
constexpr std::uint32_t kDepths[] = {0, 1, 2, 3, 20, 21, 1000, kUnlimited};

std::string written(const platform::JsonValue& value) {
  platform::JsonTextStream text;
  value.write(text);
  std::ostringstream other;
  value.write(other);
  fuzz::require(text.good() && other.good(), "writing leaves the stream failed");
  std::string result = text.take();
  fuzz::require(result == other.str(), "a text stream and another stream get different texts");
  return result;
}

// Reads text that the writer produced: it must be accepted.
std::shared_ptr<platform::JsonValue> reread(const std::string& text) {
  auto value = JsonParser::ParseJson(text.c_str(), kUnlimited);
  fuzz::require(value != nullptr, "text written by the writer is rejected");
  return value;
}

constexpr std::size_t kStackBytes = std::size_t{32} << 10;

// Counts what an observed reading tells: departures that change what is
// accepted, and those that change only what is read.
struct DepartureCount : platform::JsonObserver {
  void value(const platform::JsonValue&, std::size_t, std::size_t, std::string_view) override {}
  void departure(platform::JsonDeparture kind, std::size_t, std::size_t) override {
    const bool readingOnly = kind == platform::JsonDeparture::kNulEscape ||
                             kind == platform::JsonDeparture::kLoneSurrogate ||
                             kind == platform::JsonDeparture::kRepeatedKey ||
                             kind == platform::JsonDeparture::kNumberOutOfRange;
    ++(readingOnly ? otherReadings : syntax);
  }
  int syntax = 0;
  int otherReadings = 0;
};

// An accepted text is strict JSON exactly when the observer is told of no
// departure of syntax: the observer misses none and invents none.
void checkDepartures(const char* text) {
  DepartureCount count;
  platform::JsonDiagnosis diagnosis;
  const auto value = JsonParser::ParseJson(std::string(text), kUnlimited, diagnosis, count);
  fuzz::require(value != nullptr, "the observed ParseJson rejects an accepted text");
  fuzz::require(fuzz::isStrictJson(text) == (count.syntax == 0),
                "a departure from standard JSON is missed or invented");
}

// One scanner S over the whole text, as the reader uses it, against the
// byte-at-a-time reference at every position. A run seen from one of its
// bytes ends where it ends from its first, so each reference answer stands
// for every position up to it, and the check stays linear in the text.
template <class S>
void checkScanner(const char* text, std::size_t length) {
  using Reference = platform::detail::scan::portable::Scanner;
  S scanner(text, text + length);
  const char* whitespaceEnd = nullptr;
  const char* stringRunEnd = nullptr;
  const char* digitsEnd = nullptr;
  for (const char* at = text; at <= text + length; ++at) {
    if (whitespaceEnd == nullptr || at > whitespaceEnd)
      whitespaceEnd = Reference::skipWhitespace(at);
    if (stringRunEnd == nullptr || at > stringRunEnd) stringRunEnd = Reference::skipStringRun(at);
    if (digitsEnd == nullptr || at > digitsEnd) digitsEnd = Reference::skipDigits(at);
    fuzz::require(scanner.skipWhitespace(at) == whitespaceEnd &&
                      scanner.skipStringRun(at) == stringRunEnd &&
                      scanner.skipDigits(at) == digitsEnd,
                  "a chunk scanner and the byte-at-a-time scanner disagree");
  }
}

void checkScanners(const char* text, std::size_t length) {
  namespace scan = platform::detail::scan;
  namespace simd = platform::simd;
  checkScanner<scan::ChunkScanner<simd::Word>>(text, length);
#if TSKELVAR_BLOCKS_X86
  if (simd::widest() >= simd::Sse2::kBytes)
    checkScanner<scan::ChunkScanner<simd::Sse2>>(text, length);
  if (simd::widest() >= simd::Avx2::kBytes)
    checkScanner<scan::ChunkScanner<simd::Avx2>>(text, length);
  if (simd::widest() >= simd::Avx512::kBytes)
    checkScanner<scan::ChunkScanner<simd::Avx512>>(text, length);
#endif
}

void checkInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t length = std::min(input.find('\0'), size);
  const auto text = std::make_unique<char[]>(length + 1);
  std::memcpy(text.get(), input.c_str(), length);
  text[length] = '\0';
  checkScanners(text.get(), length);

  bool acceptedBefore = false;
  std::shared_ptr<platform::JsonValue> widest;
  for (const std::uint32_t depth : kDepths) {
    auto value = JsonParser::ParseJson(text.get(), depth);
    const bool accepted = value != nullptr;
    fuzz::require(JsonParser::ValidateJson(text.get(), depth) == accepted,
                  "ParseJson and ValidateJson disagree");
    fuzz::require(accepted || !acceptedBefore, "a larger nesting limit rejects accepted text");
    acceptedBefore = accepted;
    widest = std::move(value);
  }
  // The std::string form, over the whole input: the bytes after its first
  // NUL are readable there, and must change nothing.
  const auto fromString = JsonParser::ParseJson(input, kUnlimited);
  fuzz::require((fromString == nullptr) == (widest == nullptr) &&
                    (widest == nullptr || *fromString == *widest),
                "the std::string form reads another value");
  fuzz::require(JsonParser::ValidateJson(input.c_str(), kUnlimited) == (widest != nullptr),
                "bytes after the NUL change the answer");
  if (!widest) return;
  checkDepartures(text.get());

  const std::string first = written(*widest);
  const std::string second = written(*reread(first));
  const std::string third = written(*reread(second));
  fuzz::require(second == third, "writing does not reach a fixpoint by the second write");
  // Strings keep their bytes, so the text is UTF-8 when the input was.
  const bool anyBytes = !fuzz::isWellFormedUtf8(std::string_view(text.get()));
  fuzz::require(fuzz::isStrictJson(first, anyBytes), "the writer's text is not strict JSON");
}

// One thread with a small stack that checks every input; the fuzzer's thread
// hands each input over and waits for it. Made once: a thread per input would
// cost more than most checks.
class SmallStackChecker {
 public:
  SmallStackChecker() {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kStackBytes);
    pthread_t thread;
    fuzz::require(pthread_create(&thread, &attributes, &SmallStackChecker::loop, this) == 0,
                  "no thread to check on");
    pthread_attr_destroy(&attributes);
  }

  void check(const std::uint8_t* data, std::size_t size) {
    std::unique_lock lock(mutex_);
    data_ = data;
    size_ = size;
    pending_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !pending_; });
  }

 private:
  static void* loop(void* self) {
    auto& checker = *static_cast<SmallStackChecker*>(self);
    std::unique_lock lock(checker.mutex_);
    for (;;) {
      checker.changed_.wait(lock, [&checker] { return checker.pending_; });
      checkInput(checker.data_, checker.size_);
      checker.pending_ = false;
      checker.changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  bool pending_ = false;
};

SmallStackChecker* checker = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  fuzz::checkReferenceUtf8();
  fuzz::checkStrictJson();
  checker = new SmallStackChecker;  // lives as long as the process
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  checker->check(data, size);
  return 0;
}
