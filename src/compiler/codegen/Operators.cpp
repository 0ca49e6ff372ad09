#include "compiler/codegen/StCodeGenerator.h"

#include <string_view>

// Decided by the text's length and bytes: every operation of a body asks, and
// a search of a sorted table compared whole texts at each step. AND, OR and
// NOT are the logical operators whatever the operands' types.
std::string_view COperator(std::string_view key) {
  switch (key.size()) {
    case 1:
      switch (key[0]) {
        case '&': return "&&";
        case '*': return "*";
        case '+': return "+";
        case '-': return "-";
        case '/': return "/";
        case '<': return "<";
        case '=': return "==";
        case '>': return ">";
        default: return {};
      }
    case 2:
      if (key == "<=") return "<=";
      if (key == ">=") return ">=";
      if (key == "<>") return "!=";
      if (key == "OR") return "||";
      return {};
    case 3:
      if (key == "AND") return "&&";
      if (key == "MOD") return "%";
      if (key == "NOT") return "!";
      return {};
    default:
      return {};
  }
}
