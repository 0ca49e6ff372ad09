#include "compiler/codegen/StCodeGenerator.h"

#include <string_view>

// The table of upper-case texts: a text with a lower-case letter has no C operator here.
std::string_view COperator(std::string_view key) {
  for (char c : key)
    if (c >= 'a' && c <= 'z') return {};
  return COperator(OperatorKind(key));
}

// Told once per operation: the emitter branched on a dozen comparisons of
// the text, and folded a lower-case text into a copy first.
StOperator OperatorKind(std::string_view text) {
  switch (text.size()) {
    case 1:
      switch (text[0]) {
        case '&': return StOperator::And;
        case '*': return StOperator::Multiply;
        case '+': return StOperator::Plus;
        case '-': return StOperator::Minus;
        case '/': return StOperator::Divide;
        case '<': return StOperator::Less;
        case '=': return StOperator::Equal;
        case '>': return StOperator::Greater;
        default: return StOperator::Other;
      }
    case 2: {
      const char a = AsciiUpperChar(text[0]), b = AsciiUpperChar(text[1]);
      if (a == '<' && b == '=') return StOperator::LessEqual;
      if (a == '>' && b == '=') return StOperator::GreaterEqual;
      if (a == '<' && b == '>') return StOperator::NotEqual;
      if (a == 'O' && b == 'R') return StOperator::Or;
      if (a == '*' && b == '*') return StOperator::Power;
      return StOperator::Other;
    }
    case 3: {
      const char a = AsciiUpperChar(text[0]), b = AsciiUpperChar(text[1]), c = AsciiUpperChar(text[2]);
      if (a == 'A' && b == 'N' && c == 'D') return StOperator::And;
      if (a == 'M' && b == 'O' && c == 'D') return StOperator::Mod;
      if (a == 'N' && b == 'O' && c == 'T') return StOperator::Not;
      if (a == 'X' && b == 'O' && c == 'R') return StOperator::Xor;
      return StOperator::Other;
    }
    default:
      return StOperator::Other;
  }
}

std::string_view COperator(StOperator kind) {
  switch (kind) {
    case StOperator::And: return "&&";
    case StOperator::Or: return "||";
    case StOperator::Not: return "!";
    case StOperator::Mod: return "%";
    case StOperator::Plus: return "+";
    case StOperator::Minus: return "-";
    case StOperator::Multiply: return "*";
    case StOperator::Divide: return "/";
    case StOperator::Equal: return "==";
    case StOperator::NotEqual: return "!=";
    case StOperator::Less: return "<";
    case StOperator::Greater: return ">";
    case StOperator::LessEqual: return "<=";
    case StOperator::GreaterEqual: return ">=";
    default: return {};
  }
}
