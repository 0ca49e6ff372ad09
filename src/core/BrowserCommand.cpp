#include "core/BrowserCommand.h"

#include "core/HeadlessEcho.h"
#include "core/InstalledPrograms.h"
#include "core/MessageTexts.h"

#include "sys/Encoding.h"
#include "sys/WinTypes.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr MessageId kNotOpenedHidden = 39477;

AnsiString FromBrowserVariable(const char* value) {
  std::string list = value ? value : "";
  std::string first = list.substr(0, list.find(':'));
  const std::size_t holder = first.find("%s");
  if (holder != std::string::npos && first.find("%1") == std::string::npos) first.replace(holder, 2, "%1");
  // A command the program's texts cannot hold is passed over, as a
  // candidate of PATH is: /opt/Ωfox/firefox with '?' for the letter would
  // start another program.
  bool lossy = false;
  const AnsiString command = Utf8ToAnsi(first, &lossy);
  return lossy ? AnsiString() : command;
}

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

AnsiString FindXdgOpen() {
  const char* pathVar = std::getenv("PATH");
  if (!pathVar) return AnsiString();
  const std::string dirs = pathVar;
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = dirs.substr(start, end - start);
    // An empty or relative entry would make the answer depend on the current folder.
    if (!dir.empty() && dir[0] == '/') {
      const std::string candidate = dir + (dir.back() == '/' ? "" : "/") + "xdg-open";
      if (IsExecutableFile(candidate)) {
        bool lossy = false;
        const AnsiString program = FromOsPath(candidate, &lossy);
        if (!lossy) return program.find(' ') == AnsiString::npos ? program : "\"" + program + "\"";
      }
    }
    start = end + 1;
  }
  return AnsiString();
}

}  // namespace

bool GetDefaultBrowserCommand(char*& command) {
  command = nullptr;
  const char* browser = std::getenv("BROWSER");
  AnsiString text = browser && *browser ? FromBrowserVariable(browser) : AnsiString();
  if (text.empty()) text = FindXdgOpen();
  if (text.empty()) return false;
  if (text.find("%1") == AnsiString::npos) text += " %1";
  command = new char[text.size() + 1];
  std::memcpy(command, text.c_str(), text.size() + 1);
  return true;
}

bool OpensNothingHidden(const AnsiString& address) {
  if (!RunsHeadless()) return false;
  WriteStderrLine(MessageTextWith(kNotOpenedHidden, {address}));
  return true;
}

int StartBrowser(const AnsiString& address, bool addressAlone) {
  if (OpensNothingHidden(address)) return 0;
  char* raw = nullptr;
  if (!GetDefaultBrowserCommand(raw)) return -1;
  const std::unique_ptr<char[]> command(raw);
  std::vector<AnsiString> args = SplitParameters(command.get());
  if (args.empty()) return -1;
  const AnsiString program = args.front();
  args.erase(args.begin());
  if (addressAlone) {
    args = {address};
  } else {
    // The shell's way to open an address: the browser's command line with the
    // address in place of "%1".
    for (AnsiString& a : args) {
      for (auto pos = a.find("%1"); pos != AnsiString::npos; pos = a.find("%1", pos + address.size()))
        a.replace(pos, 2, address);
    }
  }
  return StartProgram(program, args) == 0 ? 0 : -1;
}
