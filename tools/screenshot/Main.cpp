// orv-screenshot <out.png>: starts the program as ./run.sh does, waits until
// its start-up (the first message loop and the deferred tree fill) is over,
// writes a picture of the main window and closes it again. Run it with
// ORVANTA_ROOT naming a fresh folder tree, as tools/screenshot.sh does, so
// the picture shows the first-start layout and no user's preferences.
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <cstdio>

#include "ui/main/MainWindow.h"
#include "ui/main/ProgramStart.h"

namespace {

constexpr int kPollMs = 100;
constexpr int kSettleMs = 800;
constexpr int kGiveUpMs = 30000;

void GrabWhenStarted(TfmMain* form, const char* out, int waited, int& status) {
  // Phase 100 writes the version into the footer; after it the tree fills deferred.
  if (form->VersionText.empty() && waited < kGiveUpMs) {
    QTimer::singleShot(kPollMs, [=, &status] { GrabWhenStarted(form, out, waited + kPollMs, status); });
    return;
  }
  QTimer::singleShot(kSettleMs, [=, &status] {
    const QPixmap picture = form->Widget()->grab();
    if (picture.isNull() || !picture.save(out, "PNG")) {
      std::fprintf(stderr, "orv-screenshot: cannot write %s\n", out);
      status = 1;
    }
    form->Close();
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: orv-screenshot <out.png>\n");
    return 2;
  }
  const char* out = argv[1];
  int programArgc = 1;
  char* programArgv[] = {argv[0], nullptr};
  int status = 0;
  const int exitStatus = RunMainWindow(programArgc, programArgv, false, [&](TfmMain* form) {
    form->SetBounds(40, 40, 1200, 720);
    GrabWhenStarted(form, out, 0, status);
  });
  return exitStatus != 0 ? exitStatus : status;
}
