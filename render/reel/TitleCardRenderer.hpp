#pragma once

#include <optional>
#include <string>

#include "core/titlecards/TitleCard.hpp"
#include "render/image/Image.hpp"
#include "render/kinetictext/KineticTextBlock.hpp"

namespace klipo {

// Draws one title card: background, an optional logo, a headline and an
// optional subline stacked around a point a little above the middle, the
// texts animating as kinetic text. Laid out once; frames only composite.
class TitleCardRenderer {
public:
    // Share of the output height between stacked items.
    static constexpr double gapFraction = 0.035;
    // Where the stack's middle sits, from the top, as a share of the height.
    static constexpr double stackCenterFraction = 0.47;

    // `logo` as `bakeLogo` makes it: its extent starts at the origin.
    TitleCardRenderer(const TitleCard& card, Image background, std::optional<Image> logo, double outputWidth,
                      double outputHeight, double fps);

    // `localSeconds` since the card's start; the caller holds it within the
    // card.
    Image frame(double localSeconds) const;

    // A square logo of `sizePx` with rounded corners from an image file,
    // its longer side `sizePx`, starting at (0, 0). None below 1 pixel or
    // for a file that is not a readable image. A leading "~" is the home.
    static std::optional<Image> bakeLogo(const std::string& path, double sizePx);

    const Image& background() const { return background_; }
    const std::optional<Image>& placedLogo() const { return placedLogo_; }
    const std::optional<KineticTextBlock>& headline() const { return headline_; }
    const std::optional<KineticTextBlock>& subline() const { return subline_; }
    // Text centres as fractions of the output, y from the top.
    NormalizedPoint headlineCenter() const { return headlineCenter_; }
    std::optional<NormalizedPoint> sublineCenter() const { return sublineCenter_; }

    // The height a card text takes when laid out at the output size.
    static double measure(const CardText& text, double outputWidth, double outputHeight);

private:
    Image background_;
    std::optional<Image> placedLogo_;
    std::optional<KineticTextBlock> headline_;
    std::optional<KineticTextBlock> subline_;
    ImageRect bounds_;
    NormalizedPoint headlineCenter_;
    std::optional<NormalizedPoint> sublineCenter_;
};

}  // namespace klipo
