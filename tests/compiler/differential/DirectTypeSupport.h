#pragma once
// Pieces the direct-type programs are made of, and the verdicts they are
// held to: one spelling, so the value and the verdict tests build alike.
#include "HostRun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace directtype {

// TYPE name : base [:= initial]
inline hostrun::DataType Direct(const std::string& name, const std::string& base, const std::string& initial = "") {
  hostrun::DataType d{name};
  d.directType = base;
  d.initial = initial;
  return d;
}

// TYPE name : <base's type code> (low..high)
inline hostrun::DataType Subrange(const std::string& name, int baseCode, __int128 low, __int128 high) {
  hostrun::DataType d{name};
  d.subrangeBase = baseCode;
  d.low = low;
  d.high = high;
  return d;
}

// A variable of a user type, read back as `leaf` at `access`; with no leaf
// it is not read back (its members are, once the caller names them).
inline hostrun::Variable OfType(const std::string& name, const std::string& type, int leaf,
                                const std::string& access = "") {
  hostrun::Variable v{name, 0};
  v.userType = type;
  if (leaf) v.leaves = {{access, leaf, 0, false}};
  return v;
}

inline hostrun::RunOptions OneCycle() {
  hostrun::RunOptions options;
  options.cycles = 1;
  return options;
}

// A row with no message id builds clean and runs; one with an id is refused
// with that message first, and with `onlyThatMessage` with no other.
template <typename Rows>
void ExpectVerdicts(const Rows& rows, const std::vector<hostrun::Program>& programs,
                    const std::vector<hostrun::Outcome>& outcomes, bool onlyThatMessage) {
  for (std::size_t i = 0; i < programs.size(); ++i) {
    std::string all;
    for (const auto& m : outcomes[i].messages) all += "\n  " + m;
    if (*rows[i].id == 0) {
      EXPECT_TRUE(outcomes[i].messages.empty()) << rows[i].body << all;
      EXPECT_TRUE(outcomes[i].ran) << rows[i].body << "\n" << outcomes[i].failure.substr(0, 3000);
      continue;
    }
    ASSERT_FALSE(outcomes[i].messages.empty()) << rows[i].body << " ran: " << outcomes[i].ran;
    EXPECT_EQ(outcomes[i].messages[0].substr(0, 5), rows[i].id) << rows[i].body << all;
    if (onlyThatMessage) {
      for (const std::string& m : outcomes[i].messages) EXPECT_EQ(m.substr(0, 5), rows[i].id) << rows[i].body << all;
    }
  }
}

}  // namespace directtype
