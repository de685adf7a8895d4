/*
 * Supplies the small widgets and helpers from which the inspector's cards are put together:
 * captions, rows, colour conversion, a pop-up, a colour swatch and a file field. The widgets share
 * one contract: a setter called by the program changes what is shown and emits nothing, while a
 * user's action emits a signal (chosen, colorEdited, pathEdited) that the owner turns into an
 * edit. The swatch and the file field update themselves before they emit, so a handler that reads
 * them back sees the new value. Theme colours are resolved when something is drawn.
 */
#include "editor/app/inspector/InspectorControls.hpp"

#include <QColorDialog>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPainter>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>

#include "editor/app/editing/ChooserFolder.hpp"
#include "editor/design/ControlTheme.hpp"
#include "editor/design/Symbols.hpp"
#include "editor/design/ThemeEnvironment.hpp"
#include "editor/design/ThemedLabel.hpp"
#include "render/image/ImageFile.hpp"
#include "editor/domain/services/PathComponents.hpp"

namespace klipo {

namespace {
QColor toQColorFor(const RGBAColor& color) { return Inspector::toQColor(color); }
}  // namespace

namespace Inspector {

QStringList pictureExtensions() {
    QStringList list;
    for (const std::string& extension : ImageFile::extensions()) list << QString::fromStdString(extension);
    return list;
}

std::unique_ptr<PictureFileCheck> pictureFileCheck() {
    // Runs on a pool thread, which an exception must not leave. The message of a caught one is
    // returned as the answer, so a file that makes the reader throw shows up as a problem like any
    // other.
    auto read = [](const std::filesystem::path& file, std::stop_token stop) -> std::string {
        try {
            return ImageFile::check(file, stop);
        } catch (const std::exception& e) {
            return e.what();
        }
    };
    auto aside = [](std::function<void()> work) { QThreadPool::globalInstance()->start(std::move(work)); };
    auto back = [](std::function<void()> work) {
        // Queued on the application object, the work runs later on that object's thread, where
        // widgets may be touched. If the application object is already gone, the answer is
        // dropped.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
    };
    return std::make_unique<PictureFileCheck>(read, aside, back);
}

ThemedLabel* caption(const QString& text, QWidget* parent) {
    return new ThemedLabel(text, Typography::font(TextStyle::caption), &ControlTheme::secondaryColor, parent);
}

QWidget* divider(double opacity, QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    // A plain line is painted in the palette's foreground colour, so it follows light and dark by
    // itself; the effect only fades it. The line takes ownership of the effect.
    auto* effect = new QGraphicsOpacityEffect(line);
    effect->setOpacity(opacity);
    line->setGraphicsEffect(effect);
    return line;
}

// A null entry stands for a stretch: row({a, nullptr, b}) puts a at the left edge and b at the
// right.
QWidget* row(std::vector<QWidget*> widgets, int spacing, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* widget : widgets) {
        if (widget)
            layout->addWidget(widget, 0, Qt::AlignVCenter);
        else
            layout->addStretch(1);
    }
    return box;
}

QVBoxLayout* stack(QWidget* owner, int spacing) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QString plainTooltip(const QString& text) { return text.isEmpty() ? QString() : text.toHtmlEscaped(); }

QColor toQColor(const RGBAColor& color) { return QColor::fromRgbF(float(color.r), float(color.g), float(color.b), float(color.a)); }

QIcon symbolIcon(const QString& name, const QWidget* widget) {
    // The colour is resolved once and painted into the pixmap, so the icon does not follow a later
    // theme change; the caller has to build it again. The symbol fills a 24 by 24 square with a
    // margin of 4 on each side of the 32 by 32 pixmap.
    const QColor color = toQColor(ControlTheme::of(widget).labelColor.resolved(colorScheme(widget)));
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    Symbols::paint(painter, name, QRectF(4, 4, 24, 24), color);
    return QIcon(pixmap);
}

RGBAColor rgba(const QColor& color) {
    if (!color.isValid()) return RGBAColor::black;
    const QColor srgb = color.toRgb();
    float r, g, b, a;
    srgb.getRgbF(&r, &g, &b, &a);
    return {r, g, b, a};
}

}  // namespace Inspector

SymbolButton::SymbolButton(const QString& symbol, const QString& accessibleName, int size, QWidget* parent)
    : QToolButton(parent), symbol_(symbol), size_(size) {
    setAutoRaise(true);
    setAccessibleName(accessibleName);
    setCursor(Qt::PointingHandCursor);
    // Reachable with Tab, but a click does not take the focus away from a field being edited.
    setFocusPolicy(Qt::TabFocus);
}

void SymbolButton::setSymbol(const QString& symbol) {
    if (symbol == symbol_) return;
    symbol_ = symbol;
    update();
}

void SymbolButton::setColorRole(Color ControlTheme::*role) {
    role_ = role;
    update();
}

void SymbolButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ControlTheme theme = ControlTheme::of(this);
    // The role is a pointer to a member of the theme, looked up at each paint, so a theme change
    // needs a repaint and no stored colour. The factors below multiply the colour's own alpha: an
    // opaque tint is drawn at 0.4 when disabled and at 0.7 while pressed.
    QColor tint = toQColorFor((theme.*role_).resolved(colorScheme(this)));
    if (!isEnabled()) tint.setAlphaF(tint.alphaF() * 0.4f);
    if (isDown()) tint.setAlphaF(tint.alphaF() * 0.7f);
    // Centres the symbol whatever size the layout gives. At the size hint, a 16-pixel symbol sits
    // in a 22-pixel button with 3 pixels around it.
    const QRectF box((width() - size_) / 2.0, (height() - size_) / 2.0, size_, size_);
    Symbols::paint(painter, symbol_, box, tint);
}

Picker::Picker(const QString& label, std::vector<Row> rows, QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    if (!label.isEmpty()) {
        auto* title = new ThemedLabel(label, Typography::font(TextStyle::callout));
        title->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        title->setMinimumWidth(title->sizeHint().width());
        layout->addWidget(title);
    }
    box_ = new QComboBox(this);
    box_->setAccessibleName(label);
    // The column is narrow: long rows elide rather than widen it.
    box_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box_->setMinimumContentsLength(6);
    box_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    layout->addWidget(box_, 1);
    setRows(std::move(rows));
    // QComboBox emits activated only for a user's choice, also when the same row is picked again,
    // so changes made by setRows() and setSelection() never reach chosen. The index is checked
    // against rows_, which must stay in step with the box's items.
    connect(box_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < int(rows_.size())) emit chosen(rows_[std::size_t(index)].second);
    });
}

void Picker::setRows(std::vector<Row> rows) {
    if (rows == rows_) return;
    // Read before rows_ is replaced, because selection() looks up the box's index in rows_. The
    // tag, not the index, is restored at the end, so a row that moved stays selected and one that
    // vanished leaves none. The restore must come last, since the first item added to an empty box
    // becomes current.
    const QVariant current = selection();
    rows_ = std::move(rows);
    const QSignalBlocker blocker(box_);
    box_->clear();
    for (const auto& [label, tag] : rows_) box_->addItem(label, tag);
    setSelection(current);
}

void Picker::setSelection(const QVariant& value) {
    const QSignalBlocker blocker(box_);
    int found = -1;
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].second == value) found = int(i);
    box_->setCurrentIndex(found);
}

QVariant Picker::selection() const {
    const int index = box_->currentIndex();
    return index >= 0 && index < int(rows_.size()) ? rows_[std::size_t(index)].second : QVariant();
}

ColorWell::ColorWell(const QString& title, bool showsAlpha, QWidget* parent) : QWidget(parent), showsAlpha_(showsAlpha) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    if (!title.isEmpty()) layout->addWidget(new ThemedLabel(title, Typography::font(TextStyle::callout)));
    layout->addStretch(1);
    swatch_ = new QToolButton(this);
    swatch_->setAccessibleName(title.isEmpty() ? QStringLiteral("Colour") : title);
    swatch_->setFixedSize(44, 22);
    layout->addWidget(swatch_);
    connect(swatch_, &QToolButton::clicked, this, &ColorWell::choose);
    setColor(color_);
}

void ColorWell::setColor(const RGBAColor& color) {
    color_ = color;
    const QColor shown = Inspector::toQColor(color);
    // The colour is written as #AARRGGBB, so opaque red becomes #ffff0000 and a translucent colour
    // keeps its alpha in the swatch.
    swatch_->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: 1px solid rgba(128,128,128,0.5); "
                                          "border-radius: 5px; }")
                               .arg(shown.name(QColor::HexArgb)));
}

void ColorWell::choose() {
    // Kept by value for the rejected handler, which runs long after this method has returned:
    // open() does not wait for the dialog. The dialog belongs to the window and deletes itself on
    // closing; naming this well as the context of both connections ends them if the well goes
    // first.
    const RGBAColor original = color_;
    auto* dialog = new QColorDialog(Inspector::toQColor(color_), window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QColorDialog::ShowAlphaChannel, showsAlpha_);
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QColorDialog::currentColorChanged, this, [this](const QColor& picked) {
        RGBAColor value = Inspector::rgba(picked);
        // Without an alpha channel the dialog cannot report the stored transparency, so it is
        // carried over: a colour with alpha 0.5 keeps 0.5 whatever hue is picked.
        if (!showsAlpha_) value.a = color_.a;
        if (value == color_) return;
        setColor(value);
        emit colorEdited(value);
    });
    connect(dialog, &QDialog::rejected, this, [this, original] {
        // Cancelling an untouched dialog emits nothing and so causes no edit. After live changes
        // the original is sent out as one more edit.
        if (color_ == original) return;
        setColor(original);
        emit colorEdited(original);
    });
    dialog->open();
}

FilePathField::FilePathField(const QString& label, QStringList allowed, QWidget* parent)
    : QWidget(parent), allowed_(std::move(allowed)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(Inspector::caption(label));
    name_ = new QLabel(this);
    name_->setTextFormat(Qt::PlainText);
    name_->setFont(Typography::font(TextStyle::caption, -1, FontDesign::monospaced));
    name_->setMinimumWidth(40);
    // Ignored takes the text's own width out of the layout, so a long file name cannot widen the
    // column; refresh() elides it to the width it gets.
    name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(name_);
    problem_ = Inspector::caption(QStringLiteral("Could not be read"), this);
    problem_->setVisible(false);
    texts->addWidget(problem_);
    layout->addLayout(texts, 1);
    choose_ = new QPushButton(QStringLiteral("Choose\u2026"), this);
    choose_->setFont(Typography::font(TextStyle::caption));
    choose_->setAccessibleName(label + QStringLiteral(": Choose"));
    layout->addWidget(choose_);
    clear_ = new SymbolButton(QStringLiteral("xmark.circle"), QStringLiteral("Clear file"), 12, this);
    layout->addWidget(clear_);
    // The default chooser, used until setChooser() replaces it. It asks for the default folder at
    // each opening, so setDefaultFolder() may be called later and its answer may change. A
    // cancelled dialog leaves the remembered folder as it was.
    chooser_ = [this](const QStringList& allowed, QWidget* parent) {
        ChooserFolder& folders = ChooserFolder::files();
        const auto folder = folders.start(defaultFolder_ ? defaultFolder_() : std::nullopt);
        const QString chosen = choose(allowed, parent, folder ? QString::fromStdString(folder->string()) : QString());
        if (!chosen.isEmpty()) folders.chose(chosen.toStdString());
        return chosen;
    };
    connect(choose_, &QPushButton::clicked, this, [this] {
        const QString chosen = chooser_(allowed_, this);
        if (chosen.isEmpty()) return;
        setPath(chosen);
        emit pathEdited(chosen);
    });
    connect(clear_, &QToolButton::clicked, this, [this] {
        setPath(QString());
        emit pathEdited(QString());
    });
    refresh();
}

void FilePathField::setPath(const QString& path) {
    // Runs before the early return below, so that setting the same path again still updates the
    // problem line. An owner whose check answers late relies on this. An empty path is not checked
    // and clears the problem.
    const QString problem = check_ && !path.isEmpty() ? check_(path) : QString();
    problem_->setToolTip(problem);
    problem_->setVisible(!problem.isEmpty());
    if (path == path_ && !name_->text().isEmpty()) return;
    path_ = path;
    refresh();
}

QString FilePathField::shownName() const {
    if (path_.isEmpty()) return QStringLiteral("\u2014");
    return QString::fromStdString(lastPathComponent(path_.toStdString()));
}

void FilePathField::refresh() {
    const QString name = shownName();
    // Elides from the full name each time, so widening the field brings letters back. The floor of
    // 40 matches the label's minimum width.
    name_->setText(name_->fontMetrics().elidedText(name, Qt::ElideMiddle, std::max(name_->width(), 40)));
    name_->setToolTip(Inspector::plainTooltip(path_));
    clear_->setVisible(!path_.isEmpty());
}

void FilePathField::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    refresh();
}

// {"mov", "MP4"} gives "Files (*.mov *.MOV *.mp4 *.MP4)". An extension without letters is the same
// in both cases and is listed once.
QString FilePathField::filter(const QStringList& allowed) {
    QStringList patterns;
    for (const QString& extension : allowed) {
        patterns << QStringLiteral("*.") + extension.toLower();
        if (extension.toUpper() != extension.toLower()) patterns << QStringLiteral("*.") + extension.toUpper();
    }
    if (patterns.isEmpty()) return QString();
    return QStringLiteral("Files (%1)").arg(patterns.join(QLatin1Char(' ')));
}

QString FilePathField::choose(const QStringList& allowed, QWidget* parent, const QString& folder) {
    QFileDialog dialog(parent, QString(), folder);
    dialog.setFileMode(QFileDialog::ExistingFile);
    const QString nameFilter = filter(allowed);
    if (!nameFilter.isEmpty()) dialog.setNameFilter(nameFilter);
    // exec() blocks in its own event loop until the dialog closes, so the path can be returned
    // directly. Cancelling and an empty selection both give the empty string that callers take as
    // no choice.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return QFileInfo(dialog.selectedFiles().front()).absoluteFilePath();
}

}  // namespace klipo
