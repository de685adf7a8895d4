/*
 * Shows the one inspector section that fits the model's selection, below a header that names it.
 * Model signals are gathered into a deferred refresh, which chooses the section, fills the header,
 * finds or builds the section's view, updates it and swaps it in if it is not the current one.
 * Views that are swapped out are hidden and kept, so returning to a kind of section finds the same
 * widgets. Keyboard focus is moved out of a view before it is hidden.
 */
#include "editor/app/inspector/CompositionInspectorView.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "editor/app/editing/ChooserFolder.hpp"
#include "editor/app/inspector/InspectorControls.hpp"
#include "editor/app/inspector/InspectorSections.hpp"
#include "editor/design/ControlTheme.hpp"
#include "editor/design/Surfaces.hpp"
#include "editor/design/ThemeEnvironment.hpp"
#include "editor/design/ThemedLabel.hpp"
#include "editor/domain/models/CompositionEditorModel.hpp"

namespace klipo {

InspectorSelectionHeader::InspectorSelectionHeader(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->setSpacing(10);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = new ThemedLabel(QString(), Typography::font(TextStyle::headline));
    subtitle_ = new ThemedLabel(QString(), Typography::font(TextStyle::caption), &ControlTheme::secondaryColor);
    texts->addWidget(title_);
    texts->addWidget(subtitle_);
    // The labels joined this inner layout while it had no widget; adding it to the header's layout
    // is what makes the header their parent and owner.
    layout->addLayout(texts, 1);
    close_ = new SymbolButton(QStringLiteral("xmark.circle.fill"), QStringLiteral("Back to General"), 16);
    close_->setToolTip(QStringLiteral("Back to General (Esc)"));
    layout->addWidget(close_, 0, Qt::AlignVCenter);
    connect(close_, &QToolButton::clicked, this, &InspectorSelectionHeader::closeRequested);
}

// This name hides QWidget::show() for callers that hold this type, so making the header itself
// visible takes setVisible(true).
void InspectorSelectionHeader::show(const QString& title, const QString& subtitle, bool closable) {
    title_->setText(title);
    title_->setToolTip(Inspector::plainTooltip(title));
    subtitle_->setText(subtitle);
    close_->setVisible(closable);
}

QString InspectorSelectionHeader::title() const { return title_->text(); }
QString InspectorSelectionHeader::subtitle() const { return subtitle_->text(); }

ControlTheme CompositionInspectorView::columnTheme(const ControlTheme& theme) {
    // Works on a copy and replaces only the card style, so the caller's theme stays as it was and
    // all other values carry over.
    ControlTheme column = theme;
    column.card = CardStyle{SurfaceStyle::clear(), Color::clear(), 0, 0, Color::clear(), 0, 0, false, 4};
    return column;
}

CompositionInspectorView::CompositionInspectorView(CompositionEditorModel& model, const ControlTheme& theme,
                                                   QWidget* parent)
    : QWidget(parent), model_(model) {
    const ControlTheme column = columnTheme(theme);
    ControlTheme::setFor(this, column);
    OptionalColorScheme::apply(this, theme.forcedScheme);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    // The content follows the viewport's width, which matters because the horizontal bar is off: a
    // section whose minimum width exceeds the viewport is cut off with no bar to reach the rest.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(12);
    header_ = new InspectorSelectionHeader;
    stack->addWidget(header_);
    sections_ = new QVBoxLayout;
    sections_->setContentsMargins(0, 0, 0, 0);
    stack->addLayout(sections_);
    // Takes up the spare height, so a short section stays at the top.
    stack->addStretch(1);
    scroll_->setWidget(content);
    outer->addWidget(scroll_);
    // Only the model is changed here; the column follows when the model's signals queue a refresh.
    connect(header_, &InspectorSelectionHeader::closeRequested, this, [this] { model_.clearSelection(); });

    // Several signals of one model change make one refresh.
    auto queue = [this] {
        if (refreshQueued_) return;
        refreshQueued_ = true;
        // A zero timer fires once control is back in the event loop, so the refresh sees the model
        // after the whole change. With this as its context, the call is dropped if the column is
        // destroyed first.
        QTimer::singleShot(0, this, [this] {
            // Cleared before the refresh, so a signal raised during it queues another one instead
            // of being swallowed.
            refreshQueued_ = false;
            refresh();
        });
    };
    connect(&model_, &CompositionEditorModel::specChanged, this, queue);
    connect(&model_, &CompositionEditorModel::selectedSceneIndexChanged, this, queue);
    connect(&model_, &CompositionEditorModel::selectedLayerIndexChanged, this, queue);
    connect(&model_, &CompositionEditorModel::scene3DStashChanged, this, queue);
    connect(&model_, &CompositionEditorModel::contentSizesChanged, this, queue);
    // The first fill is made directly, as no signal has arrived yet; it also gives current_ its
    // first view.
    refresh();
}

InspectorSectionView* CompositionInspectorView::sectionFor(InspectorSection::Kind kind, std::size_t contentKind) {
    // Only layer views depend on the content kind. Using 0 for the others gives one general and
    // one scene view whatever the caller passes, while layers get one view per kind of content.
    const auto key = std::make_pair(int(kind), kind == InspectorSection::Kind::layer ? contentKind : 0);
    if (auto found = built_.find(key); found != built_.end()) return found->second;
    InspectorSectionView* view = nullptr;
    switch (kind) {
        case InspectorSection::Kind::general: view = new GeneralCompositionInspector(model_); break;
        case InspectorSection::Kind::scene: view = new BasicSceneInspector(model_); break;
        case InspectorSection::Kind::layer: view = new BasicLayerInspector(model_, contentKind); break;
    }
    // Their file dialogs first open beside the composition.
    for (FilePathField* field : view->findChildren<FilePathField*>())
        field->setDefaultFolder([&model = model_] { return ChooserFolder::compositionFolder(model.bundleURL()); });
    // Left alone, the focus of a removed scene's Delete button stays on it,
    // ready to delete the next scene.
    connect(view, &InspectorSectionView::removed, this, [this, view] { sendFocusHome(view); });
    // Starts hidden, so the new view does not appear next to the current one before refresh has
    // filled it and made the swap.
    view->setVisible(false);
    sections_->addWidget(view);
    built_[key] = view;
    return view;
}

void CompositionInspectorView::refresh() {
    const CompositionSpec& spec = model_.spec();
    section_ = InspectorSection::choose(spec, model_.selectedSceneIndex(), model_.selectedLayerIndex());
    header_->show(QString::fromStdString(section_.title), QString::fromStdString(section_.subtitle), section_.closable);
    std::size_t contentKind = 0;
    // The subscripts are unchecked: they rely on choose naming a layer section only for a scene
    // and layer that exist in this same spec.
    if (section_.kind == InspectorSection::Kind::layer)
        contentKind = spec.scenes[section_.scene].layers[section_.layer].content.value.index();
    InspectorSectionView* next = sectionFor(section_.kind, contentKind);
    // Needed even when the view stays the same, since moving from one scene to another reuses it
    // with a new index. Doing it before the swap means a view is filled before it appears.
    next->refresh(section_.scene, section_.layer);
    if (next != current_) {
        // Hidden with the focus, a section would pass it on to whatever
        // control follows it in the window, a destructive one included.
        if (current_) {
            sendFocusHome(current_);
            current_->setVisible(false);
        }
        next->setVisible(true);
        current_ = next;
    }
}

void CompositionInspectorView::sendFocusHome(const QWidget* from) {
    const QWidget* focused = QApplication::focusWidget();
    // Focus held outside the given widget is left alone, so a change of section does not pull the
    // user out of a control elsewhere in the window.
    if (!focused || !from->isAncestorOf(focused)) return;
    // The QPointer turns null when the home widget is destroyed, so a deleted home falls back to
    // the column, just as a hidden one does.
    QWidget* home = focusHome_ && focusHome_->isVisible() ? focusHome_.data() : this;
    home->setFocus(Qt::OtherFocusReason);
}

}  // namespace klipo
