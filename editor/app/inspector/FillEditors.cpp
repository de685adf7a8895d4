/*
 * Edits a background fill as a solid colour, a gradient or an image. No editor keeps a copy of the
 * value: a handler reads it through the binding, changes a part and hands the whole back. The fill
 * editor builds the bindings of the gradient and image editors on top of its own, so their edits
 * arrive as complete fills. The handlers do not update the controls themselves; that happens in
 * refresh, which reads the value again and pushes it into them.
 */
#include "editor/app/inspector/FillEditors.hpp"

#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/theme/BackgroundCatalog.hpp"
#include "editor/app/editing/InspectorRules.hpp"
#include "editor/app/inspector/InspectorControls.hpp"
#include "editor/design/ScrubField.hpp"
#include "editor/design/ThemedSegmented.hpp"

namespace klipo {

GradientEditor::GradientEditor(EditorBinding<LinearGradient> gradient, QWidget* parent)
    : QWidget(parent), gradient_(std::move(gradient)) {
    auto* layout = Inspector::stack(this, 8);
    angle_ = new ScrubField(QStringLiteral("Angle"), 0, {0, 360}, QStringLiteral("%.0f°"));
    layout->addWidget(angle_, 0, Qt::AlignLeft);
    connect(angle_, &ScrubField::valueEdited, this, [this](double value) {
        // Reading the gradient afresh keeps the stops as they are now, not as they were when the
        // handler was connected.
        LinearGradient g = gradient_.get();
        g.angleDegrees = value;
        gradient_.set(g);
    });
    // The stops get a container of their own, so rows that refresh appends later still land above
    // the Add Stop button.
    auto* stops = new QWidget(this);
    stopsLayout_ = Inspector::stack(stops, 8);
    layout->addWidget(stops);
    add_ = new QPushButton(QStringLiteral("Add Stop"), this);
    add_->setFlat(true);
    add_->setFont(Typography::font(TextStyle::caption));
    add_->setAccessibleName(QStringLiteral("Add Stop"));
    layout->addWidget(add_, 0, Qt::AlignLeft);
    connect(add_, &QPushButton::clicked, this, [this] { gradient_.set(FillEditing::addingStop(gradient_.get())); });
    refresh();
}

void GradientEditor::editStop(std::size_t index, const std::function<void(GradientStop&)>& change) {
    LinearGradient g = gradient_.get();
    // A row stays visible until the next refresh, so its stop may already be gone when an edit
    // arrives; such an edit is dropped.
    if (index >= g.stops.size()) return;
    change(g.stops[index]);
    gradient_.set(g);
}

// Grows the rows to the number of stops, then fills or hides each. Rows are never deleted: going
// from 4 stops to 2 hides the last two, and a later third stop reuses the third row.
void GradientEditor::refresh() {
    const LinearGradient g = gradient_.get();
    angle_->setValue(g.angleDegrees);
    while (rows_.size() < g.stops.size()) {
        // The handlers capture this position by value, so a row belongs to a place in the list and
        // not to a particular stop. After the second of four stops is removed, rows two and three
        // show what were stops three and four.
        const std::size_t index = rows_.size();
        StopRow row{};
        row.color = new ColorWell(QString(), true);
        row.color->swatch()->setAccessibleName(QStringLiteral("Stop %1 colour").arg(index + 1));
        row.location = new ScrubField(QStringLiteral("Stop"), 0, {0, 1});
        row.remove = new SymbolButton(QStringLiteral("minus.circle"), QStringLiteral("Remove stop %1").arg(index + 1), 12);
        row.row = Inspector::row({row.color, row.location, nullptr, row.remove});
        stopsLayout_->addWidget(row.row);
        connect(row.color, &ColorWell::colorEdited, this,
                [this, index](const RGBAColor& color) { editStop(index, [&](GradientStop& s) { s.color = color; }); });
        connect(row.location, &ScrubField::valueEdited, this, [this, index](double value) {
            // Clamped again before storing, whatever the field delivers: 1.2 would be stored as 1.
            editStop(index, [&](GradientStop& s) { s.location = ClosedRange{0, 1}.clamp(value); });
        });
        connect(row.remove, &QToolButton::clicked, this, [this, index] {
            // An empty result means the stop was not removed, and then no model edit is made.
            if (auto removed = FillEditing::removingStop(gradient_.get(), index)) gradient_.set(*removed);
        });
        rows_.push_back(row);
    }
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const bool shown = i < g.stops.size();
        rows_[i].row->setVisible(shown);
        if (!shown) continue;
        rows_[i].color->setColor(g.stops[i].color);
        rows_[i].location->setValue(g.stops[i].location);
        // Removal needs at least three stops, so the buttons cannot take a gradient below two.
        rows_[i].remove->setEnabled(g.stops.size() >= 3);
    }
}

ImageFillEditor::ImageFillEditor(EditorBinding<BackgroundImage> image, QWidget* parent)
    : QWidget(parent), image_(std::move(image)) {
    auto* layout = Inspector::stack(this, 8);
    file_ = new FilePathField(QStringLiteral("Image"), Inspector::pictureExtensions());
    layout->addWidget(file_);
    // The empty tag stands for no bundled image in both directions: the handler below turns it
    // into an absent id, and refresh turns an absent id back into it.
    std::vector<Picker::Row> rows = {{QStringLiteral("None"), QString()}};
    for (const BundledBackground& row : BackgroundCatalog::all())
        rows.emplace_back(QString::fromStdString(row.displayName), QString::fromStdString(row.id));
    bundled_ = new Picker(QStringLiteral("Bundled"), rows);
    layout->addWidget(bundled_);
    connect(file_, &FilePathField::pathEdited, this, [this](const QString& path) {
        BackgroundImage value = image_.get();
        // An emptied field is stored as an absent path, not as an empty one; refresh tests for
        // presence, so an empty string would keep the bundled picker disabled.
        value.path = path.isEmpty() ? std::nullopt : std::optional(path.toStdString());
        image_.set(value);
    });
    connect(bundled_, &Picker::chosen, this, [this](const QVariant& tag) {
        BackgroundImage value = image_.get();
        const QString id = tag.toString();
        value.bundledID = id.isEmpty() ? std::nullopt : std::optional(id.toStdString());
        image_.set(value);
    });
    refresh();
}

void ImageFillEditor::refresh() {
    const BackgroundImage value = image_.get();
    file_->setPath(QString::fromStdString(value.path.value_or("")));
    bundled_->setSelection(QString::fromStdString(value.bundledID.value_or("")));
    // A file path locks the bundled choice without erasing it, so the earlier id is still there
    // and can be changed again once the path is cleared.
    bundled_->setEnabled(!value.path);
}

BackgroundFillEditor::BackgroundFillEditor(EditorBinding<BackgroundFill> fill, QWidget* parent)
    : QWidget(parent), fill_(std::move(fill)) {
    auto* layout = Inspector::stack(this, 8);
    using Kind = FillEditing::Kind;
    // Each segment carries its kind as an integer, which the handler casts back. Nothing is
    // selected until the refresh at the end of the constructor.
    kinds_ = new ThemedSegmented({{QStringLiteral("Solid"), int(Kind::solid)},
                                  {QStringLiteral("Gradient"), int(Kind::gradient)},
                                  {QStringLiteral("Image"), int(Kind::image)}},
                                 QVariant());
    layout->addWidget(kinds_);
    connect(kinds_, &ThemedSegmented::selectionEdited, this, [this](const QVariant& value) {
        // The current fill is passed along with the wanted kind; when no fill comes back, the
        // model is not touched.
        if (auto next = FillEditing::switchKind(fill_.get(), Kind(value.toInt()))) fill_.set(*next);
    });
    solid_ = new ColorWell(QStringLiteral("Colour"), true);
    layout->addWidget(solid_);
    connect(solid_, &ColorWell::colorEdited, this,
            [this](const RGBAColor& color) { fill_.set(BackgroundFill::solid(color)); });
    // The gradient editor calls this getter from its own constructor, whatever the kind of fill,
    // so another kind must yield a default gradient. The fill is held in a local because
    // asGradient gives a pointer, and the gradient is copied out before that local goes.
    gradient_ = new GradientEditor({[this] {
                                        const BackgroundFill f = fill_.get();
                                        return f.asGradient() ? *f.asGradient() : LinearGradient{};
                                    },
                                    [this](LinearGradient g) { fill_.set(BackgroundFill::gradient(std::move(g))); }});
    layout->addWidget(gradient_);
    // Same arrangement as for the gradient: a fill of another kind reads as a default image, and
    // each edit is wrapped into a whole fill.
    image_ = new ImageFillEditor({[this] {
                                      const BackgroundFill f = fill_.get();
                                      return f.asImage() ? *f.asImage() : BackgroundImage{};
                                  },
                                  [this](BackgroundImage i) { fill_.set(BackgroundFill::image(std::move(i))); }});
    layout->addWidget(image_);
    refresh();
}

void BackgroundFillEditor::refresh() {
    const BackgroundFill fill = fill_.get();
    const auto kind = FillEditing::kindOf(fill);
    kinds_->setSelection(int(kind));
    solid_->setVisible(kind == FillEditing::Kind::solid);
    gradient_->setVisible(kind == FillEditing::Kind::gradient);
    image_->setVisible(kind == FillEditing::Kind::image);
    // Only the controls of the current kind are updated. The hidden ones may hold old values,
    // which is harmless to the display because a refresh that shows them also fills them.
    if (const auto* color = fill.asSolid()) solid_->setColor(*color);
    if (fill.asGradient()) gradient_->refresh();
    if (fill.asImage()) image_->refresh();
}

}  // namespace klipo
