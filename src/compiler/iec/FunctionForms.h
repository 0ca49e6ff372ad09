// The standard functions that are an operator written as a call: ADD(a, b)
// is a + b, GT(a, b, c) is a > b AND b > c, MOVE(x) is x. The body's normal
// form (compiler/codegen/NormalForm.cpp) writes each call of one as its
// operator's tree, so that the operator's rules are the function's too, and
// a start value's reading of a constant (IECDataDef) takes one as its
// operator; this table is the one place that pairs them.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

enum class FormShape : std::uint8_t {
  Unary,       // NOT(x): the prefix operator over its input
  Binary,      // SUB(a, b): a - b
  Chain,       // ADD(a, b, c): (a + b) + c; its last input repeats
  Comparison,  // GT(a, b, c): a > b AND b > c; its last input repeats
  Same,        // MOVE(x): the input itself
};

struct FunctionForm {
  std::string_view name;          // upper case, as the standard library declares it
  std::string_view operatorText;  // as the parser writes the operator; empty for Same
  FormShape shape;
};

// Every pair, in the standard library's order.
std::span<const FunctionForm> FunctionForms();
// The pair of that upper-case function name, or null.
const FunctionForm* FunctionFormOf(std::string_view upperName);
