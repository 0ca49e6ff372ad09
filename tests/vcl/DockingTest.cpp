// Docking on the offscreen platform: forms dragged onto sites that accept or
// refuse them, docking by code, floating windows, and splitters between
// aligned panels.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QMouseEvent>
#include <memory>
#include <vector>

#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/QtTestSupport.h"

namespace {

// The kinds of form the sites tell apart, as the main window's sites do.
class TToolProbeForm : public TForm {
 public:
  using TForm::TForm;
};
class TOtherProbeForm : public TForm {
 public:
  using TForm::TForm;
};

// A host with a left and a client site; the left site takes only tool probes.
class DockingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    orvtest::EnsureQtApplication();
    host = std::make_unique<TForm>(nullptr);
    host->SetBounds(100, 100, 600, 400);
    left = new TPanel(host.get());
    left->SetName("pnLeft");
    left->SetParent(host.get());
    left->SetWidth(150);
    left->SetAlign(alLeft);
    left->SetDockSite(true);
    left->SetBevelOuter(bvNone);
    client = new TPanel(host.get());
    client->SetName("pnClient");
    client->SetParent(host.get());
    client->SetAlign(alClient);
    client->SetDockSite(true);
    client->SetBevelOuter(bvNone);
    for (TPanel* site : {left, client}) {
      site->OnUnDock = [this, site](TObject*, TControl*, TWinControl*, bool&) { events.push_back("undock " + site->Name()); };
      site->OnDockDrop = [this, site](TObject*, TDragDockObject*, int, int) { events.push_back("drop " + site->Name()); };
    }
    left->OnDockOver = [](TObject*, TDragDockObject* source, int, int, TDragState, bool& accept) {
      accept = dynamic_cast<TToolProbeForm*>(source->Control) != nullptr;
    };
    host->Show();
    QApplication::processEvents();
  }
  void TearDown() override {
    tool.reset();
    other.reset();
    host.reset();
  }
  TPoint CenterOf(TControl* c) {
    const QPoint p = c->Widget()->mapToGlobal(QPoint(c->Width() / 2, c->Height() / 2));
    return TPoint{p.x(), p.y()};
  }
  // One left-button event at a screen point, made just before it is sent:
  // events of one pointing device share their point, so an event made
  // earlier would carry the position of the last one made.
  static void SendMouse(QWidget* w, QEvent::Type type, QPointF global) {
    const bool held = type == QEvent::MouseMove;
    QMouseEvent e(type, w->mapFromGlobal(global), global, held ? Qt::NoButton : Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
  }
  bool DragTo(TControl* c, TPoint p) {
    c->BeginDockDrag();
    c->DockDragTo(p);
    return c->EndDockDrag();
  }

  std::unique_ptr<TForm> host;
  TPanel* left = nullptr;
  TPanel* client = nullptr;
  std::unique_ptr<TToolProbeForm> tool;
  std::unique_ptr<TOtherProbeForm> other;
  std::vector<AnsiString> events;
};

TEST_F(DockingTest, DragOntoAcceptingSiteDocksAndRunsUndockBeforeDrop) {
  tool = std::make_unique<TToolProbeForm>(nullptr);
  tool->SetDragKind(dkDock);
  EXPECT_TRUE(tool->Floating());
  ASSERT_TRUE(DragTo(tool.get(), CenterOf(left)));
  EXPECT_EQ(tool->HostDockSite(), left);
  EXPECT_EQ(tool->Parent(), left);
  EXPECT_FALSE(tool->Floating());
  EXPECT_FALSE(tool->Widget()->isWindow());
  EXPECT_EQ(left->DockClientCount(), 1);

  events.clear();
  ASSERT_TRUE(DragTo(tool.get(), CenterOf(client)));
  EXPECT_EQ(tool->HostDockSite(), client);
  EXPECT_EQ(left->DockClientCount(), 0);
  EXPECT_EQ(events, (std::vector<AnsiString>{"undock pnLeft", "drop pnClient"}));
}

TEST_F(DockingTest, RefusingSiteLeavesTheFormFloatingAtTheDropPoint) {
  other = std::make_unique<TOtherProbeForm>(nullptr);
  other->SetDragKind(dkDock);
  other->ManualDock(client);
  events.clear();
  const TPoint p = CenterOf(left);
  // Accept false on the left site; the client site under it is not reached.
  EXPECT_FALSE(DragTo(other.get(), p));
  EXPECT_TRUE(other->Floating());
  EXPECT_TRUE(other->Widget()->isWindow());
  EXPECT_TRUE(other->Widget()->windowFlags().testFlag(Qt::Tool));
  EXPECT_EQ(other->Left(), p.X);
  EXPECT_EQ(other->Top(), p.Y);
  EXPECT_EQ(events, (std::vector<AnsiString>{"undock pnClient"}));

  // CanDock false from the site info refuses too.
  client->OnGetSiteInfo = [](TObject*, TControl*, TRect&, TPoint, bool& canDock) { canDock = false; };
  EXPECT_FALSE(DragTo(other.get(), CenterOf(client)));
  EXPECT_EQ(other->HostDockSite(), nullptr);
}

TEST_F(DockingTest, ManualDockPlacesByAlignAndAVetoedUndockKeepsTheForm) {
  tool = std::make_unique<TToolProbeForm>(nullptr);
  tool->SetDragKind(dkDock);
  tool->SetHeight(80);
  tool->Show();
  ASSERT_TRUE(tool->ManualDock(client, nullptr, alTop));
  other = std::make_unique<TOtherProbeForm>(nullptr);
  other->Show();
  ASSERT_TRUE(other->ManualDock(client));
  QApplication::processEvents();
  EXPECT_EQ(tool->Align(), alTop);
  EXPECT_EQ(tool->DockOrientation, doHorizontal);
  EXPECT_EQ(tool->Top(), 0);
  EXPECT_EQ(tool->Width(), client->Width());
  EXPECT_EQ(other->Align(), alClient);
  EXPECT_EQ(other->Top(), tool->Height());
  EXPECT_EQ(other->Height(), client->Height() - tool->Height());

  client->OnUnDock = [](TObject*, TControl*, TWinControl*, bool& allow) { allow = false; };
  EXPECT_FALSE(tool->ManualFloat(TRect{10, 10, 210, 110}));
  EXPECT_EQ(tool->HostDockSite(), client);
}

TEST_F(DockingTest, ASiteWithADockManagerGivesItsOnlyClientTheWholeSite) {
  client->UseDockManager = true;
  tool = std::make_unique<TToolProbeForm>(nullptr);
  tool->SetDragKind(dkDock);
  tool->SetHeight(80);
  tool->Show();
  ASSERT_TRUE(tool->ManualDock(client, nullptr, alTop));
  QApplication::processEvents();
  EXPECT_EQ(tool->Height(), client->Height());
  client->SetBounds(client->Left(), client->Top(), client->Width(), client->Height() + 50);
  QApplication::processEvents();
  EXPECT_EQ(tool->Height(), client->Height());
  EXPECT_EQ(tool->DockOrientation, doHorizontal);
}

TEST_F(DockingTest, InfluenceRectangleLetsACollapsedSiteTakeADrop) {
  left->SetWidth(0);
  left->OnGetSiteInfo = [this](TObject*, TControl*, TRect& influence, TPoint, bool&) {
    const TPoint origin = CenterOf(host.get());
    influence = TRect{origin.X - 300, origin.Y - 200, origin.X - 200, origin.Y + 200};
  };
  tool = std::make_unique<TToolProbeForm>(nullptr);
  const TPoint c = CenterOf(host.get());
  tool->BeginDockDrag();
  tool->DockDragTo(TPoint{c.X - 250, c.Y});
  EXPECT_EQ(TControl::DockDragTarget(), left);
  tool->DockDragTo(TPoint{c.X, c.Y});
  EXPECT_EQ(TControl::DockDragTarget(), client);
  EXPECT_TRUE(tool->EndDockDrag());
  EXPECT_EQ(tool->HostDockSite(), client);
}

TEST_F(DockingTest, GrabStripDragsTheForm) {
  tool = std::make_unique<TToolProbeForm>(nullptr);
  tool->SetDragKind(dkDock);
  tool->SetCaption("Tools");
  tool->Show();
  auto* strip = tool->Widget()->findChild<QWidget*>("DockGrabStrip");
  ASSERT_NE(strip, nullptr);
  const TPoint target = CenterOf(left);
  const QPointF start = strip->mapToGlobal(QPointF(2, 2));
  SendMouse(strip, QEvent::MouseButtonPress, start);
  SendMouse(strip, QEvent::MouseMove, QPointF(target.X, target.Y));
  SendMouse(strip, QEvent::MouseButtonRelease, QPointF(target.X, target.Y));
  EXPECT_EQ(tool->HostDockSite(), left);
}

// Gestures on the caption strip of a docked form: only a press that moves
// past the platform's drag distance takes the form out of its site.
TEST_F(DockingTest, OnlyADragPastTheDragDistanceUndocksByTheCaption) {
  struct Gesture {
    const char* name;
    int dx, dy;  // both 0: no motion between press and release
    bool floats;
  };
  const int distance = QApplication::startDragDistance();
  // The drag ends far below and right of the host, over no site.
  const Gesture gestures[] = {
      {"click", 0, 0, false}, {"jitter", distance - 1, 0, false}, {"drag", 1000, 800, true}};
  for (const Gesture& g : gestures) {
    tool = std::make_unique<TToolProbeForm>(nullptr);
    tool->SetDragKind(dkDock);
    tool->SetCaption("Tools");
    tool->Show();
    ASSERT_TRUE(tool->ManualDock(left));
    QApplication::processEvents();
    events.clear();
    auto* strip = tool->Widget()->findChild<QWidget*>("DockGrabStrip");
    ASSERT_NE(strip, nullptr) << g.name;
    const QPointF start = strip->mapToGlobal(QPointF(5, 5));
    const QPointF to = start + QPointF(g.dx, g.dy);
    SendMouse(strip, QEvent::MouseButtonPress, start);
    if (g.dx || g.dy) SendMouse(strip, QEvent::MouseMove, to);
    SendMouse(strip, QEvent::MouseButtonRelease, to);
    QApplication::processEvents();
    EXPECT_EQ(tool->Floating(), g.floats) << g.name;
    EXPECT_EQ(tool->HostDockSite(), g.floats ? nullptr : left) << g.name;
    EXPECT_EQ(left->DockClientCount(), g.floats ? 0 : 1) << g.name;
    EXPECT_EQ(events.empty(), !g.floats) << g.name;
    EXPECT_EQ(tool->Widget()->isWindow(), g.floats) << g.name;
  }
}

TEST_F(DockingTest, ClosingAFloatingFormHidesItAndShowBringsItBack) {
  tool = std::make_unique<TToolProbeForm>(nullptr);
  tool->SetDragKind(dkDock);
  tool->ManualFloat(TRect{20, 20, 220, 120});
  tool->Show();
  tool->Close();
  EXPECT_FALSE(tool->Visible());
  tool->Show();
  EXPECT_TRUE(tool->Widget()->isVisible());
  EXPECT_TRUE(tool->Floating());
}

// Splitters -------------------------------------------------------------------

struct SplitCase {
  const char* name;
  TAlign side;
  int delta;
  bool autoSnap;
  int expected;  // -1: the client control keeps exactly MinSize
};

class SplitterTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitterTest, ResizesTheBorderedControlWithinMinSize) {
  orvtest::EnsureQtApplication();
  const SplitCase& k = GetParam();
  TForm form(nullptr);
  form.SetBounds(0, 0, 500, 500);
  auto* edge = new TPanel(&form);
  edge->SetParent(&form);
  edge->SetBounds(0, 0, 100, 100);
  edge->SetAlign(k.side);
  auto* split = new TSplitter(&form);
  split->SetParent(&form);
  split->SetAlign(k.side);
  split->MinSize = 40;
  split->AutoSnap = k.autoSnap;
  auto* rest = new TPanel(&form);
  rest->SetParent(&form);
  rest->SetAlign(alClient);
  form.Show();
  QApplication::processEvents();
  ASSERT_EQ(split->ResizedControl(), edge);
  int moved = 0;
  split->OnMoved = [&](TObject*) { ++moved; };
  split->MoveBy(k.delta);
  const bool horizontal = k.side == alLeft || k.side == alRight;
  if (k.expected >= 0)
    EXPECT_EQ(horizontal ? edge->Width() : edge->Height(), k.expected);
  else
    EXPECT_EQ(horizontal ? rest->Width() : rest->Height(), split->MinSize);
  EXPECT_EQ(moved, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitterTest,
    ::testing::Values(SplitCase{"LeftGrows", alLeft, 50, false, 150},
                      SplitCase{"LeftStopsAtMinSize", alLeft, -90, false, 40},
                      SplitCase{"LeftSnapsShut", alLeft, -90, true, 0},
                      SplitCase{"RightGrowsWhenDraggedLeft", alRight, -50, false, 150},
                      SplitCase{"TopStopsAtMinSize", alTop, -70, false, 40},
                      SplitCase{"BottomLeavesClientItsMinSize", alBottom, -1000, false, -1}),
    [](const ::testing::TestParamInfo<SplitCase>& i) { return std::string(i.param.name); });

TEST(AlignConstraints, LimitTheSizeAnAlignedControlGets) {
  orvtest::EnsureQtApplication();
  TForm form(nullptr);
  form.SetBounds(0, 0, 400, 300);
  auto* top = new TPanel(&form);
  top->SetParent(&form);
  top->Constraints.MaxHeight = 50;
  top->SetHeight(120);
  top->SetAlign(alTop);
  auto* left = new TPanel(&form);
  left->SetParent(&form);
  left->Constraints.MinWidth = 60;
  left->SetWidth(10);
  left->SetAlign(alLeft);
  form.Show();
  QApplication::processEvents();
  EXPECT_EQ(top->Height(), 50);
  EXPECT_EQ(left->Width(), 60);
  EXPECT_EQ(left->Top(), 50);
}

}  // namespace
