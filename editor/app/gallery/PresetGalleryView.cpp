/*
 * Builds the preset gallery window and ties its search field, library rows, card grid and detail
 * pane to one gallery model. Typing or choosing a row leads to refilter, which gives the grid a
 * new list computed from the model's items, the current filter and the search text. Activating a
 * card goes the other way: the grid's callback selects the item in the model, and the model's
 * change signal sets the grid's selection. The model is made before the widgets because the rows
 * count its items and the detail pane refers to it. Colours are read from the theme at paint time,
 * except for the search field's palette, which is refreshed on theme events.
 */
#include "editor/app/gallery/PresetGalleryView.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

#include "editor/design/ControlTheme.hpp"
#include "editor/design/Painting.hpp"
#include "editor/design/Surfaces.hpp"
#include "editor/design/Symbols.hpp"
#include "editor/design/ThemeEnvironment.hpp"
#include "editor/design/ThemedLabel.hpp"
#include "editor/domain/gallery/PresetGalleryModel.hpp"
#include "editor/domain/gallery/PresetGalleryPreviews.hpp"
#include "editor/app/gallery/GalleryFonts.hpp"
#include "editor/app/gallery/GalleryWidgets.hpp"
#include "editor/app/gallery/PresetGalleryDetailPane.hpp"
#include "editor/app/gallery/PresetGalleryGrid.hpp"
#include "player/playback/PlaybackEngine.hpp"
#include "player/qt/QtPlayback.hpp"

namespace klipo {

namespace {

// The length is passed along because a string_view need not end in a zero byte.
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// The header's badge: the accent gradient square with the stack symbol.
class Badge : public QWidget {
public:
    Badge() { setFixedSize(38, 38); }

protected:
    void paintEvent(QPaintEvent*) override {
        const ControlTheme theme = ControlTheme::of(this);
        const ColorScheme scheme = colorScheme(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient fill(0, 0, width(), height());
        fill.setColorAt(0, qcolor(theme.accent, scheme));
        fill.setColorAt(1, qcolor(theme.accentGradientEnd, scheme));
        p.fillPath(continuousRoundedRect(rect(), 10), fill);
        // The 18 pixel symbol sits 10 pixels in from each edge: 10 + 18 + 10 = 38.
        Symbols::paint(p, QStringLiteral("sparkles.rectangle.stack.fill"), QRectF(10, 10, 18, 18),
                       qcolor(theme.onAccent, scheme));
    }
};

class ClearButton : public QAbstractButton {
public:
    ClearButton() {
        setFixedSize(16, 16);
        setCursor(Qt::ArrowCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(QObject::tr("Clear"));
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // The Return helper sees the key first, and only what it does not take reaches the
        // button's own handling.
        if (!clickOnReturn(*this, event)) QAbstractButton::keyPressEvent(event);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor c = qcolor(ControlTheme::of(this).secondaryColor, colorScheme(this));
        Symbols::paint(p, QStringLiteral("xmark.circle.fill"), QRectF(rect()).adjusted(1, 1, -1, -1), c);
        if (hasFocus()) strokeInside(p, rect(), 8, 1.5, qcolor(ControlTheme::of(this).accent, colorScheme(this)));
    }
};

}  // namespace

// The count is fixed for the row's lifetime and does not follow later changes to the items.
PresetGallerySidebarRow::PresetGallerySidebarRow(PresetGalleryFilter filter, std::int64_t count, QWidget* parent)
    : QAbstractButton(parent), filter_(filter), count_(count) {
    setText(qs(PresetGalleryFilters::rawValue(filter)));
    // The count is painted separately and is not part of the button's text, so the spoken name has
    // to add it.
    setAccessibleName(QStringLiteral("%1, %2").arg(text()).arg(count));
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setFixedHeight(30);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PresetGallerySidebarRow::keyPressEvent(QKeyEvent* event) {
    if (!clickOnReturn(*this, event)) QAbstractButton::keyPressEvent(event);
}

// Paints the row by hand from left to right: symbol, label, count. The count is measured first so
// that the label can be shortened to the room that remains.
void PresetGallerySidebarRow::paintEvent(QPaintEvent*) {
    const ControlTheme theme = ControlTheme::of(this);
    const ColorScheme scheme = colorScheme(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool selected = isChecked();
    if (selected) {
        QLinearGradient fill(0, 0, 0, height());
        fill.setColorAt(0, qcolor(theme.accent, scheme));
        fill.setColorAt(1, qcolor(theme.accentGradientEnd, scheme));
        p.fillPath(continuousRoundedRect(rect(), 8), fill);
    }
    if (hasFocus()) strokeInside(p, rect(), 8, 1.5, qcolor(selected ? theme.onAccent : theme.accent, scheme));
    const QColor ink = qcolor(selected ? theme.onAccent : theme.labelColor, scheme);
    // The 14 pixel symbol is centred in an 18 pixel slot that starts at 10, hence the 2.
    // Vertically, 8 + 14 + 8 fills the row's fixed height of 30.
    Symbols::paint(p, qs(PresetGalleryFilters::symbol(filter_)), QRectF(10 + 2, 8, 14, 14), ink);
    const QFont font = galleryFont(13, QFont::Medium);
    p.setFont(font);
    p.setPen(ink);
    const QString number = QString::number(count_);
    const QFont countFont = galleryFont(TextStyle::caption, QFont::Normal);
    const double countWidth = QFontMetricsF(countFont).horizontalAdvance(number);
    // The label starts after margin, symbol slot and gap, 10 + 18 + 9 = 37, and leaves 6 pixels
    // before the count and 10 at the right edge. In a 190 pixel row with a 20 pixel count it gets
    // 190 - 37 - 10 - 20 - 6 = 127.
    const QRectF label(10 + 18 + 9, 0, width() - (10 + 18 + 9) - 10 - countWidth - 6, height());
    p.drawText(label, Qt::AlignVCenter | Qt::AlignLeft, QFontMetricsF(font).elidedText(text(), Qt::ElideRight, label.width()));
    QColor countColor = selected ? qcolor(theme.onAccent, scheme) : qcolor(theme.secondaryColor, scheme);
    if (selected) countColor.setAlphaF(countColor.alphaF() * 0.8f);
    p.setFont(countFont);
    p.setPen(countColor);
    p.drawText(QRectF(0, 0, width() - 10, height()), Qt::AlignVCenter | Qt::AlignRight, number);
}

// The context is handed to the scheduler, so it has to stay alive as long as the returned model.
// The constructor calls this when it is given no factory.
std::unique_ptr<PresetGalleryModel> PresetGalleryView::makeApplicationModel(QObject* context) {
    PresetGalleryModel::Dependencies d;
    d.scheduler = std::make_shared<QtEditorScheduler>(context);
    d.background = std::make_shared<ThreadPoolBackgroundWork>();
    d.player = std::shared_ptr<PreviewPlayer>(QtPlayback::makePlayer(QtPlayback::Options{false}));
    d.previews = std::make_shared<RenderedPresetGalleryPreviews>();
    return std::make_unique<PresetGalleryModel>(std::move(d));
}

// The order of the steps matters: the header creates search_ and clear_, the sidebar fills rows_,
// and the grid must exist before the first refilter, which uses both the search text and the grid.
PresetGalleryView::PresetGalleryView(const ModelFactory& makeModel, QWidget* parent)
    : QWidget(parent), context_(std::make_unique<QObject>()) {
    model_ = makeModel ? makeModel(context_.get()) : makeApplicationModel(context_.get());
    setObjectName(QString::fromLatin1(objectNameValue));
    setWindowTitle(tr("Motion Presets"));
    // Closing destroys the window, so open() makes a new one the next time instead of showing this
    // one again.
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(1040, 680);
    resize(1180, 760);
    const ControlTheme& theme = ControlTheme::theme();
    OptionalColorScheme::apply(this, theme.forcedScheme);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(12);
    column->addWidget(floatingPanelBackground(makeHeader(), theme));

    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    sidebar_ = floatingPanelBackground(makeSidebar(), theme);
    sidebar_->setMinimumWidth(170);
    sidebar_->setMaximumWidth(215);
    sidebar_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    row->addWidget(sidebar_);

    grid_ = new PresetGalleryGrid;
    grid_->setMinimumWidth(470);
    grid_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The grid does not mark the card itself. Its selection changes when the model reports the new
    // id through the connection made below.
    grid_->onActivate = [this](const PresetGalleryItem& item) { model_->select(item); };
    row->addWidget(grid_, 1);

    detail_ = new PresetGalleryDetailPane(*model_);
    auto* detailPanel = floatingPanelBackground(detail_, theme);
    detailPanel->setMinimumWidth(280);
    detailPanel->setMaximumWidth(420);
    detailPanel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    row->addWidget(detailPanel);
    column->addLayout(row, 1);

    connect(model_.get(), &PresetGalleryModel::selectedIDChanged, this,
            [this] { grid_->setSelectedID(model_->selectedID()); });
    // Fills the grid for the first time; until now it has held no items.
    refilter();
    refreshSearchColors();

    // The tab order is search, clear button, the rows from top to bottom, then the grid. Each call
    // places one widget after another, so the chain is built pair by pair. The clear button is
    // passed over while hidden.
    setTabOrder(search_, clear_);
    QWidget* previous = clear_;
    for (auto* r : rows_) {
        setTabOrder(previous, r);
        previous = r;
    }
    setTabOrder(previous, grid_);

    // As the editor's other secondary windows: Escape and the desktop's close
    // shortcut, Ctrl+W among them, close it. One shortcut per key: two for
    // the same key would be ambiguous and neither would act.
    QList<QKeySequence> closeKeys = QKeySequence::keyBindings(QKeySequence::Close);
    // These two are added whatever the platform's own list holds. If that list already has Ctrl+W,
    // the loop below skips the second one.
    closeKeys << QKeySequence(Qt::CTRL | Qt::Key_W) << QKeySequence(Qt::Key_Escape);
    QList<QKeySequence> made;
    for (const QKeySequence& key : closeKeys) {
        if (made.contains(key)) continue;
        made << key;
        connect(new QShortcut(key, this), &QShortcut::activated, this, &QWidget::close);
    }
}

// The body runs while the model and the child widgets all still exist. Afterwards the members go,
// model_ before context_ because it is declared later, and only then does QWidget delete its
// children, the detail pane among them.
PresetGalleryView::~PresetGalleryView() {
    // The window is going away: the preview ends and the player lets go of
    // the pane before either is destroyed.
    model_->stop();
    detail_->previewBox().setPlayer(nullptr);
}

// An existing window is found by type and object name among the top-level widgets, so no pointer
// to it has to be kept or cleared when it closes. In that case makeModel is not used.
PresetGalleryView* PresetGalleryView::open(const ModelFactory& makeModel) {
    PresetGalleryView* gallery = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<PresetGalleryView*>(window);
            found && found->objectName() == QLatin1String(objectNameValue))
            gallery = found;
    if (!gallery) gallery = new PresetGalleryView(makeModel);
    gallery->show();
    gallery->raise();
    gallery->activateWindow();
    return gallery;
}

// Creates search_ and clear_ as a side effect, so it must run before anything reads the query. The
// caller places the returned widget in a panel.
QWidget* PresetGalleryView::makeHeader() {
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 11, 16, 11);
    row->setSpacing(12);
    row->addWidget(new Badge);
    row->addWidget(new ThemedLabel(tr("Motion Presets"), galleryFont(17, QFont::DemiBold), &ControlTheme::labelColor));
    row->addStretch(1);

    auto* chrome = new ControlChromeBox;
    chrome->setFixedHeight(30);
    auto* field = new QHBoxLayout(chrome);
    field->setContentsMargins(10, 0, 10, 0);
    field->setSpacing(7);
    field->addWidget(new SymbolView(QStringLiteral("magnifyingglass"), 13));
    search_ = new QLineEdit;
    search_->setFrame(false);
    search_->setPlaceholderText(tr("Search presets"));
    search_->setFixedWidth(190);
    search_->setAttribute(Qt::WA_MacShowFocusRect, false);
    // A transparent field lets the surrounding chrome box show as its background.
    search_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    search_->setAccessibleName(tr("Search presets"));
    field->addWidget(search_);
    auto* clear = new ClearButton;
    clear_ = clear;
    clear_->hide();
    field->addWidget(clear_);
    row->addWidget(chrome);

    // Typing, setQuery and the clear button all change the text and so end up here. The grid does
    // not exist yet when this is connected, which works because the signal comes only with a later
    // change of text.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        clear_->setVisible(!text.isEmpty());
        refilter();
    });
    connect(clear_, &QAbstractButton::clicked, this, [this] { search_->clear(); });
    return header;
}

// Makes one row for each filter, in the order of allCases, so rows_ and allCases share their
// indexes. The counts cover the model's whole list and are not narrowed by the search text.
QWidget* PresetGalleryView::makeSidebar() {
    auto* sidebar = new QWidget;
    auto* column = new QVBoxLayout(sidebar);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(4);
    auto* title = new ThemedLabel(QStringLiteral("LIBRARY"), galleryFont(TextStyle::caption2, QFont::DemiBold, 1.2),
                                  &ControlTheme::secondaryColor);
    title->setContentsMargins(10, 0, 10, 4);
    column->addWidget(title);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const PresetGalleryFilter filter = PresetGalleryFilters::allCases[i];
        rows_[i] = new PresetGallerySidebarRow(filter, count(model_->items(), filter));
        // The button group is kept exclusive by hand: this sets the initial check, and setFilter
        // moves it from then on.
        rows_[i]->setChecked(filter == filter_);
        connect(rows_[i], &QAbstractButton::clicked, this, [this, filter] { setFilter(filter); });
        column->addWidget(rows_[i]);
    }
    column->addStretch(1);
    return sidebar;
}

// A filter without a row gives the first row. The rows must have been made, since the pointers
// start out null.
PresetGallerySidebarRow& PresetGalleryView::row(PresetGalleryFilter filter) const {
    for (auto* r : rows_)
        if (r->filter() == filter) return *r;
    return *rows_.front();
}

void PresetGalleryView::setFilter(PresetGalleryFilter filter) {
    // Runs even when the filter is unchanged: clicking a checkable button toggles it, so a click
    // on the current row would otherwise leave it unchecked.
    for (auto* r : rows_) r->setChecked(r->filter() == filter);
    if (filter == filter_) return;
    filter_ = filter;
    refilter();
}

QString PresetGalleryView::query() const { return search_->text(); }
void PresetGalleryView::setQuery(const QString& text) { search_->setText(text); }

// Rebuilds the grid's list from scratch. The model's selection is left alone, so a selected item
// that the filter hides shows as selected again once it is back in the list.
void PresetGalleryView::refilter() {
    grid_->setItems(filteredItems(model_->items(), filter_, search_->text().toStdString()));
    grid_->setSelectedID(model_->selectedID());
}

// The plain line edit takes its text colours from the theme, not the platform.
void PresetGalleryView::refreshSearchColors() {
    const ControlTheme theme = ControlTheme::of(this);
    const ColorScheme scheme = colorScheme(this);
    QPalette palette = search_->palette();
    palette.setColor(QPalette::Text, qcolor(theme.labelColor, scheme));
    palette.setColor(QPalette::PlaceholderText, qcolor(theme.secondaryColor, scheme));
    search_->setPalette(palette);
}

// The new palette is set on the search field and not on this window, so refreshing the colours
// here does not bring the same event back to this handler.
bool PresetGalleryView::event(QEvent* event) {
    if (event->type() == ThemeEvent::type() || event->type() == QEvent::PaletteChange) refreshSearchColors();
    return QWidget::event(event);
}

void PresetGalleryView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // This colour shows in the gaps between the panels and behind the cards, because the grid's
    // viewport does not fill its own background.
    p.fillRect(rect(), qcolor(ControlTheme::of(this).workspaceColor, colorScheme(this)));
}

}  // namespace klipo
