#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace klipo {

class FontFace;

// A face of a font file: the file and the face's index inside it (a
// collection holds several).
struct FontLocation {
    std::string path;
    int faceIndex = 0;

    bool operator==(const FontLocation&) const = default;
    auto operator<=>(const FontLocation&) const = default;
};

// One installed or registered face as the font matcher lists it.
struct FontCandidate {
    FontLocation location;
    std::string family;
    std::string postScriptName;
    int weight = 400;  // OpenType scale, 100 … 900
    bool italic = false;
    bool condensed = false;  // any width other than normal

    bool operator==(const FontCandidate&) const = default;
};

// A face loaded for shaping and drawing, in a particular instance: a value
// of its 'wght' axis and synthetic emboldening.
struct FontFaceRequest {
    FontLocation location;
    std::optional<double> weightVariation;
    bool syntheticBold = false;

    bool operator==(const FontFaceRequest&) const = default;
    auto operator<=>(const FontFaceRequest&) const = default;
};

// The process's fonts: the font matcher's configuration, the font files that
// documents and app folders name, and the faces loaded from them. A font file
// is handed to the matcher once per tilde-expanded path, under one lock that
// lookups share, and is never taken back, so a font registered by a caption,
// a text layer, a title card or a brand scan is found by its PostScript name
// from then on. Safe to use from any thread.
class FontRegistry {
public:
    // Font files from documents may name anything; larger files are refused
    // before a font parser sees them.
    static constexpr std::uintmax_t maxFontFileBytes = std::uintmax_t{64} << 20;

    static FontRegistry& shared();

    FontRegistry(const FontRegistry&) = delete;
    FontRegistry& operator=(const FontRegistry&) = delete;
    ~FontRegistry();

    // Registers the font file at `path` for the process, once per expanded
    // path; an absent or empty path does nothing. The outcome is not reported
    // and a path that failed is not tried again. Only a regular file of at
    // most `maxFontFileBytes` is handed on.
    void registerFontIfNeeded(const std::optional<std::string>& path);
    // Whether the expanded path has been taken in, whatever came of it.
    bool isRegistered(std::string_view path) const;
    // Distinct paths taken in so far.
    std::size_t registeredPathCount() const;

    // The PostScript name of a font file's first face; none for a missing,
    // non-regular or oversized file, a file that is no font, or a font
    // without a name. Registers nothing.
    std::optional<std::string> postScriptName(const std::filesystem::path& file) const;

    // "~" and "~user" at the start expanded to the home folder; other text
    // unchanged.
    static std::string expandTilde(std::string_view path);

    // Lookups over installed and registered fonts. Registered fonts win over
    // installed ones of the same name.
    std::optional<FontLocation> findPostScriptName(std::string_view name) const;
    // Faces whose family or full name equals `name`, ignoring letter case.
    std::vector<FontCandidate> facesNamed(std::string_view name) const;
    // The faces of the family of the face at `location`.
    std::vector<FontCandidate> familyFaces(const FontLocation& location) const;
    // Faces that have a glyph for `codePoint`, in a fixed order.
    std::vector<FontLocation> facesCovering(char32_t codePoint) const;

    // The face for the request, loaded once and shared while anything holds
    // it; none for a file that is not a font.
    std::shared_ptr<const FontFace> face(const FontFaceRequest& request) const;
    // A face without glyphs or extent, for a machine that has no fonts.
    std::shared_ptr<const FontFace> emptyFace() const;

private:
    FontRegistry();
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace klipo
