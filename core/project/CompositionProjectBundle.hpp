#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/composition/CompositionSpec.hpp"

namespace klipo {

// The ".klipocomp" folder of a composition: "composition.json" and the
// "assets" folder of copied media. Other entries are never read or removed.
struct CompositionProjectBundle {
    static constexpr std::string_view pathExtension = "klipocomp";
    static constexpr std::string_view specName = "composition.json";
    static constexpr std::string_view assetsDirName = "assets";

    // The document is read whole into memory; anything larger is refused
    // rather than allocated (documents are megabytes at most). Saving keeps
    // to the same cap, so every document saved opens again.
    static constexpr std::size_t maxSpecBytes = std::size_t{64} << 20;

    static std::filesystem::path specURL(const std::filesystem::path& bundle);
    static std::filesystem::path assetsURL(const std::filesystem::path& bundle);

    // The last extension is exactly "klipocomp" and something (of any kind)
    // is at bundle/composition.json. Opens nothing.
    static bool isBundle(const std::filesystem::path& url);

    // Reads and decodes bundle/composition.json, whatever the folder's name.
    // A missing file fails with the file system's error, a malformed one with
    // the decoding error; a file that is not regular or is larger than
    // `maxBytes` fails with a Failure.
    static CompositionSpec read(const std::filesystem::path& bundle, std::size_t maxBytes = maxSpecBytes);

    // The bytes of composition.json: pretty JSON with sorted keys and escaped
    // slashes, or the same without spacing when only that keeps within
    // `maxBytes`. A document over it even so fails with a Failure.
    static std::string encodedSpec(const CompositionSpec& spec, std::size_t maxBytes = maxSpecBytes);

    // Writes encodedSpec, replacing composition.json atomically so a crash or
    // full disk never leaves a torn document; a document too large to open
    // again fails before anything is touched. Creates no folder and copies
    // no media.
    static void save(const CompositionSpec& spec, const std::filesystem::path& bundle,
                     std::size_t maxBytes = maxSpecBytes);

    // The self-contained bundle with copied media: see CompositionBundleWriter.
    static CompositionSpec write(const CompositionSpec& spec, const std::optional<std::filesystem::path>& assetRoot,
                                 const std::filesystem::path& to);
};

}  // namespace klipo
