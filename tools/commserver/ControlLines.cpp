/*
 * Turns one line of words into a ControlCommand. The first word picks a row of a static table, the
 * row's bounds check the argument count, and a switch on its kind range-checks the arguments and
 * fills the fields. Optional arguments are recognised by the count alone, so most positions are
 * taken from the end. The command is built in a local and moved to the caller only after every
 * check has passed.
 */
#include "commserver/ControlLines.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace commserver {

namespace {

// Counted in decoded bytes, so up to 8192 hex digits; it bounds the io command as well as ram.
constexpr std::size_t kMaxRamWrite = 4096;

struct Syntax {
  const char* name;
  ControlCommand::Kind kind;
  std::size_t minArgs, maxArgs;
  const char* usage;
};

const Syntax kSyntax[] = {
    {"ram", ControlCommand::kRam, 2, 3, "ram [DEV] ADDR HEX"},
    {"hreg", ControlCommand::kHoldingRegister, 3, 3, "hreg DEV ADDR VALUE"},
    {"ireg", ControlCommand::kInputRegister, 3, 3, "ireg DEV ADDR VALUE"},
    {"coil", ControlCommand::kCoil, 3, 3, "coil DEV ADDR 0|1"},
    {"din", ControlCommand::kDiscreteInput, 3, 3, "din DEV ADDR 0|1"},
    {"di", ControlCommand::kModuleInput, 3, 4, "di [DEV] SLOT N 0|1"},
    {"ai", ControlCommand::kModuleAnalog, 3, 4, "ai [DEV] SLOT N RAW"},
    {"cnt", ControlCommand::kModuleCounter, 3, 4, "cnt [DEV] SLOT N VALUE"},
    {"tp", ControlCommand::kModuleTemperature, 3, 4, "tp [DEV] SLOT N RAW"},
    {"lc", ControlCommand::kModuleLoadCell, 3, 4, "lc [DEV] SLOT N RAW"},
    {"io", ControlCommand::kIo, 2, 3, "io [DEV] OFFSET HEX"},
    {"restart", ControlCommand::kRestart, 1, 2, "restart [DEV] cold|warm"},
    {"state", ControlCommand::kState, 2, 2, "state DEV 0..3"},
    {"delay", ControlCommand::kDelay, 2, 2, "delay CODE MS"},
    {"err", ControlCommand::kError, 2, 3, "err CODE [ADDR] ID"},
    {"noanswer", ControlCommand::kNoAnswer, 1, 1, "noanswer CODE"},
    {"busy", ControlCommand::kBusy, 2, 2, "busy CODE N"},
};

// Base 0 takes decimal, 0x hex and, after a leading 0, octal: "010" is 8. Signs are refused first
// because strtoull would accept "-1" and wrap it to a huge number. `high` must not be negative,
// and `value` is untouched on failure.
bool Number(const std::string& text, std::int64_t low, std::int64_t high, std::int64_t& value) {
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  // errno catches overflow and *end trailing characters, as in "12x". The unsigned comparison with
  // `high` comes before the signed one, so a number above the signed range cannot pass as
  // negative.
  if (errno || *end || v > static_cast<unsigned long long>(high) || static_cast<std::int64_t>(v) < low) return false;
  value = static_cast<std::int64_t>(v);
  return true;
}

// A channel value: its bits as an unsigned number up to `high`, or a
// negative one down to `low`, so a raw word is written either way.
bool SignedNumber(const std::string& text, std::int64_t low, std::int64_t high, std::int64_t& value) {
  if (!text.empty() && text[0] == '-') {
    std::int64_t magnitude = 0;
    // The magnitude starts at 1, so "-0" is refused. With a low of -0x8000, "-32768" passes and
    // "-32769" does not.
    if (!Number(text.substr(1), 1, -low, magnitude)) return false;
    value = -magnitude;
    return true;
  }
  return Number(text, 0, high, value);
}

// Decodes digit pairs, high digit first, without prefix or separators: "0A1f" gives 0x0A, 0x1F. A
// bad digit can leave `out` partly filled, so its content counts only on true.
bool Hex(const std::string& text, std::vector<std::uint8_t>& out) {
  if (text.empty() || text.size() % 2 || text.size() / 2 > kMaxRamWrite) return false;
  out.clear();
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int v = 0;
    for (int k = 0; k < 2; ++k) {
      const char c = text[i + k];
      const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) return false;
      v = v * 16 + d;
    }
    out.push_back(static_cast<std::uint8_t>(v));
  }
  return true;
}

}  // namespace

const std::vector<std::string>& ControlUsage() {
  // Built once, on the first call; the returned reference stays valid until the program ends.
  static const std::vector<std::string> usage = [] {
    std::vector<std::string> u;
    for (const auto& s : kSyntax) u.push_back(s.usage);
    return u;
  }();
  return usage;
}

bool ParseControlLine(const std::string& line, ControlCommand& out, std::string& error) {
  std::istringstream words(line);
  std::string name;
  std::vector<std::string> args;
  words >> name;
  for (std::string w; words >> w;) args.push_back(w);
  const Syntax* syntax = nullptr;
  for (const auto& s : kSyntax)
    if (name == s.name) syntax = &s;
  if (!syntax) {
    error = name.empty() ? "empty line" : "unknown command \"" + name.substr(0, 40) + "\"";
    return false;
  }
  // The switch below indexes `args` without further checks, so each row's minimum must cover every
  // position its case reads.
  if (args.size() < syntax->minArgs || args.size() > syntax->maxArgs) {
    error = std::string("usage: ") + syntax->usage;
    return false;
  }

  ControlCommand c;
  c.kind = syntax->kind;
  std::int64_t v = 0;
  // Each check names the argument it refuses; the first failure ends the parse.
  std::string bad;
  // After a first refusal this returns 0 without parsing, so the order of the calls decides which
  // argument is reported. The zeros stored meanwhile go no further, since `c` is then dropped.
  auto take = [&](const std::string& text, std::int64_t low, std::int64_t high, const char* what) {
    if (!bad.empty()) return std::int64_t{0};
    if (!Number(text, low, high, v)) {
      bad = std::string(what) + " \"" + text.substr(0, 40) + "\"";
      return std::int64_t{0};
    }
    return v;
  };
  // The flag tells an explicit device 0 from a device left out.
  auto device = [&](const std::string& text) {
    c.hasDevice = true;
    c.device = static_cast<std::int32_t>(take(text, 0, 0xFFFF, "device"));
  };
  switch (c.kind) {
    case ControlCommand::kRam:
      if (args.size() == 3) device(args[0]);
      // Counted from the end, the address is found with or without a device: index 0 of two
      // arguments, index 1 of three.
      c.address = static_cast<std::uint32_t>(take(args[args.size() - 2], 0, 0xFFFFFFFFll, "address"));
      // Hex does not go through `take`, so it needs its own test of `bad` to keep an earlier
      // refusal.
      if (bad.empty() && !Hex(args.back(), c.bytes)) bad = "hex bytes";
      break;
    case ControlCommand::kHoldingRegister:
    case ControlCommand::kInputRegister:
    case ControlCommand::kCoil:
    case ControlCommand::kDiscreteInput: {
      const bool bit = c.kind == ControlCommand::kCoil || c.kind == ControlCommand::kDiscreteInput;
      device(args[0]);
      c.address = static_cast<std::uint32_t>(take(args[1], 0, 0xFFFF, "address"));
      c.value = take(args[2], 0, bit ? 1 : 0xFFFF, "value");
      break;
    }
    case ControlCommand::kModuleInput:
      if (args.size() == 4) device(args[0]);
      c.slot = static_cast<int>(take(args[args.size() - 3], 0, 23, "slot"));
      c.input = static_cast<int>(take(args[args.size() - 2], 0, 255, "input"));
      c.value = take(args.back(), 0, 1, "value");
      break;
    case ControlCommand::kModuleAnalog:
    case ControlCommand::kModuleCounter:
    case ControlCommand::kModuleTemperature:
    case ControlCommand::kModuleLoadCell: {
      if (args.size() == 4) device(args[0]);
      c.slot = static_cast<int>(take(args[args.size() - 3], 0, 23, "slot"));
      c.input = static_cast<int>(take(args[args.size() - 2], 0, 255, "channel"));
      const bool counter = c.kind == ControlCommand::kModuleCounter;
      // The number is kept as written: for a 16-bit channel "0xFFFF" stores 65535 and "-1" stores
      // -1, though their low 16 bits are equal.
      if (bad.empty() && !SignedNumber(args.back(), counter ? -0x80000000ll : -0x8000, counter ? 0xFFFFFFFFll : 0xFFFF, c.value))
        bad = "value \"" + args.back().substr(0, 40) + "\"";
      break;
    }
    case ControlCommand::kIo:
      if (args.size() == 3) device(args[0]);
      c.address = static_cast<std::uint32_t>(take(args[args.size() - 2], 0, 0xFFFF, "offset"));
      if (bad.empty() && !Hex(args.back(), c.bytes)) bad = "hex bytes";
      break;
    case ControlCommand::kRestart:
      if (args.size() == 2) device(args[0]);
      if (bad.empty() && args.back() != "cold" && args.back() != "warm") bad = "restart \"" + args.back().substr(0, 40) + "\"";
      // 1 for cold, 0 for warm.
      c.value = args.back() == "cold";
      break;
    case ControlCommand::kState:
      device(args[0]);
      c.value = take(args[1], 0, 3, "state");
      break;
    case ControlCommand::kDelay:
      c.code = static_cast<int>(take(args[0], 0, 255, "code"));
      c.value = take(args[1], 0, 600000, "milliseconds");
      break;
    case ControlCommand::kError:
      c.code = static_cast<int>(take(args[0], 0, 255, "code"));
      // Here the optional argument is the middle one: "err 5 17" has no address, while "err 5
      // 0x100 17" has one, and the id is last in both.
      if (args.size() == 3) {
        c.hasAddress = true;
        c.address = static_cast<std::uint32_t>(take(args[1], 0, 0xFFFFFFFFll, "address"));
      }
      c.value = take(args.back(), 1, 0x7FFFFFFF, "error id");
      break;
    case ControlCommand::kNoAnswer:
      c.code = static_cast<int>(take(args[0], 0, 255, "code"));
      break;
    case ControlCommand::kBusy:
      c.code = static_cast<int>(take(args[0], 0, 255, "code"));
      c.value = take(args[1], 0, 1000, "polls");
      break;
  }
  if (!bad.empty()) {
    error = "bad " + bad + "; usage: " + syntax->usage;
    return false;
  }
  out = std::move(c);
  return true;
}

}  // namespace commserver
