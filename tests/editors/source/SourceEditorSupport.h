// A form with a viewer and a main window that runs command queues and records
// the pages it is asked to close, for the source editors' tests.
#pragma once

#include <QApplication>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "core/AppActionRegistry.h"
#include "core/CommandQueue.h"
#include "items/ItemHooks.h"
#include "sys/Messages.h"
#include "sys/UiServices.h"
#include "sys/WinMessages.h"
#include "ui/framework/CustomViewer.h"
#include "ui/framework/MenuBuilder.h"
#include "vcl/Forms.h"

namespace srctest {

inline void EnsureQtApplication() {
  if (QApplication::instance()) return;
  static int argc = 1;
  static char arg0[] = "test_editors_source";
  static char* argv[] = {arg0, nullptr};
  new QApplication(argc, argv);
}

inline std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

class EditorFixture {
 public:
  EditorFixture() {
    EnsureQtApplication();
    // Boxes are asked only where there is a screen to show them on.
    ui.SetHasDisplay(true);
    SetUiServices(&ui);
    window = new TWindowTarget([this](UINT msg, WPARAM w, LPARAM l) -> LRESULT {
      if (TCommandQueue::HandleMessage(msg, w, l)) return 0;
      if (msg == WM_CLOSE_PAGE) closed.emplace_back(w, l);
      return 0;
    });
    SetItemNoticeWindow(window->Handle());
    form = new TForm(nullptr);
    form->SetBounds(0, 0, 640, 400);
    dir = std::filesystem::temp_directory_path() / ("orv_srced_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
  }
  ~EditorFixture() {
    // As a page container closes a page: its viewer first, then the frame.
    for (TCustomViewer* v : viewers) delete v;
    form->Free();
    while (HasPendingMessages()) ProcessMessages();
    SetItemNoticeWindow(nullptr);
    delete window;
    ReleaseAppActionRegistry();
    ReleaseMenuBuilder();
    SetUiServices(nullptr);
    std::filesystem::remove_all(dir);
  }
  TCustomViewer* NewViewer(int kind, int itemId) {
    viewers.push_back(new TCustomViewer(form, nullptr, kind, 0, itemId));
    return viewers.back();
  }
  void Drain() {
    while (HasPendingMessages()) ProcessMessages();
    QApplication::processEvents();
  }
  std::vector<TUiCall> Boxes() const {
    std::vector<TUiCall> boxes;
    for (const TUiCall& c : ui.Calls())
      if (c.Kind == TUiCallKind::MessageBox) boxes.push_back(c);
    return boxes;
  }

  TScriptedUiServices ui;
  TWindowTarget* window = nullptr;
  TForm* form = nullptr;
  std::vector<TCustomViewer*> viewers;
  std::vector<std::pair<WPARAM, LPARAM>> closed;
  std::filesystem::path dir;
};

}  // namespace srctest
