// The real main form started offscreen in a temporary folder, as the main-form
// benchmarks share it, and the peer they measure against: the same number of
// messages posted straight to the four viewers.
#pragma once

#include <QApplication>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "BenchReport.h"

#include "core/AppInfo.h"
#include "core/AppPaths.h"
#include "sys/FileUtils.h"
#include "sys/Messages.h"
#include "sys/UiServices.h"
#include "sys/WinMessages.h"
#include "ui/framework/DockForm.h"
#include "ui/main/InfoViewer.h"
#include "ui/main/MainWindow.h"
#include "ui/main/ProjectViewer.h"
#include "ui/main/WorkViewer.h"
#include "vcl/Forms.h"

namespace mainform_bench {

inline void Deliver() {
  while (HasPendingMessages()) ProcessMessages();
}

// The forms a benchmark answers as they are shown: true for one it answered.
inline std::function<bool(TForm*)>& FormAnswers() {
  static std::function<bool(TForm*)> answers;
  return answers;
}

// Offscreen a form shown modally waits for good for a click nobody makes
// (the installation chooser, among several registered servers): every form
// goes to the benchmark's answers instead, and one they leave is closed
// unanswered and fails the program by name.
inline void AnswerFormsOrFail() {
  SetModalFormHook([](TForm* asked) {
    if (FormAnswers() && FormAnswers()(asked)) return;
    bench_report::FailProgram("a form no benchmark answers was shown: " + asked->Name() + " \"" + asked->Caption() +
                              "\"");
  });
}

struct TStartedMainForm {
  // `name` names the program and the temporary folder.
  explicit TStartedMainForm(const char* name) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static std::string arg0;
    arg0 = name;
    static char* argv[] = {arg0.data(), nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
    std::string tmpl = std::string(GetTempPath()) + "orv-" + name + "-XXXXXX";
    root = std::string(mkdtemp(tmpl.data())) + "/";
    setenv("TMPDIR", root.c_str(), 1);
    TAppInfo* info = GetAppInfo();
    info->ProductName = "Orvanta";
    info->GuiMode = true;
    info->InstallMode = 0;
    GetAppPaths()->SetAppDataFolder(root);
    GetAppPaths()->SetUserDataFolder(root);
    // A start without the device library fails and routes nothing.
    std::filesystem::create_directories(root + "Devices");
    std::filesystem::copy_file(ORV_DEVICE_FILES_DIR "/Orvanta.fil", root + "Devices/Orvanta.fip");
    std::filesystem::copy_file(ORV_DEVICE_FILES_DIR "/Orvanta.wul", root + "Devices/Orvanta.wux");
    TModelHandlers::StartupArguments() = {"orvanta"};
    AnswerFormsOrFail();
    form = new TfmMain(nullptr);
    form->AfterConstruction();
    for (int i = 0; i < 5; ++i) TModelHandlers::PumpMessages();
  }
  ~TStartedMainForm() {
    delete form;
    SetModalFormHook(nullptr);
    FormAnswers() = nullptr;
    std::filesystem::remove_all(root);
  }
  std::string root;
  TfmMain* form = nullptr;
};

// The window as a user at a display edits in it: boxes answered by `ui`, a
// new program's name and language taken as proposed (Enter), projects packed
// and worked on in a working folder.
inline std::unique_ptr<TStartedMainForm> StartEditingWindow(const char* name, TScriptedUiServices& ui) {
  ui.SetHasDisplay(true);
  SetUiServices(&ui);
  FormAnswers() = [](TForm* asked) {
    if (asked->Name() != "fmSourceSelector") return false;
    asked->PressDefaultButton(false);
    return true;
  };
  GetAppInfo()->PackedProjects = true;
  GetAppInfo()->UseWorkFolder = true;
  return std::make_unique<TStartedMainForm>(name);
}

// The peer: `count` item-changed messages to each of the four viewers, delivered.
inline void PostRawToViewers(TfmMain* form, int count) {
  const HWND viewers[] = {form->FWorkViewer->Handle(), form->FProjectViewer->Handle(),
                          form->FPropertyViewer->Handle(), form->FInfoViewer->Handle()};
  for (int i = 0; i < count; ++i)
    for (HWND h : viewers) PostMessage(h, WM_ITEM_CHANGED, 0, 0);
  Deliver();
}

// Mean seconds of `rounds` runs of `work`, for the ratio counters.
template <class Work>
double MeanSeconds(Work work, int rounds) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
}

}  // namespace mainform_bench
