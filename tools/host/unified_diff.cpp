// Myers' O((N+M)D) algorithm over the middle that remains once the lines that
// match at both ends are set aside; its trace keeps a slice of 2d+1 entries
// per step d, so memory grows with the square of the number of edits, which
// is capped.
#include "tools/host/unified_diff.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace host {
namespace {

// Beyond this many edits the middle is shown replaced whole: still a correct
// diff, found without the trace's memory.
constexpr std::ptrdiff_t kMaxEdits = 2000;

// Lines shown around each change.
constexpr std::size_t kContext = 3;

std::vector<std::string_view> linesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const auto length = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(0, length));
    text.remove_prefix(length);
  }
  return lines;
}

enum class Op { Keep, Remove, Add };

// One step of the edit script: what it does to line `before` of the first
// text and line `after` of the second (the one it reaches, for Add/Remove).
struct Edit {
  Op op;
  std::size_t before;
  std::size_t after;
};

class Differ {
 public:
  Differ(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b,
         const LinesMatch& match)
      : a_(a), b_(b), match_(match) {}

  // The edit script that turns `a` into `b`, in order.
  std::vector<Edit> script() {
    std::size_t head = 0;
    while (head < a_.size() && head < b_.size() && match_(a_[head], b_[head])) ++head;
    std::size_t tail = 0;
    while (tail < a_.size() - head && tail < b_.size() - head &&
           match_(a_[a_.size() - 1 - tail], b_[b_.size() - 1 - tail])) {
      ++tail;
    }
    std::vector<Edit> edits;
    for (std::size_t i = 0; i < head; ++i) edits.push_back({Op::Keep, i, i});
    middle(head, a_.size() - tail, head, b_.size() - tail, edits);
    for (std::size_t i = tail; i > 0; --i) {
      edits.push_back({Op::Keep, a_.size() - i, b_.size() - i});
    }
    return edits;
  }

 private:
  bool same(std::ptrdiff_t x, std::ptrdiff_t y) const {
    return match_(a_[aFrom_ + static_cast<std::size_t>(x)],
                  b_[bFrom_ + static_cast<std::size_t>(y)]);
  }

  // Appends the edits that turn a_[aFrom, aTo) into b_[bFrom, bTo).
  void middle(std::size_t aFrom, std::size_t aTo, std::size_t bFrom, std::size_t bTo,
              std::vector<Edit>& edits) {
    aFrom_ = aFrom;
    bFrom_ = bFrom;
    const auto n = static_cast<std::ptrdiff_t>(aTo - aFrom);
    const auto m = static_cast<std::ptrdiff_t>(bTo - bFrom);
    const std::ptrdiff_t most = std::min(n + m, kMaxEdits);
    // v[k + offset]: the furthest x reached on diagonal k = x - y.
    const std::ptrdiff_t offset = most + 1;
    std::vector<std::ptrdiff_t> v(static_cast<std::size_t>(2 * most + 3), 0);
    std::vector<std::vector<std::ptrdiff_t>> trace;  // trace[d][k + d]
    const auto at = [&](std::ptrdiff_t k) -> std::ptrdiff_t& {
      return v[static_cast<std::size_t>(k + offset)];
    };
    for (std::ptrdiff_t d = 0; d <= most; ++d) {
      for (std::ptrdiff_t k = -d; k <= d; k += 2) {
        std::ptrdiff_t x =
            (k == -d || (k != d && at(k - 1) < at(k + 1))) ? at(k + 1) : at(k - 1) + 1;
        std::ptrdiff_t y = x - k;
        while (x < n && y < m && same(x, y)) {
          ++x;
          ++y;
        }
        at(k) = x;
        if (x >= n && y >= m) {
          trace.emplace_back(v.begin() + (offset - d), v.begin() + (offset + d + 1));
          backtrack(trace, n, m, edits);
          return;
        }
      }
      trace.emplace_back(v.begin() + (offset - d), v.begin() + (offset + d + 1));
    }
    // Too many edits for a shortest script: remove the old middle, add the new.
    for (std::size_t i = aFrom; i < aTo; ++i) edits.push_back({Op::Remove, i, bFrom});
    for (std::size_t j = bFrom; j < bTo; ++j) edits.push_back({Op::Add, aTo, j});
  }

  void backtrack(const std::vector<std::vector<std::ptrdiff_t>>& trace, std::ptrdiff_t x,
                 std::ptrdiff_t y, std::vector<Edit>& edits) const {
    std::vector<Edit> reversed;
    const auto keep = [&](std::ptrdiff_t i, std::ptrdiff_t j) {
      reversed.push_back(
          {Op::Keep, aFrom_ + static_cast<std::size_t>(i), bFrom_ + static_cast<std::size_t>(j)});
    };
    for (auto d = static_cast<std::ptrdiff_t>(trace.size()) - 1; d > 0; --d) {
      const auto& previous = trace[static_cast<std::size_t>(d - 1)];
      const auto before = [&](std::ptrdiff_t k) {
        return previous[static_cast<std::size_t>(k + d - 1)];
      };
      const std::ptrdiff_t k = x - y;
      const bool added = k == -d || (k != d && before(k - 1) < before(k + 1));
      const std::ptrdiff_t fromK = added ? k + 1 : k - 1;
      const std::ptrdiff_t fromX = before(fromK);
      const std::ptrdiff_t fromY = fromX - fromK;
      // The snake after the edit, then the edit itself.
      const std::ptrdiff_t snakeX = added ? fromX : fromX + 1;
      while (x > snakeX) {
        --x;
        --y;
        keep(x, y);
      }
      if (added) {
        reversed.push_back({Op::Add, aFrom_ + static_cast<std::size_t>(fromX),
                            bFrom_ + static_cast<std::size_t>(fromY)});
      } else {
        reversed.push_back({Op::Remove, aFrom_ + static_cast<std::size_t>(fromX),
                            bFrom_ + static_cast<std::size_t>(fromY)});
      }
      x = fromX;
      y = fromY;
    }
    while (x > 0) {
      --x;
      --y;
      keep(x, y);
    }
    edits.insert(edits.end(), reversed.rbegin(), reversed.rend());
  }

  const std::vector<std::string_view>& a_;
  const std::vector<std::string_view>& b_;
  const LinesMatch& match_;
  std::size_t aFrom_ = 0;
  std::size_t bFrom_ = 0;
};

void appendLine(std::string& out, char mark, std::string_view line) {
  out += mark;
  out += line;
  if (line.empty() || line.back() != '\n') out += "\n\\ No newline at end of file\n";
}

// "-3,2" as diff writes a range: the count left out when it is 1, and an
// empty range named by the line before it.
std::string range(char sign, std::size_t first, std::size_t count) {
  std::string text(1, sign);
  text += std::to_string(count == 0 ? first : first + 1);
  if (count != 1) text += "," + std::to_string(count);
  return text;
}

}  // namespace

std::string unifiedDiff(std::string_view before, std::string_view after,
                        const std::string& beforeName, const std::string& afterName,
                        const LinesMatch& match) {
  const auto a = linesOf(before);
  const auto b = linesOf(after);
  const auto edits = Differ(a, b, match).script();
  const auto changed = [&](std::size_t i) { return edits[i].op != Op::Keep; };
  std::string out;
  std::size_t i = 0;
  while (i < edits.size()) {
    if (!changed(i)) {
      ++i;
      continue;
    }
    // A hunk: from kContext before this change to kContext after the last
    // change whose context would touch the one before it.
    const std::size_t first = i >= kContext ? i - kContext : 0;
    std::size_t last = i;  // the last change in the hunk
    for (std::size_t j = i + 1; j < edits.size() && j <= last + 2 * kContext + 1; ++j) {
      if (changed(j)) last = j;
    }
    const std::size_t end = std::min(edits.size(), last + kContext + 1);
    std::size_t beforeCount = 0;
    std::size_t afterCount = 0;
    for (std::size_t j = first; j < end; ++j) {
      beforeCount += edits[j].op != Op::Add ? 1 : 0;
      afterCount += edits[j].op != Op::Remove ? 1 : 0;
    }
    if (out.empty())
      out.append("--- ").append(beforeName).append("\n+++ ").append(afterName) += '\n';
    out.append("@@ ").append(range('-', edits[first].before, beforeCount)) += ' ';
    out.append(range('+', edits[first].after, afterCount)) += " @@\n";
    for (std::size_t j = first; j < end; ++j) {
      const Edit& edit = edits[j];
      if (edit.op == Op::Remove) {
        appendLine(out, '-', a[edit.before]);
      } else {
        appendLine(out, edit.op == Op::Add ? '+' : ' ', b[edit.after]);
      }
    }
    i = end;
  }
  return out;
}

}  // namespace host
