/*
 * Defines the named device motion presets, the limits on their parameters, and the JSON form of
 * both. A preset is only a raw string; the catalog decides which strings are known and supplies
 * titles and lists, while the motion itself is built elsewhere from the raw value. Strings that
 * come from outside pass through `fromRawValue`, whereas the constants skip that lookup.
 * Parameters are limited in their constructor, so reading them collects raw values first and then
 * constructs the result. A reference combines a preset with its parameters and relies on the
 * readers and writers of both.
 */
#include "core/choreography/DeviceMotionPreset.hpp"

#include "core/choreography/DeviceMotionReferenceCatalog.hpp"
#include "core/support/EditRanges.hpp"
#include "core/support/JsonReader.hpp"
#include "core/support/JsonWriter.hpp"

namespace klipo {

// The tagged constructor stores the string without looking it up, so a typing error here is not
// caught at this point. The string is what `write` puts into saved documents: renaming the C++
// constant is harmless to them, while changing the string makes documents that use the old one
// unreadable unless the catalog still knows it. These constants hold strings built at program
// start, so static initializers in other files must not count on them being ready.
const DeviceMotionPreset DeviceMotionPreset::reveal{Trusted{}, "reveal"};
const DeviceMotionPreset DeviceMotionPreset::heroRise{Trusted{}, "heroRise"};
const DeviceMotionPreset DeviceMotionPreset::dollyHero{Trusted{}, "dollyHero"};
const DeviceMotionPreset DeviceMotionPreset::spinIn{Trusted{}, "spinIn"};
const DeviceMotionPreset DeviceMotionPreset::beautyTurn{Trusted{}, "beautyTurn"};
const DeviceMotionPreset DeviceMotionPreset::whipSwap{Trusted{}, "whipSwap"};
const DeviceMotionPreset DeviceMotionPreset::portalDive{Trusted{}, "portalDive"};
const DeviceMotionPreset DeviceMotionPreset::macroOrbit{Trusted{}, "macroOrbit"};
const DeviceMotionPreset DeviceMotionPreset::edgeReveal{Trusted{}, "edgeReveal"};
// This one has no motion of its own unless a recipe supplies it: the expander takes the motion of
// `riseYaw360` and sets its motion blur to 0.
const DeviceMotionPreset DeviceMotionPreset::riseYaw360NoBlur{Trusted{}, "riseYaw360NoBlur"};
const DeviceMotionPreset DeviceMotionPreset::closeUpScan{Trusted{}, "closeUpScan"};
const DeviceMotionPreset DeviceMotionPreset::gimbalArc{Trusted{}, "gimbalArc"};
const DeviceMotionPreset DeviceMotionPreset::tiltShowcase{Trusted{}, "tiltShowcase"};
const DeviceMotionPreset DeviceMotionPreset::stepBackPresent{Trusted{}, "stepBackPresent"};

// From here on the raw value can differ from the C++ name: `riseUp` is stored as "rise-up". Code
// that compares or saves ids must use the raw value. A new constant also needs its raw value in
// the catalog, since `fromRawValue` refuses strings the catalog does not list, and a document
// naming the preset could be written but not read back.
const DeviceMotionPreset DeviceMotionPreset::riseUp{Trusted{}, "rise-up"};
const DeviceMotionPreset DeviceMotionPreset::riseSoft{Trusted{}, "rise-soft"};
const DeviceMotionPreset DeviceMotionPreset::riseSpin{Trusted{}, "rise-spin"};
// `riseYaw360NoBlur` is expanded from this preset, so a change to its motion shows up in both.
const DeviceMotionPreset DeviceMotionPreset::riseYaw360{Trusted{}, "rise-yaw360"};
const DeviceMotionPreset DeviceMotionPreset::layRise{Trusted{}, "lay-rise"};
const DeviceMotionPreset DeviceMotionPreset::cornerLb{Trusted{}, "corner-lb"};
const DeviceMotionPreset DeviceMotionPreset::dropBounce{Trusted{}, "drop-bounce"};
const DeviceMotionPreset DeviceMotionPreset::dropHeavy{Trusted{}, "drop-heavy"};
const DeviceMotionPreset DeviceMotionPreset::slideLeft{Trusted{}, "slide-left"};
const DeviceMotionPreset DeviceMotionPreset::slideRightLean{Trusted{}, "slide-right-lean"};
const DeviceMotionPreset DeviceMotionPreset::zoomIn{Trusted{}, "zoom-in"};
const DeviceMotionPreset DeviceMotionPreset::zoomOvershoot{Trusted{}, "zoom-overshoot"};
const DeviceMotionPreset DeviceMotionPreset::popElastic{Trusted{}, "pop-elastic"};
const DeviceMotionPreset DeviceMotionPreset::jellyIn{Trusted{}, "jelly-in"};
const DeviceMotionPreset DeviceMotionPreset::fadeRise{Trusted{}, "fade-rise"};
const DeviceMotionPreset DeviceMotionPreset::blurIn{Trusted{}, "blur-in"};
const DeviceMotionPreset DeviceMotionPreset::materialize{Trusted{}, "materialize"};
const DeviceMotionPreset DeviceMotionPreset::flipInX{Trusted{}, "flip-in-x"};
const DeviceMotionPreset DeviceMotionPreset::flipInY{Trusted{}, "flip-in-y"};
const DeviceMotionPreset DeviceMotionPreset::doorIn{Trusted{}, "door-in"};
const DeviceMotionPreset DeviceMotionPreset::billboardFlip{Trusted{}, "billboard-flip"};
const DeviceMotionPreset DeviceMotionPreset::swingDrop{Trusted{}, "swing-drop"};
const DeviceMotionPreset DeviceMotionPreset::pendulumIn{Trusted{}, "pendulum-in"};
const DeviceMotionPreset DeviceMotionPreset::rollIn{Trusted{}, "roll-in"};
const DeviceMotionPreset DeviceMotionPreset::cartwheel{Trusted{}, "cartwheel"};
const DeviceMotionPreset DeviceMotionPreset::kickFlip{Trusted{}, "kick-flip"};
const DeviceMotionPreset DeviceMotionPreset::helixUp{Trusted{}, "helix-up"};
const DeviceMotionPreset DeviceMotionPreset::spiralIn{Trusted{}, "spiral-in"};
const DeviceMotionPreset DeviceMotionPreset::floatDrift{Trusted{}, "float-drift"};
const DeviceMotionPreset DeviceMotionPreset::slingshot{Trusted{}, "slingshot"};
const DeviceMotionPreset DeviceMotionPreset::elasticSide{Trusted{}, "elastic-side"};
const DeviceMotionPreset DeviceMotionPreset::rubberEntry{Trusted{}, "rubber-entry"};
const DeviceMotionPreset DeviceMotionPreset::peekEnter{Trusted{}, "peek-enter"};
const DeviceMotionPreset DeviceMotionPreset::tiltLand{Trusted{}, "tilt-land"};
const DeviceMotionPreset DeviceMotionPreset::diveFromCam{Trusted{}, "dive-from-cam"};
const DeviceMotionPreset DeviceMotionPreset::skewSlide{Trusted{}, "skew-slide"};
const DeviceMotionPreset DeviceMotionPreset::stretchDrop{Trusted{}, "stretch-drop"};
const DeviceMotionPreset DeviceMotionPreset::shutterSteps{Trusted{}, "shutter-steps"};
const DeviceMotionPreset DeviceMotionPreset::typewriterSteps{Trusted{}, "typewriter-steps"};
const DeviceMotionPreset DeviceMotionPreset::gravity3bounce{Trusted{}, "gravity-3bounce"};
const DeviceMotionPreset DeviceMotionPreset::glitchIn{Trusted{}, "glitch-in"};
const DeviceMotionPreset DeviceMotionPreset::snapPop{Trusted{}, "snap-pop"};
const DeviceMotionPreset DeviceMotionPreset::riseFacedownFlip{Trusted{}, "rise-facedown-flip"};
const DeviceMotionPreset DeviceMotionPreset::waveRide{Trusted{}, "wave-ride"};
const DeviceMotionPreset DeviceMotionPreset::moonArc{Trusted{}, "moon-arc"};
const DeviceMotionPreset DeviceMotionPreset::arcOver{Trusted{}, "arc-over"};
const DeviceMotionPreset DeviceMotionPreset::orbitIn{Trusted{}, "orbit-in"};
const DeviceMotionPreset DeviceMotionPreset::tumbleDiag{Trusted{}, "tumble-diag"};
const DeviceMotionPreset DeviceMotionPreset::seesawLand{Trusted{}, "seesaw-land"};
const DeviceMotionPreset DeviceMotionPreset::edgeBalance{Trusted{}, "edge-balance"};
const DeviceMotionPreset DeviceMotionPreset::dropRollStand{Trusted{}, "drop-roll-stand"};
const DeviceMotionPreset DeviceMotionPreset::sinkDown{Trusted{}, "sink-down"};
const DeviceMotionPreset DeviceMotionPreset::fallBack{Trusted{}, "fall-back"};
const DeviceMotionPreset DeviceMotionPreset::flyUp{Trusted{}, "fly-up"};
const DeviceMotionPreset DeviceMotionPreset::blastOff{Trusted{}, "blast-off"};
const DeviceMotionPreset DeviceMotionPreset::zoomOutFade{Trusted{}, "zoom-out-fade"};
const DeviceMotionPreset DeviceMotionPreset::shrinkCorner{Trusted{}, "shrink-corner"};
const DeviceMotionPreset DeviceMotionPreset::recedeAway{Trusted{}, "recede-away"};
const DeviceMotionPreset DeviceMotionPreset::spinOut{Trusted{}, "spin-out"};
const DeviceMotionPreset DeviceMotionPreset::doorOut{Trusted{}, "door-out"};
const DeviceMotionPreset DeviceMotionPreset::foldAway{Trusted{}, "fold-away"};
const DeviceMotionPreset DeviceMotionPreset::toppleOff{Trusted{}, "topple-off"};
const DeviceMotionPreset DeviceMotionPreset::slipFall{Trusted{}, "slip-fall"};
const DeviceMotionPreset DeviceMotionPreset::whipLeft{Trusted{}, "whip-left"};
const DeviceMotionPreset DeviceMotionPreset::glitchOut{Trusted{}, "glitch-out"};
const DeviceMotionPreset DeviceMotionPreset::deflate{Trusted{}, "deflate"};
const DeviceMotionPreset DeviceMotionPreset::parkLr{Trusted{}, "park-lr"};
const DeviceMotionPreset DeviceMotionPreset::parkFaceIn{Trusted{}, "park-face-in"};
const DeviceMotionPreset DeviceMotionPreset::scanUp{Trusted{}, "scan-up"};
const DeviceMotionPreset DeviceMotionPreset::punchTop{Trusted{}, "punch-top"};
const DeviceMotionPreset DeviceMotionPreset::punchBottom{Trusted{}, "punch-bottom"};
const DeviceMotionPreset DeviceMotionPreset::bigSmallBig{Trusted{}, "big-small-big"};
const DeviceMotionPreset DeviceMotionPreset::flipPeek{Trusted{}, "flip-peek"};
const DeviceMotionPreset DeviceMotionPreset::leanBackHold{Trusted{}, "lean-back-hold"};
const DeviceMotionPreset DeviceMotionPreset::nod{Trusted{}, "nod"};
const DeviceMotionPreset DeviceMotionPreset::pushSwap{Trusted{}, "push-swap"};
const DeviceMotionPreset DeviceMotionPreset::bounceFocus{Trusted{}, "bounce-focus"};
const DeviceMotionPreset DeviceMotionPreset::idleDrift{Trusted{}, "idle-drift"};
const DeviceMotionPreset DeviceMotionPreset::hoverFloat{Trusted{}, "hover-float"};
const DeviceMotionPreset DeviceMotionPreset::breatheZoom{Trusted{}, "breathe-zoom"};
const DeviceMotionPreset DeviceMotionPreset::shakeAttn{Trusted{}, "shake-attn"};
const DeviceMotionPreset DeviceMotionPreset::wobbleJelly{Trusted{}, "wobble-jelly"};
const DeviceMotionPreset DeviceMotionPreset::pendulumYaw{Trusted{}, "pendulum-yaw"};
const DeviceMotionPreset DeviceMotionPreset::figureEight{Trusted{}, "figure-eight"};
const DeviceMotionPreset DeviceMotionPreset::metronome{Trusted{}, "metronome"};
const DeviceMotionPreset DeviceMotionPreset::coinSpinBlur{Trusted{}, "coin-spin-blur"};
const DeviceMotionPreset DeviceMotionPreset::pirouette{Trusted{}, "pirouette"};
const DeviceMotionPreset DeviceMotionPreset::barrelRoll{Trusted{}, "barrel-roll"};
const DeviceMotionPreset DeviceMotionPreset::snapTurns{Trusted{}, "snap-turns"};
const DeviceMotionPreset DeviceMotionPreset::lighthouse{Trusted{}, "lighthouse"};
const DeviceMotionPreset DeviceMotionPreset::matrixLean{Trusted{}, "matrix-lean"};
const DeviceMotionPreset DeviceMotionPreset::spotlightLean{Trusted{}, "spotlight-lean"};
const DeviceMotionPreset DeviceMotionPreset::carouselOrbit{Trusted{}, "carousel-orbit"};
const DeviceMotionPreset DeviceMotionPreset::zoomThru{Trusted{}, "zoom-thru"};
const DeviceMotionPreset DeviceMotionPreset::depthBob{Trusted{}, "depth-bob"};
const DeviceMotionPreset DeviceMotionPreset::slowHero{Trusted{}, "slow-hero"};
const DeviceMotionPreset DeviceMotionPreset::boomerang{Trusted{}, "boomerang"};

// Uses the literal instead of copying the `reveal` constant, so a default preset can be made even
// before the constants in this file have been constructed.
DeviceMotionPreset::DeviceMotionPreset() : rawValue_("reveal") {}

// An unknown id gives an empty result, not a default preset, so the caller has to decide what a
// failure means. `read` below reports it as corrupt data.
std::optional<DeviceMotionPreset> DeviceMotionPreset::fromRawValue(std::string_view rawValue) {
    std::string id(rawValue);
    if (!DeviceMotionReferenceCatalog::knownRawValues().contains(id)) return std::nullopt;
    // The string built for the lookup is moved into the preset, which saves a second copy. It must
    // not be used after this.
    return DeviceMotionPreset(Trusted{}, std::move(id));
}

// Looks for the raw value in a small table first and falls back to the catalog title. "reveal"
// finds its text in the table; "nod" has no entry there and gets the title from its metadata.
std::string DeviceMotionPreset::label() const {
    // The keys must match the raw values of the first group of constants exactly. A key that no
    // longer matches raises no error; the label just changes to the catalog title.
    static constexpr std::pair<std::string_view, std::string_view> handBuilt[] = {
        {"reveal", "Reveal \u2014 rise + turn to front"},
        {"heroRise", "Hero rise \u2014 lie back, rise with a full spin"},
        {"dollyHero", "Dolly hero \u2014 perspective push-in"},
        {"spinIn", "Spin-in \u2014 twirl up to center"},
        {"beautyTurn", "Beauty turn \u2014 back edge to screen"},
        {"whipSwap", "Whip swap \u2014 blur-hidden screen change"},
        {"portalDive", "Portal dive \u2014 push through the screen"},
        {"macroOrbit", "Macro orbit \u2014 close hardware arc"},
        {"edgeReveal", "Edge reveal \u2014 thin profile to hero"},
        {"riseYaw360NoBlur", "Rise Yaw 360 \u2014 no motion blur"},
        {"closeUpScan", "Close-up scan \u2014 inspect UI, then restore"},
        {"gimbalArc", "Gimbal arc \u2014 fluid three-axis showcase"},
        {"tiltShowcase", "Tilt showcase \u2014 present the screen surface"},
        {"stepBackPresent", "Step-back present \u2014 make room for copy"},
    };
    for (const auto& [id, label] : handBuilt)
        if (id == rawValue_) return std::string(label);
    return metadata().title;
}

// Passes on the catalog's own reference, so no copy of the metadata is made.
const DeviceMotionMetadata& DeviceMotionPreset::metadata() const {
    return DeviceMotionReferenceCatalog::metadata(*this);
}

// This list and the two after it come from the catalog. Declaring another constant above does not
// by itself add it to them.
const std::vector<DeviceMotionPreset>& DeviceMotionPreset::allCases() {
    return DeviceMotionReferenceCatalog::allPresets();
}
const std::vector<DeviceMotionPreset>& DeviceMotionPreset::referenceCases() {
    return DeviceMotionReferenceCatalog::referenceCases();
}
const std::vector<DeviceMotionPreset>& DeviceMotionPreset::originalCases() {
    return DeviceMotionReferenceCatalog::originalCases();
}

namespace {
// Seconds. It applies only when a duration is given; an absent one is not replaced by a limit.
constexpr ClosedRange durationRange{0.6, 8.0};
constexpr ClosedRange intensityRange{0.3, 1.6};
// In canvas heights, with either sign: 0.75 on a canvas 1080 pixels high is 810 pixels. The
// expander also takes the direction of the inward turn from this sign.
constexpr ClosedRange anchorXRange{-0.75, 0.75};
// Only an amount, never negative, because the expander picks the sign from the anchor's side. A
// negative value would turn the device away from the centre.
constexpr ClosedRange faceInwardRange{0.0, 45.0};
// Never below zero, so a motion can only be moved later. The expander hands the value to
// `delayed`, which ignores anything up to 0.0005 seconds.
constexpr ClosedRange startAtRange{0.0, 20.0};
}  // namespace

// Brings out-of-range numbers to the nearest limit instead of rejecting them: a duration of 10
// becomes 8 and an intensity of 0.1 becomes 0.3. An absent duration stays absent and reaches the
// recipe or catalog that way. The parameters share the members' names, and inside the parentheses
// each name means the parameter, so no member is read before it is set. The fields can be assigned
// directly afterwards, and such an assignment is not limited.
DeviceMotionParams::DeviceMotionParams(std::optional<double> durationSec, double intensity,
                                       Direction direction, double anchorX, double faceInwardDeg,
                                       double startAtSec)
    : durationSec(durationSec ? std::optional(durationRange.clamp(*durationSec)) : std::nullopt),
      intensity(intensityRange.clamp(intensity)),
      direction(direction),
      anchorX(anchorXRange.clamp(anchorX)),
      faceInwardDeg(faceInwardRange.clamp(faceInwardDeg)),
      startAtSec(startAtRange.clamp(startAtSec)) {}

void read(const JsonReader& r, DeviceMotionPreset& v) {
    std::string id = r.readString();
    auto preset = DeviceMotionPreset::fromRawValue(id);
    // The dereference on the next line relies on this call not returning.
    if (!preset) r.dataCorrupted("Unknown device motion preset \"" + id + "\".");
    v = std::move(*preset);
}

void write(JsonWriter& w, const DeviceMotionPreset& v) { w.value(std::string_view(v.rawValue())); }

// The fields are read into a separate object, because assigning them directly bypasses the limits.
// Passing them through the constructor applies those limits, so an intensity of 5 in a document is
// loaded as 1.6. `v` is assigned only at the end, so an exception while reading leaves it as it
// was, and none of its earlier values mix with the new ones.
void read(const JsonReader& r, DeviceMotionParams& v) {
    DeviceMotionParams raw;
    r.optional("durationSec", raw.durationSec);
    r.optional("intensity", raw.intensity);
    r.optional("direction", raw.direction);
    r.optional("anchorX", raw.anchorX);
    r.optional("faceInwardDeg", raw.faceInwardDeg);
    r.optional("startAtSec", raw.startAtSec);
    // The arguments follow the constructor's order. Four of them are plain doubles, so swapping
    // two would still compile.
    v = DeviceMotionParams(raw.durationSec, raw.intensity, raw.direction, raw.anchorX, raw.faceInwardDeg,
                           raw.startAtSec);
}

void write(JsonWriter& w, const DeviceMotionParams& v) {
    w.field("durationSec", v.durationSec);
    w.field("intensity", v.intensity);
    w.field("direction", v.direction);
    // Zero is the neutral value for these three: no offset, no inward turn, no delay. Leaving them
    // out is only correct while the default parameters also hold zero, since `read` starts from
    // those defaults.
    w.fieldUnlessEqual("anchorX", v.anchorX, 0.0);
    w.fieldUnlessEqual("faceInwardDeg", v.faceInwardDeg, 0.0);
    w.fieldUnlessEqual("startAtSec", v.startAtSec, 0.0);
}

// Both fields go through the readers above, so an unknown preset is reported and the parameters
// are limited here too. The preset is required, whereas a document may leave the parameters out.
void read(const JsonReader& r, DeviceMotionRef& v) {
    r.required("preset", v.preset);
    r.optional("params", v.params);
}

void write(JsonWriter& w, const DeviceMotionRef& v) {
    w.field("preset", v.preset);
    // Written even when the parameters are all defaults, although `read` does not require the key.
    w.field("params", v.params);
}

}  // namespace klipo
