// The scanners of runs of bytes: every scanner compiled here (the chunk
// scanner on each block width the processor has) gives the answer
// of a plain byte-by-byte reference, for every byte value, for runs of every
// length up to several chunks, at every alignment, against either edge of a
// page with no byte outside the text readable, and when one scanner serves a
// whole text, as in the reader.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/json/json_scan.h"
#include "support/guarded_page.h"

namespace {

namespace scan = platform::detail::scan;
namespace simd = platform::simd;

using Scan = const char* (*)(const char*);

struct Implementation {
  const char* name;
  Scan whitespace;
  Scan stringRun;
  Scan digits;
};

// A scanner S of the text from `c` to its NUL.
template <class S>
S over(const char* c) {
  return S(c, c + std::strlen(c));
}

// The scanner S's answers, each from a fresh scanner.
template <class S>
Implementation fresh(const char* name) {
  return {name, [](const char* c) { return over<S>(c).skipWhitespace(c); },
          [](const char* c) { return over<S>(c).skipStringRun(c); },
          [](const char* c) { return over<S>(c).skipDigits(c); }};
}

const std::vector<Implementation>& implementations() {
  static const std::vector<Implementation> all = [] {
    std::vector<Implementation> compiled = {fresh<scan::portable::Scanner>("portable")};
    compiled.push_back(fresh<scan::ChunkScanner<simd::Word>>("words"));
#if TSKELVAR_BLOCKS_X86
    if (simd::widest() >= simd::Sse2::kBytes) {
      compiled.push_back(fresh<scan::ChunkScanner<simd::Sse2>>("sse2"));
    }
    if (simd::widest() >= simd::Avx2::kBytes) {
      compiled.push_back(fresh<scan::ChunkScanner<simd::Avx2>>("avx2"));
    }
    if (simd::widest() >= simd::Avx512::kBytes) {
      compiled.push_back(fresh<scan::ChunkScanner<simd::Avx512>>("avx512"));
    }
#endif
    return compiled;
  }();
  return all;
}

struct RunKind {
  const char* name;
  bool (*continues)(char);
  const char* members;  // bytes that continue the run, used in turn
  char stop;            // a byte that ends it
  Scan Implementation::*scanner;
};

const RunKind kRuns[] = {
    {"whitespace", [](char b) { return platform::isJsonWhitespace(b); }, " \t\r\n", 'x',
     &Implementation::whitespace},
    {"string run", [](char b) { return !scan::endsStringRun(b); }, "a\x01\x7F\x80\xFF/'", '"',
     &Implementation::stringRun},
    {"digits", [](char b) { return scan::isDigit(b); }, "0123456789", '.', &Implementation::digits},
};

// `length` bytes of the run's members in turn at `at`.
void fill(const RunKind& run, char* at, std::size_t length) {
  const std::size_t count = std::strlen(run.members);
  for (std::size_t i = 0; i < length; ++i) at[i] = run.members[i % count];
}

// Where the run at `text` ends, one byte at a time.
const char* reference(const RunKind& run, const char* text) {
  while (run.continues(*text)) ++text;
  return text;
}

TEST(JsonScan, EveryByteEndsARunOrNot) {
  for (const auto& implementation : implementations()) {
    for (const auto& run : kRuns) {
      SCOPED_TRACE(testing::Message() << implementation.name << ", " << run.name);
      for (int value = 0; value < 256; ++value) {
        // The byte alone, then after a run that crosses a block.
        std::string text(1, static_cast<char>(value));
        text += '\0';
        std::string longer(19, ' ');
        fill(run, longer.data(), longer.size());
        longer += text;
        for (const std::string* t : {&text, &longer}) {
          EXPECT_EQ((implementation.*run.scanner)(t->c_str()), reference(run, t->c_str()))
              << "byte " << value;
        }
      }
    }
  }
}

TEST(JsonScan, RunsOfEveryLengthAtEveryAlignment) {
  alignas(64) char buffer[192];
  for (const auto& implementation : implementations()) {
    for (const auto& run : kRuns) {
      SCOPED_TRACE(testing::Message() << implementation.name << ", " << run.name);
      for (std::size_t start = 0; start < 64; ++start) {
        for (std::size_t length = 0; length < 100; ++length) {
          // NULs before the text, in the bytes a scanner may read with it.
          std::memset(buffer, 0, start);
          fill(run, buffer + start, sizeof buffer - start);
          buffer[start + length] = run.stop;
          buffer[start + length + 1] = '\0';
          ASSERT_EQ((implementation.*run.scanner)(buffer + start), buffer + start + length)
              << "start " << start << ", length " << length;
        }
      }
    }
  }
}

template <class S>
void servesAWholeText() {
  // Runs of each kind and of many lengths, one after another, then every
  // kind of scan from every position in a scattered order, all through one
  // scanner that keeps what it classified.
  std::string text;
  unsigned seed = 7;
  const auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  while (text.size() < 5000) {
    const RunKind& run = kRuns[next() % 3];
    std::string piece(next() % 150, ' ');
    fill(run, piece.data(), piece.size());
    text += piece;
    text += "x\"\\,"[next() % 4];
  }
  S scanner = over<S>(text.c_str());
  for (std::size_t step = 0; step < 20000; ++step) {
    const std::size_t at = step < text.size() ? step : next() % text.size();
    const char* cursor = text.c_str() + at;
    SCOPED_TRACE(testing::Message() << "at " << at);
    ASSERT_EQ(scanner.skipWhitespace(cursor), reference(kRuns[0], cursor));
    ASSERT_EQ(scanner.skipStringRun(cursor), reference(kRuns[1], cursor));
    ASSERT_EQ(scanner.skipDigits(cursor), reference(kRuns[2], cursor));
  }
}

TEST(JsonScan, OneScannerServesAWholeText) {
  {
    SCOPED_TRACE("words");
    servesAWholeText<scan::ChunkScanner<simd::Word>>();
  }
#if TSKELVAR_BLOCKS_X86
  if (simd::widest() >= simd::Sse2::kBytes) {
    SCOPED_TRACE("sse2");
    servesAWholeText<scan::ChunkScanner<simd::Sse2>>();
  }
  if (simd::widest() >= simd::Avx2::kBytes) {
    SCOPED_TRACE("avx2");
    servesAWholeText<scan::ChunkScanner<simd::Avx2>>();
  }
#endif
}

TEST(JsonScan, ReadsNoByteOutsideTheText) {
  // Every run of up to 200 bytes, its NUL included, against either edge of a
  // guarded page.
  test_support::GuardedPage page;
  for (const auto& implementation : implementations()) {
    for (const auto& run : kRuns) {
      for (const auto edge :
           {test_support::GuardedPage::Edge::kStart, test_support::GuardedPage::Edge::kEnd}) {
        SCOPED_TRACE(testing::Message()
                     << implementation.name << ", " << run.name << ", at the "
                     << (edge == test_support::GuardedPage::Edge::kStart ? "start" : "end"));
        for (std::size_t length = 0; length <= 200; ++length) {
          std::string text(length, ' ');
          fill(run, text.data(), length);
          const char* held = page.hold(text, edge);
          EXPECT_EQ((implementation.*run.scanner)(held), held + length) << "length " << length;
        }
      }
    }
  }
}

// A text in a heap block of exactly its size, as a caller's copy often is:
// under AddressSanitizer, a read of the block's neighbours is a finding.
TEST(JsonScan, ReadsATextInAHeapBlockOfItsOwnSize) {
  for (const auto& implementation : implementations()) {
    for (const auto& run : kRuns) {
      SCOPED_TRACE(testing::Message() << implementation.name << ", " << run.name);
      for (std::size_t length = 0; length < 130; ++length) {
        const auto text = std::make_unique<char[]>(length + 1);
        fill(run, text.get(), length);
        text[length] = '\0';
        EXPECT_EQ((implementation.*run.scanner)(text.get()), text.get() + length)
            << "length " << length;
      }
    }
  }
}

}  // namespace
