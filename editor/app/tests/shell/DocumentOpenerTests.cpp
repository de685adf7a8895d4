/*
 * Checks how a composition bundle gets opened, replaced or closed without losing unsaved edits,
 * from files handed in at launch to the window's close event. The opener tests run on a harness
 * that answers the unsaved-changes question from a field and queues posted work, so a test decides
 * when a load happens: call the opener, inspect the queue, then settle and look at the model. The
 * delegate tests cover files that arrive before there is anyone to open them, and the decision
 * asked at quit. The last test sends close events to plain objects to see when the guard lets them
 * through.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include "editor/app/shell/AppDelegate.hpp"
#include "editor/app/shell/DocumentOpener.hpp"
#include "core/project/CompositionProjectBundle.hpp"
#include "editor/domain/tests/support/EditorTesting.hpp"

namespace klipo {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using Answer = UnsavedChangesAnswer;

// The opener over a model of fakes, with the question answered from a
// script and posted work run when the test settles.
struct OpenerHarness {
    // Both callbacks capture this, so a harness has to stay where it was built; copying or moving
    // it would leave the opener calling into the old object.
    OpenerHarness()
        : opener(
              *h.model,
              [this](const UnsavedChangesQuestion& question) {
                  questions.push_back(question);
                  // The answer is read when the question is asked, so a test can change it between
                  // two calls on the same opener.
                  return answer;
              },
              [this](std::function<void()> work) { posted.push_back(std::move(work)); }) {}

    // Runs posted work first in, first out, and settles the model after each piece, so one load
    // finishes before the next begins. The final settle covers the case where nothing was posted.
    void settle() {
        while (!posted.empty()) {
            // The work is moved out and erased before it runs, because it may post more and so
            // reallocate the vector it came from.
            auto work = std::move(posted.front());
            posted.erase(posted.begin());
            work();
            h.settle();
        }
        h.settle();
    }
    // Leaves the bundle open with one scene more than it has on disk. A failed ASSERT here returns
    // from this helper alone; the calling test carries on.
    void openEdited(const fs::path& bundle) {
        h.openBundle(bundle);
        h.model->update([](CompositionSpec& spec) { spec.scenes.push_back(scene(1)); });
        ASSERT_TRUE(h.model->hasUnsavedChanges());
    }

    // Must stay above the opener: members are built in declaration order, and the opener's
    // constructor takes the model out of it.
    EditorHarness h;
    Answer answer = Answer::cancel;
    std::vector<UnsavedChangesQuestion> questions;
    std::vector<std::function<void()>> posted;
    DocumentOpener opener;
};

TEST(DocumentOpener, OnlyBundlesWithACompositionOpenAndTheOpenOneStays) {
    OpenerHarness o;
    const fs::path demo = o.h.writeBundle(composition({scene(2)}), "Demo.klipocomp");
    o.h.openBundle(demo);

    // Each path misses one condition: Empty has the extension but no composition.json, Folder has
    // the file but no extension, and notes.txt is not a directory.
    fs::create_directories(o.h.root / "Empty.klipocomp");
    fs::create_directories(o.h.root / "Folder");
    writeText(o.h.root / "Folder" / "composition.json", "{}");
    writeText(o.h.root / "notes.txt", "hello");
    const fs::path upper = o.h.root / "Demo.KLIPOCOMP";
    fs::create_directories(upper);
    writeText(upper / "composition.json", "{}");

    for (const fs::path& url : {o.h.root / "Empty.klipocomp", o.h.root / "Folder", o.h.root / "notes.txt", upper,
                                o.h.root / "Missing.klipocomp"}) {
        SCOPED_TRACE(url.string());
        // Clears the message of the previous pass, which would otherwise satisfy the check below
        // even if this path were silently ignored.
        o.h.model->setErrorMessage(std::nullopt);
        o.opener.openDocument(url);
        // A refusal is decided inside the call, so no load is ever queued.
        EXPECT_TRUE(o.posted.empty());
        o.settle();
        EXPECT_EQ(o.h.model->errorMessage(), "Not a Klipo composition \u2014 open a .klipocomp bundle.");
        EXPECT_TRUE(o.h.model->isLoaded());
        EXPECT_EQ(o.h.model->bundleURL(), demo);
    }
    EXPECT_TRUE(o.questions.empty());
}

TEST(DocumentOpener, OpensLaterWithoutWaitingForTheLoad) {
    OpenerHarness o;
    const fs::path demo = o.h.writeBundle(composition({scene(2)}), "Demo.klipocomp");
    o.opener.openDocument(demo);
    // The call has only queued the work; the model is untouched until settle runs it.
    EXPECT_FALSE(o.h.model->isLoaded());
    ASSERT_EQ(o.posted.size(), 1u);
    o.settle();
    EXPECT_TRUE(o.h.model->isLoaded());
    EXPECT_EQ(o.h.model->documentName(), "Demo");
}

// Every combination the guard meets: what it answers, whether it asked,
// and what is left of the composition.
TEST(DocumentOpener, TheQuestionGuardsUnsavedEditsOnly) {
    // The first four fields set the scene and the last three are the expected outcome. An unsaved
    // row must also be loaded, since the edit is made to the open composition.
    struct Case {
        bool loaded, unsaved;
        Answer answer;
        bool saveFails;
        bool proceeds, asks, savedOnDisk;
    };
    const Case cases[] = {
        {false, false, Answer::cancel, false, true, false, false},
        {true, false, Answer::cancel, false, true, false, false},
        {true, true, Answer::save, false, true, true, true},
        {true, true, Answer::save, true, false, true, false},
        {true, true, Answer::cancel, false, false, true, false},
        {true, true, Answer::dontSave, false, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "loaded " << c.loaded << " unsaved " << c.unsaved << " answer "
                                          << static_cast<int>(c.answer) << " save fails " << c.saveFails);
        OpenerHarness o;
        o.answer = c.answer;
        const fs::path demo = o.h.writeBundle(composition({scene(2)}), "Demo.klipocomp");
        if (c.loaded) o.h.openBundle(demo);
        if (c.unsaved) o.h.model->update([](CompositionSpec& spec) { spec.scenes.push_back(scene(1)); });
        // With the bundle directory gone, the save has nowhere to write. The guard must then
        // refuse to proceed, as the edits exist only in memory.
        if (c.saveFails) fs::remove_all(demo);

        EXPECT_EQ(o.opener.resolveUnsavedChanges(), c.proceeds);
        EXPECT_EQ(o.questions.size(), c.asks ? 1u : 0u);
        // The question never closes the composition itself.
        EXPECT_EQ(o.h.model->isLoaded(), c.loaded);
        if (c.saveFails) {
            EXPECT_TRUE(o.h.model->hasUnsavedChanges());
            EXPECT_TRUE(o.h.model->errorMessage()->starts_with("Save failed: "));
        }
        if (c.loaded && !c.saveFails) {
            // Reads the disk, not the model, which holds two scenes after any edit. The bundle
            // starts with one scene, so the save row finds 2 while the cancel and dontSave rows
            // still find 1.
            const auto saved = CompositionProjectBundle::read(demo);
            EXPECT_EQ(saved.scenes.size(), c.savedOnDisk ? 2u : 1u);
        }
    }
}

TEST(DocumentOpener, TheAlertNamesTheBundleWithoutItsExtension) {
    OpenerHarness o;
    o.openEdited(o.h.writeBundle(composition({scene(2)}), "Demo.klipocomp"));
    o.opener.resolveUnsavedChanges();
    ASSERT_EQ(o.questions.size(), 1u);
    EXPECT_EQ(o.questions[0].message, "Do you want to save the changes you made to \u201CDemo\u201D?");
    EXPECT_EQ(o.questions[0].informativeText, "Your changes will be lost if you don\u2019t save them.");
}

// Runs the same request twice on one edited document. Cancel leaves Demo open and edited, so the
// second request has to ask again, bringing the count to 2; save then writes Demo's second scene
// before Launch replaces it.
TEST(DocumentOpener, OpeningAnotherAsksFirstAndCancelKeepsTheEdits) {
    OpenerHarness o;
    const fs::path demo = o.h.writeBundle(composition({scene(2)}), "Demo.klipocomp");
    const fs::path launch = o.h.writeBundle(composition({scene(3)}), "Launch.klipocomp");
    o.openEdited(demo);

    o.answer = Answer::cancel;
    o.opener.openDocument(launch);
    o.settle();
    EXPECT_EQ(o.questions.size(), 1u);
    EXPECT_EQ(o.h.model->bundleURL(), demo);
    EXPECT_TRUE(o.h.model->hasUnsavedChanges());

    o.answer = Answer::save;
    o.opener.openDocument(launch);
    o.settle();
    EXPECT_EQ(o.questions.size(), 2u);
    EXPECT_EQ(o.h.model->bundleURL(), launch);
    EXPECT_EQ(CompositionProjectBundle::read(demo).scenes.size(), 2u);
}

TEST(DocumentOpener, ClosingTheWindowClosesTheCompositionOnlyWhenAllowed) {
    OpenerHarness o;
    o.openEdited(o.h.writeBundle(composition({scene(2)}), "Demo.klipocomp"));
    o.answer = Answer::cancel;
    EXPECT_FALSE(o.opener.shouldCloseWindow());
    EXPECT_TRUE(o.h.model->isLoaded());

    o.answer = Answer::dontSave;
    EXPECT_TRUE(o.opener.shouldCloseWindow());
    // Discarding closes the composition within the call, with no settle needed, and clears the
    // unsaved state along with it.
    EXPECT_FALSE(o.h.model->isLoaded());
    EXPECT_FALSE(o.h.model->hasUnsavedChanges());
}

TEST(AppDelegate, FilesBeforeTheHandOffWaitAndOpenInArrivalOrder) {
    AppDelegate delegate;
    // These paths need not exist, because the receiver below merely records what it is given.
    delegate.openFiles({"/a/One.klipocomp", "/a/Two.klipocomp"});
    delegate.openFiles({"/a/Three.klipocomp"});
    EXPECT_EQ(delegate.pending().size(), 3u);

    std::vector<fs::path> opened;
    delegate.handOff([&](const fs::path& url) { opened.push_back(url); });
    EXPECT_TRUE(delegate.pending().empty());
    // After the hand-off a file goes straight to the receiver during the call, so nothing is left
    // pending.
    delegate.openFiles({"/a/Four.klipocomp"});
    EXPECT_EQ(opened, (std::vector<fs::path>{"/a/One.klipocomp", "/a/Two.klipocomp", "/a/Three.klipocomp",
                                             "/a/Four.klipocomp"}));
    EXPECT_TRUE(delegate.pending().empty());
}

TEST(AppDelegate, TwoBundlesGivenBeforeTheWindowShowsOpenInOrder) {
    OpenerHarness o;
    const fs::path one = o.h.writeBundle(composition({scene(2)}), "One.klipocomp");
    const fs::path two = o.h.writeBundle(composition({scene(3)}), "Two.klipocomp");
    AppDelegate delegate;
    delegate.openFiles({one, two});
    std::vector<fs::path> loaded;
    QObject::connect(o.h.model.get(), &CompositionEditorModel::bundleURLChanged, [&] {
        // The signal can also report that no bundle is open, so an empty URL is skipped.
        if (o.h.model->bundleURL()) loaded.push_back(*o.h.model->bundleURL());
    });
    delegate.handOff([&](const fs::path& url) { o.opener.openDocument(url); });
    // Both opens are queued by now. Settling completes One before Two starts, and since One was
    // never edited, Two replaces it without a question.
    o.settle();
    EXPECT_EQ(loaded, (std::vector<fs::path>{one, two}));
    EXPECT_TRUE(o.questions.empty());
}

TEST(AppDelegate, QuitGoesAheadUntilADecisionIsInstalled) {
    AppDelegate delegate;
    EXPECT_TRUE(delegate.shouldTerminate());
    bool answer = false;
    // The decision is captured by reference and consulted at every call, so changing the variable
    // changes the next result.
    delegate.setTerminationDecision([&] { return answer; });
    EXPECT_FALSE(delegate.shouldTerminate());
    answer = true;
    EXPECT_TRUE(delegate.shouldTerminate());
}

TEST(WindowCloseGuard, ACloseAsksOnceAndARefusalKeepsTheWindow) {
    QObject window, other;
    WindowCloseGuard guard;
    int asked = 0;
    bool allow = false;
    guard.setShouldClose([&] {
        ++asked;
        return allow;
    });
    guard.attach(&window);
    guard.attach(&window);  // twice: still one guard

    QEvent refused(QEvent::Close);
    // Starts the event as accepted, so that finding it ignored afterwards can be put down to the
    // guard's refusal.
    refused.accept();
    QCoreApplication::sendEvent(&window, &refused);
    EXPECT_FALSE(refused.isAccepted());
    // One question for one close, even though the guard was attached twice.
    EXPECT_EQ(asked, 1);

    allow = true;
    QEvent allowed(QEvent::Close);
    allowed.accept();
    QCoreApplication::sendEvent(&window, &allowed);
    EXPECT_TRUE(allowed.isAccepted());
    EXPECT_EQ(asked, 2);

    // Moving the guard to another window stops guarding the first.
    guard.attach(&other);
    // Sent to the first window, which the guard has left, so the count stays at 2.
    QEvent elsewhere(QEvent::Close);
    QCoreApplication::sendEvent(&window, &elsewhere);
    EXPECT_EQ(asked, 2);
}

}  // namespace
}  // namespace klipo
