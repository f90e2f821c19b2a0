#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "text/text_diff.hpp"

using namespace qv;
using Kind = TextDiff::Line::Kind;

namespace {

// The diff as one character per line: '=' same, '-' removed, '+' added.
std::string shape(const TextDiff& diff) {
  std::string out;
  for (const auto& line : diff.lines) out.push_back(line.kind == Kind::same ? '=' : line.kind == Kind::added ? '+' : '-');
  return out;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

// The length of a longest common subsequence, by the textbook table; for checking minimality.
std::size_t lcsLength(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<std::vector<std::size_t>> table(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = a.size(); i-- > 0;) {
    for (std::size_t j = b.size(); j-- > 0;) {
      table[i][j] = a[i] == b[j] ? table[i + 1][j + 1] + 1 : std::max(table[i + 1][j], table[i][j + 1]);
    }
  }
  return table[0][0];
}

}  // namespace

TEST(TextDiff, SplitLines) {
  using Lines = std::vector<std::string_view>;
  EXPECT_EQ(TextDiff::splitLines(""), Lines{});
  EXPECT_EQ(TextDiff::splitLines("a\nb"), (Lines{"a", "b"}));
  EXPECT_EQ(TextDiff::splitLines("a\r\nb\r\n"), (Lines{"a", "b"}));
  EXPECT_EQ(TextDiff::splitLines("\n"), (Lines{""}));
  EXPECT_EQ(TextDiff::splitLines("a\n\nb"), (Lines{"a", "", "b"}));
  EXPECT_EQ(TextDiff::splitLines("a\rb\r\r\n"), (Lines{"a\rb\r"}));
}

TEST(TextDiff, LinesAndNumbers) {
  const TextDiff diff("a\nx\nb\n", "a\ny\nb");
  const std::vector<TextDiff::Line> expected{
      {Kind::same, "a", 1, 1}, {Kind::removed, "x", 2, std::nullopt}, {Kind::added, "y", std::nullopt, 2}, {Kind::same, "b", 3, 3}};
  EXPECT_EQ(diff.lines, expected);
  EXPECT_EQ(diff.lines[1].id(), "2-0-removed");
  EXPECT_EQ(diff.lines[2].id(), "0-2-added");
  EXPECT_EQ(diff.lines[3].id(), "3-3-same");
  EXPECT_EQ(diff.addedCount(), 1);
  EXPECT_EQ(diff.removedCount(), 1);

  struct Case {
    std::optional<std::string_view> before;
    std::string_view after;
    std::string shape;
  };
  const Case cases[] = {
      {"", "", ""},
      {std::nullopt, "", ""},
      {std::nullopt, "a\nb", "++"},
      {"a\nb\n", "", "--"},
      {"a\nb\n", "a\nb\n", "=="},
      {"a\r\nb\r\n", "a\nb", "=="},
      {"a\nb", "a\nb\n", "=="},
      {"a\nb\n", "c\nd\n", "--++"},
      {"caf\xC3\xA9\n", "cafe\xCC\x81\n", "="},  // canonically equivalent lines
  };
  for (const auto& c : cases) {
    const TextDiff caseDiff(c.before, c.after);
    EXPECT_EQ(shape(caseDiff), c.shape) << c.before.value_or("<absent>") << " / " << c.after;
    EXPECT_EQ(caseDiff.isUnchanged(), c.shape.find_first_not_of('=') == std::string::npos);
  }
  const TextDiff added(std::nullopt, "a\nb");
  EXPECT_EQ(added.lines[1], (TextDiff::Line{Kind::added, "b", std::nullopt, 2}));
}

TEST(TextDiff, ShortestScriptsOnGeneratedTexts) {
  std::mt19937 random(11);
  for (int round = 0; round < 300; ++round) {
    // Small alphabets make many equally short scripts and long shared runs.
    auto lines = [&](int count) {
      std::vector<std::string> out;
      for (int i = 0; i < count; ++i) out.push_back(std::string(1, static_cast<char>('a' + random() % 4)));
      return out;
    };
    const auto a = lines(static_cast<int>(random() % 40));
    const auto b = lines(static_cast<int>(random() % 40));
    const TextDiff diff(joined(a), joined(b));
    ASSERT_EQ(static_cast<std::size_t>(diff.removedCount() + diff.addedCount()), a.size() + b.size() - 2 * lcsLength(a, b));
    // Both texts read back from the diff, with their numbers in order.
    std::vector<std::string> before, after;
    std::set<std::string> ids;
    for (const auto& line : diff.lines) {
      if (line.kind != Kind::added) {
        before.push_back(line.text);
        ASSERT_EQ(line.before, static_cast<int>(before.size()));
      }
      if (line.kind != Kind::removed) {
        after.push_back(line.text);
        ASSERT_EQ(line.after, static_cast<int>(after.size()));
      }
      ASSERT_TRUE(ids.insert(line.id()).second);
    }
    ASSERT_EQ(before, a);
    ASSERT_EQ(after, b);
    // In each changed run every removal comes before the additions.
    for (std::size_t i = 1; i < diff.lines.size(); ++i) {
      ASSERT_FALSE(diff.lines[i - 1].kind == Kind::added && diff.lines[i].kind == Kind::removed) << shape(diff);
    }
  }
}

TEST(TextDiff, Hunks) {
  // 30 lines; `changed` lists the positions replaced by other text.
  auto hunkRanges = [](std::initializer_list<int> changed, int context) {
    std::vector<std::string> a, b;
    for (int i = 0; i < 30; ++i) {
      a.push_back("line " + std::to_string(i));
      b.push_back(std::find(changed.begin(), changed.end(), i) != changed.end() ? "changed " + std::to_string(i) : a.back());
    }
    std::vector<std::pair<std::string, std::string>> ranges;
    for (const auto& hunk : TextDiff(joined(a), joined(b)).hunks(context)) {
      ranges.emplace_back(hunk.lines.front().id(), hunk.lines.back().id());
    }
    return ranges;
  };
  using Ranges = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(hunkRanges({}, 3), Ranges{});
  EXPECT_EQ(hunkRanges({0}, 3), (Ranges{{"1-0-removed", "4-4-same"}}));
  EXPECT_EQ(hunkRanges({29}, 3), (Ranges{{"27-27-same", "0-30-added"}}));
  // A replaced line is two diff lines. Windows that touch share a hunk; between two hunks at
  // least one unchanged line is left out.
  EXPECT_EQ(hunkRanges({10, 17}, 3), (Ranges{{"8-8-same", "21-21-same"}}));
  EXPECT_EQ(hunkRanges({10, 18}, 3), (Ranges{{"8-8-same", "14-14-same"}, {"16-16-same", "22-22-same"}}));
  EXPECT_EQ(hunkRanges({10}, 0), (Ranges{{"11-0-removed", "0-11-added"}}));
  EXPECT_TRUE(TextDiff("a\n", "a\n").hunks(3).empty());
  EXPECT_EQ(TextDiff("a\n", "b\n").hunks(3).front().id(), "1-0-removed");
}

TEST(TextDiff, LinesOutliveTheTextsAndTheDiff) {
  std::optional<TextDiff> diff;
  {
    std::string before = "kept\nold line\n", after = "kept\nnew line\n";
    diff.emplace(before, after);
    before.assign(before.size(), '#');
    after.assign(after.size(), '#');
  }
  const std::vector<TextDiff::Line> expected{
      {Kind::same, "kept", 1, 1}, {Kind::removed, "old line", 2, std::nullopt}, {Kind::added, "new line", std::nullopt, 2}};
  EXPECT_EQ(diff->lines, expected);
  const TextDiff copy = *diff;
  const auto hunks = diff->hunks(0);
  diff.reset();
  EXPECT_EQ(copy.lines, expected);
  ASSERT_EQ(hunks.size(), 1u);
  EXPECT_EQ(std::string(hunks[0].lines[1].text), "new line");
}
