#include "ui/main/CommandLineSwitches.h"

#include "comm/config/CommServer.h"
#include "comm/link/TransportPool.h"
#include "core/AppActions.h"
#include "core/AppInfo.h"
#include "core/DebugEventLogger.h"
#include "core/InstallKeys.h"
#include "items/CustomXItem.h"
#include "items/LoadedItems.h"
#include "project/AppProfile.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"
#include "sys/Messages.h"
#include "transport/core/AnsiMarshallWriter.h"
#include "ui/main/EnvironmentContext.h"

namespace {

constexpr MessageId kInvalidParameters = 40302;
constexpr MessageId kNoSuchCommand = 40304;
constexpr MessageId kUnrepresentableArgument = 39360;

AnsiString TrimBlanks(const AnsiString& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return s.substr(b, e - b);
}

// The port switch: the listen port, kept in the preferences, while the user
// serves other programs, and the selected communication server's port. A
// port meant for the listen role alone needs no server.
MessageId ApplyPortSwitch(int port) {
  auto* prefs = dynamic_cast<TAppProfileModel*>(FindItemById(LoadedItems().FindRootIdOfType(kAppProfileType)));
  const bool listening = prefs && prefs->settings.listen_enabled;
  MessageId err = 0;
  if (listening) {
    prefs->settings.listen_port = port;
    prefs->active_listen_port = port;
    err = SaveEnvironmentContextFile();
  }
  std::int32_t serverError = 0;
  if (TCommServer* server = GetTransportPool()->GetSelectedServer(serverError)) {
    server->Record().port = port;
    server->SetModified(true);
  } else if (!listening) {
    err = serverError;
  }
  return err;
}

// The monitor switch: this window follows the environment at the selected
// server's address instead of working on its own projects. A program that
// serves others cannot also follow one, so the switch is refused while the
// listen port is switched on.
MessageId ApplyMonitorSwitch() {
  auto* prefs = dynamic_cast<TAppProfileModel*>(FindItemById(LoadedItems().FindRootIdOfType(kAppProfileType)));
  TAppInfo* info = GetAppInfo();
  if ((prefs && prefs->settings.listen_enabled) || info->ListenMode) return kInvalidParameters;
  info->MonitorAllowed = true;
  info->MonitorMode = true;
  info->SetMonitorState(true);
  return 0;
}

char SwitchLetter(const AnsiString& arg) {
  if (arg.size() < 2 || arg[0] != '-') return 0;
  const char c = arg[1];
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The command id of a value that names a command of the table, alone
// ("Name") or with values of its own ("Name: v"), and in `rest` what follows
// its colon; -1 for any other value.
int CommandOfValue(const AnsiString& value, AnsiString& rest) {
  const std::size_t colon = value.find(':');
  const int id = GetAppActions()->GetCommandId(TrimBlanks(value.substr(0, colon)));
  rest = colon == AnsiString::npos ? AnsiString() : TrimBlanks(value.substr(colon + 1));
  return id;
}

// "Name: a; b;" -> the command with "Aa;Ab;", or the error. A value that
// names a command begins the next one, so that one switch can carry a list
// ("MaLoadProject: f; MaCompileApp; MaCloseApp;"): no command takes a
// command's name as its value, and a path's drive colon ("C:\x") names none.
// Nothing is added when any part of the list is wrong.
MessageId ReadCommandText(AnsiString s, TCommandLineCommands& commands) {
  if (s.empty()) return kInvalidParameters;
  if (s[0] == '"') s = s.size() >= 2 ? s.substr(1, s.size() - 2) : AnsiString();
  s = TrimBlanks(s);
  const std::size_t colon = s.find(':');
  if (colon == AnsiString::npos) return kInvalidParameters;
  int id = GetAppActions()->GetCommandId(TrimBlanks(s.substr(0, colon)));
  if (id == -1) return kNoSuchCommand;
  s = TrimBlanks(s.substr(colon + 1));
  TCommandLineCommands read;
  TAnsiMarshallWriter writer;
  while (!s.empty()) {
    const std::size_t semi = s.find(';');
    if (semi == AnsiString::npos) return kInvalidParameters;
    const AnsiString value = TrimBlanks(s.substr(0, semi));
    s = TrimBlanks(s.substr(semi + 1));
    AnsiString rest;
    const int next = CommandOfValue(value, rest);
    if (next == -1) {
      writer.PutString(value);
      continue;
    }
    read.push_back({id, writer.Text});
    writer = TAnsiMarshallWriter();
    id = next;
    // The next command's first value stands in the same piece as its name.
    if (!rest.empty()) writer.PutString(rest);
  }
  read.push_back({id, writer.Text});
  commands.insert(commands.end(), read.begin(), read.end());
  return 0;
}

void LogSwitchError(TDebugEventLogger* log, MessageId id) {
  if (log) log->LogMessageId(id, lcErrors);
}

}  // namespace

MessageId ReadCommandLineArguments(int argc, const char* const* argv, std::vector<AnsiString>& args) {
  args.clear();
  for (int i = 0; i < argc; ++i) {
    bool lossy = false;
    args.push_back(Utf8ToAnsi(argv[i] ? argv[i] : "", &lossy));
    if (lossy) {
      SetMessageParam(0, args.back());
      args.clear();
      return kUnrepresentableArgument;
    }
  }
  return 0;
}

MessageId ProcessModelCommandLine(const std::vector<AnsiString>& args, bool& closeAfterStart,
                                  TDebugEventLogger* log, TCommandLineCommands& commands) {
  commands.clear();
  auto* profile = dynamic_cast<TAppProfile*>(FindItemById(LoadedItems().FindRootIdOfType(kAppProfileType)));
  const std::size_t n = args.empty() ? 0 : args.size() - 1;
  MessageId err = 0;
  for (std::size_t i = 1; i <= n && err == 0; ++i) {
    ProcessMessages();
    const AnsiString& arg = args[i];
    if (arg.empty() || arg[0] != '-') continue;
    switch (SwitchLetter(arg)) {
      case 'G':
      case 'M':
      case 'P':
        break;
      case 'R':
        closeAfterStart = true;
        if (i < n) ++i;  // the switch's value: never examined, "User" is "all" whatever it says
        err = WriteRegistryPathUser(OwnRegistrationKey(), "all", ExpandFileName(ProgramPath()));
        break;
      case 'U': {
        closeAfterStart = true;
        const MessageId r = DeleteRegistryKeyUpTo(RegistryBaseKey(GetMessageText(63000)), OwnRegistrationKey());
        if (r != 0) LogSwitchError(log, r);
        break;
      }
      case 'S':
        ++i;
        if (profile) profile->StartupScript = i <= n ? args[i] : AnsiString();
        break;
      case 'X':
        ++i;
        err = i <= n ? ReadCommandText(args[i], commands) : kInvalidParameters;
        break;
      default:
        err = kInvalidParameters;
    }
  }
  if (err != 0) LogSwitchError(log, err);
  return err;
}

MessageId ProcessCommCommandLine(const std::vector<AnsiString>& args, bool& closeAfterStart,
                                 TDebugEventLogger* log, TCommandLineCommands& commands) {
  closeAfterStart = false;
  commands.clear();
  const std::size_t n = args.empty() ? 0 : args.size() - 1;
  MessageId err = 0;
  for (std::size_t i = 1; i <= n && err == 0; ++i) {
    if (!args[i].empty() && args[i][0] == '-' && SwitchLetter(args[i]) == 'M') {
      err = ApplyMonitorSwitch();
      continue;
    }
    if (args[i].empty() || args[i][0] != '-' || SwitchLetter(args[i]) != 'P') continue;
    if (i == n) {
      err = kInvalidParameters;
      break;
    }
    const AnsiString value = args[++i];
    long port = 0;
    bool digits = !value.empty() && value.size() <= 5;
    for (char c : value) {
      if (c < '0' || c > '9') digits = false;
    }
    if (digits) port = std::stol(value);
    err = digits && port >= 1 && port <= 65535 ? ApplyPortSwitch(static_cast<int>(port)) : kInvalidParameters;
  }
  if (err != 0) {
    LogSwitchError(log, err);
    return err;
  }
  return ProcessModelCommandLine(args, closeAfterStart, log, commands);
}
