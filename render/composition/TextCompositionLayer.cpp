/*
 * Builds the card text of a text layer, hands it to a kinetic text block and draws that block at
 * layer-local times. `make` goes through `cardText`, which resolves font and style and widens the
 * letter spacing by inserting space characters into the text itself. That insertion changes where
 * words begin, so emphasis, given as word indices, is carried over by replaying the same tracking
 * and tracing tracked words back to source bytes. After construction the block is the only state,
 * and drawing just reads it.
 */
#include "render/composition/TextCompositionLayer.hpp"

#include <algorithm>

#include "core/support/Text.hpp"
#include "core/typography/KineticMath.hpp"
#include "core/typography/KineticPresetCatalog.hpp"
#include "render/captions/CompositionFontResolver.hpp"
#include "render/kinetictext/KineticTextBlock.hpp"

namespace klipo {

namespace {

constexpr std::string_view kThinSpace = "\u2009";
constexpr std::string_view kEnSpace = "\u2002";

// The tracked text and, for each byte of it that starts a character, the
// byte of the source that character came from.
struct Tracking {
    std::string text;
    // Both offsets grow from entry to entry, which the binary search in `trackedEmphasis` relies
    // on.
    std::vector<std::pair<std::size_t, std::size_t>> origins;  // (tracked offset, source offset)
};

Tracking track(std::string_view text, double em) {
    Tracking out;
    const std::string_view separator = em > 0.35 ? kEnSpace : kThinSpace;
    std::size_t source = 0;
    // Goes by grapheme cluster, so a combining mark or joined emoji is never cut from its base.
    // Both separators take 3 bytes in UTF-8: "ab c" at 0.1 em gives the origins (0,0), (4,1),
    // (8,2), (11,3).
    for (const std::string& cluster : Text::graphemeClusters(text)) {
        out.origins.emplace_back(out.text.size(), source);
        if (cluster == " ") {
            out.text += kEnSpace;
        } else {
            out.text += cluster;
            out.text += separator;
        }
        source += cluster.size();
    }
    return out;
}

}  // namespace

// `block` must not be null: `contentImage` and `block()` dereference it unchecked.
TextCompositionLayer::TextCompositionLayer(std::shared_ptr<const KineticTextBlock> block) : block_(std::move(block)) {}

TextCompositionLayer::~TextCompositionLayer() = default;

std::unique_ptr<TextCompositionLayer> TextCompositionLayer::make(const TextContent& content, PixelPoint position,
                                                                 const CompositionSpec& spec,
                                                                 const std::optional<std::filesystem::path>& assetRoot,
                                                                 std::int64_t seed, double windowDuration) {
    // The block takes its position as a fraction of the output, so x = 540 on a 1080 px wide
    // output becomes 0.5.
    const double W = double(spec.output.widthPx), H = double(spec.output.heightPx);
    return std::make_unique<TextCompositionLayer>(std::make_shared<const KineticTextBlock>(
        cardText(content, spec, assetRoot, seed), NormalizedPoint{position.x / W, position.y / H}, windowDuration, W,
        H, double(spec.output.fps)));
}

std::optional<Image> TextCompositionLayer::contentImage(double atLocal) {
    // A block without a group has nothing to draw.
    if (!block_->group()) return std::nullopt;
    return block_->group()->render(atLocal);
}

CardText TextCompositionLayer::cardText(const TextContent& content, const CompositionSpec& spec,
                                        const std::optional<std::filesystem::path>& assetRoot, std::int64_t seed) {
    const auto font = CompositionFontResolver::resolve(content.font, spec.fonts, assetRoot);
    KineticStyle style;
    if (const KineticPresetRef* ref = content.kinetic.asPreset())
        style = KineticPresetCatalog::resolve(ref->preset, ref->speed, ref->weight, ref->intensity, content.text, seed,
                                              std::nullopt)
                    .style;
    else
        style = *content.kinetic.asStyle();
    CardText card;
    card.text = tracked(content.text, content.trackingEm);
    // Must get the same text and em as `tracked` above, or the indices would point at other words.
    card.emphasis = trackedEmphasis(content.text, content.trackingEm, content.emphasis);
    card.sizeFraction = content.sizeFraction;
    card.fontName = font.fontName;
    card.fontPath = font.fontPath;
    card.fontWeight = content.fontWeight;
    card.color = content.color;
    card.shadow = content.shadow;
    card.maxWidthFraction = content.maxWidthFraction;
    card.delaySec = 0;
    card.kinetic = std::move(style);
    card.alignment = content.alignment;
    return card;
}

std::int64_t TextCompositionLayer::presetSeed(std::int64_t specSeed, std::uint64_t scene, std::uint64_t layer) {
    // Summed unsigned because signed overflow is undefined. Seed 5, scene 2, layer 1 gives 5 +
    // 2018 + 9176 = 11199.
    return std::int64_t(std::uint64_t(specSeed) + 1009u * scene + 9176u * layer);
}

std::string TextCompositionLayer::tracked(std::string_view text, double em) {
    // Written as a negation so that a NaN em also leaves the text unchanged.
    if (!(em > 0.05)) return std::string(text);
    return track(text, em).text;
}

std::vector<EmphasisSpan> TextCompositionLayer::trackedEmphasis(std::string_view text, double em,
                                                                const std::vector<EmphasisSpan>& spans) {
    // The same threshold as in `tracked`: unchanged text keeps its indices.
    if (!(em > 0.05) || spans.empty()) return spans;
    const Tracking tracking = track(text, em);
    const auto sourceWords = KineticMath::words(text);
    const auto trackedWords = KineticMath::words(tracking.text);
    // made[i]: the tracked words that came from source word i.
    std::vector<std::vector<std::int64_t>> made(sourceWords.size());
    for (std::size_t j = 0; j < trackedWords.size(); ++j) {
        // Finds the first character starting after the word's first byte; the one before it is the
        // character the word begins with.
        auto origin = std::upper_bound(tracking.origins.begin(), tracking.origins.end(), trackedWords[j].begin,
                                       [](std::size_t at, const auto& o) { return at < o.first; });
        if (origin == tracking.origins.begin()) continue;
        const std::size_t source = std::prev(origin)->second;
        // The same search over the source words: the last one starting at or before that byte is
        // the candidate.
        auto word = std::upper_bound(sourceWords.begin(), sourceWords.end(), source,
                                     [](std::size_t at, const KineticMath::Word& w) { return at < w.begin; });
        // The byte lies before the first word or in a gap between words, so no source word claims
        // this tracked word.
        if (word == sourceWords.begin() || source >= std::prev(word)->end) continue;
        made[std::size_t(std::prev(word) - sourceWords.begin())].push_back(std::int64_t(j));
    }
    std::vector<EmphasisSpan> out = spans;
    for (EmphasisSpan& span : out) {
        std::vector<std::int64_t> indices;
        // With "ab c" tracked, index 0 becomes 0 and 1, and index 1 becomes 2. Indices outside the
        // source words are dropped, but their span stays, even if left with none.
        for (std::int64_t i : span.wordIndices)
            if (i >= 0 && std::size_t(i) < made.size()) indices.insert(indices.end(), made[std::size_t(i)].begin(), made[std::size_t(i)].end());
        span.wordIndices = std::move(indices);
    }
    return out;
}

}  // namespace klipo
