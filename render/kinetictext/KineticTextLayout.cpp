/*
 * Places a text on the canvas in pixels and then cuts it up for animation. `build` styles the
 * text, wraps it and works out the block's place and every line's geometry. `decompose` then cuts
 * those finished lines into elements, so changing the scope never moves a glyph. Words, lines and
 * character bounds meet as offsets into the same UTF-16 text, which is what lets a range be
 * matched to the lines it falls on. Weights have to be applied before wrapping, because they
 * change how wide the lines come out.
 */
#include "render/kinetictext/KineticTextLayout.hpp"

#include <algorithm>
#include <cmath>

#include <unicode/utf16.h>

#include "core/support/Text.hpp"
#include "core/typography/KineticMath.hpp"
#include "render/captions/CaptionLayout.hpp"

namespace klipo {

namespace {

// A weight trait is close enough to the one asked for within this.
constexpr double kWeightTolerance = 0.12;

double weightAxisValue(FontWeight weight) {
    switch (weight) {
        case FontWeight::light: return 300;
        case FontWeight::regular: return 400;
        case FontWeight::medium: return 500;
        case FontWeight::semibold: return 600;
        case FontWeight::bold: return 700;
        case FontWeight::heavy: return 800;
        case FontWeight::black: return 900;
    }
    return 400;
}

// One step along character, word, line, block. Block maps to itself, so a loop over this has to
// stop at block on its own.
AnimationScope coarser(AnimationScope scope) {
    switch (scope) {
        case AnimationScope::character: return AnimationScope::word;
        case AnimationScope::word: return AnimationScope::line;
        default: return AnimationScope::block;
    }
}

// The fragments of the text range [lo, hi) on the lines it overlaps.
std::vector<KineticTextLayout::Fragment> fragmentsOf(TextRange range, const auto& lines) {
    std::vector<KineticTextLayout::Fragment> out;
    for (const auto& line : lines) {
        // Ranges are half open: a word at [6, 11) against a line at [0, 6) gives a = 6 and b = 6,
        // so that line adds nothing.
        std::size_t a = std::max(range.begin, line.range.begin), b = std::min(range.end, line.range.end);
        if (a >= b) continue;
        double xa = line.originX + line.ctLine->offsetForStringIndex(a);
        double xb = line.originX + line.ctLine->offsetForStringIndex(b);
        // In right-to-left text the offset of the range's start can lie to the right of its end,
        // so the two are put in order here.
        out.push_back({line.ctLine, line.originX, line.baselineY, std::min(xa, xb), std::max(xa, xb),
                       line.boxBottomY, line.boxTopY});
    }
    return out;
}

KineticTextLayout::Fragment wholeLine(const auto& line) {
    return {line.ctLine, line.originX, line.baselineY, line.originX, line.originX + line.width,
            line.boxBottomY, line.boxTopY};
}

}  // namespace

// None when the font has no weight axis, which sends `applyWeight` on to its other ways. The value
// is held to the axis: heavy (800) on a face that spans 300 to 700 becomes 700.
std::optional<Font> KineticTextLayout::applyVariableWeight(const Font& font, FontWeight weight, double size) {
    auto axis = font.weightAxis();
    if (!axis) return std::nullopt;
    double value = std::clamp(weightAxisValue(weight), axis->minimum, axis->maximum);
    return font.atSize(size).withWeightVariation(value);
}

double KineticTextLayout::achievedWeight(const Font& font) { return font.weightTrait(); }

Font KineticTextLayout::applyWeight(const Font& font, FontWeight weight) {
    if (auto variable = applyVariableWeight(font, weight, font.size())) return *variable;
    const double trait = coreTextWeight(weight);
    Font traited = font.withWeightTrait(trait);
    // The family may answer with a face of quite another weight, so the result is measured and not
    // taken on trust of the request.
    if (std::fabs(achievedWeight(traited) - trait) <= kWeightTolerance) return traited;
    if (weight >= FontWeight::semibold) return font.boldCopy();
    return font;
}

std::optional<KineticTextLayout::Result> KineticTextLayout::build(
    std::string_view text, const std::vector<EmphasisSpan>& emphasisSpans, const CaptionStyle& style,
    AnimationScope scope, const std::optional<NormalizedPoint>& position, bool colorAnimated, double width,
    double height, const std::optional<std::string>& alignment) {
    if (text.empty()) return std::nullopt;
    const double W = width, H = height;
    // The size follows the canvas height with a floor of 8: a fraction of 0.05 gives 54 at 1080
    // high, but 8 and not 5 at 100 high.
    const double pointSize = std::max(style.fontSizeFraction * H, 8.0);
    Font base = CaptionLayout::resolveFont(style, pointSize);
    if (style.fontWeight) base = applyWeight(base, *style.fontWeight);

    // Keyed by word index, so where two spans name the same word the later one wins. Negative
    // indices are dropped here, those past the last word in the loop below.
    std::map<std::int64_t, EmphasisStyle> emphasis;
    for (const auto& span : emphasisSpans)
        for (std::int64_t index : span.wordIndices)
            if (index >= 0) emphasis[index] = span.style;

    // White is for shaping only. The elements still get the style's own colour as `restFill`,
    // since `decompose` is passed `style.textColor`.
    const RGBAColor foreground = colorAnimated ? RGBAColor::white : style.textColor;
    AttributedText attributed(text, {base, foreground, true});
    // A ligature draws several characters as one glyph, which could not be cut into separately
    // moving characters.
    if (scope == AnimationScope::character) attributed.setLigatures({0, attributed.length()}, false);
    std::vector<TextRange> words;
    // Offsets found in `text` become UTF-16 ones, the unit the line ranges and grapheme bounds
    // use.
    for (const auto& word : KineticMath::words(text)) words.push_back(attributed.utf16Range(word.begin, word.end));
    for (const auto& [index, look] : emphasis) {
        if (index >= static_cast<std::int64_t>(words.size())) continue;
        TextRange range = words[static_cast<std::size_t>(index)];
        if (!colorAnimated && look.textColor) attributed.setColor(range, *look.textColor);
        if (look.fontWeight) attributed.setFont(range, applyWeight(base, *look.fontWeight));
    }

    const double inset = style.safeInsetFraction * H;
    const double hPad = 0.6 * pointSize, vPad = 0.5 * pointSize;
    // On 1080 × 1920 with an inset fraction of 0.05 the inset is 96, so the block may be at most
    // 888 wide even if the bar fraction allows 972. At 60 pixels of type the padding takes 36 a
    // side and leaves 816 to wrap in.
    const double maxW = std::min(style.maxBarWidthFraction * W, W - 2 * inset);
    const double wrapWidth = std::max(maxW - 2 * hPad, 1.0);
    auto wrapped = CaptionLayout::wrapLines(attributed, wrapWidth);
    if (wrapped.empty()) return std::nullopt;

    const double ascent = base.ascent(), descent = base.descent();
    // Line spacing comes from the base font alone, so an emphasised word in another weight does
    // not push lines apart.
    const double lineHeight = ascent + descent + base.leading();
    std::vector<double> widths;
    double maxLineW = 0;
    for (const auto& line : wrapped) {
        // A line that measures wider than the wrap width counts as exactly that width, which keeps
        // the block within its limit.
        widths.push_back(std::min(wrapWidth, line->typographicWidth()));
        maxLineW = std::max(maxLineW, widths.back());
    }
    const double blockW = std::min(2 * hPad + maxLineW, maxW);
    const double blockH = 2 * vPad + lineHeight * static_cast<double>(wrapped.size());
    const double halfW = blockW / 2, halfH = blockH / 2;
    double left = 0, bottom = 0;
    if (!position) {
        left = (W - blockW) / 2;
        bottom = inset;
    } else if (W > 0 && H > 0) {
        // The centre is held so that the block stays on the canvas: at W = 1080 and halfW = 200 an
        // x of 0.95 asks for 1026 and gets 880.
        double cx = std::min(std::max(position->x * W, halfW), std::max(halfW, W - halfW));
        // A block taller than the canvas rests on the bottom edge: with H = 100 and halfH = 60
        // both limits are 40, so `bottom` is 0 and the excess runs off the top.
        double cy = std::min(std::max(position->y * H, std::min(halfH, H - halfH)), H - halfH);
        left = cx - halfW;
        // The position's y counts down from the top while the layout's counts up from the bottom,
        // hence the subtraction from H.
        bottom = H - cy - halfH;
    } else {
        left = position->x * W - halfW;
        bottom = H - position->y * H - halfH;
    }

    std::vector<LineGeom> lines;
    const double firstBaseline = bottom + blockH - vPad - ascent;
    for (std::size_t i = 0; i < wrapped.size(); ++i) {
        double originX = left + (blockW - widths[i]) / 2;
        if (alignment && *alignment == "left") originX = left + (blockW - maxLineW) / 2;
        if (alignment && *alignment == "right") originX = left + (blockW + maxLineW) / 2 - widths[i];
        double baseline = firstBaseline - static_cast<double>(i) * lineHeight;
        lines.push_back({wrapped[i], originX, baseline, widths[i], baseline - descent, baseline + ascent,
                         wrapped[i]->stringRange()});
    }

    Result result;
    result.scope = scope;
    result.elements = decompose(scope, attributed, words, lines, emphasis, style.textColor);
    // With 120 characters in 20 words, character scope falls back to words. Lines are not wrapped
    // again, so text first shaped for characters keeps its ligatures off. The loop ends because
    // block scope gives a single element.
    while (result.elements.size() > maxElements && result.scope != AnimationScope::block) {
        result.scope = coarser(result.scope);
        result.elements = decompose(result.scope, attributed, words, lines, emphasis, style.textColor);
    }
    result.pointSize = pointSize;
    result.textColor = style.textColor;
    result.shadow = style.textShadow;
    result.canvasWidth = W;
    result.canvasHeight = H;
    return result;
}

std::vector<KineticTextLayout::Element> KineticTextLayout::decompose(
    AnimationScope scope, const AttributedText& text, const std::vector<TextRange>& words,
    const std::vector<LineGeom>& lines, const std::map<std::int64_t, EmphasisStyle>& emphasis,
    const RGBAColor& restColor) {
    std::vector<Element> elements;
    // Indices are handed out as elements are kept, so skipped ranges leave no gap in the stagger
    // order. The empty check also guards the `front()` below.
    auto add = [&](std::vector<Fragment> fragments, std::optional<EmphasisStyle> look, RGBAColor fill) {
        if (fragments.empty()) return;
        Element e;
        e.logicalIndex = static_cast<std::int64_t>(elements.size());
        e.restRect = fragments.front().box();
        for (const auto& f : fragments) e.restRect = e.restRect.unionWith(f.box());
        e.pivot = {e.restRect.midX(), e.restRect.midY()};
        e.fragments = std::move(fragments);
        e.emphasis = std::move(look);
        e.restFill = fill;
        elements.push_back(std::move(e));
    };
    switch (scope) {
        case AnimationScope::character: {
            auto bounds = text.graphemeBoundaries();
            // n characters have n + 1 bounds. Writing the test as g + 1 keeps an empty list from
            // wrapping the unsigned size around.
            for (std::size_t g = 0; g + 1 < bounds.size(); ++g) {
                UChar32 c = 0;
                // Reads a whole code point even where it is a surrogate pair. White space gets no
                // element and so takes up no stagger slot.
                U16_GET(text.text().data(), 0, bounds[g], text.length(), c);
                if (Text::isWhiteSpace(static_cast<char32_t>(c))) continue;
                add(fragmentsOf({bounds[g], bounds[g + 1]}, lines), std::nullopt, restColor);
            }
            break;
        }
        case AnimationScope::word:
            for (std::size_t w = 0; w < words.size(); ++w) {
                auto look = emphasis.find(static_cast<std::int64_t>(w));
                std::optional<EmphasisStyle> style;
                RGBAColor fill = restColor;
                if (look != emphasis.end()) {
                    style = look->second;
                    if (style->textColor) fill = *style->textColor;
                }
                // A word broken across two lines becomes one element with two fragments, so both
                // parts animate together.
                add(fragmentsOf(words[w], lines), style, fill);
            }
            break;
        case AnimationScope::line:
            for (const auto& line : lines) add({wholeLine(line)}, std::nullopt, restColor);
            break;
        case AnimationScope::block: {
            std::vector<Fragment> fragments;
            for (const auto& line : lines) fragments.push_back(wholeLine(line));
            add(std::move(fragments), std::nullopt, restColor);
            break;
        }
    }
    return elements;
}

}  // namespace klipo
