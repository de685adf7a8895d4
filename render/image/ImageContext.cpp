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
// Rows per band: small enough to balance, large enough to amortise a task.
constexpr int kBandRows = 16;
// Recycled intermediates a context keeps: some thirty 1080p frames' worth.
constexpr size_t kPoolBytes = size_t(256) << 20;
}  // namespace

void InlineBandExecutor::forBands(int count, const std::function<void(int, int)>& body) const {
    if (count > 0) body(0, count);
}

struct ThreadPoolBandExecutor::Pool {
    struct Job {
        const std::function<void(int, int)>* body = nullptr;
        int count = 0;
        std::atomic<int> next{0};
        std::atomic<int> done{0};
        int bands = 0;
    };

    std::vector<std::thread> workers;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable finished;
    std::shared_ptr<Job> job;
    uint64_t generation = 0;
    bool stopping = false;
    std::mutex submit;  // one job at a time per pool

    static void runBands(Job& j) {
        for (;;) {
            int b = j.next.fetch_add(1);
            if (b >= j.bands) return;
            int first = b * kBandRows;
            (*j.body)(first, std::min(first + kBandRows, j.count));
            j.done.fetch_add(1);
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
            if (j->done.load() == j->bands) {
                std::lock_guard lock(mutex);
                finished.notify_all();
            }
        }
    }
};

ThreadPoolBandExecutor::ThreadPoolBandExecutor(int threads) : pool_(std::make_unique<Pool>()) {
    int n = std::max(threads, 1);
    for (int i = 1; i < n; ++i) pool_->workers.emplace_back([p = pool_.get()] { p->workerLoop(); });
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
    int bands = (count + kBandRows - 1) / kBandRows;
    if (bands == 1 || pool_->workers.empty()) {
        body(0, count);
        return;
    }
    // Kernels nest (a kernel renders its inputs); a nested call while this
    // pool is busy runs inline rather than waiting on itself.
    std::unique_lock submit(pool_->submit, std::try_to_lock);
    if (!submit.owns_lock()) {
        body(0, count);
        return;
    }
    auto job = std::make_shared<Pool::Job>();
    job->body = &body;
    job->count = count;
    job->bands = bands;
    {
        std::lock_guard lock(pool_->mutex);
        pool_->job = job;
        ++pool_->generation;
    }
    pool_->wake.notify_all();
    Pool::runBands(*job);
    std::unique_lock lock(pool_->mutex);
    pool_->finished.wait(lock, [&] { return job->done.load() == job->bands; });
    pool_->job.reset();
}

ImageContext::ImageContext(int threads) : pool_(std::make_shared<PixelBufferPool>(kPoolBytes)) {
    int n = threads > 0 ? threads : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    if (n == 1)
        executor_ = std::make_shared<InlineBandExecutor>();
    else
        executor_ = std::make_shared<ThreadPoolBandExecutor>(n);
}

ImageContext::ImageContext(std::shared_ptr<const BandExecutor> executor)
    : executor_(std::move(executor)), pool_(std::make_shared<PixelBufferPool>(kPoolBytes)) {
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
