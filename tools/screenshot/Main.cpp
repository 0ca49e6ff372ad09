// orv-screenshot [--<scene>] <out.png>: starts the program as ./run.sh does,
// waits until its start-up (the first message loop and the deferred tree
// fill) is over, sets up the scene, writes a picture of the main window and
// closes it again. Scenes:
//   (none)          a project "Plant" created in ORVANTA_ROOT as File > New
//                   does, selected so its properties fill the grid;
//   --driver-rows   the property panel on the environment's TCP-IP_DRIVER.
// Run it with ORVANTA_ROOT naming a fresh folder tree, as tools/screenshot.sh
// does, so the picture shows the first-start layout and no user's preferences.
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/AppSupport.h"
#include "core/ProjectFileManager.h"
#include "items/CustomXItem.h"
#include "items/LoadedItems.h"
#include "sys/Messages.h"
#include "sys/WinMessages.h"
#include "ui/framework/TreeviewPanel.h"
#include "ui/main/MainWindow.h"
#include "ui/main/ProjectViewer.h"
#include "vcl/TreeView.h"
#include "ui/main/ProgramStart.h"

namespace {

constexpr int kPollMs = 100;
constexpr int kSettleMs = 800;
constexpr int kGiveUpMs = 30000;

// Opens the project, its configuration and its first resource in the tree,
// so the picture shows what a project is made of.
void ExpandProjectTop(TfmMain* form) {
  TTreeviewPanel* tree = form->FProjectViewer ? form->FProjectViewer->Tree() : nullptr;
  TCustomXItem* item = GetAppSupport()->GetProjectRoot();
  for (int depth = 0; tree && item && depth < 3; ++depth) {
    if (TTreeNode* node = tree->FindItemNode(nullptr, item->Id)) node->SetExpanded(true);
    item = item->GetChildCount() > 0 ? item->GetChild(0) : nullptr;
  }
}

// The environment's TCP/IP driver in the property panel.
bool ShowDriverRows(TfmMain* form) {
  constexpr int kEnvironmentProfileType = 100100, kEnvironmentServersType = 974;
  TCustomXItem* profile = FindItemById(LoadedItems().FindRootIdOfType(kEnvironmentProfileType));
  TCustomXItem* servers = profile ? profile->FindDescendantOfType(kEnvironmentServersType) : nullptr;
  TCustomXItem* server = servers && servers->GetChildCount() > 0 ? servers->GetChild(0) : nullptr;
  TCustomXItem* driver = server ? server->FindChildByName("TCP-IP_DRIVER") : nullptr;
  if (!driver) return false;
  PostMessage(form->Handle(), WM_SHOW_ITEM, 0, static_cast<LPARAM>(driver->Id));
  return true;
}

void Grab(TfmMain* form, const char* out, int& status) {
  QTimer::singleShot(kSettleMs, [=, &status] {
    const QPixmap picture = form->Widget()->grab();
    if (picture.isNull() || !picture.save(out, "PNG")) {
      std::fprintf(stderr, "orv-screenshot: cannot write %s\n", out);
      status = 1;
    }
    form->Close();
  });
}

void GrabWhenStarted(TfmMain* form, const std::string& scene, const char* out, int waited, int& status) {
  // Phase 100 writes the version into the footer; after it the tree fills deferred.
  if (form->VersionText.empty() && waited < kGiveUpMs) {
    QTimer::singleShot(kPollMs, [=, &status] { GrabWhenStarted(form, scene, out, waited + kPollMs, status); });
    return;
  }
  if (scene == "driver-rows") {
    if (!ShowDriverRows(form)) {
      std::fprintf(stderr, "orv-screenshot: the environment has no TCP-IP_DRIVER\n");
      status = 1;
    }
    Grab(form, out, status);
    return;
  }
  // The project is created where the user's other files are not: in the
  // tool's own folder tree.
  const char* root = std::getenv("ORVANTA_ROOT");
  const std::string project = std::string(root && *root ? root : "/tmp") + "/Plant.dpk";
  if (TModelHandlers::SendProjectPath(form->Handle(), WM_PROJECT_CREATE, 0, project) != 0 ||
      GetProjectFileManager()->LastResult != 0) {
    std::fprintf(stderr, "orv-screenshot: cannot create the project %s\n", project.c_str());
    status = 1;
  }
  if (TCustomXItem* top = GetAppSupport()->GetProjectRoot())
    PostMessage(form->Handle(), WM_SHOW_ITEM, 0, static_cast<LPARAM>(top->Id));
  QTimer::singleShot(kSettleMs, [=, &status] {
    ExpandProjectTop(form);
    Grab(form, out, status);
  });
}

}  // namespace

int main(int argc, char** argv) {
  const bool withScene = argc == 3 && std::string(argv[1]).rfind("--", 0) == 0;
  if (argc != 2 && !withScene) {
    std::fprintf(stderr, "usage: orv-screenshot [--driver-rows] <out.png>\n");
    return 2;
  }
  const std::string scene = withScene ? std::string(argv[1] + 2) : std::string();
  if (!scene.empty() && scene != "driver-rows") {
    std::fprintf(stderr, "orv-screenshot: unknown scene --%s\n", scene.c_str());
    return 2;
  }
  const char* out = argv[withScene ? 2 : 1];
  int programArgc = 1;
  char* programArgv[] = {argv[0], nullptr};
  int status = 0;
  const int exitStatus = RunMainWindow(programArgc, programArgv, false, [&](TfmMain* form) {
    form->SetBounds(40, 40, 1200, 720);
    GrabWhenStarted(form, scene, out, 0, status);
  });
  return exitStatus != 0 ? exitStatus : status;
}
