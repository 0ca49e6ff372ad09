// Leaving a dialog as users expect: Escape closes every one of the program's
// dialogs as Cancel, wherever the focus is in it, and a file dialog the user
// cancels ends its command without a box telling them they cancelled.
#include "MainWindowSupport.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QTest>

#include <set>
#include <string>

#include "core/AppCommandTable.h"
#include "core/CommandQueue.h"
#include "panels/work/SelectFromList.h"
#include "editors/source/SourceSelector.h"
#include "ui/devices/GenFirmware.h"
#include "ui/framework/AboutPanel.h"
#include "ui/framework/ColorSelection.h"
#include "ui/framework/CustomEntry.h"
#include "ui/framework/DirectoryList.h"
#include "ui/framework/RegistrySelector.h"
#include "ui/main/NewProjectDialog.h"
#include "ui/main/NewProjectRecord.h"
#include "ui/main/WorkViewer.h"

namespace {

using mainwindowtest::PumpAll;
using mainwindowtest::PumpUntil;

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

// What a dialog shows of each of its labels, as the user reads it: the whole
// text inside the label, and no other control of the dialog over it.
// The labels of `window` (a dialog, or a page of the main window) that are
// cut or lie under another control.
std::vector<std::string> LabelFaults(QWidget* window) {
  std::vector<std::string> cut;
      for (QLabel* label : window->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(window) || label->text().isEmpty() || label->wordWrap() || label->textFormat() == Qt::RichText)
          continue;
        const QString text = label->text().remove('&');
        const QRect shown = label->contentsRect();
        const int needed = label->fontMetrics().horizontalAdvance(text);
        if (needed > shown.width())
          cut.push_back(text.toStdString() + ": " + std::to_string(needed) + " px in " + std::to_string(shown.width()));
        // A control over the label's text hides what it covers; lines, frames and
        // other drawings without a focus of their own are only drawn beside it.
        const QRect textRect(label->mapTo(window, shown.topLeft()), QSize(std::min(needed, shown.width()), shown.height()));
        for (QWidget* other : window->findChildren<QWidget*>()) {
          // A line drawn through a label's text strikes it out, unless the
          // label hides the line behind its own background (a heading on a frame).
          if (auto* line = qobject_cast<QFrame*>(other); line && !qobject_cast<QLabel*>(other) &&
              line->frameShape() != QFrame::NoFrame && !label->autoFillBackground() && other->isVisibleTo(window) &&
              other->parentWidget() == label->parentWidget()) {
            const QRect at(other->mapTo(window, QPoint(0, 0)), other->size());
            const QRect inner = at.adjusted(line->frameWidth(), line->frameWidth(), -line->frameWidth(), -line->frameWidth());
            if (at.intersects(textRect) && !inner.contains(textRect))
              cut.push_back(text.toStdString() + ": crossed by the line " + other->objectName().toStdString());
            continue;
          }
          auto* otherLabel = qobject_cast<QLabel*>(other);
          if (other == label || other->isAncestorOf(label) || label->isAncestorOf(other) || !other->isVisibleTo(window) ||
              other->parentWidget() != label->parentWidget() ||
              (otherLabel && otherLabel->text().isEmpty()) ||
              (!otherLabel && other->focusPolicy() == Qt::NoFocus && other->findChildren<QWidget*>().isEmpty()))
            continue;
          QRect at(other->mapTo(window, QPoint(0, 0)), other->size());
          // Another label covers only where its own text is.
          if (otherLabel) {
            const QRect r = otherLabel->contentsRect();
            const int w = std::min(r.width(), otherLabel->fontMetrics().horizontalAdvance(otherLabel->text().remove('&')));
            int x = r.left();
            if (otherLabel->alignment() & Qt::AlignRight) x = r.right() - w;
            else if (otherLabel->alignment() & Qt::AlignHCenter) x = r.left() + (r.width() - w) / 2;
            at = QRect(otherLabel->mapTo(window, QPoint(x, r.top())), QSize(w, r.height()));
          }
          if (at.intersects(textRect))
            cut.push_back(text.toStdString() + ": under " + other->metaObject()->className() + " " +
                          other->objectName().toStdString());
        }
      }
  return cut;
}

TEST_F(DialogCancelTest, EveryDialogShowsItsLabelsWhole) {
  for (const auto& d : Dialogs()) {
    SCOPED_TRACE(d.dialog);
    std::vector<std::string> cut;
    SetModalFormHook([&cut](TForm* dialog) {
      QWidget* window = dialog->Window();
      PumpAll();
      cut = LabelFaults(window);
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

// The pages of the work area, opened in each language, show their labels as
// the dialogs do.
TEST_F(DialogCancelTest, EveryPageShowsItsLabelsWholeInBothLanguages) {
  TModelHandlers::SendProjectPath(form->Handle(), WM_PROJECT_CREATE, 0, root + "proj/Line.dpk");
  PumpAll();
  const int language = GetMessageLanguage();
  for (int shown : {0, 1}) {
    SetMessageLanguage(shown);
    for (int page : {2102, 2103, 2106}) {
      SCOPED_TRACE(std::to_string(page) + (shown ? " in English" : " in Portuguese"));
      SendMessage(form->Handle(), WM_NAVIGATE_ITEM, static_cast<WPARAM>(page), 0);
      PumpAll(10);
      for (const std::string& c : LabelFaults(form->Window())) ADD_FAILURE() << c;
      SendMessage(form->Handle(), WM_CLOSE_PANEL, static_cast<WPARAM>(page), 0);
      PumpAll(10);
    }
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
