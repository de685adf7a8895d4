/*
 * Draws the scrolling timeline and turns pointer input on it into seeks, selections and layer
 * edits. A document change flows from the model through documentChanged and relayout into geometry
 * and per-row and per-scene caches; painting and hitTest both read those caches, so what is drawn
 * and what can be grabbed agree. Edits go the other way: press records a drag, move calls the
 * model, and the model's signal brings the new layout back. Horizontal positions are kept in
 * content coordinates and shifted by scrollX only at the edge, while vertical scrolling moves the
 * layer rows alone, leaving ruler and scene band in place. Caches must be rebuilt after spans and
 * geometry, since they derive from both.
 */
#include "editor/timeline/views/TimelineCanvas.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QHelpEvent>
#include <QScrollBar>
#include <QToolTip>

#include "editor/design/ControlTheme.hpp"
#include "editor/design/Painting.hpp"
#include "editor/design/PlatformLook.hpp"
#include "editor/design/Symbols.hpp"
#include "editor/design/ThemeEnvironment.hpp"
#include "editor/design/Typography.hpp"
#include "editor/domain/models/CompositionEditorModel.hpp"
#include "editor/timeline/views/TimelinePalette.hpp"

namespace klipo {

namespace {

using G = TimelineGeometry;

// Measured in the viewport, not the content: the scene band never scrolls vertically.
constexpr double bandTop = G::rulerHeight + G::bandSpacing;
// Row tops lie this far apart, so dividing by it turns a height into a row index; the remainder
// tells the row from the gap below it.
constexpr double rowPitch = G::rowHeight + G::rowSpacing;
constexpr double playheadHalfWidth = 14;
// Only this top part grabs the playhead. Lower down its line lets the pointer through to the
// blocks and bars under it.
constexpr double playheadHandleHeight = 24;
constexpr double chevronSize = 8;
// Widens the 8 px symbol to a 16 px target, 4 px on each side.
constexpr double chevronSlop = 4;
constexpr double blockPadding = 6;
constexpr double blockSpacing = 4;
constexpr double barPadding = 6;
constexpr double barSymbolSize = 9;
constexpr double barSpacing = 4;

// The pixel size replaces the one the style brings, so text keeps its proportion to rows and bars
// that are also laid out in pixels.
QFont pixelFont(TextStyle style, int px, int weight = -1, FontDesign design = FontDesign::standard) {
    QFont font = Typography::font(style, weight, design);
    font.setPixelSize(px);
    return font;
}

// Gives null for indices outside the spec. Negative values are turned away before the cast, which
// would wrap them to huge ones. The pointer leads into the spec itself, so it must not be kept
// across an edit.
const CompositionLayer* layerAt(const CompositionSpec& spec, std::int64_t scene, std::int64_t layer) {
    if (scene < 0 || std::size_t(scene) >= spec.scenes.size()) return nullptr;
    const auto& layers = spec.scenes[std::size_t(scene)].layers;
    return layer >= 0 && std::size_t(layer) < layers.size() ? &layers[std::size_t(layer)] : nullptr;
}

// Exact comparison of doubles is enough here: a tiny difference merely causes the ticks to be
// worked out again. The tracks come last because they are the costliest to compare and the cheap
// checks usually decide first.
bool sameTicks(const KeyframeTicks& t, const CompositionLayer& layer, double windowLen, double pps, double width) {
    return t.windowLen == windowLen && t.pps == pps && t.width == width && t.rowHeight == G::rowHeight &&
           t.tracks == layer.tracks;
}

}  // namespace

// Lives for one paintEvent: it holds references to that call's painter and theme, so it must not
// outlast it.
struct TimelineCanvas::PaintContext {
    QPainter& p;
    QRectF exposed;
    const ControlTheme& theme;
    ColorScheme scheme;
    // The horizontal scroll offset, subtracted from content x to get viewport x. Read once so that
    // all layers of one paint agree.
    double sx;
    QColor color(const Color& c, double opacity = 1) const { return qcolor(c.opacity(opacity), scheme); }
};

TimelineCanvas::TimelineCanvas(CompositionEditorModel& model, QWidget* parent)
    : QAbstractScrollArea(parent), model_(model) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Where the two thin bars meet: nothing, not the style's frame.
    setCornerWidget(new QWidget(this));
    // Without tracking, moves arrive only while a button is down, and the resize cursor over trim
    // handles would not appear on hover.
    viewport()->setMouseTracking(true);
    // paintEvent fills the exposed area itself, so a background fill before it would be wasted.
    viewport()->setAutoFillBackground(false);
    rulerFont_ = pixelFont(TextStyle::caption2, 8, -1, FontDesign::monospaced);
    labelFont_ = pixelFont(TextStyle::caption2, 9, QFont::Medium);
    sceneFont_ = pixelFont(TextStyle::caption2, 10, QFont::DemiBold);
    sceneLengthFont_ = pixelFont(TextStyle::caption2, 10);
    applyScrollBarLook();

    connect(&model_, &CompositionEditorModel::specChanged, this, &TimelineCanvas::documentChanged);
    connect(&model_, &CompositionEditorModel::currentTimeChanged, this, &TimelineCanvas::playheadMoved);
    // Selection changes colours but no positions, so a repaint is enough and the caches stay.
    connect(&model_, &CompositionEditorModel::selectedSceneIndexChanged, viewport(), qOverload<>(&QWidget::update));
    connect(&model_, &CompositionEditorModel::selectedLayerIndexChanged, viewport(), qOverload<>(&QWidget::update));
    // The signals report later changes only; this first call fills the caches for the document
    // already in the model.
    documentChanged();
}

// --- Layout

void TimelineCanvas::documentChanged() {
    // Spans and beat grid are taken first, as everything relayout computes rests on them.
    spans_ = model_.sceneSpans();
    beatGrid_ = model_.beatGrid();
    relayout();
    viewport()->update();
}

// Works in order of dependence: geometry from width, spans and zoom, then beat ticks and row
// caches from its scale, then scroll ranges from the content size and row count.
void TimelineCanvas::relayout() {
    geometry_ = TimelineGeometry::make(viewport()->width(), spans_, zoom_);
    // Without a grid the former ticks stay in place unused, since paintRuler looks at beatGrid_
    // before drawing them.
    if (beatGrid_)
        beatTicks_ = {beatGrid_->bpm, beatGrid_->offsetSec, geometry_.total, geometry_.pps, G::inset, G::rulerHeight};
    rebuildRows();
    // The playhead's x changes with the geometry, so there is no old strip worth erasing;
    // documentChanged and setZoom repaint the whole viewport.
    paintedTime_ = model_.currentTime();
    updateScrollBars();
}

// Rebuilds the caches for the current spec, spans, collapsed scenes and scale. Bars are computed
// anew each time, while ticks and elided text are carried over where their inputs still match.
void TimelineCanvas::rebuildRows() {
    const CompositionSpec& spec = model_.spec();
    const double pps = geometry_.pps;
    rows_ = timelineRows(spec, spans_, collapsed_);

    // Filled beside the old vector and swapped in at the end, so old entries can still be moved
    // from during the loop.
    std::vector<RowCache> caches(rows_.size());
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        RowCache& cache = caches[i];
        // The old cache of the same row keeps its ticks and elided label
        // while their inputs are unchanged.
        if (i < rowCaches_.size() && rowCaches_[i].row == rows_[i]) cache = std::move(rowCaches_[i]);
        cache.row = rows_[i];
        // Subscripts go unchecked because rows_ was just made from this same spec. Rows kept from
        // before an edit must not be used this way, which is why paintRows goes through layerAt.
        const CompositionScene& scene = spec.scenes[std::size_t(cache.row.scene)];
        const CompositionLayer& layer = scene.layers[std::size_t(cache.row.layer)];
        cache.bar = BarGeometry::of(scene, layer, cache.row.sceneStart, pps);
        // Seconds from the layer's start to its end: a layer from 2 s to 5 s gives a window of 3.
        const double windowLen = layerEnd(scene, layer) - layer.fromSec;
        // A move that keeps tracks, length and scale leaves the ticks valid, because they are
        // stored relative to the bar's left edge and paintRows adds the bar's x.
        if (!sameTicks(cache.ticks, layer, windowLen, pps, cache.bar.width)) {
            cache.ticks = {layer.tracks, windowLen, pps, cache.bar.width, G::rowHeight};
            cache.tickXs = cache.ticks.xs();
        }
        cache.symbol = QString::fromLatin1(kindSymbol(layer));
        // An unchanged label keeps its elided form; see ElidedLabel::setText.
        cache.label.setText(barLabel(layer));
    }
    rowCaches_ = std::move(caches);

    std::vector<SceneCache> scenes(spans_.size());
    for (std::size_t i = 0; i < spans_.size(); ++i) {
        SceneCache& cache = scenes[i];
        // Taken over by position with no check that it is the same scene. That works because
        // block, length and name are all set again below, and a changed name discards its elided
        // form.
        if (i < sceneCaches_.size()) cache = std::move(sceneCaches_[i]);
        cache.block = SceneBlock::of(spans_[i], pps);
        cache.lengthText = QString::fromStdString(cache.block.lengthText);
        cache.name.setText(spans_[i].name);
    }
    sceneCaches_ = std::move(scenes);
}

// Ranges are in pixels and rounded up, so the last fraction can be reached: content 1000.2 wide in
// an 800 px viewport scrolls 0 to 201. A new range may show or hide a bar, which resizes the
// viewport and leads through resizeEvent to another relayout.
void TimelineCanvas::updateScrollBars() {
    const QSize size = viewport()->size();
    QScrollBar* h = horizontalScrollBar();
    h->setRange(0, std::max(0, int(std::ceil(geometry_.contentWidth - size.width()))));
    h->setPageStep(size.width());
    h->setSingleStep(20);
    QScrollBar* v = verticalScrollBar();
    // Only the space below the scene band scrolls vertically. A viewport shorter than that counts
    // as zero rather than negative.
    const double rowsHeight = std::max(0.0, size.height() - G::rowsTop);
    v->setRange(0, std::max(0, int(std::ceil(rowsContentHeight(rows_.size()) - rowsHeight))));
    v->setPageStep(int(rowsHeight));
    v->setSingleStep(int(rowPitch));
}

// The style sheet holds the resolved handle colour as text, so it does not follow a theme change
// by itself; event() calls this again.
void TimelineCanvas::applyScrollBarLook() {
    // Thin and always shown while there is something to scroll: the
    // desktop has no overlay indicators to fall back on.
    const ControlTheme theme = ControlTheme::of(this);
    const QColor handle = qcolor(theme.secondaryColor.opacity(0.45), colorScheme(this));
    const QString css = QStringLiteral(
                            "QScrollBar { background: transparent; border: none; margin: 0; }"
                            "QScrollBar:horizontal { height: 8px; } QScrollBar:vertical { width: 8px; }"
                            "QScrollBar::handle { background: %1; border-radius: 3px; margin: 1px; }"
                            "QScrollBar::handle:horizontal { min-width: 24px; }"
                            "QScrollBar::handle:vertical { min-height: 24px; }"
                            "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; }"
                            "QScrollBar::add-page, QScrollBar::sub-page { background: none; }")
                            .arg(handle.name(QColor::HexArgb));
    horizontalScrollBar()->setStyleSheet(css);
    verticalScrollBar()->setStyleSheet(css);
}

// Zooms about the left edge: the time shown there stays there, as far as the scroll range allows.
// Clamping comes before the comparison, so asking for more than the maximum while already at it
// does nothing.
void TimelineCanvas::setZoom(double zoom) {
    zoom = std::clamp(zoom, G::minZoom, G::maxZoom);
    if (zoom == zoom_) return;
    // Must be read before relayout, while geometry_ still matches the scroll position.
    const double leftTime = geometry_.time(scrollX());
    zoom_ = zoom;
    relayout();
    // Must follow relayout: the scroll bar clamps to its range, and the old range could cut off
    // the new position.
    horizontalScrollBar()->setValue(int(std::lround(geometry_.x(leftTime))));
    viewport()->update();
}

// erase reports how many entries it removed, so zero means the scene was open and is now
// collapsed. Times and scale are unaffected, so only the rows and the scroll ranges are renewed.
// The signal goes out last, when listeners can already read the new layout.
void TimelineCanvas::toggleCollapsed(std::int64_t scene) {
    if (!collapsed_.erase(scene)) collapsed_.insert(scene);
    rebuildRows();
    updateScrollBars();
    viewport()->update();
    emit collapsedChanged();
}

void TimelineCanvas::resizeEvent(QResizeEvent* event) {
    // The viewport has its new width by now, but geometry_ still has the old scale until relayout,
    // so this gives the time that was at the left edge before the resize.
    const double leftTime = geometry_.time(scrollX());
    QAbstractScrollArea::resizeEvent(event);
    relayout();
    horizontalScrollBar()->setValue(int(std::lround(geometry_.x(leftTime))));
}

// Repaints everything instead of shifting pixels, because a vertical scroll moves the rows but not
// the ruler, the scene band or the playhead.
void TimelineCanvas::scrollContentsBy(int, int) { viewport()->update(); }

// Tooltip events go to the viewport, so they are caught here, with positions already in viewport
// coordinates. Only the playhead's handle has a tip; elsewhere a tip still showing is hidden.
bool TimelineCanvas::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (hitTest(help->pos()).hit == Hit::playhead)
            QToolTip::showText(help->globalPos(), QStringLiteral("Drag to scrub"), viewport());
        else
            QToolTip::hideText();
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

// Paint colours are looked up on each paint and need only an update; the scroll bars' style sheet
// has to be written again. The event still goes on to the base class.
bool TimelineCanvas::event(QEvent* event) {
    if (event->type() == ThemeEvent::type()) {
        applyScrollBarLook();
        viewport()->update();
    }
    return QAbstractScrollArea::event(event);
}

// --- Playhead

QRect TimelineCanvas::playheadStrip(double time) const {
    const double x = geometry_.x(time) - scrollX();
    // Covers the 14 px on either side plus a pixel for rounding and smooth edges. At x = 100.5 it
    // starts at 85 and is 31 wide, reaching 116 where 114.5 is needed.
    return QRect(int(std::floor(x - playheadHalfWidth)) - 1, 0, int(2 * playheadHalfWidth) + 3, viewport()->height());
}

// Under the pointer while it drags the playhead, which plays on meanwhile.
double TimelineCanvas::playheadTime() const {
    return drag_.kind == DragKind::seek ? drag_.time : model_.currentTime();
}

// Expects drag_.kind to be seek already, or playheadTime would ignore drag_.time. The time is read
// back from the model so that the line shows where the seek ended up, not where it was asked to
// go.
void TimelineCanvas::dragPlayheadTo(double contentX) {
    model_.seek(geometry_.seekTime(contentX));
    drag_.time = model_.currentTime();
    playheadMoved();
}

// Repaints just the strips the playhead leaves and enters, which keeps playback cheap. During a
// seek drag, model ticks find playheadTime unchanged and return early.
void TimelineCanvas::playheadMoved() {
    const double now = playheadTime();
    if (now == paintedTime_) return;
    viewport()->update(playheadStrip(paintedTime_));
    viewport()->update(playheadStrip(now));
    paintedTime_ = now;
}

// --- Positions

double TimelineCanvas::scrollX() const { return horizontalScrollBar()->value(); }
double TimelineCanvas::scrollY() const { return verticalScrollBar()->value(); }
// May lie above the row area for a row scrolled out of view; paintRows clips it there.
double TimelineCanvas::rowY(std::size_t row) const { return G::rowsTop + rowTop(row) - scrollY(); }

// Half-open range of rows between two viewport heights. If the pitch were 30, heights 45 to 100
// within the rows would give first 1 and last 4, so rows 1, 2 and 3.
std::pair<std::size_t, std::size_t> TimelineCanvas::visibleRows(double y0, double y1) const {
    const double top = y0 - G::rowsTop + scrollY();
    const double bottom = y1 - G::rowsTop + scrollY();
    // Has to come before the casts: a negative bottom cannot be turned into an unsigned index.
    if (bottom < 0 || rows_.empty()) return {0, 0};
    const auto first = std::size_t(std::max(0.0, std::floor(top / rowPitch)));
    const auto last = std::min(rows_.size(), std::size_t(std::floor(bottom / rowPitch)) + 1);
    // Below the last row first would pass last; holding it back gives an empty range. With 5 rows,
    // a first of 8 becomes {5, 5}.
    return {std::min(first, last), last};
}

// Shifts x only. Callers pass a y that is already in the viewport, from rowY or the fixed band.
QPointF TimelineCanvas::viewportPoint(double contentX, double y) const { return {contentX - scrollX(), y}; }

// Empty for a row that does not exist. The point is not limited to the visible part, so it may lie
// outside the viewport.
std::optional<QPointF> TimelineCanvas::barCenter(std::size_t row) const {
    if (row >= rowCaches_.size()) return std::nullopt;
    const BarGeometry& bar = rowCaches_[row].bar;
    return viewportPoint(bar.x + bar.width / 2, rowY(row) + G::rowHeight / 2);
}

std::optional<QPointF> TimelineCanvas::startHandleCenter(std::size_t row) const {
    if (row >= rowCaches_.size()) return std::nullopt;
    return viewportPoint(rowCaches_[row].bar.x + TrimDrag::handleWidth / 2, rowY(row) + G::rowHeight / 2);
}

// Halfway across the zone that hitTest gives to the end handle, measured back from the bar's right
// edge.
std::optional<QPointF> TimelineCanvas::endHandleCenter(std::size_t row) const {
    if (row >= rowCaches_.size()) return std::nullopt;
    const BarGeometry& bar = rowCaches_[row].bar;
    return viewportPoint(bar.x + bar.width - TrimDrag::handleWidth / 2, rowY(row) + G::rowHeight / 2);
}

// Mixes content x with viewport y, just as hitTest compares them. The target begins 2 px inside
// the block: 6 of padding less 4 of slop.
QRectF TimelineCanvas::chevronHitRect(const SceneCache& scene) const {
    const QRectF chevron(scene.block.x + blockPadding, bandTop + (G::sceneBandHeight - chevronSize) / 2, chevronSize,
                         chevronSize);
    return chevron.adjusted(-chevronSlop, -chevronSlop, chevronSlop, chevronSlop);
}

// The argument is the scene's index, not its place in spans_, hence the search. The slop is equal
// on all sides and so leaves the centre unmoved.
std::optional<QPointF> TimelineCanvas::chevronCenter(std::int64_t index) const {
    for (std::size_t i = 0; i < spans_.size(); ++i) {
        if (spans_[i].index != index || i >= sceneCaches_.size()) continue;
        const QPointF centre = chevronHitRect(sceneCaches_[i]).center();
        return viewportPoint(centre.x(), centre.y());
    }
    return std::nullopt;
}

// Finds what lies under a viewport point. The order of tests is the order of priority: the
// playhead's handle wins over the ruler and anything else it overlaps, then come ruler, scene band
// and rows.
TimelineCanvas::HitResult TimelineCanvas::hitTest(QPointF pos) const {
    const double cx = pos.x() + scrollX();
    const double y = pos.y();
    if (std::abs(cx - geometry_.x(playheadTime())) <= playheadHalfWidth && y >= 0 && y < playheadHandleHeight)
        return {Hit::playhead};
    if (y < 0) return {};
    if (y < G::rulerHeight) return {Hit::ruler};
    if (y >= bandTop && y < bandTop + G::sceneBandHeight) {
        // Later blocks lie over earlier ones where a short scene's block is
        // widened.
        for (std::size_t i = sceneCaches_.size(); i-- > 0;) {
            const SceneBlock& block = sceneCaches_[i].block;
            // Left edge in, right edge out, so two touching blocks do not both claim the shared
            // pixel.
            if (cx < block.x || cx >= block.x + block.width) continue;
            if (chevronHitRect(sceneCaches_[i]).contains(cx, y)) return {Hit::chevron, spans_[i].index};
            return {Hit::block, spans_[i].index};
        }
        return {};
    }
    if (y < G::rowsTop) return {};
    // Not negative, as y is at or below rowsTop here, so the cast to an index holds.
    const double rowsY = y - G::rowsTop + scrollY();
    const auto row = std::size_t(std::floor(rowsY / rowPitch));
    // Height inside the row's pitch. With rows of 26 and a pitch of 30, 88 falls in row 2 at 28,
    // which is in the gap and hits nothing.
    const double within = rowsY - double(row) * rowPitch;
    if (row >= rowCaches_.size() || within >= G::rowHeight) return {};
    const BarGeometry& bar = rowCaches_[row].bar;
    if (cx < bar.x || cx > bar.x + bar.width) return {};
    // Handles stop short of the bar's top and bottom, so a press near those edges moves the bar
    // instead of trimming it.
    const bool handleHeight = within >= TrimDrag::handleInset && within <= G::rowHeight - TrimDrag::handleInset;
    const std::int64_t scene = rowCaches_[row].row.scene;
    // The end is tested first, so where the two zones overlap on a narrow bar the end handle wins.
    if (handleHeight && cx >= bar.x + bar.width - TrimDrag::handleWidth) return {Hit::endHandle, scene, row};
    if (handleHeight && cx <= bar.x + TrimDrag::handleWidth) return {Hit::startHandle, scene, row};
    return {Hit::bar, scene, row};
}

// Made anew for each step of a drag, because the previous step may have changed the spec.
SnapContext TimelineCanvas::snapContext() const {
    return {model_.spec(), spans_, model_.currentTime(), beatGrid_};
}

// --- Pointer

void TimelineCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
    const QPointF pos = event->position();
    const HitResult hit = hitTest(pos);
    drag_ = {};
    // x is kept in content coordinates, so scrolling during the drag does not distort the distance
    // travelled.
    drag_.start = {pos.x() + scrollX(), pos.y()};
    drag_.scene = hit.scene;
    // Stores the layer's own index rather than the row, since rows can be rebuilt while the drag
    // goes on.
    if (hit.row < rowCaches_.size() && (hit.hit == Hit::bar || hit.hit == Hit::startHandle || hit.hit == Hit::endHandle))
        drag_.layer = rowCaches_[hit.row].row.layer;
    switch (hit.hit) {
        case Hit::playhead:
        case Hit::ruler:
            // Set before the call, which relies on it to show the drag's time.
            drag_.kind = DragKind::seek;
            dragPlayheadTo(drag_.start.x());
            break;
        // Chevrons and blocks only note the press here; they act on release.
        case Hit::chevron: drag_.kind = DragKind::chevron; break;
        case Hit::block: drag_.kind = DragKind::block; break;
        case Hit::startHandle: drag_.kind = DragKind::trimStart; break;
        case Hit::endHandle: drag_.kind = DragKind::trimEnd; break;
        case Hit::bar: drag_.kind = DragKind::move; break;
        case Hit::none: break;
    }
}

void TimelineCanvas::mouseMoveEvent(QMouseEvent* event) {
    const QPointF pos = event->position();
    // Also covers a drag whose release never arrived: with the left button up, a move only sets
    // the cursor and edits nothing.
    if (drag_.kind == DragKind::none || !(event->buttons() & Qt::LeftButton)) {
        const Hit hit = hitTest(pos).hit;
        if (hit == Hit::startHandle || hit == Hit::endHandle)
            viewport()->setCursor(Qt::SizeHorCursor);
        else
            viewport()->unsetCursor();
        return;
    }
    const double cx = pos.x() + scrollX();
    const double pps = geometry_.pps;
    const auto si = drag_.scene, li = drag_.layer;
    switch (drag_.kind) {
        case DragKind::seek: dragPlayheadTo(cx); break;
        case DragKind::move: {
            // Looked up on every move, because the document may change during the drag and the
            // layer may be gone.
            const auto layer = model_.layerIfPresent(si, li);
            if (!layer || std::size_t(si) >= spans_.size()) break;
            const double sceneStart = spans_[std::size_t(si)].start;
            const auto& scene = model_.spec().scenes[std::size_t(si)];
            // Taken from the layer as it stands now, including what earlier steps of this drag
            // have moved.
            const double barX = BarGeometry::of(scene, *layer, sceneStart, pps).x;
            const BarMove::Step step = barMove_.change(drag_.start.x(), cx, barX, sceneStart, pps);
            if (step.selects) model_.selectLayer(si, li);
            // The proposed start is snapped before it reaches the model. A step without a proposal
            // leaves the layer where it is.
            if (step.proposedStart)
                model_.moveLayer(si, li, TimelineSnapping::snapped(snapContext(), *step.proposedStart, si, li, pps));
            break;
        }
        case DragKind::trimStart:
        case DragKind::trimEnd: {
            // Once begun, a trim stays begun, even if the pointer returns to where it started.
            // Until then the layer is left alone, so a plain press on a handle does not trim.
            if (!drag_.trimBegun) drag_.trimBegun = TrimDrag::begins(cx - drag_.start.x(), pos.y() - drag_.start.y());
            if (!drag_.trimBegun || std::size_t(si) >= spans_.size()) break;
            const double t = TrimDrag::time(cx, spans_[std::size_t(si)].start, pps);
            const double edge = TimelineSnapping::snappedEdge(snapContext(), t, si, pps);
            if (drag_.kind == DragKind::trimStart)
                model_.setLayerStart(si, li, edge);
            else
                model_.setLayerEnd(si, li, edge);
            break;
        }
        default: break;
    }
}

void TimelineCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mouseReleaseEvent(event);
    // The drag is copied and cleared first, so playheadTime and slots called from the model below
    // already see it as over.
    const Drag drag = drag_;
    drag_ = {};
    const double cx = event->position().x() + scrollX();
    switch (drag.kind) {
        // With the drag cleared, this moves the line from the dragged time to the model's, which
        // may have played on.
        case DragKind::seek: playheadMoved(); break;
        case DragKind::move:
            // The answer of barMove_.end decides whether the release still selects the layer.
            if (barMove_.end(drag.start.x(), cx)) model_.selectLayer(drag.scene, drag.layer);
            break;
        case DragKind::chevron:
        case DragKind::block: {
            const HitResult hit = hitTest(event->position());
            const Hit wanted = drag.kind == DragKind::chevron ? Hit::chevron : Hit::block;
            // Acts only if the release is on the same part of the same scene as the press; sliding
            // off first cancels the click.
            if (hit.hit != wanted || hit.scene != drag.scene) break;
            if (wanted == Hit::chevron)
                toggleCollapsed(drag.scene);
            else
                model_.selectScene(drag.scene, false);
            break;
        }
        // Trims were applied on each move, so release has nothing left to do.
        default: break;
    }
}

// --- Context menu

TimelineCanvas::LayerMenu::LayerMenu(CompositionEditorModel& model, std::int64_t scene, std::int64_t layer)
    : model_(model), scene_(scene), layer_(layer), layerAtOpen_(model.layerIfPresent(scene, layer)) {}

// True while the layer at the stored indices still equals the one found when the menu was made.
// After an edit those indices may name another layer, and the actions then do nothing.
bool TimelineCanvas::LayerMenu::isCurrent() const {
    return layerAtOpen_ && model_.layerIfPresent(scene_, layer_) == layerAtOpen_;
}

void TimelineCanvas::LayerMenu::extendToSceneEnd() const {
    if (!isCurrent()) return;
    const auto scene = std::size_t(scene_), layer = std::size_t(layer_);
    // Clearing the duration lets the layer run to the scene's end. The unchecked subscripts rest
    // on isCurrent having just found the layer there.
    model_.update([&](CompositionSpec& spec) { spec.scenes[scene].layers[layer].durationSec.reset(); });
}

void TimelineCanvas::LayerMenu::deleteLayer() const {
    if (isCurrent()) model_.deleteLayer(scene_, layer_);
}

// Returns null for a row that does not exist; otherwise the caller owns the menu. Both actions
// share one LayerMenu, which lives as long as their callbacks do and remembers the layer as it is
// now.
QMenu* TimelineCanvas::makeLayerMenu(std::size_t row, QWidget* parent) {
    if (row >= rows_.size()) return nullptr;
    auto menu = std::make_shared<LayerMenu>(model_, rows_[row].scene, rows_[row].layer);
    auto* qmenu = new QMenu(parent);
    qmenu->addAction(QStringLiteral("Extend to Scene End"), [menu] { menu->extendToSceneEnd(); });
    QAction* remove = qmenu->addAction(QStringLiteral("Delete Layer"), [menu] { menu->deleteLayer(); });
    remove->setIcon(QIcon::fromTheme(QStringLiteral("edit-delete")));
    PlatformLook::markDestructive(remove);
    return qmenu;
}

void TimelineCanvas::contextMenuEvent(QContextMenuEvent* event) {
    const HitResult hit = hitTest(event->pos());
    if (hit.hit != Hit::bar && hit.hit != Hit::startHandle && hit.hit != Hit::endHandle) return;
    // exec waits until the menu closes, while other events keep running and can change the
    // document. The pointer then deletes the menu at once instead of leaving it to the canvas's
    // own destruction.
    std::unique_ptr<QMenu> menu(makeLayerMenu(hit.row, this));
    if (menu) menu->exec(event->globalPos());
}

// --- Painting

void TimelineCanvas::ElidedLabel::setText(const std::string& value) {
    // Bounded before the comparison, since text holds the bounded form; comparing the raw value
    // would discard the elision of a long label every time.
    QString bounded = boundedText(QString::fromStdString(value));
    if (bounded == text) return;
    text = std::move(bounded);
    // No drawn rect has this width, so the next draw elides again.
    width = -1;
}

// Returns the width of the text as drawn, which paintSceneBand uses to place the length after the
// name.
double TimelineCanvas::ElidedLabel::draw(QPainter& p, const QRectF& rect, const QFont& font, const QColor& color) {
    const QFontMetricsF metrics(font);
    // Only text and width renew the elision, not the font, so a label has to be drawn with the
    // same font each time.
    if (width != rect.width()) {
        elided = metrics.elidedText(text, Qt::ElideRight, rect.width());
        width = rect.width();
    }
    p.setFont(font);
    p.setPen(color);
    p.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, elided);
    return metrics.horizontalAdvance(elided);
}

// Paints from back to front, with the playhead over everything. The time drawn is recorded at the
// end so that playheadMoved knows which strip to erase.
void TimelineCanvas::paintEvent(QPaintEvent* event) {
    QPainter p(viewport());
    const ControlTheme theme = ControlTheme::of(this);
    const PaintContext c{p, QRectF(event->rect()), theme, colorScheme(this), scrollX()};
    p.fillRect(event->rect(), c.color(theme.panelColor));
    p.setRenderHint(QPainter::Antialiasing);
    paintRows(c);
    paintRuler(c);
    paintSceneBand(c);
    paintPlayhead(c);
    paintedTime_ = playheadTime();
}

void TimelineCanvas::paintRows(const PaintContext& c) {
    QPainter& p = c.p;
    const QRectF area = c.exposed & QRectF(0, G::rowsTop, viewport()->width(), viewport()->height() - G::rowsTop);
    if (area.isEmpty()) return;
    p.save();
    // Keeps rows that are partly scrolled away from painting over the scene band and ruler.
    p.setClipRect(area);
    const auto [first, last] = visibleRows(area.top(), area.bottom());
    const CompositionSpec& spec = model_.spec();
    const auto selScene = model_.selectedSceneIndex(), selLayer = model_.selectedLayerIndex();
    const QColor rowFill = c.color(c.theme.secondaryColor, 0.08);
    const QColor white95 = c.color(Color::white(), 0.95), white90 = c.color(Color::white(), 0.9);
    const QColor tickColor = c.color(Color::white(), 0.85), white = c.color(Color::white());
    // Row backgrounds reach past the exposed area only by their rounded ends.
    const double rowLeft = std::max(-c.sx, area.left() - 8);
    // With content 1000 wide, scrolled by 300 and exposed up to 400, this is 408 rather than 700,
    // so the rounded end falls outside the clip.
    const double rowRight = std::min(geometry_.contentWidth - c.sx, area.right() + 8);
    for (std::size_t r = first; r < last; ++r) {
        RowCache& cache = rowCaches_[r];
        const double y = rowY(r);
        p.setPen(Qt::NoPen);
        p.setBrush(rowFill);
        if (rowRight > rowLeft) p.drawRoundedRect(QRectF(rowLeft, y, rowRight - rowLeft, G::rowHeight), 4, 4);

        const double x = cache.bar.x - c.sx, w = cache.bar.width;
        if (x > area.right() || x + w < area.left()) continue;
        // Rows follow every document change; a stale one draws nothing.
        const CompositionLayer* layer = layerAt(spec, cache.row.scene, cache.row.layer);
        if (!layer) continue;
        const bool selected = selScene == cache.row.scene && selLayer == cache.row.layer;
        const QRectF body(x, y, w, G::rowHeight);
        p.setBrush(c.color(TimelinePalette::kind(*layer, c.theme), selected ? 0.95 : 0.65));
        p.drawRoundedRect(body, 5, 5);
        if (selected) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(white95, 1.5));
            // Pulled in by half the 1.5 px pen, with the radius reduced from 5 to 4.25, so the
            // outline's outer edge follows the bar's shape.
            p.drawRoundedRect(body.adjusted(0.75, 0.75, -0.75, -0.75), 4.25, 4.25);
        }

        if (!cache.tickXs.empty()) {
            p.setPen(QPen(tickColor, 1.5));
            for (double tx : cache.tickXs) {
                const double lx = x + tx;
                // One pixel of margin covers half the 1.5 px stroke of a tick just outside the
                // area.
                if (lx < area.left() - 1 || lx > area.right() + 1) continue;
                p.drawLine(QPointF(lx, y + cache.ticks.top()), QPointF(lx, y + cache.ticks.bottom()));
            }
        }

        p.save();
        // setClipRect replaces the earlier clip, so the row area has to be intersected again or
        // the label could reach the scene band.
        p.setClipRect(body & area);
        const double symbolX = x + barPadding;
        Symbols::paint(p, cache.symbol, QRectF(symbolX, y + (G::rowHeight - barSymbolSize) / 2, barSymbolSize,
                                               barSymbolSize),
                       white);
        const double textX = symbolX + barSymbolSize + barSpacing;
        // On a 60 px bar this leaves 35: 6 of padding, 9 of symbol and 4 of gap before the text,
        // and 6 after it. Bars of 25 px or less show no text.
        const double textWidth = x + w - barPadding - textX;
        if (textWidth > 0) cache.label.draw(p, QRectF(textX, y, textWidth, G::rowHeight), labelFont_, white);
        p.restore();

        // The pen of the ticks or the selection outline may still be set and would outline the
        // grips.
        p.setPen(Qt::NoPen);
        p.setBrush(white90);
        const double handleH = G::rowHeight - 2 * TrimDrag::handleInset;
        p.drawRoundedRect(QRectF(x + 2, y + TrimDrag::handleInset, 4, handleH), 2, 2);
        p.drawRoundedRect(QRectF(x + w - 6, y + TrimDrag::handleInset, 4, handleH), 2, 2);
    }
    p.restore();
}

void TimelineCanvas::paintRuler(const PaintContext& c) {
    QPainter& p = c.p;
    const QRectF area = c.exposed & QRectF(0, 0, viewport()->width(), G::rulerHeight);
    if (area.isEmpty()) return;
    p.save();
    p.setClipRect(area);
    const double left = std::max(-c.sx, area.left() - 8);
    const double right = std::min(geometry_.contentWidth - c.sx, area.right() + 8);
    if (right > left) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(left, 0, right - left, G::rulerHeight), 4, 4);
        paintSurface(p, shape, c.theme.control.fill, c.scheme);
    }

    if (beatGrid_) {
        // Black ink disappears on the dark ruler: white there, at the same strength.
        const Color ink = Color::dynamic(0x000000, 0xFFFFFF);
        const QPen barPen(c.color(ink, 0.45), 1), beatPen(c.color(ink, 0.2), 1);
        // The range is in content coordinates, a pixel wider on both sides so that lines on the
        // edge are not cut.
        for (const BeatTicks::Line& line : beatTicks_.lines(area.left() + c.sx - 1, area.right() + c.sx + 1)) {
            const double x = line.x - c.sx;
            p.setPen(line.bar ? barPen : beatPen);
            p.drawLine(QPointF(x, line.bar ? beatTicks_.barTop() : beatTicks_.beatTop()),
                       QPointF(x, beatTicks_.bottom()));
        }
    }

    const RulerTicks ticks = RulerTicks::of(geometry_.total);
    // Labels reach right of their tick, so ticks a little left of the
    // exposed area still count.
    const double t0 = geometry_.time(area.left() + c.sx - 40), t1 = geometry_.time(area.right() + c.sx + 1);
    // Rounded outward, so a tick too many is drawn rather than one missed: with a step of 5, times
    // 7 to 21 give ticks 1 to 5, if there are that many. The limits keep the indices from 0 to
    // count - 1.
    const auto i0 = std::int64_t(std::max(0.0, std::floor(t0 / ticks.step)));
    const auto i1 = std::min(ticks.count - 1, std::int64_t(std::max(-1.0, std::ceil(t1 / ticks.step))));
    const QColor tickColor = c.color(c.theme.secondaryColor, 0.55), labelColor = c.color(c.theme.secondaryColor);
    p.setFont(rulerFont_);
    for (std::int64_t i = i0; i <= i1; ++i) {
        const double x = geometry_.x(ticks.time(i)) - c.sx;
        p.setPen(QPen(tickColor, 1));
        p.drawLine(QPointF(x, G::rulerHeight - 6), QPointF(x, G::rulerHeight));
        p.setPen(labelColor);
        // drawText takes a baseline, so adding the ascent puts the top of the text 1 px below the
        // ruler's top.
        p.drawText(QPointF(x + 2, 1 + QFontMetricsF(rulerFont_).ascent()), QString::fromStdString(ticks.label(i)));
    }
    p.restore();
}

void TimelineCanvas::paintSceneBand(const PaintContext& c) {
    QPainter& p = c.p;
    const QRectF area = c.exposed & QRectF(0, bandTop, viewport()->width(), G::sceneBandHeight);
    if (area.isEmpty()) return;
    p.save();
    p.setClipRect(area);
    const auto selScene = model_.selectedSceneIndex();
    const bool layerSelected = model_.selectedLayerIndex().has_value();
    const QFontMetricsF lengthMetrics(sceneLengthFont_);
    const QColor secondary = c.color(c.theme.secondaryColor), label = c.color(c.theme.labelColor);
    // Painted first to last, so later blocks end up on top; hitTest searches from the last for the
    // same reason.
    for (std::size_t i = 0; i < sceneCaches_.size(); ++i) {
        SceneCache& scene = sceneCaches_[i];
        const SceneBlock& block = scene.block;
        const double x = block.x - c.sx;
        if (x > area.right() || x + block.width < area.left()) continue;
        // A scene is highlighted only when selected without a layer. rebuildRows gives spans_ and
        // sceneCaches_ equal length, so one index serves both.
        const bool selected = selScene == spans_[i].index && !layerSelected;
        const QRectF rect(x, bandTop, block.width, G::sceneBandHeight);
        p.setPen(Qt::NoPen);
        // The panel under the translucent fill, so a block covers the
        // widened block of a short scene before it.
        p.setBrush(c.color(c.theme.panelColor));
        p.drawRoundedRect(rect, 5, 5);
        p.setBrush(selected ? c.color(c.theme.accent, 0.22) : c.color(c.theme.labelColor, 0.08));
        p.drawRoundedRect(rect, 5, 5);
        const double stroke = selected ? 1.5 : 1;
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(selected ? c.color(c.theme.accent) : c.color(c.theme.secondaryColor, 0.25), stroke));
        p.drawRoundedRect(rect.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2), 5 - stroke / 2,
                          5 - stroke / 2);

        p.save();
        p.setClipRect(rect & area);
        const bool collapsed = collapsed_.count(spans_[i].index) > 0;
        double cursor = x + blockPadding;
        Symbols::paint(p, collapsed ? QStringLiteral("chevron.right") : QStringLiteral("chevron.down"),
                       QRectF(cursor, bandTop + (G::sceneBandHeight - chevronSize) / 2, chevronSize, chevronSize),
                       secondary);
        cursor += chevronSize + blockSpacing;
        const double end = x + block.width - blockPadding;
        const QString& length = scene.lengthText;
        const double lengthWidth = block.showsLength ? lengthMetrics.horizontalAdvance(length) : 0;
        if (block.showsName) {
            // Room for the length is set aside first. In a 120 px block at 0 the cursor is at 18
            // and the end at 114, so a 20 px length leaves the name 72.
            const double nameWidth = end - cursor - (block.showsLength ? lengthWidth + blockSpacing : 0);
            if (nameWidth > 0)
                cursor += scene.name.draw(p, QRectF(cursor, bandTop, nameWidth, G::sceneBandHeight), sceneFont_, label) +
                          blockSpacing;
        }
        if (block.showsLength) {
            p.setFont(sceneLengthFont_);
            p.setPen(secondary);
            // Starts right after the name as drawn, not after the space reserved for it, so a
            // short name keeps its length close by.
            p.drawText(QRectF(cursor, bandTop, std::max(0.0, end - cursor), G::sceneBandHeight),
                       Qt::AlignLeft | Qt::AlignVCenter, length);
        }
        p.restore();
    }

    const CompositionSpec& spec = model_.spec();
    const QColor teal = c.color(TimelinePalette::teal(), 0.45);
    p.setPen(Qt::NoPen);
    p.setBrush(teal);
    // Each marker belongs to a scene and the one after it, so the last scene starts none. Writing
    // i + 1 also keeps an empty list from wrapping around.
    for (std::size_t i = 0; i + 1 < spans_.size(); ++i) {
        const auto marker = transitionMarker(spec, spans_, i, geometry_.pps);
        if (!marker) continue;
        const double x = marker->x - c.sx;
        if (x > area.right() || x + marker->width < area.left()) continue;
        p.drawRoundedRect(QRectF(x, bandTop + MarkerGeometry::y, marker->width, MarkerGeometry::height), 3, 3);
    }
    p.restore();
}

void TimelineCanvas::paintPlayhead(const PaintContext& c) {
    QPainter& p = c.p;
    const double x = geometry_.x(playheadTime()) - c.sx;
    // Tests the full grab width, which is wider than the line and its 12 px symbol, so nothing
    // visible is skipped.
    if (x + playheadHalfWidth < c.exposed.left() || x - playheadHalfWidth > c.exposed.right()) return;
    const double h = viewport()->height();
    p.setPen(Qt::NoPen);
    // The dark line is 3 px wide under an accent line of 1.5, leaving 0.75 on each side as an edge
    // that sets it off from bars of a similar colour.
    p.fillRect(QRectF(x - 1.5, 0, 3, h), c.color(Color::black(), 0.35));
    p.fillRect(QRectF(x - 0.75, 0, 1.5, h), c.color(c.theme.accent));
    Symbols::paint(p, QStringLiteral("arrowtriangle.down.fill"), QRectF(x - 6, 1, 12, 12), c.color(c.theme.accent));
}

}  // namespace klipo
