#pragma once

#include <QAbstractButton>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

#include "editor/app/galleryrules/PresetGalleryFilter.hpp"

class QLineEdit;

namespace klipo {

class PresetGalleryDetailPane;
class PresetGalleryGrid;
class PresetGalleryModel;

// A library row of the sidebar: symbol, label and count; the accent
// gradient while it is the current filter.
class PresetGallerySidebarRow : public QAbstractButton {
    Q_OBJECT
public:
    PresetGallerySidebarRow(PresetGalleryFilter filter, std::int64_t count, QWidget* parent = nullptr);
    PresetGalleryFilter filter() const { return filter_; }
    std::int64_t count() const { return count_; }
    QSize sizeHint() const override { return {190, 30}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    PresetGalleryFilter filter_;
    std::int64_t count_;
};

// The "Motion Presets" window: header with search, library sidebar, the grid
// of cards and the detail pane, over a gallery model of its own. Closing it
// deletes it, which stops the preview; a new one starts afresh.
class PresetGalleryView : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* objectNameValue = "preset-gallery";
    // Makes the window's model; its timers and posts run on `context`, which
    // outlives it.
    using ModelFactory = std::function<std::unique_ptr<PresetGalleryModel>(QObject* context)>;

    // With no factory, the application's model.
    explicit PresetGalleryView(const ModelFactory& makeModel = {}, QWidget* parent = nullptr);
    ~PresetGalleryView() override;

    // Shows the one gallery window, making it with `makeModel` (the
    // application's model when none) only when there is none yet, and
    // brings it to the front.
    static PresetGalleryView* open(const ModelFactory& makeModel = {});
    // The model as the application runs it: the Qt player without sound,
    // preview builds on the shared thread pool, timers on this thread.
    static std::unique_ptr<PresetGalleryModel> makeApplicationModel(QObject* context);

    PresetGalleryModel& model() const { return *model_; }
    PresetGalleryFilter filter() const { return filter_; }
    void setFilter(PresetGalleryFilter filter);
    QString query() const;
    void setQuery(const QString& text);

    PresetGalleryGrid& grid() const { return *grid_; }
    PresetGalleryDetailPane& detail() const { return *detail_; }
    QWidget& sidebar() const { return *sidebar_; }
    QLineEdit& searchField() const { return *search_; }
    QAbstractButton& clearButton() const { return *clear_; }
    PresetGallerySidebarRow& row(PresetGalleryFilter filter) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QWidget* makeHeader();
    void refreshSearchColors();
    QWidget* makeSidebar();
    void refilter();

    // Where the model's timers and posts run; outlives the model.
    std::unique_ptr<QObject> context_;
    std::unique_ptr<PresetGalleryModel> model_;
    PresetGalleryFilter filter_ = PresetGalleryFilter::all;
    QLineEdit* search_ = nullptr;
    QAbstractButton* clear_ = nullptr;
    QWidget* sidebar_ = nullptr;
    std::array<PresetGallerySidebarRow*, PresetGalleryFilters::allCases.size()> rows_{};
    PresetGalleryGrid* grid_ = nullptr;
    PresetGalleryDetailPane* detail_ = nullptr;
};

}  // namespace klipo
