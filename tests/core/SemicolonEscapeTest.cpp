#include "core/SemicolonEscape.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  const char* text;
  const char* result;
};

TEST(EncodeSemicolons, ReplacesEverySemicolon) {
  const Case cases[] = {{"", ""}, {"a;b", "a&cb"}, {";;", "&c&c"}, {"plain", "plain"}, {"R&co", "R&co"}};
  for (const Case& c : cases) EXPECT_EQ(EncodeSemicolons(c.text), c.result) << c.text;
}

TEST(DecodeSemicolons, ReplacesEveryLowerCaseEscape) {
  const Case cases[] = {{"", ""}, {"a&cb", "a;b"}, {"&c&c", ";;"}, {"plain", "plain"},
                        {"R&co", "R;o"}, {"&&cc", "&;c"}, {"&C", "&C"}};
  for (const Case& c : cases) EXPECT_EQ(DecodeSemicolons(c.text), c.result) << c.text;
}

TEST(SemicolonEscape, FieldsWithSemicolonsSurviveALine) {
  const AnsiString field = "x := 1; y := 2;";
  EXPECT_EQ(EncodeSemicolons(field).find(';'), AnsiString::npos);
  EXPECT_EQ(DecodeSemicolons(EncodeSemicolons(field)), field);
}

}  // namespace
