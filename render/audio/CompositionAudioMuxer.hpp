#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string_view>
#include <vector>

#include "core/composition/CompositionAudio.hpp"
#include "core/support/HeldFiles.hpp"
#include "render/audio/AudioComposition.hpp"
#include "render/audio/SoundLeftOut.hpp"
#include "render/media/FrameSequenceEncoder.hpp"

namespace klipo {

// Puts a composition's music bed and sound cues under its rendered, silent
// movie: mixes them into a hidden temporary AAC file beside the destination,
// then copies the movie's video and that audio into the destination without
// re-encoding either. Stateless; concurrent calls need distinct destinations.
struct CompositionAudioMuxer {
    using Log = std::function<void(std::string_view line)>;

    // Writes `output`, which the caller holds, and says what went under the
    // movie. When nothing could be played (`silent`), `output` stays as it
    // was and the silent movie is the result. A failed pass removes `output`
    // through the hold. Throws Failure: "The rendered visual file has no
    // video track.", "Export failed: …" from either pass ("Export failed:
    // The export was stopped." once `stop` is requested), or the media
    // library's own sentence. `visual` equal to `output` is refused when
    // there is sound to mix.
    static MovieSound mux(const std::filesystem::path& visual, const CompositionAudio& audio,
                       const std::optional<std::filesystem::path>& assetRoot, double totalSec, HeldFile& output,
                       OutputContainer container, const Log& log, std::stop_token stop = {});

    // Inserts the music bed and the cues into `composition` and appends their
    // volume settings to `params` (music first, then one per cue lane). True
    // when anything was inserted. Also what the live preview plays. A sound
    // that is missing or cannot be read is left out, and added to `leftOut`
    // when given.
    static bool insertAudio(const CompositionAudio& audio, AudioComposition& composition,
                            const std::optional<std::filesystem::path>& assetRoot, double totalSec,
                            std::vector<AudioMixInputParameters>& params,
                            std::vector<SoundLeftOut>* leftOut = nullptr);

    // A sound path: absolute when it begins with "/", else under the asset
    // root, else under the current folder.
    static std::filesystem::path resolve(const std::string& path, const std::optional<std::filesystem::path>& assetRoot);

    // ".klipo-audio-mix-<UUID>.m4a" in `folder`, created empty and exclusively
    // so no other call or process can own the same name, and held while the
    // result lives (removed with it).
    static HeldFile makeMixFile(const std::filesystem::path& folder);
};

}  // namespace klipo
