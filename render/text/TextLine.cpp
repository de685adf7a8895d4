/*
 * Turns a range of attributed text into one laid-out line: positioned glyph runs for drawing, and
 * clusters that map text indices to x offsets. The range is split into runs of one direction in
 * visual order, each run into pieces of one font and style, and each piece is shaped by HarfBuzz
 * on its own. A pen carried across the pieces places them from left to right, whatever their
 * direction. Clusters keep indices of the full text, while the shaper counts from the line's
 * start, so the base is added back after shaping.
 */
#include "render/text/TextLine.hpp"

#include <algorithm>

#include <hb.h>
#include <unicode/ubidi.h>
#include <unicode/utf16.h>

#include "core/support/Text.hpp"

namespace klipo {

namespace {

// Line and paragraph separators and other controls take no room and draw
// nothing: the shaper sees a zero width space (invisible to it). A tab
// is a space.
char16_t shapingUnit(char16_t u) {
    if (u == u'\t') return u' ';
    // One unit replaces one unit, so indices into the shaped copy still match the text.
    if (u < 0x20 || (u >= 0x7F && u < 0xA0) || u == 0x2028 || u == 0x2029) return 0x200B;
    return u;
}

// Reads a whole surrogate pair when `i` is on its first half; an unpaired surrogate comes back as
// itself.
char32_t codePointAt(const std::u16string& text, std::size_t i) {
    UChar32 c = 0;
    std::size_t n = text.size();
    U16_NEXT(text.data(), i, n, c);
    return static_cast<char32_t>(c);
}

// The font that draws the character at `index`: its own font when that has
// the character, else the first fallback that does.
Font fontFor(const std::u16string& text, std::size_t index, const Font& own) {
    char32_t c = codePointAt(text, index);
    // The range test must come first: U+10009 cut to 16 bits would be 0x0009 and pass for a tab.
    bool invisible = c <= 0xFFFF && shapingUnit(static_cast<char16_t>(c)) != static_cast<char16_t>(c);
    if (invisible || Text::isWhiteSpace(c) || own.face().hasGlyph(c)) return own;
    Font system = Font::system(own.size());
    if (system.face().hasGlyph(c)) return system;
    for (const auto& location : FontRegistry::shared().facesCovering(c)) {
        Font candidate = Font::fromFile(location, own.size());
        if (candidate.face().hasGlyph(c)) return candidate;
    }
    return own;
}

struct Piece {
    TextRange range;
    Font font;
    RGBAColor color;
    bool ligatures = true;
};

// Splits a run of one direction into pieces of one font, colour and
// ligature setting, in logical order; a user-perceived character stays in
// one piece.
std::vector<Piece> piecesOf(const AttributedText& text, TextRange range, const std::vector<std::size_t>& graphemes) {
    std::vector<Piece> pieces;
    std::size_t at = range.begin;
    // The search needs sorted boundaries. It finds the first one after the run's start, and each
    // step then moves one boundary on.
    auto boundary = std::upper_bound(graphemes.begin(), graphemes.end(), at);
    while (at < range.end) {
        std::size_t next = boundary != graphemes.end() ? std::min(*boundary, range.end) : range.end;
        const TextAttributes& a = text.attributesAt(at);
        // The first code point of the character picks the font, so a combining mark goes with its
        // base letter and the shaper can place it.
        Font font = fontFor(text.text(), at, a.font);
        if (!pieces.empty() && pieces.back().font == font && pieces.back().color == a.color &&
            pieces.back().ligatures == a.ligatures)
            pieces.back().range.end = next;
        else
            pieces.push_back({{at, next}, font, a.color, a.ligatures});
        at = next;
        if (boundary != graphemes.end()) ++boundary;
    }
    return pieces;
}

struct ShapedPiece {
    TextLine::GlyphRun run;
    std::vector<TextLine::Cluster> clusters;  // visual order
    double width = 0;
};

// The units a line is shaped from: its own range of the text, with the
// invisible characters replaced. `base` is the range's start in the text.
struct ShapingText {
    std::u16string units;
    std::size_t base = 0;
};

ShapedPiece shape(const ShapingText& text, const Piece& piece, bool rightToLeft) {
    ShapedPiece out{{piece.font, piece.color, {}}, {}, 0};
    hb_buffer_t* buffer = hb_buffer_create();
    // The whole line is passed as context though only the piece is shaped, so joining scripts such
    // as Arabic can still take the right letter forms at a piece's edges.
    hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(text.units.data()),
                        static_cast<int>(text.units.size()), static_cast<unsigned>(piece.range.begin - text.base),
                        static_cast<int>(piece.range.length()));
    hb_buffer_set_direction(buffer, rightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_buffer_guess_segment_properties(buffer);
    hb_feature_t noLigatures[3] = {
        {HB_TAG('l', 'i', 'g', 'a'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
        {HB_TAG('c', 'l', 'i', 'g'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
        {HB_TAG('d', 'l', 'i', 'g'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
    };
    hb_shape(piece.font.face().shaper(), buffer, piece.ligatures ? nullptr : noLigatures, piece.ligatures ? 0 : 3);

    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
    const double scale = piece.font.scale();
    // Cluster starts in logical order give each cluster its end.
    std::vector<std::size_t> starts;
    starts.reserve(count);
    for (unsigned i = 0; i < count; ++i) starts.push_back(infos[i].cluster + text.base);
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    // A cluster ends where the next one in logical order starts. With starts 4, 6, 7 and a piece
    // ending at 8, the cluster at 4 ends at 6 and the one at 7 ends at 8.
    auto endOf = [&](std::size_t begin) {
        auto it = std::upper_bound(starts.begin(), starts.end(), begin);
        return it == starts.end() ? piece.range.end : *it;
    };

    double pen = 0;
    out.run.glyphs.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        double advance = positions[i].x_advance * scale;
        out.run.glyphs.push_back({infos[i].codepoint, pen + positions[i].x_offset * scale, positions[i].y_offset * scale});
        std::size_t cluster = infos[i].cluster + text.base;
        // Glyphs of one cluster are neighbours, so a base and its separate mark widen one entry
        // instead of adding a second.
        if (!out.clusters.empty() && out.clusters.back().begin == cluster)
            out.clusters.back().x1 = pen + advance;
        else
            out.clusters.push_back({cluster, endOf(cluster), pen, pen + advance, rightToLeft});
        pen += advance;
    }
    out.width = pen;
    hb_buffer_destroy(buffer);
    return out;
}

struct DirectionalRun {
    TextRange range;
    bool rightToLeft = false;
};

// The range's runs of one direction, in visual order.
std::vector<DirectionalRun> visualRuns(const std::u16string& text, TextRange range) {
    std::vector<DirectionalRun> runs;
    bool anyRightToLeft = false;
    // Looks for units that could bring in right-to-left order, lead surrogates included, since
    // scripts beyond 0xFFFF may run that way. Without one, the bidi pass is skipped.
    for (std::size_t i = range.begin; i < range.end && !anyRightToLeft; ++i) {
        char16_t u = text[i];
        anyRightToLeft = (u >= 0x0590 && u <= 0x08FF) || (u >= 0xFB1D && u <= 0xFDFF) || (u >= 0xFE70 && u <= 0xFEFF) ||
                         U16_IS_LEAD(u) || (u >= 0x200E && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
    }
    if (!anyRightToLeft) return {{range, false}};
    UErrorCode status = U_ZERO_ERROR;
    UBiDi* bidi = ubidi_openSized(static_cast<int32_t>(range.length()), 0, &status);
    if (U_SUCCESS(status))
        ubidi_setPara(bidi, reinterpret_cast<const UChar*>(text.data() + range.begin),
                      static_cast<int32_t>(range.length()), UBIDI_DEFAULT_LTR, nullptr, &status);
    int32_t count = U_SUCCESS(status) ? ubidi_countRuns(bidi, &status) : 0;
    for (int32_t i = 0; U_SUCCESS(status) && i < count; ++i) {
        int32_t start = 0, length = 0;
        UBiDiDirection direction = ubidi_getVisualRun(bidi, i, &start, &length);
        std::size_t b = range.begin + static_cast<std::size_t>(start);
        runs.push_back({{b, b + static_cast<std::size_t>(length)}, direction == UBIDI_RTL});
    }
    if (bidi) ubidi_close(bidi);
    // If ICU fails, the range is laid out as one left-to-right run, so its text still appears.
    if (U_FAILURE(status) || runs.empty()) return {{range, false}};
    return runs;
}

}  // namespace

std::shared_ptr<const TextLine> TextLine::make(const AttributedText& text, TextRange range) {
    auto line = std::make_shared<TextLine>();
    range.end = std::min(range.end, text.length());
    range.begin = std::min(range.begin, range.end);
    line->range_ = range;
    if (range.empty()) return line;

    ShapingText shapingText{text.text().substr(range.begin, range.length()), range.begin};
    for (char16_t& u : shapingText.units) u = shapingUnit(u);
    const std::vector<std::size_t> graphemes = text.graphemeBoundaries(range);

    double pen = 0;
    for (const DirectionalRun& run : visualRuns(text.text(), range)) {
        std::vector<Piece> pieces = piecesOf(text, run.range, graphemes);
        // Pieces come in logical order but the pen moves rightwards, so the last piece of a
        // right-to-left run is placed first.
        if (run.rightToLeft) std::reverse(pieces.begin(), pieces.end());
        for (const Piece& piece : pieces) {
            ShapedPiece shaped = shape(shapingText, piece, run.rightToLeft);
            for (auto& g : shaped.run.glyphs) g.x += pen;
            for (auto& c : shaped.clusters) {
                c.x0 += pen;
                c.x1 += pen;
                line->clusters_.push_back(c);
            }
            if (!shaped.run.glyphs.empty()) line->runs_.push_back(std::move(shaped.run));
            pen += shaped.width;
        }
    }
    line->width_ = pen;
    return line;
}

// An index inside a cluster is placed in proportion: in a left-to-right ligature of units 4 to 6
// spanning x 10 to 22, index 5 gives 16. In a right-to-left cluster the distance is taken from the
// right edge.
double TextLine::offsetForStringIndex(std::size_t index) const {
    if (clusters_.empty()) return 0;
    for (const Cluster& c : clusters_) {
        if (index < c.begin || index >= c.end) continue;
        double fraction = double(index - c.begin) / double(c.end - c.begin);
        return c.rightToLeft ? c.x1 - (c.x1 - c.x0) * fraction : c.x0 + (c.x1 - c.x0) * fraction;
    }
    // At or past the end: the trailing edge of the logically last cluster;
    // before the start: the leading edge of the first.
    const Cluster* last = &clusters_.front();
    const Cluster* first = &clusters_.front();
    for (const Cluster& c : clusters_) {
        if (c.begin >= last->begin) last = &c;
        if (c.begin < first->begin) first = &c;
    }
    if (index < first->begin) return first->rightToLeft ? first->x1 : first->x0;
    return last->rightToLeft ? last->x0 : last->x1;
}

// Gives one advance per text unit, with a cluster's whole width on its first unit. A two-unit
// ligature 12 wide yields 12 and 0, so sums are right only when cut at cluster starts.
std::vector<double> measureAdvances(const AttributedText& text, TextRange range) {
    range.end = std::min(range.end, text.length());
    std::vector<double> advances(range.length(), 0.0);
    auto line = TextLine::make(text, range);
    for (const auto& c : line->clusters())
        if (c.begin >= range.begin && c.begin < range.end) advances[c.begin - range.begin] += c.x1 - c.x0;
    return advances;
}

}  // namespace klipo
