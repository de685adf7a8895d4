#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/composition/CompositionSpec.hpp"
#include "core/composition/TextContent.hpp"
#include "core/titlecards/CardText.hpp"
#include "core/typography/Emphasis.hpp"
#include "render/composition/CompositionLayerContentRenderer.hpp"

namespace klipo {

class KineticTextBlock;

// A text layer's kinetic text: its block is laid out and rasterised once.
class TextCompositionLayer final : public CompositionLayerContentRenderer {
public:
    explicit TextCompositionLayer(std::shared_ptr<const KineticTextBlock> block);
    ~TextCompositionLayer() override;

    // The layer `layer` of scene `scene`, shown for `windowDuration`
    // seconds: the font resolved, the preset resolved with `presetSeed`,
    // the text tracked, the block laid out round the layer's position.
    static std::unique_ptr<TextCompositionLayer> make(const TextContent& content, PixelPoint position,
                                                      const CompositionSpec& spec,
                                                      const std::optional<std::filesystem::path>& assetRoot,
                                                      std::int64_t seed, double windowDuration);

    std::optional<Image> contentImage(double atLocal) override;
    // The block is immutable: any number of layers may draw it.
    std::unique_ptr<CompositionLayerContentRenderer> sharedCopy(const LayerMedia&) const override {
        return std::make_unique<TextCompositionLayer>(block_);
    }
    const KineticTextBlock& block() const { return *block_; }

    // The card text a text layer lays out: the tracked text with its
    // emphasis moved onto the tracked words, the resolved font, and the
    // kinetic style (a preset resolved for the document's own text with
    // `seed`).
    static CardText cardText(const TextContent& content, const CompositionSpec& spec,
                             const std::optional<std::filesystem::path>& assetRoot, std::int64_t seed);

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

private:
    std::shared_ptr<const KineticTextBlock> block_;
};

}  // namespace klipo
