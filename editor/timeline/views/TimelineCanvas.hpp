#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include <QAbstractScrollArea>
#include <QFont>
#include <QPointF>
#include <QString>

#include "editor/timeline/geometry/TimelineGeometry.hpp"
#include "editor/timeline/geometry/TimelineSnapping.hpp"
#include "editor/timeline/geometry/TimelineTicks.hpp"

class QMenu;

namespace klipo {

class CompositionEditorModel;

// The timeline's scrolling part, painted in one widget: the ruler and the
// scene band fixed at the top, the layer rows scrolling vertically beneath
// them, the playhead over all; the whole scrolls horizontally. Reads the
// model when it paints and changes it only through the model's operations,
// one call per pointer event. Paints only the exposed rectangle; what the
// rows show is cached per document change, so a playhead step repaints two
// thin strips.
class TimelineCanvas : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TimelineCanvas(CompositionEditorModel& model, QWidget* parent = nullptr);

    double zoom() const { return zoom_; }
    // Held to 1 … 8; the time at the left edge of the view stays in place.
    void setZoom(double zoom);
    const std::set<std::int64_t>& collapsed() const { return collapsed_; }
    void toggleCollapsed(std::int64_t scene);

    const TimelineGeometry& geometry() const { return geometry_; }
    const std::vector<SceneSpan>& spans() const { return spans_; }
    const std::vector<TimelineRow>& rows() const { return rows_; }
    std::optional<double> barDragAnchor() const { return barMove_.anchor(); }
    // Where the playhead is drawn: under the pointer that drags it.
    double playheadTime() const;

    // Viewport positions of things, for tests and the demo.
    QPointF viewportPoint(double contentX, double contentY) const;
    // The centre of row `row`'s bar, its start and end handles; none when
    // the row does not exist.
    std::optional<QPointF> barCenter(std::size_t row) const;
    std::optional<QPointF> startHandleCenter(std::size_t row) const;
    std::optional<QPointF> endHandleCenter(std::size_t row) const;
    // The centre of scene `index`'s chevron and block.
    std::optional<QPointF> chevronCenter(std::int64_t index) const;

    // The bar's context menu, bound to the layer as it was when it opened:
    // its actions change nothing once that layer is gone or has changed.
    class LayerMenu {
    public:
        LayerMenu(CompositionEditorModel& model, std::int64_t scene, std::int64_t layer);
        void extendToSceneEnd() const;
        void deleteLayer() const;
        bool isCurrent() const;

    private:
        CompositionEditorModel& model_;
        std::int64_t scene_, layer_;
        std::optional<CompositionLayer> layerAtOpen_;
    };
    // The menu a right click on `row` opens; its actions act on `menu`.
    QMenu* makeLayerMenu(std::size_t row, QWidget* parent);

signals:
    void collapsedChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    // A label from the document: bounded when set, elided again only when
    // its text or its room changes.
    struct ElidedLabel {
        QString text;
        QString elided;
        double width = -1;
        void setText(const std::string& value);
        // Draws it left-aligned and vertically centred in `rect`; returns
        // the width drawn.
        double draw(QPainter& p, const QRectF& rect, const QFont& font, const QColor& color);
    };
    // What the rows show, rebuilt when the document, the scale or the
    // collapsed scenes change.
    struct RowCache {
        TimelineRow row;
        BarGeometry bar;
        KeyframeTicks ticks;
        std::vector<double> tickXs;
        QString symbol;
        ElidedLabel label;
    };
    struct SceneCache {
        SceneBlock block;
        ElidedLabel name;
        QString lengthText;
    };
    enum class DragKind { none, seek, move, trimStart, trimEnd, chevron, block };
    struct Drag {
        DragKind kind = DragKind::none;
        QPointF start;  // content coordinates
        std::int64_t scene = -1, layer = -1;
        bool trimBegun = false;
        double time = 0;  // where a playhead drag has put the playhead
    };
    enum class Hit { none, playhead, ruler, chevron, block, startHandle, endHandle, bar };
    struct HitResult {
        Hit hit = Hit::none;
        std::int64_t scene = -1;
        std::size_t row = 0;
    };

    void documentChanged();
    void relayout();
    void rebuildRows();
    void updateScrollBars();
    void applyScrollBarLook();
    // Seeks to the time under `contentX` and draws the playhead there while the drag lasts.
    void dragPlayheadTo(double contentX);
    void playheadMoved();
    QRect playheadStrip(double time) const;

    double scrollX() const;
    double scrollY() const;
    double rowY(std::size_t row) const;  // viewport y of the row's top
    std::pair<std::size_t, std::size_t> visibleRows(double y0, double y1) const;
    QRectF chevronHitRect(const SceneCache& scene) const;
    HitResult hitTest(QPointF viewportPos) const;
    SnapContext snapContext() const;

    struct PaintContext;
    void paintRows(const PaintContext& c);
    void paintRuler(const PaintContext& c);
    void paintSceneBand(const PaintContext& c);
    void paintPlayhead(const PaintContext& c);

    CompositionEditorModel& model_;
    double zoom_ = 1;
    std::set<std::int64_t> collapsed_;
    std::vector<SceneSpan> spans_;
    TimelineGeometry geometry_;
    std::vector<TimelineRow> rows_;
    std::vector<RowCache> rowCaches_;
    std::vector<SceneCache> sceneCaches_;
    BeatTicks beatTicks_;
    std::optional<BeatGrid> beatGrid_;
    BarMove barMove_;
    Drag drag_;
    double paintedTime_ = 0;
    QFont rulerFont_, labelFont_, sceneFont_, sceneLengthFont_;
};

}  // namespace klipo
