#pragma once

#include <optional>
#include <string>

#include "core/support/EditRanges.hpp"
#include "core/theme/BackgroundFill.hpp"
#include "core/titlecards/CardText.hpp"
#include "core/titlecards/TitleCardAnchor.hpp"

namespace klipo {

class JsonReader;
class JsonWriter;

// A full-frame card a reel shows between stretches of footage.
struct TitleCard {
    // Every way of making a card keeps its duration in here; NaN lands on
    // the lower bound.
    static constexpr ClosedRange durationRange{1.2, 8.0};

    TitleCardAnchor anchor;  // how `insertionSec` was chosen
    // Seconds of the recording, before cuts. Not limited: placement and the
    // timeline deal with values outside the recording.
    double insertionSec = 0;
    double durationSec = 2.5;
    std::optional<BackgroundFill> background;  // absent: the reel's background
    CardText headline;
    std::optional<CardText> subline;
    bool showLogo = false;
    std::optional<std::string> logoPath;
    double logoSizeFraction = 0.1;  // of the canvas

    TitleCard() = default;
    TitleCard(TitleCardAnchor anchor, double insertionSec, double durationSec,
              std::optional<BackgroundFill> background = std::nullopt, CardText headline = CardText(),
              std::optional<CardText> subline = std::nullopt, bool showLogo = false,
              std::optional<std::string> logoPath = std::nullopt, double logoSizeFraction = 0.1)
        : anchor(anchor),
          insertionSec(insertionSec),
          durationSec(durationRange.clamp(durationSec)),
          background(std::move(background)),
          headline(std::move(headline)),
          subline(std::move(subline)),
          showLogo(showLogo),
          logoPath(std::move(logoPath)),
          logoSizeFraction(logoSizeFraction) {}

    bool operator==(const TitleCard&) const = default;
};

// Every key optional; the duration is limited as in the constructor.
// "background", "subline" and "logoPath" are written only when present.
void read(const JsonReader& r, TitleCard& v);
void write(JsonWriter& w, const TitleCard& v);

}  // namespace klipo
