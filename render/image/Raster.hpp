#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace klipo {

// A block of premultiplied BGRA8 pixels: each pixel is one native-endian
// 32-bit word 0xAARRGGBB (bytes B, G, R, A in memory on little-endian), the
// layout Cairo ARGB32, pixman a8r8g8b8 and FFmpeg BGRA share. Rows run from
// the top (highest canvas y) down. `stride` counts pixels, not bytes. The
// engine renders into `RasterView`; encoders read `ConstRasterView`; both
// borrow, never own, and a `RasterView` passes as a `ConstRasterView`.
template <class Pixel>
struct BasicRasterView {
    Pixel* pixels = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;

    Pixel* row(int v) const { return pixels + static_cast<std::ptrdiff_t>(v) * stride; }
    Pixel& at(int u, int v) const { return row(v)[u]; }
    BasicRasterView rows(int first, int count) const { return {row(first), width, count, stride}; }
    bool isValid() const { return pixels != nullptr && width > 0 && height > 0 && stride >= width; }

    operator BasicRasterView<const uint32_t>() const
        requires(!std::is_const_v<Pixel>)
    {
        return {pixels, width, height, stride};
    }
};

using RasterView = BasicRasterView<uint32_t>;
using ConstRasterView = BasicRasterView<const uint32_t>;

// Keeps freed pixel blocks for reuse. Rendering a frame allocates much the
// same large intermediates every time; fresh pages from the system cost a
// fault each, and faults from many threads queue on one lock. One pool
// belongs to one `ImageContext`, or to the converter of one movie's
// pictures. It keeps the blocks that are mapped (the smaller ones the
// allocator takes back itself), and takes them from and gives them back to
// the system as `allocatePixelBlock` does.
class PixelBufferPool {
public:
    enum class Keeping {
        // Blocks held for reuse never exceed `maxBytes` in total.
        budget,
        // Or, past `maxBytes`, as much as with the blocks lent out comes to
        // the most lent at once over the last few frames' takes: for
        // renders, whose intermediates come back within the frame, so a
        // frame that needs more than the budget finds its blocks again.
        budgetOrRecentPeak,
    };
    explicit PixelBufferPool(size_t maxBytes, Keeping keeping = Keeping::budget);
    ~PixelBufferPool();
    PixelBufferPool(const PixelBufferPool&) = delete;
    PixelBufferPool& operator=(const PixelBufferPool&) = delete;

    // A block of at least `bytes`: one kept if it is not much larger, else a
    // new one of `blockBytes(bytes)`.
    void* take(size_t bytes);
    void give(void* block, size_t bytes);
    // What a block made for `bytes` holds, and counts against the budget.
    static size_t blockBytes(size_t bytes);
    size_t heldBytes() const;
    // Frees the blocks it holds, and from now on each given back: for a
    // pool whose owner is gone while pixels it lent live on.
    void keepNone();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Blocks of pixels of a megabyte or more are mapped from the system and
// unmapped when freed. The allocator would keep a freed one in the arena of
// the thread that allocated it (past the first, it stops mapping blocks that
// size), so the pictures a process lets go, decoded on many threads, would
// stay resident.
void* allocatePixelBlock(size_t bytes);
void freePixelBlock(void* block, size_t bytes) noexcept;

// Leaves new elements uninitialised (a raster about to be painted over need
// not be cleared first) and draws large blocks from a pool when it has one.
template <class T>
struct PixelAllocator {
    using value_type = T;
    using propagate_on_container_copy_assignment = std::true_type;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;

    std::shared_ptr<PixelBufferPool> pool;

    PixelAllocator() = default;
    explicit PixelAllocator(std::shared_ptr<PixelBufferPool> p) : pool(std::move(p)) {}
    template <class U>
    PixelAllocator(const PixelAllocator<U>& o) noexcept : pool(o.pool) {}

    T* allocate(size_t n) {
        if (pool) return static_cast<T*>(pool->take(n * sizeof(T)));
        return static_cast<T*>(allocatePixelBlock(n * sizeof(T)));
    }
    void deallocate(T* p, size_t n) noexcept {
        if (pool)
            pool->give(p, n * sizeof(T));
        else
            freePixelBlock(p, n * sizeof(T));
    }
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <class U>
    bool operator==(const PixelAllocator<U>& o) const noexcept {
        return pool == o.pool;
    }
};

using RasterPixels = std::vector<uint32_t, PixelAllocator<uint32_t>>;

// An owned raster (a rendered frame, a decoded movie picture); a plain value
// that moves its buffer. Rows are packed
// (stride = width), so Cairo can draw into `pixels` directly as an ARGB32
// surface of stride width × 4.
struct Raster {
    int width = 0;
    int height = 0;
    RasterPixels pixels;  // width × height, rows packed
    // Which filling of this raster its pixels are: a raster refilled in
    // place (`reshape`, assignment) keeps its address but takes a new
    // generation, so pixels derived from the old content are not taken for
    // the new. Not part of equality.
    uint64_t generation = 0;

    Raster() = default;
    Raster(const Raster&) = default;
    Raster(Raster&&) noexcept = default;
    Raster& operator=(const Raster& other) {
        if (this != &other) {
            width = other.width;
            height = other.height;
            pixels = other.pixels;
            generation = nextGeneration();
        }
        return *this;
    }
    Raster& operator=(Raster&& other) noexcept {
        width = other.width;
        height = other.height;
        pixels = std::move(other.pixels);
        generation = nextGeneration();
        return *this;
    }
    // Transparent.
    Raster(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * static_cast<size_t>(h), 0u) {}
    // Contents undefined until painted; the block comes from `pool` when
    // given and goes back to it when the raster dies.
    static Raster uninitialized(int w, int h, std::shared_ptr<PixelBufferPool> pool = nullptr) {
        Raster r;
        r.pixels = RasterPixels(PixelAllocator<uint32_t>(std::move(pool)));
        r.width = w;
        r.height = h;
        r.pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
        return r;
    }

    // Holds w × h pixels from now on, contents undefined, in the block it
    // has when that is large enough: a buffer refilled frame after frame
    // at changing sizes keeps its pages instead of faulting in new ones.
    void reshape(int w, int h) {
        width = w;
        height = h;
        pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
        generation = nextGeneration();
    }

    RasterView view() { return {pixels.data(), width, height, width}; }
    ConstRasterView view() const { return {pixels.data(), width, height, width}; }
    uint32_t at(int u, int v) const { return pixels[static_cast<size_t>(v) * static_cast<size_t>(width) + static_cast<size_t>(u)]; }
    bool operator==(const Raster& other) const {
        return width == other.width && height == other.height && pixels == other.pixels;
    }

    // Unique within the process, never 0.
    static uint64_t nextGeneration();
};

// Pixels worth keeping from one render to the next: shrunk levels of source
// rasters, generated backgrounds. One cache belongs to one `ImageContext`;
// past its byte budget the entries used the longest ago go.
class RasterCache {
public:
    explicit RasterCache(size_t maxBytes);
    ~RasterCache();
    RasterCache(const RasterCache&) = delete;
    RasterCache& operator=(const RasterCache&) = delete;

    // The raster kept under `key`, made by `make` when missing. An entry
    // made for an `owner` (the pixels it was derived from) is dropped once
    // that owner has died, so a key naming an address never outlives it.
    // Callers asking for one key at once wait for a single `make`. An entry
    // made from another `generation` of its owner's content is made again.
    std::shared_ptr<const Raster> find(const std::string& key, const std::shared_ptr<const void>& owner,
                                       const std::function<Raster()>& make, uint64_t generation = 0);
    size_t heldBytes() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Channel helpers for the 0xAARRGGBB word.
inline constexpr uint32_t packPixel(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}
inline constexpr uint32_t alphaOf(uint32_t p) { return p >> 24; }
inline constexpr uint32_t redOf(uint32_t p) { return (p >> 16) & 0xFF; }
inline constexpr uint32_t greenOf(uint32_t p) { return (p >> 8) & 0xFF; }
inline constexpr uint32_t blueOf(uint32_t p) { return p & 0xFF; }

}  // namespace klipo
