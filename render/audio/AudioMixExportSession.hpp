#pragma once

#include <optional>
#include <string>
#include <vector>

#include "render/audio/AudioComposition.hpp"
#include "render/export/ExportSession.hpp"

namespace klipo {

// Encodes the mix of an audio composition (`AudioMixer`) as AAC, 48 kHz
// stereo at 192 kbit/s, in an MPEG-4 audio file, on a thread of its own. The
// file lasts until the end of the last segment.
class AudioMixExportSession : public ExportSession {
public:
    AudioMixExportSession(const AudioComposition& composition, std::vector<AudioMixInputParameters> mix);

    void exportAsynchronously(std::function<void()> completion) override;
    ExportStatus status() const override { return worker_.status(); }
    std::optional<std::string> errorDescription() const override { return worker_.errorDescription(); }

private:
    AudioComposition composition_;
    std::vector<AudioMixInputParameters> mix_;
    ExportWorker worker_;
};

// Copies the first video track of `visual` and the first audio track of
// `audio` (cut at the video's length) into one file without re-encoding
// either. QuickTime for `quickTimeMovie`, and for ProRes video whatever the
// type asks (the MPEG-4 muxer refuses ProRes); MPEG-4 otherwise.
class PassthroughExportSession : public ExportSession {
public:
    PassthroughExportSession(std::filesystem::path visual, std::optional<std::filesystem::path> audio);

    void exportAsynchronously(std::function<void()> completion) override;
    ExportStatus status() const override { return worker_.status(); }
    std::optional<std::string> errorDescription() const override { return worker_.errorDescription(); }

private:
    std::filesystem::path visual_;
    std::optional<std::filesystem::path> audio_;
    ExportWorker worker_;
};

}  // namespace klipo
