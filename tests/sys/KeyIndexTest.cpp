#include "sys/KeyIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

namespace {

// Erasing moves the slots after the gap back: a key left past a gap it can
// no longer cross is lost. Runs of ids (as items take them), ids of several
// classes landing on each other, and random ones, erased in every order,
// each checked against a plain map after every change.
TEST(KeyIndexTest, EveryKeyStaysFoundAsOthersComeAndGo) {
  std::vector<int> values(64);
  std::mt19937 random(7);
  const struct {
    const char* what;
    std::vector<std::int32_t> keys;
  } cases[] = {
      {"a run", [] {
         std::vector<std::int32_t> k;
         for (int i = 1; i <= 3000; ++i) k.push_back(i);
         return k;
       }()},
      {"runs of four classes", [] {
         std::vector<std::int32_t> k;
         for (std::uint32_t cls : {0u, 14u, 32u, 63u})
           for (std::uint32_t i = 1; i <= 800; ++i) k.push_back(static_cast<std::int32_t>((cls << 26) | i));
         return k;
       }()},
      {"random keys", [&] {
         std::vector<std::int32_t> k;
         for (int i = 0; i < 3000; ++i) k.push_back(static_cast<std::int32_t>(random()));
         return k;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    KeyIndex<std::int32_t, int> index;
    std::map<std::int32_t, int*> expected;
    std::vector<std::int32_t> order = c.keys;
    for (std::size_t i = 0; i < order.size(); ++i) {
      index.Set(order[i], &values[i % values.size()]);
      expected[order[i]] = &values[i % values.size()];
    }
    std::shuffle(order.begin(), order.end(), random);
    auto check = [&] {
      ASSERT_EQ(index.size(), expected.size());
      for (std::int32_t key : c.keys) {
        const auto it = expected.find(key);
        ASSERT_EQ(index.Find(key), it == expected.end() ? nullptr : it->second) << key;
      }
    };
    for (std::size_t i = 0; i < order.size(); ++i) {
      EXPECT_EQ(index.Erase(order[i]), expected.erase(order[i]) == 1);
      if (i % 97 == 0) check();
      // Half of them come back, under another value.
      if (i % 2 == 0) {
        index.Set(order[i], &values[(i + 1) % values.size()]);
        expected[order[i]] = &values[(i + 1) % values.size()];
      }
    }
    check();
    const std::int32_t other = c.keys.front() ^ 0x40000000;
    EXPECT_EQ(index.Erase(other), expected.erase(other) == 1);
  }
}

// A small table's runs of slots wrap past its end, where the gap's test
// turns round: many tables of a few random keys, each key erased in turn.
TEST(KeyIndexTest, KeysStayFoundInRunsThatWrapRoundTheTable) {
  std::mt19937 random(11);
  int value = 0;
  for (int round = 0; round < 3000; ++round) {
    KeyIndex<std::int32_t, int> index;
    std::vector<std::int32_t> keys;
    for (int i = 0; i < 7; ++i) {
      keys.push_back(static_cast<std::int32_t>(random()));
      index.Set(keys.back(), &value);
    }
    std::shuffle(keys.begin(), keys.end(), random);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      ASSERT_TRUE(index.Erase(keys[i]));
      for (std::size_t k = i + 1; k < keys.size(); ++k) ASSERT_EQ(index.Find(keys[k]), &value) << round;
    }
  }
}

}  // namespace
