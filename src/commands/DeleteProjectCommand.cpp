/*
 * Lets the user pick a packed project file and deletes it after a confirmation, refusing the
 * project that is open. Each path ends in one result, which is both reported and returned.
 */
#include "commands/CommandClasses.h"

#include "core/MessageBoxes.h"
#include "core/MessageTexts.h"
#include "core/ProjectFileManager.h"
#include "core/SharedDialogs.h"
#include "items/FileClassTypes.h"
#include "model/AppItemServices.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace {

constexpr int kPackedProjectClass = 7;
constexpr MessageId kCancelled = 35085;
constexpr MessageId kDeletingOpenProject = 35089;
constexpr MessageId kConfirmDeletion = 35090;
constexpr MessageId kDeleteProjectTitle = 31668;
constexpr std::uint32_t kSystemErrorBit = 0x80000000u;

// The same file whatever the spelling: "./Plant.dpk", "a/../Plant.dpk" or a
// symbolic link all name the open project.
bool NamesSameFile(const AnsiString& a, const AnsiString& b) {
  // With no project file name to compare, nothing counts as the open project.
  if (a.empty() || b.empty()) return false;
  std::error_code ec;
  const std::filesystem::path pa(ToOsPath(a)), pb(ToOsPath(b));
  // The error_code overload does not throw when a path cannot be examined; the comparison then
  // falls back to the expanded names.
  if (std::filesystem::equivalent(pa, pb, ec)) return true;
  return ExpandFileName(a) == ExpandFileName(b);
}

}  // namespace

int TCmdMaDeleteProject::Execute() {
  // Stays the answer when the dialog is left, the open project is chosen or the confirmation is
  // declined.
  MessageId result = kCancelled;
  const TFileClassTypes& classes = FileClassTypes();
  AnsiString chosen;
  if (OpenFileDialog(TFileDialog::ProjectDelete, classes.GetExtension(kPackedProjectClass),
                     classes.GetDescription(kPackedProjectClass), GetMessageText(kDeleteProjectTitle), "", chosen) &&
      !chosen.empty()) {
    if (NamesSameFile(chosen, GetProjectFileManager()->ProjectFileName)) {
      ShowMessageById(kDeletingOpenProject, 0);
    } else {
      SetMessageParam(0, ExtractFileName(chosen), false);
      if (ShowMessageById(kConfirmDeletion, 0) == 0) {
        // Cleared so that an earlier call's error is not taken for this deletion's.
        errno = 0;
        if (DeleteFile(chosen)) {
          result = 0;
        } else {
          // The system's reason, not a success the file's survival would contradict.
          const int error = errno != 0 ? errno : EACCES;
          // The high bit marks a system error: errno 13 becomes 0x8000000D.
          result = static_cast<MessageId>(kSystemErrorBit | static_cast<std::uint32_t>(error));
        }
      }
    }
  }
  AppItemServices().ReportMessage(result, 1);
  return result;
}
