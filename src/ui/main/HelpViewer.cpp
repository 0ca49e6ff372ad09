#include "ui/main/HelpViewer.h"

#include "vcl/QtText.h"

#include <QFileInfo>
#include <QPointer>
#include <QShortcut>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace {

QPointer<QWidget> g_window;

QTextBrowser* HelpWindow(QWidget* owner) {
  if (!g_window || g_window->parentWidget() != owner) {
    delete g_window;
    auto* window = new QWidget(owner, Qt::Window);
    window->setObjectName("HelpViewer");
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* browser = new QTextBrowser(window);
    browser->setObjectName("HelpBrowser");
    // Links to the web leave the help for the user's browser; the help's own
    // pages stay in this window.
    browser->setOpenExternalLinks(true);
    layout->addWidget(browser);
    window->resize(900, 700);
    QObject::connect(browser, &QTextBrowser::sourceChanged, window,
                     [window, browser] { window->setWindowTitle(browser->documentTitle()); });
    // The keys close the help as they close a box, on a desktop without a
    // title bar too, and go back to the window it was opened over.
    for (const QKeySequence& keys : {QKeySequence(QKeySequence::Cancel), QKeySequence(QKeySequence::Close)}) {
      auto* shortcut = new QShortcut(keys, window);
      shortcut->setContext(Qt::WindowShortcut);
      QObject::connect(shortcut, &QShortcut::activated, window, [window] {
        window->close();
        if (QWidget* over = window->parentWidget()) over->window()->activateWindow();
      });
    }
    g_window = window;
  }
  return g_window->findChild<QTextBrowser*>("HelpBrowser");
}

}  // namespace

int ShowHelpPage(QWidget* owner, const AnsiString& address) {
  const QUrl url(AnsiToQString(address));
  if (!url.isLocalFile()) return -1;
  const QFileInfo page(url.toLocalFile());
  if (!page.isFile() || !page.isReadable()) return -1;
  QTextBrowser* browser = HelpWindow(owner);
  browser->setSource(url);
  g_window->show();
  g_window->raise();
  g_window->activateWindow();
  return 0;
}
