// Packing a project on disk into its packed file and back. A script or the
// command line names the file in the parameter text ("A<path>;"), so neither
// needs a dialog; without it the user picks the file.
#include "commands/CommandClasses.h"
#include "commands/PathParameter.h"

#include "core/AppSupport.h"
#include "core/HeadlessEcho.h"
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
// The replace question that names the files it would delete.
constexpr int kReplaceNamedQuestion = 39281;
constexpr MessageId kFileAfterColon = 39481;

// The file the parameter text names, as judged, or the one the user picks.
// A hidden run has no dialog to pick in: it is told how `command` names its
// file.
int ChooseFile(const AnsiString& command, const AnsiString& params, int titleId, int classId, AnsiString& path) {
  if (!params.empty()) {
    TUserPath judged;
    if (const MessageId refused = ReadPathParameter(params, judged)) return refused;
    path = judged.Path();
    return 0;
  }
  if (RunsHeadless()) {
    SetMessageParam(0, command);
    return kFileAfterColon;
  }
  return SelectProjectFile(TFileDialog::PackedProject, GetMessageText(titleId), FileClassTypes().GetExtension(classId),
                           path, true);
}

}  // namespace

int TCmdMaPackProject::Execute() {
  AnsiString path;
  int result = ChooseFile("MaPackProject", Params, 38358, kProjectClass, path);
  const TWriteFailureWatch writes;
  if (result == 0) result = NamedWriteFailure(GetAppSupport()->PackProject(path, ExtractFilePath(path)));
  GetAppSupport()->ReportMessage(result, 1);
  return result;
}

int TCmdMaUnpackProject::Execute() {
  AnsiString path;
  int result = ChooseFile("MaUnpackProject", Params, 38355, kPackedClass, path);
  const TWriteFailureWatch writes;
  // The folder may hold the working project: its files are replaced only
  // when the user agrees, knowing which they are.
  if (result == 0)
    result = NamedOpenFailure(
        NamedWriteFailure(GetAppSupport()->UnpackProject(path, [&path](const std::vector<AnsiString>& existing) {
          AnsiString names;
          for (const AnsiString& name : existing) names += (names.empty() ? "" : ", ") + ExtractFilePath(path) + name;
          SetMessageParam(0, names);
          return ShowMessageById(kReplaceNamedQuestion) == 0;
        })),
        path);
  GetAppSupport()->ReportMessage(result, 1);
  return result;
}
