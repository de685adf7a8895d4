#include "render/image/ImageContext.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

#include "render/image/ImageNode.hpp"

namespace klipo {

namespace {
// Bands per thread a job is cut into: enough for threads that start late or
// run slow to even out, few enough that each band's setup stays small. A
// "row" may be a strip of columns, so a band may be a single one.
constexpr int kBandsPerThread = 4;
constexpr int kMaxBandRows = 64;
// How long an idle worker (or a caller waiting for the last bands) watches
// before it sleeps: the kernels of one frame follow each other closer than
// a thread takes to wake.
constexpr auto kSpin = std::chrono::microseconds(50);
// Recycled intermediates a context keeps: some thirty 1080p frames' worth.
constexpr size_t kPoolBytes = size_t(256) << 20;
// Kept pixels: a dozen backgrounds or shrunk screenshots.
constexpr size_t kCacheBytes = size_t(96) << 20;

void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// The processors this process may run on: fewer than the machine has under
// an affinity mask or a container's cpuset, where more workers than that
// would only take turns (and spin while waiting for each other).
int usableProcessors() {
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
#endif
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// Calls `done` until it holds or the spin time has passed.
template <class Done>
bool spinUntil(Done done) {
    auto until = std::chrono::steady_clock::now() + kSpin;
    for (int i = 0;; ++i) {
        if (done()) return true;
        if ((i & 63) == 63 && std::chrono::steady_clock::now() > until) return false;
        relax();
    }
}
}  // namespace

void InlineBandExecutor::forBands(int count, const std::function<void(int, int)>& body) const {
    if (count > 0) body(0, count);
}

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
    std::shared_ptr<Job> job;                // guarded by mutex
    std::atomic<uint64_t> generation{0};     // changes under mutex
    std::atomic<bool> stopping{false};       // changes under mutex
    bool callerWaiting = false;              // guarded by mutex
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
            spinUntil([&] { return stopping.load(std::memory_order_relaxed) || generation.load(std::memory_order_acquire) != seen; });
            std::shared_ptr<Job> j;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [&] { return stopping.load() || generation.load() != seen; });
                if (stopping.load()) return;
                seen = generation.load();
                j = job;
            }
            if (!j) continue;
            runBands(*j);
            if (j->done.load(std::memory_order_acquire) == j->bands) {
                std::lock_guard lock(mutex);
                if (callerWaiting) finished.notify_all();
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
        pool_->generation.fetch_add(1, std::memory_order_release);
    }
    pool_->wake.notify_all();
    {
        struct Running {
            explicit Running(const void* pool) { runningPool = pool; }
            ~Running() { runningPool = nullptr; }
        } running(pool_.get());
        Pool::runBands(*job);
    }
    auto allDone = [&] { return job->done.load(std::memory_order_acquire) == job->bands; };
    if (!spinUntil(allDone)) {
        std::unique_lock lock(pool_->mutex);
        pool_->callerWaiting = true;
        pool_->finished.wait(lock, allDone);
        pool_->callerWaiting = false;
    }
    std::lock_guard lock(pool_->mutex);
    pool_->job.reset();
}

ImageContext::ImageContext(int threads)
    : pool_(std::make_shared<PixelBufferPool>(kPoolBytes)), cache_(std::make_shared<RasterCache>(kCacheBytes)) {
    int n = threads > 0 ? threads : usableProcessors();
    if (n == 1)
        executor_ = std::make_shared<InlineBandExecutor>();
    else
        executor_ = std::make_shared<ThreadPoolBandExecutor>(n);
}

ImageContext::ImageContext(std::shared_ptr<const BandExecutor> executor)
    : executor_(std::move(executor)),
      pool_(std::make_shared<PixelBufferPool>(kPoolBytes)),
      cache_(std::make_shared<RasterCache>(kCacheBytes)) {
    if (!executor_) executor_ = std::make_shared<InlineBandExecutor>();
}

void ImageContext::render(const Image& image, const PixelRegion& region, RasterView out) const {
    if (region.isEmpty()) return;
    image.node().render(region, out, *this);
}

Raster ImageContext::render(const Image& image, const PixelRegion& region) const {
    if (region.isEmpty()) return {};
    Raster r = Raster::uninitialized(region.width, region.height, pool_);
    render(image, region, r.view());
    return r;
}

}  // namespace klipo
