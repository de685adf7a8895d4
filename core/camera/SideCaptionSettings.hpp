#pragma once

namespace klipo {

class JsonReader;
class JsonWriter;

// Captions parked beside the phone in landscape reels.
struct SideCaptionSettings {
    bool enabled = true;
    double gapSec = 4.0;  // between two parks; never negative
    bool firstParkLeft = true;

    SideCaptionSettings() = default;
    SideCaptionSettings(bool enabled, double gapSec, bool firstParkLeft)
        : enabled(enabled), gapSec(floorGap(gapSec)), firstParkLeft(firstParkLeft) {}

    // Negative and NaN gaps become 0.
    static double floorGap(double gapSec) { return gapSec > 0 ? gapSec : 0; }

    bool operator==(const SideCaptionSettings&) const = default;
};

void read(const JsonReader& r, SideCaptionSettings& v);
void write(JsonWriter& w, const SideCaptionSettings& v);

}  // namespace klipo
