#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

#include "render/image/Image.hpp"
#include "render/preview/CompositionFrameSource.hpp"
#include "render/preview/MonotonicClock.hpp"
#include "render/preview/TaskExecutor.hpp"

namespace klipo {

// Holds the preview's current frame source and decides where and when a
// frame is built: inline on the request's thread when no layer needs the
// render owner, else on the owner, one frame after the other, merged while
// the user scrubs, and painted on a second chain off the owner.
class FrameSourceBox : public std::enable_shared_from_this<FrameSourceBox> {
public:
    // Called on the render owner with the frame.
    using Deliver = std::function<void(Image)>;

    struct Threads {
        // Where frames of sources with 3D layers are built; deliveries and
        // the delivered callback run there too.
        std::shared_ptr<TaskExecutor> owner;
        // Where main-actor frames are painted, one after the other.
        std::shared_ptr<TaskExecutor> paint;
        const MonotonicClock* clock = &MonotonicClock::steady();
    };

    FrameSourceBox(std::shared_ptr<const CompositionFrameSource> source, Threads threads);
    ~FrameSourceBox();

    // Inline build under the render lock. None when the current source needs
    // the render owner (swapped in since the caller looked); the caller then
    // goes through `renderAsync`.
    std::optional<Image> render(double t);
    // Returns at once; `deliver` is later called on the owner.
    void renderAsync(double t, Deliver deliver);
    // Runs after all work enqueued before it, on the paint executor.
    void enqueuePaint(std::function<void()> work);
    // A frame for the caller's own use, on the owner: a source without 3D
    // layers draws under the render lock (inline builds use the same
    // renderers); one with them waits its turn on the chain. Once `stop` is
    // requested a frame not begun yet is dropped and `done` goes uncalled.
    void renderLive(double t, Deliver done, std::stop_token stop = {});

    std::shared_ptr<const CompositionFrameSource> source() const;
    // The source it swaps in looks at its pictures' files again on its
    // first frames: it was built before, maybe before a picture was saved.
    void setSource(std::shared_ptr<const CompositionFrameSource> source);
    // The frames built afterwards show the pictures as their files are then:
    // call it on a seek or a pause.
    void lookAgainAtPictures();
    bool needsMainActorRender() const;
    void setScrubbing(bool on);
    bool scrubbing() const;
    // Called on the owner after every main-actor delivery.
    void setOnDelivered(std::function<void()> callback);

    const MonotonicClock& clock() const { return *threads_.clock; }

private:
    struct Link;
    struct Batch {
        double t = 0;
        std::vector<Deliver> deliver;
    };
    // Creates the newest chain task; returns the start to post once the
    // lock is released, or null when it waits for its predecessor.
    std::function<void()> appendToChain(std::function<void(std::function<void()> finished)> body);
    void buildOnOwner(const std::shared_ptr<const CompositionFrameSource>& source, double t, Deliver done,
                      std::stop_token stop = {});
    void delivered();

    Threads threads_;

    mutable std::mutex sourceLock_;
    std::mutex renderLock_;
    std::shared_ptr<const CompositionFrameSource> source_;  // sourceLock_

    mutable std::mutex chainLock_;
    std::shared_ptr<Link> chain_;                // chainLock_
    std::optional<Batch> queued_;                // chainLock_
    bool scrubbing_ = false;                     // chainLock_
    std::shared_ptr<std::function<void()>> onDelivered_;  // chainLock_

    std::mutex paintLock_;
    std::shared_ptr<Link> paintChain_;  // paintLock_
};

}  // namespace klipo
