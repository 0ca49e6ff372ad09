#include "compiler/iec/FunctionForms.h"

#include <iterator>

namespace {

constexpr FunctionForm kForms[] = {
    {"EXPT", "**", FormShape::Binary},
    {"ADD", "+", FormShape::Chain},
    {"SUB", "-", FormShape::Binary},
    {"MUL", "*", FormShape::Chain},
    {"DIV", "/", FormShape::Binary},
    {"MOD", "MOD", FormShape::Binary},
    {"MOVE", "", FormShape::Same},
    {"AND", "AND", FormShape::Chain},
    {"OR", "OR", FormShape::Chain},
    {"XOR", "XOR", FormShape::Chain},
    {"NOT", "NOT", FormShape::Unary},
    {"GT", ">", FormShape::Comparison},
    {"GE", ">=", FormShape::Comparison},
    {"EQ", "=", FormShape::Comparison},
    {"LE", "<=", FormShape::Comparison},
    {"LT", "<", FormShape::Comparison},
    {"NE", "<>", FormShape::Binary},
    // The functions of durations and dates, each its operator over the
    // types it declares: ADD_TIME(t1, t2) is t1 + t2, and only of TIMEs.
    {"ADD_TIME", "+", FormShape::Chain},
    {"SUB_TIME", "-", FormShape::Binary},
    {"MUL_TIME", "*", FormShape::Binary},
    {"DIV_TIME", "/", FormShape::Binary},
    {"ADD_TOD_TIME", "+", FormShape::Binary},
    {"ADD_DT_TIME", "+", FormShape::Binary},
    {"SUB_TOD_TIME", "-", FormShape::Binary},
    {"SUB_DT_TIME", "-", FormShape::Binary},
    {"SUB_DATE_DATE", "-", FormShape::Binary},
    {"SUB_TOD_TOD", "-", FormShape::Binary},
    {"SUB_DT_DT", "-", FormShape::Binary},
};

}  // namespace

std::span<const FunctionForm> FunctionForms() { return kForms; }

const FunctionForm* FunctionFormOf(std::string_view upperName) {
  for (const FunctionForm& form : kForms)
    if (form.name == upperName) return &form;
  return nullptr;
}
