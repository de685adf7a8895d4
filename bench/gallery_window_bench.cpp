// The "Motion Presets" window at its first size, offscreen: a keystroke in
// the search field to the repainted grid, a scroll step to the repainted
// grid, and a card click to the repainted detail pane (whose loading overlay
// must show in that same frame). Prints wall and CPU milliseconds.
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/BenchSupport.hpp"
#include "editor/app/gallery/PresetGalleryDetailPane.hpp"
#include "editor/app/gallery/PresetGalleryGrid.hpp"
#include "editor/app/gallery/PresetGalleryView.hpp"
#include "editor/design/PlatformLook.hpp"
#include "editor/domain/gallery/PresetGalleryModel.hpp"

using namespace klipo;
using namespace klipo::bench;

namespace {

struct Figures {
    std::vector<double> wall, cpu;
    void add(double wallMs, double cpuMs) {
        wall.push_back(wallMs);
        cpu.push_back(cpuMs);
    }
    void print(const char* what) const {
        std::vector<double> sorted = wall;
        std::sort(sorted.begin(), sorted.end());
        const double p95 = sorted.empty() ? 0 : sorted[std::min(sorted.size() - 1, sorted.size() * 95 / 100)];
        std::printf("%-44s n %4zu  wall ms median %6.2f p95 %6.2f max %6.2f  cpu ms median %6.2f\n", what,
                    wall.size(), median(wall), p95, sorted.empty() ? 0 : sorted.back(), median(cpu));
    }
};

template <class F>
void timed(Figures& figures, F step) {
    const auto t = Clock::now();
    const double c = processCpuMs();
    step();
    figures.add(since(t) * 1e3, processCpuMs() - c);
}

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    PlatformLook::install(app);
    PresetGalleryView* view = PresetGalleryView::open();
    QApplication::processEvents();
    auto& grid = view->grid();
    auto repaintGrid = [&] { grid.viewport()->repaint(); };

    Figures cold;
    timed(cold, repaintGrid);
    cold.print("first grid paint (cards' pictures made)");

    // Typing and deleting, each keystroke re-filtering the whole catalog.
    Figures keys;
    const std::string typed = "rise up spin";
    for (int round = 0; round < 5; ++round) {
        for (char ch : typed)
            timed(keys, [&] {
                QTest::keyClick(&view->searchField(), ch);
                repaintGrid();
            });
        for (std::size_t i = 0; i < typed.size(); ++i)
            timed(keys, [&] {
                QTest::keyClick(&view->searchField(), Qt::Key_Backspace);
                repaintGrid();
            });
    }
    keys.print("keystroke: re-filter 120 items + grid paint");

    Figures scroll;
    auto* bar = grid.verticalScrollBar();
    for (int round = 0; round < 3; ++round)
        for (int y = 0; y <= bar->maximum(); y += 24)
            timed(scroll, [&] {
                bar->setValue(y);
                repaintGrid();
            });
    scroll.print("scroll step 24 pt + grid paint");

    Figures click;
    bar->setValue(0);
    repaintGrid();
    bool overlayInFrame = false;
    timed(click, [&] {
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.cardRect(0).center().toPoint());
        view->detail().repaint();
        overlayInFrame = view->detail().previewBox().loadingShown();
    });
    click.print("card click + detail pane paint");
    std::printf("loading overlay shown in the click's frame: %s\n", overlayInFrame ? "yes" : "no");
    // Let the build the click started end before the program does.
    QElapsedTimer waited;
    waited.start();
    while (view->model().isLoading() && waited.elapsed() < 60000) QApplication::processEvents(QEventLoop::AllEvents, 50);
    view->model().stop();
    delete view;
    return overlayInFrame ? 0 : 1;
}
