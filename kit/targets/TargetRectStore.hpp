#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "core/geometry/GeometryTypes.hpp"
#include "kit/support/Observers.hpp"

namespace klipo {

// Target identifier → rectangle in points.
using TargetRects = std::map<std::string, LogicalRect, std::less<>>;

// Where the flow's targets are on screen, in window coordinates. Tagged views
// report their frames; the app declares segments (equal side-by-side slices
// of one tracked view) and aliases (another identifier's rectangle). Entries
// are never removed. Main queue only.
class TargetRectStore {
public:
    struct Segment {
        std::string base;
        std::int64_t index = 0;  // slices counted from 0 at the left edge
        std::int64_t count = 0;

        bool operator==(const Segment&) const = default;
    };

    enum class Map { rects, segments, aliases };

    // The store of the process, made on first use.
    static TargetRectStore& shared();

    // An empty frame (either side 0 or not a number) is ignored: the
    // identifier keeps what it had.
    void report(const std::string& id, const LogicalRect& rect);
    void registerSegment(const std::string& id, const std::string& base, std::int64_t index, std::int64_t count);
    void alias(const std::string& id, const std::string& target);

    // For the step mark: none for a segment; an alias is followed one hop.
    std::optional<LogicalRect> rect(const std::optional<std::string>& id) const;
    // For the touch indicator: a segment's slice of its base's rectangle,
    // otherwise as `rect` without the segment rule.
    std::optional<LogicalRect> dotRect(const std::optional<std::string>& id) const;

    const TargetRects& rects() const { return rects_; }
    // Announces a change only when the map differs.
    void setRects(TargetRects rects);

    // Each report, declaration and differing assignment announces the map it
    // wrote, also when the entry already held that value.
    Subscription observe(ObserverList<Map>::Observer observer) { return observers_.add(std::move(observer)); }

private:
    std::optional<LogicalRect> aliasedRect(const std::string& id) const;

    TargetRects rects_;
    std::map<std::string, Segment, std::less<>> segments_;
    std::map<std::string, std::string, std::less<>> aliases_;
    ObserverList<Map> observers_;
};

}  // namespace klipo
