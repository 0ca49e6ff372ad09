// app_glb_defines.h: the project-wide macros of a build, the first file the
// generation writes.
#include "compiler/target/BuildSources.h"

#include "compiler/target/CompBlockList.h"
#include "compiler/target/ExportedVarsMan.h"
#include "core/ProjectOpenFiles.h"
#include "devices/DeviceLibraryItems.h"
#include "sys/FileUtils.h"
#include "sys/SysUtils.h"

namespace {

const char* const kDefinesBaseName = "app_glb_defines";
// What a family whose specification leaves max_dbf_blocks out holds.
constexpr std::int32_t kDefaultFlashBlocks = 1;

}  // namespace

int SaveGeneratedText(TCompBlockList& list, const AnsiString& folder, const AnsiString& fileName) {
  const AnsiString path = folder + fileName;
  if (const MessageId outside = CheckFileInsideFolder(path, folder)) return outside;
  return list.SaveText(path, "\r\n");
}

int SaveGeneratedEntries(const std::vector<const AnsiString*>& entries, const AnsiString& folder,
                         const AnsiString& fileName, const THeldFolder* held, TFilePlacing placing,
                         TContentDigester* digest) {
  const AnsiString path = folder + fileName;
  // A plain name in the folder goes through its hold, and its replacing
  // write lands there whatever stood under the name: nothing to resolve
  // (two realpath walks of the whole path for each of hundreds of units).
  // Anything else is checked and walked to as named.
  const bool plain = !fileName.empty() && fileName != "." && fileName != ".." && fileName.find('/') == AnsiString::npos;
  if (held && held->IsOpen() && plain)
    return TCompBlockList::SaveEntriesIn(*held, folder, fileName, entries, "\r\n", placing, digest);
  // The unit's object key is taken from `digest` on this road as well: a key
  // that missed the text would name every unit's object by its name alone.
  if (const MessageId outside = CheckFileInsideFolder(path, folder)) return outside;
  return TCompBlockList::SaveEntries(path, entries, "\r\n", digest);
}

AnsiString GlobalDefinesHeaderGuard() { return "_" + AnsiUpperCase(kDefinesBaseName) + "_H_"; }

int WriteGlobalDefinesHeader(const AnsiString& folder, const TDevicesFamily* family, TCompBlockList& list) {
  const AnsiString guard = GlobalDefinesHeaderGuard();
  list.WriteText("#ifndef " + guard + "\n#define " + guard + "\n\n");
  int result = TExportedVarsMan::Instance()->WriteGlobalDefines();
  const std::int32_t blocks = family ? family->Data.max_dbf_blocks : kDefaultFlashBlocks;
  list.WriteText("\n#define __FDB_MAX_BLOCKS   " + IntToStr(blocks) + " // max flash blocks for FDB functions\n");
  list.WriteText("\n#endif // " + guard + "\n");
  if (result == 0) result = SaveGeneratedText(list, folder, AnsiString(kDefinesBaseName).append(".h"));
  list.ClearText();
  return result;
}
