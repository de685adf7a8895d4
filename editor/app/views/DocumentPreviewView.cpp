/*
 * Shows the document's name, its video preview and a status line, one below the other. Changes of
 * the bundle, the status message or the error message all lead to refresh(), which reads the texts
 * anew from the model, so it does not matter which signal comes first. The constructor calls it
 * once to fill the labels.
 */
#include "editor/app/views/DocumentPreviewView.hpp"

#include <QPainter>
#include <QVBoxLayout>

#include "editor/app/views/VideoPreviewView.hpp"
#include "editor/design/ControlTheme.hpp"
#include "editor/design/Painting.hpp"
#include "editor/design/ThemeEnvironment.hpp"
#include "editor/design/ThemedLabel.hpp"
#include "editor/design/Typography.hpp"
#include "editor/domain/models/CompositionEditorModel.hpp"

namespace klipo {

DocumentPreviewView::DocumentPreviewView(CompositionEditorModel& model, PreviewPlayer* player, QWidget* parent)
    : QWidget(parent),
      model_(model),
      name_(new ThemedLabel({}, Typography::font(TextStyle::title2, QFont::Bold))),
      status_(new ThemedLabel({}, Typography::font(TextStyle::callout), &ControlTheme::secondaryColor)),
      preview_(new VideoPreviewView(player, Qt::black, 14)) {
    // The labels and the preview are created without a parent; adding them to this layout makes
    // them children of the view, which then deletes them.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(12);
    layout->addWidget(name_);
    // The stretch of 1 gives spare height to the preview.
    layout->addWidget(preview_, 1);
    layout->addWidget(status_);
    status_->setWordWrap(true);
    connect(&model_, &CompositionEditorModel::bundleURLChanged, this, &DocumentPreviewView::refresh);
    connect(&model_, &CompositionEditorModel::statusMessageChanged, this, &DocumentPreviewView::refresh);
    connect(&model_, &CompositionEditorModel::errorMessageChanged, this, &DocumentPreviewView::refresh);
    refresh();
}

QString DocumentPreviewView::nameText() const { return name_->text(); }
QString DocumentPreviewView::statusText() const { return status_->text(); }

void DocumentPreviewView::refresh() {
    name_->setText(QString::fromStdString(model_.documentName()));
    const auto& error = model_.errorMessage();
    // An error takes the place of the status message, in red; once it is gone, the status message
    // returns and no colour is set.
    status_->setText(QString::fromStdString(error ? *error : model_.statusMessage()));
    status_->setColor(error ? std::optional<Color>(Color::hex(0xFF3B30)) : std::nullopt);
}

void DocumentPreviewView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), qcolor(ControlTheme::theme().workspaceColor, colorScheme(this)));
}

}  // namespace klipo
