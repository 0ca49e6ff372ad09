// Every file dialog of the window, reached by the command, button, form or
// row that opens it, with names typed into Qt's own dialog key by key and
// its button clicked: a name the program's texts cannot hold (Ωmega, beside
// the ?mega it would become) or one with a blank at its start is refused in
// a box that names it and the dialog comes back; one they hold (émega)
// reaches the caller exactly as typed, and no other file changes. The rows
// come from the dialogs' registry (kFileDialogs): a dialog added later
// without a road here fails.
#include "MainWindowSupport.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "PageGridsSupport.h"
#include "core/AppCommandTable.h"
#include "core/CommandQueue.h"
#include "editors/grid/CustomGridEditor.h"
#include "editors/grid/GlobalVarEditor.h"
#include "panels/monitor/ui/MdbAsciiTerminal.h"
#include "panels/work/LuaEditorPanel.h"
#include "project/AppProfile.h"
#include "project/ExternalLibraries.h"
#include "project/LuaScriptItems.h"
#include "sys/Encoding.h"
#include "sys/WinMessages.h"
#include "transport/core/AnsiMarshallWriter.h"
#include "ui/devices/GenFirmware.h"
#include "ui/main/NewProjectDialog.h"
#include "ui/main/WorkViewer.h"
#include "vcl/ExtCtrls.h"
#include "vcl/QtUiServices.h"

namespace {

namespace fs = std::filesystem;
using mainwindowtest::PumpAll;
using mainwindowtest::PumpUntil;

// The window's own services, which show Qt's dialogs, with what each dialog
// gave its caller written down.
class TChosenNames : public TQtUiServices {
 public:
  struct Answer {
    TFileDialog Dialog;
    bool Ok;
    AnsiString Name;
  };
  std::vector<Answer> Answers;

  bool OpenFileDialog(const TFileDialogOptions& options, AnsiString& fileName,
                      std::vector<AnsiString>* fileNames) override {
    const bool ok = TQtUiServices::OpenFileDialog(options, fileName, fileNames);
    Answers.push_back({options.Dialog, ok, ok ? fileName : AnsiString()});
    return ok;
  }
  bool SaveFileDialog(const TFileDialogOptions& options, AnsiString& fileName) override {
    const bool ok = TQtUiServices::SaveFileDialog(options, fileName);
    Answers.push_back({options.Dialog, ok, ok ? fileName : AnsiString()});
    return ok;
  }
  bool SelectFolderDialog(const TFileDialogOptions& options, AnsiString& folder) override {
    const bool ok = TQtUiServices::SelectFolderDialog(options, folder);
    Answers.push_back({options.Dialog, ok, ok ? folder : AnsiString()});
    return ok;
  }
};

// The user at the dialogs and boxes while a road runs: the dialog under
// test is given `Typed`, once; when it comes back, the user backs out. Every
// other dialog is given what `Others` holds for it, or backed out of; a
// box before the dialog is answered No where it asks (nothing is saved),
// every other box with Escape, and its text kept.
class TUser {
 public:
  std::string Dialog;
  QString Typed;
  std::map<std::string, QString> Others;
  int Shown = 0;
  std::vector<std::string> Boxes;
  bool Stuck = false;  // the dialog never took what was typed

  TUser() {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Step(); });
    timer_.start();
  }

 private:
  void Type(QFileDialog* dialog, const QString& text) {
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!edit) {
      dialog->reject();
      return;
    }
    // Typed where the user types: in the dialog's name field, with the
    // keyboard's focus there (the dialog follows what is typed only then).
    dialog->activateWindow();
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    // Key by key as a keyboard of any language types them: a letter with no
    // key of QTest's own goes as the text its key press carries.
    for (int i = 0; i < text.size(); ++i) {
      const int length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
      const QString letter = text.mid(i, length);
      i += length - 1;
      QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, letter);
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, letter);
      QApplication::sendEvent(edit, &press);
      QApplication::sendEvent(edit, &release);
    }
    pending_ = dialog;
    waited_ = 0;
  }
  // The dialog's own Open (or Save, or Choose) button, clicked once the
  // dialog has found the folder typed and let it be pressed.
  bool Accept(QFileDialog* dialog) {
    auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    for (QAbstractButton* button : buttons ? buttons->buttons() : QList<QAbstractButton*>())
      if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole && button->isEnabled()) {
        QTest::mouseClick(button, Qt::LeftButton);
        return true;
      }
    return false;
  }
  void Step() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != current_.data()) {
      current_ = modal;
      handled_ = false;
      pending_ = nullptr;
    }
    if (pending_ && modal == pending_) {
      if (Accept(pending_)) {
        pending_ = nullptr;
      } else if (++waited_ > kTicksToAccept) {
        // A dialog that never lets its button be pressed would hold the
        // test in its loop: the user gives up, and the row fails.
        Stuck = true;
        pending_->reject();
        pending_ = nullptr;
      }
      return;
    }
    if (!modal || handled_ || !modal->isVisible()) return;
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      handled_ = true;
      Boxes.push_back(box->text().toStdString());
      QAbstractButton* no = box->button(QMessageBox::No);
      if (Shown == 0 && no)
        no->click();
      else
        QTest::keyClick(box, Qt::Key_Escape);
      return;
    }
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    if (!dialog) return;
    if (QApplication::activeWindow() != dialog) {
      dialog->activateWindow();
      return;
    }
    handled_ = true;
    const std::string name = dialog->objectName().toStdString();
    if (name != Dialog) {
      const auto other = Others.find(name);
      if (other == Others.end()) {
        QTest::keyClick(dialog, Qt::Key_Escape);
      } else {
        Type(dialog, other->second);
      }
      return;
    }
    if (++Shown > 1) {
      QTest::keyClick(dialog, Qt::Key_Escape);
      return;
    }
    Type(dialog, Typed);
  }

  QTimer timer_;
  // The widget met last, followed so that another made where a destroyed one
  // stood (a dialog after the one before it) is no longer taken for it.
  QPointer<QWidget> current_;
  bool handled_ = false;
  QFileDialog* pending_ = nullptr;  // typed into, its button not yet pressed
  int waited_ = 0;
  // Ten seconds of the timer's ticks.
  static constexpr int kTicksToAccept = 1000;
};

// What a folder holds, file by file: the names and their bytes.
std::map<std::string, std::string> Holds(const std::string& folder) {
  std::map<std::string, std::string> held;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    held[entry.path().string()] = entry.is_regular_file() ? mainwindowtest::FileBytes(entry.path().string()) : "/";
  return held;
}

class FileDialogNamesTest : public mainwindowtest::TMainWindowFixture<> {
 public:
  void SetUp() override {
    TMainWindowFixture::SetUp();
    setenv(kOffscreenBoxesVariable, "1", 1);
    ASSERT_TRUE(StartOnNewProject(root + "proj/Line.dpk"));
    mainwindowtest::AcceptNewPouDialogs();
    SetUiServices(&chosen);
  }
  void TearDown() override {
    SetUiServices(&ui);
    unsetenv(kOffscreenBoxesVariable);
    TMainWindowFixture::TearDown();
  }

  TfmMain* Window() const { return form; }
  // The command run as the window runs it, from its queue.
  void Command(const char* name, const AnsiString& params = "") {
    GetCommandQueue()->Queue->EnqueueCommand(FindAppCommandId(name), params);
  }
  // `act` run from the window's own loop, as a click is.
  static void Later(std::function<void()> act) { QTimer::singleShot(0, [act] { act(); }); }
  // The open project, opened again where a road before closed it.
  void EnsureProject() {
    if (GetProjectFileManager()->ProjectOpen) return;
    TAnsiMarshallWriter writer;
    writer.PutString(FromOsPath(root + "proj/Line.dpk"));
    Command("MaLoadProject", writer.Text);
    PumpUntil([] { return GetProjectFileManager()->ProjectOpen; });
  }
  TPnScriptLuaEditor* LuaPage() {
    TWorkViewer* viewer = form->GetWorkViewer();
    for (int i = 0; viewer && i < viewer->PageCount(); ++i)
      if (auto* page = dynamic_cast<TPnScriptLuaEditor*>(viewer->Pages(i))) return page;
    return nullptr;
  }
  // The Lua page's tool button of `command`, clicked, the page opened first.
  void ClickLuaPage(const char* command) {
    if (!LuaPage()) {
      Command("MaScriptLuaEditor");
      PumpUntil([&] { return LuaPage() != nullptr; });
    }
    TPnScriptLuaEditor* page = LuaPage();
    auto* host = page ? dynamic_cast<TWinControl*>(page->Host) : nullptr;
    ASSERT_TRUE(host && host->Widget()) << command;
    for (QToolButton* b : host->Widget()->findChildren<QToolButton*>())
      if (b->objectName().endsWith(QString("_") + command)) {
        Later([b] { QTest::mouseClick(b, Qt::LeftButton); });
        return;
      }
    ADD_FAILURE() << "no button " << command;
  }
  // A script run as MaExecuteScript runs it.
  void Script(const std::string& text) {
    const std::string file = root + "script.lua";
    std::ofstream(file) << text;
    TAnsiMarshallWriter writer;
    writer.PutString(FromOsPath(file));
    Command("MaExecuteScript", writer.Text);
  }
  // The modal form of `name` handled by `act` when it shows, then closed.
  static void OnForm(const char* name, std::function<void(TForm*)> act) {
    SetModalFormHook([name = std::string(name), act](TForm* shown) {
      if (mainwindowtest::AcceptNewPouDialog(shown) || shown->Name() != name) return;
      act(shown);
      shown->SetModalResult(mrCancel);
    });
  }

  TChosenNames chosen;
};

struct Road {
  std::function<void(FileDialogNamesTest&)> Start;
  bool Folder = false;     // the dialog chooses a folder
  std::string Ext = ".x";  // of the files named, where the dialog lists only its kind
  std::map<std::string, QString> Others;
};

TEST_F(FileDialogNamesTest, EveryDialogTakesANameAsTypedOrRefusesItByName) {
  const std::string folder = root + "names/";
  fs::create_directories(folder);
  TCustomAppProfile* profile = LoadedAppProfile();
  ASSERT_NE(profile, nullptr);
  // A documentation folder and a library in the repository, for the roads
  // that write there.
  fs::create_directories(root + "docs");
  profile->texts.libs_doc_default_folder = FromOsPath(root + "docs/");
  const AnsiString library = FileClassTypes().GetExtension(2);
  profile->texts.external_library_folder = FromOsPath(root + "repository/");
  const std::string repository = root + "repository";
  fs::create_directories(repository);
  std::ofstream(root + "source.w2s") << "an older project";
  const AnsiString code = FileClassTypes().GetExtension(5);
  const TCustomAppProfile::TAppProfileTexts texts = profile->texts;
  const AnsiString help = profile->settings.local_help_folder;
  const std::map<std::string, Road> roads = {
      {"ProjectOpen", {[](FileDialogNamesTest& t) { t.Command("MaSelectAndOpenProject"); }}},
      {"ProjectNew", {[](FileDialogNamesTest& t) {
         Later([&t] {
           AnsiString path;
           t.Window()->TModelHandlers::ChooseNewProjectFile(path);
         });
       }}},
      {"ProjectSaveAs", {[](FileDialogNamesTest& t) { t.Command("MaSaveAsProject"); }}},
      {"NewProjectLocation", {[](FileDialogNamesTest& t) {
         OnForm("fmNewProject", [](TForm* shown) {
           QTest::mouseClick(static_cast<TfmNewProject*>(shown)->btPath->Widget(), Qt::LeftButton);
         });
         t.Command("MaNewProject");
       }, true}},
      {"PackedProject", {[](FileDialogNamesTest& t) { t.Command("MaPackProject"); }}},
      {"ProjectDelete", {[](FileDialogNamesTest& t) { t.Command("MaDeleteProject"); }}},
      {"LegacyImportSource", {[](FileDialogNamesTest& t) {
         SendMessage(t.Window()->Handle(), WM_PROJECT_CLOSE, 0, 0);
         t.Command("MaImportProject");
       }, false, ".w2s"}},
      {"LegacyImportTarget", {[](FileDialogNamesTest& t) {
         SendMessage(t.Window()->Handle(), WM_PROJECT_CLOSE, 0, 0);
         t.Command("MaImportProject");
       }, false, ".dpk", {{"LegacyImportSource", QString::fromStdString(root + "source.w2s")}}}},
      {"SourcePageOpen", {[](FileDialogNamesTest& t) { t.ClickLuaPage("MaSyEdOpen"); }}},
      {"SourcePageSaveAs", {[](FileDialogNamesTest& t) { t.ClickLuaPage("MaSyEdSaveAs"); }}},
      {"GridCsvImport", {[](FileDialogNamesTest& t) {
         TGlobalVarEditor* grid = mainwindowtest::OpenGlobalVariables(t.Window());
         if (grid) grid->PostRowCommand(gcImportCsv);
       }, false, ".csv"}},
      {"GridCsvExport", {[](FileDialogNamesTest& t) {
         TGlobalVarEditor* grid = mainwindowtest::OpenGlobalVariables(t.Window());
         if (grid) grid->PostRowCommand(gcExportCsv);
       }, false, ".csv"}},
      {"ScriptOpen", {[](FileDialogNamesTest& t) { t.Script("FileDialog(1, 'Open', 'x', '', '', 'All|*.*', 1)\n"); }}},
      {"ScriptSave", {[](FileDialogNamesTest& t) { t.Script("FileDialog(2, 'Save', 'x', '', '', 'All|*.*', 1)\n"); }}},
      {"ScriptFolder", {[](FileDialogNamesTest& t) { t.Script("DirDialog('Folder', '')\n"); }, true}},
      {"ScriptFile", {[](FileDialogNamesTest& t) { t.Command("MaPackScript"); }, false, ".lua"}},
      {"ScriptItemFile", {[](FileDialogNamesTest&) {
         Later([] {
           TLuaScript item("script", 12200, 2);
           DWORD response = 0;
           item.PropertyActivated(31112, response, nullptr);
         });
       }, false, ".lua"}},
      {"HelpFolder", {[](FileDialogNamesTest&) {
         Later([] {
           DWORD response = 0;
           LoadedAppProfile()->PropertyActivated(28157, response, nullptr);
         });
       }, true}},
      {"RepositoryFolder", {[](FileDialogNamesTest&) {
         Later([] {
           DWORD response = 0;
           LoadedAppProfile()->PropertyActivated(31492, response, nullptr);
         });
       }, true}},
      {"RepositorySelect", {[](FileDialogNamesTest& t) { t.Command("MaSelectRepLib"); }, true}},
      {"LibraryFile", {[](FileDialogNamesTest& t) { t.Command("MaUnpackLib"); }}},
      {"LibraryImport", {[](FileDialogNamesTest& t) { t.Command("MaImportExtLib"); }}},
      {"LibraryExport", {[](FileDialogNamesTest&) { Later([] { TExternalLibraries::ExportLibrary("Lib"); }); }}},
      {"MonitorImport", {[](FileDialogNamesTest& t) { t.Command("MaMDBMonImport"); }}},
      {"MonitorExport", {[](FileDialogNamesTest& t) { t.Command("MaMDBMonExport"); }}},
      {"CodeFile", {[](FileDialogNamesTest& t) { t.Command("MaLoadCodeFile"); }, false, AnsiToUtf8(code)}},
      {"FirmwareFile", {[](FileDialogNamesTest&) {
         Later([] {
           AnsiString chosen;
           GetAppSupport()->SelectFirmwareFile("ORVSIM", "Firmware", "", chosen);
         });
       }}},
      {"FirmwareImageSource", {[](FileDialogNamesTest& t) {
         OnForm("fmGenFirmware", [](TForm* shown) {
           QTest::mouseClick(static_cast<TfmGenFirmware*>(shown)->btSelProj->Widget(), Qt::LeftButton);
         });
         t.Command("MaGenFirmware");
       }, false, ".hex"}},
      {"FirmwareImageTarget", {[](FileDialogNamesTest& t) {
         OnForm("fmGenFirmware", [](TForm* shown) {
           auto* made = static_cast<TfmGenFirmware*>(shown);
           made->edFirmwVer->SetText("7");
           made->cbDevice->SetItemIndex(0);
           made->cbDeviceChange(made->cbDevice);
           made->rgMode->SetItemIndex(2);
           made->edBlockLen->SetText("0x100");
           made->edFillValue->SetText("0xA5A5A5A5");
           QTest::mouseClick(made->btGenerate->Widget(), Qt::LeftButton);
         });
         t.Command("MaGenFirmware");
       }}},
      {"TerminalSendFile", {[](FileDialogNamesTest&) {
         Later([] { TMdbAsciiTerminal(nullptr, nullptr, nullptr).SendFile(); });
       }}},
      {"DocumentationExport", {[](FileDialogNamesTest&) {
         Later([] { GetAppSupport()->ExportDocumentationFile("", "item", "text", true); });
       }, false, ".rst"}},
  };
  for (const TFileDialogEntry& entry : kFileDialogs) {
    SCOPED_TRACE(entry.Name);
    const auto road = roads.find(entry.Name);
    if (road == roads.end()) {
      ADD_FAILURE() << entry.Name << ": a file dialog with no road to it in this test";
      continue;
    }
    struct Row {
      const char* Name;
      bool Held;
    };
    for (const Row& row : {Row{"\xce\xa9mega", false}, Row{" bmega", false}, Row{"\xc3\xa9mega", true}}) {
      SCOPED_TRACE(row.Name);
      // The file the letters outside Windows-1252 would become, and the
      // files (or folders) of both names, as another user may leave them.
      const std::string ext = road->second.Folder ? "" : road->second.Ext;
      for (const std::string& name : {std::string("?mega"), std::string(row.Name)}) {
        if (road->second.Folder)
          fs::create_directories(folder + name + ext);
        else
          std::ofstream(folder + name + ext) << "bytes of " << name;
      }
      // A road before may have moved the repository's libraries elsewhere.
      fs::create_directories(repository);
      std::ofstream(repository + "/Lib" + AnsiToUtf8(library)) << "library";
      const std::map<std::string, std::string> before = Holds(folder);
      const std::string typed = folder + row.Name + ext;
      chosen.Answers.clear();
      TUser user;
      user.Dialog = entry.Name;
      user.Typed = QString::fromStdString(typed);
      user.Others = road->second.Others;
      EnsureProject();
      road->second.Start(*this);
      // The road goes on until the dialog under test gave its caller an
      // answer, and the caller is done with it.
      auto answered = [&] {
        for (const TChosenNames::Answer& a : chosen.Answers)
          if (a.Dialog == entry.Dialog) return true;
        return false;
      };
      EXPECT_TRUE(PumpUntil([&] {
        return answered() && !QApplication::activeModalWidget() && GetCommandQueue()->Queue->PendingCountForTest() == 0;
      })) << "the road never ended";
      PumpAll();
      SetModalFormHook([](TForm* shown) { mainwindowtest::AcceptNewPouDialog(shown); });
      EXPECT_GE(user.Shown, 1) << "the dialog was never shown";
      EXPECT_FALSE(user.Stuck) << "the dialog never took the name typed";
      std::vector<AnsiString> given;
      for (const TChosenNames::Answer& a : chosen.Answers)
        if (a.Dialog == entry.Dialog && a.Ok) given.push_back(a.Name);
      bool said = false;
      for (const std::string& box : user.Boxes) said = said || box.find(typed) != std::string::npos;
      if (row.Held) {
        // Taken as typed: the caller was given exactly that file.
        EXPECT_EQ(user.Shown, 1);
        EXPECT_EQ(given.size(), 1u);
        if (!given.empty()) {
          EXPECT_EQ(ToOsPath(given[0]), typed);
        }
        // Nothing but that name changed.
        std::map<std::string, std::string> after = Holds(folder), kept = before;
        for (auto* held : {&after, &kept})
          for (auto it = held->begin(); it != held->end();)
            it = it->first.find(row.Name) != std::string::npos ? held->erase(it) : std::next(it);
        EXPECT_EQ(after, kept);
      } else {
        // Refused, naming it as typed, and the dialog shown again.
        EXPECT_TRUE(said) << "no box named " << typed;
        EXPECT_EQ(user.Shown, 2);
        EXPECT_TRUE(given.empty()) << AnsiToUtf8(given.front());
        EXPECT_EQ(Holds(folder), before);
      }
      // A folder the row chose for the preferences goes with the row.
      if (TCustomAppProfile* now = LoadedAppProfile()) {
        now->texts = texts;
        now->settings.local_help_folder = help;
      }
      fs::remove_all(folder);
      fs::create_directories(folder);
    }
  }
}

}  // namespace
