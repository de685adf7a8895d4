/*
 * Builds a small inspector card offscreen, paints it into an image and compares that image with a
 * stored PNG, once per colour scheme. The scheme lives in a shared singleton, so the render
 * switches it first and puts it back to light at the end. An environment variable turns the
 * comparison into a rewrite of the stored files.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include <QCoreApplication>
#include <QImage>
#include <QVBoxLayout>

#include "editor/design/ScrubField.hpp"
#include "editor/design/Surfaces.hpp"
#include "editor/design/SystemAppearance.hpp"
#include "editor/design/ThemedCard.hpp"
#include "editor/design/ThemedSegmented.hpp"
#include "editor/design/ThemedToggle.hpp"
#include "editor/design/Painting.hpp"
#include "editor/design/Typography.hpp"

namespace klipo {
namespace {

// A card of controls on a floating panel, as the inspector shows them.
QImage renderInspectorCard(ColorScheme scheme) {
    SystemAppearance::instance().setScheme(scheme);
    QWidget workspace;
    workspace.setFont(Typography::font(TextStyle::body));
    auto* outer = new QVBoxLayout(&workspace);
    outer->setContentsMargins(14, 14, 14, 18);
    auto* content = new QWidget;
    auto* inner = new QVBoxLayout(content);
    inner->setContentsMargins(10, 10, 10, 10);
    auto* controls = new QWidget;
    auto* column = new QVBoxLayout(controls);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(new ThemedSegmented({{QStringLiteral("Pop"), 0}, {QStringLiteral("Rise"), 1}}, 1));
    column->addWidget(new ScrubField(QStringLiteral("Duration"), 2.5, {0.5, 30}, QStringLiteral("%.1fs")));
    column->addWidget(new ThemedToggle(QStringLiteral("Mute"), true));
    inner->addWidget(new ThemedCard(QStringLiteral("Text animation"), controls));
    outer->addWidget(floatingPanelBackground(content, ControlTheme::theme()));
    workspace.resize(240, 190);
    workspace.show();
    // Layout and other posted work must run before the render, or the controls could be painted at
    // unsettled sizes.
    QCoreApplication::processEvents();

    QImage image(workspace.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(qcolor(ControlTheme::theme().workspaceColor, scheme));
    // DrawChildren leaves out the workspace's own background, so the theme colour filled in above
    // stays as the backdrop.
    workspace.render(&image, {}, {}, QWidget::DrawChildren);
    SystemAppearance::instance().setScheme(ColorScheme::light);
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Pixels may differ by a little (font rasterisation, antialiasing); the
// look may not: at most 1 % of pixels off by more than 24 in any channel.
void expectMatchesGolden(const QImage& image, const QString& name) {
    const QString path = QStringLiteral(KLIPO_FIXTURES_DIR "/") + name;
    // Being set is enough, whatever the value: the file is overwritten and nothing is compared, so
    // the test passes if the save succeeds.
    if (std::getenv("KLIPO_UPDATE_GOLDENS")) {
        ASSERT_TRUE(image.save(path));
        return;
    }
    QImage golden(path);
    ASSERT_FALSE(golden.isNull()) << "missing golden " << path.toStdString();
    golden = golden.convertToFormat(QImage::Format_ARGB32);
    // Sizes must agree before the loop, which reads both images at the same coordinates.
    ASSERT_EQ(golden.size(), image.size());
    int off = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb a = image.pixel(x, y), b = golden.pixel(x, y);
            if (std::abs(qRed(a) - qRed(b)) > 24 || std::abs(qGreen(a) - qGreen(b)) > 24 ||
                std::abs(qBlue(a) - qBlue(b)) > 24 || std::abs(qAlpha(a) - qAlpha(b)) > 24)
                ++off;
        }
    // An image of 240 by 190 has 45600 pixels, so up to 456 may be off. A pixel counts once
    // however many of its channels differ.
    EXPECT_LE(off, image.width() * image.height() / 100) << name.toStdString();
}

TEST(Golden, InspectorCardLight) {
    expectMatchesGolden(renderInspectorCard(ColorScheme::light), QStringLiteral("inspector-card-light.png"));
}

TEST(Golden, InspectorCardDark) {
    expectMatchesGolden(renderInspectorCard(ColorScheme::dark), QStringLiteral("inspector-card-dark.png"));
}

}  // namespace
}  // namespace klipo
