#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <thread>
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
    ~AudioMixExportSession() override;

    void exportAsynchronously(std::function<void()> completion) override;
    ExportStatus status() const override { return status_; }
    std::optional<std::string> errorDescription() const override;

private:
    void run();

    AudioComposition composition_;
    std::vector<AudioMixInputParameters> mix_;
    std::atomic<ExportStatus> status_{ExportStatus::waiting};
    std::optional<std::string> error_;
    std::thread worker_;
};

// Copies the first video track of `visual` and the first audio track of
// `audio` (cut at the video's length) into one file without re-encoding
// either. QuickTime for `quickTimeMovie`, and for ProRes video whatever the
// type asks (the MPEG-4 muxer refuses ProRes); MPEG-4 otherwise.
class PassthroughExportSession : public ExportSession {
public:
    PassthroughExportSession(std::filesystem::path visual, std::optional<std::filesystem::path> audio);
    ~PassthroughExportSession() override;

    void exportAsynchronously(std::function<void()> completion) override;
    ExportStatus status() const override { return status_; }
    std::optional<std::string> errorDescription() const override;

private:
    void run();

    std::filesystem::path visual_;
    std::optional<std::filesystem::path> audio_;
    std::atomic<ExportStatus> status_{ExportStatus::waiting};
    std::optional<std::string> error_;
    std::thread worker_;
};

}  // namespace klipo
