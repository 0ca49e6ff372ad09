#include "vcl/PerformanceGraph.h"

#include <QPainter>
#include <QPainterPath>
#include <QWidget>

class TPerformanceGraphWidget : public QWidget {
 public:
  explicit TPerformanceGraphWidget(TPerformanceGraph* graph) : m_graph(graph) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    p.setPen(QColor(0, 96, 0));
    for (int i = 1; i < 4; ++i) p.drawLine(0, height() * i / 4, width(), height() * i / 4);
    const double span = m_graph->Maximum - m_graph->Minimum;
    if (span <= 0 || m_graph->StepsKept < 2) return;
    const double dx = static_cast<double>(width()) / (m_graph->StepsKept - 1);
    p.setRenderHint(QPainter::Antialiasing);
    for (const auto& [color, points] : m_graph->FLines) {
      if (points.size() < 2) continue;
      QPainterPath path;
      const double x0 = width() - dx * static_cast<double>(points.size() - 1);
      for (std::size_t i = 0; i < points.size(); ++i) {
        const double y = height() - (points[i] - m_graph->Minimum) / span * height();
        const QPointF at(x0 + dx * static_cast<double>(i), y);
        if (i == 0) path.moveTo(at);
        else path.lineTo(at);
      }
      p.setPen(QPen(QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF), 1.5));
      p.drawPath(path);
    }
  }

 private:
  TPerformanceGraph* m_graph;
};

TPerformanceGraph::TPerformanceGraph(TComponent* AOwner) : TWinControl(AOwner) {
  SetWidget(new TPerformanceGraphWidget(this));
}

void TPerformanceGraph::DataPoint(TColor Color, double Value) { FPending[Color] = Value; }

void TPerformanceGraph::Update() {
  for (const auto& [color, value] : FPending) {
    auto& line = FLines[color];
    line.push_back(value);
    while (static_cast<int>(line.size()) > StepsKept) line.pop_front();
  }
  FPending.clear();
  ++FSteps;
  if (Widget()) Widget()->update();
}

void TPerformanceGraph::Reset() {
  FPending.clear();
  FLines.clear();
  FSteps = 0;
  if (Widget()) Widget()->update();
}
