#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace klipo {

struct CompositionSpec;

// The scenes of a document end to end on one clock, each transition
// overlapping the end of its scene and the start of the next. Built once per
// document; sampling allocates nothing.
class CompositionTimeline {
public:
    struct ActiveScene {
        std::int64_t index = 0;
        double localSeconds = 0;
        bool operator==(const ActiveScene&) const = default;
    };

    struct Sample {
        ActiveScene outgoing;  // the only visible scene outside a transition
        std::optional<ActiveScene> incoming;
        double progress = 0;  // linear; the renderer applies the transition's curve

        Sample() = default;
        Sample(ActiveScene outgoing, std::optional<ActiveScene> incoming, double progress)
            : outgoing(outgoing), incoming(incoming), progress(progress) {}
        bool operator==(const Sample&) const = default;
    };

    CompositionTimeline() = default;
    explicit CompositionTimeline(const CompositionSpec& spec);
    // Scenes lasting `lengths[i]` seconds, each overlapping the next by
    // `overlaps[i]` (none when not above 0), as the spec's would.
    CompositionTimeline(const std::vector<double>& lengths, const std::vector<double>& overlaps);

    // Global start of each scene, seconds.
    const std::vector<double>& startSec() const { return startSec_; }
    double totalSec() const { return totalSec_; }
    // Overlap of each scene with the next; 0 for the last scene.
    const std::vector<double>& transitionDurations() const { return transitionDurations_; }

    // None only without scenes. The time is held within 0…totalSec; a time
    // that is not a number counts as 0. A scene shows from the first time
    // that has `reached` its start.
    std::optional<Sample> sample(double t) const;
    // startSec[k] + localSeconds, not limited to the scene's length; none
    // for an index outside the scene list.
    std::optional<double> globalTime(std::int64_t sceneIndex, double localSeconds) const;

    // Whether time `t` is at or after `start`, both seconds on one clock.
    // Starts are sums of document lengths and frame times are k / fps, each
    // rounded on its way, so a time a rounding below a start has reached it:
    // a scene's, a layer's or a transition's first frame is its own whatever
    // its length. Every choice of what shows at a time asks this.
    static bool reached(double t, double start);
    // t - start, and 0 where `t` has reached `start` from a rounding below.
    static double since(double t, double start);

    bool operator==(const CompositionTimeline&) const = default;

private:
    template <class LengthOf, class OverlapOf>
    void place(std::size_t n, LengthOf lengthOf, OverlapOf overlapOf);

    std::vector<double> startSec_;
    double totalSec_ = 0;
    std::vector<double> transitionDurations_;
};

}  // namespace klipo
