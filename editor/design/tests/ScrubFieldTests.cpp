#include <gtest/gtest.h>

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "editor/design/ScrubField.hpp"
#include "editor/design/tests/WidgetTestSupport.hpp"

namespace klipo {
namespace {

using test::move;
using test::press;
using test::release;

// A window holding the field under test and a second field to move the
// focus to. The model is a plain double that the field writes through
// valueEdited and that answers with setValue, as a bound model does.
struct ScrubFixture : ::testing::Test {
    QWidget window;
    ScrubField* field = nullptr;
    QLineEdit* elsewhere = nullptr;
    double model = 0;
    std::vector<double> writes;
    std::vector<bool> editing;

    void make(ScrubField* f) {
        field = f;
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(field);
        elsewhere = new QLineEdit(&window);
        layout->addWidget(elsewhere);
        model = field->value();
        QObject::connect(field, &ScrubField::valueEdited, [this](double v) {
            writes.push_back(v);
            model = v;
        });
        QObject::connect(field, &ScrubField::editingChanged, [this](bool e) { editing.push_back(e); });
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        // Activation focused the first field; tests start with it elsewhere.
        elsewhere->setFocus(Qt::TabFocusReason);
    }
    QWidget* handle() { return field->titleHandle(); }
    QString text() { return field->textField()->text(); }
    void focusField() {
        field->textField()->setFocus(Qt::MouseFocusReason);
        QCoreApplication::processEvents();
    }
    void type(const QString& t) {
        field->textField()->selectAll();
        QTest::keyClicks(field->textField(), t);
    }
};

TEST_F(ScrubFixture, ShowsTheValueWithTheFormatsDecimalsOnly) {
    make(new ScrubField(QStringLiteral("Angle"), 12, {0, 360}, QStringLiteral("%.0f°")));
    EXPECT_EQ(text(), "12");
    field->setValue(2.5);
    EXPECT_EQ(text(), "2");  // fixed point rounds half to even as printf does
    auto* seconds = new ScrubField(QStringLiteral("Duration"), 2.5, {0, 30}, QStringLiteral("%.1fs"));
    seconds->setParent(&window);
    EXPECT_EQ(seconds->textField()->text(), "2.5");
    auto* plain = new ScrubField(std::nullopt, 1, {0, 10});
    plain->setParent(&window);
    EXPECT_EQ(plain->textField()->text(), "1.00");
    EXPECT_EQ(plain->titleHandle(), nullptr);
}

TEST_F(ScrubFixture, DragStartsAfterThreePointsAndFollowsThePointerFromTheStart) {
    make(new ScrubField(QStringLiteral("Opacity"), 0.5, {0, 1}));
    press(handle(), {5, 5});
    move(handle(), {7, 6});  // 2.2 points: still a click
    EXPECT_TRUE(writes.empty());
    EXPECT_TRUE(editing.empty());
    move(handle(), {8, 5});  // 3 points: the first change already carries them
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_DOUBLE_EQ(writes[0], 0.52);  // 3/170 = 0.0176 → 0.02
    move(handle(), {22, 40});  // 17 points across; the vertical part is ignored
    EXPECT_DOUBLE_EQ(field->value(), 0.6);
    move(handle(), {22, 40}, Qt::ShiftModifier);  // Shift rescales the whole offset
    EXPECT_DOUBLE_EQ(field->value(), 0.52);
    move(handle(), {5000, 5});
    EXPECT_EQ(field->value(), 1);
    move(handle(), {22, 5});  // back along the same scale
    EXPECT_DOUBLE_EQ(field->value(), 0.6);
    release(handle(), {22, 5});
    EXPECT_EQ(editing, (std::vector<bool>{true, false}));
    EXPECT_EQ(text(), "0.60");
}

TEST_F(ScrubFixture, EachDragReportsEditingOnceEachWayAndTypingNever) {
    make(new ScrubField(QStringLiteral("X"), 5, {0, 10}));
    for (int drag = 0; drag < 2; ++drag) {
        press(handle(), {1, 1});
        for (int x = 5; x < 40; x += 5) move(handle(), {double(x), 1});
        release(handle(), {40, 1});
    }
    EXPECT_EQ(editing, (std::vector<bool>{true, false, true, false}));
    // A click without travel is no scrub.
    press(handle(), {1, 1});
    release(handle(), {1, 1});
    EXPECT_EQ(editing.size(), 4u);
    focusField();
    type(QStringLiteral("3"));
    QTest::keyClick(field->textField(), Qt::Key_Return);
    EXPECT_EQ(field->value(), 3);
    EXPECT_EQ(editing.size(), 4u);
}

TEST_F(ScrubFixture, FocusSelectsTheWholeTextAfterItSettles) {
    make(new ScrubField(QStringLiteral("X"), 1.5, {0, 10}));
    field->textField()->setFocus(Qt::MouseFocusReason);
    EXPECT_FALSE(field->textField()->hasSelectedText());  // posted, not yet run
    QCoreApplication::processEvents();
    EXPECT_EQ(field->textField()->selectedText(), "1.50");
}

TEST_F(ScrubFixture, ReturnCommitsClampsAndKeepsFocus) {
    make(new ScrubField(QStringLiteral("X"), 0, {0, 10}));
    focusField();
    struct Case {
        const char* typed;
        double value;
        const char* shown;
    } cases[] = {{"1,5", 1.5, "1.50"}, {"20", 10, "10.00"}, {"abc", 10, "10.00"}, {"-4", 0, "0.00"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        type(QString::fromUtf8(c.typed));
        QTest::keyClick(field->textField(), Qt::Key_Return);
        EXPECT_EQ(field->value(), c.value);
        EXPECT_EQ(text(), c.shown);
        EXPECT_TRUE(field->textField()->hasFocus());
    }
    // Unreadable text wrote nothing.
    EXPECT_EQ(writes, (std::vector<double>{1.5, 10, 0}));
}

TEST_F(ScrubFixture, LeavingWithUnreadableTextRestoresIt) {
    make(new ScrubField(QStringLiteral("X"), 4, {0, 10}));
    focusField();
    type(QStringLiteral("abc"));
    elsewhere->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(field->value(), 4);
    EXPECT_EQ(text(), "4.00");
    EXPECT_TRUE(writes.empty());
}

TEST_F(ScrubFixture, LeavingCommitsTypedTextButNeverUndoesAChangeMadeMeanwhile) {
    make(new ScrubField(QStringLiteral("X"), 4, {0, 10}));

    // Focus without typing: a scrub and an outside change move the value but
    // not the text, and leaving shows the value instead of writing the stale
    // text back over it.
    focusField();
    press(handle(), {1, 1});
    move(handle(), {18, 1});
    release(handle(), {18, 1});
    EXPECT_EQ(field->value(), 5);
    EXPECT_EQ(text(), "4.00");
    field->setValue(7);
    EXPECT_EQ(text(), "4.00");
    writes.clear();
    elsewhere->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(field->value(), 7);
    EXPECT_EQ(text(), "7.00");
    EXPECT_TRUE(writes.empty());

    // Typed text is what the user meant: it is committed on leaving.
    focusField();
    type(QStringLiteral("2"));
    field->setValue(9);
    elsewhere->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(field->value(), 2);
    EXPECT_EQ(text(), "2.00");

    // Text committed with Return is not committed a second time on leaving.
    focusField();
    type(QStringLiteral("3"));
    QTest::keyClick(field->textField(), Qt::Key_Return);
    field->setValue(8);
    writes.clear();
    elsewhere->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(field->value(), 8);
    EXPECT_TRUE(writes.empty());
}

TEST_F(ScrubFixture, ProgrammaticValuesNeverEmit) {
    make(new ScrubField(QStringLiteral("X"), 4, {0, 10}));
    field->setValue(6);
    field->setValue(6);
    EXPECT_TRUE(writes.empty());
    EXPECT_TRUE(editing.empty());
    EXPECT_EQ(text(), "6.00");
}

TEST_F(ScrubFixture, TheModelsAnswerIsWhatTheTextShows) {
    make(new ScrubField(QStringLiteral("Duration"), 2, {0.5, 30}, QStringLiteral("%.1fs")));
    // A model that raises every write to its own minimum of 1.
    QObject::connect(field, &ScrubField::valueEdited, field, [this](double v) {
        if (v < 1) field->setValue(1);
    });
    focusField();
    type(QStringLiteral("0.6"));
    QTest::keyClick(field->textField(), Qt::Key_Return);
    EXPECT_EQ(field->value(), 1);
    EXPECT_EQ(text(), "1.0");
}

TEST_F(ScrubFixture, IntegerVariantRoundsHalvesAwayFromZero) {
    make(ScrubField::integer(QStringLiteral("W"), 4, 0, 10, QStringLiteral("%.0f")));
    EXPECT_TRUE(field->isInteger());
    focusField();
    type(QStringLiteral("2.5"));
    QTest::keyClick(field->textField(), Qt::Key_Return);
    EXPECT_EQ(field->intValue(), 3);
    EXPECT_EQ(text(), "3");
    // 0 + 76.5 × 10/170 = 4.5, snapped to whole numbers: 5.
    field->setValue(0);
    press(handle(), {0, 0});
    move(handle(), {76.5, 0});
    EXPECT_EQ(writes.back(), 5);
    release(handle(), {76.5, 0});
}

TEST_F(ScrubFixture, DegenerateRangePinsEveryWrite) {
    make(new ScrubField(QStringLiteral("X"), 4, {4, 4}));
    press(handle(), {0, 0});
    move(handle(), {30, 0});
    release(handle(), {30, 0});
    focusField();
    type(QStringLiteral("9"));
    QTest::keyClick(field->textField(), Qt::Key_Return);
    EXPECT_EQ(writes, (std::vector<double>{4, 4}));
}

TEST_F(ScrubFixture, FrameKeepsItsSizeLimits) {
    make(new ScrubField(QStringLiteral("X"), 4, {0, 10}));
    EXPECT_EQ(field->minimumSizeHint(), QSize(84, 26));
    EXPECT_EQ(field->sizeHint(), QSize(112, 26));
    EXPECT_EQ(field->maximumWidth(), 160);
    EXPECT_EQ(field->textField()->maximumWidth(), 76);
    EXPECT_EQ(field->titleHandle()->cursor().shape(), Qt::SizeHorCursor);
    EXPECT_EQ(field->textField()->accessibleName(), "X");
}

}  // namespace
}  // namespace klipo
