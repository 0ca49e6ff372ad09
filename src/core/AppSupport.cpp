#include "core/AppSupport.h"
#include "core/SeenFiles.h"

#include "core/AppActionRegistry.h"
#include "core/AppInfo.h"
#include "core/MessageBoxes.h"
#include "core/MessageTexts.h"
#include "core/SharedDialogs.h"
#include "items/CustomXItem.h"
#include "items/ItemTypes.h"
#include "items/LoadedItems.h"
#include "items/XmlValues.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"
#include "sys/SysUtils.h"
#include "sys/Thread.h"
#include "sys/UiServices.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <libxml/tree.h>

namespace {

TDocumentationSettingsFn g_docSettings;
TDeviceCommAddressFn g_deviceCommAddress;

constexpr int kNoDocFolder = 35049;
constexpr int kBadDocFolder = 35050;
constexpr int kInvalidName = 35107;
constexpr int kCancelled = 15010;
constexpr int kFileExistsQuestion = 28002;

// A single name inside the documentation folder: no separators, not "." or "..".
bool IsSafeFileName(const AnsiString& s) {
  return s.find_first_of("\\/") == AnsiString::npos && s != ".." && s != ".";
}

// A relative folder path below the documentation folder: no "..", not rooted.
bool IsSafeSubPath(const AnsiString& s) {
  if (!s.empty() && s[0] == '\\') return false;
  std::size_t start = 0;
  while (start <= s.size()) {
    std::size_t end = s.find('\\', start);
    if (end == AnsiString::npos) end = s.size();
    const AnsiString part = s.substr(start, end - start);
    if (part == ".." || part == "." || part.find(':') != AnsiString::npos) return false;
    start = end + 1;
  }
  return true;
}

// The two settings as the environment preferences item stores them: the
// attributes it writes into its element.
bool LoadedProfileSettings(AnsiString& folder, AnsiString& fileType) {
  TCustomXItem* profile = FindItemById(LoadedItems().FindRootIdOfType(EnvironmentProfileItemType));
  if (!profile) return false;
  xmlNodePtr element = xmlNewNode(nullptr, BAD_CAST "profile");
  profile->SaveAttributes(element, 0);
  XmlReadStringAttr(element, "libs_doc_default_folder", folder);
  XmlReadStringAttr(element, "libs_doc_default_type", fileType);
  xmlFreeNode(element);
  return true;
}

// The file a write to `path` lands in. Names that differ only in case are one
// file on the platform the documentation folders are shared with, so a file
// already there under other capitals is the one replaced, never doubled.
AnsiString ExistingFileIgnoringCase(const AnsiString& path) {
  if (FileExists(path)) return path;
  const std::size_t sep = path.find_last_of("\\/");
  const AnsiString folder = sep == AnsiString::npos ? AnsiString() : path.substr(0, sep + 1);
  const AnsiString name = sep == AnsiString::npos ? path : path.substr(sep + 1);
  AnsiString found;
  TSearchRec f;
  for (int r = FindFirst(folder + "*", faAnyFile, f); r == 0; r = FindNext(f)) {
    if ((f.Attr & faDirectory) == 0 && AnsiSameText(f.Name, name)) {
      found = folder + f.Name;
      break;
    }
  }
  FindClose(f);
  return found.empty() ? path : found;
}

AnsiString Slashes(AnsiString s) {
  for (char& c : s) {
    if (c == '/') c = '\\';
  }
  return s;
}

}  // namespace

void SetDocumentationSettingsHook(TDocumentationSettingsFn hook) { g_docSettings = std::move(hook); }

TAppSupport::TAppSupport() = default;

TAppSupport* GetAppSupport() {
  static TAppSupport support;
  return &support;
}

void SetDeviceCommAddressHook(TDeviceCommAddressFn hook) { g_deviceCommAddress = std::move(hook); }

int TAppSupport::GetDeviceCommAddress(bool report) {
  const int address = g_deviceCommAddress ? g_deviceCommAddress() : -1;
  if (address >= 1 && address <= 1023) return address;
  // Scripts ask for the address on their own threads; the box belongs to the
  // GUI thread, which shows it while the script waits for the answer.
  if (report) {
    if (IsMainThread())
      ShowMessageById(35022);
    else
      TThread::Synchronize(nullptr, [] { ShowMessageById(35022); });
  }
  return -1;
}

void TAppSupport::SetMode(std::int32_t mode) {
  using namespace app_commands;
  Mode = mode;
  const bool base = mode == 0 || mode == 1;
  const bool full = mode == 1;
  TAppActionRegistry* reg = GetAppActionRegistry();
  for (int id : {MaImportProject, MaPackScript, MaPackScriptLib, MaExecuteScript, MaScriptLuaEditor}) {
    reg->SetVisible(id, base);
  }
  GetAppInfo()->LuaEnabled = base;
  ItemTypes().SetFlag5(MaintenanceFolderItemType, base);
  for (int id : {MaGenFirmware, MaPackProject, MaUnpackProject, MaPackLib, MaUnpackLib, MaPackDeviceSpec, MaDumpTree}) {
    reg->SetVisible(id, full);
  }
}

int TAppSupport::ExportDocumentationFile(AnsiString subPath, AnsiString itemName, AnsiString docText, bool askUser) {
  const AnsiString relative = Slashes(subPath);
  AnsiString folder, fileType;
  const bool found = g_docSettings ? g_docSettings(folder, fileType) : LoadedProfileSettings(folder, fileType);
  if (found)
    folder = Slashes(folder);
  else
    folder.clear(), fileType.clear();
  if (folder.empty()) return kNoDocFolder;
  if (folder.back() != '\\') folder += '\\';
  if (!DirectoryExists(folder)) return kBadDocFolder;

  // The item's name and the sub-path come from project content: they must not
  // lead the file out of the documentation folder.
  const AnsiString name = AnsiLowerCase(itemName);
  if (!IsSafeFileName(name) || !IsSafeSubPath(relative)) return kInvalidName;

  AnsiString target;
  if (askUser) {
    target = name;
    const int r = SaveFileDialog(TFileDialog::DocumentationExport, fileType, GetMessageText(39039),
                                 GetMessageText(39040), folder + relative, target, true);
    if (r == kCancelled) return 0;
    if (r != 0) return r;
  } else {
    target = folder + relative + name + fileType;
  }

  const std::size_t sep = target.find_last_of("\\/");
  if (sep != AnsiString::npos) ForceDirectories(target.substr(0, sep + 1));

  // Only the new file's own name is lower-cased: folder names on this system
  // are case-sensitive, and the folders already exist under their own case.
  // The question is about the file that will really be replaced.
  const AnsiString path = ExistingFileIgnoringCase(
      sep == AnsiString::npos ? AnsiLowerCase(target)
                              : target.substr(0, sep + 1) + AnsiLowerCase(target.substr(sep + 1)));
  if (askUser && FileExists(path)) {
    if (ShowMessageNamingFile(kFileExistsQuestion, path) != 0) return 0;
  }

  // The question names the file as the system shows it, not in the
  // settings' backslashes.
  if (!MayWriteOver(NormalizePathDelimiters(path), {})) return 0;
  const std::string bytes = "\xEF\xBB\xBF" + AnsiToUtf8(docText) + "\r\n";
  // Replaced whole, and a link at the name replaced rather than written through.
  const TReplaceError written = ReplaceFileContents(path, bytes.data(), bytes.size());
  if (written == TReplaceError::Write) throw EWriteError("Cannot write file \"" + path + "\"");
  if (written != TReplaceError::None)
    throw EFCreateError("Cannot create file \"" + path + "\". " +
                        ErrnoText(written == TReplaceError::ReadOnlyTarget ? EACCES : errno));
  NoteWritten(path);
  return 0;
}
