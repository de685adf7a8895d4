/*
 * Drives the gallery window as a user would, with clicks, keys and resizes, and checks what the
 * widgets, the model and the fake player hold afterwards. Each test builds its own GalleryWindow,
 * which hands the rig's model to the view and keeps the player to look at. Selecting a preset puts
 * the detail pane into its loading state; playback then takes rig.settle(), player->completeSeek()
 * and rig.settle() again, in that order. Checks made before the first settle() see what the event
 * alone changed. The expected lists and titles mostly come from the catalog, while a few ids and
 * counts are fixed here.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "editor/domain/gallery/PresetGalleryCatalog.hpp"
#include "editor/domain/tests/gallery/GalleryTesting.hpp"
#include "editor/app/galleryrules/PresetGalleryTexts.hpp"
#include "editor/app/gallery/GalleryWidgets.hpp"
#include "editor/app/gallery/PresetGalleryDetailPane.hpp"
#include "editor/app/gallery/PresetGalleryGrid.hpp"
#include "editor/app/gallery/PresetGalleryView.hpp"

namespace klipo {
namespace {

using Filter = PresetGalleryFilter;

// A gallery window over a model on the fake player, manual clock and fake
// previews; the rig keeps the player and the queues after the window owns
// the model.
struct GalleryWindow {
    // The model moves out of the rig into the window, so afterwards it is reached through the
    // view. open() calls the function given to it just when it has to make a window: with a
    // gallery already open, this rig's model would stay unused and the test would run on the other
    // window's model.
    GalleryWindow() {
        // The cast is unchecked. It holds because the rig below is built with a
        // FakeGalleryPreviews; give the rig another builder and this line must change with it.
        previews = std::static_pointer_cast<testing::FakeGalleryPreviews>(rig.builder);
        view = PresetGalleryView::open([this](QObject*) { return std::move(rig.model); });
        model = &view->model();
        QApplication::processEvents();
    }
    // A test may have closed the window already, and then the QPointer is null and there is
    // nothing to delete. Deleting at once, not with deleteLater, keeps this window from being the
    // one that open() returns in the next test. The rig is still alive here, so the player
    // outlasts the window.
    ~GalleryWindow() {
        if (view) delete view.data();
    }

    // An unknown id throws, so a misspelt or removed preset ends the test instead of giving a null
    // to follow. The reference points into the model's own list and must not be used after the
    // window is gone.
    const PresetGalleryItem& item(std::string_view id) const {
        for (const auto& i : model->items())
            if (i.id == id) return i;
        throw std::runtime_error("no item");
    }
    // Clicks the card of `id` in the grid, scrolling to it first.
    void click(std::string_view id) {
        auto& grid = view->grid();
        const auto& items = grid.items();
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (items[i]->id != id) continue;
            // The scroll bar clamps the value, so a card near the end does not reach the top of
            // the view. That is why the click asks the grid for the card's rectangle again after
            // scrolling instead of assuming where it lies.
            grid.verticalScrollBar()->setValue(int(grid.layout().cardRect(i).y));
            QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.cardRect(i).center().toPoint());
            return;
        }
        // FAIL() returns from click() alone. The calling test is marked failed but goes on, so its
        // later expectations may fail too.
        FAIL() << "no card " << id;
    }
    // Ids in the order the grid shows them, so comparing with catalogIDs() checks the order as
    // well as the contents.
    std::vector<std::string> shownIDs() const {
        std::vector<std::string> ids;
        for (const auto* i : view->grid().items()) ids.push_back(i->id);
        return ids;
    }
    // One count per filter row, in the order of allCases, read from the rows themselves and not
    // worked out from the grid.
    std::vector<std::int64_t> counts() const {
        std::vector<std::int64_t> out;
        for (Filter f : PresetGalleryFilters::allCases) out.push_back(view->row(f).count());
        return out;
    }

    // Declared first, so it is destroyed last, after the members that refer to what it holds.
    testing::GalleryRig rig{std::make_shared<testing::FakeGalleryPreviews>(), "/cache/Klipo/preset-gallery-carrier.mov"};
    std::shared_ptr<testing::FakeGalleryPreviews> previews;
    // Turns null by itself when the window is deleted, which is how the closing tests see that it
    // has gone.
    QPointer<PresetGalleryView> view;
    // Owned by the window, and not cleared when it goes: after a close, look at rig.player and not
    // at this.
    PresetGalleryModel* model = nullptr;
};

std::vector<std::string> catalogIDs() {
    std::vector<std::string> ids;
    for (const auto& item : PresetGalleryCatalog::all()) ids.push_back(item.id);
    return ids;
}

TEST(PresetGalleryView, FirstDisplayShowsAllPresetsAndThePlaceholder) {
    GalleryWindow w;
    EXPECT_EQ(w.view->objectName(), "preset-gallery");
    EXPECT_EQ(w.view->windowTitle(), "Motion Presets");
    EXPECT_EQ(w.view->size(), QSize(1180, 760));
    EXPECT_EQ(w.view->minimumSize(), QSize(1040, 680));
    EXPECT_EQ(w.view->filter(), Filter::all);
    EXPECT_TRUE(w.view->row(Filter::all).isChecked());
    EXPECT_EQ(w.view->row(Filter::all).count(), std::int64_t(PresetGalleryCatalog::all().size()));
    EXPECT_EQ(w.view->row(Filter::all).accessibleName(), QStringLiteral("All Presets, %1").arg(PresetGalleryCatalog::all().size()));
    EXPECT_EQ(w.shownIDs(), catalogIDs());
    EXPECT_TRUE(w.view->detail().placeholderShown());
    EXPECT_EQ(w.view->detail().placeholder().title(), "Select a Preset");
    EXPECT_FALSE(w.model->selectedID());
    EXPECT_TRUE(w.view->searchField().placeholderText() == "Search presets");
    EXPECT_TRUE(w.view->clearButton().isHidden());
}

TEST(PresetGalleryView, SearchNarrowsTheGridWhileTheCountsStay) {
    GalleryWindow w;
    const auto counts = w.counts();

    // Blanks narrow nothing, yet they count as text in the field, so the clear button appears.
    w.view->setQuery("   ");
    EXPECT_EQ(w.shownIDs(), catalogIDs());
    EXPECT_FALSE(w.view->clearButton().isHidden());

    // The keys are added after the three blanks. The query keeps them as typed; they are ignored
    // when matching, and so is the case, so "   FANDECK" still finds fanDeck.
    QTest::keyClicks(&w.view->searchField(), "FANDECK");
    EXPECT_EQ(w.view->query(), "   FANDECK");
    EXPECT_EQ(w.shownIDs(), std::vector<std::string>{"formation.fanDeck"});
    // A row counts its whole collection, not the matches: with one card in the grid, the numbers
    // are still those taken before the search.
    EXPECT_EQ(w.counts(), counts);
    EXPECT_TRUE(w.view->grid().emptyState().isHidden());

    // Filter and query apply together. The one match is a formation, so nothing is left under the
    // entrances and the empty state takes over.
    w.view->setFilter(Filter::entrance);
    EXPECT_TRUE(w.shownIDs().empty());
    EXPECT_FALSE(w.view->grid().emptyState().isHidden());
    EXPECT_EQ(w.view->grid().emptyState().title(), "No Presets");
    EXPECT_EQ(w.view->grid().emptyState().description(), "Try a different search or library filter.");
    EXPECT_EQ(w.counts(), counts);

    // Clearing drops the query but leaves the filter, so the grid goes back to the whole entrance
    // collection and not to the catalog.
    QTest::mouseClick(&w.view->clearButton(), Qt::LeftButton);
    EXPECT_EQ(w.view->query(), "");
    EXPECT_TRUE(w.view->clearButton().isHidden());
    EXPECT_EQ(std::int64_t(w.shownIDs().size()), w.view->row(Filter::entrance).count());
}

TEST(PresetGalleryView, RowsFilterByCollection) {
    GalleryWindow w;
    for (Filter f : PresetGalleryFilters::allCases) {
        QTest::mouseClick(&w.view->row(f), Qt::LeftButton);
        EXPECT_EQ(w.view->filter(), f);
        // Exactly one row is checked at a time, the one just clicked.
        for (Filter other : PresetGalleryFilters::allCases) EXPECT_EQ(w.view->row(other).isChecked(), other == f);
        EXPECT_EQ(std::int64_t(w.shownIDs().size()), w.view->row(f).count());
    }
    // Keyboard: Return and Space act as a click.
    w.view->row(Filter::exit).setFocus();
    // The loop left the last row's filter in force, so neither key finds its own filter already
    // set: a key that did nothing would fail the check after it.
    QTest::keyClick(&w.view->row(Filter::exit), Qt::Key_Return);
    EXPECT_EQ(w.view->filter(), Filter::exit);
    QTest::keyClick(&w.view->row(Filter::original), Qt::Key_Space);
    EXPECT_EQ(w.view->filter(), Filter::original);
}

TEST(PresetGalleryView, KeystrokesMakeNoWidgets) {
    GalleryWindow w;
    w.view->show();
    // Counted after show(), so widgets made by the first display are not blamed on the typing.
    const auto widgets = w.view->findChildren<QWidget*>().size();
    QTest::keyClicks(&w.view->searchField(), "rise");
    QApplication::processEvents();
    EXPECT_EQ(w.view->findChildren<QWidget*>().size(), widgets);
    // Proves that the search took effect; without it, an equal widget count could just mean that
    // the keys never arrived.
    EXPECT_LT(w.shownIDs().size(), catalogIDs().size());
}

TEST(PresetGalleryView, AClickSelectsShowsLoadingAtOnceThenPlays) {
    GalleryWindow w;
    w.view->show();
    w.click("motion.rise-up");
    EXPECT_EQ(w.model->selectedID(), "motion.rise-up");
    // Before any background work ran: the same event shows the overlay.
    EXPECT_FALSE(w.view->detail().placeholderShown());
    // Loading and the disabled buttons come from the click itself, as no settle() has run yet. The
    // loop badge is shown already in this state.
    EXPECT_TRUE(w.view->detail().previewBox().loadingShown());
    EXPECT_FALSE(w.view->detail().playButton().isEnabled());
    EXPECT_FALSE(w.view->detail().restartButton().isEnabled());
    EXPECT_TRUE(w.view->detail().loopBadgeShown());

    // The first settle() takes the build as far as the seek, completeSeek() answers the seek, and
    // the second settle() lets that answer through. Without the last two steps the checks on
    // playback below would come too early.
    w.rig.settle();
    w.rig.player->completeSeek();
    w.rig.settle();
    EXPECT_TRUE(w.rig.player->currentItem());
    EXPECT_TRUE(w.model->isPlaying());
    EXPECT_FALSE(w.view->detail().previewBox().loadingShown());
    EXPECT_TRUE(w.view->detail().playButton().isEnabled());
    EXPECT_EQ(w.view->detail().playButton().text(), "Pause");
    EXPECT_EQ(w.view->detail().playButton().symbol(), "pause.fill");
    EXPECT_EQ(w.view->detail().titleText(), QString::fromStdString(w.item("motion.rise-up").title));
    EXPECT_EQ(w.view->detail().authoringText(), QString::fromStdString(w.item("motion.rise-up").authoringName()));

    // The same button now pauses, and its text and symbol change together with the model's state.
    QTest::mouseClick(&w.view->detail().playButton(), Qt::LeftButton);
    EXPECT_FALSE(w.model->isPlaying());
    EXPECT_EQ(w.view->detail().playButton().text(), "Play");
    EXPECT_EQ(w.view->detail().playButton().symbol(), "play.fill");
}

TEST(PresetGalleryView, ASelectionHiddenByAFilterKeepsPlaying) {
    GalleryWindow w;
    w.click("motion.rise-up");
    w.rig.settle();
    w.rig.player->completeSeek();
    w.rig.settle();
    // Kept to compare with after filtering: the same item must still be loaded, not one built anew
    // for the same preset.
    const auto playing = w.rig.player->currentItem();
    // The selected card leaves the grid, but the selection belongs to the model, so the detail
    // pane and the player carry on.
    w.view->setFilter(Filter::formation);
    EXPECT_EQ(w.model->selectedID(), "motion.rise-up");
    EXPECT_EQ(w.rig.player->currentItem(), playing);
    EXPECT_TRUE(w.model->isPlaying());
    EXPECT_FALSE(w.view->detail().placeholderShown());
    w.view->setFilter(Filter::all);
    EXPECT_EQ(w.shownIDs(), catalogIDs());
}

TEST(PresetGalleryView, DetailFacts) {
    GalleryWindow w;
    struct Case {
        const char* id;
        int pill;
        const char* text;
        const char* symbol;
    };
    // The number is the pill's position: 0 tells the family, 1 the dimension and 2 the element
    // count. Some presets appear twice so that more than one of their pills is checked.
    const Case cases[] = {
        {"formation.fanDeck", 0, "Formation", "rectangle.3.group"},
        {"motion.rise-yaw360", 0, "Single Device", "iphone"},
        {"motion.rise-yaw360", 1, "3D", "rotate.3d"},
        {"motion.rise-up", 1, "2D", "square.on.square"},
        {"motion.rise-up", 2, "1", "square.stack.3d.up"},
    };
    for (const auto& c : cases) {
        // Selecting through the model needs no scrolling to a card. These facts come from the
        // item, so they are there without any settle().
        w.model->select(w.item(c.id));
        EXPECT_EQ(w.view->detail().pill(c.pill).text(), c.text) << c.id;
        EXPECT_EQ(w.view->detail().pill(c.pill).icon(), c.symbol) << c.id;
        char expected[16];
        // One decimal and an "s", so 0.6 gives "0.6s".
        std::snprintf(expected, sizeof expected, "%.1fs", w.item(c.id).durationSec);
        EXPECT_EQ(w.view->detail().durationText(), expected) << c.id;
    }
}

TEST(PresetGalleryView, AFailedBuildShowsItsErrorAndDisablesTheButtons) {
    GalleryWindow w;
    const auto& item = w.item("motion.rise-up");
    // The fake fails by scene id, so a spec is built here just to learn the id of the preset's
    // first scene. The entry has to be in place before select() starts the build.
    w.previews->failScenes[item.previewSpec("x.png", PresetGalleryModel::previewOutput).scenes.at(0).id.value_or("")] =
        "The preview could not be built.";
    w.model->select(item);
    // One settle() is enough, since the build fails before there is a seek to complete.
    w.rig.settle();
    auto& box = w.view->detail().previewBox();
    ASSERT_TRUE(w.model->errorMessage());
    EXPECT_TRUE(box.errorShown());
    EXPECT_FALSE(box.loadingShown());
    // The box must show the model's message unchanged, while the next check just asks that the
    // builder's own words are somewhere in it.
    EXPECT_EQ(box.errorText(), QString::fromStdString(*w.model->errorMessage()));  // verbatim
    EXPECT_TRUE(box.errorText().contains("The preview could not be built."));
    EXPECT_FALSE(w.view->detail().playButton().isEnabled());
    EXPECT_FALSE(w.view->detail().restartButton().isEnabled());
    EXPECT_TRUE(w.view->detail().loopBadgeShown());

    // Loading comes first: the error is hidden while a build runs.
    box.setLoading(true);
    // setLoading() was called on the box directly, so the model still holds its error. This checks
    // the box's own order of precedence.
    EXPECT_TRUE(box.loadingShown());
    EXPECT_FALSE(box.errorShown());
}

TEST(PresetGalleryView, TheAuthoringNameIsSelectableAndCopies) {
    GalleryWindow w;
    w.view->show();
    w.model->select(w.item("formation.fanDeck"));
    QLabel& name = w.view->detail().authoringLabel();
    EXPECT_TRUE(name.textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(name.textInteractionFlags() & Qt::TextSelectableByKeyboard);
    name.setFocus();
    // The second argument is a length, not an end position. Starting at 0, the text's size selects
    // the whole name.
    name.setSelection(0, int(name.text().size()));
    // The key goes to the label, whose text interaction does the copying. It replaces whatever the
    // clipboard held.
    QTest::keyClick(&name, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "fanDeck");
}

TEST(PresetGalleryView, KeyboardReachesAndActivatesCards) {
    GalleryWindow w;
    w.view->show();
    // focusWidget() is null while no window of the application is active, so the Tab check below
    // depends on this.
    QApplication::setActiveWindow(w.view);
    w.view->searchField().setFocus();
    QTest::keyClick(&w.view->searchField(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), &w.view->row(Filter::all));
    w.view->grid().setFocus();
    // With nothing selected, Right moves from the first card to the second and Return selects it,
    // hence index 1 below.
    QTest::keyClick(&w.view->grid(), Qt::Key_Right);
    QTest::keyClick(&w.view->grid(), Qt::Key_Return);
    EXPECT_EQ(w.model->selectedID(), catalogIDs().at(1));
    // The grid describes its current card as title, comma and duration, so a screen reader can
    // follow the arrow keys.
    EXPECT_EQ(w.view->grid().accessibleDescription(),
              QString::fromStdString(w.item(catalogIDs().at(1)).title) + ", " +
                  QString::fromStdString(PresetGalleryTexts::duration(w.item(catalogIDs().at(1)).durationSec)));
}

TEST(PresetGalleryView, CardsAreNamedButtonsWithASelectedState) {
    GalleryWindow w;
    w.view->setFilter(Filter::formation);
    QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(&w.view->grid());
    ASSERT_NE(grid, nullptr);
    // The formation collection has nine presets. Adding one means changing this number, the row's
    // name below and the count in the filter tests.
    ASSERT_EQ(grid->childCount(), 9);
    QAccessibleInterface* first = grid->child(0);
    ASSERT_NE(first, nullptr);
    const auto& item = *w.view->grid().items().front();
    EXPECT_EQ(first->role(), QAccessible::Button);
    EXPECT_EQ(first->text(QAccessible::Name), QString::fromStdString(PresetGalleryTexts::accessibilityLabel(item)));
    EXPECT_FALSE(first->state().selected);
    w.model->select(item);
    // The interface fetched before the selection is asked again, so the state has to be read live
    // and not kept from when the interface was made.
    EXPECT_TRUE(first->state().selected);
    EXPECT_FALSE(grid->child(1)->state().selected);
    EXPECT_EQ(w.view->row(Filter::formation).accessibleName(), "Formations, 9");
}

TEST(PresetGalleryView, ClosingStopsAndEmptiesThePlayer) {
    GalleryWindow w;
    w.view->show();
    w.click("motion.rise-up");
    w.rig.settle();
    w.rig.player->completeSeek();
    w.rig.settle();
    ASSERT_TRUE(w.rig.player->currentItem());
    w.view->close();
    // Closing leaves the window to a deferred delete. The test does not return to an event loop
    // that would carry it out, so the event is sent by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.view.isNull());
    // The player belongs to the rig, so it can still be looked at after the window and its model
    // are gone. It must be both empty and stopped.
    EXPECT_FALSE(w.rig.player->currentItem());
    EXPECT_EQ(w.rig.player->rate(), 0);
}

TEST(PresetGalleryView, AskingTwiceGivesOneWindow) {
    GalleryWindow w;
    int made = 0;
    // The function would return a null model, but it must not be called at all: a second request
    // gets the open window back.
    auto* again = PresetGalleryView::open([&](QObject*) {
        ++made;
        return std::unique_ptr<PresetGalleryModel>();
    });
    EXPECT_EQ(again, w.view.data());
    EXPECT_EQ(made, 0);
    // Counts over the whole application, so a gallery left behind by an earlier test would show up
    // here as well.
    int galleries = 0;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (qobject_cast<PresetGalleryView*>(top)) ++galleries;
    EXPECT_EQ(galleries, 1);
}

TEST(PresetGalleryView, ExtraWidthGoesToTheGrid) {
    GalleryWindow w;
    w.view->show();
    QApplication::processEvents();
    const auto columnsAtFirst = w.view->grid().layout().columns;
    EXPECT_LE(w.view->sidebar().width(), 215);
    EXPECT_LE(w.view->detail().parentWidget()->width(), 420);
    // From 1180 to 2000 the window gains 820. The sidebar may not pass 215 nor the detail column
    // 420, so the grid has to take the rest and fit more columns.
    w.view->resize(2000, 900);
    QApplication::processEvents();
    EXPECT_LE(w.view->sidebar().width(), 215);
    EXPECT_GE(w.view->sidebar().width(), 170);
    EXPECT_LE(w.view->detail().parentWidget()->width(), 420);
    EXPECT_GT(w.view->grid().layout().columns, columnsAtFirst);
    // Qt holds a resize to the minimum size, so asking for 800 × 500 gives 1040 × 680 at the
    // least.
    w.view->resize(800, 500);
    QApplication::processEvents();
    EXPECT_GE(w.view->width(), 1040);
    EXPECT_GE(w.view->height(), 680);
}

// At its first size and its smallest, with a preset selected, every control
// shows whole: inside the window and inside each panel or scroll view on its
// way there.
TEST(PresetGalleryView, EveryControlIsWholeAtTheFirstAndTheSmallestSize) {
    GalleryWindow w;
    w.view->show();
    w.click("motion.rise-up");
    w.rig.settle();
    w.rig.player->completeSeek();
    w.rig.settle();
    w.view->setQuery("rise");  // shows the clear button too
    ASSERT_TRUE(w.view->detail().playButton().isEnabled());
    // Lists the class and accessible name of each visible control that sticks out of one of its
    // ancestors, so a failure tells which control is cut.
    auto clipped = [&] {
        // Lays out now and lets the resulting events run; otherwise the geometry could still be
        // that of the size before.
        w.view->layout()->activate();
        QApplication::processEvents();
        std::vector<std::string> cut;
        for (QWidget* control : w.view->findChildren<QWidget*>()) {
            // Widgets that take no focus, such as plain labels, are not counted as controls here.
            if (!control->isVisible() || control->focusPolicy() == Qt::NoFocus) continue;
            for (QWidget* outer = control->parentWidget(); outer; outer = outer->parentWidget()) {
                // Mapped into each ancestor in turn, since a control can lie inside the window and
                // still be cut by a scroll view's viewport. One report per control is enough, so
                // the first cut ends the walk.
                const QRect mapped(control->mapTo(outer, QPoint(0, 0)), control->size());
                if (!outer->rect().contains(mapped)) {
                    cut.push_back(control->metaObject()->className() + std::string(" ") +
                                  control->accessibleName().toStdString());
                    break;
                }
                // The window itself has been checked by now, and nothing lies further out.
                if (outer == w.view) break;
            }
        }
        return cut;
    };
    ASSERT_EQ(w.view->size(), QSize(1180, 760));
    EXPECT_EQ(clipped(), std::vector<std::string>{}) << "at 1180 × 760";
    // An empty list would also come from a window with no controls, so this makes sure that there
    // was something to check.
    EXPECT_GE(w.view->findChildren<QAbstractButton*>().size(), 10u);
    w.view->resize(w.view->minimumSize());
    ASSERT_EQ(w.view->size(), QSize(1040, 680));
    EXPECT_EQ(clipped(), std::vector<std::string>{}) << "at 1040 × 680";

    // Taller than the whole box needs: the box fills the column's width, and
    // the spare height goes below the last row, not between box and buttons.
    w.view->resize(1180, 1600);
    EXPECT_EQ(clipped(), std::vector<std::string>{}) << "at 1180 × 1600";
    const auto& box = w.view->detail().previewBox();
    EXPECT_EQ(box.height(), PresetGalleryPreviewBox::fullHeight(box.width()));
    // Both positions are mapped into the detail pane, as the two widgets need not share a parent.
    // The button starts exactly 14 below the box's lower edge, whatever height is spare.
    EXPECT_EQ(w.view->detail().playButton().mapTo(&w.view->detail(), QPoint(0, 0)).y(),
              box.mapTo(&w.view->detail(), QPoint(0, box.height())).y() + 14);
}

// As the editor's other secondary windows, Escape and the platform's close
// shortcut close it.
TEST(PresetGalleryView, EscapeAndTheCloseShortcutCloseTheWindow) {
    // The platform's list differs between systems, so Ctrl+W and Escape are added by name. A key
    // already in the list is merely tried twice.
    QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Close);
    keys << QKeySequence(Qt::CTRL | Qt::Key_W) << QKeySequence(Qt::Key_Escape);
    for (const QKeySequence& key : keys) {
        // A new window for each key, as the key destroys it.
        GalleryWindow w;
        w.view->show();
        QApplication::setActiveWindow(w.view);
        // Shortcuts act in the active window, so sending the key sooner could fail for the wrong
        // reason.
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.view));
        w.view->searchField().setFocus();
        // Sent to the search field, where the user is likely to be typing: the field must not
        // swallow the key.
        QTest::keySequence(QApplication::focusWidget(), key);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(w.view.isNull()) << key.toString().toStdString();
    }
}

TEST(PresetGalleryView, GridPaintsOnlyTheCardsInView) {
    GalleryWindow w;
    w.view->show();
    QApplication::processEvents();
    auto& grid = w.view->grid();
    // repaint() paints before it returns, unlike update(), so the number of painted cards is ready
    // on the next line.
    grid.viewport()->repaint();
    const int painted = grid.lastPaintedCards();
    EXPECT_GT(painted, 0);
    EXPECT_LT(painted, 20);
    // The far end is painted too, so that both the first and the last cards show the limit holds.
    grid.verticalScrollBar()->setValue(grid.verticalScrollBar()->maximum());
    grid.viewport()->repaint();
    EXPECT_GT(grid.lastPaintedCards(), 0);
    EXPECT_LT(grid.lastPaintedCards(), 20);
    // Every card has its own thumbnail, so only painted cards make a poster.
    EXPECT_LE(grid.painter().cachedPosters(), painted + grid.lastPaintedCards());
}

}  // namespace
}  // namespace klipo
