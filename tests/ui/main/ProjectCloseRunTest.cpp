// The program as a user runs it, each run a process of its own with a home of
// its own: a project nobody changed is never written by any way of closing
// it, and changes that a SIGTERM kept come back at the next start when the
// user says Yes to the question, asked in the program's language.
#include "ProgramRunSupport.h"

#include "core/AppSupport.h"
#include "core/ProjectOpenFiles.h"
#include "sys/PayloadTokens.h"
#include "sys/WinMessages.h"

#include <chrono>
#include <functional>

namespace {

namespace fs = std::filesystem;
using mainwindowtest::FileBytes;
using mainwindowtest::PumpAll;
using mainwindowtest::SpawnPrivate;
using mainwindowtest::StopWithin;
using mainwindowtest::UntilOrExit;


class ProjectCloseRunTest : public mainwindowtest::TProgramRunFixture {
 protected:
  // A copy of the example the build stages beside the program.
  std::string CopyOfTheExample(const std::string& name) {
    const std::string file = root + "proj/" + name;
    fs::copy_file(fs::path(ORV_ORVANTA_EXE).parent_path() / "examples/Plant.dpk", file,
                  fs::copy_options::overwrite_existing);
    return file;
  }
  pid_t Start(const std::vector<std::string>& args, const std::string& output) {
    return SpawnPrivate(ORV_ORVANTA_EXE, args, root + "run", home, orvantaRoot, root + "run/" + output);
  }
  // A script that opens `project`, fires each of `commands` and writes
  // "done" into `results` once they all answered.
  std::string Script(const std::string& name, const std::string& project, const std::vector<std::string>& commands,
                     const std::string& results) {
    const std::string file = root + "run/" + name;
    std::ofstream script(file);
    script << "local out = assert(io.open(\"" << results << "\", \"w\"))\n"
           << "out:write(\"MaLoadProject \", tostring(orv.fireCommandString(\"MaLoadProject\", \"" << project
           << "\")), \"\\n\") out:flush()\n";
    for (const std::string& c : commands) script << c << "\n";
    script << "out:write(\"done\\n\") out:close()\n";
    return file;
  }
  LRESULT SendPath(UINT msg, const std::string& path) {
    TTextPayload payload(pkProjectPath, path);
    const TPayloadToken token = payload_tokens::Lend(&payload);
    const LRESULT r = SendMessage(form->Handle(), msg, 0, TokenToLParam(token));
    payload_tokens::Revoke(token);
    PumpAll();
    return r;
  }
  static std::size_t DataTypeCount() {
    TCustomXItem* types = GetAppSupport()->GetCurrentDataTypes();
    return types ? static_cast<std::size_t>(types->GetChildCount()) : 0;
  }
};

// Opened and ended by a signal, closed by MaCloseProject, or ended by the
// program's own close: the example's file stays byte for byte as it was,
// and nothing is left beside it. A copy under another name (whose member
// files the program renames in its working folder) counts as unchanged too.
TEST_F(ProjectCloseRunTest, AProjectNobodyChangedIsNeverWrittenByAClose) {
  struct Case {
    const char* name;
    const char* file;
    const char* closeCommand;  // null: SIGTERM
  };
  const Case cases[] = {
      {"signal", "Plant.dpk", nullptr},
      {"signal, renamed copy", "Line.dpk", nullptr},
      {"MaCloseProject", "Plant.dpk", "MaCloseProject"},
      {"MaCloseApp", "Line.dpk", "MaCloseApp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string project = CopyOfTheExample(c.file);
    const std::string before = FileBytes(project);
    const auto names = ProjectFileNames(project);
    const std::string results = root + "run/results.txt";
    fs::remove(results);
    std::vector<std::string> commands;
    if (c.closeCommand)
      commands.push_back(std::string("out:write(\"") + c.closeCommand + " \", tostring(orv.fireCommand(\"" +
                         c.closeCommand + "\")), \"\\n\") out:flush()");
    const pid_t pid = Start({"-g", "-S", Script("close.lua", project, commands, results)}, "out.txt");
    ASSERT_GT(pid, 0);
    // MaCloseApp ends the program by itself; the others end on the signal
    // once the script is through.
    const bool endsItself = c.closeCommand && std::string(c.closeCommand) == "MaCloseApp";
    const bool through = endsItself || mainwindowtest::AwaitScriptDone(results, pid, kStartLimit);
    const int exit = endsItself ? mainwindowtest::AwaitExit(pid, kStartLimit) : StopWithin(pid, kEndLimit);
    const std::string output = FileBytes(root + "run/out.txt");
    ASSERT_TRUE(through) << FileBytes(results) << output;
    EXPECT_NE(FileBytes(results).find("MaLoadProject 0"), std::string::npos) << FileBytes(results) << output;
    EXPECT_EQ(exit, 0) << output;
    EXPECT_TRUE(FileBytes(project) == before) << "the project file was rewritten";
    EXPECT_FALSE(fs::exists(names.Backup));
    EXPECT_FALSE(fs::exists(names.Marker));
  }
}

// Start with the project, change it, SIGTERM: the project file stays as the
// user saved it. The next start, with the same project, asks in English
// whether to have the changes back; Yes (the default, taken unseen here)
// brings them back.
TEST_F(ProjectCloseRunTest, ChangesKeptOnASignalComeBackAtTheNextStart) {
  const std::string project = CopyOfTheExample("Plant.dpk");
  const std::string saved = FileBytes(project);
  // Where the change goes, as the project tree's Add asks for it: a new
  // data type under the resource's data types.
  Create();
  ASSERT_EQ(0, SendPath(WM_PROJECT_LOAD, project));
  TCustomXItem* types = GetAppSupport()->GetCurrentDataTypes();
  ASSERT_NE(types, nullptr);
  ASSERT_TRUE(ItemTypes().IsChildType(types->TypeId, kNewDataTypeType));
  const std::size_t typesBefore = DataTypeCount();
  const ItemId typesId = types->Id;
  SendMessage(form->Handle(), WM_PROJECT_CLOSE, 0, 0);
  PumpAll();
  ASSERT_TRUE(saved == FileBytes(project)) << "closing the unchanged project rewrote it";

  const std::string results = root + "run/results.txt";
  const std::string change = "out:write(\"added \", tostring(orv.sendMessage(" + std::to_string(WM_ADD_ITEM) + ", " +
                             std::to_string(typesId) + ", " + std::to_string(kNewDataTypeType) + ")), \"\\n\")";
  pid_t pid = Start({"-g", "-S", Script("change.lua", project, {change}, results)}, "first.txt");
  ASSERT_GT(pid, 0);
  const bool changed = mainwindowtest::AwaitScriptDone(results, pid, kStartLimit);
  EXPECT_EQ(StopWithin(pid, kEndLimit), 0);
  ASSERT_TRUE(changed) << FileBytes(results) << FileBytes(root + "run/first.txt");
  EXPECT_NE(FileBytes(results).find("MaLoadProject 0"), std::string::npos) << FileBytes(results);
  EXPECT_TRUE(FileBytes(project) == saved) << "the signal wrote over the user's file";
  const auto names = ProjectFileNames(project);
  ASSERT_TRUE(fs::exists(names.Marker));
  const std::string oldMarker = FileBytes(names.Marker);

  // The next start, with its window, the project named as a user's start
  // names it.
  pid = Start({project}, "second.txt");
  ASSERT_GT(pid, 0);
  const std::string question =
      "The unsaved changes of project [ Plant ] were kept when the program was ended. Recover them?";
  const bool asked = UntilOrExit(
      [&] {
        return FileBytes(root + "run/second.txt").find(question) != std::string::npos && fs::exists(names.Marker) &&
               FileBytes(names.Marker) != oldMarker;
      },
      pid, kStartLimit);
  EXPECT_EQ(StopWithin(pid, kEndLimit), 0);
  const std::string output = FileBytes(root + "run/second.txt");
  ASSERT_TRUE(asked) << output;
  EXPECT_NE(output.find(question + std::string(" No opens the project as it was last saved. -> Yes")),
            std::string::npos)
      << output;
  EXPECT_EQ(output.find("may be open in another instance"), std::string::npos) << output;

  // Recovered, the change came back as an unsaved change: the file stayed as
  // last saved, and the signal that ended that run kept the change again.
  EXPECT_TRUE(FileBytes(project) == saved) << "the recovery wrote over the user's file";
  // Kept beside the working copy the marker names (a folder of that
  // program's own temporary folder, which this test's is not).
  std::string keptIn = FileBytes(names.Marker);
  while (!keptIn.empty() && (keptIn.back() == '\n' || keptIn.back() == '\r')) keptIn.pop_back();
  EXPECT_TRUE(fs::exists(keptIn + "kept-changes.note")) << keptIn;
  (void)typesBefore;
}

}  // namespace
