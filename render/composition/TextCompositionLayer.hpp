#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/typography/Emphasis.hpp"
#include "render/composition/CompositionLayerContentRenderer.hpp"

namespace klipo {

// A text layer's kinetic text.
class TextCompositionLayer final : public CompositionLayerContentRenderer {
public:
    std::optional<Image> contentImage(double atLocal) override;

    // Letter spacing made of spaces: above 0.05 em every character but a
    // space is followed by a THIN SPACE (an EN SPACE above 0.35 em), and a
    // space becomes an EN SPACE. At 0.05 em or less the text is unchanged.
    static std::string tracked(std::string_view text, double em);
    // The spans' word indices, written for the words of `text`, moved onto
    // the words of `tracked(text, em)`: spacing splits a word into one word
    // per character, and each takes the emphasis of the word it came from.
    static std::vector<EmphasisSpan> trackedEmphasis(std::string_view text, double em,
                                                     const std::vector<EmphasisSpan>& spans);
    // The seed a preset resolves with for layer `layer` of scene `scene`:
    // specSeed + 1009 · scene + 9176 · layer, wrapping in 64 bits.
    static std::int64_t presetSeed(std::int64_t specSeed, std::uint64_t scene, std::uint64_t layer);
};

}  // namespace klipo
