#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <tuple>
#include <vector>

namespace klipo {

// The drawing order of a scene's layers: document order, except that each
// run of consecutive items with a depth is drawn from the smallest depth to
// the greatest (equal depths in document order). An item without a depth
// stays in place and splits the runs around it.
struct CompositionDepthOrder {
    template <class T, class DepthFn>
    static std::vector<T> sorted(const std::vector<T>& items, DepthFn depth) {
        std::vector<T> result;
        result.reserve(items.size());
        struct Entry {
            std::size_t offset;
            double depth;
        };
        std::vector<Entry> run;
        auto flush = [&] {
            // A depth that is not a number goes last, so the order stays strict.
            std::stable_sort(run.begin(), run.end(), [](const Entry& a, const Entry& b) {
                bool an = std::isnan(a.depth), bn = std::isnan(b.depth);
                if (an || bn) return !an && bn;
                return std::tie(a.depth, a.offset) < std::tie(b.depth, b.offset);
            });
            for (const Entry& e : run) result.push_back(items[e.offset]);
            run.clear();
        };
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (std::optional<double> d = depth(items[i])) {
                run.push_back({i, *d});
            } else {
                flush();
                result.push_back(items[i]);
            }
        }
        flush();
        return result;
    }
};

}  // namespace klipo
