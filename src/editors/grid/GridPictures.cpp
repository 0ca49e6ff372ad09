#include "editors/grid/GridPictures.h"

#include <QImage>
#include <QPainter>
#include <QPolygon>
#include <functional>
#include <memory>
#include <vector>

#include "vcl/ImgList.h"

namespace {

using Drawing = std::function<void(QPainter&)>;

TBitmap* Picture(int size, const Drawing& draw) {
  QImage image(size, size, QImage::Format_RGB32);
  image.fill(QColor(255, 0, 255));
  QPainter p(&image);
  // Anti-aliased edges would blend with the mask colour and leave a pink rim.
  p.setRenderHint(QPainter::Antialiasing, false);
  draw(p);
  p.end();
  auto* bmp = new TBitmap;
  bmp->SetImage(image);
  return bmp;
}

void Fill(TImageList* list, int size, const std::vector<Drawing>& pictures) {
  if (!list) return;
  list->Clear();
  list->Width = list->Height = size;
  for (const auto& draw : pictures) {
    std::unique_ptr<TBitmap> bmp(Picture(size, draw));
    list->AddMasked(bmp.get(), clFuchsia);
  }
}

void DrawError(QPainter& p) {
  const QPolygon octagon({QPoint(6, 1), QPoint(13, 1), QPoint(18, 6), QPoint(18, 13), QPoint(13, 18), QPoint(6, 18),
                          QPoint(1, 13), QPoint(1, 6)});
  p.setPen(QColor(160, 0, 0));
  p.setBrush(QColor(220, 30, 30));
  p.drawPolygon(octagon);
  p.setPen(QPen(Qt::white, 2));
  p.drawLine(6, 6, 13, 13);
  p.drawLine(13, 6, 6, 13);
}

void DrawWarning(QPainter& p) {
  p.setPen(QColor(180, 90, 0));
  p.setBrush(QColor(255, 150, 0));
  p.drawPolygon(QPolygon({QPoint(10, 1), QPoint(19, 18), QPoint(1, 18)}));
  p.setPen(QPen(Qt::white, 2));
  p.drawLine(10, 6, 10, 12);
  p.drawPoint(10, 15);
}

void DrawTick(QPainter& p, QColor colour) {
  p.setPen(QPen(colour, 3));
  p.drawLine(2, 8, 6, 12);
  p.drawLine(6, 12, 13, 3);
}

void DrawCheckBox(QPainter& p, bool ticked) {
  p.setPen(QColor(112, 112, 112));
  p.setBrush(Qt::white);
  p.drawRect(2, 2, 11, 11);
  if (!ticked) return;
  p.setPen(QPen(QColor(0, 120, 0), 2));
  p.drawLine(4, 7, 7, 10);
  p.drawLine(7, 10, 11, 4);
}

void DrawRowMarker(QPainter& p) {
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 120, 215));
  p.drawPolygon(QPolygon({QPoint(5, 3), QPoint(11, 8), QPoint(5, 13)}));
}

}  // namespace

void FillMessageImages(TImageList* list) { Fill(list, 20, {DrawError, DrawWarning}); }

void FillTickImages(TImageList* list) {
  Fill(list, 16, {[](QPainter& p) { DrawTick(p, QColor(128, 128, 128)); },
                  [](QPainter& p) { DrawTick(p, QColor(0, 160, 0)); }});
}

void FillCheckImages(TImageList* list) {
  Fill(list, 16, {[](QPainter& p) { DrawCheckBox(p, false); }, [](QPainter& p) { DrawCheckBox(p, true); }});
}

void FillRowMarkerImages(TImageList* list) { Fill(list, 16, {DrawRowMarker}); }
