// Packing a project on disk into its packed file and back. A script or the
// command line names the file in the parameter text ("A<path>;"), so neither
// needs a dialog; without it the user picks the file.
#include "commands/CommandClasses.h"

#include "core/AppSupport.h"
#include "core/MessageBoxes.h"
#include "core/MessageTexts.h"
#include "core/SharedDialogs.h"
#include "core/WriteFailures.h"
#include "items/FileClassTypes.h"
#include "sys/FileUtils.h"
#include "transport/core/AnsiMarshallWriter.h"

namespace {

constexpr int kPackedClass = 7;
constexpr int kProjectClass = 8;
constexpr int kReplaceQuestion = 28002;

// The file the parameter text names, or the one the user picks.
int ChooseFile(const AnsiString& params, int titleId, int classId, AnsiString& path) {
  if (!params.empty()) {
    try {
      TAnsiMarshallReader reader(params);
      reader.GetString(path);
    } catch (const AnsiMarshallException& e) {
      return e.Code;
    }
    return 0;
  }
  return SelectProjectFile(GetMessageText(titleId), FileClassTypes().GetExtension(classId), path, true);
}

}  // namespace

int TCmdMaPackProject::Execute() {
  AnsiString path;
  int result = ChooseFile(Params, 38358, kProjectClass, path);
  const TWriteFailureWatch writes;
  if (result == 0) result = NamedWriteFailure(GetAppSupport()->PackProject(path, ExtractFilePath(path)));
  GetAppSupport()->ReportMessage(result, 1);
  return result;
}

int TCmdMaUnpackProject::Execute() {
  AnsiString path;
  int result = ChooseFile(Params, 38355, kPackedClass, path);
  const TWriteFailureWatch writes;
  // The folder may hold the working project: its files are replaced only when the user agrees.
  if (result == 0)
    result = NamedWriteFailure(GetAppSupport()->UnpackProject(
        path, [](const std::vector<AnsiString>&) { return ShowMessageById(kReplaceQuestion) == 0; }));
  GetAppSupport()->ReportMessage(result, 1);
  return result;
}
