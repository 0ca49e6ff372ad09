// The emitters' text against a std::string given the same edits: pieces of
// every length up to and beyond the text's inline room, and the inserts and
// replacements the emitters make before and after it moves to the heap.
#include "compiler/codegen/CodeText.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

std::string Piece(std::size_t n) {
  std::string piece;
  for (std::size_t i = 0; i < n; ++i) piece += static_cast<char>('a' + (n + i) % 26);
  return piece;
}

TEST(CodeText, EditsAsAStringEditsThem) {
  for (std::size_t start : {0u, 30u, 47u, 48u, 200u}) {
    CodeText text;
    std::string model;
    text += Piece(start);
    model += Piece(start);
    for (std::size_t n : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 40u, 100u}) {
      text += Piece(n);
      model += Piece(n);
      text += '.';
      model += '.';
      ASSERT_EQ(text.view(), model) << start << " + " << n;
    }
    // An address made a value, a glued operand's space, a CASE selector put
    // before its branches (here a piece of the text itself), a label's ELSE.
    text.insert(0, "*(");
    model.insert(0, "*(");
    text += ')';
    model += ')';
    text.insert(5, 1, ' ');
    model.insert(5, 1, ' ');
    text.insert(text.size() / 2, text.view().substr(1, 20));
    model.insert(model.size() / 2, model.substr(1, 20));
    text.replace(3, 5, "default");
    model.replace(3, 5, "default");
    EXPECT_EQ(text.view(), model) << start;
    EXPECT_EQ(text.substr(7, 9), model.substr(7, 9));
    EXPECT_EQ(text.find('.'), model.find('.'));
    EXPECT_EQ(text.back(), model.back());
    text.resize(start + 3);
    model.resize(start + 3);
    EXPECT_EQ(text.str(), model);

    CodeText copy = text;
    CodeText moved = std::move(copy);
    EXPECT_EQ(moved.view(), model) << start;
    EXPECT_TRUE(copy.empty());
    copy += "reused";
    EXPECT_EQ(copy.view(), "reused");
  }
}

}  // namespace
