/*
 * Paints a scrolling grid of preset cards in a single viewport and turns pointer and key input
 * into hover, focus and activation. Card positions are recomputed from the viewport width and card
 * count whenever they are needed, then shifted by the scroll bar, so painting, hit testing and
 * accessibility share one geometry. Selection and hover are tracked by item id, while the focus
 * ring and a pending press are tracked by index. Changes only mark the affected card's area for
 * repaint, and a short timer runs while a hover fade is in progress. Screen readers reach the
 * cards through interface objects that look each item up by index.
 */
#include "editor/app/gallery/PresetGalleryGrid.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QPointer>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>

#include <cmath>

#include "editor/design/ControlTheme.hpp"
#include "editor/design/Painting.hpp"
#include "editor/design/ThemeEnvironment.hpp"
#include "editor/domain/gallery/PresetGalleryItem.hpp"
#include "editor/app/galleryrules/PresetGalleryTexts.hpp"
#include "editor/app/gallery/GalleryWidgets.hpp"

namespace klipo {

namespace {

constexpr double hoverSeconds = 0.14;

// Ease-out: fast at first, settling at the end.
double easeOut(double t) { return 1 - (1 - t) * (1 - t) * (1 - t); }

QString key(const std::string& id) { return QString::fromStdString(id); }

// A card as assistive technology sees it: a button named "<title>,
// <duration>", selected while it is the gallery's selection.
class CardAccessible final : public QAccessibleInterface {
public:
    // Keeps an index rather than an item, so the same object describes whatever card stands at
    // that place after the list changes.
    CardAccessible(PresetGalleryGrid* grid, std::size_t index) : grid_(grid), index_(index) {}
    // False once the grid is destroyed or the list has become too short for this index; text, rect
    // and state check it before touching an item.
    bool isValid() const override { return grid_ && index_ < grid_->items().size(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return grid_ ? grid_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(grid_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        if (!isValid()) return {};
        const auto& item = *grid_->items()[index_];
        if (t == QAccessible::Name) return QString::fromStdString(PresetGalleryTexts::accessibilityLabel(item));
        if (t == QAccessible::Description) return QString::fromStdString(PresetGalleryTexts::tooltip(item));
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    // Cards are placed in viewport coordinates, while accessibility wants screen coordinates, so
    // the corner is mapped through the viewport.
    QRect rect() const override {
        if (!isValid()) return {};
        const QRect r = grid_->cardRect(index_).toAlignedRect();
        return QRect(grid_->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) return s;
        s.focusable = true;
        s.selectable = true;
        s.selected = grid_->isSelected(index_);
        s.focused = grid_->hasFocus() && grid_->currentIndex() == long(index_);
        return s;
    }

private:
    QPointer<PresetGalleryGrid> grid_;
    std::size_t index_;
};

class GridAccessible final : public QAccessibleWidget {
public:
    explicit GridAccessible(PresetGalleryGrid* grid) : QAccessibleWidget(grid, QAccessible::List) {}
    int childCount() const override { return int(grid()->items().size()); }
    // Card interfaces are made on first request and kept by id. They are rebuilt only when the
    // number of cards changes, since each one reads its item by index at call time and an equally
    // long new list needs no new objects.
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) return nullptr;
        // The method is const in Qt's interface, yet it has to fill the cache.
        auto& cards = const_cast<GridAccessible*>(this)->cards_;
        if (cards.size() != grid()->items().size()) {
            for (auto id : cards) QAccessible::deleteAccessibleInterface(id);
            cards.clear();
            for (std::size_t i = 0; i < grid()->items().size(); ++i)
                cards.push_back(QAccessible::registerAccessibleInterface(new CardAccessible(grid(), i)));
        }
        return QAccessible::accessibleInterface(cards[std::size_t(index)]);
    }
    // Goes through child(), which fills the cache if needed and returns the same registered
    // pointer for an index, so comparing pointers is enough.
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (int i = 0; i < childCount(); ++i)
            if (this->child(i) == child) return i;
        return -1;
    }
    // The cards have no QObject whose end would release their interfaces, so they are unregistered
    // here.
    ~GridAccessible() override {
        for (auto id : cards_) QAccessible::deleteAccessibleInterface(id);
    }

private:
    PresetGalleryGrid* grid() const { return static_cast<PresetGalleryGrid*>(widget()); }
    std::vector<QAccessible::Id> cards_;
};

// Returning null for other classes lets Qt go on to its other factories.
QAccessibleInterface* gridAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String("klipo::PresetGalleryGrid"))
        if (auto* grid = qobject_cast<PresetGalleryGrid*>(object)) return new GridAccessible(grid);
    return nullptr;
}

}  // namespace

bool PresetGalleryGrid::isSelected(std::size_t index) const {
    return index < items_.size() && selectedID_ && *selectedID_ == items_[index]->id;
}

PresetGalleryGrid::PresetGalleryGrid(QWidget* parent)
    : QAbstractScrollArea(parent), hoverTimer_(new QTimer(this)),
      empty_(new UnavailableContentView(tr("No Presets"), QStringLiteral("magnifyingglass"),
                                        tr("Try a different search or library filter."), this)) {
    // Before anything asks for this grid's interface, which is then kept.
    QAccessible::installFactory(gridAccessible);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, move events would arrive only while a button is held and hover would not
    // work.
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setAccessibleName(tr("Presets"));
    verticalScrollBar()->setSingleStep(40);
    // At 8 ms a tick, a 0.14 second fade gets about 17 steps.
    hoverTimer_->setInterval(8);
    connect(hoverTimer_, &QTimer::timeout, this, &PresetGalleryGrid::tickHover);
    empty_->hide();
}

PresetGalleryGrid::~PresetGalleryGrid() = default;

void PresetGalleryGrid::setItems(std::vector<const PresetGalleryItem*> items) {
    items_ = std::move(items);
    empty_->setVisible(items_.empty());
    hoveredID_.reset();
    // A ring index beyond the new list falls back to the first card, or to -1 when the list is
    // empty: with index 7 and 5 new items it becomes 0. An index that still fits is kept, even
    // though another item may now stand there.
    if (current_ >= long(items_.size())) current_ = items_.empty() ? -1 : 0;
    updateScrollRange();
    viewport()->update();
}

// Repaints the card that loses the selection and the one that gains it. An id that is not in the
// current list is kept and matches no card until a list containing it is set.
void PresetGalleryGrid::setSelectedID(std::optional<std::string> id) {
    if (id == selectedID_) return;
    if (selectedID_) updateCardByID(*selectedID_);
    selectedID_ = std::move(id);
    if (selectedID_) updateCardByID(*selectedID_);
}

PresetGalleryGridLayout PresetGalleryGrid::layout() const {
    return PresetGalleryGridLayout(viewport()->width(), items_.size());
}

// Takes the scroll offset away from the content position: a card at y 500 with the bar at 300 is
// at y 200 in the viewport.
QRectF PresetGalleryGrid::cardRect(std::size_t index) const {
    const auto r = layout().cardRect(index);
    return QRectF(r.x, r.y - verticalScrollBar()->value(), r.width, r.height);
}

// Progress of the card's fade between its start and target values, 0 for a card without an entry.
// After 70 ms of a fade from 0 to 1, t is 0.5 and the eased result is 0.875. Past the end t stays
// at 1, so the target value holds.
double PresetGalleryGrid::hoverAmount(const std::string& id) const {
    auto it = hover_.find(key(id));
    if (it == hover_.end()) return 0;
    const double t = std::min(1.0, it->clock.elapsed() / 1000.0 / hoverSeconds);
    return it->from + (it->to - it->from) * easeOut(t);
}

void PresetGalleryGrid::updateScrollRange() {
    const auto l = layout();
    verticalScrollBar()->setPageStep(viewport()->height());
    // The content height is rounded up so its last fraction of a pixel can be reached: 1200.4 in a
    // 700 pixel viewport gives a maximum of 501. Content that fits gives 0.
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(l.contentHeight)) - viewport()->height()));
}

void PresetGalleryGrid::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
    empty_->setGeometry(rect());
}

// Moves what is painted and paints only the strip that comes into view.
void PresetGalleryGrid::scrollContentsBy(int dx, int dy) { viewport()->scroll(dx, dy); }

void PresetGalleryGrid::paintEvent(QPaintEvent* event) {
    QPainter p(viewport());
    const ControlTheme theme = ControlTheme::of(this);
    const ColorScheme scheme = colorScheme(this);
    const auto l = layout();
    const double reach = PresetGalleryCardPainter::paintReach(theme);
    const double top = verticalScrollBar()->value();
    const QRect dirty = event->rect();
    // Converts the dirty strip to content coordinates and widens it by the reach, because a card
    // paints beyond its own rectangle. With the bar at 300, a dirty top of 20, height 100 and
    // reach 12, the range asked for is 308 to 432.
    const auto range = l.visible(top + dirty.top() - reach, dirty.height() + 2 * reach, items_.size());
    lastPainted_ = 0;
    for (std::size_t i = range.begin; i < range.end; ++i) {
        const QRectF r = cardRect(i);
        // The range was picked by vertical position, so cards beside a narrow dirty area are
        // dropped here.
        if (!r.adjusted(-reach, -reach, reach, reach).intersects(dirty)) continue;
        const PresetGalleryItem& item = *items_[i];
        PresetGalleryCardPainter::State state;
        state.selected = selectedID_ && *selectedID_ == item.id;
        state.hover = hoverAmount(item.id);
        painter_.paint(p, r, item, state, theme, scheme, devicePixelRatioF());
        if (hasFocus() && long(i) == current_) {
            p.setRenderHint(QPainter::Antialiasing);
            // The ring lies 4 pixels outside the card, and its radius grows by the same 4 so that
            // its corners follow the card's.
            strokeInside(p, r.adjusted(-4, -4, 4, 4), PresetGalleryCardPainter::cornerRadius + 4, 2,
                         qcolor(theme.accent, scheme));
        }
        ++lastPainted_;
    }
}

long PresetGalleryGrid::indexAt(const QPoint& point) const {
    return layout().indexAt(point.x(), point.y() + verticalScrollBar()->value(), items_.size());
}

// An index of -1 or past the end does nothing, so callers may pass an unset current card. The
// extra 6 pixels cover the focus ring.
void PresetGalleryGrid::updateCard(long index) {
    if (index < 0 || index >= long(items_.size())) return;
    const double reach = PresetGalleryCardPainter::paintReach(ControlTheme::of(this)) + 6;
    viewport()->update(cardRect(std::size_t(index)).adjusted(-reach, -reach, reach, reach).toAlignedRect());
}

void PresetGalleryGrid::updateCardByID(const std::string& id) {
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i]->id == id) return updateCard(long(i));
}

// Fades the card being left back to 0 and the newly hovered one up to 1; -1 means no card. Moves
// within the same card return early, so they don't restart its fade.
void PresetGalleryGrid::setHovered(long index) {
    std::optional<std::string> id;
    if (index >= 0) id = items_[std::size_t(index)]->id;
    if (id == hoveredID_) return;
    auto animate = [this](const std::string& cardID, double to) {
        Hover h;
        // Starting from the amount shown right now keeps a fade that is reversed halfway from
        // jumping.
        h.from = hoverAmount(cardID);
        h.to = to;
        h.clock.start();
        hover_.insert(key(cardID), h);
    };
    if (hoveredID_) animate(*hoveredID_, 0);
    if (id) animate(*id, 1);
    hoveredID_ = id;
    if (!hoverTimer_->isActive()) hoverTimer_->start();
    if (id) {
        const auto& item = *items_[std::size_t(index)];
        viewport()->setToolTip(QString::fromStdString(PresetGalleryTexts::tooltip(item)));
        viewport()->setCursor(Qt::PointingHandCursor);
    } else {
        viewport()->setToolTip({});
        viewport()->unsetCursor();
    }
}

// Repaints each card that has an entry. A finished fade to 0 is erased, as a missing entry also
// reads as 0, while a finished fade to 1 stays so the hovered card keeps its look. The timer stops
// once nothing is moving.
void PresetGalleryGrid::tickHover() {
    bool running = false;
    for (auto it = hover_.begin(); it != hover_.end();) {
        const std::string id = it.key().toStdString();
        updateCardByID(id);
        if (it->clock.elapsed() / 1000.0 >= hoverSeconds) {
            if (it->to == 0) {
                it = hover_.erase(it);
                continue;
            }
        } else {
            running = true;
        }
        ++it;
    }
    if (!running) hoverTimer_->stop();
}

void PresetGalleryGrid::mouseMoveEvent(QMouseEvent* event) { setHovered(indexAt(event->position().toPoint())); }

void PresetGalleryGrid::leaveEvent(QEvent* event) {
    setHovered(-1);
    QAbstractScrollArea::leaveEvent(event);
}

void PresetGalleryGrid::mousePressEvent(QMouseEvent* event) {
    // Only a left press on a card arms a click; a press elsewhere or with another button leaves
    // -1, which no release can match.
    pressed_ = event->button() == Qt::LeftButton ? indexAt(event->position().toPoint()) : -1;
    if (pressed_ >= 0) setCurrent(pressed_);
}

void PresetGalleryGrid::mouseReleaseEvent(QMouseEvent* event) {
    const long index = indexAt(event->position().toPoint());
    // The release must land on the pressed card: pressing card 3 and releasing over card 4
    // activates nothing.
    if (event->button() == Qt::LeftButton && index >= 0 && index == pressed_ && onActivate)
        onActivate(*items_[std::size_t(index)]);
    pressed_ = -1;
}

void PresetGalleryGrid::setCurrent(long index) {
    if (index == current_) return;
    const long before = current_;
    current_ = index;
    updateCard(before);
    updateCard(current_);
    if (current_ >= 0) {
        const QRectF r = cardRect(std::size_t(current_));
        auto* bar = verticalScrollBar();
        // Scrolls just far enough to show the whole card plus a margin of about 8 pixels. A top at
        // -30.5 moves the bar by -31 - 8 = -39, which puts the card at 8.5.
        if (r.top() < 0) bar->setValue(bar->value() + int(std::floor(r.top())) - 8);
        else if (r.bottom() > viewport()->height())
            bar->setValue(bar->value() + int(std::ceil(r.bottom() - viewport()->height())) + 8);
        setAccessibleDescription(QString::fromStdString(PresetGalleryTexts::accessibilityLabel(*items_[std::size_t(current_)])));
    }
}

void PresetGalleryGrid::keyPressEvent(QKeyEvent* event) {
    if (items_.empty()) return QAbstractScrollArea::keyPressEvent(event);
    const long columns = long(layout().columns), last = long(items_.size()) - 1;
    // With no current card, movement counts from the first one.
    const long at = std::max(0L, current_);
    switch (event->key()) {
        case Qt::Key_Left: setCurrent(std::max(0L, at - 1)); return;
        case Qt::Key_Right: setCurrent(std::min(last, at + 1)); return;
        // Up in the top row stays put, whereas Down stops at the last card: with 4 columns and 10
        // cards, Down from 7 goes to min(9, 11) = 9.
        case Qt::Key_Up: setCurrent(at - columns >= 0 ? at - columns : at); return;
        case Qt::Key_Down: setCurrent(std::min(last, at + columns)); return;
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (current_ >= 0 && onActivate) onActivate(*items_[std::size_t(current_)]);
            return;
        default: break;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void PresetGalleryGrid::focusInEvent(QFocusEvent* event) {
    // Sets the index directly instead of through setCurrent, so gaining focus gives the ring a
    // card without scrolling the grid.
    if (current_ < 0 && !items_.empty()) current_ = 0;
    updateCard(current_);
    QAbstractScrollArea::focusInEvent(event);
}

void PresetGalleryGrid::focusOutEvent(QFocusEvent* event) {
    // The ring is painted only while the grid has focus, so this repaint removes it.
    updateCard(current_);
    QAbstractScrollArea::focusOutEvent(event);
}

}  // namespace klipo
