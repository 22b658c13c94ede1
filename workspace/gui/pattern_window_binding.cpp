/*
 * Joins the pattern workspace to the Qt windows in both directions. Clicks, menu actions, mouse
 * events and wheel turns come in through signal connections and one event filter, and go on to the
 * workspace inside guard_. The workspace answers through the view interface: a new layout places
 * the controls, and a changed drawing schedules a repaint. That repaint comes back through the
 * same filter, which paints the workspace's image in place of the canvas's own. The free functions
 * at the top turn a fitted layout into whole pixels and keep the window within the size it may
 * take.
 */
#include "workspace/gui/pattern_window_binding.h"

#include "core/gui/mouse_codes.h"
#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace mirvo {

namespace {
constexpr double kTwipsPerPixel = 15;
// Halves round away from zero: 10.5 becomes 11, 10.4 becomes 10.
int Px(double pixels) { return static_cast<int>(std::lround(pixels)); }
}  // namespace

// Cuts the view down to the room left by the margins and buttons, then lays the row out again for
// the resulting width. Take a canvas of 1000 x 700, surroundings of 16 x 60, Largest 1200 x 600
// and a bar of 17: the room is 1184 x 540 and the view starts as 1000 x 540. The lost height calls
// for a vertical bar, so the width grows to 1017, which the room allows. The canvas width still
// fits, so the height stays, and the view ends as 1017 x 540, scrolled.
PatternWindowGeometry PatternWindowGeometryOf(const PatternWindowLayout& Layout, const QSize& Largest, int ScrollBar) {
  PatternWindowGeometry g = PatternWindowGeometryOf(Layout);
  const QSize canvas = g.canvas.size();
  // What the window needs around the canvas: the margins and the row of buttons below it.
  const QSize around = g.outer - canvas;
  QSize view = canvas;
  if (Largest.isValid()) {
    const QSize room = Largest - around;
    view = canvas.boundedTo(room);
    // A scroll bar in one direction takes room in the other: widen (or heighten) the view by
    // it where the screen allows, so that a side that fitted still shows whole.
    if (view.height() < canvas.height()) view.setWidth(std::min(canvas.width() + ScrollBar, room.width()));
    if (view.width() < canvas.width()) view.setHeight(std::min(canvas.height() + ScrollBar, room.height()));
    // The room is zero or negative when Largest is no bigger than the surroundings; the view still
    // keeps one pixel each way.
    view = view.expandedTo(QSize(1, 1));
  }
  g.scrolled = view.width() < canvas.width() || view.height() < canvas.height();
  const int rowWidth = std::max((g.scrolled ? view : canvas).width(), PatternWindowMinimumRowWidth());
  // A picture that fits but is narrower than the minimum row does not return here; it goes on,
  // unscrolled, to get a wider window.
  if (!g.scrolled && rowWidth == canvas.width()) return g;  // the window of the picture itself

  // The buttons and the window as for a canvas of the row's width and the view's height; the
  // canvas keeps its size (seen through the view when scrolled).
  const QSize shown = g.scrolled ? view : canvas;
  // Only the button places and the outer size of this second layout are kept. Its canvas, view and
  // scrolled flag are replaced below, because they describe a canvas of the row's width and not
  // the picture.
  PatternWindowGeometry row = PatternWindowGeometryOf(
      FitPatternWindowToPicture((rowWidth - 4) * kHimetricPerPixel, (shown.height() - 4) * kHimetricPerPixel));
  row.canvas = g.scrolled ? QRect(QPoint(0, 0), canvas) : g.canvas;
  row.view = QRect(QPoint(kCanvasOffset, kCanvasOffset), shown);
  row.scrolled = g.scrolled;
  return row;
}

// Each place is rounded from its own exact value, so rounding errors do not add up along the row.
// The view equals the canvas and scrolled stays false, since no limit is known here. An outer
// width of 15240 twips gives 1016 pixels.
PatternWindowGeometry PatternWindowGeometryOf(const PatternWindowLayout& Layout) {
  PatternWindowGeometry g;
  g.canvas = QRect(kCanvasOffset, kCanvasOffset, Px(Layout.CanvasWidth), Px(Layout.CanvasHeight));
  g.view = g.canvas;
  g.outer = QSize(Px(Layout.OuterWidthTwips / kTwipsPerPixel), Px(Layout.OuterHeightTwips / kTwipsPerPixel));
  g.buttonsTop = Px(Layout.ButtonsTop);
  g.firstLeft = Px(Layout.FirstLeft);
  g.previousLeft = Px(Layout.PreviousLeft);
  g.patternLeft = Px(Layout.PatternLeft);
  g.nextLeft = Px(Layout.NextLeft);
  g.lastLeft = Px(Layout.LastLeft);
  g.clearLeft = Px(Layout.ClearLeft);
  g.showHideLeft = Px(Layout.ShowHideLeft);
  return g;
}

// A control that is not found is reported and its connection skipped, so the remaining ones are
// still made. Members are destroyed in reverse order of declaration, so controls_ outlives the
// workspace that was given it.
PatternWindowBinding::PatternWindowBinding(QWidget* Form1, QWidget* FormPattern, ProgramState& State,
                                           PlatformServices& Services, ModuleShell& Shell,
                                           NeighbourServices& Neighbours)
    : form1_(Form1), formPattern_(FormPattern), controls_({Form1, FormPattern}), guard_(&State, Services) {
  workspace_ = std::make_unique<PatternWorkspace>(State, Services, Shell, controls_, Neighbours);
  canvas_ = controls_.RequireWidget("picCanvas");
  if (canvas_) {
    canvas_->installEventFilter(this);
    // Without tracking, Qt sends move events only while a button is held, and the workspace would
    // miss plain pointer movement.
    canvas_->setMouseTracking(true);
    if (!controls_.FindWidget("picProfile")) {
      // The intensity-profile popup lives inside the canvas, hidden until profile matching opens it.
      auto* popup = new QWidget(canvas_);
      // The name is what lets later lookups through controls_ find the popup; the canvas owns it
      // as its parent.
      popup->setObjectName("picProfile");
      popup->hide();
    }
    ApplyLayout(FitPatternWindowToPicture(workspace_->Canvas().Width() * kHimetricPerPixel,
                                          workspace_->Canvas().Height() * kHimetricPerPixel));
  }
  // The form is watched as well, so that wheel turns which reach it instead of the canvas are also
  // passed to Wheel.
  if (FormPattern) FormPattern->installEventFilter(this);
  workspace_->SetView(this);

  Connect("mnuFileOpen", &PatternWindowBinding::mnuFileOpen_Click);
  Connect("mnuSavePattern", &PatternWindowBinding::mnuSavePattern_Click);
  Connect("mnuOpenProject", &PatternWindowBinding::mnuOpenProject_Click);
  Connect("mnuSaveProject", &PatternWindowBinding::mnuSaveProject_Click);
  Connect("cmdSaveCurrentPattern", &PatternWindowBinding::cmdSaveCurrentPattern_Click);
  Connect("cmdDetectLines", &PatternWindowBinding::cmdDetectLines_Click);
  Connect("cmdPattern", &PatternWindowBinding::cmdPattern_Click);
  Connect("cmdInversion", &PatternWindowBinding::cmdInversion_Click);
  Connect("cmdColor", &PatternWindowBinding::cmdColor_Click);
  Connect("cmdClear", &PatternWindowBinding::cmdClear_Click);
  for (int i = 0; i < 4; ++i) {
    // The index is captured by value, so each button keeps its own number from 0 to 3 after the
    // loop has ended.
    if (auto* b = controls_.RequireWidget<QAbstractButton>("cmdPatternLeftRight_" + QString::number(i)))
      connect(b, &QAbstractButton::clicked, this, [this, i]() { guard_.Run([&] { cmdPatternLeftRight_Click(i); }); });
  }
  // "Show"/"Hide" acts on the release of any mouse button, with that button and the modifiers.
  if (QWidget* showHide = controls_.RequireWidget("cmdShowHide")) showHide->installEventFilter(this);
}

// The filters come off before workspace_ is destroyed, because eventFilter calls into it. The
// windows may be gone already; the QPointers are then null and the lookup finds nothing, hence the
// checks.
PatternWindowBinding::~PatternWindowBinding() {
  if (canvas_) canvas_->removeEventFilter(this);
  if (formPattern_) formPattern_->removeEventFilter(this);
  if (QWidget* showHide = controls_.FindWidget("cmdShowHide")) showHide->removeEventFilter(this);
}

// update() only schedules a paint, so several changes in a row can end in one repaint, drawn by
// CanvasEvent.
void PatternWindowBinding::CanvasChanged() {
  if (canvas_) canvas_->update();
}

// An action is looked for first and wins over a button of the same name. A widget that is found
// but is no button counts as missing.
void PatternWindowBinding::Connect(const char* name, void (PatternWindowBinding::*slot)()) {
  if (QAction* a = controls_.FindAction(name)) {
    connect(a, &QAction::triggered, this, guard_.Slot(this, slot));
  } else if (auto* b = qobject_cast<QAbstractButton*>(controls_.FindWidget(name))) {
    if (std::string(name) != "cmdShowHide") connect(b, &QAbstractButton::clicked, this, guard_.Slot(this, slot));
  } else {
    controls_.ReportMissing(name);
  }
}

// The size limit is asked for anew at each layout, so a changed largest area takes effect with the
// next picture.
void PatternWindowBinding::ApplyLayout(const PatternWindowLayout& Layout) {
  if (!canvas_) return;
  if (auto* form = qobject_cast<FormPattern*>(formPattern_.data()))
    form->PlaceControls(PatternWindowGeometryOf(Layout, form->LargestSize(), form->ScrollBarExtent()));
  else
    canvas_->setFixedSize(
        PatternWindowGeometryOf(Layout).canvas.size());  // a window of another kind places its own controls
  canvas_->update();
}

bool PatternWindowBinding::eventFilter(QObject* watched, QEvent* event) {
  // CanvasEvent declines wheel events, so those of the canvas still reach the branch below.
  if (watched == canvas_ && CanvasEvent(event)) return true;
  if (event->type() == QEvent::Wheel && (watched == canvas_ || watched == formPattern_)) {
    auto* wheel = static_cast<QWheelEvent*>(event);
    Wheel(wheel);
    // The wheel with the right button held alone is the profile marker's; any other turn over a
    // canvas seen through a scroll area scrolls it.
    auto* form = qobject_cast<FormPattern*>(formPattern_.data());
    if (watched == canvas_ && form && form->scrCanvas() && WheelKeys(wheel->buttons(), wheel->modifiers()) != 2)
      QCoreApplication::sendEvent(form->scrCanvas()->viewport(), wheel);
    return true;
  }
  if (event->type() == QEvent::MouseButtonPress && watched == controls_.FindWidget("cmdShowHide") &&
      static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) {
    return true;  // taken here, so that its release comes back to this button
  }
  if (event->type() == QEvent::MouseButtonRelease && watched == controls_.FindWidget("cmdShowHide")) {
    auto* e = static_cast<QMouseEvent*>(event);
    auto* button = static_cast<QWidget*>(watched);
    // A filter sees the release even when the button is disabled, and also when the pointer was
    // dragged off before letting go; neither may count as a click.
    if (button->isEnabled() && button->rect().contains(e->position().toPoint())) {
      guard_.Run([&] { workspace_->cmdShowHide_MouseUp(MouseButtonCode(e->button()), ShiftCode(e->modifiers())); });
      // The left release still goes on to the button, which ends its pressed look.
      return e->button() != Qt::LeftButton;
    }
  }
  return QObject::eventFilter(watched, event);
}

// Returns true when the event is used up, which keeps it from the canvas's own handlers.
bool PatternWindowBinding::CanvasEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::Paint: {
      if (!workspace_->HasPicture()) return false;  // the window's own start-up drawing
      QPainter painter(canvas_);
      // The white fill covers any part of the canvas that the image does not reach.
      painter.fillRect(canvas_->rect(), Qt::white);
      painter.drawImage(0, 0, workspace_->Canvas().Image());
      return true;
    }
    case QEvent::MouseButtonPress:
    // Qt sends a double click in place of the second press, so without this case the second of two
    // quick clicks would give a release with no press before it.
    case QEvent::MouseButtonDblClick: {
      if (!workspace_->HasPicture()) return true;  // nothing to mark before a pattern is shown
      auto* e = static_cast<QMouseEvent*>(event);
      guard_.Run([&] {
        workspace_->picCanvas_MouseDown(MouseButtonCode(e->button()), ShiftCode(e->modifiers()),
                                        static_cast<float>(e->position().x()), static_cast<float>(e->position().y()));
      });
      return true;
    }
    case QEvent::MouseButtonRelease: {
      if (!workspace_->HasPicture()) return true;
      auto* e = static_cast<QMouseEvent*>(event);
      guard_.Run([&] {
        workspace_->picCanvas_MouseUp(MouseButtonCode(e->button()), ShiftCode(e->modifiers()),
                                      static_cast<float>(e->position().x()), static_cast<float>(e->position().y()));
      });
      return true;
    }
    case QEvent::MouseMove: {
      if (!workspace_->HasPicture()) return true;
      auto* e = static_cast<QMouseEvent*>(event);
      guard_.Run([&] {
        // A move event has no single causing button, so the set of held buttons is passed, unlike
        // for press and release.
        workspace_->picCanvas_MouseMove(MouseButtonsCode(e->buttons()), ShiftCode(e->modifiers()),
                                        static_cast<float>(e->position().x()), static_cast<float>(e->position().y()));
      });
      return true;
    }
    default:
      return false;
  }
}

void PatternWindowBinding::Wheel(QWheelEvent* event) {
  const QPoint delta = event->angleDelta();
  // The horizontal delta stands in when the vertical one is zero, as some platforms swap the axes
  // while Alt is held. Both (0, 120) and (120, 0) give 120.
  const int rotation = delta.y() != 0 ? delta.y() : delta.x();
  bool inside = false;
  if (canvas_ && canvas_->isVisible()) {
    // The event may have been delivered to the canvas or to the form, so the global position is
    // mapped instead of relying on the local one.
    const QPoint global = event->globalPosition().toPoint();
    inside = canvas_->rect().contains(canvas_->mapFromGlobal(global));
    // Seen through a scroll area, only the part in its view is under the pointer.
    if (auto* form = qobject_cast<FormPattern*>(formPattern_.data()); form && form->scrCanvas()) {
      const QWidget* view = form->scrCanvas()->viewport();
      // The canvas keeps its full size behind the viewport: with 700 rows of which 540 show, a
      // pointer over the buttons below could still map into the canvas.
      inside = inside && view->rect().contains(view->mapFromGlobal(global));
    }
  }
  guard_.Run([&] { workspace_->MouseWheel(WheelKeys(event->buttons(), event->modifiers()), rotation, inside); });
  // Qt offers a wheel event that is not accepted to the parent widget, and the form is watched
  // too.
  event->accept();
}

// These slots only forward. The guard is applied where they are connected, so a direct call would
// run without it.
void PatternWindowBinding::mnuFileOpen_Click() { workspace_->mnuFileOpen_Click(); }
void PatternWindowBinding::mnuSavePattern_Click() { workspace_->mnuSavePattern_Click(); }
void PatternWindowBinding::mnuOpenProject_Click() { workspace_->mnuOpenProject_Click(); }
void PatternWindowBinding::mnuSaveProject_Click() { workspace_->mnuSaveProject_Click(); }
void PatternWindowBinding::cmdSaveCurrentPattern_Click() { workspace_->cmdSaveCurrentPattern_Click(); }
void PatternWindowBinding::cmdDetectLines_Click() { workspace_->cmdDetectLines_Click(); }
void PatternWindowBinding::cmdPattern_Click() { workspace_->cmdPattern_Click(); }
void PatternWindowBinding::cmdInversion_Click() { workspace_->cmdInversion_Click(); }
void PatternWindowBinding::cmdColor_Click() { workspace_->cmdColor_Click(); }
void PatternWindowBinding::cmdClear_Click() { workspace_->cmdClear_Click(); }
void PatternWindowBinding::cmdPatternLeftRight_Click(int Index) { workspace_->cmdPatternLeftRight_Click(Index); }

}  // namespace mirvo
