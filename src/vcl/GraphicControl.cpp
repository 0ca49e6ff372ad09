#include "vcl/GraphicControl.h"

#include <QPainter>
#include <QWidget>

#include "vcl/Graphics.h"

class TGraphicWidget : public QWidget {
 public:
  explicit TGraphicWidget(TGraphicControl* control) : FControl(control) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    TCanvas canvas(&painter);
    FControl->Paint(canvas);
  }

 private:
  TGraphicControl* FControl;
};

TGraphicControl::TGraphicControl(TComponent* AOwner) : TControl(AOwner) { SetWidget(new TGraphicWidget(this)); }

void TGraphicControl::Invalidate() {
  if (Widget()) Widget()->update();
}
