/*
 * Keeps rectangles, segments and aliases in separate maps and joins them only on lookup, so they
 * may be declared in any order. Writers change their map before they notify, so an observer that
 * reads back sees the new entry. Both lookups end in the same alias step and differ in how they
 * treat segments.
 */
#include "kit/targets/TargetRectStore.hpp"

#include <cmath>

#include "kit/support/RectGeometry.hpp"

namespace klipo {

TargetRectStore& TargetRectStore::shared() {
    static TargetRectStore store;
    return store;
}

void TargetRectStore::report(const std::string& id, const LogicalRect& rect) {
    // Written so that a NaN side fails the test.
    if (!(std::fabs(rect.width) > 0 && std::fabs(rect.height) > 0)) return;
    // A negative side passes the test above and is stored as given; dotRect normalises it only
    // when it cuts a slice.
    rects_[id] = rect;
    observers_.notify(Map::rects);
}

void TargetRectStore::registerSegment(const std::string& id, const std::string& base, std::int64_t index,
                                      std::int64_t count) {
    segments_[id] = Segment{base, index, count};
    observers_.notify(Map::segments);
}

void TargetRectStore::alias(const std::string& id, const std::string& target) {
    aliases_[id] = target;
    observers_.notify(Map::aliases);
}

void TargetRectStore::setRects(TargetRects rects) {
    if (rects == rects_) return;
    rects_ = std::move(rects);
    observers_.notify(Map::rects);
}

std::optional<LogicalRect> TargetRectStore::aliasedRect(const std::string& id) const {
    // An alias replaces the key outright: if its target has no rectangle the answer is none, even
    // when the identifier has one of its own.
    const std::string* key = &id;
    if (auto alias = aliases_.find(id); alias != aliases_.end()) key = &alias->second;
    if (auto found = rects_.find(*key); found != rects_.end()) return found->second;
    return std::nullopt;
}

std::optional<LogicalRect> TargetRectStore::rect(const std::optional<std::string>& id) const {
    if (!id || segments_.contains(*id)) return std::nullopt;
    return aliasedRect(*id);
}

std::optional<LogicalRect> TargetRectStore::dotRect(const std::optional<std::string>& id) const {
    if (!id) return std::nullopt;
    if (auto segment = segments_.find(*id); segment != segments_.end()) {
        // The base is looked up directly, without following aliases. If it has no rectangle yet,
        // the identifier is treated as an ordinary one below.
        if (auto base = rects_.find(segment->second.base); base != rects_.end()) {
            const Segment& s = segment->second;
            // A slice of no or negative count has no finite width to draw.
            if (s.count <= 0) return std::nullopt;
            const LogicalRect& r = base->second;
            // A base at x 10 and 90 wide with count 3 gives slices of 30, so index 1 starts at x
            // 40.
            double slice = RectGeometry::width(r) / static_cast<double>(s.count);
            return LogicalRect{RectGeometry::minX(r) + slice * static_cast<double>(s.index), RectGeometry::minY(r),
                               slice, RectGeometry::height(r)};
        }
    }
    return aliasedRect(*id);
}

}  // namespace klipo
