/*
 * Hands web and mail addresses to the desktop and gives labels the look of a link. The address
 * test comes first, so a refused address never reaches ShellExecute.
 */
#include "ui/framework/DocLink.h"

#include <QCursor>
#include <QFont>
#include <QPalette>
#include <QWidget>

#include "devices/DeviceLibrary.h"
#include "model/AppItemServices.h"
#include "sys/Shell.h"
#include "vcl/StdCtrls.h"

// ShellExecute reports success by a value above 32, so 32 or less falls through to the message.
bool OpenDocumentationLink(const AnsiString& address) {
  // SW_RESTORE, as a click on a link has always asked for.
  if (IsDocumentationLink(address) && ShellExecute(nullptr, "open", address, "", "", 9) > 32) return true;
  AppItemServices().SetMessageParam(0, address, false);
  AppItemServices().ReportMessage(kMsgDocLinkNotOpened, 0);
  return false;
}

void ShowAsDocumentationLink(TLabel* label) {
  QWidget* q = label->Widget();
  QFont f = q->font();
  f.setUnderline(true);
  q->setFont(f);
  QPalette p = q->palette();
  p.setColor(QPalette::WindowText, p.color(QPalette::Highlight));
  q->setPalette(p);
  q->setCursor(Qt::PointingHandCursor);
}
