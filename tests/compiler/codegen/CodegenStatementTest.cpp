/*
 * Feeds Structured Text through the parser, a table-driven typing pass and the code generator,
 * then checks the C that comes out. Most tests list source and expected C as rows and hand them to
 * one checker, which builds a new project for each row so that no declaration carries over. Those
 * comparisons are exact, so a change of spacing or parentheses in the emitters fails here even
 * where the C means the same. Two tests go another way: one follows the marks that tie output
 * lines to source positions, the other varies the set of types the target supports.
 */
#include "CodegenTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace cgtest;

namespace {

// A function block with one variable of each family the emitters tell apart.
struct StatementPou {
  StatementPou() {
    // The type codes can be read off the expected C and refusals: 3 is INT, 1 BOOL, 18 WORD, 10
    // REAL, 11 LREAL and 16 STRING.
    for (const char* name : {"I", "J", "N"}) project.Var(project.self, name, scope::Local, 3);
    project.Var(project.self, "B", scope::Local, 1);
    project.Var(project.self, "W", scope::Local, 18);
    project.Var(project.self, "R", scope::Local, 10);
    project.Var(project.self, "LR", scope::Local, 11);
    // The one in-out, held as a pointer: reads become *(__data->P), and a store is wrapped in if
    // (__data->P).
    project.Var(project.self, "P", scope::InOut, 3);
    project.Var(project.self, "S", scope::Local, 16);
  }
  StubProject project;
};

struct BodyRow {
  const char* st;
  const char* c;
};

// Takes the half-open range [first, last). A row passes only if it leaves no error record at all,
// so bodies that are accepted with a warning need a test of their own.
void ExpectBodies(const BodyRow* first, const BodyRow* last) {
  for (const BodyRow* row = first; row != last; ++row) {
    StatementPou pou;
    const PouCode out = pou.project.Generate(row->st);
    EXPECT_TRUE(out.errors.empty()) << row->st << ": " << (out.errors.empty() ? 0 : out.errors[0].messageId);
    if (std::getenv("ORV_PRINT_BODIES")) std::printf("%s\n--\n%s\n==\n", row->st, out.code.c_str());
    EXPECT_EQ(out.code, row->c) << row->st;
  }
}

TEST(CodegenStatements, ConditionalsAndLoops) {
  // C has no ELSIF here: each one becomes an if inside else{ }, so four conditions open three
  // else{ and three more braces close after the last branch's own. UNTIL names the condition that
  // ends the loop while C's do-while names the one that continues it, hence the negation.
  const BodyRow rows[] = {
      {"IF B THEN N := 1; ELSIF N > 2 THEN N := 2; ELSE N := 3; END_IF;",
       "if(__data->B)\n{\n__data->N = 1;\n}\nelse{if((__data->N>2))\n{\n__data->N = 2;\n}\nelse{__data->N = 3;}\n}\n;"},
      {"IF B THEN ELSIF B THEN ELSIF B THEN ELSIF B THEN END_IF;",
       "if(__data->B)\n{\n\n}\nelse{if(__data->B)\n{\n\n}\nelse{if(__data->B)\n{\n\n}\nelse{if(__data->B)\n{\n\n}\n}\n}\n}\n;"},
      {"WHILE P > 0 DO P := P - 1; END_WHILE;",
       "while ((*(__data->P)>0)){\nif (__data->P) { *(__data->P) = (*(__data->P)-1); };\n}\n;"},
      {"REPEAT N := N + 1; UNTIL N > 5 END_REPEAT;",
       "do{\n__data->N = (__data->N+1);\n}while (!((__data->N>5)));\n;"},
      {"FOR I := 1 TO 10 DO FOR J := 1 TO 3 DO END_FOR; END_FOR;",
       "for (__data->I = 1;__data->I <= 10;__data->I += 1){\nfor (__data->J = 1;__data->J <= 3;__data->J += 1){\n\n}\n;\n}\n;"},
  };
  ExpectBodies(std::begin(rows), std::end(rows));
}

// A literal step's sign picks the comparison at generation time: BY 2 gives <=, BY -1 gives >=. A
// variable step has no known sign, so the inner loop of the last row tests (N) > 0 at run time,
// both in its condition and in its guard.
TEST(CodegenStatements, ForStepDecidesTheDirection) {
  // The plain form is enough where the last step stays inside the type: 1 to 10 by 2 ends at 11.
  // Going past 32767 would need 32768, which an INT cannot hold, so a flag ends the loop instead.
  // For step -2 the guard is I >= -32768 - (-2), or -32766: from there -32768 is still reached,
  // from -32767 the loop stops. Nested loops number their flags apart.
  const BodyRow rows[] = {
      {"FOR I := 1 TO 10 BY 2 DO END_FOR;",
       "for (__data->I = 1;__data->I <= 10;__data->I += 2){\n\n}\n;"},
      {"FOR I := 10 TO 1 BY -1 DO END_FOR;",
       "for (__data->I = 10;__data->I >= 1;__data->I += -1){\n\n}\n;"},
      // A loop that may reach its type's limit steps only while the next value is representable.
      {"FOR I := 32760 TO 32767 DO END_FOR;",
       "for (BOOL __for_1 = (__data->I = 32760, 1);__for_1 && __data->I <= 32767;"
       "__for_1 = __data->I <= 32767 - (1) && (__data->I += 1, 1)){\n\n}\n;"},
      {"FOR I := -1 TO N BY -2 DO FOR J := 1 TO N BY N DO END_FOR; END_FOR;",
       "for (BOOL __for_1 = (__data->I = -1, 1);__for_1 && __data->I >= __data->N;"
       "__for_1 = __data->I >= (-32768) - (-2) && (__data->I += -2, 1)){\n"
       "for (BOOL __for_2 = (__data->J = 1, 1);"
       "__for_2 && ((__data->N) > 0 ? __data->J <= __data->N : __data->J >= __data->N);"
       "__for_2 = ((__data->N) > 0 ? __data->J <= 32767 - (__data->N) : __data->J >= (-32768) - (__data->N)) && "
       "(__data->J += __data->N, 1)){\n\n}\n;\n}\n;"},
  };
  ExpectBodies(std::begin(rows), std::end(rows));
}

TEST(CodegenStatements, CaseAndJumps) {
  // Ranges are spelled out label by label, so 5..7 becomes three cases. Inside a CASE, a C break
  // would leave only the switch, so EXIT becomes a goto to a label placed after the loop; the EXIT
  // within the IF has no switch around it and stays a break.
  const BodyRow rows[] = {
      {"CASE N OF 1: N := 1; 2, 4: N := 2; 5..7: N := 3; -2..0: N := 4; ELSE N := 0; END_CASE;",
       "switch (__data->N) {\n\tcase 1:\n__data->N = 1;\nbreak;\ncase 2:\ncase 4:\n__data->N = 2;\nbreak;\ncase 5:\ncase 6:\ncase 7:\n__data->N = 3;\nbreak;\ncase -2:\ncase -1:\ncase 0:\n__data->N = 4;\nbreak;\ndefault:\n__data->N = 0;\nbreak;\n};"},
      {"WHILE B DO CASE N OF 1: EXIT; END_CASE; IF B THEN EXIT; END_IF; CONTINUE; END_WHILE;",
       "while (__data->B){\nswitch (__data->N) {\n\tcase 1:\ngoto __exit_1;\nbreak;\n};\nif(__data->B)\n{\nbreak;\n}\n;\ncontinue;\n}\n__exit_1:;"},
      {"RETURN;",
       "return;"},
  };
  ExpectBodies(std::begin(rows), std::end(rows));
}

// Each statement's C starts at the line its mark names, nested ones and a
// CASE's branches (whose selector is written in front of them) included;
// the result's declaration and return stand for no statement.
TEST(CodegenStatements, StatementsMarkTheLinesOfTheirC) {
  // A function's variables are plain C names, so the fragments below carry no __data-> prefix. The
  // return type puts lines before the first statement, which shifts every output line the marks
  // must name.
  StubProject project(kFunction, 3);
  for (const char* name : {"I", "N"}) project.Var(project.self, name, scope::Local, 3);
  project.Var(project.self, "B", scope::Local, 1);
  const PouCode out = project.Generate(
      "N := 1;\nIF B THEN\n  N := 2;\nELSIF N > 2 THEN N := 3;\nELSE\n  N := 4;\nEND_IF;\n"
      "CASE N OF\n  1: N := 5;\n     I := 6;\n  2: N := 7;\nEND_CASE;\n"
      "FOR I := 1 TO 3 DO\n  N := N + I;\nEND_FOR;\nWHILE B DO B := FALSE; END_WHILE;\n"
      "REPEAT\n  N := 8;\nUNTIL B END_REPEAT;\nSelf := N;\n");
  ASSERT_TRUE(out.errors.empty());
  std::vector<std::string> cLines;
  // Splits the C so that an index into cLines is a zero-based output line. A missing newline is
  // clamped to the text's size, which keeps the last piece: "a\nb" gives "a", then "b", and from
  // becomes 4, past the size of 3.
  for (std::size_t from = 0; from <= out.code.size();) {
    const std::size_t end = std::min(out.code.find('\n', from), out.code.size());
    cLines.push_back(out.code.substr(from, end - from));
    from = end + 1;
  }
  struct Row {
    int line, column;
    const char* c;
  } rows[] = {
      {1, 1, "N = 1;"},      {2, 1, "if(B)"},        {3, 3, "N = 2;"},        {4, 18, "N = 3;"},
      {6, 3, "N = 4;"},      {8, 1, "switch (N)"},   {9, 6, "N = 5;"},        {10, 6, "I = 6;"},
      {11, 6, "N = 7;"},     {13, 1, "for (I = 1;"}, {14, 3, "N = (N+I);"},   {16, 1, "while (B)"},
      {16, 12, "B = FALSE"}, {17, 1, "do{"},         {18, 3, "N = 8;"},       {20, 1, "__return_value = N"},
  };
  // The one mark beyond the rows is the closing return's. The count is asserted first because the
  // loop indexes out.lines by row.
  ASSERT_EQ(out.lines.size(), std::size(rows) + 1);
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const TSourceLineMark& mark = out.lines[i];
    SCOPED_TRACE(rows[i].c);
    EXPECT_EQ(mark.line, rows[i].line);
    EXPECT_EQ(mark.column, rows[i].column);
    ASSERT_LT(static_cast<std::size_t>(mark.outputLine), cLines.size());
    EXPECT_NE(cLines[mark.outputLine].find(rows[i].c), std::string::npos) << cLines[mark.outputLine];
  }
  EXPECT_GT(out.lines.front().outputLine, 0);  // the result's declaration leads
  EXPECT_EQ(out.lines.back().line, 0);
  EXPECT_EQ(cLines[out.lines.back().outputLine], "\treturn __return_value;");
}

TEST(CodegenStatements, OperatorsAndLiterals) {
  // Some spellings guard against C's own tokens: "- -1" keeps its space because "--" would be a
  // decrement, and the second of two question marks is written as \077 so that no trigraph forms.
  // Octal escapes end after three digits, so text that follows cannot run into them.
  const BodyRow rows[] = {
      {"N := N + I * J;",
       "__data->N = (__data->N+(__data->I*__data->J));"},
      {"B := B XOR (N > 1);",
       "__data->B = ((__data->B ? !((__data->N>1)) : (__data->N>1)));"},
      {"W := 16#F0 AND W OR NOT W;",
       "__data->W = ((240&__data->W)|NOT_WORD(__data->W));"},
      {"R := N ** R;", "__data->R = ((REAL)(pow(__data->N, __data->R)));"},
      // Literals alone are the one constant of their value, the REAL nearest it.
      {"R := R ** 2.0 + 1.0 / 3.0;",
       "__data->R = (((REAL)(pow(__data->R, 2.0f)))+0.33333334f);"},
      {"N := P + 2 - -1;",
       "__data->N = ((*(__data->P)+2)- -1);"},
      // A real divided by an in-out's value: no comment's start between them.
      {"R := R / P;", "__data->R = (__data->R/ *(__data->P));"},
      {"S := 'a\"b$$c$N?\?=';",
       "__SAFE_COPY_STRING(&(__data->S), &(\"a\\\"b$c\\015\\012?\\077=\"));"},
      // Beyond REAL's range: an LREAL's literals (a REAL's would be refused).
      {"LR := LR + 1.0E100;",
       "__data->LR = (__data->LR+1e+100);"},
  };
  ExpectBodies(std::begin(rows), std::end(rows));
}

// A real literal beside an integer computes a real, the widest the target
// has; a target with none refuses the literal by name rather than compute
// the operation in the integer.
TEST(CodegenStatements, RealLiteralBesideAnIntegerComputesTheTargetsReal) {
  // Without type 11 the literal takes the f suffix and the result converts through REAL_TO_INT;
  // without 10 and 11 no real is left to compute in.
  const TypeSet realOnly({1, 2, 3, 4, 10, 18});
  const TypeSet noReals({1, 2, 3, 4, 18});
  struct Row {
    const char* st;
    const ITypeSupport* spec;
    const char* c;  // "" where the statement is refused
    std::vector<AnsiString> refusal;
  };
  const Row rows[] = {
      {"N := N * 0.5;", nullptr, "__data->N = LREAL_TO_INT((__data->N*0.5));", {}},
      {"N := N * 0.5;", &realOnly, "__data->N = REAL_TO_INT((__data->N*0.5f));", {}},
      {"R := N / 4.0;", nullptr, "__data->R = (__data->N/4.0);", {}},
      {"B := N > 4.6;", &realOnly, "__data->B = (__data->N>4.6f);", {}},
      {"N := N * 0.5;", &noReals, "", {"0.5", "INT"}},
      {"B := 4.6 < N;", &noReals, "", {"4.6", "INT"}},
      {"N := (N + 1) * -2.5;", &noReals, "", {"-2.5", "INT"}},
  };
  for (const Row& row : rows) {
    StatementPou pou;
    const PouCode out = pou.project.Generate(row.st, row.spec);
    if (*row.c) {
      EXPECT_EQ(out.code, row.c) << row.st;
      // Accepted rows may leave records, as long as each is of kind 1.
      for (const SemanticError& e : out.errors) EXPECT_EQ(e.kind, 1) << row.st << ": " << e.messageId;
      continue;
    }
    // Exactly one record: a refusal must not set off follow-on errors, and its parameters are the
    // literal with its sign, then the integer's type.
    ASSERT_EQ(out.errors.size(), 1u) << row.st;
    EXPECT_EQ(out.errors[0].messageId, 38471) << row.st;
    EXPECT_EQ(out.errors[0].params, row.refusal) << row.st;
  }
}

}  // namespace
