// orv-mkhelp: the program's help page from a Markdown page of docs/ (the
// tour of the window), rendered at build time with Qt's own Markdown reader,
// so that Help opens a page in any browser without a Markdown viewer. The
// pictures the page shows from docs/images (or images/ beside it) are looked
// for in "images" beside the page.
//
// usage: orv-mkhelp <page.md> <page.html>
#include <QFile>
#include <QGuiApplication>
#include <QString>
#include <QTextDocument>

#include "sys/Encoding.h"
#include "sys/FileUtils.h"
#include "sys/SysUtils.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

namespace {

int Run(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: orv-mkhelp <page.md> <page.html>\n");
    return 2;
  }
  // An empty or blank name (a build's unset variable), or an option in its
  // place ("-g"), would be a file called so in the current folder.
  for (const auto& [what, value] : {std::pair{"<page.md>", argv[1]}, std::pair{"<page.html>", argv[2]}})
    if (const std::string why = ToolOptionValueProblem(what, value, "-"); !why.empty()) {
      std::fprintf(stderr, "orv-mkhelp: %s\n", why.c_str());
      return 2;
    }
  // Fonts need a GUI application; a build has no screen.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QFile in(QString::fromLocal8Bit(argv[1]));
  if (!in.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "orv-mkhelp: cannot read %s\n", argv[1]);
    return 1;
  }
  QTextDocument document;
  document.setMarkdown(QString::fromUtf8(in.readAll()));
  QString html = document.toHtml();
  html.replace(QStringLiteral("src=\"docs/images/"), QStringLiteral("src=\"images/"));
  // Through the program's replacing writer, as every file it writes.
  const QByteArray bytes = html.toUtf8();
  if (ReplaceFileContents(HeldOsPath(argv[2]), bytes.constData(), static_cast<std::size_t>(bytes.size())) !=
      TReplaceError::None) {
    std::fprintf(stderr, "orv-mkhelp: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The last resort: whatever goes wrong is said, never an abort.
  return RunToolMain("orv-mkhelp", 1, Run, argc, argv);
}
