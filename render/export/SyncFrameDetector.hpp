#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "render/export/VideoProbe.hpp"
#include "render/image/Raster.hpp"

namespace klipo {

// Finds the marks the recording kit paints (the magenta sync flashes and
// marker blips) in a raw recording, decoding it once from front to back and
// reading only 25 + 9 pixels of each frame.
struct SyncFrameDetector {
    // Throws Failure: the opening error, "Raw recording has no video track:
    // <name>." or "Could not read raw recording: <reason>.". A reading error
    // part-way ends the scan like the end of the movie (one "[Klipo] " line
    // on standard error says where), keeping what was found.
    static VideoProbe probe(const std::filesystem::path& rawVideo, double scanLimit);

    // The mean of a 5 × 5 grid over the frame is the mark colour.
    static bool isSyncFrame(ConstRasterView frame);
    // The mean of 3 × 3 pixels inside the bottom-left blip square is the
    // mark colour. A frame too short to hold the samples has no blip.
    static bool isMarkBlipFrame(ConstRasterView frame);
    // 60 px from 1500 px wide, else 1/25 of the width but at least 24 px.
    static int blipSquareSide(int width);

    // The scan over the frames in presentation order, apart from decoding.
    class Scan {
    public:
        // Every frame read, with or without a picture.
        void sample(double seconds);
        // A frame with a picture, tested: a sync frame, else blip or not.
        void syncFrame(double seconds);
        void plainFrame(double seconds, bool blip);

        VideoProbe result(double width, double height, double nominalFps, double scanLimit) const;

    private:
        struct Flash {
            double start = 0;
            std::optional<double> end;
        };
        std::vector<Flash> flashes_;
        std::vector<double> blips_;
        bool inFlash_ = false;
        bool blipOn_ = false;
        std::int64_t count_ = 0;
        double first_ = 0;
        double last_ = 0;
    };
};

}  // namespace klipo
