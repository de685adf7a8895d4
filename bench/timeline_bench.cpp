// The timeline over 60 scenes of 10 layers each, all expanded, 1200 by 240
// points as the editor window places it. Goals: a whole frame painted in
// 8 ms or less at zoom 1 and 8; a playhead step during playback (the
// model's time report to the repainted strips) in 1 ms or less; a bar drag
// event (pointer move to model edit to repainted frame) in 4 ms or less.
// The preview refresh each edit schedules is debounced apart and not run.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <cstdlib>

#include "editor/domain/tests/support/EditorTesting.hpp"
#include "editor/timeline/tests/support/TimelineFixture.hpp"
#include "editor/timeline/views/CompositionTimelineView.hpp"
#include "editor/timeline/views/TimelineCanvas.hpp"

namespace klipo {
namespace {

// Counts the canvas's paints, so the figures show they include one.
struct PaintCounter : QObject {
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
    int paints = 0;
};

struct Bench {
    Bench() {
        harness.model->loadInMemory(timelinefixture::longComposition(60, 10), harness.root);
        harness.settle();
        view.resize(1212, 240);
        view.show();
        QApplication::processEvents();
        canvas().viewport()->installEventFilter(&counter);
    }
    TimelineCanvas& canvas() { return *view.canvas(); }

    testing::EditorHarness harness;
    CompositionTimelineView view{*harness.model};
    PaintCounter counter;
};

Bench& bench() {
    static Bench b;
    return b;
}

void send(QWidget* w, QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, pos, w->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

void BM_PaintWholeFrame(benchmark::State& state) {
    Bench& b = bench();
    b.view.setZoom(double(state.range(0)));
    // Somewhere in the middle of the composition and of the rows.
    b.canvas().horizontalScrollBar()->setValue(b.canvas().horizontalScrollBar()->maximum() / 2);
    b.canvas().verticalScrollBar()->setValue(b.canvas().verticalScrollBar()->maximum() / 2);
    QWidget* surface = b.canvas().viewport();
    QImage image(surface->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        surface->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["rows"] = double(b.canvas().rows().size());
}
BENCHMARK(BM_PaintWholeFrame)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_PlayheadStepDuringPlayback(benchmark::State& state) {
    Bench& b = bench();
    b.view.setZoom(1);
    b.harness.player->playRate = 1;
    double t = 10;
    const int before = b.counter.paints;
    for (auto _ : state) {
        t = t > 150 ? 10 : t + 1.0 / 30;
        b.harness.player->time = t;
        b.harness.player->tick();
        QApplication::processEvents();
    }
    b.harness.player->playRate = 0;
    state.counters["paints/step"] = double(b.counter.paints - before) / double(state.iterations());
}
BENCHMARK(BM_PlayheadStepDuringPlayback)->Unit(benchmark::kMicrosecond);

void BM_BarDragEventToRepaintedFrame(benchmark::State& state) {
    Bench& b = bench();
    b.view.setZoom(2);
    b.canvas().horizontalScrollBar()->setValue(0);
    b.canvas().verticalScrollBar()->setValue(0);
    QApplication::processEvents();
    QWidget* surface = b.canvas().viewport();
    const QPointF start = *b.canvas().barCenter(4);
    send(surface, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    int step = 0;
    const int before = b.counter.paints;
    for (auto _ : state) {
        // Back and forth over half a second, so every event changes the layer.
        step = (step + 1) % 20;
        const double dx = 8 + 4.0 * (step < 10 ? step : 20 - step);
        send(surface, QEvent::MouseMove, start + QPointF(dx, 0), Qt::NoButton, Qt::LeftButton);
        QApplication::processEvents();
    }
    state.counters["paints/event"] = double(b.counter.paints - before) / double(state.iterations());
    send(surface, QEvent::MouseButtonRelease, start, Qt::LeftButton, Qt::NoButton);
}
BENCHMARK(BM_BarDragEventToRepaintedFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace klipo

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
