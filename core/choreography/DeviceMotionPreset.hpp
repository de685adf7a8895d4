/*
 * Gives a device motion an identity and its tuning as plain values that can be compared and passed
 * through JSON, and lets the preset serve as a hash key. A preset wraps a single id string:
 * outside text comes in through fromRawValue or read, while the catalog makes its own values
 * through a private constructor. DeviceMotionRef joins a preset to the params that tune it.
 * Titles, categories and natural lengths stay out of the preset and are reached through
 * metadata().
 */
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/JsonEnum.hpp"

namespace klipo {

class JsonReader;
class JsonWriter;
// Used only by reference in this header, so a declaration is enough; code that reads its fields
// needs the full definition.
struct DeviceMotionMetadata;

// A named device motion. Only the ids of the reference catalog and the six
// originals are presets, so a value always names a motion the expander knows.
class DeviceMotionPreset {
public:
    // The first hand-built preset; needed because readers default-construct.
    DeviceMotionPreset();

    // Exact, case-sensitive; none for an unknown id.
    static std::optional<DeviceMotionPreset> fromRawValue(std::string_view rawValue);

    // The reference points into this object, so it must not outlive the preset. Copy the string
    // when the preset is a temporary.
    const std::string& rawValue() const { return rawValue_; }
    // The display label: the hand-built table below, else the catalog title.
    std::string label() const;
    const DeviceMotionMetadata& metadata() const;

    // Catalog ids then originals, 111 in all.
    static const std::vector<DeviceMotionPreset>& allCases();
    static const std::vector<DeviceMotionPreset>& referenceCases();
    static const std::vector<DeviceMotionPreset>& originalCases();

    // Compares the id string alone, as that is the only data member. A field added later would
    // join the comparison by itself.
    bool operator==(const DeviceMotionPreset&) const = default;

    // Hand-built recipes and originals.
    static const DeviceMotionPreset reveal;
    // Like the other constants here, this is declared while the class is still incomplete, so its
    // value has to be defined in a source file. A static initialiser in a different source file
    // cannot count on it being constructed yet.
    static const DeviceMotionPreset heroRise;
    static const DeviceMotionPreset dollyHero;
    static const DeviceMotionPreset spinIn;
    static const DeviceMotionPreset beautyTurn;
    static const DeviceMotionPreset whipSwap;
    static const DeviceMotionPreset portalDive;
    static const DeviceMotionPreset macroOrbit;
    static const DeviceMotionPreset edgeReveal;
    // The one constant of this group without a hand-built recipe: DeviceMotionRecipes::build
    // returns none for it.
    static const DeviceMotionPreset riseYaw360NoBlur;
    static const DeviceMotionPreset closeUpScan;
    static const DeviceMotionPreset gimbalArc;
    static const DeviceMotionPreset tiltShowcase;
    static const DeviceMotionPreset stepBackPresent;

    // Catalog rows expanded from their frames.
    static const DeviceMotionPreset riseUp;
    static const DeviceMotionPreset riseSoft;
    static const DeviceMotionPreset riseSpin;
    static const DeviceMotionPreset riseYaw360;
    static const DeviceMotionPreset layRise;
    static const DeviceMotionPreset cornerLb;
    static const DeviceMotionPreset dropBounce;
    static const DeviceMotionPreset dropHeavy;
    static const DeviceMotionPreset slideLeft;
    static const DeviceMotionPreset slideRightLean;
    static const DeviceMotionPreset zoomIn;
    static const DeviceMotionPreset zoomOvershoot;
    static const DeviceMotionPreset popElastic;
    static const DeviceMotionPreset jellyIn;
    static const DeviceMotionPreset fadeRise;
    static const DeviceMotionPreset blurIn;
    static const DeviceMotionPreset materialize;
    static const DeviceMotionPreset flipInX;
    static const DeviceMotionPreset flipInY;
    static const DeviceMotionPreset doorIn;
    static const DeviceMotionPreset billboardFlip;
    static const DeviceMotionPreset swingDrop;
    static const DeviceMotionPreset pendulumIn;
    static const DeviceMotionPreset rollIn;
    static const DeviceMotionPreset cartwheel;
    static const DeviceMotionPreset kickFlip;
    static const DeviceMotionPreset helixUp;
    static const DeviceMotionPreset spiralIn;
    static const DeviceMotionPreset floatDrift;
    static const DeviceMotionPreset slingshot;
    static const DeviceMotionPreset elasticSide;
    static const DeviceMotionPreset rubberEntry;
    static const DeviceMotionPreset peekEnter;
    static const DeviceMotionPreset tiltLand;
    static const DeviceMotionPreset diveFromCam;
    static const DeviceMotionPreset skewSlide;
    static const DeviceMotionPreset stretchDrop;
    static const DeviceMotionPreset shutterSteps;
    static const DeviceMotionPreset typewriterSteps;
    static const DeviceMotionPreset gravity3bounce;
    static const DeviceMotionPreset glitchIn;
    static const DeviceMotionPreset snapPop;
    static const DeviceMotionPreset riseFacedownFlip;
    static const DeviceMotionPreset waveRide;
    static const DeviceMotionPreset moonArc;
    static const DeviceMotionPreset arcOver;
    static const DeviceMotionPreset orbitIn;
    static const DeviceMotionPreset tumbleDiag;
    static const DeviceMotionPreset seesawLand;
    static const DeviceMotionPreset edgeBalance;
    static const DeviceMotionPreset dropRollStand;
    static const DeviceMotionPreset sinkDown;
    static const DeviceMotionPreset fallBack;
    static const DeviceMotionPreset flyUp;
    static const DeviceMotionPreset blastOff;
    static const DeviceMotionPreset zoomOutFade;
    static const DeviceMotionPreset shrinkCorner;
    static const DeviceMotionPreset recedeAway;
    static const DeviceMotionPreset spinOut;
    static const DeviceMotionPreset doorOut;
    static const DeviceMotionPreset foldAway;
    static const DeviceMotionPreset toppleOff;
    static const DeviceMotionPreset slipFall;
    static const DeviceMotionPreset whipLeft;
    static const DeviceMotionPreset glitchOut;
    static const DeviceMotionPreset deflate;
    static const DeviceMotionPreset parkLr;
    static const DeviceMotionPreset parkFaceIn;
    static const DeviceMotionPreset scanUp;
    static const DeviceMotionPreset punchTop;
    static const DeviceMotionPreset punchBottom;
    static const DeviceMotionPreset bigSmallBig;
    static const DeviceMotionPreset flipPeek;
    static const DeviceMotionPreset leanBackHold;
    static const DeviceMotionPreset nod;
    static const DeviceMotionPreset pushSwap;
    static const DeviceMotionPreset bounceFocus;
    static const DeviceMotionPreset idleDrift;
    static const DeviceMotionPreset hoverFloat;
    static const DeviceMotionPreset breatheZoom;
    static const DeviceMotionPreset shakeAttn;
    static const DeviceMotionPreset wobbleJelly;
    static const DeviceMotionPreset pendulumYaw;
    static const DeviceMotionPreset figureEight;
    static const DeviceMotionPreset metronome;
    static const DeviceMotionPreset coinSpinBlur;
    static const DeviceMotionPreset pirouette;
    static const DeviceMotionPreset barrelRoll;
    static const DeviceMotionPreset snapTurns;
    static const DeviceMotionPreset lighthouse;
    static const DeviceMotionPreset matrixLean;
    static const DeviceMotionPreset spotlightLean;
    static const DeviceMotionPreset carouselOrbit;
    static const DeviceMotionPreset zoomThru;
    static const DeviceMotionPreset depthBob;
    static const DeviceMotionPreset slowHero;
    static const DeviceMotionPreset boomerang;

private:
    // Tag that selects the constructor without an id check. The catalog needs it because it makes
    // the very list that ids are checked against, so there is nothing to look up yet.
    struct Trusted {};
    DeviceMotionPreset(Trusted, std::string rawValue) : rawValue_(std::move(rawValue)) {}
    // Lets the catalog reach the tag and the private constructor; it must pass only ids from its
    // own tables, or the promise made above the class breaks.
    friend struct DeviceMotionReferenceCatalog;

    // Moving from a preset leaves this string unspecified, so a moved-from preset may no longer
    // name a motion and should be assigned again before use.
    std::string rawValue_;
};

// The hand-built recipes turn this into a sign, +1 for forward and -1 for reversed, and multiply
// mainly yaw, roll and sideways offsets by it.
enum class DeviceMotionDirection { forward, reversed };

// Has to be visible before any code uses JsonEnum for this type, since a specialisation declared
// after the first use is ill-formed. That is why it sits right after the enum.
template <>
struct JsonEnum<DeviceMotionDirection> {
    static constexpr std::string_view typeName = "Direction";
    // A new enumerator needs a pair here as well, or it has no JSON text.
    static constexpr std::pair<DeviceMotionDirection, std::string_view> cases[] = {
        {DeviceMotionDirection::forward, "forward"},
        {DeviceMotionDirection::reversed, "reversed"},
    };
};

// Tuning of one motion preset. Every value is clamped into its range when a
// record is made (constructor or reading); NaN becomes the lower bound.
struct DeviceMotionParams {
    using Direction = DeviceMotionDirection;

    // None is not the same as storing the natural length: both play alike in a recipe, but the two
    // records compare unequal.
    std::optional<double> durationSec;  // 0.6 … 8; none = the preset's natural length
    double intensity = 1.0;             // 0.3 … 1.6
    Direction direction = Direction::forward;
    double anchorX = 0.0;        // -0.75 … 0.75, canvas heights
    double faceInwardDeg = 0.0;  // 0 … 45
    double startAtSec = 0.0;     // 0 … 20

    // The member defaults already lie inside their ranges, so nothing has to be clamped here.
    DeviceMotionParams() = default;
    // Declaring constructors stops this from being an aggregate, so a braced list of values comes
    // through here too. The fields stay public, though, and a later assignment to one of them is
    // not clamped.
    DeviceMotionParams(std::optional<double> durationSec, double intensity, Direction direction,
                       double anchorX, double faceInwardDeg, double startAtSec);

    bool operator==(const DeviceMotionParams&) const = default;
};

// An aggregate without checks of its own; each half keeps its own rules. Left at its defaults it
// names the default preset with neutral tuning.
struct DeviceMotionRef {
    DeviceMotionPreset preset;
    DeviceMotionParams params;

    bool operator==(const DeviceMotionRef&) const = default;
};

// A bare string; an id outside the catalog fails with
// "Unknown device motion preset "…"."
void read(const JsonReader& r, DeviceMotionPreset& v);
void write(JsonWriter& w, const DeviceMotionPreset& v);
// Fills an object the caller has already constructed, as do the other readers, which is why these
// types can all be default-constructed.
void read(const JsonReader& r, DeviceMotionParams& v);
void write(JsonWriter& w, const DeviceMotionParams& v);
void read(const JsonReader& r, DeviceMotionRef& v);
void write(JsonWriter& w, const DeviceMotionRef& v);

}  // namespace klipo

// Allows presets as keys in unordered containers. Hashing the id agrees with operator==, because
// equal presets hold equal ids, and this must stay true if either one is changed.
template <>
struct std::hash<klipo::DeviceMotionPreset> {
    std::size_t operator()(const klipo::DeviceMotionPreset& p) const noexcept {
        return std::hash<std::string>{}(p.rawValue());
    }
};
