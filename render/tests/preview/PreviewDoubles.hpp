#pragma once

// Stand-ins for the preview's threads, clock and resolved composition.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "core/theme/RGBAColor.hpp"
#include "render/image/Image.hpp"
#include "render/preview/CompositionFrameSource.hpp"
#include "render/preview/MonotonicClock.hpp"
#include "render/media/SyntheticSource.hpp"
#include "render/preview/TaskExecutor.hpp"
#include "render/tests/support/MediaTestSupport.hpp"

namespace klipo::testing {

// Keeps posted work until the test runs it.
class ManualExecutor final : public TaskExecutor {
public:
    void post(std::function<void()> work) override {
        std::lock_guard guard(lock_);
        queue_.push_back(std::move(work));
    }
    size_t pending() const {
        std::lock_guard guard(lock_);
        return queue_.size();
    }
    bool runOne() {
        std::function<void()> work;
        {
            std::lock_guard guard(lock_);
            if (queue_.empty()) return false;
            work = std::move(queue_.front());
            queue_.pop_front();
        }
        work();
        return true;
    }
    // Also what the work posts meanwhile.
    int runAll() {
        int n = 0;
        while (runOne()) ++n;
        return n;
    }

private:
    mutable std::mutex lock_;
    std::deque<std::function<void()>> queue_;
};

class FakeClock final : public MonotonicClock {
public:
    std::chrono::nanoseconds now() const override {
        std::lock_guard guard(lock_);
        return now_;
    }
    void advance(std::chrono::nanoseconds d) {
        std::lock_guard guard(lock_);
        now_ += d;
    }

private:
    mutable std::mutex lock_;
    std::chrono::nanoseconds now_{std::chrono::seconds(1000)};
};

// A frame whose red channel tells its time in hundredths of a second.
inline Image frameShowing(double t, int width, int height) {
    double red = double(int(t * 100 + 0.5) % 256) / 255.0;
    return Image::constant(RGBAColor(red, 0.5, 0, 1)).cropped(ImageRect::xywh(0, 0, width, height));
}
inline int timeShown(uint32_t pixel) { return int((pixel >> 16) & 0xFF); }

// Draws `frameShowing`, taking `buildTime` of the fake clock per frame.
// With `holdAsync` the owner-side frames wait until `completeAsync`; with
// `dropAsync`, or once their stop is requested, they are dropped unbuilt.
class FakeDrawer final : public PreviewFrameDrawer {
public:
    FakeDrawer(bool mainActor, FakeClock* clock) : mainActor_(mainActor), clock_(clock) {}

    bool needsMainActorRender() const override { return mainActor_; }
    Image frame(double t) override {
        syncTimes.push_back(t);
        if (clock_) clock_->advance(buildTime);
        return image ? image(t) : frameShowing(t, width, height);
    }
    void frameAsync(double t, std::function<void(Image)> done, std::stop_token stop) override {
        asyncTimes.push_back(t);
        // What a stopped owner does: the frame and its `done` go unrun.
        if (dropAsync || stop.stop_requested()) return;
        if (holdAsync) {
            held.push_back([this, t, done] {
                if (clock_) clock_->advance(buildTime);
                done(frameShowing(t, width, height));
            });
            return;
        }
        if (clock_) clock_->advance(buildTime);
        done(image ? image(t) : frameShowing(t, width, height));
    }
    void setScrubQuality(bool on) override { scrubQuality.push_back(on); }
    void lookAgainAtPictures() override {}

    void completeAsync() {
        auto next = std::move(held.front());
        held.pop_front();
        next();
    }

    bool mainActor_;
    FakeClock* clock_;
    int width = 64, height = 36;
    std::chrono::nanoseconds buildTime{std::chrono::milliseconds(5)};
    bool holdAsync = false;
    bool dropAsync = false;
    std::function<Image(double)> image;
    std::vector<double> syncTimes, asyncTimes;
    std::vector<bool> scrubQuality;
    std::deque<std::function<void()>> held;
};

inline std::shared_ptr<CompositionFrameSource> sourceOf(std::shared_ptr<FakeDrawer> drawer, double totalSec = 10,
                                                        int fps = 30) {
    return std::make_shared<CompositionFrameSource>(drawer, totalSec, fps,
                                                    CompositionFrameSource::Size{double(drawer->width), double(drawer->height)});
}

// A suite's folder with a one-second carrier (writing the real 95 s one
// takes a while; the carrier test does that once).
class CarrierFolderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = new std::filesystem::path(freshFolder("preview-build"));
        SyntheticSource::blackClip(1, 160, 90, 30, carrier());
    }
    static void TearDownTestSuite() {
        std::filesystem::remove_all(*folder);
        delete folder;
    }
    static std::filesystem::path carrier() { return *folder / "carrier.mov"; }

    static inline std::filesystem::path* folder = nullptr;
};

}  // namespace klipo::testing
