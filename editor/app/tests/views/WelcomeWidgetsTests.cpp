/*
 * Checks the welcome screen from its single widgets up to the whole view, driving them with
 * synthetic pointer events and direct clicks. The view's tests share a harness that builds a model
 * over a fake tool setup and a temporary root folder, and runs the model's work inline, so a
 * click's outcome can be read on the next line. Changes to the flags or the recents go in through
 * the model's own sources, and the tests then read back the cards and rows that the view shows.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QFontInfo>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "core/support/ServiceContainer.hpp"
#include "editor/app/shell/ToolSetup.hpp"
#include "editor/app/shell/WelcomeModel.hpp"
#include "editor/app/tests/support/AppTesting.hpp"
#include "editor/app/views/WelcomeCards.hpp"
#include "editor/app/views/WelcomeView.hpp"
#include "editor/design/ThemedLabel.hpp"
#include "editor/domain/services/EditorServices.hpp"
#include "editor/domain/tests/support/EditorTesting.hpp"

namespace klipo {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// sendEvent delivers before it returns, so the event can live on the stack and the hover state can
// be read straight after. No real pointer has to move.
void enter(QWidget& widget) {
    QEnterEvent event(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&widget, &event);
}
void leave(QWidget& widget) {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(&widget, &event);
}

TEST(ActionCard, ADisabledCardIgnoresClicksAndADoneOneStillRuns) {
    ActionCard card("folder", "Install Globally");
    card.resize(370, 36);
    int runs = 0;
    QObject::connect(&card, &QAbstractButton::clicked, [&] { ++runs; });
    // Done and disabled are separate states: the card stays done through both clicks, and only the
    // enabled flag decides whether a click counts.
    card.setDone(true);
    card.setEnabled(false);
    QTest::mouseClick(&card, Qt::LeftButton);
    EXPECT_EQ(runs, 0);
    card.setEnabled(true);
    QTest::mouseClick(&card, Qt::LeftButton);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(card.accessibleName(), "Install Globally");
    EXPECT_EQ(card.focusPolicy(), Qt::StrongFocus);
}

TEST(ActionCard, HoverIsTakenOnEntryOnlyWhileEnabled) {
    ActionCard card("terminal", "Install Globally");
    card.setEnabled(false);
    // Hover is decided when the enter event arrives. Enabling the card later does not look at the
    // pointer again, so the tint needs a leave and a fresh entry.
    enter(card);
    EXPECT_FALSE(card.isHovered());
    card.setEnabled(true);  // the pointer stays: still no tint
    EXPECT_FALSE(card.isHovered());
    leave(card);
    enter(card);
    EXPECT_TRUE(card.isHovered());
    leave(card);
    EXPECT_FALSE(card.isHovered());
}

TEST(WelcomeCards, FlatColoursOfEverySurface) {
    const Color tint = Color::hex(0x336699);
    // A material gives its tint whole, without the 0.3 mixed in. A gradient gives its first
    // colour, and one with no colours gives clear rather than reading a first stop that isn't
    // there.
    EXPECT_EQ(flatColor(SurfaceStyle::material(MaterialKind::thin, tint, 0.3)), tint);
    EXPECT_EQ(flatColor(SurfaceStyle::solid(tint)), tint);
    EXPECT_EQ(flatColor(SurfaceStyle::gradient({tint, Color::white()}, 90)), tint);
    EXPECT_EQ(flatColor(SurfaceStyle::gradient({}, 90)), Color::clear());
    EXPECT_EQ(flatColor(SurfaceStyle::clear()), Color::clear());
}

TEST(CloseButton, OnlyTheCircleTakesClicks) {
    CloseButton button;
    int runs = 0;
    QObject::connect(&button, &QAbstractButton::clicked, [&] { ++runs; });
    // (1, 1) is 10 pixels left of and 10 above the (11, 11) clicked next, about 14 away on the
    // diagonal, which puts it inside the widget's square but outside the circle.
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(1, 1));  // the square's corner
    EXPECT_EQ(runs, 0);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(11, 11));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(button.accessibleName(), "Close");
}

// Members are built in the order declared, so the tools, flags and services must stay above the
// model that takes them. The constructor body runs after that, which means the model gets the
// container before the services are registered in it. The destructor deletes the root folder while
// the members still exist.
struct WelcomeViewHarness {
    WelcomeViewHarness() {
        useSettingsFolder(root / "settings");
        EditorServices::registerAll(services);
    }
    ~WelcomeViewHarness() { fs::remove_all(root); }

    fs::path root = makeTemporaryFolder("klipo-welcome-view");
    ServiceContainer services;
    std::shared_ptr<FakeToolSetup> tools = std::make_shared<FakeToolSetup>();
    // The same object as tools, kept under its fake type so that a test can read the calls it
    // recorded.
    FakeToolSetup& setup = *tools;
    ToolFlags flags;
    // Both runners call the work at once on the caller's thread. With a queue here, the checks
    // right after a click would run before the install had finished.
    WelcomeModel model{tools, flags, services, [](WelcomeModel::Work w) { w(); }, [](WelcomeModel::Work w) { w(); }};
};

std::vector<QString> titles(const WelcomeView& view) {
    std::vector<QString> list;
    for (const ActionCard* card : view.cards()) list.push_back(card->text());
    return list;
}

TEST(WelcomeView, ShowsTheCardsOfTheRuleAndFollowsTheFlags) {
    WelcomeViewHarness h;
    int opens = 0, setups = 0;
    // Only the first and fourth callbacks are filled in; they belong to the Open Project and Set
    // up agents cards.
    WelcomeView view(h.model, {[&] { ++opens; }, {}, {}, [&] { ++setups; }, {}});
    EXPECT_EQ(titles(view), (std::vector<QString>{"Open Project", "Set up agents"}));
    view.cards()[0]->click();
    view.cards()[1]->click();
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(setups, 1);

    // Setting the flag replaces the set of cards with no event loop in between, so the cards have
    // to be fetched from the view again and not kept from before.
    h.flags.setFirstSetupDone(true);
    EXPECT_EQ(titles(view), (std::vector<QString>{"Open Project", "Install Globally", "Install for a Project"}));
    view.cards()[1]->click();  // a global install through the fake, which succeeds
    EXPECT_EQ(h.setup.globalInstalls.size(), 1u);
    EXPECT_TRUE(view.cards()[1]->done());
    EXPECT_FALSE(view.cards()[1]->isEnabled());
    // The global install also turns off the card for a single project, though that one was never
    // clicked.
    EXPECT_FALSE(view.cards()[2]->isEnabled());
    // Without a gallery in the program the button is there but off.
    EXPECT_FALSE(view.presetsButton().isEnabled());
    EXPECT_EQ(view.presetsButton().toolTip(), "Browse every motion preset and video example");
}

TEST(WelcomeView, RowsForTheRecentsOrTheEmptyStateAndEveryControlIsTabReachable) {
    WelcomeViewHarness h;
    std::vector<fs::path> opened;
    WelcomeView view(h.model, {{}, [&](const fs::path& url) { opened.push_back(url); }, {}, {}, {}});
    view.resize(780, 500);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_TRUE(view.showsEmptyState());

    for (int i = 0; i < 7; ++i) {
        const fs::path bundle = h.root / "Movies" / ("P" + std::to_string(i) + ".klipocomp");
        fs::create_directories(bundle);
        // Each bundle is one second newer than the last, so P6 is the newest. Of the seven added,
        // the list keeps five and puts P6 first.
        RecentProjects::add(bundle, std::chrono::sys_seconds(std::chrono::seconds(1'700'000'000 + i)));
    }
    view.hide();
    view.show();  // back into view: the list is read again
    ASSERT_EQ(view.rows().size(), 5u);
    EXPECT_FALSE(view.showsEmptyState());
    EXPECT_EQ(view.rows()[0]->name(), "P6");
    view.rows()[0]->click();
    EXPECT_EQ(opened, (std::vector<fs::path>{h.root / "Movies" / "P6.klipocomp"}));

    // Tab walks close, cards, rows, presets.
    std::vector<QWidget*> chain{&view.closeButton()};
    // The focus chain is a ring, so the walk ends when it comes back to the close button. It also
    // holds widgets that Tab skips, which the policy test filters out. The checks below ask
    // whether a control is in the chain, not at which place.
    for (QWidget* w = view.closeButton().nextInFocusChain(); w && w != &view.closeButton(); w = w->nextInFocusChain())
        if (w->focusPolicy() & Qt::TabFocus) chain.push_back(w);
    auto reached = [&](QWidget* w) { return std::find(chain.begin(), chain.end(), w) != chain.end(); };
    for (ActionCard* card : view.cards()) EXPECT_TRUE(reached(card));
    for (RecentRow* row : view.rows()) EXPECT_TRUE(reached(row));
    EXPECT_TRUE(reached(&view.presetsButton()));
}

// Sizes are the design system's points, which are logical pixels: "Klipo" is
// 30 of them and a card's title 13, whatever the screen's DPI.
TEST(WelcomeView, TextIsSizedInTheDesignSystemsPoints) {
    WelcomeViewHarness h;
    WelcomeView view(h.model, {});
    const ThemedLabel* name = nullptr;
    for (const ThemedLabel* label : view.findChildren<ThemedLabel*>())
        if (label->text() == "Klipo") name = label;
    ASSERT_NE(name, nullptr);
    // QFontInfo describes the font that was really matched, not the one requested, so this
    // measures what is drawn.
    EXPECT_EQ(QFontInfo(name->font()).pixelSize(), 30);
    EXPECT_EQ(QFontInfo(ActionCard::titleFont()).pixelSize(), 13);
    EXPECT_EQ(QFontInfo(view.presetsButton().font()).pixelSize(), 12);
}

TEST(RecentRow, NamesTheBundleAndItsFolderUnderHome) {
    // Home is passed in, so the shortening to ~ doesn't depend on who runs the test:
    // /home/editor/Movies becomes ~/Movies, and the name loses its .klipocomp ending.
    RecentRow row({"/home/editor/Movies/Launch.klipocomp", {}}, "/home/editor");
    EXPECT_EQ(row.name(), "Launch");
    EXPECT_EQ(row.folder(), "~/Movies");
    EXPECT_EQ(row.accessibleName(), "Launch");
}

}  // namespace
}  // namespace klipo
