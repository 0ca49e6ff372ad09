// A build's error in an ST body, as a user meets it in the running window:
// the compile-messages list shows the message, and a double click on its row
// brings the body's page forward with the caret on the line and column the
// compiler named. The project targets the simulated device the program
// ships, so the build gets as far as the ST compile.
#include "MainWindowSupport.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QMainWindow>
#include <QTest>

#include <chrono>
#include <filesystem>

#include "code_items/HardwareDevice.h"
#include "code_items/STCode.h"
#include "core/AppCommandTable.h"
#include "core/CommandQueue.h"
#include "editors/source/CompileMessages.h"
#include "editors/source/IECCustomEditor.h"
#include "editors/source/SEditor.h"
#include "panels/work/EditorPanels.h"
#include "panels/work/InfoPanels.h"
#include "panels/work/PanelTables.h"
#include "project/POUElement.h"
#include "sys/Messages.h"
#include "sys/WinMessages.h"
#include "ui/main/InfoViewer.h"
#include "ui/main/WorkViewer.h"
#include "vcl/Grids.h"
#include "vars/VarRecord.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

namespace {

namespace fs = std::filesystem;
using mainwindowtest::PumpAll;

class CrossCompileMessageJumpTest : public mainwindowtest::TMainWindowFixture<> {
 protected:
  // Pumps, bounded, until `done`.
  static bool PumpUntil(const std::function<bool()>& done, int seconds = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      PumpAll(1);
    }
    return true;
  }
};

TEST_F(CrossCompileMessageJumpTest, DoubleClickOnAnStErrorOpensTheBodyAtItsLine) {
  GetAppInfo()->PackedProjects = true;
  GetAppInfo()->UseWorkFolder = true;
  // As the program's start installs it: which page opens an item.
  InstallWorkPanelLookup();
  Create();
  form->Show();
  form->Window()->activateWindow();
  TModelHandlers::SendProjectPath(form->Handle(), WM_PROJECT_CREATE, 0, root + "proj/Jump.dpk");
  PumpAll();
  ASSERT_TRUE(GetProjectFileManager()->ProjectOpen);

  // The firmware the simulated device runs, where the build looks for it.
  ASSERT_NO_FATAL_FAILURE(
      mainwindowtest::UseShippedOrvsimFirmware(fs::path(ORV_ORVANTA_EXE).parent_path() / "firmwares/ORVSIM"));

  TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
  ASSERT_TRUE(programs && programs->GetChildCount() > 0);
  auto* main = dynamic_cast<TPOUElement*>(programs->GetChild(0));
  ASSERT_NE(main, nullptr);
  auto* body = dynamic_cast<TSTCode*>(main->GetCodeImplem());
  auto* vars = dynamic_cast<TCustomVariables*>(main->GetVariables());
  ASSERT_TRUE(body && vars && vars->Vars);
  vars->Vars->AddVar("count", "", "", 0, VarScope::Local, TIECDataDef::TypeCode("DINT"), "", "", "");
  body->SetCodeText("count := count + 1;\r\ncount := count + speed;\r\n");

  // The messages page is open, as on a user's screen, and the build runs
  // from the command queue as the menu runs it.
  TCustomXItem* resource = GetAppSupport()->GetCurrentResource();
  ASSERT_NE(resource, nullptr);
  // The build closes the page of the run before and opens a new one for its
  // own records: the list is looked up again at each look, never kept.
  const auto shownList = [&]() -> TfrCompileMessages* {
    auto* page = dynamic_cast<TPnErrorPanel*>(form->GetInfoViewer()->FindPage(1101, resource->Id));
    return page ? page->Frame() : nullptr;
  };
  PostMessage(form->Handle(), WM_NAVIGATE_ITEM, 1101, static_cast<LPARAM>(resource->Id));
  PumpAll();
  ASSERT_NE(shownList(), nullptr);
  GetCommandQueue()->Queue->EnqueueCommand(FindAppCommandId("MaCompileApp"), "");
  int row = 0;
  TfrCompileMessages* list = nullptr;
  ASSERT_TRUE(PumpUntil([&] {
    list = shownList();
    for (std::size_t i = 0; list && i < list->RowItemIds.size(); ++i)
      if (list->RowItemIds[i] == body->Id) row = static_cast<int>(i) + 1;
    return row > 0;
  })) << "no message about the ST body";

  const int column = list->RowPositions2[static_cast<std::size_t>(row - 1)];
  QWidget* viewport = static_cast<QAbstractScrollArea*>(list->sgTable->Widget())->viewport();
  const TRect cell = list->sgTable->CellRect(1, row);
  const QPoint at(cell.Left + cell.Width() / 2, cell.Top + cell.Height() / 2);
  QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
  QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
  TfrIECCustomEditor* editor = nullptr;
  ASSERT_TRUE(PumpUntil([&] {
    auto* st = dynamic_cast<TPnSTEditor*>(form->GetWorkViewer()->FindPage(2105, main->Id));
    editor = st ? st->Frame() : nullptr;
    return editor && editor->STEditor;
  }, 10)) << "the ST page did not open";
  // Line 2, where `speed` is used undeclared; the column within that line.
  // The caret stays there once the new page is laid out and painted.
  PumpAll();
  PumpAll();
  EXPECT_EQ(editor->STEditor->GetCaretPos().Y, 2);
  EXPECT_EQ(editor->STEditor->GetCaretPos().X, column);
}

}  // namespace
