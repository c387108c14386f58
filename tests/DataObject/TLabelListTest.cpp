/*
 * Checks TLabelList. Add sums the values of exactly equal texts into the entry added first, and
 * puts new texts last. Copies and moves are independent of their sources. Long lists, however they
 * were built, sum as a search from the start would, and in time linear in the number of adds.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "DataObject/TLabelList.h"

namespace kartlo {
namespace {

struct Entry {
  std::string text;
  double value;
};

void ExpectEntries(const TLabelList& list, const std::vector<Entry>& expected) {
  // numLabels and labels.size() are both public, so both are checked against the expected count.
  ASSERT_EQ(list.numLabels, static_cast<int>(expected.size()));
  ASSERT_EQ(list.labels.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("entry " + std::to_string(i));
    EXPECT_EQ(list.labels[i].text, expected[i].text);
    // Exact comparison holds because every value here is a sum of binary fractions, such as 1 +
    // 0.25 = 1.25 or 0.5 − 0.5 = 0.
    EXPECT_EQ(list.labels[i].value, expected[i].value);
  }
}

TEST(TLabelList, AddSumsExactTextsAndKeepsFirstAddedOrder) {
  struct Case {
    const char* name;
    std::vector<Entry> adds;
    std::vector<Entry> expected;
  };
  const Case cases[] = {
      {"nothing added", {}, {}},
      {"same text twice sums", {{"A", 1}, {"A", 1}}, {{"A", 2}}},
      {"case-sensitive texts stay apart", {{"A", 1}, {"a", 1}}, {{"A", 1}, {"a", 1}}},
      {"new text goes last", {{"A", 1}, {"B", 0.5}}, {{"A", 1}, {"B", 0.5}}},
      {"sum keeps the entry's first place",
       {{"A", 1}, {"B", 0.5}, {"C", 2}, {"A", 0.25}, {"B", -0.5}},
       {{"A", 1.25}, {"B", 0}, {"C", 2}}},
      {"prefix is not a match",
       {{"AB", 1}, {"A", 1}, {"ABC", 1}},
       {{"AB", 1}, {"A", 1}, {"ABC", 1}}},
      {"empty text is a text", {{"", 1}, {"", 2}}, {{"", 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLabelList list;
    for (const Entry& add : c.adds) list.Add(add.text.c_str(), add.value);
    ExpectEntries(list, c.expected);
  }
}

TEST(TLabelList, ConstructorsAndClear) {
  ExpectEntries(TLabelList(), {});
  std::string text = "cat";
  TLabelList one(text.c_str(), 1.5);
  // Changing the source string after construction must not change the entry.
  text[0] = 'b';  // the list keeps its own copy
  ExpectEntries(one, {{"cat", 1.5}});
  one.Clear();
  ExpectEntries(one, {});
}

TEST(TLabelList, CopiesAreIndependent) {
  TLabelList source("A", 1);
  source.Add("B", 2);
  TLabelList copy(source);
  copy.Add("A", 10);
  // Renaming an entry in the copy must leave the source's texts as they were.
  copy.labels[1].text = "Z";
  ExpectEntries(source, {{"A", 1}, {"B", 2}});
  ExpectEntries(copy, {{"A", 11}, {"Z", 2}});

  TLabelList assigned("X", 5);
  assigned = source;
  source.Add("C", 3);
  ExpectEntries(assigned, {{"A", 1}, {"B", 2}});
}

TEST(TLabelList, AssignmentEdgeCases) {
  TLabelList list("A", 1);
  list.Add("B", 2);
  TLabelList& alias = list;
  // Self-assignment through an alias keeps both entries.
  list = alias;
  ExpectEntries(list, {{"A", 1}, {"B", 2}});

  list = TLabelList();
  ExpectEntries(list, {});

  TLabelList moved("M", 4);
  TLabelList target(std::move(moved));
  ExpectEntries(target, {{"M", 4}});
  ExpectEntries(moved, {});  // NOLINT(bugprone-use-after-move): a moved-from list is empty

  TLabelList other("N", 1);
  target = std::move(other);
  ExpectEntries(target, {{"N", 1}});
  EXPECT_EQ(other.numLabels, 0);  // NOLINT(bugprone-use-after-move)
}

/// "L0", "L1", ...
std::string Label(int i) { return "L" + std::to_string(i); }

// Long lists find their texts through an index: whatever way a list came to be long (added
// to, copied, moved, filled directly), adding finds the entry a search from the start finds.
TEST(TLabelList, LongListsSumAsShortOnesDo) {
  // The same 40 labels are built six ways; each list then gets every label again in reverse order,
  // plus one new text.
  TLabelList added;
  for (int i = 0; i < 40; ++i) added.Add(Label(i).c_str(), 1);
  TLabelList copied(added);
  TLabelList assigned;
  assigned = added;
  TLabelList source(added);
  TLabelList moved(std::move(source));
  TLabelList filled;
  // Filled without Add, yet the later Adds must still find these 40 texts and sum into them.
  for (int i = 0; i < 40; ++i) filled.labels.emplace_back(Label(i), 1);
  filled.numLabels = 40;
  TLabelList cleared(added);
  cleared.Clear();
  for (int i = 0; i < 40; ++i) cleared.Add(Label(i).c_str(), 1);
  struct Case {
    const char* name;
    TLabelList* list;
  };
  const Case cases[] = {{"added", &added},   {"copied", &copied}, {"assigned", &assigned},
                        {"moved", &moved},   {"filled", &filled}, {"cleared", &cleared}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each of these adds finds an existing entry, so every label ends at 1 + 0.5 = 1.5, and "new"
    // goes last.
    for (int i = 39; i >= 0; --i) c.list->Add(Label(i).c_str(), 0.5);
    c.list->Add("new", 2);
    std::vector<Entry> expected;
    for (int i = 0; i < 40; ++i) expected.push_back({Label(i), 1.5});
    expected.push_back({"new", 2});
    ExpectEntries(*c.list, expected);
  }
}

// Adding n labels takes time in proportion to n: 300,000 texts, each added twice, finish far
// inside the guard, where a search of the whole list for each would take many minutes.
TEST(TLabelList, ManyLabelsTakeLinearTime) {
  // EXPECT_EXIT runs the block in a child process; alarm(60) ends that child with SIGALRM if it
  // runs past a minute, which fails ExitedWithCode(0).
  EXPECT_EXIT(
      {
        ::alarm(60);
        constexpr int kCount = 300000;
        TLabelList list;
        for (int i = 0; i < kCount; ++i) list.Add(Label(i).c_str(), 1);
        for (int i = kCount - 1; i >= 0; --i) list.Add(Label(i).c_str(), 0.25);
        bool right = list.numLabels == kCount;
        for (int i = 0; right && i < kCount; ++i) {
          // An entry is right only with its own text in its first-added place and a value of 1 +
          // 0.25 = 1.25, after the second round of adds in reverse order.
          const TLabel& label = list.labels[static_cast<std::size_t>(i)];
          right = label.text == Label(i) && label.value == 1.25;
        }
        std::exit(right ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kartlo
