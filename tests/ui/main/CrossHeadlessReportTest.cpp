// A headless run used from a script, as CI uses it: `orvanta -g -S build.lua`
// on a project whose program does not compile. What a window would show goes
// to stderr, one line each, and the script learns the outcome from each
// command's result.
#include "MainWindowSupport.h"
#include "SpawnSupport.h"

#include "code_items/STCode.h"
#include "core/HeadlessEcho.h"
#include "project/POUElement.h"
#include "sys/PayloadTokens.h"
#include "sys/WinMessages.h"

#include <chrono>
#include <map>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using mainwindowtest::FileBytes;
using mainwindowtest::PumpAll;

class CrossHeadlessReportTest : public mainwindowtest::TMainWindowFixture<> {
 protected:
  // The example with a line added to its program that names a variable
  // nobody declared, saved as a user saves it.
  void MakeBrokenProject(const std::string& file) {
    fs::copy_file(fs::path(ORV_ORVANTA_EXE).parent_path() / "examples/Plant.dpk", file);
    GetAppInfo()->PackedProjects = true;
    GetAppInfo()->UseWorkFolder = true;
    Create();
    TTextPayload payload(pkProjectPath, file);
    const TPayloadToken token = payload_tokens::Lend(&payload);
    const LRESULT opened = SendMessage(form->Handle(), WM_PROJECT_LOAD, 0, TokenToLParam(token));
    payload_tokens::Revoke(token);
    PumpAll();
    ASSERT_EQ(opened, 0);
    TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
    ASSERT_TRUE(programs && programs->GetChildCount() > 0);
    auto* main = dynamic_cast<TPOUElement*>(programs->GetChild(0));
    ASSERT_NE(main, nullptr);
    auto* body = dynamic_cast<TSTCode*>(main->GetCodeImplem());
    ASSERT_NE(body, nullptr);
    body->SetCodeText(body->GetCodeText() + "\r\nundeclared_speed := 1;\r\n");
    main->SetModified(true);
    ASSERT_NO_FATAL_FAILURE(SaveCloseAndDropWindow());
  }
};

TEST_F(CrossHeadlessReportTest, ABrokenBuildReportsOnStderrAndAnswersNonZero) {
  const std::string project = root + "proj/Broken.dpk";
  ASSERT_NO_FATAL_FAILURE(MakeBrokenProject(project));
  const std::string folder = root + "run";
  fs::create_directories(folder);
  const std::string results = folder + "/results.txt";
  // Scripts run from an installation's scripts folder.
  mainwindowtest::PrepareScriptRoot(root + "orvanta", ORV_ORVANTA_EXE);
  std::ofstream(folder + "/build.lua")
      << "local out = assert(io.open(\"" << results << "\", \"w\"))\n"
      << "local function note(name, r) out:write(name, \" \", tostring(r), \"\\n\") out:flush() end\n"
      << "note(\"MaLoadProject\", orv.fireCommandString(\"MaLoadProject\", \"" << project << "\"))\n"
      << "note(\"MaCompileApp\", orv.fireCommand(\"MaCompileApp\"))\n"
      << "note(\"missing\", orv.fireCommandString(\"MaLoadProject\", \"" << root << "proj/Missing.dpk\"))\n"
      << "out:write(\"done\\n\") out:close()\n";
  const pid_t pid = mainwindowtest::SpawnPrivate(ORV_ORVANTA_EXE, {"-g", "-S", folder + "/build.lua"}, folder,
                                                 root + "home", root + "orvanta", folder + "/out.txt");
  ASSERT_GT(pid, 0);
  const bool done = mainwindowtest::AwaitScriptDone(results, pid, std::chrono::seconds(240));
  EXPECT_EQ(mainwindowtest::StopWithin(pid, std::chrono::seconds(30)), 0);
  const std::string output = FileBytes(folder + "/out.txt");
  ASSERT_TRUE(done) << FileBytes(results) << output;
  const std::map<std::string, int> got = mainwindowtest::ScriptResults(FileBytes(results));
  EXPECT_EQ(got.at("MaLoadProject"), 0) << output;
  EXPECT_NE(got.at("missing"), 0);
  EXPECT_NE(got.at("MaCompileApp"), 0) << output;

  // Each failed command's message, in English, and the build's own message
  // naming the body and the line.
  SetMessageLanguage(1);
  const std::map<std::string, int> failed{{"missing", got.at("missing")}, {"MaCompileApp", got.at("MaCompileApp")}};
  for (const auto& [name, id] : failed) {
    SetMessageParam(0, root + "proj/Missing.dpk");
    // A line never begins with a blank, whatever the message's text begins with.
    const std::string text = TrimLeft(OneLine(GetMessageText(id)));
    EXPECT_NE(output.find(text), std::string::npos) << name << ": " << text << "\n" << output;
  }
  std::istringstream lines(output);
  std::string compileLine;
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("Error: ", 0) == 0 && line.find("'undeclared_speed'") != std::string::npos) compileLine = line;
  EXPECT_FALSE(compileLine.empty()) << output;
  // The body the message belongs to and the line and column it names.
  EXPECT_NE(compileLine.find(" (ST) ["), std::string::npos) << compileLine;
}

}  // namespace
