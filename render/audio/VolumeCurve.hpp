#pragma once

#include <vector>

#include "render/media/MediaTime.hpp"

namespace klipo {

// The volume of one audio track over composition time: a level set at a
// time holds from then on; a ramp moves linearly from its start level to its
// end level across its range and holds the end level afterwards. Before
// anything is set the level is 1. Where events overlap, the one that started
// last decides.
class VolumeCurve {
public:
    struct Event {
        double startSec = 0;
        double durationSec = 0;  // 0 for a set level
        float from = 1;
        float to = 1;

        bool operator==(const Event&) const = default;
    };

    void setVolume(float level, MediaTime at);
    void setVolumeRamp(float from, float to, MediaTime start, MediaTime duration);

    float level(double seconds) const;
    // In start order; events with equal starts keep the order they were given.
    const std::vector<Event>& events() const { return events_; }

    bool operator==(const VolumeCurve&) const = default;

private:
    void insert(Event e);
    std::vector<Event> events_;
};

}  // namespace klipo
