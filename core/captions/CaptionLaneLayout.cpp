#include "core/captions/CaptionLaneLayout.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace klipo {

std::map<std::int64_t, std::int64_t> CaptionLaneLayout::rowAssignment(
    const std::vector<Window>& windows, const std::map<std::int64_t, std::int64_t>& pinnedRow) {
    std::vector<Window> ordered = windows;
    std::stable_sort(ordered.begin(), ordered.end(), [](const Window& a, const Window& b) {
        if (a.range.startSec != b.range.startSec) return a.range.startSec < b.range.startSec;
        return a.index < b.index;
    });

    // Row → end of its last window. Rows are 0 up to the largest key; a row
    // without an entry exists but is free from the start. Kept sparse so a
    // far pin costs one entry, not a row per number below it.
    std::map<std::int64_t, double> rowEnds;
    std::map<std::int64_t, std::int64_t> result;
    for (const auto& window : ordered) {
        auto pin = pinnedRow.find(window.index);
        if (pin != pinnedRow.end() && pin->second >= 0) {
            auto [slot, inserted] = rowEnds.try_emplace(pin->second, window.range.endSec);
            if (!inserted) slot->second = std::max(slot->second, window.range.endSec);
            result[window.index] = pin->second;
            continue;
        }
        // The first row free at the window's start: a missing row, or one
        // whose last window has ended; otherwise a new row after the last.
        std::int64_t row = 0;
        for (const auto& [existing, end] : rowEnds) {
            if (existing != row) break;
            if (end <= window.range.startSec + touchToleranceSec) break;
            ++row;
        }
        rowEnds[row] = window.range.endSec;
        result[window.index] = row;
    }
    return result;
}

std::int64_t CaptionLaneLayout::maxConcurrent(const std::vector<TimeRangeSec>& ranges) {
    std::vector<std::pair<double, int>> events;
    for (const auto& range : ranges) {
        if (!(range.startSec < range.endSec)) continue;
        events.emplace_back(range.startSec, +1);
        events.emplace_back(range.endSec, -1);
    }
    // At equal times ends come first, so touching ranges never count together.
    std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        return a.second < b.second;
    });
    std::int64_t running = 0, most = 0;
    for (const auto& event : events) {
        running += event.second;
        most = std::max(most, running);
    }
    return most;
}

}  // namespace klipo
