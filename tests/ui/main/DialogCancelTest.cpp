// Leaving a dialog as users expect: Escape closes every one of the program's
// dialogs as Cancel, wherever the focus is in it, and a file dialog the user
// cancels ends its command without a box telling them they cancelled.
#include "MainWindowSupport.h"
#include "vcl/ShownWholeSupport.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QStyleOptionComboBox>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <set>
#include <string>

#include "core/AppCommandTable.h"
#include "core/CommandQueue.h"
#include "panels/work/InfoPanels.h"
#include "panels/work/ProgressFrame.h"
#include "panels/work/SelectFromList.h"
#include "editors/source/SourceSelector.h"
#include "ui/devices/GenFirmware.h"
#include "ui/framework/AboutPanel.h"
#include "ui/framework/ColorSelection.h"
#include "ui/framework/CustomEntry.h"
#include "ui/framework/DirectoryList.h"
#include "ui/framework/DynamicPViewEditor.h"
#include "ui/framework/TreeviewPanel.h"
#include "ui/framework/RegistrySelector.h"
#include "ui/main/NewProjectDialog.h"
#include "ui/main/NewProjectRecord.h"
#include "ui/main/ProjectViewer.h"
#include "ui/main/PropertyViewer.h"
#include "ui/main/WorkViewer.h"
#include "vcl/QtFont.h"
#include "vcl/QtText.h"

namespace {

using mainwindowtest::PumpAll;
using mainwindowtest::PumpUntil;
using orvtest::ControlFaults;
using orvtest::ForEachTabPage;
using orvtest::LabelFaults;

class DialogCancelTest : public mainwindowtest::TMainWindowFixture<> {
 protected:
  void SetUp() override {
    TMainWindowFixture::SetUp();
    Create();
    form->Show();
  }
  // What Escape, pressed where the dialog has its focus, made of it: the
  // modal result that ends its showing.
  struct Seen {
    AnsiString name;
    TModalResult result = -1;
  };
  Seen PressEscapeIn(const std::function<void()>& open) {
    Seen seen;
    SetModalFormHook([&seen](TForm* dialog) {
      seen.name = dialog->Name();
      QWidget* window = dialog->Window();
      window->activateWindow();
      PumpUntil([window] { return QApplication::activeWindow() == window; }, 2000);
      QWidget* focus = QApplication::focusWidget();
      QTest::keyClick(focus && window->isAncestorOf(focus) ? focus : window, Qt::Key_Escape);
      PumpAll();
      seen.result = dialog->ModalResult();
    });
    open();
    SetModalFormHook(nullptr);
    return seen;
  }
  struct Dialog {
    const char* dialog;
    std::function<bool()> open;  // true when the caller saw a cancel
  };
  // Every dialog of the program, each opened as its command opens it.
  std::vector<Dialog> Dialogs() {
    return {
      {"fmNewProject",
       [this] {
         TOrvantaNewProject params;
         bool cancelled = false;
         ExecuteNewProjectDialog(params, "Line", root + "proj", cancelled);
         return cancelled;
       }},
      {"fmAboutPanel",
       [this] {
         ShowAboutBox(form);
         return true;
       }},
      {"fmGenFirmware",
       [] {
         ShowFirmwareGenerator();
         return true;
       }},
      {"fmSourceSelector",
       [] {
         AnsiString name = "MAIN";
         return SelectPouSource(11510, name) == 0;
       }},
      {"fmCustomEntry",
       [] {
         AnsiString value = "kept";
         return !ShowEntryDialog("Senha", "Password:", 0, value) && value == "kept";
       }},
      {"fmColorSelection",
       [this] {
         TfmColorSelection chooser(form, "Cor");
         TfmColorSelection::TColorValue colour = 0x123456;
         return !chooser.Execute(colour) && colour == 0x123456;
       }},
      {"fmRegistrySelector",
       [] {
         TStringList entries;
         entries.Add("1.0");
         entries.Add("2.0");
         TfmRegistrySelector chooser(nullptr, "Vers\xe3o", entries);
         chooser.ShowModal();
         AnsiString chosen;
         chooser.GetSelectedEntry(chosen);
         return chosen.empty();
       }},
      {"fmSelectFromList",
       [this] {
         std::int32_t library = 0, item = 0;
         return !SelectLibraryFromList(form, nullptr, library, item);
       }},
      {"fmDirList",
       [] {
         TfmDirList chooser(nullptr);
         chooser.SelectedPath = "before";
         return chooser.ShowModal() == mrCancel && chooser.SelectedPath == "before";
       }},
    };
  }
};

TEST_F(DialogCancelTest, EscapeClosesEveryDialogAsCancel) {
  for (const auto& d : Dialogs()) {
    SCOPED_TRACE(d.dialog);
    bool cancelled = false;
    const Seen seen = PressEscapeIn([&] { cancelled = d.open(); });
    EXPECT_EQ(seen.name, d.dialog);
    EXPECT_EQ(seen.result, mrCancel);
    EXPECT_TRUE(cancelled);
  }
  EXPECT_EQ(Boxes(), StartNotices());
}

TEST_F(DialogCancelTest, EveryDialogShowsItsLabelsWhole) {
  for (const auto& d : Dialogs()) {
    SCOPED_TRACE(d.dialog);
    std::vector<std::string> cut;
    SetModalFormHook([&cut](TForm* dialog) {
      QWidget* window = dialog->Window();
      PumpAll();
      cut = LabelFaults(window);
      for (const std::string& c : ControlFaults(window)) cut.push_back(c);
      dialog->SetModalResult(mrCancel);
    });
    d.open();
    SetModalFormHook(nullptr);
    EXPECT_TRUE(cut.empty()) << [&] {
      std::string all;
      for (const std::string& c : cut) all += c + "\n";
      return all;
    }();
  }
}

// The pages of the work area and the progress page, opened in each
// language, show their labels as the dialogs do, on every tab, and cut
// neither the items of their lists nor their buttons.
TEST_F(DialogCancelTest, EveryPageShowsItsLabelsWholeInBothLanguages) {
  TModelHandlers::SendProjectPath(form->Handle(), WM_PROJECT_CREATE, 0, root + "proj/Line.dpk");
  PumpAll();
  const int language = GetMessageLanguage();
  const auto faults = [this](const std::string& where) {
    for (const std::string& c : LabelFaults(form->Window())) ADD_FAILURE() << where << ": " << c;
    for (const std::string& c : ControlFaults(form->Window())) ADD_FAILURE() << where << ": " << c;
  };
  // The window as a first start shows it on a screen of 1280 by 1024.
  form->SetBounds(0, 0, 1280, 1000);
  PumpAll();
  const auto opened = [this](int kind) {
    TWorkViewer* work = form->GetWorkViewer();
    for (int i = 0; work && i < work->PageCount(); ++i)
      if (work->Pages(i)->Kind == kind) return true;
    return false;
  };
  for (int shown : {0, 1}) {
    SetMessageLanguage(shown);
    for (int page : {2102, 2103, 2106}) {
      SCOPED_TRACE(std::to_string(page) + (shown ? " in English" : " in Portuguese"));
      SendMessage(form->Handle(), WM_NAVIGATE_ITEM, static_cast<WPARAM>(page), 0);
      PumpAll(10);
      ASSERT_TRUE(opened(page));
      ForEachTabPage(form->Window(), faults);
      SendMessage(form->Handle(), WM_CLOSE_PANEL, static_cast<WPARAM>(page), 0);
      PumpAll(10);
    }
    // The progress page of a transfer, with the button that cancels it, also
    // in the narrower dock of a window at its first size, not maximized.
    SendMessage(form->Handle(), WM_NAVIGATE_ITEM, 1102, 0);
    PumpAll(10);
    int item = 0;
    auto* progress = dynamic_cast<TPnProgressPanel*>(form->GetInfoViewer()->FindPage(1102, item));
    ASSERT_NE(progress, nullptr);
    progress->Start(2843, 720, 2);
    progress->SetTitle("Arquivo: app.bin");
    for (const QSize size : {QSize(1280, 1000), QSize(1000, 800)}) {
      SCOPED_TRACE((shown ? "progress in English at " : "progress in Portuguese at ") + std::to_string(size.width()));
      form->SetBounds(0, 0, size.width(), size.height());
      PumpAll(10);
      ASSERT_TRUE(progress->Frame()->btCancel->Widget()->isVisibleTo(form->Window()));
      faults("progress");
    }
    form->SetBounds(0, 0, 1280, 1000);
    SendMessage(form->Handle(), WM_CLOSE_PANEL, 1102, 0);
    PumpAll(10);
  }
  SetMessageLanguage(language);
}

// What the property grid shows of its rows, every group opened: each
// caption whole inside the name column, each group title whole across its
// row and no column line through it.
std::vector<std::string> PropertyGridFaults(TPropertyEditor* grid, std::set<std::string>& titles) {
  std::vector<std::string> faults;
  for (int i = 0; i < grid->FieldCount(); ++i) {
    const TPropEditorField* f = grid->Fields(i);
    if ((f->FFlags & pfGroupHead) && !(f->FFlags & pfExpanded)) grid->SetFieldExpanded(f->FFieldId, true);
  }
  PumpAll(2);
  QWidget* viewport = static_cast<QAbstractScrollArea*>(grid->Widget())->viewport();
  const int nameRight = grid->ColWidths(0);
  const int step = std::max(1, grid->VisibleRowCount());
  for (int top = grid->FixedRows(); top < grid->RowCount(); top += step) {
    grid->SetTopRow(top);
    PumpAll(1);
    std::vector<TCanvasCall> calls;
    grid->Canvas()->SetRecord(&calls);
    grid->PaintCells();
    grid->Canvas()->SetRecord(nullptr);
    const QImage shown = viewport->grab().toImage();
    for (int row = top; row < std::min(grid->RowCount(), top + step); ++row) {
      const TPropEditorField* f = grid->FieldAtRow(row);
      if (!f) continue;
      const bool title = f->FKind == pkGroup;
      const AnsiString caption = title ? f->FName : f->GetCaptionText();
      if (caption.empty()) continue;
      const std::string what = (title ? "the group " : "") + std::string(caption);
      if (title) titles.insert(caption);
      const TRect cell = grid->CellRect(0, row);
      // The last text drawn from inside the name column is what stays on top:
      // a title's band, painted with the value cell, covers the name cell.
      const TCanvasCall* drawn = nullptr;
      for (const TCanvasCall& c : calls)
        if (c.What == TCanvasCall::Text && c.Top >= cell.Top && c.Top < cell.Bottom && c.Left < nameRight) drawn = &c;
      if (!drawn || drawn->TextValue != caption) {
        faults.push_back(what + ": shows \"" + (drawn ? std::string(drawn->TextValue) : std::string()) + "\"");
        continue;
      }
      const int needed = QFontMetrics(ToQFont(drawn->Font)).horizontalAdvance(AnsiToQString(drawn->TextValue));
      if (needed > drawn->Right - drawn->Left)
        faults.push_back(what + ": " + std::to_string(needed) + " px in " + std::to_string(drawn->Right - drawn->Left));
      if (title && shown.pixelColor(nameRight, (cell.Top + cell.Bottom) / 2) == QColor(192, 192, 192))
        faults.push_back(what + ": split by the column line");
    }
  }
  grid->SetTopRow(grid->FixedRows());
  return faults;
}

// Every item of a new project's tree, selected in each language: the
// property grid shows its captions and group titles whole.
TEST_F(DialogCancelTest, EveryPropertyGroupShowsItsCaptionsWholeInBothLanguages) {
  TModelHandlers::SendProjectPath(form->Handle(), WM_PROJECT_CREATE, 0, root + "proj/Line.dpk");
  PumpAll();
  TTreeviewPanel* tree = form->FProjectViewer->Tree();
  ASSERT_TRUE(mainwindowtest::SettleTree(tree));
  QTreeWidget* widget = tree->TreeWidget();
  widget->expandAll();
  PumpAll();
  const int language = GetMessageLanguage();
  for (int shown : {0, 1}) {
    SetMessageLanguage(shown);
    std::set<std::string> seen, titles;
    for (QTreeWidgetItemIterator it(widget); *it; ++it) {
      QTreeWidgetItem* row = *it;
      SCOPED_TRACE(row->text(0).toStdString() + (shown ? " in English" : " in Portuguese"));
      widget->scrollToItem(row);
      QTest::mouseClick(widget->viewport(), Qt::LeftButton, {}, widget->visualItemRect(row).center());
      PumpAll();
      TDynamicPViewEditor* grid = static_cast<TPropertyModelViewer*>(form->FPropertyViewer)->ActiveEditor();
      if (!grid) continue;
      for (const std::string& fault : PropertyGridFaults(grid, titles))
        if (seen.insert(fault).second) ADD_FAILURE() << fault;
    }
    // The walk reached the serial channel's parameters among the groups.
    EXPECT_EQ(titles.count(GetMessageText(31400)), 1u) << titles.size() << " titles";
  }
  SetMessageLanguage(language);
}

// The commands that ask for a file or folder first, with a project open so
// that each reaches its dialog.
TEST_F(DialogCancelTest, ACancelledFileDialogEndsItsCommandWithoutABox) {
  TModelHandlers::SendProjectPath(form->Handle(), WM_PROJECT_CREATE, 0, root + "proj/Line.dpk");
  PumpAll();
  const char* commands[] = {
      "MaSelectAndOpenProject", "MaSaveAsProject", "MaPackProject",  "MaUnpackProject", "MaDeleteProject",
      "MaImportProject",        "MaMDBMonImport",  "MaMDBMonExport", "MaImportExtLib",  "MaSelectRepLib",
      "MaPackLib",              "MaUnpackLib",     "MaPackScript",
  };
  // These say on the console that the process was suspended, once; the others say nothing.
  const std::set<std::string> suspended = {"MaDeleteProject", "MaImportProject", "MaMDBMonImport", "MaImportExtLib"};
  const AnsiString suspendedText = GetMessageText(35085);
  TCommandQueue* queue = GetCommandQueue()->Queue;
  ASSERT_NE(queue, nullptr);
  for (const char* command : commands) {
    SCOPED_TRACE(command);
    ui.Clear();
    const std::size_t before = mainwindowtest::ConsoleLinesWith(form, suspendedText);
    const int id = FindAppCommandId(command);
    ASSERT_NE(id, 0);
    queue->EnqueueCommand(id, "");
    const auto dialogAt = [this]() -> std::ptrdiff_t {
      const std::vector<TUiCall> calls = ui.Calls();
      for (std::size_t i = 0; i < calls.size(); ++i)
        if (calls[i].Kind == TUiCallKind::OpenFile || calls[i].Kind == TUiCallKind::SaveFile ||
            calls[i].Kind == TUiCallKind::SelectFolder)
          return static_cast<std::ptrdiff_t>(i);
      return -1;
    };
    ASSERT_TRUE(PumpUntil([&] { return dialogAt() >= 0; })) << "no dialog";
    PumpAll(20);
    const std::vector<TUiCall> calls = ui.Calls();
    for (std::size_t i = static_cast<std::size_t>(dialogAt()) + 1; i < calls.size(); ++i)
      EXPECT_NE(calls[i].Kind, TUiCallKind::MessageBox) << calls[i].Text;
    EXPECT_EQ(mainwindowtest::ConsoleLinesWith(form, suspendedText), before + suspended.count(command));
  }
}

}  // namespace
