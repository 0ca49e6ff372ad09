#include "BatchScript.h"

#include <cctype>
#include <cstdlib>
#include <map>

namespace orvcmd {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string TrimBlanks(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// One argument by the C run-time's rules, from `i` on (blanks before it
// skipped); advances `i` past it. Backslashes are plain unless a quote follows
// them: then each pair stands for one, and an odd one left over makes the
// quote a literal one. Inside quotes, "" is a literal quote.
std::string TakeArgument(const std::string& text, std::size_t& i) {
  const std::size_t n = text.size();
  while (i < n && IsBlank(text[i])) ++i;
  std::string arg;
  bool quoted = false;
  while (i < n && (quoted || !IsBlank(text[i]))) {
    if (text[i] == '\\') {
      std::size_t slashes = 0;
      while (i < n && text[i] == '\\') ++slashes, ++i;
      if (i < n && text[i] == '"') {
        arg.append(slashes / 2, '\\');
        if (slashes % 2 == 1) {
          arg += '"';
          ++i;
        }
      } else {
        arg.append(slashes, '\\');
      }
      continue;
    }
    if (text[i] == '"') {
      if (quoted && i + 1 < n && text[i + 1] == '"') {
        arg += '"';
        i += 2;
        continue;
      }
      quoted = !quoted;
      ++i;
      continue;
    }
    arg += text[i++];
  }
  return arg;
}

// A path after a redirection or del, read as the tool's arguments are, so
// that a quote inside it cannot end it early; empty when there is none.
std::string TakeWord(const std::string& s, std::size_t& i) { return TakeArgument(s, i); }

// Takes the redirections out of a command tail. Chaining, pipes, input
// redirection and appending are outside what the batches hold: false.
bool CutRedirects(const std::string& tail, std::string& rest, std::vector<Redirect>& redirects) {
  rest.clear();
  bool quoted = false;
  for (std::size_t i = 0; i < tail.size();) {
    const char c = tail[i];
    // Quotes open and close as the argument split will read them: an escaped
    // one inside an argument must not end the quoting that hides a '>'.
    if (c == '\\') {
      std::size_t end = i;
      while (end < tail.size() && tail[end] == '\\') ++end;
      const bool escapesQuote = end < tail.size() && tail[end] == '"' && (end - i) % 2 == 1;
      if (escapesQuote) ++end;
      rest.append(tail, i, end - i);
      i = end;
      continue;
    }
    if (c == '"') {
      quoted = !quoted;
      rest += c;
      ++i;
      continue;
    }
    if (quoted) {
      rest += c;
      ++i;
      continue;
    }
    if (c == '&' || c == '|' || c == '<' || c == '^') return false;
    int fd = 0;
    std::size_t at = i;
    if (c == '>') {
      fd = 1;
    } else if ((c == '1' || c == '2') && i + 1 < tail.size() && tail[i + 1] == '>' &&
               (i == 0 || IsBlank(tail[i - 1]))) {
      fd = c - '0';
      ++at;
    }
    if (fd == 0) {
      rest += c;
      ++i;
      continue;
    }
    ++at;  // past '>'
    if (at < tail.size() && (tail[at] == '>' || tail[at] == '&')) return false;
    Redirect r;
    r.fd = fd;
    r.path = TakeWord(tail, at);
    if (r.path.empty()) return false;
    // cmd's NUL device (any case, with or without its colon) takes the
    // output away; taken as a file's name it would leave a file "nul"
    // in the build's folder, filled with what the batch meant to drop.
    if (const std::string name = Lower(r.path); name == "nul" || name == "nul:") r.path = "/dev/null";
    redirects.push_back(r);
    i = at;
  }
  return true;
}

bool ParseInt(const std::string& s, int& value) {
  if (s.empty() || s.size() > 10) return false;
  std::size_t i = 0;
  if (s[0] == '-') i = 1;
  if (i == s.size()) return false;
  for (std::size_t k = i; k < s.size(); ++k)
    if (!std::isdigit(static_cast<unsigned char>(s[k]))) return false;
  value = static_cast<int>(std::strtol(s.c_str(), nullptr, 10));
  return true;
}

}  // namespace

std::vector<std::string> SplitBatchLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

std::string ExpandBatchLine(const std::string& line, int errorLevel) {
  static const std::string kLevel = "errorlevel%";
  std::string out;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '%') {
      out += line[i];
      continue;
    }
    if (i + 1 < line.size() && line[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    if (Lower(line.substr(i + 1, kLevel.size())) == kLevel) {
      out += std::to_string(errorLevel);
      i += kLevel.size();
      continue;
    }
    out += '%';
  }
  return out;
}

std::vector<std::string> SplitArguments(const std::string& text) {
  std::vector<std::string> args;
  std::size_t i = 0;
  for (;;) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    if (i >= text.size()) break;
    args.push_back(TakeArgument(text, i));
  }
  return args;
}

BatchCommand ParseBatchLine(const std::string& raw) {
  BatchCommand cmd;
  const std::string line = TrimBlanks(raw);
  if (line.empty()) return cmd;
  if (line[0] == ':') {
    cmd.kind = BatchCommand::Label;
    cmd.label = Lower(TrimBlanks(line.substr(1)));
    return cmd;
  }
  cmd.kind = BatchCommand::Unknown;
  if (line[0] == '"') {
    // The program by the rules its arguments follow: a quote in a folder's
    // name (\") does not end it.
    std::size_t close = 1;
    bool escaped = false;
    for (; close < line.size() && (line[close] != '"' || escaped); ++close)
      escaped = line[close] == '\\' && !escaped;
    if (close >= line.size() || close == 1) return cmd;
    if (close + 1 < line.size() && !IsBlank(line[close + 1])) return cmd;
    std::string rest;
    if (!CutRedirects(line.substr(close + 1), rest, cmd.redirects)) return cmd;
    std::size_t at = 0;
    const std::string program = TakeArgument(line.substr(0, close + 1), at);
    if (program.empty()) return cmd;
    cmd.kind = BatchCommand::Tool;
    cmd.program = program;
    cmd.arguments = SplitArguments(rest);
    return cmd;
  }
  std::size_t wordEnd = 0;
  while (wordEnd < line.size() && !IsBlank(line[wordEnd])) ++wordEnd;
  const std::string word = Lower(line.substr(0, wordEnd));
  const std::string tail = wordEnd < line.size() ? line.substr(wordEnd + 1) : std::string();

  if (word == "echo") {
    std::string rest;
    if (!CutRedirects(tail, rest, cmd.redirects) || cmd.redirects.size() > 1) return cmd;
    if (!cmd.redirects.empty() && cmd.redirects[0].fd != 1) return cmd;
    cmd.kind = BatchCommand::Echo;
    cmd.text = rest;  // the blank before '>' is written too, as cmd does
    return cmd;
  }
  if (word == "del") {
    std::size_t at = 0;
    std::string path = TakeWord(tail, at);
    if (path.empty() || !TrimBlanks(tail.substr(at)).empty()) return cmd;
    const std::string t = TrimBlanks(tail);
    if (t[0] != '"' && path.find_first_of("&|<>^") != std::string::npos) return cmd;
    cmd.kind = BatchCommand::Delete;
    cmd.text = path;
    return cmd;
  }
  if (word == "exit") {
    const std::string t = TrimBlanks(tail);
    if (Lower(t.substr(0, 2)) != "/b") return cmd;
    const std::string number = TrimBlanks(t.substr(2));
    cmd.code = -1;  // no number: the level stays
    if (!number.empty() && !ParseInt(number, cmd.code)) return cmd;
    cmd.kind = BatchCommand::Exit;
    return cmd;
  }
  if (word == "if") {
    const std::size_t eq = tail.find("==");
    if (eq == std::string::npos) return cmd;
    cmd.left = TrimBlanks(tail.substr(0, eq));
    std::size_t at = eq + 2;
    while (at < tail.size() && IsBlank(tail[at])) ++at;
    std::size_t end = at;
    while (end < tail.size() && !IsBlank(tail[end])) ++end;
    cmd.right = tail.substr(at, end - at);
    const std::string after = TrimBlanks(tail.substr(end));
    if (cmd.left.empty() || cmd.right.empty() || cmd.left.find_first_of(" \t") != std::string::npos) return cmd;
    if (Lower(after.substr(0, 5)) != "goto ") return cmd;
    cmd.label = Lower(TrimBlanks(after.substr(5)));
    if (!cmd.label.empty() && cmd.label[0] == ':') cmd.label.erase(0, 1);
    if (cmd.label.empty() || cmd.label.find_first_of(" \t&|<>") != std::string::npos) return cmd;
    cmd.kind = BatchCommand::IfGoto;
    return cmd;
  }
  return cmd;
}

int RunBatch(const std::string& bytes, IBatchHost& host, long maxSteps) {
  const std::vector<std::string> lines = SplitBatchLines(bytes);
  std::map<std::string, std::size_t> labels;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string t = TrimBlanks(lines[i]);
    if (!t.empty() && t[0] == ':') labels.emplace(Lower(TrimBlanks(t.substr(1))), i);
  }
  int level = 0;
  long steps = 0;
  for (std::size_t pc = 0; pc < lines.size(); ++pc) {
    if (maxSteps > 0 && ++steps > maxSteps) return level;
    const BatchCommand cmd = ParseBatchLine(ExpandBatchLine(lines[pc], level));
    switch (cmd.kind) {
      case BatchCommand::Empty:
      case BatchCommand::Label:
        break;
      case BatchCommand::Unknown:
        host.Refused(pc + 1, lines[pc], "not a command of a build batch");
        return kUnknownCommand;
      case BatchCommand::Tool:
        level = host.RunTool(cmd);
        if (level == kUnknownCommand) host.Refused(pc + 1, lines[pc], "the program cannot be run");
        break;
      case BatchCommand::Echo:
        if (!cmd.redirects.empty() && !host.WriteText(cmd.redirects[0].path, cmd.text + "\r\n")) level = 1;
        break;
      case BatchCommand::Delete:
        host.DeleteFile(cmd.text);
        break;
      case BatchCommand::Exit:
        return cmd.code < 0 ? level : cmd.code;
      case BatchCommand::IfGoto: {
        if (cmd.left != cmd.right) break;
        const auto it = labels.find(cmd.label);
        if (it == labels.end()) {  // cmd ends a batch whose label is missing
          host.Refused(pc + 1, lines[pc], "no such label");
          return 1;
        }
        pc = it->second;
        break;
      }
    }
  }
  return level;
}

}  // namespace orvcmd
