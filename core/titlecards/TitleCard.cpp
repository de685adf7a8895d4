/*
 * Moves a title card to and from JSON, handing the anchor, background and text blocks on as nested
 * values.
 */
#include "core/titlecards/TitleCard.hpp"

#include "core/support/JsonReader.hpp"
#include "core/support/JsonWriter.hpp"

namespace klipo {

void read(const JsonReader& r, TitleCard& v) {
    // A default card supplies the value for each missing key, so nothing `v` held before shows
    // through.
    TitleCard card;
    r.optional("anchor", card.anchor);
    r.optional("insertionSec", card.insertionSec);
    // Fields are set directly here, bypassing the constructor, so the limit is applied again: 0.5
    // becomes 1.2 and 12 becomes 8.
    r.optional("durationSec", card.durationSec, [](double d) { return TitleCard::durationRange.clamp(d); });
    r.optional("background", card.background);
    r.optional("headline", card.headline);
    r.optional("subline", card.subline);
    r.optional("showLogo", card.showLogo);
    r.optional("logoPath", card.logoPath);
    r.optional("logoSizeFraction", card.logoSizeFraction);
    v = std::move(card);
}

void write(JsonWriter& w, const TitleCard& v) {
    w.field("anchor", v.anchor);
    w.field("insertionSec", v.insertionSec);
    w.field("durationSec", v.durationSec);
    w.field("background", v.background);
    w.field("headline", v.headline);
    w.field("subline", v.subline);
    w.field("showLogo", v.showLogo);
    w.field("logoPath", v.logoPath);
    w.field("logoSizeFraction", v.logoSizeFraction);
}

}  // namespace klipo
