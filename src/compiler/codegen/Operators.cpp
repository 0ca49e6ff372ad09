#include "compiler/codegen/StCodeGenerator.h"
#include "compiler/iec/FunctionForms.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <span>
#include <utility>

// The table of upper-case texts: a text with a lower-case letter has no C operator here.
std::string_view COperator(std::string_view key) {
  for (char c : key)
    if (c >= 'a' && c <= 'z') return {};
  return COperator(OperatorKind(key));
}

namespace {

// An operator text of one to three bytes as one word: its bytes, letters
// folded to upper case, and its length above them (so "<" and "<\0" differ).
// Read and folded without a branch on the length or the letters: each of
// those mispredicted as often as a body's operators alternate.
constexpr std::uint32_t OperatorWord(std::string_view text) {
  const std::size_t n = text.size();
  // Past the end the first byte is read again, and masked off below.
  const std::uint32_t b0 = static_cast<unsigned char>(text[0]);
  const std::uint32_t b1 = static_cast<unsigned char>(text[static_cast<std::size_t>(n > 1)]);
  const std::uint32_t b2 = static_cast<unsigned char>(text[2 * static_cast<std::size_t>(n > 2)]);
  const std::uint32_t bytes = (b0 | b1 << 8 | b2 << 16) & ((1u << (8 * n)) - 1u);
  // The bytes a to z, each in the word at once: above 'a' - 1, not above
  // 'z', and below 0x80.
  const std::uint32_t low = bytes & 0x7F7F7F7Fu;
  const std::uint32_t lower = (low + 0x1F1F1F1Fu) & ~(low + 0x05050505u) & ~bytes & 0x80808080u;
  return (static_cast<std::uint32_t>(n) << 24) | (bytes - (lower >> 2));
}

constexpr unsigned kOperatorBits = 5;
constexpr std::uint32_t OperatorSlot(std::uint32_t word) { return (word * 0x9E3779B1u) >> (32 - kOperatorBits); }

struct OperatorEntry {
  std::uint32_t word = 0;
  StOperator kind = StOperator::Other;
};
struct OperatorTable {
  OperatorEntry slots[1u << kOperatorBits];
};

constexpr std::pair<std::string_view, StOperator> kTexts[] = {
    {"&", StOperator::And},        {"*", StOperator::Multiply},     {"+", StOperator::Plus},
    {"-", StOperator::Minus},      {"/", StOperator::Divide},       {"<", StOperator::Less},
    {"=", StOperator::Equal},      {">", StOperator::Greater},      {"<=", StOperator::LessEqual},
    {">=", StOperator::GreaterEqual}, {"<>", StOperator::NotEqual}, {"OR", StOperator::Or},
    {"**", StOperator::Power},     {"AND", StOperator::And},        {"MOD", StOperator::Mod},
    {"NOT", StOperator::Not},      {"XOR", StOperator::Xor},
};

constexpr std::array<std::string_view, std::size(kTexts)> TextsOf() {
  std::array<std::string_view, std::size(kTexts)> texts{};
  for (std::size_t i = 0; i < std::size(kTexts); ++i) texts[i] = kTexts[i].first;
  return texts;
}
constexpr std::array<std::string_view, std::size(kTexts)> kOperatorTexts = TextsOf();

constexpr OperatorTable MakeOperatorTable() {
  OperatorTable table{};
  for (const auto& [text, kind] : kTexts) {
    OperatorEntry& slot = table.slots[OperatorSlot(OperatorWord(text))];
    // Two texts in one slot: not a constant expression, so the build fails.
    if (slot.word != 0) throw "operator texts share a slot";
    slot = {OperatorWord(text), kind};
  }
  return table;
}

constexpr OperatorTable kOperators = MakeOperatorTable();

}  // namespace

// Told once per operation, by one probe of a table: a switch on the text's
// bytes was an indirect jump, mispredicted at nearly every operation of a
// body as the operators alternate.
StOperator OperatorKind(std::string_view text) {
  if (text.size() - 1 > 2) return StOperator::Other;
  const std::uint32_t word = OperatorWord(text);
  const OperatorEntry& entry = kOperators.slots[OperatorSlot(word)];
  return entry.word == word ? entry.kind : StOperator::Other;
}

std::span<const std::string_view> OperatorTexts() { return kOperatorTexts; }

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

std::string_view OperatorText(StOperator kind) {
  switch (kind) {
    case StOperator::Other: return {};
    case StOperator::Not: return "NOT";
    case StOperator::Plus: return "+";
    case StOperator::Minus: return "-";
    case StOperator::Multiply: return "*";
    case StOperator::Divide: return "/";
    case StOperator::Mod: return "MOD";
    case StOperator::Power: return "**";
    case StOperator::And: return "AND";
    case StOperator::Or: return "OR";
    case StOperator::Xor: return "XOR";
    case StOperator::Equal: return "=";
    case StOperator::NotEqual: return "<>";
    case StOperator::Less: return "<";
    case StOperator::Greater: return ">";
    case StOperator::LessEqual: return "<=";
    case StOperator::GreaterEqual: return ">=";
  }
  return {};
}

StOperator OperatorOfFunction(std::string_view name) {
  const FunctionForm* form = FunctionFormOf(name);
  return form && form->shape != FormShape::Same ? OperatorKind(form->operatorText) : StOperator::Other;
}
