/*
 * Shows a resizable list with Cancel and Confirm buttons and leaves the choice in SelectedPath.
 * Confirm starts disabled until an item is clicked; the button and a double click on the list
 * share btConfirmClick. The path is BasePath followed directly by the chosen line, so any
 * separator must already be in one of them.
 */
#include "ui/framework/DirectoryList.h"

#include <QEvent>
#include <QFont>
#include <QMainWindow>
#include <QObject>
#include <QWidget>

#include <initializer_list>
#include <vector>

#include "vcl/ExtCtrls.h"
#include "vcl/StdCtrls.h"

namespace {

// The button column is a grid of one column and three rows of fixed shares;
// each button stays centred in its cell as the form is resized.
class TButtonGridLayout : public QObject {
 public:
  struct Cell {
    TButton* button;
    double topShare;     // of the panel's height, above the cell
    double heightShare;  // of the panel's height
  };
  // The panel is the QObject parent and so deletes this object; no other pointer to it is kept.
  // Placing once here puts the buttons right before any resize event comes.
  TButtonGridLayout(QWidget* panel, std::initializer_list<Cell> cells) : QObject(panel), FCells(cells) {
    panel->installEventFilter(this);
    Place(panel);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize) Place(static_cast<QWidget*>(watched));
    // False lets the panel go on to handle the event itself.
    return false;
  }

 private:
  void Place(QWidget* panel) {
    const int width = panel->width();
    const int height = panel->height();
    for (const Cell& c : FCells) {
      // In a panel of 114 by 318 the Cancel cell starts at 160 and is 78 high, so the 85 by 44
      // button lands at x = 14, y = 160 + 17 = 177.
      const int cellTop = static_cast<int>(c.topShare * height);
      const int cellHeight = static_cast<int>(c.heightShare * height);
      const int w = c.button->Width();
      const int h = c.button->Height();
      c.button->SetBounds((width - w) / 2, cellTop + (cellHeight - h) / 2, w, h);
    }
  }
  std::vector<Cell> FCells;
};

}  // namespace

TfmDirList::TfmDirList(TComponent* AOwner) : TForm(AOwner) {
  SetName("fmDirList");
  SetCaption("Selecione");
  Position = poScreenCenter;
  Constraints.MinWidth = 300;
  Constraints.MinHeight = 220;
  if (QMainWindow* w = Window()) {
    w->setMinimumSize(300, 220);
    w->resize(373, 318);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(12);
    w->setFont(font);
  }

  // The panel is parented first so that it takes the right edge and the list
  // the rest.
  GridPanel1 = new TPanel(this);
  GridPanel1->SetName("GridPanel1");
  GridPanel1->SetParent(this);
  GridPanel1->SetBounds(259, 0, 114, 318);
  GridPanel1->SetAlign(alRight);

  ListBox1 = new TListBox(this);
  ListBox1->SetName("ListBox1");
  ListBox1->SetParent(this);
  ListBox1->SetBounds(0, 0, 259, 318);
  ListBox1->SetAlign(alClient);
  ListBox1->OnClick = [this](TObject* s) { ListBox1Click(s); };
  ListBox1->OnDblClick = [this](TObject* s) { btConfirmClick(s); };

  btCancel = new TButton(this);
  btCancel->SetName("btCancel");
  btCancel->SetParent(GridPanel1);
  btCancel->SetBounds(0, 0, 85, 44);
  btCancel->SetCaption("Cancela");
  btCancel->ModalResult = mrCancel;

  btConfirm = new TButton(this);
  btConfirm->SetName("btConfirm");
  btConfirm->SetParent(GridPanel1);
  btConfirm->SetBounds(0, 0, 85, 39);
  btConfirm->SetCaption("Confirma");
  btConfirm->ModalResult = mrOk;
  btConfirm->SetDefault(true);
  btConfirm->SetEnabled(false);
  btConfirm->OnClick = [this](TObject* s) { btConfirmClick(s); };

  if (QWidget* panel = GridPanel1->Widget()) {
    constexpr double kFirstRow = 0.50503773440369;
    constexpr double kSecondRow = 0.247798192194284;
    constexpr double kThirdRow = 0.247164073402026;
    // The first row, about half the height, stays empty; the buttons take the two rows below it.
    new TButtonGridLayout(panel, {{btCancel, kFirstRow, kSecondRow}, {btConfirm, kFirstRow + kSecondRow, kThirdRow}});
  }
}

void TfmDirList::ListBox1Click(TObject*) {
  if (ListBox1->ItemIndex() != -1) btConfirm->SetEnabled(true);
}

void TfmDirList::btConfirmClick(TObject*) {
  const int index = ListBox1->ItemIndex();
  if (index == -1) {
    // Keeps the dialog open when nothing is selected, as with a double click on an empty part of
    // the list.
    SetModalResult(mrNone);
    return;
  }
  SelectedPath = BasePath + ListBox1->Items()->Strings(index);
  // Needed for the double click, which has no button to supply mrOk.
  SetModalResult(mrOk);
}
