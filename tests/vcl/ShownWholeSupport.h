// What a window shows of its texts, as the user reads them: labels whole and
// clear of other controls, lists wide enough for their items, buttons whole
// inside what holds them. Each finding is one line naming the text.
#pragma once

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabWidget>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace orvtest {

// The widget that cuts off `shown` (a rectangle in `window`'s coordinates,
// drawn by `w`), wholly or, with `partly`, in part: an ancestor it reaches
// beyond. What lies beyond a scrolled view's edge the user scrolls to, so
// the search stops there.
inline QWidget* CutBy(QWidget* w, const QRect& shown, QWidget* window, bool partly = false) {
  for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
    if (auto* area = qobject_cast<QAbstractScrollArea*>(p->parentWidget()); area && area->viewport() == p) return nullptr;
    const QRect at(p == window ? QPoint(0, 0) : p->mapTo(window, QPoint(0, 0)), p->size());
    if (partly && !at.intersects(shown)) return nullptr;
    if (!at.contains(shown)) return p;
    if (p == window) return nullptr;
  }
  return nullptr;
}

inline std::string NameOf(const QWidget* w) {
  const QRect g = w->geometry();
  return std::string(w->metaObject()->className()) + " " + w->objectName().toStdString() + " (" +
         std::to_string(g.x()) + "," + std::to_string(g.y()) + " " + std::to_string(g.width()) + "x" +
         std::to_string(g.height()) + ")";
}

// The lists and buttons of `window` that cut their texts: a list too narrow
// for one of its items, a button narrower than its caption or cut off by the
// edge of what holds it.
inline std::vector<std::string> ControlFaults(QWidget* window) {
  std::vector<std::string> cut;
  for (QComboBox* list : window->findChildren<QComboBox*>()) {
    if (!list->isVisibleTo(window) || list->isEditable()) continue;
    QStyleOptionComboBox option;
    option.initFrom(list);
    option.frame = list->hasFrame();
    const QRect field = list->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, list);
    for (int i = 0; i < list->count(); ++i) {
      const int needed = list->fontMetrics().horizontalAdvance(list->itemText(i));
      if (needed > field.width())
        cut.push_back(NameOf(list) + " cuts \"" + list->itemText(i).toStdString() + "\": " + std::to_string(needed) +
                      " px in " + std::to_string(field.width()));
    }
    if (QWidget* by = CutBy(list, QRect(list->mapTo(window, QPoint(0, 0)), list->size()), window))
      cut.push_back(NameOf(list) + ": cut by the edge of " + NameOf(by));
  }
  for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
    if (!button->isVisibleTo(window) || button->text().isEmpty() || qobject_cast<QToolButton*>(button)) continue;
    const std::string text = button->text().remove('&').toStdString();
    // A push button's hint holds a minimum width of the style's; its caption
    // needs only its text, its picture and the margins.
    int needed = button->sizeHint().width();
    if (qobject_cast<QPushButton*>(button))
      needed = button->fontMetrics().horizontalAdvance(button->text().remove('&')) +
               (button->icon().isNull() ? 0 : button->iconSize().width() + 4) +
               2 * button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
    if (needed > button->width())
      cut.push_back(text + ": " + std::to_string(needed) + " px in a button of " + std::to_string(button->width()));
    if (QWidget* by = CutBy(button, QRect(button->mapTo(window, QPoint(0, 0)), button->size()), window))
      cut.push_back(text + ": cut by the edge of " + NameOf(by));
  }
  return cut;
}

// The labels of `window` (a dialog, or a page of the main window) that the
// user cannot read whole: cut inside the label or by the edge of what holds
// it, or lying under another control.
inline std::vector<std::string> LabelFaults(QWidget* window) {
  std::vector<std::string> cut;
      for (QLabel* label : window->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(window) || label->text().isEmpty() || label->wordWrap() || label->textFormat() == Qt::RichText)
          continue;
        const QString text = label->text().remove('&');
        const QRect shown = label->contentsRect();
        const int needed = label->fontMetrics().horizontalAdvance(text);
        if (needed > shown.width())
          cut.push_back(text.toStdString() + ": " + std::to_string(needed) + " px in " + std::to_string(shown.width()));
        const int drawn = std::min(needed, shown.width());
        int left = shown.left();
        if (label->alignment() & Qt::AlignRight) left = shown.right() + 1 - drawn;
        else if (label->alignment() & Qt::AlignHCenter) left = shown.left() + (shown.width() - drawn) / 2;
        // A label put wholly out of sight is not shown at all; one that reaches
        // beyond an edge shows only part of its text.
        if (QWidget* by = CutBy(label, QRect(label->mapTo(window, QPoint(left, shown.top())), QSize(drawn, shown.height())),
                                window, true))
          cut.push_back(text.toStdString() + ": cut by the edge of " + NameOf(by));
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

// Every page of every tab widget in `window`, nested ones included, shown
// in turn; `check` runs once on each combination of shown pages it reaches.
inline void ForEachTabPage(QWidget* window, const std::function<void(const std::string&)>& check) {
  std::function<void(QWidget*, const std::string&)> walk = [&](QWidget* scope, const std::string& where) {
    std::vector<QTabWidget*> tabs;
    for (QTabWidget* t : scope->findChildren<QTabWidget*>()) {
      if (!t->isVisibleTo(window)) continue;
      QWidget* p = t->parentWidget();
      while (p && p != scope && !qobject_cast<QTabWidget*>(p)) p = p->parentWidget();
      if (p == scope) tabs.push_back(t);
    }
    if (tabs.empty()) {
      check(where);
      return;
    }
    for (QTabWidget* t : tabs)
      for (int i = 0; i < t->count(); ++i) {
        t->setCurrentIndex(i);
        for (int round = 0; round < 3; ++round) QApplication::processEvents();
        walk(t->widget(i), where + "/" + t->tabText(i).toStdString());
      }
  };
  walk(window, "");
}

}  // namespace orvtest
