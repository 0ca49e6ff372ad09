// Generated ST bodies for the front-end benchmark and its corpus test: POU
// bodies over declared variables, structures and arrays with every statement
// form, calls, every literal kind and runs of blanks where comments were
// stripped. Seeded, so runs compare.
#pragma once

#include <random>
#include <string>

namespace bench_st {

// Writes pseudo-random Structured Text by recursion into one output string. Generate appends
// top-level statements until enough lines exist; Statement and Block call each other for nesting,
// while Expression, Variable and Literal return fragments. Every choice draws from one random
// engine, so adding or removing a draw changes all text after it, and a second Generate call
// continues the sequence instead of repeating it. Operands and operators are combined without
// regard to type.
class StBodyGenerator {
 public:
  explicit StBodyGenerator(unsigned seed = 20261217) : random_(seed) {}

  // About `lines` lines of statements, CR LF line ends.
  std::string Generate(int lines) {
    std::string out;
    // The count must not be negative, since the cast would turn it into a huge reservation.
    out.reserve(static_cast<std::size_t>(lines) * 40);
    // The loop ends because each top-level statement adds at least one line. A statement is always
    // finished, so the text can run past the requested count.
    lines_ = 0;
    while (lines_ < lines) Statement(out, 0);
    return out;
  }

 private:
  // Gives 0 to n - 1 for a positive n. The standard fixes the output of mt19937, but not the
  // algorithm of std::uniform_int_distribution.
  int Pick(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }

  void NewLine(std::string& out, int depth) {
    out += "\r\n";
    ++lines_;
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
  }

  std::string Variable() {
    static const char* const scalars[] = {"counter", "Speed", "setPoint", "bRun", "level_1", "tDelay", "sName"};
    switch (Pick(4)) {
      case 0: return std::string("motor.") + (Pick(2) ? "speed" : "state.ready");
      case 1: return "buffer[" + std::to_string(Pick(10)) + "]";
      case 2: return "grid[i, " + std::to_string(1 + Pick(8)) + "].value";
      default: return scalars[Pick(7)];
    }
  }

  std::string Literal() {
    switch (Pick(16)) {
      case 0: return std::to_string(Pick(100000));
      case 1: return "-" + std::to_string(1 + Pick(500));
      case 2: return "16#" + std::string(Pick(2) ? "FF_00" : "7f");
      case 3: return "2#1010_0101";
      case 4: return "8#777";
      case 5: return "INT#" + std::to_string(Pick(30000));
      case 6: return "DINT#-" + std::to_string(Pick(30000));
      case 7: return "WORD#16#BEEF";
      case 8: return std::to_string(Pick(1000)) + "." + std::to_string(Pick(100)) + "E-3";
      case 9: return "REAL#1_000.5";
      case 10: return Pick(2) ? "TRUE" : "BOOL#FALSE";
      case 11: return "T#" + std::to_string(Pick(24)) + "h" + std::to_string(Pick(60)) + "m1.5s";
      // Seconds run from 10 to 58, so they have two digits without padding.
      case 12: return "TOD#12:30:" + std::to_string(10 + Pick(49));
      case 13: return "D#2024-0" + std::to_string(1 + Pick(9)) + "-15";
      case 14: return "'text $'" + std::to_string(Pick(99)) + "$' here'";
      default: return "CHAR#'" + std::string(1, static_cast<char>('a' + Pick(26))) + "'";
    }
  }

  std::string Expression(int depth) {
    static const char* const ops[] = {" + ", " - ", " * ", " / ", " MOD ", " AND ", " OR ", " XOR ",
                                      " = ", " <> ", " < ", " >= ", " ** ", " & "};
    // Bounds the recursion: from depth 4 on, only a leaf is returned. The starting depth is thus a
    // size budget: Expression(0) can reach 16 operands, Expression(2) only 4.
    if (depth > 3 || Pick(3) == 0) return Pick(2) ? Variable() : Literal();
    switch (Pick(6)) {
      case 0: return "(" + Expression(depth + 1) + ops[Pick(14)] + Expression(depth + 1) + ")";
      case 1: return "NOT " + Expression(depth + 1);
      // Takes a variable, not a literal, which could bring its own minus sign.
      case 2: return "-" + Variable();
      case 3: return "LIMIT(0, " + Expression(depth + 1) + ", 100)";
      default: return Expression(depth + 1) + ops[Pick(14)] + Expression(depth + 1);
    }
  }

  // Writes one to three statements and leaves the last line open, so callers start a new line
  // before the next keyword.
  void Block(std::string& out, int depth) {
    const int n = 1 + Pick(3);
    for (int i = 0; i < n; ++i) {
      NewLine(out, depth + 1);
      Statement(out, depth + 1);
    }
  }

  void Statement(std::string& out, int depth) {
    // Past depth 3 the kind is 0, which has no case and falls to the plain assignment, ending the
    // recursion. Kinds 9 to 11 land there too.
    const int kind = depth > 3 ? 0 : Pick(12);
    switch (kind) {
      case 1:
        out += "IF " + Expression(1) + " THEN";
        Block(out, depth);
        if (Pick(2)) {
          NewLine(out, depth);
          out += "ELSIF " + Expression(1) + " THEN";
          Block(out, depth);
        }
        if (Pick(2)) {
          NewLine(out, depth);
          out += "ELSE";
          Block(out, depth);
        }
        NewLine(out, depth);
        out += "END_IF;";
        break;
      case 2:
        out += "CASE " + Variable() + " OF";
        NewLine(out, depth);
        out += "1, 2: ";
        Statement(out, depth + 1);
        NewLine(out, depth);
        out += "3..9: ";
        Statement(out, depth + 1);
        NewLine(out, depth);
        out += "-5 .. -1: ";
        Statement(out, depth + 1);
        NewLine(out, depth);
        out += "ELSE";
        Block(out, depth);
        NewLine(out, depth);
        out += "END_CASE;";
        break;
      case 3:
        out += "FOR i := 1 TO " + std::to_string(1 + Pick(100)) + (Pick(2) ? " BY 2" : "") + " DO";
        Block(out, depth);
        NewLine(out, depth);
        out += "END_FOR;";
        break;
      case 4:
        out += "WHILE " + Expression(2) + " DO";
        Block(out, depth);
        NewLine(out, depth);
        out += "END_WHILE;";
        break;
      case 5:
        out += "REPEAT";
        Block(out, depth);
        NewLine(out, depth);
        out += "UNTIL " + Expression(2) + " END_REPEAT;";
        break;
      case 6:
        out += "timer1(IN := " + Expression(2) + ", PT := T#500ms, Q => bDone);";
        break;
      case 7:
        // Where a comment was, the comment-free text holds blanks.
        out += std::string(static_cast<std::size_t>(8 + Pick(40)), ' ') + Variable() + " := " + Literal() + ";";
        break;
      case 8:
        out += Pick(4) ? "counter := counter+1;" : "EXIT;";
        break;
      default:
        out += Variable() + " := " + Expression(0) + ";";
        break;
    }
    // Nested statements leave their line open for the enclosing one to end.
    if (depth == 0) NewLine(out, 0);
  }

  std::mt19937 random_;
  int lines_ = 0;
};

}  // namespace bench_st
