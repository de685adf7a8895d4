#include "render/image/ImageContext.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "render/image/ImageNode.hpp"

namespace klipo {

namespace {
// Bands per thread a job is cut into: enough for threads that start late or
// run slow to even out, few enough that each band's setup stays small. A
// "row" may be a strip of columns, so a band may be a single one.
constexpr int kBandsPerThread = 4;
constexpr int kMaxBandRows = 64;
// Freed intermediates kept for reuse: what the largest frame of kernels
// (a transition blurring two scenes) holds at once.
constexpr size_t kReusableFrames = 6;
// Kept pixels: the scenes' backgrounds and a phone's shrunk screenshot
// around the time being drawn.
constexpr size_t kCachedFrames = 6;
// An export paints each frame in strips straight into the encoder's buffer
// and draws in time order: two strips' worth holds a strip's intermediates,
// and it revisits fewer kept pixels (with fewer than four kept frames a
// 720p export redraws its backgrounds every frame).
constexpr size_t kExportCachedFrames = 4;

// Bytes of one width × height frame.
size_t frameBytes(int width, int height) { return size_t(std::max(width, 1)) * size_t(std::max(height, 1)) * 4; }

}  // namespace

void InlineBandExecutor::forBands(int count, const std::function<void(int, int)>& body) const {
    if (count > 0) body(0, count);
}

// Idle workers and a caller waiting for the last bands sleep on condition
// variables: on a shared machine a spinning waiter takes the core that the
// thread it waits for, or the encoder, would run on.
struct ThreadPoolBandExecutor::Pool {
    struct Job {
        const std::function<void(int, int)>* body = nullptr;
        int count = 0;
        int rows = 0;  // per band
        int bands = 0;
        std::atomic<int> next{0};
        std::atomic<int> done{0};
    };

    std::vector<std::thread> workers;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable finished;
    std::shared_ptr<Job> job;  // guarded by mutex
    uint64_t generation = 0;   // guarded by mutex
    bool stopping = false;     // guarded by mutex
    std::mutex submit;  // one job at a time per pool

    static void runBands(Job& j) {
        for (;;) {
            int b = j.next.fetch_add(1, std::memory_order_relaxed);
            if (b >= j.bands) return;
            int first = b * j.rows;
            (*j.body)(first, std::min(first + j.rows, j.count));
            j.done.fetch_add(1, std::memory_order_acq_rel);
        }
    }

    void workerLoop() {
        uint64_t seen = 0;
        for (;;) {
            std::shared_ptr<Job> j;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [&] { return stopping || generation != seen; });
                if (stopping) return;
                seen = generation;
                j = job;
            }
            if (!j) continue;
            runBands(*j);
            // The band that completes the job tells the caller; the lock
            // orders the notice after the caller's check.
            if (j->done.load(std::memory_order_acquire) == j->bands) {
                std::lock_guard lock(mutex);
                finished.notify_all();
            }
        }
    }
};

namespace {
// The pool whose bands this thread is running: a kernel that asks the same
// pool for bands (kernels render their inputs) runs them itself.
thread_local const void* runningPool = nullptr;
}  // namespace

ThreadPoolBandExecutor::ThreadPoolBandExecutor(int threads) : pool_(std::make_unique<Pool>()) {
    int n = std::max(threads, 1);
    for (int i = 1; i < n; ++i)
        pool_->workers.emplace_back([p = pool_.get()] {
            runningPool = p;
            p->workerLoop();
        });
}

ThreadPoolBandExecutor::~ThreadPoolBandExecutor() {
    {
        std::lock_guard lock(pool_->mutex);
        pool_->stopping = true;
    }
    pool_->wake.notify_all();
    for (auto& t : pool_->workers) t.join();
}

int ThreadPoolBandExecutor::threadCount() const { return static_cast<int>(pool_->workers.size()) + 1; }

void ThreadPoolBandExecutor::forBands(int count, const std::function<void(int, int)>& body) const {
    if (count <= 0) return;
    int slots = threadCount() * kBandsPerThread;
    int rows = std::clamp((count + slots - 1) / slots, 1, kMaxBandRows);
    int bands = (count + rows - 1) / rows;
    if (bands == 1 || pool_->workers.empty() || runningPool == pool_.get()) {
        body(0, count);
        return;
    }
    // Another thread rendering with the same context has the pool: run here.
    std::unique_lock submit(pool_->submit, std::try_to_lock);
    if (!submit.owns_lock()) {
        body(0, count);
        return;
    }
    auto job = std::make_shared<Pool::Job>();
    job->body = &body;
    job->count = count;
    job->rows = rows;
    job->bands = bands;
    {
        std::lock_guard lock(pool_->mutex);
        pool_->job = job;
        ++pool_->generation;
    }
    // The caller takes a band too: wake no more workers than there are
    // others to take.
    const int helpers = std::min(bands - 1, static_cast<int>(pool_->workers.size()));
    if (helpers == static_cast<int>(pool_->workers.size()))
        pool_->wake.notify_all();
    else
        for (int i = 0; i < helpers; ++i) pool_->wake.notify_one();
    {
        struct Running {
            explicit Running(const void* pool) { runningPool = pool; }
            ~Running() { runningPool = nullptr; }
        } running(pool_.get());
        Pool::runBands(*job);
    }
    std::unique_lock lock(pool_->mutex);
    pool_->finished.wait(lock, [&] { return job->done.load(std::memory_order_acquire) == job->bands; });
    pool_->job.reset();
}

ImageContextBudget ImageContextBudget::forFrames(int width, int height) {
    const size_t frame = frameBytes(width, height);
    return {kReusableFrames * frame, kCachedFrames * frame};
}

ImageContextBudget ImageContextBudget::forExport(int width, int height, int strips) {
    const size_t frame = frameBytes(width, height);
    return {2 * frame / size_t(std::max(strips, 1)), kExportCachedFrames * frame};
}

ImageContext::ImageContext(int threads, ImageContextBudget budget)
    : pool_(std::make_shared<PixelBufferPool>(budget.reusableBytes, PixelBufferPool::Keeping::budgetOrRecentPeak)),
      cache_(std::make_shared<RasterCache>(budget.cachedBytes)) {
    int n = threads > 0 ? threads : usableProcessors();
    if (n == 1)
        executor_ = std::make_shared<InlineBandExecutor>();
    else
        executor_ = std::make_shared<ThreadPoolBandExecutor>(n);
}

ImageContext::ImageContext(std::shared_ptr<const BandExecutor> executor, ImageContextBudget budget)
    : executor_(std::move(executor)),
      pool_(std::make_shared<PixelBufferPool>(budget.reusableBytes, PixelBufferPool::Keeping::budgetOrRecentPeak)),
      cache_(std::make_shared<RasterCache>(budget.cachedBytes)) {
    if (!executor_) executor_ = std::make_shared<InlineBandExecutor>();
}

void ImageContext::render(const Image& image, const PixelRegion& region, RasterView out) const {
    if (region.isEmpty()) return;
    image.node().render(region, out, *this);
}

void ImageContext::renderInStrips(const Image& image, const PixelRegion& region, RasterView out, int count) const {
    renderInStrips(image, region, count, [out](int top, int rows) { return out.rows(top, rows); }, [] {});
}

void ImageContext::renderInStrips(const Image& image, const PixelRegion& region, int count, const StripTarget& target,
                                  const std::function<void()>& painted) const {
    if (region.isEmpty()) return;
    const int strips = std::clamp(count, 1, region.height);
    for (int k = 0; k < strips; ++k) {
        // The region counts up from its bottom; strips count down from its top.
        const int top = region.height * k / strips, bottom = region.height * (k + 1) / strips;
        render(image, PixelRegion{region.x, region.y + region.height - bottom, region.width, bottom - top},
               target(top, bottom - top));
        painted();
    }
}

Raster ImageContext::render(const Image& image, const PixelRegion& region) const {
    if (region.isEmpty()) return {};
    Raster r = Raster::uninitialized(region.width, region.height, pool_);
    render(image, region, r.view());
    return r;
}

}  // namespace klipo
