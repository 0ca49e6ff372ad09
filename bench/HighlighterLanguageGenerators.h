// Seeded C and Lua sources for the colouring benchmark, in the shape an
// engineer's files have: declarations, statements with keywords, numbers of
// every form, strings with escapes, line and block comments over lines, and
// (C) preprocessor lines. One line per vector entry, no line ends.
#pragma once

#include <random>
#include <string>
#include <vector>

namespace bench_hl {

// Holds the one random sequence that all choices of a generator draw from, so adding or removing a
// single draw changes all the text after it.
class TLineGenerator {
 protected:
  explicit TLineGenerator(unsigned seed) : fRandom(seed) {}
  // Gives 0 to n - 1, so n must be at least 1.
  int Pick(int n) { return static_cast<int>(fRandom() % static_cast<unsigned>(n)); }
  template <std::size_t N>
  const char* OneOf(const char* const (&words)[N]) {
    // The array is taken by reference, so N is its real length and a word added to a list is
    // picked up without changing a count.
    return words[Pick(static_cast<int>(N))];
  }
  std::string Indent() { return std::string(static_cast<std::size_t>(2 * Pick(4)), ' '); }

 private:
  std::mt19937 fRandom;
};

class TCGenerator : TLineGenerator {
 public:
  explicit TCGenerator(unsigned seed = 20261218) : TLineGenerator(seed) {}

  // Calling this again on the same object continues the random sequence and gives other lines; a
  // new object with the same seed starts over.
  std::vector<std::string> Lines(int count) {
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(count) + 4);
    while (static_cast<int>(out.size()) < count) {
      // Of twelve equally likely draws, eight have a form of their own and the remaining four, a
      // third of the passes, give the plain assignment.
      switch (Pick(12)) {
        // No indent here: the plain scanner takes a "#" as a directive only in the first column.
        case 0: out.push_back(std::string("#") + OneOf(kDirectives) + " " + Name() + " " + Number()); break;
        case 1:
          out.push_back(Indent() + "/* " + Name() + " is checked by " + Name());
          // This line begins inside the comment and ends as code, so it is coloured correctly only
          // if the state of the line before was carried over.
          out.push_back("   before the " + std::string(OneOf(kTypes)) + " is read */ " + Name() + " = 0;");
          break;
        case 2:
          out.push_back(Indent() + "static " + OneOf(kTypes) + " " + Name() + "(const " + OneOf(kTypes) + " *" +
                        Name() + ", int n) {");
          break;
        case 3: out.push_back(Indent() + "for (int i = 0; i < " + Number() + "; ++i) {"); break;
        case 4: out.push_back(Indent() + "if (" + Name() + " == " + Number() + " && !" + Name() + ") return " + Number() + ";"); break;
        // Comes out as printf("%d \"count\"\n", tmp); // x, with the escaped quotes inside the
        // string and a comment behind the code.
        case 5: out.push_back(Indent() + "printf(\"%d \\\"" + Name() + "\\\"\\n\", " + Name() + "); // " + Name()); break;
        case 6: out.push_back(Indent() + "c = '\\'' + '" + std::string(1, static_cast<char>('a' + Pick(26))) + "';"); break;
        case 7: out.push_back(Indent() + "}"); break;
        default:
          out.push_back(Indent() + Name() + " = " + Name() + OneOf(kOps) + Number() + OneOf(kOps) + "(" + Name() +
                        OneOf(kOps) + Number() + ");");
          break;
      }
    }
    // A comment adds two lines in one pass, so the loop can end one line over count. The cut may
    // then leave the last comment open.
    out.resize(static_cast<std::size_t>(count));
    return out;
  }

 private:
  static constexpr const char* kDirectives[] = {"define", "include", "ifdef", "endif", "if"};
  static constexpr const char* kTypes[] = {"int", "unsigned", "char", "double", "float", "long", "uint16_t"};
  static constexpr const char* kNames[] = {"count", "limit", "Level", "buffer", "value_1", "tmp", "ready", "x"};
  static constexpr const char* kOps[] = {" + ", " - ", " * ", " << ", " & ", " | ", " / "};
  std::string Name() { return OneOf(kNames); }
  std::string Number() {
    switch (Pick(5)) {
      // The digits 10 to 99 are followed by F and the suffix u, as in 0x42Fu, which the scanner
      // must keep together as one number.
      case 0: return "0x" + std::to_string(10 + Pick(90)) + "Fu";
      case 1: return std::to_string(Pick(1000)) + "." + std::to_string(Pick(100)) + "f";
      case 2: return std::to_string(1 + Pick(9)) + "e-" + std::to_string(Pick(9));
      default: return std::to_string(Pick(100000));
    }
  }
};

class TLuaGenerator : TLineGenerator {
 public:
  explicit TLuaGenerator(unsigned seed = 20261219) : TLineGenerator(seed) {}

  std::vector<std::string> Lines(int count) {
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(count) + 4);
    while (static_cast<int>(out.size()) < count) {
      switch (Pick(12)) {
        case 0:
          // Starts with the same two characters as a line comment, so the longer opener has to be
          // recognised first, or the second line would be read as code.
          out.push_back(Indent() + "--[[ " + Name() + " is read from " + Name());
          out.push_back("     once per cycle ]] " + Name() + " = nil");
          break;
        case 1: out.push_back(Indent() + "local function " + Name() + "(" + Name() + ", " + Name() + ")"); break;
        case 2: out.push_back(Indent() + "for i = 1, " + Number() + " do"); break;
        case 3: out.push_back(Indent() + "if " + Name() + " >= " + Number() + " and not " + Name() + " then"); break;
        case 4: out.push_back(Indent() + "print(\"" + Name() + ": \\\"\" .. " + Name() + ") -- " + Name()); break;
        case 5: out.push_back(Indent() + "orv.log('" + Name() + "\\'s', LOG_LEVEL_1)"); break;
        case 6:
          // A long string over two lines. The plain scanner treats it as its second kind of block,
          // so open is 2 at the end of this line and returns to 0 at the "]]" in the next.
          out.push_back(Indent() + "local text = [[" + Name());
          out.push_back(Name() + " ]] .. " + Name());
          break;
        case 7: out.push_back(Indent() + "end"); break;
        default:
          out.push_back(Indent() + "local " + Name() + " = " + Name() + OneOf(kOps) + Number() + OneOf(kOps) + "(" +
                        Name() + OneOf(kOps) + Number() + ")");
          break;
      }
    }
    out.resize(static_cast<std::size_t>(count));
    return out;
  }

 private:
  static constexpr const char* kNames[] = {"count", "limit", "Level", "buffer", "value_1", "tmp", "ready", "x"};
  // The blanks around ".." matter: directly behind a number, the plain scanner would take the dots
  // as part of it. The " // " is division in Lua, not a comment.
  static constexpr const char* kOps[] = {" + ", " - ", " * ", " // ", " % ", " / ", " .. "};
  std::string Name() { return OneOf(kNames); }
  // The same forms as in C but without the suffixes u and f, each drawn one time in four.
  std::string Number() {
    switch (Pick(4)) {
      case 0: return "0x" + std::to_string(10 + Pick(90)) + "F";
      case 1: return std::to_string(Pick(1000)) + "." + std::to_string(Pick(100));
      case 2: return std::to_string(1 + Pick(9)) + "e-" + std::to_string(Pick(9));
      default: return std::to_string(Pick(100000));
    }
  }
};

}  // namespace bench_hl
