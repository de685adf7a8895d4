#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/composition/CompositionSpec.hpp"

namespace klipo {

// Builds or refreshes a self-contained ".klipocomp" bundle from a composition
// whose media lie anywhere on disk: every referenced file is copied once into
// "assets/" (with the timeline sidecars of device recordings) and the
// document's paths are rewritten to point there.
struct CompositionBundleWriter {
    static constexpr std::string_view stagingDirName = ".assets-staging";
    // Where the previous assets wait until the new ones and the document are
    // in place, so a failed write never leaves the bundle without its assets.
    static constexpr std::string_view replacedDirName = ".assets-replaced";

    // `to` gets ".klipocomp" appended unless that is already its extension.
    // Relative media paths resolve under `assetRoot` (the document's own
    // field is not consulted), or the working folder without one. Returns the
    // document as written: asset paths rewritten, `assetRoot` absent.
    //
    // Fails with `Missing asset "p" (resolved to /abs).` for a path naming
    // nothing, with a Failure for one naming a folder, FIFO or device, and
    // with the file system's error otherwise. A failed write leaves the
    // previous assets and composition.json as they were.
    static CompositionSpec write(const CompositionSpec& spec, const std::optional<std::filesystem::path>& assetRoot,
                                 const std::filesystem::path& to);
};

}  // namespace klipo
