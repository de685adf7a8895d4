#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "core/composition/CompositionAudio.hpp"
#include "core/support/Files.hpp"
#include "render/audio/AudioComposition.hpp"
#include "render/media/FrameSequenceEncoder.hpp"

namespace klipo {

// Puts a composition's music bed and sound cues under its rendered, silent
// movie: mixes them into a hidden temporary AAC file beside the destination,
// then copies the movie's video and that audio into the destination without
// re-encoding either. Stateless; concurrent calls need distinct destinations.
struct CompositionAudioMuxer {
    using Log = std::function<void(std::string_view line)>;

    // Throws Failure: "The rendered visual file has no video track.", "Export
    // failed: …" from either pass, or the media library's own sentence.
    // `visual` equal to `output` is refused when there is sound to mix (the
    // remux would read the file its export removes first); in the silent
    // outcome the movie simply stays where it is.
    static void mux(const std::filesystem::path& visual, const CompositionAudio& audio,
                    const std::optional<std::filesystem::path>& assetRoot, double totalSec,
                    const std::filesystem::path& output, OutputContainer container, const Log& log);

    // Inserts the music bed and the cues into `composition` and appends their
    // volume settings to `params` (music first, then one per cue lane). True
    // when anything was inserted. Also what the live preview plays.
    static bool insertAudio(const CompositionAudio& audio, AudioComposition& composition,
                            const std::optional<std::filesystem::path>& assetRoot, double totalSec,
                            std::vector<AudioMixInputParameters>& params);

    // A sound path: absolute when it begins with "/", else under the asset
    // root, else under the current folder.
    static std::filesystem::path resolve(const std::string& path, const std::optional<std::filesystem::path>& assetRoot);

    // ".klipo-audio-mix-<UUID>.m4a" in `folder`, created empty and exclusively
    // so no other call or process can own the same name, and held while the
    // result lives (removed with it).
    static HeldFile makeMixFile(const std::filesystem::path& folder);
};

}  // namespace klipo
