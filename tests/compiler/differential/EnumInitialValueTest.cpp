// An enumerated variable starts at the value its declaration gives, named
// alone or qualified by its type, wherever it is declared; a value that is
// no value of the type is refused by a message naming both.
#include "HostRun.h"

#include <gtest/gtest.h>

namespace {

using hostrun::Program;

class EnumInitialValue : public hostrun::HostRunTest {
 protected:
  // Light (Red, Green, Yellow) and Other (Blue, Red) of program `name`,
  // with a variable L of Light declared with `initial`, a structure whose
  // member M starts at `initial` and a function whose local does.
  static Program WithInitial(const std::string& name, const std::string& initial) {
    const std::string light = name + "_LIGHT";
    Program p{name,
              {{"L", 4, false, 0, 0, {}, light, {{"", 4, 0, false}}, initial},
               {"S", 0, false, 0, 0, {}, name + "_REC", {{".M", 4, 0, false}}},
               {"F", 4}},
              "f := " + name + "_F(n := 1);"};
    p.types.push_back({light, true, {"Red", "Green", "Yellow"}});
    p.types.push_back({name + "_OTHER", true, {"Blue", "Red"}});
    p.types.push_back({name + "_REC", false, {}, {{"M", 0x10, light, "", initial}}});
    p.functions.push_back({name + "_F", 4, {{"N", 0x01, "INT"}, {"K", 0x10, light, "", initial}},
                           "CASE k OF " + light + "#Red: " + name + "_F := 10; " + light + "#Green: " + name +
                               "_F := 11; " + light + "#Yellow: " + name + "_F := 12; END_CASE;"});
    return p;
  }
  static std::string Qualified(const std::string& name, const std::string& text) {
    std::string out = text;
    for (const char* type : {"LIGHT", "OTHER"})
      for (std::size_t at; (at = out.find(type)) != std::string::npos && (at == 0 || out[at - 1] != '_');)
        out.replace(at, std::string(type).size(), name + "_" + type);
    return out;
  }
};

TEST_F(EnumInitialValue, StartsAtTheDeclaredValue) {
  struct Row {
    const char* initial;
    std::uint64_t expected;
  };
  const Row rows[] = {{"Green", 1}, {"yellow", 2}, {"LIGHT#Yellow", 2}, {"LIGHT#Red", 0}, {"", 0}};
  std::vector<Program> programs;
  for (const Row& row : rows) {
    const std::string name = "P" + std::to_string(programs.size());
    programs.push_back(WithInitial(name, Qualified(name, row.initial)));
  }
  hostrun::RunOptions options;
  options.cycles = 1;
  const auto outcomes = Run(programs, options);
  for (std::size_t i = 0; i < programs.size(); ++i) {
    ASSERT_TRUE(outcomes[i].messages.empty()) << rows[i].initial << "\n" << outcomes[i].messages[0];
    ASSERT_TRUE(outcomes[i].ran) << rows[i].initial << "\n" << outcomes[i].failure << "\n" << generated[i];
    EXPECT_EQ(outcomes[i].cycles[0][0], rows[i].expected) << rows[i].initial;
    EXPECT_EQ(outcomes[i].cycles[0][1], rows[i].expected) << rows[i].initial;
    EXPECT_EQ(outcomes[i].cycles[0][2], rows[i].expected + 10) << rows[i].initial << "\n" << generated[i];
  }
}

// The build's own refusal, where no check of the declarations ran before:
// the variable's start value is said by name with its type.
TEST_F(EnumInitialValue, OtherValuesAreRefusedByName) {
  const char* const refused[] = {"0", "Blue", "OTHER#Red", "LIGHT#Blue", "LIGHT#", "#Red"};
  for (const char* initial : refused) {
    Program p = WithInitial("P", Qualified("P", initial));
    // The variable alone carries the value.
    p.types[2].members[0].initial.clear();
    p.functions[0].vars[1].initial.clear();
    hostrun::RunOptions options;
    options.cycles = 1;
    Run({p}, options);
    std::vector<std::string> texts;
    for (const auto& m : services.Compile)
      if (m.Id == 38421) texts.push_back(m.Text1 + ": " + m.Text3);
    ASSERT_EQ(texts.size(), 1u) << initial;
    EXPECT_EQ(texts[0], "L: Invalid initial value '" + Qualified("P", initial) + "' for type 'P_LIGHT'.");
  }
}

}  // namespace

namespace {

// A library's enumeration beside a project's of its name, started by a
// program variable's declaration and a global's: the value is the library
// type's, named alone or by the type's bare name, as the declaration's type
// is the library's.
TEST_F(EnumInitialValue, LibraryValueIsItsTypesOwn) {
  for (const char* initial : {"Hold", "P0_LIGHT#Hold", "p0_light#hold"}) {
    Program p{"P0",
              {{"L", 4, false, 0, 0, {}, "P0_NS.P0_LIGHT", {{"", 4, 0, false}}, initial},
               {"G", 4, false, 0, 0, {}, "P0_NS.P0_LIGHT", {{"", 4, 0, false}}}},
              "l := l;"};
    p.vars[1].external = true;
    p.globals.push_back({"G", 0x40, "P0_NS.P0_LIGHT", "", initial});
    p.libraries.push_back({"P0_LIB", "P0_NS", {{"P0_LIGHT", true, {"Red", "Hold"}}}, {}});
    // The project's Hold is another number: a value read as the project's shows.
    p.types.push_back({"P0_LIGHT", true, {"Blue", "Green", "Hold"}});
    hostrun::RunOptions options;
    options.cycles = 1;
    const auto outcomes = Run({p}, options);
    ASSERT_TRUE(outcomes[0].messages.empty()) << initial << "\n" << outcomes[0].messages[0];
    ASSERT_TRUE(outcomes[0].ran) << initial << "\n" << outcomes[0].failure;
    EXPECT_EQ(outcomes[0].cycles[0], (std::vector<std::uint64_t>{1, 1})) << initial;
  }
}

}  // namespace
