// A project edited between builds, as a user does between two presses of
// Build: every build's C is the C a build from nothing writes for the project
// as it then is, whatever the builds before it left kept (the symbol caches,
// the shared declarations, the libraries' cache).
#include "HostBuildSupport.h"

#include "code_items/STCode.h"
#include "compiler/target/SymbolCacheMan.h"
#include "model/ErrorMsgsMan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace buildtest;

namespace {

// Holds two ways to build the project as it stands, one on top of whatever earlier builds kept and
// one after dropping it, each returning its output as a single text. Equal texts mean equal files
// and equal messages, so a test needs one comparison for a step.
class RebuildAfterEdits : public HostBuildTest {
 protected:
  // Every file the build wrote to its folder, by name, and its messages; of
  // a build that failed, its messages alone (where it stops writing is no
  // output of it).
  std::string Written(bool generated) {
    std::vector<fs::path> files;
    // With an error code given, a folder that cannot be opened yields an empty range instead of an
    // exception, and the text then simply holds no files.
    std::error_code error;
    if (generated)
      for (const auto& entry : fs::directory_iterator(Gtmp(), error))
        if (entry.is_regular_file()) files.push_back(entry.path());
    // A directory is iterated in no specified order, so without the sort two equal builds could
    // give different texts.
    std::sort(files.begin(), files.end());
    std::string out;
    for (const fs::path& file : files) {
      const std::string ext = file.extension().string();
      if (ext != ".c" && ext != ".h") continue;
      out += "==== " + file.filename().string() + "\n" + orvtest::ReadAll(file);
    }
    // After a failed build no file was collected above; the word keeps its text from matching that
    // of a successful build with the same messages.
    if (!generated) out = "failed\n";
    for (const Registered& r : Messages()) out += "message " + std::to_string(r.id) + " " + r.first + " " + r.text + "\n";
    return out;
  }
  std::string Build() {
    // The folder is emptied first, or a file that this build no longer writes, such as one of a
    // deleted POU, would still be read as its output.
    fs::remove_all(Gtmp());
    // As the compile command does: each build lists its own messages.
    TErrorMsgsMan::FreeInstance();
    const bool generated = GenerateC();
    return Written(generated);
  }
  // What a build writes with nothing kept from the builds before.
  std::string BuildFromNothing() {
    // All three stores have to go before the build: the caches hung in the project's tree, the
    // libraries' cache and the compile session's table. The build then fills them again, so they
    // are fresh for whatever runs next.
    SymbolCacheMan::RemoveSymbolCaches(project);
    TLibsCache::DiscardCurrent();
    TSTCompileSession::ForgetTable();
    return Build();
  }
  static void Numbered(TVarsMan& vars, int from, int to) {
    // The range is half open: 0 to 12 declares v100 up to v111. Starting at 100 keeps the numbers
    // at three digits, so the names sort as the numbers do.
    for (int n = from; n < to; ++n) DeclareIn(vars, "v" + std::to_string(100 + n), VarScope::Local, "INT");
  }
  static void DeleteNumbered(TVarsMan& vars, int from, int to) {
    for (int n = from; n < to; ++n) vars.DeleteVar(vars.FindVar(("v" + std::to_string(100 + n)).c_str(), false));
  }
};

TEST_F(RebuildAfterEdits, EachBuildWritesWhatABuildFromNothingWrites) {
  TCustomXItem* scale = AddPou("Scale", kFunctionType, "Scale := raw * 2;\r\n", 3);
  DeclareIn(VarsOf(scale), "raw", VarScope::Input, "INT");
  TCustomXItem* pump = AddPou("Pump", kFunctionBlockType, "speed := speed + 1;\r\n");
  DeclareIn(VarsOf(pump), "speed", VarScope::Output, "INT");
  TCustomXItem* unused = AddPou("Unused", kFunctionType, "Unused := 1;\r\n", 3);
  (void)unused;
  DeclareIn(VarsOf(mainProgram), "level", VarScope::Local, "INT");
  DeclareIn(VarsOf(mainProgram), "p1", VarScope::Local, "Pump");
  // With level and p1 this makes 14 variables. The steps then add two for 16, one for 17 and
  // sixteen for 33, crossing 16 and 32 one after the other.
  Numbered(VarsOf(mainProgram), 0, 12);
  SetBody("level := Scale(raw := level);\r\np1();\r\nv100 := p1.speed;\r\n");
  TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
  TCustomXItem* library = nullptr;
  // Looks the function up by its present name at each call, since steps rename and delete these
  // functions and a kept pointer could be stale.
  auto extra = [programs](int n) { return programs->FindChildByName("Extra" + std::to_string(n)); };

  // Each step edits the project the steps before it left, so their order matters: a step may call,
  // rename or delete what an earlier one made.
  const struct {
    const char* what;
    std::function<void()> change;
  } steps[] = {
      {"nothing changed", [] {}},
      {"Main's variables to 15 and 16", [&] { Numbered(VarsOf(mainProgram), 12, 14); }},
      {"and 17", [&] { Numbered(VarsOf(mainProgram), 14, 15); }},
      {"the function renamed in case alone", [&] { ASSERT_TRUE(scale->Rename("SCALE")); }},
      {"a variable renamed in case alone", [&] { VarsOf(mainProgram).FindVar("level", false)->SetName("LEVEL"); }},
      {"the body naming them in other cases",
       [&] { SetBody("Level := scale(raw := LEVEL);\r\nP1();\r\nV100 := P1.Speed;\r\nv101 := v100;\r\n"); }},
      {"Main's variables to 32 and 33", [&] { Numbered(VarsOf(mainProgram), 15, 31); }},
      {"one deleted there", [&] { DeleteNumbered(VarsOf(mainProgram), 20, 21); }},
      {"a POU deleted", [&] { delete programs->FindChildByName("Unused"); }},
      {"functions added past 16 and 32 POUs",
       [&] {
         for (int n = 0; n < 34; ++n)
           AddPou("Extra" + std::to_string(n), kFunctionType, "Extra" + std::to_string(n) + " := 1;\r\n", 3);
       }},
      {"one called from Main", [&] { SetBody("Level := scale(raw := LEVEL);\r\nv102 := EXTRA7();\r\nP1();\r\n"); }},
      {"one renamed in case alone", [&] { ASSERT_TRUE(extra(7)->Rename("EXTRA7")); }},
      {"the called one deleted and another renamed as it was",
       [&] {
         // The called function goes and another takes its name in a different case, so the call in
         // Main, unchanged, has to reach a different item.
         TCustomXItem* called = programs->FindChildByName("EXTRA7");
         ASSERT_NE(called, nullptr);
         delete called;
         ASSERT_TRUE(extra(8)->Rename("Extra7"));
       }},
      {"most deleted again, the called one among them",
       [&] {
         // The function made as Extra8 is named Extra7 by now and goes at n == 7, while Main's
         // body still calls EXTRA7.
         for (int n = 0; n < 34; ++n)
           if (n != 8)
             if (TCustomXItem* pou = extra(n)) delete pou;
       }},
      {"the call of the deleted one taken out", [&] { SetBody("Level := scale(raw := LEVEL);\r\nP1();\r\n"); }},
      {"a library added with a function",
       [&] {
         TCustomXItem* types = nullptr;
         library = NewProjectLibrary("AuxLib", "Aux", types);
         ASSERT_NE(library, nullptr);
         TPOUElement* twice = NewPou(kFunctionType, "Twice", library);
         SetBodyOf(twice, "Twice := k * 2;\r\nTWICE := twice + 1;\r\n");
         // The value the project's own functions pass to AddPou as its last argument; NewPou is
         // called without one, so it is set on the function itself.
         dynamic_cast<TCustomFunction*>(twice)->RetVal = 3;
         DeclareIn(VarsOf(twice), "k", VarScope::Input, "INT");
       }},
      {"its function called from Main", [&] { SetBody("Level := Aux.Twice(k := LEVEL);\r\nP1();\r\n"); }},
      {"the library's function renamed in case alone",
       [&] { ASSERT_TRUE(library->FindChildByName("Twice")->Rename("TWICE")); }},
      {"a POU of the project named as it", [&] { AddPou("Twice", kFunctionType, "Twice := 0;\r\n", 3); }},
      {"called bare beside", [&] { SetBody("Level := Aux.Twice(k := LEVEL) + twice();\r\nP1();\r\n"); }},
      {"the library deleted", [&] { delete library; }},
      {"its call taken out", [&] { SetBody("Level := twice();\r\nP1();\r\n"); }},
      {"Main's variables back under 16", [&] { DeleteNumbered(VarsOf(mainProgram), 3, 31); }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    // This build has to come first, because the other discards what was kept. The next step then
    // starts from the caches that build left for this same state, so each step tests one change
    // followed.
    const std::string followed = Build();
    EXPECT_EQ(followed, BuildFromNothing());
  }
}

}  // namespace
