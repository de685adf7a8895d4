/*
 * Puts a header with a selection summary and a zoom slider above the canvas that draws the
 * timeline. The model is the source of truth: its signals refresh the summary, and the delete keys
 * act on its selection. Zoom lives in the canvas, with the slider only mirroring it.
 */
#include "editor/timeline/views/CompositionTimelineView.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

#include "editor/design/ControlTheme.hpp"
#include "editor/design/Painting.hpp"
#include "editor/design/Symbols.hpp"
#include "editor/design/ThemeEnvironment.hpp"
#include "editor/design/ThemedLabel.hpp"
#include "editor/design/ThemedSlider.hpp"
#include "editor/design/Typography.hpp"
#include "editor/domain/models/CompositionEditorModel.hpp"
#include "editor/timeline/geometry/TimelineGeometry.hpp"
#include "editor/timeline/views/TimelineCanvas.hpp"
#include "editor/timeline/views/TimelinePalette.hpp"

namespace klipo {

CompositionTimelineView::CompositionTimelineView(CompositionEditorModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
    setAccessibleName(QStringLiteral("Timeline"));

    auto* header = new QWidget(this);
    header->setFixedHeight(22);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(8);
    summary_ = new ThemedLabel(QString(), Typography::font(TextStyle::caption), &ControlTheme::secondaryColor, header);
    // An ignored width hint keeps a long summary from widening the timeline; the label takes
    // whatever space the zoom controls leave.
    summary_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(summary_, 1);
    const int symbolSize = int(Typography::pointSize(TextStyle::caption));
    // Created without a parent; the layout gives it to the header, which then owns it.
    row->addWidget(new SymbolView(QStringLiteral("minus.magnifyingglass"), symbolSize));
    zoomSlider_ = new ThemedSlider(std::nullopt, 1, {TimelineGeometry::minZoom, TimelineGeometry::maxZoom},
                                   std::nullopt, header);
    zoomSlider_->setFixedWidth(120);
    row->addWidget(zoomSlider_);
    row->addWidget(new SymbolView(QStringLiteral("plus.magnifyingglass"), symbolSize));

    canvas_ = new TimelineCanvas(model_, this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 0, 6, 0);
    column->setSpacing(4);
    column->addWidget(header);
    column->addWidget(canvas_, 1);

    connect(zoomSlider_, &ThemedSlider::valueEdited, this, &CompositionTimelineView::setZoom);

    // The desktop's Delete (Backspace) and Forward Delete. Window-wide, as a
    // menu shortcut would be; a focused text field claims both keys first.
    for (Qt::Key key : {Qt::Key_Backspace, Qt::Key_Delete}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &CompositionTimelineView::deleteSelectedLayer);
    }

    // Besides selection changes, edits to the spec can alter how the selected layer is described.
    connect(&model_, &CompositionEditorModel::specChanged, this, &CompositionTimelineView::refreshSummary);
    connect(&model_, &CompositionEditorModel::selectedSceneIndexChanged, this,
            &CompositionTimelineView::refreshSummary);
    connect(&model_, &CompositionEditorModel::selectedLayerIndexChanged, this,
            &CompositionTimelineView::refreshSummary);
    // The connections report only later changes, so the first summary is set by hand.
    refreshSummary();
}

double CompositionTimelineView::zoom() const { return canvas_->zoom(); }

void CompositionTimelineView::setZoom(double zoom) {
    canvas_->setZoom(zoom);
    // Reads the zoom back instead of using the argument, so the slider shows what the canvas
    // accepted: a request for 12 shows as 8.
    zoomSlider_->setValue(canvas_->zoom());
}

QString CompositionTimelineView::selectionSummary() const {
    // The namespace is needed because the member of the same name hides the free function.
    return QString::fromStdString(
        klipo::selectionSummary(model_.spec(), model_.selectedSceneIndex(), model_.selectedLayerIndex()));
}

void CompositionTimelineView::refreshSummary() {
    // Bounded before the comparison, because the label holds the bounded text. Edits that leave
    // the wording alone, such as moving a layer, stop at the next line and touch neither the label
    // nor the accessible description.
    const QString summary = boundedText(selectionSummary());
    if (summary == summary_->text()) return;
    summary_->setText(summary);
    setAccessibleDescription(summary);
}

void CompositionTimelineView::deleteSelectedLayer() {
    const auto scene = model_.selectedSceneIndex(), layer = model_.selectedLayerIndex();
    // Both indices are needed: with only a scene selected, the keys do nothing.
    if (scene && layer) model_.deleteLayer(*scene, *layer);
}

void CompositionTimelineView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Theme and colour scheme are looked up at each paint, so a change shows with the next
    // repaint. Child widgets draw on top of this fill.
    p.fillRect(rect(), qcolor(ControlTheme::of(this).panelColor, colorScheme(this)));
}

}  // namespace klipo
