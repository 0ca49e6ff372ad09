// A scrolling trend of a few values: each Update adds one step, and every
// colour draws a line through its last points, newest at the right edge.
#pragma once

#include "vcl/Controls.h"
#include "vcl/Graphics.h"

#include <deque>
#include <map>

class TPerformanceGraph : public TWinControl {
 public:
  explicit TPerformanceGraph(TComponent* AOwner);
  // The value of a colour's line at the next step.
  void DataPoint(TColor Color, double Value);
  // Takes the step: the values given since the last one join their lines.
  void Update();
  // Clears every line.
  void Reset();
  // Steps kept per line: what the width shows.
  int StepsKept = 200;
  double Minimum = 0.0;
  double Maximum = 100.0;
  const std::map<TColor, std::deque<double>>& Lines() const { return FLines; }
  int Steps() const { return FSteps; }

 private:
  friend class TPerformanceGraphWidget;
  std::map<TColor, double> FPending;
  std::map<TColor, std::deque<double>> FLines;
  int FSteps = 0;
};
