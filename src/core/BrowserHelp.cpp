#include "core/BrowserHelp.h"

#include "core/AppPaths.h"
#include "core/BrowserCommand.h"
#include "core/MessageBoxes.h"
#include "core/MessageTexts.h"
#include "sys/Encoding.h"
#include "sys/Shell.h"
#include "sys/SysUtils.h"

#include <fstream>
#include <iterator>

namespace {

TBrowserHelp* g_help = nullptr;
THelpPageViewer g_viewer;
constexpr MessageId kPageNotOpened = 38996;

}  // namespace

TBrowserHelp::TBrowserHelp() = default;

TBrowserHelp::~TBrowserHelp() = default;

bool TBrowserHelp::Exists() { return g_help != nullptr; }

TBrowserHelp* GetBrowserHelp() {
  if (!g_help) g_help = new TBrowserHelp();
  return g_help;
}

void ReleaseBrowserHelp() {
  delete g_help;
  g_help = nullptr;
}

void SetHelpPageViewer(THelpPageViewer viewer) { g_viewer = std::move(viewer); }

std::int32_t ShowHelpTopic(const AnsiString& key) {
  if (!TBrowserHelp::Exists()) return 15531;
  return GetBrowserHelp()->OpenTopic(key);
}

bool TBrowserHelp::AddTopic(const AnsiString& key, std::int32_t id) {
  if (key.empty()) return false;
  for (const auto& [topicId, topicKey] : Topics)
    if (topicKey == key) return false;
  Topics[id] = key;
  return true;
}

std::int32_t TBrowserHelp::RegisterTopic(const AnsiString& key) {
  const std::int32_t id = NextTopicId;
  if (!AddTopic(key, id)) return 0;
  ++NextTopicId;
  return id;
}

void TBrowserHelp::SetHomeTopic(const AnsiString& key) {
  if (RegisterTopic(key) != 0) HomeTopic = key;
}

AnsiString InstalledHelpFolder() {
  // The folder need not exist yet: the help is installed into it later.
  int err = 0;
  const AnsiString folder = GetAppPaths()->GetExeSubfolder("docs", err, false);
  return folder.empty() ? GetExeFolder() + "docs/" : folder;
}

void TBrowserHelp::SetLocalFolder(const AnsiString& folder) {
  AnsiString url = folder.empty() ? InstalledHelpFolder() : folder;
  for (char& c : url)
    if (c == '\\') c = '/';
  // A Linux folder starts with its own '/', which the address already has.
  if (!url.empty() && url[0] == '/') url.erase(0, 1);
  LocalBaseUrl = "file:///" + url;
}

void TBrowserHelp::AddMapFile(const AnsiString& path) { MapFiles.push_back(path); }

bool TBrowserHelp::HasTopic(const AnsiString& key) {
  if (key.empty()) return false;
  for (const auto& [id, topicKey] : Topics)
    if (topicKey == key) return true;
  return !FindTopicPage(key).empty();
}

AnsiString TBrowserHelp::FindTopicPage(const AnsiString& key) {
  // An unreadable map file spoils the whole lookup and is not reported here:
  // HasTopic uses the same lookup and must stay silent; the user then meets the
  // question for the key.
  std::vector<AnsiString> lines;
  for (const AnsiString& path : MapFiles)
    if (!ReadTextFileLines(path, lines)) return AnsiString();
  return FindPageInMap(lines, key);
}

AnsiString TBrowserHelp::FindPageInMap(const std::vector<AnsiString>& lines, const AnsiString& key) {
  for (const AnsiString& raw : lines) {
    const AnsiString line = Trim(raw);
    const auto space = line.find(' ');
    if (space == AnsiString::npos) continue;
    if (line[0] == '#') continue;
    if (line.compare(0, space, key) != 0 || space != key.size()) continue;
    const AnsiString page = Trim(line.substr(space + 1));
    const AnsiString& base = HelpMode == 0 ? LocalBaseUrl : OnlineBaseUrl;
    if (base.empty()) continue;
    return base + (SubFolder.empty() ? AnsiString() : SubFolder + "/") + page;
  }
  return AnsiString();
}

AnsiString TBrowserHelp::GetTopicUrl(const AnsiString& key) {
  AnsiString address = FindTopicPage(key);
  if (address.empty()) {
    SetMessageParam(0, key, false);
    if (ShowMessageById(15530) == 0 && HomeTopic != key) {
      address = GetTopicUrl(HomeTopic);
      if (address.empty()) ShowMessageById(15533);
    }
  }
  return address;
}

std::int32_t TBrowserHelp::OpenTopic(const AnsiString& key) {
  const AnsiString address = GetTopicUrl(key);
  if (address.empty()) return -1;
  std::int32_t result = -1;
  // The program's own viewer needs no outside program, so the local help
  // shows wherever the desktop has no opener.
  if (OpensNothingHidden(address))
    result = 0;
  else if (g_viewer && address.rfind("file:///", 0) == 0)
    result = g_viewer(address);
  // A page anchor goes to the browser's program itself: some openers lose
  // the part after "#" of a local file address.
  else if (HelpMode == 0 && address.find('#') != AnsiString::npos)
    result = StartBrowser(address, true);
  else
    result = ShellExecute(nullptr, "open", address, "", "", 1) > 32 ? 0 : -1;
  if (result != 0) {
    SetMessageParam(0, address, false);
    ShowMessageById(kPageNotOpened);
  }
  return result;
}

bool TBrowserHelp::ApplicationHelp(std::uint16_t command, std::int32_t data, bool& callHelp) {
  if (data > 0) {
    AnsiString key;
    if (auto it = Topics.find(data); it != Topics.end()) key = it->second;
    if (key.empty()) key = HomeTopic;
    OpenTopic(key);
  }
  callHelp = false;
  return true;
}
