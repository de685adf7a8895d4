#pragma once

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "render/audio/AudioComposition.hpp"
#include "render/export/ExportSession.hpp"

namespace klipo {

// Encodes the mix of an audio composition (`AudioMixer`) as AAC, 48 kHz
// stereo at 192 kbit/s, in an MPEG-4 audio file, on a thread of its own. The
// file lasts until the end of the last segment.
// Fails with "The export was stopped." soon after `stop` is requested.
class AudioMixExportSession : public ExportSession {
public:
    AudioMixExportSession(const AudioComposition& composition, std::vector<AudioMixInputParameters> mix,
                          std::stop_token stop = {});

    void exportAsynchronously(std::function<void()> completion) override;
    ExportStatus status() const override { return worker_.status(); }
    std::optional<std::string> errorDescription() const override { return worker_.errorDescription(); }
    // The files that went into the mix as silence (AudioMixer::unreadable),
    // once the status is final.
    const std::vector<std::pair<std::filesystem::path, std::string>>& unreadable() const { return unreadable_; }

private:
    AudioComposition composition_;
    std::vector<AudioMixInputParameters> mix_;
    std::stop_token stop_;
    std::vector<std::pair<std::filesystem::path, std::string>> unreadable_;  // written before the status is final
    ExportWorker worker_;
};

// Copies the first video track of `visual` and the first audio track of
// `audio` (cut at the video's length) into one file without re-encoding
// either. QuickTime for `quickTimeMovie`, and for ProRes video whatever the
// type asks (the MPEG-4 muxer refuses ProRes); MPEG-4 otherwise. Fails with
// "The export was stopped." soon after `stop` is requested.
class PassthroughExportSession : public ExportSession {
public:
    PassthroughExportSession(std::filesystem::path visual, std::optional<std::filesystem::path> audio,
                             std::stop_token stop = {});

    void exportAsynchronously(std::function<void()> completion) override;
    ExportStatus status() const override { return worker_.status(); }
    std::optional<std::string> errorDescription() const override { return worker_.errorDescription(); }

private:
    std::filesystem::path visual_;
    std::optional<std::filesystem::path> audio_;
    std::stop_token stop_;
    ExportWorker worker_;
};

}  // namespace klipo
