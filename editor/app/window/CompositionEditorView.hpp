#pragma once

#include <QPointer>
#include <QToolBar>
#include <QWidget>

#include <functional>

#include "editor/app/editing/EditorWindowRules.hpp"

class QAction;
class QLabel;
class QProgressBar;

namespace klipo {

class CompositionEditorModel;
class CompositionExportModal;
class CompositionInspectorView;
class CompositionTransportBar;
class ErrorBubble;
class ThemedLabel;
struct ControlTheme;

// The open composition's window content: the preview with its transport,
// the resizable timeline and the inspector column, the error banner, the
// toolbar and the export sheet. Everything it shows is the model's.
class CompositionEditorView : public QWidget {
    Q_OBJECT
public:
    // `preview` shows the model's player (the owner's video view); `timeline`
    // may be null while none is placed.
    CompositionEditorView(CompositionEditorModel& model, std::function<void()> onOpen, QWidget* preview,
                          QWidget* timeline, const ControlTheme& theme, QWidget* parent = nullptr);
    ~CompositionEditorView() override;

    // The window's toolbar: Open, the status, Save and Export.
    QToolBar* toolbar() const { return toolbar_; }
    QAction* openAction() const { return open_; }
    QAction* saveAction() const { return save_; }
    QAction* exportAction() const { return export_; }
    ThemedLabel* statusLabel() const { return status_; }
    ErrorBubble* errorBanner() const { return banner_; }
    QWidget* progressCard() const { return progressCard_; }
    QLabel* progressLabel() const { return progressText_; }
    QWidget* liveFrameView() const { return liveFrame_; }
    QWidget* resizeHandle() const { return handle_; }
    QWidget* timelinePanel() const { return timelinePanel_; }
    CompositionTransportBar* transport() const { return transport_; }
    CompositionInspectorView* inspector() const { return inspector_; }
    CompositionExportModal* exportSheet() const { return sheet_; }
    double timelineHeight() const { return resize_.height; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void paintIcons();
    void presentSheet();
    void sheetFinished();
    void placeOverlays();

    CompositionEditorModel& model_;
    std::function<void()> onOpen_;
    QPointer<QToolBar> toolbar_;
    QAction* open_ = nullptr;
    QAction* save_ = nullptr;
    QAction* export_ = nullptr;
    ThemedLabel* status_;
    QWidget* previewArea_;
    QWidget* liveFrame_;
    QWidget* progressCard_;
    QProgressBar* progress_;
    QLabel* progressText_;
    CompositionTransportBar* transport_;
    QWidget* handle_;
    QWidget* timelinePanel_;
    CompositionInspectorView* inspector_;
    ErrorBubble* banner_;
    CompositionExportModal* sheet_ = nullptr;
    TimelineResize resize_;
    QPointF pressAt_;
    bool dragging_ = false;
};

}  // namespace klipo
