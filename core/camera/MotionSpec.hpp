#pragma once

#include "core/camera/MotionModel.hpp"

namespace klipo {

class JsonReader;
class JsonWriter;

// Tuning of a reel's automatic camera: framing zoom, when a new move is worth
// making, dead-air shortening and the camera springs. × is a zoom factor,
// s seconds, px output pixels of the recording. Default: `screenStudio`.
struct MotionSpec {
    double targetZoom = 1.22;           // ×
    double maxZoom = 1.4;               // ×
    double restZoom = 1.0;              // ×
    double safeMarginFraction = 0.045;  // of the recording's shorter side
    double touchRingPadPx = 52;         // px on each side of a touched rectangle
    double minZoomFactor = 1.12;        // ×
    double minScaleDelta = 0.06;        // zoom difference
    double minReframeFraction = 0.12;   // of the recording's height
    double minBeatSpacingSec = 1.4;
    double farPanFraction = 0.22;  // of the recording's height
    double settleHoldSec = 0.4;
    double pushInSec = 0.55;
    double deadAirThresholdSec = 2.6;
    double deadAirHoldSec = 0.6;
    double deadAirRampSpeed = 5.0;  // × playback speed; 1 or less cuts dead air out
    double zoomResponseSec = 0.55;
    double panResponseSec = 0.85;
    double dampingRatio = 0.72;

    static const MotionSpec& screenStudio();
    // No zoom, dead air cut rather than ramped, critically damped.
    static const MotionSpec& flat();

    MotionSpring spring() const { return {zoomResponseSec, panResponseSec, dampingRatio}; }

    bool operator==(const MotionSpec&) const = default;
};

// Missing or null keys take `screenStudio`'s values; all 18 are written.
void read(const JsonReader& r, MotionSpec& v);
void write(JsonWriter& w, const MotionSpec& v);

}  // namespace klipo
