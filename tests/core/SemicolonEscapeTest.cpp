#include "core/SemicolonEscape.h"

#include <gtest/gtest.h>

namespace {

struct EscapeCase {
  const char* text;
  const char* result;
};

TEST(EncodeSemicolons, ReplacesEverySemicolon) {
  const EscapeCase cases[] = {{"", ""}, {"a;b", "a&cb"}, {";;", "&c&c"}, {"plain", "plain"}, {"R&co", "R&co"}};
  for (const EscapeCase& c : cases) EXPECT_EQ(EncodeSemicolons(c.text), c.result) << c.text;
}

TEST(DecodeSemicolons, ReplacesEveryLowerCaseEscape) {
  const EscapeCase cases[] = {{"", ""}, {"a&cb", "a;b"}, {"&c&c", ";;"}, {"plain", "plain"},
                        {"R&co", "R;o"}, {"&&cc", "&;c"}, {"&C", "&C"}};
  for (const EscapeCase& c : cases) EXPECT_EQ(DecodeSemicolons(c.text), c.result) << c.text;
}

TEST(SemicolonEscape, FieldsWithSemicolonsSurviveALine) {
  const AnsiString field = "x := 1; y := 2;";
  EXPECT_EQ(EncodeSemicolons(field).find(';'), AnsiString::npos);
  EXPECT_EQ(DecodeSemicolons(EncodeSemicolons(field)), field);
}

}  // namespace
