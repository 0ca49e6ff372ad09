// Programs as an engineer writes them about a plant, run for some cycles on
// the device's emulated core (10 ms of device time each) and checked against
// values worked out by hand: a tank level kept between two marks, a conveyor
// of timers and counters, a PI loop in REAL, a recipe book in an array of
// structures, a batch sequence in a CASE over an enumeration and an alarm
// text built with CONCAT.
#include "DeviceRunSupport.h"

#include "project/Function.h"
#include "stdlib/StdLibTestSupport.h"

using namespace buildtest;

namespace {

class CrossPlantPrograms : public DeviceBuildTest {
 protected:
  void SetUp() override {
    DeviceBuildTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The timers, counters and text functions are the standard library's.
    ASSERT_NE(stdlibtest::RepositoryWithStandardLibrary()->FindChildByName("IEC_Standard"), nullptr);
    TLibsCache::DiscardCurrent();
  }
  TVarsMan& Main() { return VarsOf(mainProgram); }
  // The program's statements, then each check after them.
  static std::vector<std::pair<std::string, std::string>> Checks(const std::string& body,
                                                                 const std::vector<std::string>& expressions) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const std::string& e : expressions) out.push_back({out.empty() ? body : "", e});
    return out;
  }
};

// The pump starts below 20 and stops above 80; the level falls 5 a cycle with
// the pump off and rises 7.5 with it on. From 50: 45 ... 20, 15 (cycle 7),
// the pump starts at cycle 8 (22.5) and runs until 82.5 (cycle 16); at cycle
// 17 it stops, 77.5.
TEST_F(CrossPlantPrograms, TankLevelHoldsBetweenItsMarks) {
  DeclareIn(Main(), "level", VarScope::Local, "REAL", "50.0");
  DeclareIn(Main(), "pump", VarScope::Local, "BOOL");
  DeclareIn(Main(), "pumpWas", VarScope::Local, "BOOL");
  DeclareIn(Main(), "starts", VarScope::Local, "INT");
  DeclareIn(Main(), "lowest", VarScope::Local, "REAL", "1000.0");
  const std::string body =
      "IF level < 20.0 THEN pump := TRUE; ELSIF level > 80.0 THEN pump := FALSE; END_IF;\r\n"
      "IF pump THEN level := level + 7.5; ELSE level := level - 5.0; END_IF;\r\n"
      "IF pump AND NOT pumpWas THEN starts := starts + 1; END_IF;\r\n"
      "pumpWas := pump;\r\n"
      "lowest := MIN(lowest, level);\r\n";
  ExpectChecksOnDevice(Checks(body, {"level = 77.5", "NOT pump", "starts = 1", "lowest = 15.0"}), {}, 17);
}

// A box passes the sensor every third cycle; the counter is full at the
// fourth (cycle 12), which stops the motor, and still counts the fifth
// (cycle 15: a counter counts past its preset); 50 ms after the stop
// (cycle 17) the stop delay resets the counter, and at cycle 18 the motor runs again, its timer
// started anew. Device time is 10 ms at cycle 1: the run timer's last value
// before the stop is that of cycle 11, 100 ms; at cycle 20 it is 20 ms.
TEST_F(CrossPlantPrograms, ConveyorCountsBoxesAndTimesItsStops) {
  DeclareIn(Main(), "n", VarScope::Local, "INT");
  DeclareIn(Main(), "sensor", VarScope::Local, "BOOL");
  DeclareIn(Main(), "reset", VarScope::Local, "BOOL");
  DeclareIn(Main(), "full", VarScope::Local, "BOOL");
  DeclareIn(Main(), "motor", VarScope::Local, "BOOL");
  DeclareIn(Main(), "boxes", VarScope::Local, "CTU");
  DeclareIn(Main(), "runTime", VarScope::Local, "TON");
  DeclareIn(Main(), "stopDelay", VarScope::Local, "TON");
  DeclareIn(Main(), "lastRun", VarScope::Local, "TIME");
  DeclareIn(Main(), "resets", VarScope::Local, "INT");
  DeclareIn(Main(), "most", VarScope::Local, "INT");
  DeclareIn(Main(), "fullAt", VarScope::Local, "INT");
  const std::string body =
      "n := n + 1;\r\n"
      "sensor := (n MOD 3) = 0;\r\n"
      "boxes(CU := sensor, R := reset, PV := 4);\r\n"
      "full := boxes.Q;\r\n"
      "IF full AND fullAt = 0 THEN fullAt := n; END_IF;\r\n"
      "most := MAX(most, boxes.CV);\r\n"
      "motor := NOT full;\r\n"
      "runTime(IN := motor, PT := T#1s);\r\n"
      "IF motor THEN lastRun := runTime.ET; END_IF;\r\n"
      "stopDelay(IN := full, PT := T#50ms);\r\n"
      "reset := stopDelay.Q;\r\n"
      "IF reset THEN resets := resets + 1; END_IF;\r\n";
  ExpectChecksOnDevice(Checks(body, {"n = 20", "fullAt = 12", "most = 5", "resets = 1", "boxes.CV = 0", "motor",
                                     "lastRun = T#20ms", "NOT runTime.Q"}),
                       {}, 20);
}

TEST_F(CrossPlantPrograms, ConveyorRunTimerHoldsItsLastValueBeforeTheStop) {
  DeclareIn(Main(), "n", VarScope::Local, "INT");
  DeclareIn(Main(), "runTime", VarScope::Local, "TON");
  DeclareIn(Main(), "lastRun", VarScope::Local, "TIME");
  DeclareIn(Main(), "done", VarScope::Local, "BOOL");
  const std::string body =
      "n := n + 1;\r\n"
      "runTime(IN := n < 12, PT := T#60ms);\r\n"
      "IF n < 12 THEN lastRun := runTime.ET; END_IF;\r\n"
      "IF n = 7 THEN done := runTime.Q; END_IF;\r\n";
  // ET reaches PT at cycle 7 (70 ms, 60 ms after its start at 10 ms) and
  // stays there until the input falls.
  ExpectChecksOnDevice(Checks(body, {"lastRun = T#60ms", "done", "runTime.ET = T#0s"}), {}, 12);
}

// A PI block in REAL on a first-order plant, stepped by hand in binary
// fractions (kp 0.5, ki 0.25, a step of 1): pv 3.75, 5.46875, 6.46484375; the
// block with a set point far off saturates at 100 and the plant climbs
// 50, 75, 87.5. A raw count scales as 0..27648 to 0..100.
TEST_F(CrossPlantPrograms, PiLoopInRealFollowsItsHandSteps) {
  TCustomXItem* pi = AddPou("PI", kFunctionBlockType,
                            "e := sp - pv;\r\n"
                            "integ := integ + e * ki * step;\r\n"
                            "out := LIMIT(0.0, kp * e + integ, 100.0);\r\n");
  for (const char* in : {"sp", "pv"}) DeclareIn(VarsOf(pi), in, VarScope::Input, "REAL");
  DeclareIn(VarsOf(pi), "kp", VarScope::Input, "REAL", "0.5");
  DeclareIn(VarsOf(pi), "ki", VarScope::Input, "REAL", "0.25");
  DeclareIn(VarsOf(pi), "step", VarScope::Input, "REAL", "1.0");
  DeclareIn(VarsOf(pi), "out", VarScope::Output, "REAL");
  DeclareIn(VarsOf(pi), "e", VarScope::Local, "REAL");
  DeclareIn(VarsOf(pi), "integ", VarScope::Local, "REAL");
  DeclareIn(Main(), "loopA", VarScope::Local, "PI");
  DeclareIn(Main(), "loopB", VarScope::Local, "PI");
  DeclareIn(Main(), "pvA", VarScope::Local, "REAL");
  DeclareIn(Main(), "pvB", VarScope::Local, "REAL");
  DeclareIn(Main(), "raw", VarScope::Local, "INT", "27648");
  DeclareIn(Main(), "tenth", VarScope::Local, "INT", "1234");
  DeclareIn(Main(), "eng", VarScope::Local, "REAL");
  DeclareIn(Main(), "scaled", VarScope::Local, "REAL");
  const std::string body =
      "loopA(sp := 10.0, pv := pvA);\r\n"
      "pvA := pvA + (loopA.out - pvA) * 0.5;\r\n"
      "loopB(sp := 1000.0, pv := pvB);\r\n"
      "pvB := pvB + (loopB.out - pvB) * 0.5;\r\n"
      "eng := INT_TO_REAL(raw) * 100.0 / 27648.0;\r\n"
      "scaled := tenth * 0.1;\r\n";
  ExpectChecksOnDevice(Checks(body, {"pvA = 6.46484375", "loopA.out = 7.4609375", "loopA.integ = 5.1953125",
                                     "pvB = 87.5", "loopB.out = 100.0", "loopB.integ = 718.75", "eng = 100.0",
                                     "ABS(scaled - 123.4) < 0.0001"}),
                       {}, 3);
}

// Three recipes written on the first cycle into an array of structures,
// one chosen by its number and copied whole; the third's sugar is left at
// its member's start value, and its name empty.
TEST_F(CrossPlantPrograms, RecipeBookInAnArrayOfStructures) {
  TDataType* recipe = AddDataType("Recipe", 4);
  recipe->Def.Members = {{"name", "STRING", ":16", "", "", ""},
                         {"water", "REAL", "", "", "", ""},
                         {"sugar", "INT", "", "5", "", ""},
                         {"mix", "TIME", "", "T#30s", "", ""}};
  DeclareIn(Main(), "book", VarScope::Local, "Recipe", "", false, "[1..3]");
  DeclareIn(Main(), "current", VarScope::Local, "Recipe");
  DeclareIn(Main(), "choice", VarScope::Local, "INT", "2");
  DeclareIn(Main(), "i", VarScope::Local, "INT");
  DeclareIn(Main(), "water", VarScope::Local, "REAL");
  DeclareIn(Main(), "sugar", VarScope::Local, "DINT");
  DeclareIn(Main(), "first", VarScope::Local, "BOOL", "TRUE");
  const std::string body =
      "IF first THEN\r\n"
      "  book[1].name := 'Lemonade'; book[1].water := 2.5; book[1].sugar := 40;\r\n"
      "  book[2].name := 'Cola'; book[2].water := 3.0; book[2].sugar := 110; book[2].mix := T#1m30s;\r\n"
      "  book[3].water := 1.0;\r\n"
      "  first := FALSE;\r\n"
      "END_IF;\r\n"
      "current := book[choice];\r\n"
      "water := 0.0; sugar := 0;\r\n"
      "FOR i := 1 TO 3 DO\r\n"
      "  water := water + book[i].water;\r\n"
      "  sugar := sugar + book[i].sugar;\r\n"
      "END_FOR;\r\n";
  ExpectChecksOnDevice(Checks(body, {"current.name = 'Cola'", "current.mix = T#90s", "current.sugar = 110",
                                     "water = 6.5", "sugar = 155", "book[3].sugar = 5", "book[3].mix = T#30s",
                                     "LEN(book[3].name) = 0", "book[1].mix = T#30s", "NOT first"}),
                       {}, 2);
}

// Idle, filling in four steps of 25, heating in three of 20, draining in two
// of 50, and back to idle; the start stays given, so the second batch starts
// at cycle 11 and fills its first step at cycle 12.
TEST_F(CrossPlantPrograms, BatchSequenceInACaseOverAnEnumeration) {
  TDataType* step = AddDataType("Step", 2);
  step->Def.EnumItems = {{"Idle", "", ""}, {"Filling", "", ""}, {"Heating", "", ""}, {"Draining", "", ""}};
  TDataType* speed = AddDataType("Speed", 2);
  speed->Def.dt_enum_iec = TIECDataDef::TypeCode("INT");
  speed->Def.EnumItems = {{"Slow", "10", ""}, {"Fast", "100", ""}};
  DeclareIn(Main(), "state", VarScope::Local, "Step");
  DeclareIn(Main(), "was", VarScope::Local, "Step", "Draining");
  DeclareIn(Main(), "mixer", VarScope::Local, "Speed");
  DeclareIn(Main(), "start", VarScope::Local, "BOOL", "TRUE");
  DeclareIn(Main(), "level", VarScope::Local, "INT");
  DeclareIn(Main(), "temp", VarScope::Local, "INT");
  DeclareIn(Main(), "batches", VarScope::Local, "INT");
  DeclareIn(Main(), "changes", VarScope::Local, "INT");
  DeclareIn(Main(), "fastCycles", VarScope::Local, "INT");
  const std::string body =
      "IF state <> was THEN changes := changes + 1; END_IF;\r\n"
      "was := state;\r\n"
      "CASE state OF\r\n"
      "  Idle: mixer := Slow; IF start THEN state := Filling; END_IF;\r\n"
      "  Filling: level := level + 25; IF level >= 100 THEN state := Heating; END_IF;\r\n"
      "  Heating: mixer := Fast; temp := temp + 20; IF temp >= 60 THEN state := Draining; END_IF;\r\n"
      "  Draining: level := level - 50;\r\n"
      "    IF level <= 0 THEN state := Idle; batches := batches + 1; temp := 0; END_IF;\r\n"
      "END_CASE;\r\n"
      "IF mixer = Fast THEN fastCycles := fastCycles + 1; END_IF;\r\n";
  // Changes are seen a cycle after they are made: at 1 (Draining to Idle,
  // the start value), 2, 6, 9, 11 and 12.
  ExpectChecksOnDevice(Checks(body, {"state = Filling", "level = 25", "temp = 0", "batches = 1", "changes = 6",
                                     "mixer = Slow", "fastCycles = 5"}),
                       {}, 12);
}

// An alarm's text from its parts: CONCAT of several inputs, numbers as text,
// and the text functions over the result.
TEST_F(CrossPlantPrograms, AlarmTextBuiltWithConcat) {
  DeclareIn(Main(), "code", VarScope::Local, "INT", "42");
  DeclareIn(Main(), "tank", VarScope::Local, "STRING", "'Tank1'");
  DeclareIn(Main(), "alarm", VarScope::Local, "STRING");
  DeclareIn(Main(), "shortText", VarScope::Local, "STRING", "", false, ":10");
  DeclareIn(Main(), "delta", VarScope::Local, "DINT", "-7");
  DeclareIn(Main(), "line", VarScope::Local, "STRING");
  DeclareIn(Main(), "count", VarScope::Local, "INT");
  const std::string body =
      "count := count + 1;\r\n"
      "alarm := CONCAT('ALM ', INT_TO_STRING(code), ': ', tank, ' high');\r\n"
      "shortText := alarm;\r\n"
      "line := CONCAT(CONCAT(tank, ' d='), DINT_TO_STRING(delta));\r\n"
      "IF count = 2 THEN line := CONCAT(line, '!'); END_IF;\r\n";
  ExpectChecksOnDevice(Checks(body, {"alarm = 'ALM 42: Tank1 high'", "LEN(alarm) = 18", "FIND(alarm, tank) = 9",
                                     "shortText = 'ALM 42: Ta'", "LEFT(alarm, 3) = 'ALM'",
                                     "MID(alarm, 2, 5) = '42'", "RIGHT(alarm, 4) = 'high'", "line = 'Tank1 d=-7!'",
                                     "INSERT(tank, '#', 4) = 'Tank#1'"}),
                       {}, 2);
}

// A shift's log: a batch's start and end stamps and their difference, a time
// of day past midnight, loops stepping down, an average in integers (IEC
// divides toward zero) and a block that smooths an array in place.
TEST_F(CrossPlantPrograms, ShiftLogOfStampsLoopsAndAverages) {
  TCustomXItem* smooth = AddPou("Smooth", kFunctionBlockType,
                                "FOR k := 3 TO 1 BY -1 DO\r\n"
                                "  v[k] := (v[k] + v[k - 1]) / 2;\r\n"
                                "END_FOR;\r\n"
                                "calls := calls + 1;\r\n");
  DeclareIn(VarsOf(smooth), "v", VarScope::InOut, "DINT", "", false, "[0..3]");
  DeclareIn(VarsOf(smooth), "k", VarScope::Local, "INT");
  DeclareIn(VarsOf(smooth), "calls", VarScope::Output, "INT");
  DeclareIn(Main(), "f", VarScope::Local, "Smooth");
  DeclareIn(Main(), "samples", VarScope::Local, "DINT", "[10, 20, -7, 4]", false, "[0..3]");
  DeclareIn(Main(), "started", VarScope::Local, "DT", "DT#2024-02-28-23:00:00");
  DeclareIn(Main(), "ended", VarScope::Local, "DT");
  DeclareIn(Main(), "took", VarScope::Local, "TIME");
  DeclareIn(Main(), "shiftEnd", VarScope::Local, "TOD");
  DeclareIn(Main(), "day", VarScope::Local, "DATE");
  DeclareIn(Main(), "i", VarScope::Local, "INT");
  DeclareIn(Main(), "visits", VarScope::Local, "INT");
  DeclareIn(Main(), "sum", VarScope::Local, "DINT");
  DeclareIn(Main(), "avg", VarScope::Local, "DINT");
  DeclareIn(Main(), "rest", VarScope::Local, "DINT");
  DeclareIn(Main(), "pulse", VarScope::Local, "TP");
  DeclareIn(Main(), "n", VarScope::Local, "INT");
  DeclareIn(Main(), "pulseCycles", VarScope::Local, "INT");
  DeclareIn(Main(), "delay", VarScope::Local, "TIME");
  const std::string body =
      "n := n + 1;\r\n"
      "ended := started + T#2h30m;\r\n"
      "took := ended - started;\r\n"
      "shiftEnd := TOD#22:45:00 + T#1h30m;\r\n"
      "day := DT_TO_DATE(ended);\r\n"
      "visits := 0;\r\n"
      "FOR i := 10 TO 1 BY -3 DO visits := visits + 1; END_FOR;\r\n"
      "IF n = 1 THEN f(v := samples); END_IF;\r\n"
      "sum := samples[0] + samples[1] + samples[2] + samples[3];\r\n"
      "avg := sum / 4;\r\n"
      "rest := sum MOD 4;\r\n"
      "delay := T#10ms * n;\r\n"
      "pulse(IN := n = 2, PT := T#30ms);\r\n"
      "IF pulse.Q THEN pulseCycles := pulseCycles + 1; END_IF;\r\n";
  // The samples after one smoothing, from the top down: 4 and -7 give -1
  // (toward zero), -7 and 20 give 6, 20 and 10 give 15.
  ExpectChecksOnDevice(
      Checks(body, {"ended = DT#2024-02-29-01:30:00", "took = T#2h30m", "shiftEnd = TOD#00:15:00",
                    "day = D#2024-02-29", "visits = 4", "i = -2", "samples[3] = -1", "samples[2] = 6",
                    "samples[1] = 15", "samples[0] = 10", "f.calls = 1", "sum = 30", "avg = 7", "rest = 2",
                    "delay = T#60ms", "pulseCycles = 3", "NOT pulse.Q", "(-7) / 2 = -3", "(-7) MOD 2 = -1"}),
      {}, 6);
}

}  // namespace
