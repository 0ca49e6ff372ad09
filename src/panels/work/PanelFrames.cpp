#include "panels/work/PanelFrames.h"

#include <map>

namespace {
std::map<int, TPanelFrameFactory>& Makers() {
  static std::map<int, TPanelFrameFactory> makers;
  return makers;
}
}  // namespace

void RegisterPanelFrame(int panelId, TPanelFrameFactory maker) {
  if (maker)
    Makers()[panelId] = std::move(maker);
  else
    Makers().erase(panelId);
}

IPanelFrame* MakePanelFrame(int panelId, TPnCustomPanel& panel, TWinControl* host, TPopupMenu* popup) {
  auto it = Makers().find(panelId);
  return it == Makers().end() ? nullptr : it->second(panel, host, popup);
}
