#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/composition/FindingPath.hpp"
#include "core/support/JsonEnum.hpp"

namespace klipo {

struct CompositionSpec;
struct CompositionScene;
struct CompositionLayer;

// Checks a composition for the mistakes an author (often a coding agent) is
// likely to make and says, precisely, where and how to fix them. Never
// changes the document, never fails, never stops early. Its finding type is
// shared with beat and mark resolution.
struct CompositionLint {
    struct Finding {
        enum class Level { error, warning };

        Level level = Level::error;
        // Dotted field names and zero-based [indices] from the document root,
        // no blanks: "scenes[0].layers[3].text.sizeFraction".
        std::string path;
        std::string message;
        std::optional<std::string> suggestion;

        Finding() = default;
        Finding(Level level, std::string path, std::string message,
                std::optional<std::string> suggestion = std::nullopt)
            : level(level), path(std::move(path)), message(std::move(message)), suggestion(std::move(suggestion)) {}

        // "error" / "warning"; exact, case-sensitive.
        static std::string_view rawValue(Level level);
        static std::optional<Level> levelFromRawValue(std::string_view rawValue);

        bool operator==(const Finding&) const = default;
    };
    using Level = Finding::Level;

    // Smallest text sizes, fractions of the output height.
    static constexpr double labelSizeFloor = 0.017;
    static constexpr double supportSizeFloor = 0.023;

    // Texts longer than this many characters get no suggestion: the edit
    // distance costs |a| × |b| and both texts come from the document.
    static constexpr std::size_t maxSuggestionLength = 256;

    static std::vector<Finding> lint(const CompositionSpec& spec);

    // `Did you mean "x"?` for the candidate closest to `input` (case-blind),
    // or none when nothing is close enough.
    static std::optional<std::string> didYouMean(std::string_view input, const std::vector<std::string>& candidates);

    // The largest number of windows (from, to) open at one moment; a window
    // ending where another starts does not overlap it.
    static int maxConcurrent(const std::vector<std::pair<double, double>>& windows);

    // Levenshtein distance over user-perceived characters.
    static std::size_t editDistance(std::string_view a, std::string_view b);
    // The lint number style: whole values as integers ("4", "1920"), others "%.3g".
    static std::string fmt(double x);

    // Collects findings in the order the checks run.
    struct Report {
        std::vector<Finding> findings;
        void err(std::string path, std::string message, std::optional<std::string> suggestion = std::nullopt) {
            findings.emplace_back(Level::error, std::move(path), std::move(message), std::move(suggestion));
        }
        void warn(std::string path, std::string message, std::optional<std::string> suggestion = std::nullopt) {
            findings.emplace_back(Level::warning, std::move(path), std::move(message), std::move(suggestion));
        }
    };

private:
    static void lintMarkStructure(const CompositionScene& scene, const FindingPath& path, Report& report);
    static void lintBeatStructure(const CompositionScene& scene, const CompositionSpec& spec, const FindingPath& path,
                                  Report& report);
    static void lintLayerWindow(const CompositionLayer& layer, const CompositionScene& scene, const FindingPath& path,
                                Report& report);
    static void lintTracks(const CompositionLayer& layer, const FindingPath& path, Report& report, int& bouncy);
    static void lintEffects(const CompositionLayer& layer, const FindingPath& path, Report& report);
    static void lintContent(const CompositionLayer& layer, const CompositionSpec& spec, const FindingPath& path,
                            Report& report);
    static void lintBeatAlignment(const CompositionSpec& spec, const std::vector<double>& startSec, Report& report);
};

template <>
struct JsonEnum<CompositionLint::Finding::Level> {
    static constexpr std::string_view typeName = "Level";
    static constexpr std::pair<CompositionLint::Finding::Level, std::string_view> cases[] = {
        {CompositionLint::Finding::Level::error, "error"},
        {CompositionLint::Finding::Level::warning, "warning"},
    };
};

}  // namespace klipo
