// Random texts of every character class (ASCII, characters Windows-1252 has
// a byte for, BMP characters it has none for, characters past the 16-bit
// ones), each written in one of the forms its quotes take (the character
// as the user's UTF-8 file holds it, $hhhh, $hh, the doubled $), in every
// place a text literal stands: a STRING's or a WSTRING's assignment and
// start value, a comparison, a function input, CONCAT, FIND and LEN. The
// programs are read from a project file and run on the host; each value is
// the test's own reading of the literal: a WSTRING holds the code points,
// a STRING their Windows-1252 bytes, and what a type cannot hold is refused
// by name.
#include "HostRun.h"
#include "sys/Encoding.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using hostrun::Leaf;
using hostrun::Program;
using hostrun::Variable;

struct Character {
  char32_t code;
  int ansi;  // its Windows-1252 byte, -1 for none
};

// Every class, a few of each; the bytes are the code page's own table.
const Character kCharacters[] = {
    {'a', 'a'},      {'Z', 'Z'},      {'7', '7'},      {' ', ' '},      {'$', '$'},      {'\'', '\''},
    {'"', '"'},      {0xE9, 0xE9},    {0xFF, 0xFF},    {0x20AC, 0x80},  {0x160, 0x8A},   {0x2030, 0x89},
    {0x3A9, -1},     {0x6F22, -1},    {0x416, -1},     {0x2603, -1},    {0x80, -1},      {0x1F600, -1},
    {0x1D11E, -1},
};

std::string Utf8(char32_t cp) {
  std::string out;
  AppendCodePointUtf8(out, cp);
  return out;
}

std::string Hex(unsigned value, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*X", digits, value);
  return buf;
}

// One character inside a literal of the quotes `dq`, in a form those quotes
// read as that character, drawn by `pick`.
std::string Written(const Character& c, bool dq, std::mt19937& random) {
  if (c.code == '$') return "$$";
  if (c.code == (dq ? '"' : '\'')) return dq ? "$\"" : "$'";
  const bool escape = std::uniform_int_distribution<int>(0, 2)(random) == 0;
  if (escape && dq && c.code <= 0xFFFF) return "$" + Hex(static_cast<unsigned>(c.code), 4);
  if (escape && !dq && c.ansi >= 0) return "$" + Hex(static_cast<unsigned>(c.ansi), 2);
  return Utf8(c.code);
}

enum Place { kAssign, kStart, kCompare, kInput, kConcat, kFind, kLen, kPlaces };
const char* const kPlaceNames[] = {"assignment", "start value", "comparison", "function input", "CONCAT", "FIND", "LEN"};

struct Case {
  std::string literal;
  std::vector<Character> text;
  bool dq = false;
  bool wide = false;  // the place's type: WSTRING, else STRING
  Place place = kAssign;
  char32_t refused = 0;  // the character a refusal names, 0 for none
  std::string What() const {
    return std::string(kPlaceNames[place]) + (wide ? " of a WSTRING: " : " of a STRING: ") + literal;
  }
};

// The first character of the literal its place cannot hold, 0 for none.
char32_t RefusedIn(const Case& c) {
  for (const Character& ch : c.text) {
    // A single-quoted literal is a STRING's, wherever it goes.
    if ((!c.wide || !c.dq) && ch.ansi < 0) return ch.code;
    if (c.wide && ch.code > 0xFFFF) return ch.code;
  }
  return 0;
}

constexpr int kMaxText = 5;

// The program of a case: W and S hold what the place gave, N a count, R a verdict.
Program ProgramOf(const Case& c, const std::string& name) {
  std::vector<Leaf> units, bytes;
  for (int i = 0; i <= kMaxText + 1; ++i) {
    units.push_back({"[" + std::to_string(i) + "]", 7, 0, false});
    bytes.push_back({"[" + std::to_string(i) + "]", 6, 0, false});
  }
  Program p{name,
            {{"W", 21, false, 0, 0, {}, "", units},
             {"S", 16, false, 0, 0, {}, "", bytes},
             {"N", 3, false, 0, 0, {0}},
             {"R", 1, false, 0, 0, {0}}},
            ""};
  const std::string target = c.wide ? "w" : "s";
  // The same text in the form no reading of raw characters takes part in.
  std::string escaped;
  for (const Character& ch : c.text)
    escaped += c.wide ? "$" + Hex(static_cast<unsigned>(ch.code), 4) : "$" + Hex(static_cast<unsigned>(ch.ansi), 2);
  escaped = c.wide ? "\"" + escaped + "\"" : "'" + escaped + "'";
  switch (c.place) {
    case kAssign: p.body = target + " := " + c.literal + ";"; break;
    case kStart:
      p.vars[c.wide ? 0 : 1].declaredInitial = c.literal;
      p.body = "n := 1;";
      break;
    case kCompare:
      p.body = target + " := " + escaped + ";\nr := " + target + " = " + c.literal + " AND " + c.literal + " = " +
               target + ";";
      break;
    case kInput:
      p.functions.push_back({name + "_F", c.wide ? 21 : 16, {{"X", 0x01, c.wide ? "WSTRING" : "STRING"}}, name + "_F := x;"});
      p.body = target + " := " + name + "_F(x := " + c.literal + ");";
      break;
    case kConcat: p.body = "s := CONCAT('x', " + c.literal + ");"; break;
    case kFind: p.body = "s := CONCAT('##', " + c.literal + ");\nn := FIND(s, " + c.literal + ");"; break;
    case kLen: p.body = "n := LEN(" + c.literal + ");"; break;
    default: break;
  }
  return p;
}

class TextCharacters : public hostrun::HostRunTest {};

TEST_F(TextCharacters, EveryClassInEveryPlaceReadsAsItsCharacters) {
  std::mt19937 random(20270102);
  std::vector<Case> cases;
  for (int n = 0; n < 7 * 300; ++n) {
    Case c;
    c.place = static_cast<Place>(n % kPlaces);
    c.dq = std::uniform_int_distribution<int>(0, 1)(random) == 1;
    // CONCAT and FIND are given a STRING first, which makes them the STRING
    // ones; LEN takes the literal's own type.
    c.wide = c.place == kLen ? c.dq : c.place < kConcat && (n / kPlaces) % 2 == 1;
    const int length = std::uniform_int_distribution<int>(1, kMaxText)(random);
    for (int i = 0; i < length; ++i)
      c.text.push_back(kCharacters[std::uniform_int_distribution<std::size_t>(0, std::size(kCharacters) - 1)(random)]);
    std::string inside;
    for (const Character& ch : c.text) inside += Written(ch, c.dq, random);
    c.literal = c.dq ? "\"" + inside + "\"" : "'" + inside + "'";
    c.refused = RefusedIn(c);
    cases.push_back(std::move(c));
  }
  std::vector<Program> programs;
  for (const Case& c : cases) programs.push_back(ProgramOf(c, "P" + std::to_string(programs.size())));
  hostrun::RunOptions options;
  options.cycles = 1;
  options.fromProjectFile = true;
  options.addItems = [](TCustomXItem* folder) {
    hostrun::AddConcat(folder);
    hostrun::AddLen(folder);
    hostrun::AddFind(folder);
  };
  const auto outcomes = Run(programs, options);
  int refused = 0, ran = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const auto& o = outcomes[i];
    if (c.refused != 0) {
      ++refused;
      // Said by whichever check of the place says it, naming the character.
      const std::string named = "(U+" + Hex(static_cast<unsigned>(c.refused), 4) + ")";
      bool said = false;
      for (const std::string& m : o.messages) said = said || m.find(named) != std::string::npos;
      EXPECT_TRUE(said) << c.What() << "\n" << (o.messages.empty() ? "no message" : o.messages[0]);
      continue;
    }
    ASSERT_TRUE(hostrun::CompiledAndRan(o, generated[i])) << c.What();
    ++ran;
    const std::vector<std::uint64_t>& v = o.cycles[0];
    const std::size_t w = 0, s = kMaxText + 2, n = 2 * (kMaxText + 2), r = n + 1;
    std::vector<std::uint64_t> units, bytes;
    for (const Character& ch : c.text) {
      units.push_back(ch.code);
      bytes.push_back(static_cast<std::uint64_t>(ch.ansi));
    }
    units.push_back(0);
    bytes.push_back(0);
    // A STRING's bytes are C chars, which the driver reads with their sign.
    const auto got = [&](std::size_t from, std::size_t count) {
      std::vector<std::uint64_t> out(v.begin() + static_cast<std::ptrdiff_t>(from),
                                     v.begin() + static_cast<std::ptrdiff_t>(from + count));
      if (from == s)
        for (std::uint64_t& b : out) b &= 0xFF;
      return out;
    };
    switch (c.place) {
      case kAssign:
      case kStart:
      case kInput:
        if (c.wide) EXPECT_EQ(got(w, units.size()), units) << c.What();
        else EXPECT_EQ(got(s, bytes.size()), bytes) << c.What();
        break;
      case kCompare: EXPECT_EQ(v[r], 1u) << c.What(); break;
      case kConcat:
        bytes.insert(bytes.begin(), 'x');
        EXPECT_EQ(got(s, bytes.size()), bytes) << c.What();
        break;
      case kFind: EXPECT_EQ(v[n], 3u) << c.What(); break;
      case kLen: EXPECT_EQ(v[n], c.text.size()) << c.What(); break;
      default: break;
    }
  }
  // The draw reaches both verdicts in every place.
  EXPECT_GT(refused, 250);
  EXPECT_GT(ran, 750);
}

}  // namespace
