/*
 * Fills the process-wide TAppInfo at start-up and derives the folders, the message language and
 * the version and title texts. StartUpAppInfo sets the values of an installed run first, then
 * prepares the folders, then chooses the language; it throws when the folders fail. The folder
 * steps work on the shared TAppPaths object, whose parts come from the program's path or, in
 * development mode, from the names held here. The title is kept outside TAppInfo under its own
 * mutex.
 */
#include "core/AppInfo.h"

#include "core/AppPaths.h"
#include "core/FirmwareVendorTable.h"
#include "core/FolderAccess.h"
#include "core/MessageTexts.h"
#include "core/UserDataPaths.h"
#include "core/WriteFailures.h"
#include "sys/FileUtils.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

TAppInfo* g_info = nullptr;

std::mutex g_titleMutex;
// Without a value until SetApplicationTitle runs; the optional tells a title set to "" from one
// never set.
std::optional<AnsiString> g_title;

constexpr MessageId kNotInAnInstallation = 39628;
constexpr MessageId kProductNameText = 63020;

const char* const kWebAddress = "www.pendrel.com";
const char* const kSupportEmail = "support@pendrel.com";

// Primary languages of Windows language ids (the low 10 bits).
constexpr std::uint16_t LangSpanish = 0x0A;
constexpr std::uint16_t LangPortuguese = 0x16;

struct LocaleLanguage {
  const char* code;  // ISO 639-1
  std::uint16_t langId;
};

// The Windows language id of the locale's language in its usual region; only
// the primary language decides the message language.
constexpr LocaleLanguage kLocaleLanguages[] = {
    {"pt", 0x0416}, {"es", 0x0C0A}, {"en", 0x0409}, {"de", 0x0407}, {"fr", 0x040C},
    {"it", 0x0410}, {"nl", 0x0413}, {"pl", 0x0415}, {"ru", 0x0419}, {"zh", 0x0804},
    {"ja", 0x0411}, {"ko", 0x0412}, {"sv", 0x041D}, {"cs", 0x0405}, {"tr", 0x041F},
};

// What the program was started with, for the command-line test.
std::vector<std::string> CommandLine() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::string::size_type start = 0;
  // Each argument ends in a NUL byte, so the size test keeps the last NUL from adding an empty
  // argument, while empty ones in between are kept: "a", NUL, NUL, "b", NUL gives "a", "" and "b".
  while (start < all.size()) {
    const auto end = all.find('\0', start);
    args.push_back(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return args;
}

bool DirectoryQualifies(const AnsiString& folder) { return !folder.empty() && DirectoryExists(folder); }

}  // namespace

TAppInfo::TAppInfo() : WebAddress(kWebAddress), SupportEmail(kSupportEmail), FixedWorkFolder(GetExeFolder()) {}

TAppInfo* GetAppInfo() {
  if (!g_info) g_info = new TAppInfo();
  return g_info;
}

// Pointers obtained earlier are invalid after this, and the next GetAppInfo makes an object with
// the default values, not those of start-up.
void ReleaseAppInfo() {
  delete g_info;
  g_info = nullptr;
}

int TAppInfo::InitFolders() {
  TAppPaths* paths = GetAppPaths();
  // Development mode goes before the vendor test because it writes the vendor part itself.
  if (InstallMode == 1) return InitDevelopmentFolders();
  if (!IsVendorName(paths->GetVendorPart())) return 15361;
  return PrepareAppDataFolder();
}

int TAppInfo::InitDevelopmentFolders() {
  TAppPaths* paths = GetAppPaths();
  std::int32_t major, minor, build;
  // EnvVersion must be set by now: 19000 gives the version part "19.0", and the build number is
  // left out of it.
  SplitVersionNumber(EnvVersion, major, minor, build);
  paths->SetVendorPart(SpacesToUnderscores(CompanyName));
  paths->SetPackPart(SpacesToUnderscores(PackName));
  paths->SetVersionPart(std::to_string(major) + "." + std::to_string(minor));
  paths->SetInstallPart("DEV_INSTALL");
  paths->SetProductPart(SpacesToUnderscores(ProductName));
  const AnsiString exeFolder = GetExeFolder();
  // Each setter wants an existing folder. The first failure ends the chain and leaves the
  // overrides set before it in place.
  if (int r = paths->SetAppDataFolder(exeFolder)) return r;
  if (int r = paths->SetUserDataFolder(exeFolder)) return r;
  return paths->SetExtraFolder(exeFolder);
}

int TAppInfo::PrepareAppDataFolder() {
  TAppPaths* paths = GetAppPaths();
  int err = 0;
  // This call only probes. A folder that is already there is accepted with its access rights
  // untouched; only one made by the second call has them set.
  paths->GetAppDataFolder(err, false);
  if (err == 0) return 0;
  const AnsiString folder = paths->GetAppDataFolder(err, true);
  if (err != 0) return err;
  if (GrantUsersFolderAccess(folder) == 0) return 0;
  // EPERM replaces an errno of 0, which would name no error in the noted failure.
  NoteWriteFailure(ExcludeTrailingPathDelimiter(folder), errno != 0 ? errno : EPERM);
  return -1;
}

std::uint16_t TAppInfo::ChooseLanguageId(std::uint16_t userLangId) {
  // The low 10 bits hold the primary language. Spanish shares the Portuguese texts: 0x0C0A gives
  // 0x0A and so 0x0416, while 0x0407 gives 0x07 and so 0x0409.
  const std::uint16_t primary = userLangId & 0x3FF;
  return (primary == LangPortuguese || primary == LangSpanish) ? 0x0416 : 0x0409;
}

std::uint16_t TAppInfo::UserDefaultLangId() {
  // The first variable that is not empty decides, even when its language has no table row:
  // LC_ALL=C with LANG=pt_BR gives English.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    if (!v || !*v) continue;
    char code[3] = {0, 0, 0};
    // Two letters are compared, in lower case: "PT_BR.UTF-8" becomes "pt". For "C" the second
    // character stays 0, so it does not match "cs".
    for (int i = 0; i < 2 && v[i]; ++i) code[i] = (v[i] >= 'A' && v[i] <= 'Z') ? char(v[i] - 'A' + 'a') : v[i];
    for (const auto& l : kLocaleLanguages)
      if (code[0] == l.code[0] && code[1] == l.code[1]) return l.langId;
    return 0x0409;  // the "C" locale and languages without a table row read English
  }
  return 0x0409;
}

void TAppInfo::InitLanguage() {
  LanguageId = ChooseLanguageId(UserDefaultLangId());
  LanguageIndex = LanguageId == 0x0416 ? 0 : 1;
  SetMessageLanguageFallback(true);
  SetMessageLanguage(LanguageIndex);
}

AnsiString TAppInfo::ResolveDataFolder(const AnsiString& name) {
  AnsiString candidate;
  UserDataPath(name, candidate);
  // The folder test alone judges the candidate, so an empty path or one that names no folder falls
  // through to the next choice.
  if (DirectoryQualifies(candidate)) return candidate;
  if (DirectoryQualifies(ProjectsFolder)) return ProjectsFolder;
  int err = 0;
  candidate = GetAppPaths()->GetUserDataFolder(err, true);
  if (err == 0 && DirectoryQualifies(candidate)) return candidate;
  return AnsiString();
}

AnsiString TAppInfo::MakeProductFileName(const AnsiString& suffix) const {
  return SpacesToUnderscores(ProductName) + suffix;
}

void TAppInfo::SetServerLink(bool enabled) {
  // Both monitor flags are cleared whichever value is given, so MonitorMode has to be set after
  // this call, not before it.
  MonitorMode = false;
  MonitorState = false;
  ServerLink = enabled;
}

void TAppInfo::SetMonitorState(bool on) {
  // Serving monitor clients and being one exclude each other.
  if (!RemoteProject && MonitorMode && !ListenMode) MonitorState = on;
}

bool TAppInfo::IsGuiMode(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    // Only the whole parameter counts: "-g" matches, "-gui" fails on its third character. The
    // tests run left to right, so a shorter text is never read past its end.
    if (a && a[0] == '-' && (a[1] == 'g' || a[1] == 'G') && a[2] == 0) return false;
  }
  return true;
}

bool TAppInfo::IsGuiMode() {
  const std::vector<std::string> args = CommandLine();
  // These pointers lead into the strings of `args`, which must stay unchanged until the call
  // returns.
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  return IsGuiMode(static_cast<int>(argv.size()), argv.data());
}

void SplitVersionNumber(std::int32_t number, std::int32_t& major, std::int32_t& minor, std::int32_t& build) {
  // 19275 splits into 19, 2 and 75. A number that is not negative thus has a minor of 0 to 9 and a
  // build of 0 to 99.
  major = number / 1000;
  minor = (number - major * 1000) / 100;
  build = number - major * 1000 - minor * 100;
}

AnsiString FormatVersion(std::int32_t number, char letter) {
  std::int32_t major, minor, build;
  SplitVersionNumber(number, major, minor, build);
  char buf[64];
  if (letter == ' ')
    std::snprintf(buf, sizeof buf, "%d.%d.%02d", major, minor, build);
  else
    std::snprintf(buf, sizeof buf, "%d.%d.%02d%c", major, minor, build, letter);
  return buf;
}

AnsiString ReleaseDateOfKeyword(const AnsiString& keyword) {
  constexpr std::size_t kAfterName = 6;  // "$Date:"
  // "$Date$" is exactly six characters long and gives "". From a filled keyword the 11 characters
  // are the blank and a date such as 2020-04-14.
  return keyword.size() > kAfterName ? keyword.substr(kAfterName, 11) : AnsiString();
}

AnsiString RevisionOfKeyword(const AnsiString& keyword) {
  constexpr std::size_t kAfterName = 11;  // "$Revision: "
  // "$Revision: 1262 $" leaves "1262 $" here, and the cut at the blank makes it "1262".
  // "$Revision$" has ten characters and gives "".
  AnsiString revision = keyword.size() > kAfterName ? keyword.substr(kAfterName, 10) : AnsiString();
  // The blank before the closing "$" ends the number.
  if (const auto blank = revision.find(' '); blank != AnsiString::npos) revision.erase(blank, 10);
  return revision;
}

AnsiString SpacesToUnderscores(const AnsiString& text) {
  AnsiString out = text;
  for (char& c : out)
    if (c == ' ') c = '_';
  return out;
}

AnsiString ApplicationTitle() {
  {
    // The lock ends with this block, so the message lookup below runs without holding it.
    std::lock_guard<std::mutex> lock(g_titleMutex);
    if (g_title) return *g_title;
  }
  // The compiled string table is there before anything runs, so a box shown
  // before the program has set its title still names the product.
  return GetMessageText(kProductNameText, 0);
}

void SetApplicationTitle(const AnsiString& title) {
  std::lock_guard<std::mutex> lock(g_titleMutex);
  g_title = title;
}

void SetSavedFilesWriter(TAppInfo* info) {
  info->EnvVersion = 19000;
  info->AppNameTextId = 63041;
  info->DocRootTextId = 63015;
}

void StartUpAppInfo(int argc, const char* const* argv) {
  TAppInfo* info = GetAppInfo();
  info->AppCode = 0;
  // A new TAppInfo starts as a development installation. This must be 0 before InitFolders, which
  // would otherwise take the program's folder for all data.
  info->InstallMode = 0;
  info->VersionLetter = ' ';
  info->ProductName = GetMessageText(kProductNameText);
  SetSavedFilesWriter(info);
  info->PackName = GetMessageText(63010);
  info->CompanyName = GetMessageText(63000);
  // The web and support addresses keep the values the object was made with:
  // the string table holds no texts of its own for them.
  info->GuiMode = TAppInfo::IsGuiMode(argc, argv);
  info->PackedProjects = true;
  info->UseWorkFolder = true;
  info->BrowserHelp = true;
  info->LuaEnabled = true;
  info->MsgPriorities = 6;
  info->MsgPoolSize = 2000;
  // A run started with "-g" keeps the defaults, with these parts off. The value 3 sets bits 0 and
  // 1, the connection and installation indicators.
  if (info->GuiMode) {
    info->AboutCredits = true;
    info->MainMenuVisible = true;
    info->ToolBarVisible = true;
    info->Indicators = 3;
  }
  info->SetServerLink(true);
  // Has to exist before InitFolders runs, so that a write failure noted in there can be asked for
  // below.
  const TWriteFailureWatch writes;
  if (info->InitFolders() != 0) {
    // The folder that could not be made, and why: a full or read-only disk
    // is for the user to mend, told in the user's language.
    info->InitLanguage();
    // The plain text stays for errors with no known cause. A noted write failure replaces it with
    // the folder and the system's reason; failing that, an unknown vendor in an installed run adds
    // the program's path.
    AnsiString text = GetMessageText(15361);
    if (const TWriteFailure failed = writes.Failure())
      text = MessageTextWith(kFoldersNotInitialisedNamed, {failed.File, OsErrorText(failed.Error)});
    else if (info->InstallMode != 1 && !IsVendorName(GetAppPaths()->GetVendorPart()))
      text += "\n" + MessageTextWith(kNotInAnInstallation, {ProgramPath()});
    throw std::runtime_error(text);
  }
  info->InitLanguage();
}
