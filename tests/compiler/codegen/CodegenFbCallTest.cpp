#include "CodegenTestSupport.h"

#include "project/Function.h"

#include <gtest/gtest.h>

using namespace cgtest;

namespace {

// A function block Ramp called through the instance R1 of the generated POU.
class CodegenFbCall : public ::testing::Test {
 protected:
  CodegenFbCall() {
    ramp = p.AddPou("Ramp", kFunctionBlock, 0);
    p.Var(ramp, "Start", scope::In, 1);
    p.Var(ramp, "Rate", scope::In, 3);
    p.Var(ramp, "Value", scope::Out, 3);
    p.Var(ramp, "Busy", scope::Out, 1);
    p.Var(ramp, "Buf", scope::InOut, 3);
    p.Var(p.self, "S", scope::Local, 1);
    for (const char* name : {"X", "V", "B"}) p.Var(p.self, name, scope::Local, 3);
    p.Var(p.self, "Q", scope::InOut, 3);
    Instance("R1", ramp);
  }
  void Instance(const char* name, StubPou* type, std::uint8_t scopeBits = scope::Local) {
    p.Var(p.self, name, scopeBits, 50, type->Name);
    p.names[name] = {TypeDescriptor::Custom({static_cast<std::uint32_t>(type->Id), FB}),
                     (scopeBits & scope::InOut) != 0};
  }

  StubProject p;
  StubPou* ramp = nullptr;
};

TEST_F(CodegenFbCall, BindingCallAndWriteBack) {
  const std::pair<const char*, const char*> rows[] = {
      {"R1(Rate := x, Start := s, Value => v, Buf := b);",
       "__data->R1.START = (__data->S);\n__data->R1.RATE = (__data->X);\n__data->R1.BUF = &(__data->B);\n"
       "RAMP(&(__data->R1));\n__data->V = (__data->R1.VALUE);\n;"},
      {"R1(s, x, b);",
       "__data->R1.START = (__data->S);\n__data->R1.RATE = (__data->X);\n__data->R1.BUF = &(__data->B);\n"
       "RAMP(&(__data->R1));\n;"},
      {"R1(Value => q, Buf := q);",
       "__data->R1.BUF = &(*(__data->Q));\nRAMP(&(__data->R1));\n*(__data->Q) = (__data->R1.VALUE);\n;"},
  };
  for (const auto& [st, c] : rows) {
    const PouCode out = p.Generate(st);
    EXPECT_TRUE(out.errors.empty()) << st << " " << (out.errors.empty() ? 0 : out.errors[0].messageId);
    EXPECT_EQ(out.code, c) << st;
  }
}

TEST_F(CodegenFbCall, NamesAddressesAndCopies) {
  StubPou* counter = p.AddPou("Count_Up", kFunctionBlock, 0);
  p.Var(counter, "cv", scope::Out, 3);
  p.Var(counter, "name", scope::In, 16);
  p.Var(counter, "cfg", scope::In, 50, "POINT");
  p.Var(counter, "both", scope::Out | scope::InOut, 3);
  Instance("C1", counter);
  Instance("PI", ramp, scope::InOut);
  p.Var(p.self, "TXT", scope::Local, 16);
  p.Var(p.self, "PT", scope::Local, 50, "POINT");
  auto* lib = new TPOULib("UtilLib", kLibraryType, 0);
  lib->Attributes().lib_namespace = "util";
  p.root->InsertChild(lib);
  auto* libRamp = new StubPou("Ramp", kFunctionBlock, 0);
  lib->InsertChild(libRamp);
  Instance("LR", libRamp);
  const std::pair<const char*, const char*> rows[] = {
      {"C1(cv => v, both => b);",
       "__data->C1.BOTH = &(__data->B);\nCOUNT_UP(&(__data->C1));\n__data->V = (__data->C1.CV);\n"
       "__data->B = *(__data->C1.BOTH);\n;"},
      {"C1(name := txt, cfg := pt, both => b);",
       "__SAFE_COPY_STRING(&(__data->C1.NAME), &(__data->TXT));\n"
       "memcpy(&(__data->C1.CFG), &(__data->PT), sizeof(__data->C1.CFG));\n__data->C1.BOTH = &(__data->B);\n"
       "COUNT_UP(&(__data->C1));\n__data->B = *(__data->C1.BOTH);\n;"},
      {"C1(both => v);", "__data->C1.BOTH = &(__data->V);\nCOUNT_UP(&(__data->C1));\n__data->V = *(__data->C1.BOTH);\n;"},
      {"PI(Start := s, Value => v, Buf := b);",
       "(*(__data->PI)).START = (__data->S);\n(*(__data->PI)).BUF = &(__data->B);\nRAMP(&(*(__data->PI)));\n"
       "__data->V = ((*(__data->PI)).VALUE);\n;"},
      {"LR();", "_UTIL_RAMP(&(__data->LR));\n;"},
  };
  for (const auto& [st, c] : rows) {
    const PouCode out = p.Generate(st);
    EXPECT_TRUE(out.errors.empty()) << st << " " << (out.errors.empty() ? 0 : out.errors[0].messageId);
    EXPECT_EQ(out.code, c) << st;
  }
}

TEST_F(CodegenFbCall, DerivedParametersAndRefusals) {
  StubPou* store = p.AddPou("Store", kFunctionBlock, 0);
  p.Var(store, "first", scope::InOut, 3);
  p.Var(store, "data", scope::InOut, 0x1BF);
  p.Var(store, "raw", scope::InOut, 0x180);
  p.Var(store, "inp", scope::In, 0x180);
  Instance("ST1", store);
  StubPou* tally = p.AddPou("Tally", kFunctionBlock, 0);
  p.Var(tally, "n", scope::InOut, 0x110);
  Instance("TA", tally);
  p.Var(p.self, "K", scope::Local, 3, "", "", "4")->AttributeFlags |= VarAttr::Constant;
  const PouCode bound = p.Generate("ST1(first := x, data := v, raw := s);");
  EXPECT_TRUE(bound.errors.empty());
  EXPECT_EQ(bound.code,
            "__data->ST1.FIRST = &(__data->X);\n__data->ST1.DATA.p_ref = &(__data->V);\n"
            "__data->ST1.DATA.p_size = sizeof(__data->V);\n__data->ST1.RAW.p_ref = &(__data->S);\n"
            "__data->ST1.RAW.p_size = sizeof(__data->S);\nSTORE(&(__data->ST1));\n;");
  struct Row {
    const char* st;
    int id;
    int column;
    std::vector<AnsiString> params;
  };
  const Row rows[] = {
      {"ST1(first := x, data := 5, raw := s);", 38401, 25, {}},
      {"ST1(first := x, data := nothere);", 38271, 25, {"NOTHERE"}},
      {"ST1(first := x, data := v, raw := s, inp := v);", 38402, 45, {}},
      {"R1(1, 2);", 38400, 4, {"Ramp", "3", "2"}},
      // The block would read and write through a place it was never given.
      {"R1();", 38279, 4, {"Buf"}},
      {"R1(Start := s, Rate := x);", 38279, 4, {"Buf"}},
      // An in-out is the caller's variable itself: no value without a place.
      {"R1(Buf := x + 1);", 38450, 11, {"Buf"}},
      {"R1(Buf := 5);", 38450, 11, {"Buf"}},
      // A variable within parentheses is its value, no place.
      {"R1(Buf := (x));", 38450, 12, {"Buf"}},
      {"ST1(first := x, data := (v), raw := s);", 38401, 26, {}},
      {"ST1(first := x, data := MOVE(v), raw := s);", 38401, 25, {}},
      // The block may write what it is given: no constant.
      {"ST1(first := x, data := k, raw := s);", 38474, 25, {"K"}},
      // A generic in-out's variant takes the caller's place as any in-out does.
      {"TA(n := (x));", 38450, 10, {"n"}},
      {"TA(n := x + 1);", 38450, 9, {"n"}},
      {"TA(5);", 38450, 4, {"n"}},
      {"TA(n := k);", 38474, 9, {"K"}},
  };
  for (const Row& r : rows) {
    const PouCode out = p.Generate(r.st);
    ASSERT_EQ(Ids(out.errors), std::vector<int>{r.id}) << r.st;
    EXPECT_EQ(out.errors[0].column, r.column) << r.st;
    EXPECT_EQ(out.errors[0].params, r.params) << r.st;
    // The refused call leaves nothing of its earlier lines behind.
    EXPECT_EQ(out.code, ";") << r.st;
  }
}

// A block's in-out STRING is lent a whole STRING for the call, inside a block
// of its own, and copied back after it into the place taken before it; the
// lines keep the parameters' order.
TEST_F(CodegenFbCall, InOutStringsAreLentAndCopiedBack) {
  StubPou* edit = p.AddPou("Edit", kFunctionBlock, 0);
  p.Var(edit, "Mode", scope::In, 3);
  p.Var(edit, "Text", scope::InOut, 16);
  p.Var(edit, "Note", scope::InOut, 16);
  p.Var(edit, "Len", scope::Out, 3);
  Instance("E1", edit);
  p.Var(p.self, "TXT", scope::Local, 16);
  p.Var(p.self, "MSG", scope::Local, 16);
  const PouCode out = p.Generate("E1(Mode := x, Text := txt, Note := msg, Len => v);");
  EXPECT_TRUE(out.errors.empty());
  EXPECT_EQ(out.code,
            "{\n__data->E1.MODE = (__data->X);\n"
            "__ORV_LENT_STRING __inout_string_0 = {{0}, __ORV_DEST(__data->TXT)};\n"
            "__orv_str_copy(__inout_string_0.buf, sizeof(__inout_string_0.buf), __inout_string_0.back);\n"
            "__data->E1.TEXT = &(__inout_string_0.buf);\n"
            "__ORV_LENT_STRING __inout_string_1 = {{0}, __ORV_DEST(__data->MSG)};\n"
            "__orv_str_copy(__inout_string_1.buf, sizeof(__inout_string_1.buf), __inout_string_1.back);\n"
            "__data->E1.NOTE = &(__inout_string_1.buf);\nEDIT(&(__data->E1));\n"
            "__orv_give_back(&(__inout_string_0));\n__orv_give_back(&(__inout_string_1));\n"
            // The lent copies end with the call: the instance keeps no address of them.
            "__data->E1.TEXT = 0;\n__data->E1.NOTE = 0;\n"
            "__data->V = (__data->E1.LEN);\n}\n;");
}

// The instance's text is written once per call; one that cannot be written
// is reported at each of its uses, in the order of the lines.
TEST_F(CodegenFbCall, AnInstanceThatFailsIsReportedAtEachUse) {
  Instance("RX", ramp, VarScope::External);
  const PouCode out = p.Generate("RX(Start := s, Rate := x, Buf := b, Value => v);");
  // Without a current resource no external instance can be reached.
  EXPECT_EQ(Ids(out.errors), (std::vector<int>{38403, 38403, 38403, 38403, 38403}));
  for (const SemanticError& e : out.errors) EXPECT_EQ(e.params, std::vector<AnsiString>{"RX"});
  // A call of a block twice in a row names the instance alike both times.
  const PouCode twice = p.Generate("R1(Start := s, Buf := b); R1(Rate := x, Buf := b, Value => v);");
  EXPECT_TRUE(twice.errors.empty());
  EXPECT_EQ(twice.code,
            "__data->R1.START = (__data->S);\n__data->R1.BUF = &(__data->B);\nRAMP(&(__data->R1));\n;\n"
            "__data->R1.RATE = (__data->X);\n__data->R1.BUF = &(__data->B);\nRAMP(&(__data->R1));\n"
            "__data->V = (__data->R1.VALUE);\n;");
}

// The type-variant suffix of generic functions, by argument, result and expected type.
TEST_F(CodegenFbCall, GenericFunctionSuffixes) {
  StubPou* f2 = p.AddPou("F2", kFunction, 0x118);
  p.Var(f2, "A1", scope::In, 0x118);
  p.Var(f2, "A2", scope::In, 0x118);
  StubPou* fr = p.AddPou("FR", kFunction, 0x110);
  p.Var(fr, "A1", scope::In, 0x108);
  p.AddPou("FN", kFunction, 0x118);
  p.Var(p.self, "SI", scope::Local, 2);
  p.Var(p.self, "I", scope::Local, 3);
  p.Var(p.self, "RV", scope::Local, 10);
  p.Var(p.self, "DI", scope::Local, 4);
  p.Var(p.self, "LRV", scope::Local, 11);
  struct Row {
    const char* st;
    const char* c;
    std::vector<int> messages;
  };
  const Row rows[] = {
      // The arguments' common type, whatever the place: an INT result
      // stored into a SINT narrows it.
      {"si := F2(si, i);", "__data->SI = F2_INT(__data->SI, __data->I);", {38434}},
      {"i := F2(si, si);", "__data->I = F2_SINT(__data->SI, __data->SI);", {}},
      {"i := F2(5, i);", "__data->I = F2_INT(5, __data->I);", {}},
      {"di := FR(rv);", "__data->DI = FR_REAL_TO_DINT(__data->RV);", {}},
      {"lrv := FN();", "__data->LRV = FN_LREAL();", {}},
  };
  for (const Row& row : rows) {
    const PouCode out = p.Generate(row.st);
    EXPECT_EQ(Ids(out.errors), row.messages) << row.st;
    EXPECT_EQ(out.code, row.c) << row.st;
  }
  // A result tied to its arguments' type goes into a number of another
  // class as the operation of the same arguments would (si + i into a REAL).
  const PouCode widened = p.Generate("x := 1; rv := F2(si, i);");
  EXPECT_EQ(Ids(widened.errors), std::vector<int>{});
  EXPECT_EQ(widened.code, "__data->X = 1;\n__data->RV = F2_INT(__data->SI, __data->I);");
  // A variable outside its generic parameter's class is reported at the
  // first such parameter by name, whatever the order of declaration.
  StubPou* fz = p.AddPou("FZ", kFunction, 0x108);
  p.Var(fz, "Zed", scope::In, 0x108);
  p.Var(fz, "Alpha", scope::In, 0x108);
  const PouCode outside = p.Generate("rv := FZ(i, i);");
  ASSERT_EQ(Ids(outside.errors), std::vector<int>{38412});
  EXPECT_EQ(outside.errors[0].params, (std::vector<AnsiString>{"INT", "FZ.Alpha"}));
  // ... reported after the faults of its arguments, as they are written.
  // (A duration's place takes no number: the assignment says so, once.)
  p.Var(p.self, "G", VarScope::External, 3);
  p.Var(p.self, "TV", scope::Local, 12);
  const PouCode late = p.Generate("tv := F2(si + g, i);");
  EXPECT_EQ(Ids(late.errors), (std::vector<int>{38433, 38403}));
  EXPECT_EQ(late.code, "__data->TV = ;");
}

}  // namespace

namespace {

// The project's own FUNCTION item gives its result type as the stand-in does.
TEST(CodegenFunctionItem, ReturnTypeOfTheProjectsFunction) {
  TFunction function("Avg", 11610, 0);
  function.RetVal = 0x118;
  EXPECT_EQ(FunctionReturnType(&function), 0x118);
  StubPou stub("S", kFunction, 3);
  EXPECT_EQ(FunctionReturnType(&stub), 3);
  StubItem other("X", 10000);
  EXPECT_EQ(FunctionReturnType(&other), 0);
  EXPECT_EQ(FunctionReturnType(nullptr), 0);
}

}  // namespace
