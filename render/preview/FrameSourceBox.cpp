/*
 * Holds the frame source a preview draws from and puts its builds and paints in order. Sources
 * that need no render owner are built directly in render(), one at a time under renderLock_. Other
 * builds form a chain of links posted to the owner executor, and paints form a second chain on the
 * paint executor; in both, finishing a link starts the next. While scrubbing, requests that wait
 * for their turn merge into one batch. Chain tasks are started after the locks are released,
 * because an executor may run them immediately and they take the same locks.
 */
#include "render/preview/FrameSourceBox.hpp"

#include <fmt/format.h>

#include <utility>

#include "render/media/ScrubLog.hpp"

namespace klipo {

namespace {
// Inline builds and paints are logged only when they are this slow: a frame
// at 30 fps has 33 ms, and a line per frame would drown the log.
constexpr long long slowMilliseconds = 41;

void logPreview(const std::string& line) { ScrubLog::info("preview", line); }
}  // namespace

// One task of a chain. The next task's start waits here until this one has
// finished; once started it no longer refers to this one, so finished tasks
// never pile up behind the newest.
struct FrameSourceBox::Link {
    std::mutex lock;
    bool finished = false;
    std::function<void()> next;

    // False when already finished: the caller starts `start` itself.
    bool attach(std::function<void()>& start) {
        // finish() sets its flag under the same lock, so a successor is either stored in time or
        // refused, never lost between the two. `start` is moved from only on success; after a
        // refusal the caller still has it to run.
        std::lock_guard guard(lock);
        if (finished) return false;
        next = std::move(start);
        return true;
    }
    void finish() {
        std::function<void()> n;
        {
            std::lock_guard guard(lock);
            finished = true;
            // The successor is taken out under the lock but called after it, since it may run a
            // whole task before returning. Calling finish() twice is expected: the first call has
            // already taken the successor away.
            n = std::move(next);
        }
        if (n) n();
    }
};

FrameSourceBox::FrameSourceBox(std::shared_ptr<const CompositionFrameSource> source, Threads threads)
    : threads_(std::move(threads)), source_(std::move(source)) {
    // Fills in whatever the caller left empty, so the rest of the class can use the executors and
    // the clock without testing them.
    if (!threads_.paint) threads_.paint = BackgroundTaskExecutor::shared();
    if (!threads_.owner) threads_.owner = std::make_shared<InlineTaskExecutor>();
    if (!threads_.clock) threads_.clock = &MonotonicClock::steady();
}

FrameSourceBox::~FrameSourceBox() = default;

std::shared_ptr<const CompositionFrameSource> FrameSourceBox::source() const {
    std::lock_guard guard(sourceLock_);
    return source_;
}

void FrameSourceBox::setSource(std::shared_ptr<const CompositionFrameSource> source) {
    // Done before the source is published, so that no build can draw from it earlier.
    if (source) source->lookAgainAtPictures();
    std::shared_ptr<const CompositionFrameSource> old;
    {
        std::lock_guard guard(sourceLock_);
        old = std::exchange(source_, std::move(source));
    }
    // `old` dies here, outside the lock, unless a build still holds it.
}

void FrameSourceBox::lookAgainAtPictures() {
    if (auto current = source()) current->lookAgainAtPictures();
}

// The answer holds for the source of this moment; a caller that acts on it must allow for a swap
// right after, as render() does.
bool FrameSourceBox::needsMainActorRender() const { return source()->needsMainActorRender(); }

// Turning this off leaves a batch that is already waiting in place, and it is still built in its
// turn.
void FrameSourceBox::setScrubbing(bool on) {
    std::lock_guard guard(chainLock_);
    scrubbing_ = on;
}

bool FrameSourceBox::scrubbing() const {
    std::lock_guard guard(chainLock_);
    return scrubbing_;
}

void FrameSourceBox::setOnDelivered(std::function<void()> callback) {
    std::lock_guard guard(chainLock_);
    // Kept behind a shared pointer so that delivered() can hold on to the callback while it runs,
    // even if another one is set meanwhile.
    onDelivered_ = callback ? std::make_shared<std::function<void()>>(std::move(callback)) : nullptr;
}

void FrameSourceBox::delivered() {
    std::shared_ptr<std::function<void()>> callback;
    {
        std::lock_guard guard(chainLock_);
        callback = onDelivered_;
    }
    // Called without chainLock_, so the callback may itself request frames or replace itself
    // without a deadlock.
    if (callback) (*callback)();
}

std::optional<Image> FrameSourceBox::render(double t) {
    // Taken before the source is read, so a build that had to wait uses the source installed by
    // then. The clock also starts after the wait and measures the build alone.
    std::lock_guard render(renderLock_);
    auto started = clock().now();
    auto source = this->source();
    if (source->needsMainActorRender()) return std::nullopt;
    Image image = source->frame(t);
    long long ms = wholeMilliseconds(started, clock().now());
    if (ms >= slowMilliseconds) logPreview(fmt::format("frame2D t={:.2f} build={}ms", t, ms));
    return image;
}

void FrameSourceBox::buildOnOwner(const std::shared_ptr<const CompositionFrameSource>& source, double t,
                                  Deliver done, std::stop_token stop) {
    // Returning drops `done` uncalled. For a chained build that also releases the last copies of
    // `finished`, which lets the next link start.
    if (stop.stop_requested()) return;
    if (source->needsMainActorRender()) {
        source->frameAsync(t, std::move(done), std::move(stop));
        return;
    }
    // A source swapped in without 3D layers shares its renderers with the
    // inline builds on request threads.
    Image image;
    {
        std::lock_guard render(renderLock_);
        image = source->frame(t);
    }
    // Called after renderLock_ is released, so a slow receiver does not hold up inline builds.
    done(std::move(image));
}

namespace {
// Finishes its link when called, or else when the last copy goes: a frame
// its owner dropped unbuilt (the GL thread stopped, a stop requested) lets
// the frames behind it through instead of holding them for good.
class LinkRelease {
public:
    explicit LinkRelease(std::function<void()> finish) : finish_(std::move(finish)) {}
    // Runs even after an explicit finish(), which Link::finish tolerates.
    ~LinkRelease() { finish(); }
    // A copy would finish the link on its own destruction, while the frame is still being built;
    // the shared pointer in appendToChain gives the callbacks one common instance instead.
    LinkRelease(const LinkRelease&) = delete;
    LinkRelease& operator=(const LinkRelease&) = delete;
    void finish() { finish_(); }

private:
    std::function<void()> finish_;
};
}  // namespace

// The caller must hold chainLock_, since chain_ is replaced here. The result is a start function
// to call once the lock is released, or null when the predecessor will call it.
std::function<void()> FrameSourceBox::appendToChain(std::function<void(std::function<void()> finished)> body) {
    auto link = std::make_shared<Link>();
    auto previous = std::exchange(chain_, link);
    std::function<void()> start = [owner = threads_.owner, link, body = std::move(body)]() mutable {
        auto release = std::make_shared<LinkRelease>([link] { link->finish(); });
        owner->post([release, body = std::move(body)] {
            try {
                body([release] { release->finish(); });
            } catch (...) {
                // A frame that cannot be built leaves its requests to be
                // abandoned; the chain goes on.
                release->finish();
            }
        });
    };
    // If A is still being built when B is appended, B is stored in A's link and posted when A
    // finishes. If A has already finished, attach() refuses and B's start goes back to the caller.
    if (previous && previous->attach(start)) return nullptr;
    return start;
}

void FrameSourceBox::renderAsync(double t, Deliver deliver) {
    std::weak_ptr<FrameSourceBox> weak = weak_from_this();
    std::function<void()> start;
    {
        std::lock_guard guard(chainLock_);
        if (!scrubbing_) {
            // The task holds the box weakly, so waiting requests do not keep a discarded preview
            // alive; their `deliver` then goes uncalled. The source is read when the turn comes,
            // so a request made before a swap still shows the new source.
            start = appendToChain([weak, t, deliver = std::move(deliver)](std::function<void()> finished) {
                auto box = weak.lock();
                if (!box) return finished();
                auto started = box->clock().now();
                auto source = box->source();
                box->buildOnOwner(source, t, [box, started, t, deliver, finished](Image image) {
                    long long ms = wholeMilliseconds(started, box->clock().now());
                    logPreview(fmt::format("frame3D t={:.2f} build={}ms coalesced=1", t, ms));
                    deliver(image);
                    box->delivered();
                    finished();
                });
            });
        } else if (queued_) {
            // The waiting batch moves to the newest time and keeps all its receivers. Requests for
            // 1.0, 1.1 and 1.2 s that arrive during a build lead to one frame at 1.2 s, delivered
            // three times.
            queued_->t = t;
            queued_->deliver.push_back(std::move(deliver));
        } else {
            queued_ = Batch{t, {std::move(deliver)}};
            start = appendToChain([weak](std::function<void()> finished) {
                auto box = weak.lock();
                if (!box) return finished();
                std::optional<Batch> taken;
                {
                    std::lock_guard guard(box->chainLock_);
                    // Emptying the slot when the turn comes closes the batch: a request arriving
                    // from now on opens a new one behind this build.
                    taken = std::exchange(box->queued_, std::nullopt);
                }
                if (!taken) return finished();
                auto started = box->clock().now();
                auto source = box->source();
                auto batch = std::make_shared<Batch>(std::move(*taken));
                box->buildOnOwner(source, batch->t, [box, started, batch, finished](Image image) {
                    long long ms = wholeMilliseconds(started, box->clock().now());
                    logPreview(fmt::format("frame3D t={:.2f} build={}ms coalesced={}", batch->t, ms,
                                           batch->deliver.size()));
                    // All receivers get the image before the delivery callback runs, which happens
                    // once per build and not once per request.
                    for (auto& d : batch->deliver) d(image);
                    box->delivered();
                    finished();
                });
            });
        }
    }
    if (start) start();
}

void FrameSourceBox::renderLive(double t, Deliver done, std::stop_token stop) {
    auto source = this->source();
    // Such a source needs no place in the chain: the frame is built at once on the calling thread,
    // and renderLock_ keeps it apart from the inline builds.
    if (!source->needsMainActorRender()) {
        buildOnOwner(source, t, std::move(done), std::move(stop));
        return;
    }
    std::weak_ptr<FrameSourceBox> weak = weak_from_this();
    std::function<void()> start;
    {
        std::lock_guard guard(chainLock_);
        // A live frame takes its own link even while scrubbing, because its caller wants exactly
        // time `t` and merging would replace it. delivered() is not called, as nothing is painted.
        start = appendToChain([weak, t, done = std::move(done), stop](std::function<void()> finished) {
            auto box = weak.lock();
            if (!box) return finished();
            box->buildOnOwner(
                box->source(), t,
                [done, finished](Image image) {
                    done(std::move(image));
                    finished();
                },
                stop);
        });
    }
    if (start) start();
}

// Runs paints one after another in the order they were queued, even if the executor has several
// threads. This chain has its own lock and does not wait for builds.
void FrameSourceBox::enqueuePaint(std::function<void()> work) {
    std::function<void()> start;
    {
        std::lock_guard guard(paintLock_);
        auto link = std::make_shared<Link>();
        auto previous = std::exchange(paintChain_, link);
        start = [paint = threads_.paint, link, work = std::move(work)]() mutable {
            paint->post([link, work = std::move(work)] {
                // A paint that throws must not stop the chain, so the exception ends here and the
                // link is finished either way.
                try {
                    work();
                } catch (...) {
                }
                link->finish();
            });
        };
        // Done under paintLock_ together with the exchange above, so each link gets one successor
        // and the order of the calls is kept.
        if (previous && previous->attach(start)) start = nullptr;
    }
    if (start) start();
}

}  // namespace klipo
