/*
 * Drives real widgets with simulated mouse input and compares what they show with what they
 * signal. The recurring rule is that a user's action emits while a value set from code does not,
 * checked by recording the emissions. The slider's cases add the header text, its independence
 * from the locale and a drag against a model that answers with other values; the button's cases
 * cover the press spring and the layout.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

#include <fmt/printf.h>

#include <QAbstractButton>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>

#include "editor/design/ThemedButtonStyle.hpp"
#include "editor/design/ThemedLabel.hpp"
#include "editor/design/ThemedSegmented.hpp"
#include "editor/design/ThemedSlider.hpp"
#include "editor/design/ThemedToggle.hpp"
#include "editor/design/tests/WidgetTestSupport.hpp"

namespace klipo {
namespace {

TEST(ThemedToggle, OnlyTheSwitchFlipsIt) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* toggle = new ThemedToggle(QStringLiteral("Mute"), false);
    layout->addWidget(toggle);
    window.resize(300, 40);
    window.show();
    QSignalSpy edits(toggle, &ThemedToggle::isOnEdited);

    QTest::mouseClick(toggle->titleLabel(), Qt::LeftButton);
    EXPECT_FALSE(toggle->isOn());
    EXPECT_EQ(edits.count(), 0);

    QTest::mouseClick(toggle->switchButton(), Qt::LeftButton);
    EXPECT_TRUE(toggle->isOn());
    ASSERT_EQ(edits.count(), 1);
    EXPECT_TRUE(edits[0][0].toBool());

    // Turning the switch off from code changes the state, but the count stays at the one click.
    toggle->setOn(false);
    EXPECT_FALSE(toggle->isOn());
    EXPECT_EQ(edits.count(), 1);
    // The switch sits at the trailing edge however short the title.
    EXPECT_GT(toggle->switchButton()->geometry().left(), toggle->width() / 2);
}

TEST(ThemedSegmented, MiddleSegmentWritesTheSecondValue) {
    // Each segment pairs a text with a value, and the last argument picks the initial segment by
    // value.
    ThemedSegmented picker({{QStringLiteral("Solid"), QStringLiteral("solid")},
                            {QStringLiteral("Gradient"), QStringLiteral("gradient")},
                            {QStringLiteral("Image"), QStringLiteral("image")}},
                           QStringLiteral("solid"));
    picker.resize(300, 26);
    picker.show();
    QSignalSpy edits(&picker, &ThemedSegmented::selectionEdited);
    ASSERT_EQ(picker.count(), 3);
    EXPECT_EQ(picker.segment(0)->text(), "Solid");
    EXPECT_EQ(picker.segment(2)->text(), "Image");
    EXPECT_LT(picker.segment(0)->x(), picker.segment(1)->x());
    EXPECT_EQ(picker.selectedIndex(), 0);

    QTest::mouseClick(picker.segment(1), Qt::LeftButton);
    ASSERT_EQ(edits.count(), 1);
    EXPECT_EQ(edits[0][0].toString(), "gradient");
    EXPECT_EQ(picker.selection().toString(), "gradient");
    EXPECT_EQ(picker.selectedIndex(), 1);
}

TEST(ThemedSegmented, ProgrammaticSelectionNeverEmitsAndUnmatchedSelectsNothing) {
    ThemedSegmented picker({{QStringLiteral("A"), 1}, {QStringLiteral("B"), 2}}, 2);
    QSignalSpy edits(&picker, &ThemedSegmented::selectionEdited);
    EXPECT_EQ(picker.selectedIndex(), 1);
    // No segment has the value 7, so the index becomes -1 and the earlier choice is unchecked too;
    // a later match selects again.
    picker.setSelection(7);
    EXPECT_EQ(picker.selectedIndex(), -1);
    EXPECT_FALSE(picker.segment(0)->isChecked());
    EXPECT_FALSE(picker.segment(1)->isChecked());
    picker.setSelection(1);
    EXPECT_EQ(picker.selectedIndex(), 0);
    EXPECT_EQ(edits.count(), 0);
}

TEST(ThemedSlider, HeaderShowsOnlyWhatIsGiven) {
    ThemedSlider bare(std::nullopt, 0.5, {0, 1}, std::nullopt);
    // Each header part is a ThemedLabel of its own, so counting the labels shows which parts were
    // made.
    EXPECT_TRUE(bare.findChildren<ThemedLabel*>().isEmpty());
    ThemedSlider formatOnly(std::nullopt, 1.5, {0, 3}, QStringLiteral("%.1fs"));
    ASSERT_EQ(formatOnly.findChildren<ThemedLabel*>().size(), 1);
    EXPECT_EQ(formatOnly.valueText(), "1.5s");
    ThemedSlider titleOnly(QStringLiteral("Speed"), 1, {0, 3}, std::nullopt);
    ASSERT_EQ(titleOnly.findChildren<ThemedLabel*>().size(), 1);
    EXPECT_EQ(titleOnly.findChildren<ThemedLabel*>()[0]->text(), "Speed");
    EXPECT_EQ(titleOnly.valueText(), "");
}

TEST(ThemedSlider, ValueTextIgnoresTheLocale) {
    const char* old = std::setlocale(LC_ALL, nullptr);
    // Copied, because the returned pointer may refer to storage that the next setlocale() call
    // overwrites.
    const std::string saved = old ? old : "C";
    // German writes a decimal comma, so a locale-bound format would give "0,50".
    const bool german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    ThemedSlider slider(QStringLiteral("Mix"), 0.5, {0, 1}, QStringLiteral("%.2f"));
    const QString shown = slider.valueText();
    // Restored before the checks, so leaving the test early there cannot hand the German locale to
    // later tests.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(shown, "0.50");
    EXPECT_EQ(ThemedSlider::formatted(QStringLiteral("%.0f°"), 12), QString::fromUtf8("12°"));
    // A string conversion does not fit a double, so the format is unusable and gives an empty
    // text.
    EXPECT_EQ(ThemedSlider::formatted(QStringLiteral("%s"), 12), "");
    // Comes last because a skip leaves the test: the checks above run with or without the German
    // locale.
    if (!german) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
}

TEST(ThemedSlider, DragShowsTheDraggedValueUntilItEnds) {
    ThemedSlider slider(std::nullopt, 0.2, {0, 1}, QStringLiteral("%.2f"));
    slider.resize(200, 30);
    slider.show();
    std::vector<bool> editing;
    std::vector<double> writes;
    QObject::connect(&slider, &ThemedSlider::editingChanged, [&](bool e) { editing.push_back(e); });
    // A model that only ever accepts a tenth.
    QObject::connect(&slider, &ThemedSlider::valueEdited, [&](double v) {
        writes.push_back(v);
        // Runs inside the signal. As setValue() never emits, this cannot loop. An edit of 0.63
        // leaves 0.6 in the model.
        slider.setValue(std::round(v * 10) / 10);
    });
    QSlider* s = slider.slider();
    // The value 0.2 in the range 0 to 1 sits at about a fifth of the width, so the press lands on
    // the knob.
    const QPoint knob = QPoint(int(s->width() * 0.2), s->height() / 2);
    QTest::mousePress(s, Qt::LeftButton, {}, knob);
    ASSERT_EQ(editing, (std::vector<bool>{true}));
    QTest::mouseMove(s, QPoint(int(s->width() * 0.63), s->height() / 2));
    // Has to stop the test when nothing was written, since back() on an empty vector is undefined.
    ASSERT_FALSE(writes.empty());
    EXPECT_TRUE(slider.isDragging());
    EXPECT_EQ(slider.shownValue(), writes.back());
    // The label shows the dragged value, say 0.63, while the model holds 0.6 and would print
    // "0.60".
    EXPECT_NE(slider.valueText(), QString::fromStdString(fmt::sprintf("%.2f", slider.value())));
    QTest::mouseRelease(s, Qt::LeftButton, {}, QPoint(int(s->width() * 0.63), s->height() / 2));
    EXPECT_EQ(editing, (std::vector<bool>{true, false}));
    EXPECT_FALSE(slider.isDragging());
    EXPECT_EQ(slider.shownValue(), std::round(writes.back() * 10) / 10);

    // The model speaking never emits.
    writes.clear();
    slider.setValue(0.9);
    EXPECT_TRUE(writes.empty());
    EXPECT_EQ(slider.valueText(), "0.90");
}

TEST(ThemedButtonStyle, PressSpringsToTheDimmedSmallerLook) {
    Spring spring(0.12, 0.85);
    spring.reset(0);
    spring.setTarget(1);
    // A short step catches the spring on its way; the one-second step below must end exactly on
    // the target.
    spring.advance(0.05);
    const double early = spring.value();
    EXPECT_GT(early, 0.3);
    spring.advance(1.0);
    EXPECT_TRUE(spring.isSettled());
    EXPECT_DOUBLE_EQ(spring.value(), 1);
    EXPECT_DOUBLE_EQ(ThemedButtonStyle::opacityAt(1), 0.85);
    EXPECT_DOUBLE_EQ(ThemedButtonStyle::scaleAt(1), 0.98);
    EXPECT_DOUBLE_EQ(ThemedButtonStyle::opacityAt(0), 1);
    // Damping below critical overshoots a little before settling.
    Spring free(0.12, 0.85);
    free.reset(0);
    free.setTarget(1);
    double peak = 0;
    // Steps of 1 ms cover 0.3 s, fine enough to catch the peak, which one long step would skip. A
    // damping ratio of 0.85 overshoots by about 0.6 percent, inside the bounds below.
    for (int i = 0; i < 300; ++i) {
        free.advance(0.001);
        peak = std::max(peak, free.value());
    }
    EXPECT_GT(peak, 1.0);
    EXPECT_LT(peak, 1.05);
}

TEST(ThemedButtonStyle, ButtonSpansTheWidthItIsOffered) {
    QWidget sheet;
    auto* layout = new QVBoxLayout(&sheet);
    auto* button = new QPushButton(QStringLiteral("Export"));
    ThemedButtonStyle::apply(button, QStringLiteral("square.and.arrow.up"));
    layout->addWidget(button);
    sheet.resize(600, 80);
    sheet.show();
    // Lets pending layout events run before the width is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(button->width(), 600 - layout->contentsMargins().left() - layout->contentsMargins().right());
    // Accent blue at the top left, inside the rounded corner.
    const QColor top = test::pixel(button, {button->width() / 2, 2});
    // Bounds instead of an exact colour, so the light accent 0x007AFF and the dark 0x0A84FF both
    // pass.
    EXPECT_GT(top.blue(), 200);
    EXPECT_LT(top.red(), 60);
}

}  // namespace
}  // namespace klipo
