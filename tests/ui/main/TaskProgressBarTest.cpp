#include "MainWindowSupport.h"

#include "core/AppSupport.h"
#include "core/ProjectOpenFiles.h"
#include "items/TaskProgress.h"
#include "sys/PayloadTokens.h"
#include "sys/WinMessages.h"
#include "ui/framework/DockForm.h"
#include "ui/main/TerminationSignals.h"
#include "vcl/ProgressBar.h"
#include "vcl/QtText.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QProgressBar>
#include <QTest>

#include <csignal>
#include <vector>

namespace {

using mainwindowtest::MenuBarEntry;
using mainwindowtest::PumpAll;
using mainwindowtest::PumpUntil;

// What the status bar's bar went through while an operation ran: the
// positions it showed; and whether `other`, a window of the program asked to
// repaint as the bar first showed, was painted while the operation still
// ran. The bar paints itself (and the rest of its own window) at each new
// position; another window repaints only when its events are handled.
class TBarWatch : public QObject {
 public:
  TBarWatch(QProgressBar* bar, QWidget* other) : bar_(bar), other_(other) {
    other->installEventFilter(this);
    QObject::connect(bar, &QProgressBar::valueChanged, this, [this](int value) {
      if (!bar_->isVisible()) return;
      shown.push_back(value);
      if (shown.size() == 1) other_->update();
    });
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == other_ && event->type() == QEvent::Paint && bar_->isVisible() && !shown.empty()) ++otherPaints;
    return false;
  }
  bool Advanced() const {
    if (shown.size() < 3) return false;
    for (std::size_t i = 1; i < shown.size(); ++i)
      if (shown[i] < shown[i - 1]) return false;
    return shown.back() > shown.front();
  }
  std::vector<int> shown;
  int otherPaints = 0;

 private:
  QProgressBar* bar_;
  QWidget* other_;
};

class TaskProgressBarTest : public mainwindowtest::TMainWindowFixture<> {
 protected:
  void SetUp() override {
    TMainWindowFixture::SetUp();
    GetAppInfo()->PackedProjects = true;
    GetAppInfo()->UseWorkFolder = true;
    Create();
    form->Show();
    // Every report reaches the bar at once, however fast the machine runs.
    SetTaskProgressTiming(0, 0);
  }
  void TearDown() override {
    SetTaskProgressTiming(1000, 50);
    TMainWindowFixture::TearDown();
  }
  QProgressBar* Bar() {
    auto* bar = dynamic_cast<TProgressBar*>(form->FindComponent("pbTaskProgress"));
    return bar ? bar->Bar() : nullptr;
  }
  // Presses the shortcut of the File menu's entry with caption `captionId`
  // where the keyboard focus is in the main window, made active as the user
  // makes it by clicking it.
  bool PressMenuShortcut(MessageId captionId) {
    QAction* entry = MenuBarEntry(form->Window(), AnsiToQString(GetMessageText(captionId, -1)));
    if (!entry || !entry->isEnabled() || entry->shortcut().isEmpty() || !ShowActive()) return false;
    QWidget* target = QApplication::focusWidget();
    if (!target || target->window() != form->Window()) target = form->Window();
    const QKeyCombination key = entry->shortcut()[0];
    QTest::keyClick(target, key.key(), key.keyboardModifiers());
    return true;
  }
  // A project of `types` data types made, saved and left open.
  TCustomXItem* SavedLargeProject(const std::string& path, int types) {
    TTextPayload payload(pkProjectPath, path);
    const TPayloadToken token = payload_tokens::Lend(&payload);
    SendMessage(form->Handle(), WM_PROJECT_CREATE, 0, TokenToLParam(token));
    payload_tokens::Revoke(token);
    TCustomXItem* root = GetAppSupport()->GetCurrentDataTypes();
    if (!root) return nullptr;
    for (int i = 0; i < types; ++i)
      if (!root->CreateChild("T_" + std::to_string(i), 10410, 0)) return nullptr;
    if (!PressMenuShortcut(31710)) return nullptr;  // Save
    return PumpUntil([&] { return !GetProjectFileManager()->IsProjectModified(); }) ? root : nullptr;
  }
};

// A project of some thousand data types saved and opened again with the File
// menu's keys: each time the bar shows in the status bar, advances and is gone
// at the end, and it is painted meanwhile though the work holds the thread.
TEST_F(TaskProgressBarTest, SavingAndOpeningALargeProjectShowTheBarAdvancingAndTheWindowRepaints) {
  const std::string path = root + "proj/Large.dpk";
  TTextPayload payload(pkProjectPath, path);
  const TPayloadToken token = payload_tokens::Lend(&payload);
  SendMessage(form->Handle(), WM_PROJECT_CREATE, 0, TokenToLParam(token));
  payload_tokens::Revoke(token);
  ASSERT_TRUE(GetProjectFileManager()->ProjectOpen);
  TCustomXItem* types = GetAppSupport()->GetCurrentDataTypes();
  ASSERT_NE(types, nullptr);
  constexpr int kTypes = 3000;
  for (int i = 0; i < kTypes; ++i) ASSERT_NE(types->CreateChild("T_" + std::to_string(i), 10410, 0), nullptr);
  PumpAll();
  QProgressBar* bar = Bar();
  ASSERT_NE(bar, nullptr);
  EXPECT_FALSE(bar->isVisible());
  // The property viewer dragged off into a window of its own, as users do.
  ASSERT_TRUE(form->GetPropertyViewer()->ManualFloat(TRect{1200, 100, 1500, 600}));
  PumpAll();
  QWidget* floating = form->GetPropertyViewer()->Widget()->window();
  ASSERT_NE(floating, form->Window());
  ASSERT_TRUE(floating->isVisible());

  {
    TBarWatch watch(bar, floating);
    ASSERT_TRUE(PressMenuShortcut(31710));  // Save
    ASSERT_TRUE(PumpUntil([&] { return !GetProjectFileManager()->IsProjectModified(); }));
    EXPECT_TRUE(watch.Advanced()) << watch.shown.size();
    EXPECT_GT(watch.otherPaints, 0);
    EXPECT_FALSE(bar->isVisible());
  }
  SendMessage(form->Handle(), WM_PROJECT_CLOSE, 0, 0);
  ASSERT_FALSE(GetProjectFileManager()->ProjectOpen);

  TBarWatch watch(bar, floating);
  ui.QueueFileName(path);
  ASSERT_TRUE(PressMenuShortcut(31857));  // Open
  ASSERT_TRUE(PumpUntil([&] { return GetProjectFileManager()->ProjectOpen; }));
  ASSERT_TRUE(watch.Advanced()) << watch.shown.size();
  EXPECT_GE(watch.shown.back(), 900);
  EXPECT_GT(watch.otherPaints, 0);
  EXPECT_FALSE(bar->isVisible());
  types = GetAppSupport()->GetCurrentDataTypes();
  ASSERT_NE(types, nullptr);
  EXPECT_NE(types->FindChildByName("T_" + std::to_string(kTypes - 1)), nullptr);
}

// A SIGTERM that comes while a project opens (its bar advancing, the window
// repainting) is taken once the open is over: the program ends then with the
// project whole, and the recovered changes it had opened are kept again for
// the next start. An ending in the middle of the open freed the items the
// open went on filling.
TEST_F(TaskProgressBarTest, AnEndingSignalDuringAnOpenWaitsForItAndKeepsTheRecoveredChanges) {
  const std::string path = root + "proj/Ended.dpk";
  TCustomXItem* types = SavedLargeProject(path, 3000);
  ASSERT_NE(types, nullptr);
  // Added as the project tree's Add adds it.
  const int before = types->GetChildCount();
  SendMessage(form->Handle(), WM_ADD_ITEM, WPARAM(types->Id), 10410);
  PumpAll();
  ASSERT_EQ(types->GetChildCount(), before + 1);
  const AnsiString added = types->GetChild(before)->Name;
  ASSERT_TRUE(GetProjectFileManager()->IsProjectModified());
  const std::string saved = mainwindowtest::FileBytes(path);
  ASSERT_TRUE(InstallTerminationSignals());
  struct Release {
    ~Release() { ReleaseTerminationSignals(); }
  } release;
  WatchTerminationSignals();
  ASSERT_EQ(0, kill(getpid(), SIGTERM));
  ASSERT_TRUE(PumpUntil([&] { return form->FCommShutdownDone; })) << "the first signal did not end the window";

  StartAgain();
  SetTaskProgressTiming(0, 0);
  ui.QueueAnswer(IDYES);
  QProgressBar* bar = Bar();
  ASSERT_NE(bar, nullptr);
  bool sent = false, endedWhileOpening = false;
  QObject::connect(bar, &QProgressBar::valueChanged, bar, [&](int) {
    if (!bar->isVisible()) return;
    if (sent && (form->CloseUnderWay() || GetProjectFileManager()->Closing)) endedWhileOpening = true;
    // Early in the open, and taken by the program's own handler.
    if (!sent) sent = kill(getpid(), SIGTERM) == 0;
  });
  TModelHandlers::SendProjectPath(form->Handle(), WM_PROJECT_LOAD, 0, path);
  ASSERT_TRUE(sent) << "the open showed no progress to send the signal at";
  EXPECT_FALSE(endedWhileOpening) << "the ending ran while the project was still being read";
  ASSERT_TRUE(PumpUntil([&] { return form->FCommShutdownDone; })) << "the signal sent during the open was lost";
  EXPECT_EQ(0, form->FExitStatus);
  EXPECT_TRUE(mainwindowtest::FileBytes(path) == saved) << "the ending wrote over the user's file";

  StartAgain();
  ui.QueueAnswer(IDYES);
  ASSERT_EQ(0, TModelHandlers::SendProjectPath(form->Handle(), WM_PROJECT_LOAD, 0, path));
  PumpAll();
  ASSERT_FALSE(ui.Calls().empty());
  EXPECT_NE(ui.Calls()[0].Text.find("Recover them?"), AnsiString::npos) << ui.Calls()[0].Text;
  types = GetAppSupport()->GetCurrentDataTypes();
  ASSERT_NE(types, nullptr);
  EXPECT_NE(types->FindChildByName(added), nullptr) << "the recovered change was not kept again";
  EXPECT_NE(types->FindChildByName("T_2999"), nullptr);
}

}  // namespace
