#pragma once

#include <functional>
#include <memory>

#include "core/support/Processors.hpp"
#include "render/image/Raster.hpp"

namespace klipo {

class Image;
struct PixelRegion;

// Runs the row bands of a kernel. Every kernel computes each output row from
// its inputs alone, so the result is the same for any band split or thread
// count; the split only decides who computes which rows.
class BandExecutor {
public:
    virtual ~BandExecutor() = default;
    virtual int threadCount() const = 0;
    // Calls body(first, end) for disjoint bands covering [0, count); returns
    // when all have run.
    virtual void forBands(int count, const std::function<void(int first, int end)>& body) const = 0;
};

// Runs every band on the calling thread.
class InlineBandExecutor final : public BandExecutor {
public:
    int threadCount() const override { return 1; }
    void forBands(int count, const std::function<void(int, int)>& body) const override;
};

// A fixed pool of worker threads; the calling thread works too.
class ThreadPoolBandExecutor final : public BandExecutor {
public:
    explicit ThreadPoolBandExecutor(int threads);
    ~ThreadPoolBandExecutor() override;
    int threadCount() const override;
    void forBands(int count, const std::function<void(int, int)>& body) const override;

private:
    struct Pool;
    std::unique_ptr<Pool> pool_;
};

// What a rendering context keeps between renders: freed intermediates held
// for reuse and pixels worth keeping, in bytes. Both in proportion to the
// frames it paints, a few frames' worth.
struct ImageContextBudget {
    size_t reusableBytes = 0;
    size_t cachedBytes = 0;

    static ImageContextBudget forFrames(int width, int height);
    // For an export's frames, which the encoder holds itself, painted in
    // `strips`: less of both.
    static ImageContextBudget forExport(int width, int height, int strips);
    // For frames of unknown size: 1080p's.
    static ImageContextBudget usual() { return forFrames(1920, 1080); }
    bool operator==(const ImageContextBudget&) const = default;
};

// Paints images into pixels. Working and output space is sRGB. Between
// renders it keeps only what its pool and cache hold. Cheap to copy: copies
// share the executor, the pool and the cache.
class ImageContext {
public:
    // `threads` ≤ 0 means one per processor this process may run on.
    explicit ImageContext(int threads = 0, ImageContextBudget budget = ImageContextBudget::usual());
    explicit ImageContext(std::shared_ptr<const BandExecutor> executor,
                          ImageContextBudget budget = ImageContextBudget::usual());

    const BandExecutor& executor() const { return *executor_; }
    int threadCount() const { return executor_->threadCount(); }
    // Intermediate pixel blocks are recycled through this pool.
    const std::shared_ptr<PixelBufferPool>& pool() const { return pool_; }
    RasterCache& cache() const { return *cache_; }

    // Renders the canvas region (integer pixels, y up) into `out`, whose size
    // must equal the region's; row 0 of `out` is the region's top row.
    void render(const Image& image, const PixelRegion& region, RasterView out) const;
    Raster render(const Image& image, const PixelRegion& region) const;
    // The same, painted in `count` strips of rows one after another: what
    // the image needs in between (flattened layers, the inputs of a blur)
    // then scales with a strip rather than the region. The pixels are the
    // whole render's within a level.
    void renderInStrips(const Image& image, const PixelRegion& region, RasterView out, int count) const;
    // The same, each strip painted where `target(top, rows)` says (rows
    // counted down from the region's top row), top strip first, and
    // `painted()` called after each.
    using StripTarget = std::function<RasterView(int top, int rows)>;
    void renderInStrips(const Image& image, const PixelRegion& region, int count, const StripTarget& target,
                        const std::function<void()>& painted) const;

private:
    std::shared_ptr<const BandExecutor> executor_;
    std::shared_ptr<PixelBufferPool> pool_;
    std::shared_ptr<RasterCache> cache_;
};

}  // namespace klipo
