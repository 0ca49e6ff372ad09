// The project commands as a script runs them in the hidden program: the
// shipped example opened, validated, given a monitor panel and saved; its
// packed file unpacked beside it and the plain files packed again; the
// packed file opened again, and unpacked into a fresh folder as plain XML
// that an XML parser of its own accepts, the new monitor panel among it.
#include "MainWindowSupport.h"
#include "SpawnSupport.h"

#include <libxml/parser.h>

namespace {

namespace fs = std::filesystem;
using namespace mainwindowtest;

// Empty when libxml2 reads the file as well-formed XML, else what it said.
std::string XmlFault(const fs::path& file) {
  xmlDocPtr doc = xmlReadFile(file.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (doc) {
    xmlFreeDoc(doc);
    return {};
  }
  const xmlError* error = xmlGetLastError();
  return error && error->message ? error->message : "not XML";
}

class ProjectPackRunTest : public TMainWindowFixture<> {};

TEST_F(ProjectPackRunTest, TheExampleIsPackedOpenedAgainAndUnpackedIntoPlainXml) {
  const fs::path staged = fs::path(ORV_ORVANTA_EXE).parent_path() / "examples/Plant.dpk";
  ASSERT_TRUE(fs::exists(staged)) << staged;
  const std::string project = root + "proj/Plant.dpk";
  fs::copy_file(staged, project);
  const std::string fresh = root + "fresh/";
  fs::create_directories(fresh);
  const std::string folder = root + "run";
  fs::create_directories(folder);
  const std::string orvantaRoot = root + "orvanta";
  PrepareScriptRoot(orvantaRoot, ORV_ORVANTA_EXE);

  const std::string results = folder + "/results.txt";
  {
    std::ofstream script(folder + "/e2e.lua");
    script << "local out = assert(io.open(\"" << results << "\", \"w\"))\n"
           << "local function note(name, r) out:write(name, \" \", tostring(r), \"\\n\") out:flush() end\n"
           << "note(\"MaLoadProject\", orv.fireCommandString(\"MaLoadProject\", \"" << project << "\"))\n"
           << "for _, name in ipairs({\"MaPrjValidate\", \"MaMDBMonNew\", \"MaSaveProject\"}) do\n"
           << "  note(name, orv.fireCommand(name))\n"
           << "end\n"
           // The saved project's files in plain form beside it, then packed again.
           << "note(\"MaUnpackProject.here\", orv.fireCommandString(\"MaUnpackProject\", \"" << project << "\"))\n"
           << "note(\"MaPackProject\", orv.fireCommandString(\"MaPackProject\", \"" << root
           << "proj/Plant.lsp\"))\n"
           << "note(\"MaLoadProject.again\", orv.fireCommandString(\"MaLoadProject\", \"" << project << "\"))\n"
           << "local from = assert(io.open(\"" << project << "\", \"rb\"))\n"
           << "local bytes = from:read(\"a\") from:close()\n"
           << "local to = assert(io.open(\"" << fresh << "Plant.dpk\", \"wb\")) to:write(bytes) to:close()\n"
           << "note(\"MaUnpackProject\", orv.fireCommandString(\"MaUnpackProject\", \"" << fresh
           << "Plant.dpk\"))\n"
           << "out:write(\"done\\n\") out:close()\n";
  }
  const pid_t program =
      SpawnWithRoot(ORV_ORVANTA_EXE, {"-g", "-S", folder + "/e2e.lua"}, folder, orvantaRoot, folder + "/out.txt");
  ASSERT_GT(program, 0);
  const bool finished = AwaitScriptDone(results, program, std::chrono::seconds(120));
  EXPECT_EQ(StopSpawned(program), 0);
  const std::string output = ReadWhole(folder + "/out.txt");
  ASSERT_TRUE(finished) << ReadWhole(results) << output;

  const std::map<std::string, int> got = ScriptResults(ReadWhole(results));
  for (const char* name : {"MaLoadProject", "MaPrjValidate", "MaMDBMonNew", "MaSaveProject", "MaUnpackProject.here",
                           "MaPackProject", "MaLoadProject.again", "MaUnpackProject"})
    EXPECT_EQ(got.count(name) ? got.at(name) : -9999, 0) << name << "\n" << output;

  // The packed file replaced the project's files; their earlier forms stay
  // beside it as copies.
  EXPECT_TRUE(fs::exists(root + "proj/Plant.dpk"));
  EXPECT_TRUE(fs::exists(root + "proj/Plant.lspUPK"));
  EXPECT_FALSE(fs::exists(root + "proj/Plant.lsp"));

  // Every member came out as plain XML.
  int members = 0;
  for (const auto& entry : fs::directory_iterator(fresh)) {
    if (entry.path().extension() == ".dpk") continue;
    ++members;
    EXPECT_EQ(XmlFault(entry.path()), "") << entry.path();
  }
  EXPECT_GE(members, 1);
  EXPECT_TRUE(fs::exists(fresh + "Plant.lsp"));
  EXPECT_NE(ReadWhole(fresh + "Plant.lsp").find("name=\"DataMonitor\""), std::string::npos);
}

}  // namespace
