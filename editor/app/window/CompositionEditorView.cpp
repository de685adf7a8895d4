/*
 * Puts the composition editor together, with preview, transport bar, resize handle and timeline on
 * the left and the inspector on the right, and ties it to the model. Seven model signals lead to
 * one refresh(), which reads the state afresh; toolbar and keys only change the model or call the
 * host. Export runs through model flags: a raised flag makes refresh() open the sheet, and the
 * sheet's end leads to sheetFinished(), which may ask for the save panel. Widgets outside the
 * layouts are positioned by placeOverlays().
 */
#include "editor/app/window/CompositionEditorView.hpp"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QShortcut>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include "editor/app/inspector/CompositionInspectorView.hpp"
#include "editor/app/inspector/InspectorControls.hpp"
#include "editor/app/window/CompositionExportModal.hpp"
#include "editor/app/window/CompositionTransportBar.hpp"
#include "editor/design/ControlTheme.hpp"
#include "editor/design/ErrorBubble.hpp"
#include "editor/design/Surfaces.hpp"
#include "editor/design/Symbols.hpp"
#include "editor/design/ThemeEnvironment.hpp"
#include "editor/design/ThemedLabel.hpp"
#include "editor/domain/models/CompositionEditorModel.hpp"
#include "render/image/Raster.hpp"

namespace klipo {

namespace {

// The model's live frame, fitted, over the video; it takes no clicks.
class LiveFrameView : public QWidget {
public:
    // Clicks fall through to the preview below. With no system background, the areas the frame
    // does not cover keep showing what lies under this widget.
    explicit LiveFrameView(CompositionEditorModel& model, QWidget* parent) : QWidget(parent), model_(model) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // The image below borrows the frame's pixels without copying them, so it must not be kept
        // beyond this call.
        const auto& frame = model_.liveFrame();
        if (!frame || frame->width <= 0 || frame->height <= 0) return;
        // Cairo's premultiplied ARGB, rows packed.
        const QImage image(reinterpret_cast<const uchar*>(frame->pixels.data()), frame->width, frame->height,
                           frame->width * 4, QImage::Format_ARGB32_Premultiplied);
        // Fits the frame inside the widget and centres it. A 1920 by 1080 frame in an 800 by 600
        // widget becomes 800 by 450, with 75 points free above and below.
        const QSizeF fitted = QSizeF(image.size()).scaled(size(), Qt::KeepAspectRatio);
        const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, image);
    }

private:
    CompositionEditorModel& model_;
};

// Looks the theme and colour scheme up on each paint, so a change of either needs no more than a
// repaint.
class PanelFill : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const RGBAColor c = ControlTheme::of(this).panelColor.resolved(colorScheme(this));
        painter.fillRect(rect(), Inspector::toQColor(c));
    }
};

// Works as PanelFill does, with the workspace colour. One instance lies behind the whole editor
// and shows in the margins and gaps between panels.
class WorkspaceFill : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const RGBAColor c = ControlTheme::of(this).workspaceColor.resolved(colorScheme(this));
        painter.fillRect(rect(), Inspector::toQColor(c));
    }
};

// Null gives false, so the result of focusWidget() can be passed in unchecked. Subclasses of the
// two classes count as well.
bool isTextField(const QWidget* widget) {
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget);
}

}  // namespace

// Both preview and timeline may be null. When given, they are put into this editor's widget tree
// and are then owned by it.
CompositionEditorView::CompositionEditorView(CompositionEditorModel& model, std::function<void()> onOpen,
                                             QWidget* preview, QWidget* timeline, const ControlTheme& theme,
                                             QWidget* parent)
    : QWidget(parent), model_(model), onOpen_(std::move(onOpen)) {
    ControlTheme::setFor(this, theme);
    setMinimumSize(1000, 680);
    auto* backdrop = new WorkspaceFill(this);
    backdrop->lower();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(12);
    // placeOverlays() finds the backdrop by this name to size it, as it is in no layout. The two
    // names must stay equal.
    backdrop->setObjectName(QStringLiteral("workspace"));

    auto* left = new QWidget;
    left->setMinimumWidth(560);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(0);

    previewArea_ = new PanelFill;
    auto* previewLayout = new QVBoxLayout(previewArea_);
    previewLayout->setContentsMargins(0, 0, 0, 0);
    if (preview) previewLayout->addWidget(preview);
    // The preview can change size while the editor does not, as when the timeline is dragged
    // higher, so its own resizes are watched too.
    previewArea_->installEventFilter(this);
    // This view and the progress card are children of the preview area but not in its layout,
    // which lets them lie over the preview.
    liveFrame_ = new LiveFrameView(model_, previewArea_);
    progressCard_ = new QWidget(previewArea_);
    progressCard_->setAttribute(Qt::WA_TransparentForMouseEvents);
    progressCard_->setAttribute(Qt::WA_StyledBackground);
    progressCard_->setStyleSheet(QStringLiteral("background: rgba(0,0,0,153); border-radius: 12px;"));
    auto* cardLayout = new QVBoxLayout(progressCard_);
    cardLayout->setContentsMargins(24, 24, 24, 24);
    cardLayout->setSpacing(12);
    progress_ = new QProgressBar;
    // A thousand steps show progress to a tenth of a percent; refresh() scales the model's 0 to 1
    // to this range.
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);
    progress_->setFixedWidth(260);
    progress_->setStyleSheet(QString());
    progressText_ = new QLabel;
    progressText_->setTextFormat(Qt::PlainText);
    progressText_->setAlignment(Qt::AlignCenter);
    // The card's style sheet has no selector and therefore reaches its children. Without a
    // background of its own, the label would lay a second dark box over the card.
    progressText_->setStyleSheet(QStringLiteral("background: transparent; color: white;"));
    cardLayout->addWidget(progress_);
    cardLayout->addWidget(progressText_);
    leftLayout->addWidget(previewArea_, 1);

    transport_ = new CompositionTransportBar(model_, theme);
    leftLayout->addWidget(transport_);
    handle_ = new QWidget;
    handle_->setFixedHeight(8);
    handle_->setCursor(Qt::SizeVerCursor);
    handle_->setAccessibleName(QStringLiteral("Resize timeline"));
    // The handle is a plain widget; eventFilter() does its dragging.
    handle_->installEventFilter(this);
    leftLayout->addWidget(handle_);
    // An empty widget stands in for a missing timeline, so the panel and its resizing work the
    // same way.
    QWidget* timelineContent = timeline ? timeline : new QWidget;
    timelinePanel_ = floatingPanelBackground(timelineContent, theme);
    timelinePanel_->setFixedHeight(int(resize_.height));
    leftLayout->addWidget(timelinePanel_);
    layout->addWidget(left, 1);

    inspector_ = new CompositionInspectorView(model_, theme);
    // After a deletion the focus goes to the timeline, where Space plays.
    inspector_->setFocusHome(timeline ? timeline : static_cast<QWidget*>(this));
    auto* inspectorPanel = floatingPanelBackground(inspector_, theme);
    inspectorPanel->setMinimumWidth(280);
    inspectorPanel->setMaximumWidth(420);
    inspectorPanel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    inspector_->setMinimumWidth(280);
    layout->addWidget(inspectorPanel, 0);

    banner_ = new ErrorBubble(ErrorBubble::Edge::top, 8, this);

    toolbar_ = new QToolBar(QStringLiteral("Editor"));
    toolbar_->setMovable(false);
    toolbar_->setFloatable(false);
    toolbar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    open_ = toolbar_->addAction(QStringLiteral("Open"));
    status_ = new ThemedLabel(QString(), Typography::font(TextStyle::caption), &ControlTheme::secondaryColor);
    status_->setContentsMargins(10, 0, 10, 0);
    // The expanding label takes the free width of the toolbar, which keeps Open at one end and
    // pushes Save and Export to the other.
    status_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar_->addWidget(status_);
    save_ = toolbar_->addAction(QStringLiteral("Save"));
    save_->setShortcut(QKeySequence::Save);
    export_ = toolbar_->addAction(QStringLiteral("Export"));
    paintIcons();
    for (QAction* action : {open_, save_, export_}) action->setShortcutContext(Qt::WindowShortcut);
    // The actions are added to the editor itself as well, so their shortcuts do not hang on the
    // toolbar alone.
    addActions({open_, save_, export_});
    connect(open_, &QAction::triggered, this, [this] {
        if (onOpen_) onOpen_();
    });
    connect(save_, &QAction::triggered, this, [this] {
        if (model_.hasUnsavedChanges()) model_.save();
    });
    connect(export_, &QAction::triggered, this, [this] {
        // Only raises the flag. The model's signal then brings refresh(), which opens the sheet.
        if (!model_.isExporting()) model_.setExportSheetPresented(true);
    });

    // Space plays; a focused text field takes its own Space first.
    auto* space = new QShortcut(QKeySequence(Qt::Key_Space), this);
    connect(space, &QShortcut::activated, this, [this] {
        if (isTextField(QApplication::focusWidget())) return;
        model_.togglePlay();
    });
    // Escape leaves a text field first, then clears the selection.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] {
        QWidget* focused = QApplication::focusWidget();
        if (isTextField(focused)) {
            // The focused widget cannot be null here, since isTextField() is false for null. The
            // selection stays until Escape is pressed again.
            focused->clearFocus();
            return;
        }
        model_.clearSelection();
    });

    // The loop can hold these signals in one list because they share one type. A new signal with
    // other parameters needs its own connect.
    for (auto signal : {&CompositionEditorModel::statusMessageChanged, &CompositionEditorModel::errorMessageChanged,
                        &CompositionEditorModel::hasUnsavedChangesChanged, &CompositionEditorModel::isExportingChanged,
                        &CompositionEditorModel::exportProgressChanged, &CompositionEditorModel::liveFrameChanged,
                        &CompositionEditorModel::exportSheetPresentedChanged})
        connect(&model_, signal, this, &CompositionEditorView::refresh);
    // Shows the state the model already has. It must come last, because it touches the toolbar
    // actions, the banner and the overlays made above.
    refresh();
}

// The window took the toolbar as its child; it goes with the editor.
CompositionEditorView::~CompositionEditorView() { delete toolbar_.data(); }

void CompositionEditorView::paintIcons() {
    if (!open_ || !export_) return;  // theme events arrive while building
    open_->setIcon(Inspector::symbolIcon(QStringLiteral("folder"), this));
    export_->setIcon(Inspector::symbolIcon(QStringLiteral("square.and.arrow.up"), this));
}

// The icons are drawn for the current colours, so a theme or palette change calls for new ones.
// The event still goes on to the base class.
bool CompositionEditorView::event(QEvent* event) {
    if (event->type() == ThemeEvent::type() || event->type() == QEvent::PaletteChange) paintIcons();
    return QWidget::event(event);
}

// Rewrites the shown state whichever signal came, so it may run at any time and repeatedly without
// adding anything up.
void CompositionEditorView::refresh() {
    status_->setText(QString::fromStdString(model_.statusMessage()));
    status_->setToolTip(Inspector::plainTooltip(status_->text()));
    const bool unsaved = model_.hasUnsavedChanges();
    save_->setEnabled(unsaved);
    save_->setToolTip(unsaved ? QStringLiteral("Save changes to the composition") : QStringLiteral("No changes to save"));
    export_->setEnabled(!model_.isExporting());
    const auto& error = model_.errorMessage();
    // An empty message stands for no error.
    banner_->setMessage(error ? QString::fromStdString(*error) : QString());
    progressCard_->setVisible(model_.isExporting());
    // Clamped before scaling, so a value outside 0 to 1 stays within the bar's range. For example,
    // 0.4567 gives 456 and 1.2 gives 1000.
    progress_->setValue(int(std::clamp(model_.exportProgress(), 0.0, 1.0) * 1000));
    progressText_->setText(QString::fromStdString(exportProgressText(model_.exportProgress())));
    liveFrame_->setVisible(model_.liveFrame() != nullptr);
    liveFrame_->update();
    // Any signal can bring this call while the sheet is open; the test of sheet_ prevents a second
    // one.
    if (model_.exportSheetPresented() && !sheet_) presentSheet();
    // Covers the flag being lowered elsewhere while the sheet is still up. Rejecting it goes
    // through the same finished handler as closing it by hand.
    if (!model_.exportSheetPresented() && sheet_ && sheet_->isVisible()) sheet_->reject();
    // Comes after the texts are set, because the card is sized to its contents.
    placeOverlays();
}

void CompositionEditorView::presentSheet() {
    sheet_ = new CompositionExportModal(model_, this);
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    // The save panel is asked for only after the sheet has gone.
    connect(sheet_, &QDialog::finished, this, [this] {
        sheet_ = nullptr;
        // Waits for the next turn of the event loop, when the dialog's closing has unwound. With
        // this editor as context, the call is dropped if the editor is destroyed first.
        QTimer::singleShot(0, this, &CompositionEditorView::sheetFinished);
    });
    // Returns at once, so the outcome arrives only through the finished signal.
    sheet_->open();
}

// Lowers the sheet's flag first, then stops if no export was requested. The request is cleared
// before the panel is asked for, so one request leads to one panel.
void CompositionEditorView::sheetFinished() {
    model_.setExportSheetPresented(false);
    if (!model_.exportRequested()) return;
    model_.setExportRequested(false);
    model_.setExportPanelPresented(true);
}

void CompositionEditorView::placeOverlays() {
    liveFrame_->setGeometry(previewArea_->rect());
    liveFrame_->raise();
    // The card needs its final size before it is centred. With the 260-point bar and margins of 24
    // it is 308 wide, so in an 800-point preview it starts at 246.
    progressCard_->adjustSize();
    progressCard_->move((previewArea_->width() - progressCard_->width()) / 2,
                        (previewArea_->height() - progressCard_->height()) / 2);
    // Raised after the live frame, so the progress stays visible on top of it.
    progressCard_->raise();
    if (auto* backdrop = findChild<QWidget*>(QStringLiteral("workspace"), Qt::FindDirectChildrenOnly))
        backdrop->setGeometry(rect());
    banner_->place(rect());
}

void CompositionEditorView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeOverlays();
}

bool CompositionEditorView::eventFilter(QObject* watched, QEvent* event) {
    // The resize is only observed: the event continues to the base class below, so the preview
    // area still handles it.
    if (watched == previewArea_ && event->type() == QEvent::Resize) placeOverlays();
    if (watched != handle_) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            // Global coordinates are needed because the handle moves along as the timeline's
            // height changes, which would shift local ones under a still pointer.
            pressAt_ = static_cast<QMouseEvent*>(event)->globalPosition();
            dragging_ = false;
            return true;
        }
        case QEvent::MouseMove: {
            // Measured from the press and not from the previous move, so change() gets the whole
            // distance of the drag.
            const QPointF delta = static_cast<QMouseEvent*>(event)->globalPosition() - pressAt_;
            // Small movements are swallowed until dragBegins() agrees. From then on the drag holds
            // until release, even if the pointer returns to where it began.
            if (!dragging_ && !TimelineResize::dragBegins(delta.x(), delta.y())) return true;
            dragging_ = true;
            resize_.change(delta.y());
            timelinePanel_->setFixedHeight(int(resize_.height));
            return true;
        }
        case QEvent::MouseButtonRelease:
            dragging_ = false;
            // Also reached after a plain click, where no change() came before it.
            resize_.end();
            return true;
        default: return QWidget::eventFilter(watched, event);
    }
}

}  // namespace klipo
