// Repainting a screenful of shadowed panels once their shadows are cached:
// the goal is 2 ms for 20 panels after the first frame.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QGridLayout>
#include <QImage>
#include <QVBoxLayout>

#include "editor/design/ControlTheme.hpp"
#include "editor/design/Surfaces.hpp"
#include "editor/design/ThemedLabel.hpp"
#include "editor/design/Typography.hpp"

using namespace klipo;

// 20 panels with their content on a 1200 × 800 workspace; `shadowed` false
// gives the same panels with a clear shadow, to show what shadows cost.
static void repaintTwentyPanels(benchmark::State& state, bool shadowed) {
    ControlTheme theme = ControlTheme::theme();
    if (!shadowed) theme.card.shadow = Color::clear();
    QWidget workspace;
    workspace.resize(1200, 800);
    auto* grid = new QGridLayout(&workspace);
    grid->setContentsMargins(24, 24, 24, 24);
    grid->setSpacing(24);
    for (int i = 0; i < 20; ++i) {
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->addWidget(new ThemedLabel(QStringLiteral("Card %1").arg(i + 1), Typography::font(TextStyle::headline)));
        column->addWidget(new ThemedLabel(QStringLiteral("Shadowed panel"), Typography::font(TextStyle::caption),
                                          &ControlTheme::secondaryColor));
        grid->addWidget(floatingPanelBackground(content, theme), i / 5, i % 5);
    }
    workspace.show();
    QCoreApplication::processEvents();
    QImage frame(workspace.size(), QImage::Format_ARGB32_Premultiplied);
    workspace.render(&frame);  // the first frame blurs and caches the shadows
    for (auto _ : state) {
        workspace.render(&frame);
        benchmark::DoNotOptimize(frame.constBits());
    }
    state.counters["cards"] = 20;
}

static void BM_RepaintTwentyShadowedCards(benchmark::State& state) { repaintTwentyPanels(state, true); }
static void BM_RepaintTwentyPanelsWithoutShadow(benchmark::State& state) { repaintTwentyPanels(state, false); }
BENCHMARK(BM_RepaintTwentyShadowedCards)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepaintTwentyPanelsWithoutShadow)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
