// A property grid on an offscreen form, with the hooks recorded, and helpers
// that read what the grid painted and drive it as the user would.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <memory>
#include <vector>

#include "core/MessageTexts.h"
#include "ui/framework/PropInPlaceEditors.h"
#include "ui/framework/PropertyEditor.h"
#include "ui/framework/QtTestApp.h"
#include "vcl/Forms.h"

namespace gridtest {

// Answers every offer as `acceptOffers` says and records the hooks.
class TRecordingGrid : public TPropertyEditor {
 public:
  using TPropertyEditor::TPropertyEditor;
  void CanChangeField(int fieldKey, bool& accept) override {
    offers.push_back(fieldKey);
    offeredValues.push_back(FPendingValue);
    accept = acceptOffers;
  }
  void FieldChanged(int fieldKey) override { changed.push_back(fieldKey); }
  void FieldActivated(int fieldKey) override { activated.push_back(fieldKey); }
  using TPropertyEditor::CellRect;
  bool acceptOffers = true;
  std::vector<int> offers, changed, activated;
  std::vector<std::int32_t> offeredValues;
};

inline std::vector<TCanvasCall> PaintOf(TCustomGrid& grid) {
  std::vector<TCanvasCall> calls;
  grid.Canvas()->SetRecord(&calls);
  grid.PaintCells();
  grid.Canvas()->SetRecord(nullptr);
  return calls;
}

// The text calls that lie in the cell (left edge inside its columns span).
inline std::vector<TCanvasCall> TextsIn(const std::vector<TCanvasCall>& calls, const TRect& cell) {
  std::vector<TCanvasCall> out;
  for (const TCanvasCall& c : calls)
    if (c.What == TCanvasCall::Text && c.Left >= cell.Left - 1 && c.Left < cell.Right && c.Top >= cell.Top &&
        c.Top < cell.Bottom)
      out.push_back(c);
  return out;
}

inline const TCanvasCall* FindText(const std::vector<TCanvasCall>& calls, const AnsiString& text) {
  for (const TCanvasCall& c : calls)
    if (c.What == TCanvasCall::Text && c.TextValue == text) return &c;
  return nullptr;
}

inline QWidget* Viewport(TCustomGrid& grid) { return static_cast<QAbstractScrollArea*>(grid.Widget())->viewport(); }

inline void MouseOn(QWidget* w, QEvent::Type type, int x, int y) {
  QMouseEvent e(type, QPointF(x, y), w->mapToGlobal(QPointF(x, y)), Qt::LeftButton,
                type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

inline void KeyOn(QWidget* w, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
  QKeyEvent e(QEvent::KeyPress, key, mods, text);
  QApplication::sendEvent(w, &e);
}

// The user replaces the edit box's text and presses Enter.
inline void TypeAndEnter(TPropInPlaceEdit* edit, const AnsiString& text) {
  edit->Edit()->selectAll();
  edit->Edit()->insert(QString::fromLatin1(text.c_str()));
  KeyOn(edit->Edit(), Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
}

// A shown form holding one grid of the given class.
template <class Grid>
struct TGridHost {
  TGridHost() {
    EnsureQtApplication();
    SetMessageLanguage(1);
    form = std::make_unique<TForm>(nullptr);
    form->SetBounds(0, 0, 420, 320);
    grid = new Grid(form.get());
    grid->SetParent(form.get());
    grid->SetBounds(0, 0, 400, 300);
    form->Show();
    QApplication::processEvents();
  }
  ~TGridHost() {
    form.reset();
    SetMessageLanguage(0);
  }
  std::unique_ptr<TForm> form;
  Grid* grid = nullptr;
};

}  // namespace gridtest
