/*
 * Stores an anchor as a kind name plus an optional step index, and rebuilds the matching variant
 * alternative on reading.
 */
#include "core/titlecards/TitleCardAnchor.hpp"

#include "core/support/JsonReader.hpp"
#include "core/support/JsonWriter.hpp"

namespace klipo {

void read(const JsonReader& r, TitleCardAnchor& v) {
    if (!r.isObject()) r.typeMismatch("Dictionary<String, Any>");
    switch (enumFromName<TitleCardAnchor::Kind>(r.lenientString("kind")).value_or(TitleCardAnchor::Kind::custom)) {
        case TitleCardAnchor::Kind::atStart: v = TitleCardAnchor::atStart(); return;
        case TitleCardAnchor::Kind::atEnd: v = TitleCardAnchor::atEnd(); return;
        case TitleCardAnchor::Kind::custom: v = TitleCardAnchor::custom(); return;
        case TitleCardAnchor::Kind::afterStep: {
            std::optional<std::int64_t> index;
            r.optional("index", index);
            // Tests whether an index is there, not its value, so step 0 is a valid anchor.
            v = index ? TitleCardAnchor::afterStep(*index) : TitleCardAnchor::custom();
            return;
        }
    }
}

void write(JsonWriter& w, const TitleCardAnchor& v) {
    // The kind is the variant's index cast to the enum, so both must list their cases in the same
    // order.
    w.field("kind", v.kind());
    w.field("index", v.stepIndex());
}

}  // namespace klipo
