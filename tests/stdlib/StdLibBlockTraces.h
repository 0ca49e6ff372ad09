#pragma once
// The standard function blocks' timing diagrams and counter definitions as
// scripts: the inputs of every cycle (10 ms a cycle), an instance of each
// block with the call that drives it, and the outputs each instance must show
// at the end of every cycle. The host's run and the device's read the same
// rows.
#include <string>
#include <vector>

namespace stdlibtraces {

inline constexpr int kCycles = 14;

// One row per cycle of each input, and per block the outputs it must show.
struct Input {
  const char* name;
  int values[kCycles];
};
inline const Input kScript[] = {
    {"inA", {0, 1, 1, 1, 1, 1, 0, 1, 1, 0, 0, 0, 0, 0}},      // timers and edges
    {"cuIn", {1, 0, 1, 0, 1, 0, 1, 0, 0, 1, 0, 0, 0, 0}},     // count up
    {"cdIn", {0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 0}},     // count down (with an up edge at 9)
    {"rIn", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}},      // reset
    {"ldIn", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},     // load
    {"first", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},    // load next to a limit
    {"setIn", {0, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"resetIn", {0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}},
};

struct Trace {
  const char* block;
  const char* outputs;  // C members printed, space-separated
  std::vector<std::string> cycles;
};

inline std::vector<std::string> Repeat(const std::string& value, int n) { return std::vector<std::string>(n, value); }
inline std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline const std::vector<Trace>& Traces() {
  static const std::vector<Trace> traces = {
      // PT 30 ms: Q once IN has been TRUE for 30 ms; a shorter pulse of IN does nothing.
      {"ton1", "Q ET",
       Join({"0 0", "0 0", "0 10000", "0 20000", "1 30000", "1 30000", "0 0", "0 0", "0 10000"}, Repeat("0 0", 5))},
      // Q from IN's rise until 30 ms after its fall; ET stays at PT once there.
      {"tof1", "Q ET",
       Join(Join({"0 0"}, Repeat("1 0", 9)), {"1 10000", "1 20000", "0 30000", "0 30000"})},
      // A 30 ms pulse from each rise while idle; IN falling during the pulse does not cut it.
      {"tp1", "Q ET",
       Join({"0 0", "1 0", "1 10000", "1 20000", "0 30000", "0 30000", "0 0", "1 0", "1 10000", "1 20000"},
            Repeat("0 0", 4))},
      {"ton0", "Q ET", {"0 0", "1 0", "1 0", "1 0", "1 0", "1 0", "0 0", "1 0", "1 0", "0 0", "0 0", "0 0", "0 0", "0 0"}},
      {"tonNeg", "Q ET", {"0 0", "1 0", "1 0", "1 0", "1 0", "1 0", "0 0", "1 0", "1 0", "0 0", "0 0", "0 0", "0 0", "0 0"}},
      {"tof0", "Q ET", {"0 0", "1 0", "1 0", "1 0", "1 0", "1 0", "0 0", "1 0", "1 0", "0 0", "0 0", "0 0", "0 0", "0 0"}},
      {"tp0", "Q ET", Repeat("0 0", kCycles)},
      // PV 3: rising edges of CU counted, R clears.
      {"ctu1", "Q CV",
       Join({"0 1", "0 1", "0 2", "0 2", "1 3", "1 3", "1 4", "1 4", "1 4", "1 5", "1 5", "1 5"}, {"0 0", "0 0"})},
      // PV 2: edges of CD count down from 0, LD loads PV.
      {"ctd1", "Q CV",
       Join(Repeat("1 0", 7), {"1 -1", "1 -1", "1 -2", "1 -2", "1 -3", "1 -3", "0 2"})},
      // PV 2: up and down edges in one cycle (9) cancel; R, then LD.
      {"ctud1", "QU QD CV",
       {"0 0 1", "0 0 1", "1 0 2", "1 0 2", "1 0 3", "1 0 3", "1 0 4", "1 0 3", "1 0 3", "1 0 3", "1 0 3", "1 0 2",
        "0 1 0", "1 0 2"}},
      // Loaded next to INT's limits, the counters stop there.
      {"ctudSat", "CV", Join({"32766", "32766"}, Repeat("32767", 12))},
      {"ctdSat", "CV", Join({"-32767", "-32767"}, Repeat("-32768", 12))},
      {"rt", "Q", {"0", "1", "0", "0", "0", "0", "0", "1", "0", "0", "0", "0", "0", "0"}},
      // A CLK FALSE at the first call after the cold start is a falling edge.
      {"ft", "Q", {"1", "0", "0", "0", "0", "0", "1", "0", "0", "1", "0", "0", "0", "0"}},
      // S1 and R together: SR sets, RS resets.
      {"sr1", "Q1", Join({"0", "1", "1", "0", "1", "1"}, Repeat("0", 8))},
      {"rs1", "Q1", Join({"0", "1", "1", "0", "1", "0"}, Repeat("0", 8))},
  };
  return traces;
}

// The instances the traces name, with their blocks.
struct Instance {
  const char* name;
  const char* block;
};
inline const std::vector<Instance>& Instances() {
  static const std::vector<Instance> instances = {
      {"ton1", "TON"},    {"tof1", "TOF"},     {"tp1", "TP"},       {"ton0", "TON"},    {"tonNeg", "TON"},
      {"tof0", "TOF"},    {"tp0", "TP"},       {"ctu1", "CTU"},     {"ctd1", "CTD"},    {"ctud1", "CTUD"},
      {"ctudSat", "CTUD"}, {"ctdSat", "CTD"},  {"rt", "R_TRIG"},    {"ft", "F_TRIG"},   {"sr1", "SR"},
      {"rs1", "RS"}};
  return instances;
}

// The calls of every cycle, in ST, after the script's inputs are set.
inline const char* const kCalls =
    "ton1(IN := inA, PT := T#30ms);\r\n"
    "tof1(IN := inA, PT := T#30ms);\r\n"
    "tp1(IN := inA, PT := T#30ms);\r\n"
    "ton0(IN := inA, PT := T#0s);\r\n"
    "tonNeg(IN := inA, PT := T#0s - T#10ms);\r\n"
    "tof0(IN := inA, PT := T#0s);\r\n"
    "tp0(IN := inA, PT := T#0s);\r\n"
    "ctu1(CU := cuIn, R := rIn, PV := 3);\r\n"
    "ctd1(CD := cdIn, LD := ldIn, PV := 2);\r\n"
    "ctud1(CU := cuIn, CD := cdIn, R := rIn, LD := ldIn, PV := 2);\r\n"
    "ctudSat(CU := cuIn, CD := FALSE, R := FALSE, LD := first, PV := 32766);\r\n"
    "ctdSat(CD := cuIn, LD := first, PV := -32767);\r\n"
    "rt(CLK := inA);\r\n"
    "ft(CLK := inA);\r\n"
    "sr1(S1 := setIn, R := resetIn);\r\n"
    "rs1(S := setIn, R1 := resetIn);\r\n";

}  // namespace stdlibtraces
