// The real main window for the GUI benchmarks: Qt's offscreen platform, a
// temporary data folder holding the shipped device library (a start without
// it fails and routes nothing), and the form started as the program starts it.
#pragma once

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/AppInfo.h"
#include "core/AppPaths.h"
#include "ui/main/MainWindow.h"

// The temporary folder the form works in; removed by the caller when done.
inline std::string StartBenchMainForm(const char* name, TfmMain*& form) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char arg0[] = "orv_bench";
  static char* argv[] = {arg0, nullptr};
  if (!QApplication::instance()) new QApplication(argc, argv);
  std::string tmpl = std::string("/tmp/orv-") + name + "-XXXXXX";
  const std::string root = std::string(mkdtemp(tmpl.data())) + "/";
  setenv("TMPDIR", root.c_str(), 1);
  TAppInfo* info = GetAppInfo();
  info->ProductName = "Orvanta";
  info->GuiMode = true;
  info->InstallMode = 0;
  GetAppPaths()->SetAppDataFolder(root);
  GetAppPaths()->SetUserDataFolder(root);
  std::filesystem::create_directories(root + "Devices");
  std::filesystem::copy_file(ORV_DEVICE_FILES_DIR "/Orvanta.fil", root + "Devices/Orvanta.fip");
  std::filesystem::copy_file(ORV_DEVICE_FILES_DIR "/Orvanta.wul", root + "Devices/Orvanta.wux");
  TModelHandlers::StartupArguments() = {"orvanta"};
  form = new TfmMain(nullptr);
  form->AfterConstruction();
  for (int i = 0; i < 5; ++i) TModelHandlers::PumpMessages();
  return root;
}
