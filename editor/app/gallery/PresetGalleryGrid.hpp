#pragma once

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QHash>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "editor/app/galleryrules/PresetGalleryGridLayout.hpp"
#include "editor/app/gallery/PresetGalleryCardPainter.hpp"

class QTimer;

namespace klipo {

struct PresetGalleryItem;
class UnavailableContentView;

// The gallery's scrolling grid of poster cards, painted in one widget: only
// the cards in view are painted, a new list or selection repaints without
// making widgets, and hover animates the card under the pointer alone.
// Arrow keys move a focus ring over the cards; Space or Return clicks.
// Shows "No Presets" over itself while it holds no card.
class PresetGalleryGrid : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit PresetGalleryGrid(QWidget* parent = nullptr);
    ~PresetGalleryGrid() override;

    // The items live in the caller's catalog, which outlives the grid.
    void setItems(std::vector<const PresetGalleryItem*> items);
    const std::vector<const PresetGalleryItem*>& items() const { return items_; }
    void setSelectedID(std::optional<std::string> id);
    // Runs on a click, Space or Return on a card.
    std::function<void(const PresetGalleryItem&)> onActivate;

    PresetGalleryGridLayout layout() const;
    // In viewport coordinates, before the hover scale.
    QRectF cardRect(std::size_t index) const;
    long currentIndex() const { return current_; }
    bool isSelected(std::size_t index) const;
    double hoverAmount(const std::string& id) const;
    const UnavailableContentView& emptyState() const { return *empty_; }
    const PresetGalleryCardPainter& painter() const { return painter_; }
    // Cards painted by the last paint (for tests and the bench).
    int lastPaintedCards() const { return lastPainted_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    struct Hover {
        double from = 0, to = 0;
        QElapsedTimer clock;
    };
    long indexAt(const QPoint& viewportPoint) const;
    void setHovered(long index);
    void updateCard(long index);
    void updateCardByID(const std::string& id);
    void tickHover();
    void updateScrollRange();
    void setCurrent(long index);

    std::vector<const PresetGalleryItem*> items_;
    std::optional<std::string> selectedID_;
    std::optional<std::string> hoveredID_;
    QHash<QString, Hover> hover_;
    QTimer* hoverTimer_;
    long current_ = -1;
    long pressed_ = -1;
    int lastPainted_ = 0;
    PresetGalleryCardPainter painter_;
    UnavailableContentView* empty_;
};

}  // namespace klipo
