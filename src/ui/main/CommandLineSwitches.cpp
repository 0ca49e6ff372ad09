#include "ui/main/CommandLineSwitches.h"

#include "comm/config/CommServer.h"
#include "comm/link/TransportPool.h"
#include "core/AppCommandTable.h"
#include "core/AppInfo.h"
#include "core/DebugEventLogger.h"
#include "core/HeadlessEcho.h"
#include "core/InstallKeys.h"
#include "core/UserPath.h"
#include "core/WriteFailures.h"
#include "items/CustomXItem.h"
#include "items/LoadedItems.h"
#include "project/AppProfile.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"
#include "sys/Messages.h"
#include "sys/ShellFolders.h"
#include "sys/SysUtils.h"
#include "sys/ToolNumber.h"
#include "transport/core/AnsiMarshallWriter.h"
#include "ui/main/EnvironmentContext.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr MessageId kInvalidParameters = 40302;
constexpr MessageId kNoSuchCommand = 40304;
constexpr MessageId kUnrepresentableFolder = 39561;
constexpr MessageId kUnrepresentableProgramFolder = 39627;
constexpr MessageId kBackslashNameExists = 39635;
constexpr MessageId kOverlongFolder = 39637;
constexpr MessageId kFolderVariableNoFolder = 39663;
constexpr MessageId kFolderVariableRelative = 39832;
constexpr MessageId kUnheldDocumentsFolder = 42350;
constexpr MessageId kControlInProgramFolder = 39833;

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
  // Given at an environment's very first start, the port is the port of the
  // list that start lays out, not a reason to refuse the start.
  LayOutEnvironmentServers();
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

// The letter of an option spelt as the program's are, "-" and one letter in
// either case; 0 for anything else. A longer word that begins with a known
// letter ("-usage", "-register", "-p4600") is no option of the program's: taken
// as one, "-usage" would remove the installation's registration.
char SwitchLetter(const AnsiString& arg) {
  if (arg.size() != 2 || arg[0] != '-') return 0;
  const char c = arg[1];
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// An argument of an option's shape, known or not: never a project's name
// nor an option's value (a path that begins with "-" is written ./-name).
bool LooksLikeOption(const AnsiString& arg) { return arg.size() >= 2 && arg[0] == '-'; }

// What a switch that needs a value is missing, and what the value is.
constexpr MessageId kSwitchValueMissing = 39620;
constexpr MessageId kSwitchValueEmpty = 39621;
// A value of blanks only (a CI job's blank variable), shown with its blanks.
constexpr MessageId kSwitchValueBlank = 42301;
constexpr MessageId kSwitchValueIsASwitch = 39622;
constexpr MessageId kScriptValue = 39623;
constexpr MessageId kCommandListValue = 39624;
constexpr MessageId kPortValue = 39625;
constexpr MessageId kUnknownSwitch = 39638;
constexpr MessageId kSwitchValueWrong = 39639;
constexpr MessageId kSwitchRepeated = 39660;

MessageId ValueOfSwitch(char letter) {
  switch (letter) {
    case 'S': return kScriptValue;
    case 'X': return kCommandListValue;
    case 'P': return kPortValue;
    default: return 0;
  }
}

// Messages of ours that name what is wrong in a -X list; each follows the
// switch's own message (40302 or 40304) on a line of its own.
constexpr MessageId kNoCommandNamed = 39370;
constexpr MessageId kCommandCaseDiffers = 39371;
constexpr MessageId kBeyondTheValues = 39372;
constexpr MessageId kValuesMissing = 39373;
constexpr MessageId kValueNotEnded = 39374;
constexpr MessageId kValueNotInteger = 39375;
constexpr MessageId kOptionalAfterColon = 39475;
constexpr MessageId kColonWithoutValue = 39661;
constexpr MessageId kEmptyValue = 39662;
constexpr MessageId kEmptyListPiece = 39831;
// An argument where a project stands that is empty (a CI job's unset variable).
constexpr MessageId kNotAProjectArgument = 39386;
constexpr MessageId kEmptyArgument = 39626;

// One piece of a -X list: the text up to a single ";" ("Name", "Name: v" or
// a value), blanks around it removed, ";;" read as one ";" of the text.
struct TListPiece {
  AnsiString Text;
  AnsiString Raw;      // the same with its blanks, as a path value is taken
  bool Ended = false;  // closed by ";" (the last piece may stand without one)
};

std::vector<TListPiece> SplitListPieces(const AnsiString& s) {
  std::vector<TListPiece> pieces;
  AnsiString piece;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != ';') {
      piece += s[i];
    } else if (i + 1 < s.size() && s[i + 1] == ';') {
      piece += ';';
      ++i;
    } else {
      pieces.push_back({TrimBlanks(piece), piece, true});
      piece.clear();
    }
  }
  if (!TrimBlanks(piece).empty()) pieces.push_back({TrimBlanks(piece), piece, false});
  return pieces;
}

// The name part of a piece: the text before its first colon (a path's drive
// colon "C:\x" leaves "C", which names no command), and in `rest` what
// follows the colon, with its blanks in `rawRest`; `colon` tells whether it
// had one.
AnsiString PieceName(const TListPiece& piece, AnsiString& rest, AnsiString& rawRest, bool& colon) {
  const std::size_t at = piece.Raw.find(':');
  colon = at != AnsiString::npos;
  rawRest = colon ? piece.Raw.substr(at + 1) : AnsiString();
  rest = TrimBlanks(rawRest);
  return TrimBlanks(piece.Raw.substr(0, at));
}

AnsiString LowerAscii(AnsiString s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// A word of a command name's shape ("Ma" and a capital, then letters and
// digits), such as a misspelt one: never a value a command may go without.
bool LooksLikeCommandName(const AnsiString& word) {
  if (word.size() < 3 || word[0] != 'M' || word[1] != 'a' || word[2] < 'A' || word[2] > 'Z') return false;
  for (char c : word)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

// The command whose name differs from `word` only in letter case, "" for none.
AnsiString CommandInOtherCase(const AnsiString& word) {
  const AnsiString lower = LowerAscii(word);
  for (const CommandTableRow* row = AppCommandTable; row->CommandId != CommandTableEnd; ++row)
    if (LowerAscii(row->CommandName) == lower) return row->CommandName;
  return {};
}

// The command being read: its values so far, as its declaration asks for them.
struct TListCommand {
  int Id = -1;
  AnsiString Name;
  CommandValues Values{"", 0, ""};
  TAnsiMarshallWriter Writer;
  int Taken = 0;
  // Written with its colon ("Name: v; ..."): only such a list takes the
  // values the command may go without.
  bool Opened = false;

  int Most() const { return static_cast<int>(std::char_traits<char>::length(Values.Kinds)); }
};

// "Name: a; b; Name2; Name3: c;" -> the commands, or the error with the line
// that names its cause in `failure`. Each command takes the values it
// declares (GetCommandValues): its required ones whatever they say, but for
// the name of a command (a file of that name is written ./MaCloseApp) and
// nothing; then a piece that names a command begins the next one; else an optional value, in a list the command's colon opened and
// unless it has a command name's shape; else the piece is refused by name.
// Command names match exactly: a name in another letter case is no command,
// and is refused, never taken as a value. A ";" within a value is written
// ";;". Nothing is added when any part of the list is wrong.
MessageId ReadCommandText(AnsiString s, TCommandLineCommands& commands, AnsiString& failure) {
  if (s.empty()) return kInvalidParameters;
  if (s[0] == '"') s = s.size() >= 2 ? s.substr(1, s.size() - 2) : AnsiString();
  const std::vector<TListPiece> pieces = SplitListPieces(TrimBlanks(s));
  if (pieces.empty()) return kInvalidParameters;
  auto told = [&failure](MessageId detail, const AnsiString& p0, const AnsiString& p1 = {}) {
    failure = MessageTextWith(detail, {p0, p1});
  };
  TCommandLineCommands read;
  TListCommand current;
  // A value of the current command; false when it cannot be one. A path
  // keeps the blanks around it (`raw`), as an argument and a script's
  // command keep them: its judgement refuses a name that begins or ends
  // with one by name, where the list's dropping them would open, or
  // overwrite, the file named without them.
  auto takeValue = [&](const TListPiece& piece, const AnsiString& value, const AnsiString& raw) -> MessageId {
    if (!piece.Ended) return told(kValueNotEnded, value), kInvalidParameters;
    // A value the command cannot go without names something: an empty one
    // would open, run or watch nothing the user named.
    if (current.Taken < current.Values.Required && value.empty())
      return told(kValuesMissing, current.Name, std::to_string(current.Values.Required)), kInvalidParameters;
    // Nor does an empty optional one: "MaCloseApp:$STATUS;" with the
    // variable unset would run with the command's default, unasked.
    if (value.empty()) return told(kEmptyValue, current.Name), kInvalidParameters;
    const char kind = current.Values.Kinds[current.Taken];
    std::int32_t number = 0;
    if (kind == 'i' && !ReadsAsInteger(value, number)) return told(kValueNotInteger, value, current.Name), kInvalidParameters;
    current.Writer.PutCommandValue(kind, kind == 'P' ? raw : value);
    ++current.Taken;
    return 0;
  };
  auto finish = [&]() -> MessageId {
    if (current.Taken < current.Values.Required) {
      told(kValuesMissing, current.Name, std::to_string(current.Values.Required));
      return kInvalidParameters;
    }
    read.push_back({current.Id, current.Writer.Text});
    return 0;
  };
  // A piece that names a command begins it, with the value that may stand
  // behind its colon ("Name:" closed by ";" gives an empty one).
  auto begin = [&](const TListPiece& piece, int id, const AnsiString& name, bool colon, const AnsiString& rest,
                   const AnsiString& rawRest) -> MessageId {
    current = TListCommand{};
    current.Id = id;
    current.Name = name;
    current.Values = GetCommandValues(id);
    current.Opened = colon;
    if (!colon) return 0;
    // "Name:" with nothing behind its colon, the list's end: a value was
    // meant and is missing ("MaCloseApp:$STATUS" with the variable unset).
    if (rest.empty() && !piece.Ended) {
      if (current.Values.Required > 0)
        return told(kValuesMissing, name, std::to_string(current.Values.Required)), kInvalidParameters;
      return told(kColonWithoutValue, name), kInvalidParameters;
    }
    if (current.Most() == 0) {
      if (rest.empty()) return told(kColonWithoutValue, name), kInvalidParameters;
      return told(kBeyondTheValues, rest, name), kNoSuchCommand;
    }
    return takeValue(piece, rest, rawRest);
  };
  auto refuseWord = [&](const AnsiString& word, const AnsiString& piece) -> MessageId {
    const AnsiString other = CommandInOtherCase(word);
    // A ";" with nothing before it names no command: quoting the nothing
    // would not say where it stands.
    if (piece.empty())
      told(kEmptyListPiece, EscapedQuotedStr(s));
    else if (!other.empty())
      told(kCommandCaseDiffers, word, other);
    else if (current.Id == -1)
      told(kNoCommandNamed, word);
    else
      told(kBeyondTheValues, piece, current.Name);
    return kNoSuchCommand;
  };

  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const TListPiece& piece = pieces[i];
    AnsiString rest, rawRest;
    bool colon = false;
    const AnsiString name = PieceName(piece, rest, rawRest, colon);
    const int id = FindAppCommandId(name);
    MessageId err = 0;
    if (i == 0) {
      err = id == -1 ? refuseWord(name, piece.Text) : begin(piece, id, name, colon, rest, rawRest);
    } else if (current.Taken < current.Values.Required && id == -1) {
      err = takeValue(piece, piece.Text, piece.Raw);
    } else if (current.Taken < current.Values.Required) {
      // The next command, where a value was due: the value is missing.
      err = finish();
    } else if (id != -1) {
      err = finish();
      if (err == 0) err = begin(piece, id, name, colon, rest, rawRest);
    } else if (current.Taken < current.Most() && CommandInOtherCase(name).empty()) {
      // A word that may be a misspelt command is never taken as a value the
      // command could go without: the list would run something else.
      if (LooksLikeCommandName(name))
        err = (told(kNoCommandNamed, name), kNoSuchCommand);
      else if (!current.Opened)
        err = (told(kOptionalAfterColon, piece.Text, current.Name), kNoSuchCommand);
      else
        err = takeValue(piece, piece.Text, piece.Raw);
    } else {
      err = refuseWord(name, piece.Text);
    }
    if (err != 0) return err;
  }
  const MessageId err = finish();
  if (err != 0) return err;
  commands.insert(commands.end(), read.begin(), read.end());
  return 0;
}

void LogSwitchError(TDebugEventLogger* log, MessageId id, const AnsiString& failure = {}) {
  if (!log) return;
  // The parameters stay for the box the start shows next.
  log->Log(PeekMessageText(id), lcErrors);
  if (!failure.empty()) log->Log(failure, lcErrors);
}

}  // namespace

TSwitchValue SwitchValueKind(const AnsiString& arg) {
  const char letter = SwitchLetter(arg);
  if (ValueOfSwitch(letter) != 0) return TSwitchValue::Required;
  return letter == 'R' ? TSwitchValue::Optional : TSwitchValue::None;
}

bool IsSwitchValue(const std::vector<AnsiString>& args, std::size_t i) {
  if (i < 2 || i >= args.size() || SwitchValueKind(args[i - 1]) == TSwitchValue::None) return false;
  // A value that is itself a switch would leave the one before it without
  // its value and run without the switch the user gave: neither is taken.
  if (LooksLikeOption(args[i])) return false;
  // The switch before is itself a value (-S -R): it takes none.
  return !IsSwitchValue(args, i - 1);
}

bool IsKnownSwitch(const AnsiString& arg) {
  const char letter = SwitchLetter(arg);
  return letter != 0 && std::strchr("GMPRSUX", letter) != nullptr;
}

namespace {

// A port as -P takes it: digits only, 1 to 65535.
// The tools' own number rule, and no longer than a port's five digits.
bool IsPortText(const AnsiString& text) {
  long long port = 0;
  return text.size() <= 5 && ParseToolNumber(text.c_str(), 1, 65535, port);
}

}  // namespace

MessageId CheckSwitchValues(const std::vector<AnsiString>& args, AnsiString& failure) {
  // Where -S and -P were first given: a second one would leave the first
  // unused without a word (the script not run, the port not taken).
  std::size_t scriptAt = 0, portAt = 0;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i].empty() || args[i][0] != '-' || IsSwitchValue(args, i)) continue;
    // Another program's option (orv-commserver's --port) or a slip would
    // otherwise be passed over, and its value taken for a project.
    if (!IsKnownSwitch(args[i])) {
      // Quoted, so that a blank or a control character in it stays seen.
      failure = MessageTextWith(kUnknownSwitch, {EscapedQuotedStr(args[i]), args[i]});
      return kInvalidParameters;
    }
    const MessageId value = ValueOfSwitch(SwitchLetter(args[i]));
    if (value == 0) continue;
    std::size_t* first = value == kScriptValue ? &scriptAt : value == kPortValue ? &portAt : nullptr;
    if (first && *first != 0) {
      failure = MessageTextWith(kSwitchRepeated, {args[i], args[*first], GetMessageText(value)});
      return kInvalidParameters;
    }
    if (first) *first = i;
    const bool given = i + 1 < args.size();
    // A CI job's variable that is empty, or blank, names nothing either.
    if (given && IsSwitchValue(args, i + 1) && !TrimBlanks(args[i + 1]).empty()) {
      if (value == kPortValue && !IsPortText(args[i + 1])) {
        failure = MessageTextWith(kSwitchValueWrong, {args[i], GetMessageText(value), EscapedQuotedStr(args[i + 1])});
        return kInvalidParameters;
      }
      continue;
    }
    const MessageId why = !given ? kSwitchValueMissing
                          : LooksLikeOption(args[i + 1]) ? kSwitchValueIsASwitch
                          : args[i + 1].empty()          ? kSwitchValueEmpty
                                                         : kSwitchValueBlank;
    const AnsiString next = given ? args[i + 1] : AnsiString();
    failure = MessageTextWith(why, {args[i], GetMessageText(value), EscapedQuotedStr(next), next});
    return kInvalidParameters;
  }
  return 0;
}

namespace {

// The line of `id` in UTF-8 with @0@ as the user typed it. The message is
// made with that placeholder kept and converted before the name goes in:
// Windows-1252 is what cannot hold it.
std::string LineNamingIn(const AnsiString& text, const char* name) {
  std::string line = AnsiToUtf8(OneLine(text));
  const std::size_t at = line.find("@0@");
  if (at != std::string::npos) line.replace(at, 3, Utf8ForDisplay(name));
  return line;
}

std::string LineNaming(MessageId id, const char* name, const AnsiString& other = {}) {
  return LineNamingIn(MessageTextWith(id, {"@0@", other}), name);
}

}  // namespace

MessageId ReadCommandLineArguments(int argc, const char* const* argv, std::vector<AnsiString>& args,
                                   std::string* told) {
  args.clear();
  // The program is the file the system started, not the name its starter
  // gave it: argv[0] is a link's name, or any text through exec -a, that the
  // user never typed as an argument. The file's own folder has been judged
  // with the folder variables.
  if (argc > 0) args.push_back(ProgramPath());
  for (int i = 1; i < argc; ++i) {
    bool lossy = false;
    args.push_back(Utf8ToAnsi(argv[i] ? argv[i] : "", &lossy));
    if (lossy) {
      const std::vector<AnsiString> params = UnheldLettersParams(TTextRoad::Argument, args.back());
      if (told)
        *told = LineNamingIn(MessageTextWith(kUnheldLetters, UnheldLettersParams(TTextRoad::Argument, "@0@")), argv[i]);
      for (std::size_t p = 0; p < params.size(); ++p) SetMessageParam(static_cast<int>(p), params[p]);
      args.clear();
      return kUnheldLetters;
    }
  }
  // A path argument (a project, a script) whose backslash is part of a name
  // on the disk, judged from the bytes the system gave; a -X list writes its
  // values in its own language, and each command judges the paths it names
  // when it takes them. An empty or blank one is the project argument's
  // refusal, a relative one from an unholdable start folder that of its use.
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (LooksLikeOption(args[i]) || (IsSwitchValue(args, i) && SwitchLetter(args[i - 1]) == 'X')) continue;
    const TUserPath path = TUserPath::OfUtf8(argv[i]);
    if (path.Refusal() != kBackslashNameOnDisk) continue;
    if (told) *told = AnsiToUtf8(OneLine(MessageTextWith(kBackslashNameExists, {args[i], path.NameOnDisk()})));
    SetMessageParam(0, args[i]);
    SetMessageParam(1, path.NameOnDisk());
    args.clear();
    return kBackslashNameExists;
  }
  return 0;
}

MessageId CheckFolderVariables(AnsiString& said, std::string* told) {
  said.clear();
  // The program's own folder first: every file it ships is found from it.
  const std::string own = OsProgramPath();
  if (!UnheldPathReason(own).empty()) {
    const std::string folder = own.substr(0, own.find_last_of('/') + 1);
    if (told) *told = LineNaming(kUnrepresentableProgramFolder, folder.c_str());
    said = MessageTextWith(kUnrepresentableProgramFolder, {FromOsPath(folder)});
    return kUnrepresentableProgramFolder;
  }
  // The build writes the installation's paths into its command files a line
  // each: a line break in the folder's name would cut a command in two.
  if (std::any_of(own.begin(), own.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
    const std::string folder = own.substr(0, own.find_last_of('/') + 1);
    if (told) *told = LineNaming(kControlInProgramFolder, folder.c_str());
    said = MessageTextWith(kControlInProgramFolder, {EscapedQuotedStr(FromOsPath(folder))});
    return kControlInProgramFolder;
  }
  if (const char* longer = OverlongFolderVariable()) {
    const std::string value = std::getenv(longer);
    const std::vector<AnsiString> params{ShownOsText(value), longer, std::to_string(value.size()),
                                         std::to_string(kFolderVariableLimit)};
    said = MessageTextWith(kOverlongFolder, params);
    if (told) *told = AnsiToShownUtf8(OneLine(said));
    return kOverlongFolder;
  }
  // Every working copy and scratch folder is made below TMPDIR (made
  // absolute from the start folder by then): one that names no folder, a
  // blank value or a relative name that is not there, would fail each open
  // far from the cause. Unset or empty, it is /tmp.
  if (const char* temp = std::getenv("TMPDIR"); temp && *temp) {
    struct stat st {};
    const int error = ::stat(temp, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    if (error != 0 && UnheldPathReason(temp).empty()) {
      said = MessageTextWith(kFolderVariableNoFolder, {FromOsPath(temp), "TMPDIR", OsErrorText(error)});
      if (told) *told = AnsiToShownUtf8(OneLine(said));
      return kFolderVariableNoFolder;
    }
  }
  // HOME and ORVANTA_ROOT hold the user's settings and the program's folder
  // tree: a blank or relative one would put them below whichever folder the
  // program is started in.
  if (const char* name = RelativeFolderVariable()) {
    said = MessageTextWith(kFolderVariableRelative, {FromOsPath(std::getenv(name)), name});
    if (told) *told = AnsiToShownUtf8(OneLine(said));
    return kFolderVariableRelative;
  }
  const char* variable = UnrepresentableFolderVariable();
  if (!variable) {
    // The desktop's documents folder, when the program's folders go there:
    // a Greek desktop's Έγγραφα made as ??????? would hold every project.
    const std::string documents = UnheldDocumentsFolder();
    if (documents.empty()) return 0;
    said = MessageTextWith(kUnheldDocumentsFolder, {ShownOsText(documents), "XDG_DOCUMENTS_DIR (" + UserDirsFile() + ")"});
    if (told) *told = AnsiToShownUtf8(OneLine(said));
    return kUnheldDocumentsFolder;
  }
  const char* value = std::getenv(variable);
  if (told) *told = LineNaming(kUnrepresentableFolder, value, variable);
  said = MessageTextWith(kUnrepresentableFolder, {FromOsPath(value), variable});
  return kUnrepresentableFolder;
}

MessageId JudgeCommandLine(const std::vector<AnsiString>& args, AnsiString& failure) {
  failure.clear();
  if (const MessageId err = CheckSwitchValues(args, failure)) return err;
  // An empty argument where a project would stand names none: a window
  // start would open the window and then a box about it.
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (!args[i].empty() || IsSwitchValue(args, i)) continue;
    failure = MessageTextWith(kNotAProjectArgument, {"\"\"", GetMessageText(kEmptyArgument)});
    return kInvalidParameters;
  }
  for (std::size_t i = 1; i + 1 < args.size(); ++i) {
    if (SwitchLetter(args[i]) != 'X' || !IsSwitchValue(args, i + 1)) continue;
    TCommandLineCommands scratch;
    if (const MessageId err = ReadCommandText(args[i + 1], scratch, failure)) return err;
    ++i;
  }
  return 0;
}

AnsiString CommandLineRefusal(MessageId id, const AnsiString& failure) {
  AnsiString text = GetMessageText(id);
  if (failure.empty()) return text;
  // The message and the line that names the cause are two sentences, also
  // where a hidden start writes them on one line.
  if (!text.empty() && std::strchr(".:!?", text.back()) == nullptr) text += '.';
  AnsiString cause = failure;
  if (std::strchr(".:!?", cause.back()) == nullptr) cause += '.';
  return text + "\n" + cause;
}

MessageId ProcessModelCommandLine(const std::vector<AnsiString>& args, bool& closeAfterStart,
                                  TDebugEventLogger* log, TCommandLineCommands& commands, AnsiString* failure) {
  commands.clear();
  AnsiString told;
  if (const MessageId missing = CheckSwitchValues(args, told)) {
    LogSwitchError(log, missing, told);
    if (failure) *failure = told;
    return missing;
  }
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
        if (IsSwitchValue(args, i + 1)) ++i;  // never examined: "User" is "all" whatever it says
        err = WriteRegistryPathUser(OwnRegistrationKey(), "all", ExpandFileName(ProgramPath()));
        break;
      case 'U': {
        closeAfterStart = true;
        const MessageId r = DeleteRegistryKeyUpTo(RegistryBaseKey(GetMessageText(63000)), OwnRegistrationKey());
        if (r != 0) LogSwitchError(log, r);
        break;
      }
      case 'S':
        // Its value is there: CheckSwitchValues refused the walk otherwise.
        ++i;
        // From the folder the user started in, which a relative name means.
        if (profile) {
          const TUserPath script = TUserPath::OfText(args[i]);
          err = script.Named() ? 0 : script.Report();
          profile->StartupScript = script.Path();
        }
        break;
      case 'X':
        ++i;
        err = ReadCommandText(args[i], commands, told);
        break;
      default:
        err = kInvalidParameters;
    }
  }
  if (err != 0) LogSwitchError(log, err, told);
  if (failure) *failure = told;
  return err;
}

MessageId ProcessCommCommandLine(const std::vector<AnsiString>& args, bool& closeAfterStart,
                                 TDebugEventLogger* log, TCommandLineCommands& commands, AnsiString* failure) {
  closeAfterStart = false;
  if (failure) failure->clear();
  commands.clear();
  const std::size_t n = args.empty() ? 0 : args.size() - 1;
  AnsiString missing;
  MessageId err = CheckSwitchValues(args, missing);
  if (err != 0) {
    LogSwitchError(log, err, missing);
    if (failure) *failure = missing;
    return err;
  }
  for (std::size_t i = 1; i <= n && err == 0; ++i) {
    if (!args[i].empty() && args[i][0] == '-' && SwitchLetter(args[i]) == 'M') {
      err = ApplyMonitorSwitch();
      continue;
    }
    if (args[i].empty() || args[i][0] != '-' || SwitchLetter(args[i]) != 'P') continue;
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
  return ProcessModelCommandLine(args, closeAfterStart, log, commands, failure);
}
