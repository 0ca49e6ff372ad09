#include "editors/grid/VarGridIndex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using vargrid::ContainsFolded;
using vargrid::TNameCounts;
using vargrid::TPointerSet;
using vargrid::TTextIndex;

TEST(VarGridIndex, FoldedTextsMatchInAnyCaseAndTheFirstValueStays) {
  // Windows-1252: e acute (0xE9) and its upper case (0xC9), s caron (0x9A / 0x8A).
  const std::vector<std::string> keys = {"Motor", "MOTOR", "caf\xE9", "\x9A" "X", ""};
  TTextIndex folded(keys.size(), true);
  for (std::size_t i = 0; i < keys.size(); ++i) folded.Get(keys[i], static_cast<int>(i));
  struct Case {
    std::string Text;
    int Expected;  // -1: absent
  } cases[] = {{"motor", 0}, {"MoToR", 0}, {"CAF\xC9", 2}, {"\x8Ax", 3}, {"", 4}, {"Moto", -1}, {"Motors", -1}};
  for (const Case& c : cases) {
    const int* value = folded.Find(c.Text);
    if (c.Expected < 0) EXPECT_EQ(value, nullptr) << c.Text;
    else ASSERT_NE(value, nullptr) << c.Text;
    if (value && c.Expected >= 0) {
      EXPECT_EQ(*value, c.Expected) << c.Text;
    }
  }

  TTextIndex exact(keys.size(), false);
  for (const std::string& key : keys) ++exact.Get(key, 0);
  EXPECT_EQ(*exact.Find("Motor"), 1);
  EXPECT_EQ(exact.Find("motor"), nullptr);
}

TEST(VarGridIndex, GrowsPastTheCountItWasMadeForWithoutLosingEntries) {
  std::vector<std::string> keys;
  for (int i = 0; i < 5000; ++i) keys.push_back("V" + std::to_string(i));
  TTextIndex index(4, true);
  for (std::size_t i = 0; i < keys.size(); ++i) ++index.Get(keys[i], static_cast<int>(i));
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const int* value = index.Find("v" + std::to_string(i));
    ASSERT_NE(value, nullptr) << i;
    EXPECT_EQ(*value, static_cast<int>(i) + 1);
  }
}

TEST(VarGridIndex, PointerSetHoldsExactlyTheLastAssignedItems) {
  std::vector<int> storage(3000);
  std::vector<int*> first, second;
  for (std::size_t i = 0; i < storage.size(); ++i) (i % 2 ? second : first).push_back(&storage[i]);
  first.push_back(nullptr);
  TPointerSet set;
  EXPECT_FALSE(set.Contains(&storage[0]));
  set.Assign(first);
  EXPECT_TRUE(set.Contains(&storage[0]));
  EXPECT_FALSE(set.Contains(&storage[1]));
  EXPECT_FALSE(set.Contains(nullptr));
  set.Assign(second);
  for (std::size_t i = 0; i < storage.size(); ++i) EXPECT_EQ(set.Contains(&storage[i]), i % 2 == 1) << i;

  // Grown one item at a time past the size it was made for; a second insert says so.
  set.Reset(2);
  for (int& item : storage) EXPECT_TRUE(set.Insert(&item));
  EXPECT_FALSE(set.Insert(&storage[1234]));
  EXPECT_FALSE(set.Insert(nullptr));
  for (int& item : storage) EXPECT_TRUE(set.Contains(&item));
}

TEST(VarGridIndex, PointerSetErasesAnyItemAndStillFindsTheOthers) {
  // Filled to the half its table holds, so that items share probe runs.
  std::vector<int> storage(2048);
  TPointerSet set;
  set.Reset(storage.size());
  for (int& item : storage) set.Insert(&item);
  for (std::size_t i = 0; i < storage.size(); i += 3) EXPECT_TRUE(set.Erase(&storage[i])) << i;
  EXPECT_FALSE(set.Erase(&storage[0]));
  EXPECT_FALSE(set.Erase(nullptr));
  for (std::size_t i = 0; i < storage.size(); ++i) EXPECT_EQ(set.Contains(&storage[i]), i % 3 != 0) << i;
  for (std::size_t i = 0; i < storage.size(); i += 3) EXPECT_TRUE(set.Insert(&storage[i])) << i;
  for (int& item : storage) EXPECT_TRUE(set.Contains(&item));
}

TEST(VarGridIndex, NameCountsFollowAddsAndRemovesAsTheTableGrows) {
  TNameCounts counts;
  EXPECT_EQ(counts.Count("A"), 0u);
  counts.Remove("A");
  counts.Reset(2);
  for (int i = 0; i < 3000; ++i) counts.Add("N" + std::to_string(i % 1000));
  for (int i = 0; i < 1000; i += 2) counts.Remove("N" + std::to_string(i));
  // Renames without end: names counted and then gone, through many growths.
  for (int i = 0; i < 20000; ++i) {
    counts.Add("R" + std::to_string(i));
    counts.Remove("R" + std::to_string(i));
  }
  counts.Remove("never added");
  struct Case {
    const char* Name;
    std::uint32_t Expected;
  } cases[] = {{"N6", 2}, {"N7", 3}, {"N999", 3}, {"n7", 0}, {"N1000", 0}, {"R5", 0}, {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(counts.Count(c.Name), c.Expected) << c.Name;
  counts.Add("");
  EXPECT_EQ(counts.Count(""), 1u);
}

TEST(VarGridIndex, ContainsFoldedFindsAnUpperCasedKeyAnywhere) {
  struct Case {
    const char* Text;
    const char* Key;
    bool Expected;
  } cases[] = {{"Motor_12", "R_1", true}, {"motor", "MOTOR", true}, {"%mw12", "MW1", true}, {"abc", "", true},
               {"", "A", false},          {"ab", "ABC", false},     {"caf\xE9", "\xC9", true}, {"abab", "BAC", false}};
  for (const Case& c : cases) EXPECT_EQ(ContainsFolded(c.Text, c.Key), c.Expected) << c.Text << " / " << c.Key;
}
