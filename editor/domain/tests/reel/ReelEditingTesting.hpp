#pragma once

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <chrono>
#include <functional>

#include "editor/domain/tests/reel/ReelTesting.hpp"

namespace klipo::testing {

// An open reel of 10 pre-cut seconds without cuts, so pre-cut and output
// seconds agree, with counters for what an edit notifies and rebuilds.
struct ReelEditingFixture : ::testing::Test {
    ReelEditingFixture() {
        h.projects->projects[url] = loadedProject("/p/R.klipoproj/raw.mov", 0, 0);
        h.open(url);
        document().setTrimStart(0);
        document().setTrimEnd(10);
        flush();
    }

    EditorDocument& document() { return model.document(); }
    const EffectsSpec& spec() { return model.spec(); }

    // Fires due rebuilds and finishes them.
    void flush() {
        for (int i = 0; i < 2; ++i) {
            h.scheduler->advance(std::chrono::seconds(1));
            h.settle();
        }
    }
    void playheadAt(double seconds) { h.player->advanceTo(MediaTime::fromSeconds(seconds)); }

    struct Effect {
        int notifications = 0;
        int rebuilds = 0;
    };
    // What `edit` notifies and rebuilds once every rebuild has run.
    Effect effectOf(const std::function<void()>& edit) {
        flush();
        QSignalSpy changed(&document(), &EditorDocument::specChanged);
        std::size_t before = h.builder->makes.size();
        edit();
        int notifications = static_cast<int>(changed.count());
        flush();
        return {notifications, static_cast<int>(h.builder->makes.size() - before)};
    }

    ReelEditorHarness h;
    EditorModel& model = *h.model;
    const std::filesystem::path url = "/p/R.klipoproj";
};

}  // namespace klipo::testing
