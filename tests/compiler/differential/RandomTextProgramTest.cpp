// Random ST programs over texts, a seed each: STRING variables of several
// declared lengths and WSTRING ones, FUNCTIONs with STRING and WSTRING
// results and text in-outs, a block's text in-out, block instances given to
// a FUNCTION's and a block's in-out, and VAR CONSTANT of every elementary
// type. Each program is one the check accepts: it must compile with the
// target's strict flags and run clean under the address and
// undefined-behaviour sanitizers, and the values the generator follows (each
// text's length and whether it holds the text the generator expects, the
// calls' lengths and counts) must come out. A fixed set of seeds runs with
// the other tests; any range runs on demand:
//   ORV_ST_TEXT_SEEDS=first:count build/default/tests/test_compiler_differential
//     --gtest_filter=RandomTextPrograms.SeedRangeFromTheEnvironment
#include "HostRun.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>

namespace {

using hostrun::Program;

constexpr int kResults = 12;  // V0..V11, each set by at most one statement

// Both a variable the program declares and the generator's model of it: value is changed alongside
// each emitted statement, so it holds what the variable should hold at that point of the body.
struct Text {
  std::string name;
  bool wide = false;
  int length = 0;  // declared, 0 for the type's default
  std::string value;
  // Characters the variable can hold: 5 for a declared 5, and with length 0 it is 255 for a wide
  // text or 246 for a narrow one. Every prediction is cut to this.
  int Cap() const { return length ? length : wide ? 255 : 246; }
};

struct Generated {
  Program program;
  // The order must be that in which Make pushes p.vars, since CheckSeeds compares by position from
  // the first variable.
  std::vector<std::uint64_t> expected;  // V0.., then each text's length, then whether it holds its text
  std::string what;                     // the body, for a failure
};

// Nothing is escaped here, so s must hold no quote or dollar sign. The generated texts use only a,
// b, x, y, z, T, ! and #.
std::string Quoted(const Text& t, const std::string& s) { return t.wide ? "\"" + s + "\"" : "'" + s + "'"; }
// Models a store into a text variable: what exceeds the capacity is dropped from the end, so
// "abxyz" into a capacity of 3 leaves "abx".
std::string Cut(const std::string& s, int cap) { return s.size() > static_cast<std::size_t>(cap) ? s.substr(0, cap) : s; }

// The constants of every elementary type a FUNCTION declares and reads.
struct ConstantKind {
  const char* type;
  std::vector<const char*> values;
};
// Values are spelled as ST source because they go into the declaration unchanged. Each list needs
// at least one entry, as the draw takes a remainder by its size. A new INT, BOOL, STRING or
// WSTRING value must also suit the tracking in Make.
const ConstantKind kConstants[] = {
    {"BOOL", {"TRUE", "FALSE"}},
    {"SINT", {"-5", "7", "-128"}},
    {"INT", {"-100", "0", "250"}},
    {"DINT", {"-70000", "123456"}},
    {"LINT", {"-5000000000", "9"}},
    {"USINT", {"255", "3"}},
    {"UINT", {"65535", "12"}},
    {"UDINT", {"4000000000", "1"}},
    {"ULINT", {"18000000000000000000", "2"}},
    {"REAL", {"2.5", "-1.0E3"}},
    {"LREAL", {"-0.125", "1.0E20"}},
    {"BYTE", {"16#1F", "2#1010"}},
    {"WORD", {"16#BEEF", "8#17"}},
    {"DWORD", {"16#DEADBEEF", "1"}},
    {"LWORD", {"16#0123456789ABCDEF", "0"}},
    {"TIME", {"T#1s500ms", "T#-2m", "TIME#0s"}},
    {"DATE", {"D#2024-01-31", "DATE#2001-02-28"}},
    {"TOD", {"TOD#12:30:00", "TIME_OF_DAY#23:59:59"}},
    {"DT", {"DT#2024-01-31-12:30:00", "DATE_AND_TIME#2030-12-31-23:59:59"}},
    {"STRING", {"'abc'", "''", "'x$27y'"}},
    {"WSTRING", {"\"wxyz\"", "\"\"", "\"$20AC\""}},
};

// Builds the source and its predicted values side by side, so each statement must be emitted and
// modelled together. The seed alone decides the result; adding, removing or reordering a draw
// changes the program that every seed stands for.
Generated Make(std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  // Gives 0 to n - 1, and n must not be zero. Taking the remainder directly, instead of a library
  // distribution, keeps a seed's program the same with every standard library.
  auto u = [&](std::uint64_t n) { return static_cast<int>(rng() % n); };
  // Names repeat only for seeds a million apart, so the consecutive seeds of one batch stay
  // distinct.
  const std::string name = "X" + std::to_string(seed % 1000000);
  const std::string pre = name + "_";
  Generated g;
  Program& p = g.program;
  p.name = name;

  std::vector<Text> texts;
  const int count = 2 + u(4);
  static const int lengths[] = {0, 3, 5, 10, 20};
  for (int i = 0; i < count; ++i) {
    Text t;
    t.name = "T" + std::to_string(i);
    t.wide = u(3) == 0;
    t.length = t.wide ? 0 : lengths[u(std::size(lengths))];
    texts.push_back(t);
  }
  // Each width has at least two texts to move between.
  for (bool wide : {false, true}) {
    int n = 0;
    for (const Text& t : texts) n += t.wide == wide ? 1 : 0;
    // Without a second text of each width, pick would have no candidate left after excluding one,
    // and u would divide by zero.
    for (; n < 2; ++n) texts.push_back({"T" + std::to_string(texts.size()), wide, wide ? 0 : lengths[u(std::size(lengths))], ""});
  }
  // Returns the index of a random text of the given width, other than the one passed; -1 excludes
  // none.
  auto pick = [&](bool wide, int other) {
    std::vector<int> of;
    for (std::size_t i = 0; i < texts.size(); ++i)
      if (texts[i].wide == wide && static_cast<int>(i) != other) of.push_back(static_cast<int>(i));
    return of[static_cast<std::size_t>(u(of.size()))];
  };
  // The length is 0 to the smaller of maxLength and 8, so a literal drawn for a text's own
  // capacity is never cut. The alphabet leaves out T, ! and #, which mark what the called
  // functions and blocks add.
  auto literal = [&](int maxLength) {
    static const char alphabet[] = "abxyz";
    std::string s;
    const int n = u(static_cast<std::uint64_t>(std::min(maxLength, 8) + 1));
    for (int i = 0; i < n; ++i) s += alphabet[u(5)];
    return s;
  };

  // The calls' functions and blocks.
  const std::string tagS = pre + "TAGS", tagW = pre + "TAGW", k = pre + "K", bump = pre + "BUMP";
  // S is an in-out, so the appended marks stay in the caller's variable as well as reaching the
  // result. A call therefore changes two texts, which the lambda called below models.
  p.functions.push_back({tagS, 16, {{"S", 0x04, "STRING"}, {"N", 0x01, "INT"}, {"I", 0x10, "INT"}},
                         "FOR i := 1 TO n DO s := CONCAT(s, '!'); END_FOR; " + tagS + " := CONCAT('T', s);"});
  p.functions.push_back({tagW, 21, {{"S", 0x04, "WSTRING"}, {"N", 0x01, "INT"}, {"I", 0x10, "INT"}},
                         "FOR i := 1 TO n DO s := CONCAT(s, \"!\"); END_FOR; " + tagW + " := CONCAT(\"T\", s);"});
  for (const char* w : {"S", "W"}) {
    const bool wide = w[0] == 'W';
    p.functions.push_back({pre + "FILL" + w, 0,
                           {{"IO", 0x04, wide ? "WSTRING" : "STRING"}, {"N", 0x01, "INT"}, {"L", 0x02, "INT"}, {"I", 0x10, "INT"}},
                           std::string("FOR i := 1 TO n DO io := CONCAT(io, ") + (wide ? "\"#\"" : "'#'") +
                               "); END_FOR; l := LEN(io);",
                           true});
  }
  p.functions.push_back({pre + "CNT", 0, {{"N", 0x02, "INT"}}, "n := n + 1;", true});
  // BUMP and WRAP both call the instance they are given, so the count advances in the caller's CNT
  // and not in a copy.
  p.functions.push_back({bump, 3, {{"C", 0x04, pre + "CNT"}}, "c(); " + bump + " := c.n;"});
  p.functions.push_back({pre + "WRAP", 0, {{"C", 0x04, pre + "CNT"}, {"K", 0x02, "INT"}}, "c(); k := c.n;", true});
  // VAR CONSTANT of every type, each read into a local of its type; the
  // result adds what the generator can follow.
  hostrun::Function constants{k, 3, {{"X", 0x01, "INT"}}, ""};
  // What the drawn constants contribute to the result of K, kept for the prediction in case 8.
  int kInt = 0, kLen = 0, kWLen = 0;
  bool kBool = false;
  for (const ConstantKind& c : kConstants) {
    const std::string value = c.values[static_cast<std::size_t>(u(c.values.size()))];
    const std::string type = c.type;
    constants.vars.push_back({"K_" + type, 0x10, type, "", value, 0x1});
    constants.vars.push_back({"L_" + type, 0x10, type});
    constants.body += "l_" + type + " := k_" + type + "; ";
    if (type == "INT") kInt = std::stoi(value);
    if (type == "BOOL") kBool = value == "TRUE";
    if (type == "STRING") kLen = value == "''" ? 0 : 3;  // 'abc' and 'x$27y' are three characters
    // The escape $20AC is a single wide character, hence 1 for the remaining value.
    if (type == "WSTRING") kWLen = value == "\"\"" ? 0 : value == "\"wxyz\"" ? 4 : 1;
  }
  // The BOOL is counted through an IF, as it can't be added to an INT. With x = 2, -100, 'abc',
  // "wxyz" and TRUE the result is 2 - 100 + 3 + 4 + 1 = -90.
  constants.body += k + " := x + k_INT + LEN(k_STRING) + LEN(k_WSTRING); IF k_BOOL THEN " + k + " := " + k + " + 1; END_IF;";
  p.functions.push_back(constants);

  // The V, L and E variables come first and in this order, matching expected; the texts and block
  // instances after them are not compared.
  for (int i = 0; i < kResults; ++i) p.vars.push_back({"V" + std::to_string(i), 3, false, 0, 0, {0}});
  for (std::size_t i = 0; i < texts.size(); ++i) p.vars.push_back({"L" + std::to_string(i), 3, false, 0, 0, {0}});
  for (std::size_t i = 0; i < texts.size(); ++i) p.vars.push_back({"E" + std::to_string(i), 1, false, 0, 0, {0}});
  for (const Text& t : texts) {
    hostrun::Variable v{t.name, t.wide ? 21 : 16};
    v.textLength = t.length;
    p.vars.push_back(v);
  }
  p.vars.push_back({"FS", 0, false, 0, 0, {}, pre + "FILLS", {{".L", 3, 0, false}}});
  p.vars.push_back({"FW", 0, false, 0, 0, {}, pre + "FILLW", {{".L", 3, 0, false}}});
  p.vars.push_back({"CNT", 0, false, 0, 0, {}, pre + "CNT", {{".N", 3, 0, false}}});
  p.vars.push_back({"WR", 0, false, 0, 0, {}, pre + "WRAP", {{".K", 3, 0, false}}});

  // A V that no statement sets keeps its initial 0, which this matches.
  std::vector<std::uint64_t> v(kResults, 0);
  int counter = 0;
  std::string body;
  for (Text& t : texts) {
    t.value = literal(t.Cap());
    body += t.name + " := " + Quoted(t, t.value) + ";\n";
  }
  const int statements = 4 + u(9);
  for (int s = 0, result = 0; s < statements; ++s) {
    const bool wide = u(3) == 0;
    const int i = pick(wide, -1);
    Text& a = texts[static_cast<std::size_t>(i)];
    // b always differs from a, so a call that changes b and then assigns to a never has both roles
    // on one variable.
    const int j = pick(wide, i);
    Text& b = texts[static_cast<std::size_t>(j)];
    const int n = u(4);
    const std::string tag = wide ? tagW : tagS;
    // Exercises both call forms, named and positional arguments.
    const std::string args = u(2) ? "s := " + b.name + ", n := " + std::to_string(n) : b.name + ", " + std::to_string(n);
    // Changes b as well as returning the result, so it must run exactly once for each call
    // emitted. With b of capacity 5 holding "abxy" and n = 3, b becomes "abxy!" and the result is
    // "Tabxy!", six characters: the result is not bound by b's capacity.
    auto called = [&]() {
      b.value = Cut(b.value + std::string(static_cast<std::size_t>(n), '!'), b.Cap());
      return "T" + b.value;
    };
    const std::string res = result < kResults ? "V" + std::to_string(result) : "";
    // Cases 0 to 3 need no result variable, so they alone may be drawn once the V names are used
    // up.
    switch (u(res.empty() ? 4 : 9)) {
      case 0: a.value = literal(a.Cap()); body += a.name + " := " + Quoted(a, a.value) + ";\n"; break;
      case 1: a.value = Cut(b.value, a.Cap()); body += a.name + " := " + b.name + ";\n"; break;
      case 2: {
        const std::string l = literal(8);
        a.value = Cut(b.value + l, a.Cap());
        body += a.name + " := CONCAT(" + b.name + ", " + Quoted(a, l) + ");\n";
        break;
      }
      case 3: a.value = Cut(called(), a.Cap()); body += a.name + " := " + tag + "(" + args + ");\n"; break;
      case 4: v[result] = called().size(); body += res + " := LEN(" + tag + "(" + args + "));\n"; ++result; break;
      case 5: {
        const std::string r = called();
        // Half the time the comparison is with the true result and gives 1. Otherwise it gives 0,
        // since a drawn literal never starts with T as the result does.
        const std::string l = u(2) ? r : literal(8);
        v[result] = r == l;
        body += "IF " + tag + "(" + args + ") = " + Quoted(b, l) + " THEN " + res + " := 1; END_IF;\n";
        ++result;
        break;
      }
      case 6: {
        // The block reports LEN after its loop, so the cut length is expected: "ab" in a capacity
        // of 3 with n = 3 becomes "ab#" and gives 3.
        b.value = Cut(b.value + std::string(static_cast<std::size_t>(n), '#'), b.Cap());
        v[result] = b.value.size();
        const std::string fb = wide ? "fw" : "fs";
        body += fb + "(io := " + b.name + ", n := " + std::to_string(n) + "); " + res + " := " + fb + ".l;\n";
        ++result;
        break;
      }
      case 7:
        // One counter serves both forms, because either one advances the same CNT instance by one.
        v[result] = ++counter;
        body += u(2) ? res + " := " + bump + "(c := cnt);\n" : "wr(c := cnt); " + res + " := cnt.n;\n";
        ++result;
        break;
      case 8:
        // The sum can be negative; widening through a signed 64-bit value keeps its sign bits, so
        // -90 is expected as 2^64 - 90.
        v[result] = static_cast<std::uint64_t>(static_cast<std::int64_t>(n + kInt + kLen + kWLen + (kBool ? 1 : 0)));
        body += res + " := " + k + "(x := " + std::to_string(n) + ");\n";
        ++result;
        break;
    }
  }
  // These checks come last, to see every earlier side effect. The length alone would miss wrong
  // characters, so E also compares the whole text.
  for (std::size_t i = 0; i < texts.size(); ++i) {
    body += "L" + std::to_string(i) + " := LEN(" + texts[i].name + "); E" + std::to_string(i) + " := " + texts[i].name +
            " = " + Quoted(texts[i], texts[i].value) + ";\n";
  }
  p.body = body;
  g.expected = v;
  for (const Text& t : texts) g.expected.push_back(t.value.size());
  for (std::size_t i = 0; i < texts.size(); ++i) g.expected.push_back(1);
  g.what = body;
  return g;
}

class RandomTextPrograms : public hostrun::HostRunTest {
 protected:
  // Runs the seeds in batches of up to 100, the last one shorter. Within a batch, made, programs
  // and outcomes share an index, and start + i recovers the seed to report.
  void CheckSeeds(std::uint64_t first, std::uint64_t count) {
    std::size_t disagreements = 0;
    constexpr std::uint64_t kBatch = 100;
    for (std::uint64_t start = first; start < first + count; start += kBatch) {
      const std::uint64_t n = std::min(kBatch, first + count - start);
      std::vector<Generated> made;
      std::vector<Program> programs;
      for (std::uint64_t s = start; s < start + n; ++s) {
        made.push_back(Make(s));
        programs.push_back(made.back().program);
      }
      hostrun::RunOptions options;
      // The predictions cover a single pass; in a second one the CNT instance would go on counting
      // from its earlier value.
      options.cycles = 1;
      // The generated bodies call CONCAT and LEN, so both must be added to the project.
      options.addItems = [](TCustomXItem* folder) {
        hostrun::AddConcat(folder);
        hostrun::AddLen(folder);
      };
      // -Werror turns any compiler warning into a failed build, and -fno-sanitize-recover=all
      // makes a sanitizer finding end the program instead of only being printed.
      options.cflags = "-O1 -fwrapv -fsanitize=address,undefined -fno-sanitize-recover=all -Werror";
      options.timeoutSeconds = 600;
      const auto outcomes = Run(programs, options);
      for (std::size_t i = 0; i < programs.size(); ++i) {
        const hostrun::Outcome& o = outcomes[i];
        const std::uint64_t seed = start + i;
        // Any message counts as a failure, as does a run without a cycle; continuing here keeps
        // cycles[0] from being read when it does not exist.
        if (!o.messages.empty() || !o.ran || o.cycles.empty()) {
          ++disagreements;
          ADD_FAILURE() << "seed " << seed << ": " << (o.messages.empty() ? o.failure : o.messages[0]) << "\n"
                        << made[i].what << "\n" << generated[i];
          continue;
        }
        const std::vector<std::uint64_t> got(o.cycles[0].begin(), o.cycles[0].begin() + made[i].expected.size());
        if (got != made[i].expected) {
          ++disagreements;
          std::string values;
          for (std::size_t x = 0; x < got.size(); ++x)
            values += std::to_string(got[x]) + (got[x] == made[i].expected[x] ? "" : "/" + std::to_string(made[i].expected[x])) + " ";
          ADD_FAILURE() << "seed " << seed << " values (got/expected): " << values << "\n" << made[i].what;
        }
      }
    }
    std::printf("text seeds %llu..%llu: %zu disagreements\n", static_cast<unsigned long long>(first),
                static_cast<unsigned long long>(first + count - 1), disagreements);
  }
};

// The fixed seeds in two halves, each well within its time on a loaded machine.
TEST_F(RandomTextPrograms, FixedSeedsCompileCleanAndAgree) { CheckSeeds(1, 50); }
TEST_F(RandomTextPrograms, LaterFixedSeedsCompileCleanAndAgree) { CheckSeeds(51, 50); }

TEST_F(RandomTextPrograms, SeedRangeFromTheEnvironment) {
  const char* range = std::getenv("ORV_ST_TEXT_SEEDS");
  if (!range) GTEST_SKIP() << "ORV_ST_TEXT_SEEDS=first:count selects the seeds";
  unsigned long long first = 0, count = 0;
  // Both numbers are required: "500" alone converts one value and fails here, before any seed
  // runs.
  ASSERT_EQ(std::sscanf(range, "%llu:%llu", &first, &count), 2) << range;
  CheckSeeds(first, count);
}

}  // namespace
