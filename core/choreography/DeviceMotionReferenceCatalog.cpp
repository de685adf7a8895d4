/*
 * Holds the table of known device motions and answers which presets exist, in what order, and what
 * is recorded about each. Two constant tables are the source of everything: the catalog rows and
 * the originals. On first use they are turned into preset lists, a set of ids and metadata
 * records, which live in function-local statics and are not changed afterwards. allPresets joins
 * the two lists and knownRawValues is derived from allPresets, so both follow the lists by
 * themselves. Nothing has to be set up beforehand, as each method builds what it depends on.
 */
#include "core/choreography/DeviceMotionReferenceCatalog.hpp"

#include <unordered_map>

namespace klipo {

namespace {

// One table line. The views point at string literals, which last for the whole run, so rows can be
// constexpr and own nothing. The unnamed namespace matters: the recipes source has a different
// struct of the same name in klipo, and without it the two definitions would clash.
struct Row {
    // The value a preset carries and the key for every lookup here. It has to be unique across
    // both tables.
    std::string_view id;
    // Only copied into the metadata, never searched. For example, heroRise is found under that id
    // and reports lay-rise-spin here, but looking up lay-rise-spin finds nothing.
    std::string_view referenceID;
    std::string_view title;
    DeviceMotionCategory category;
    // Seconds, recorded for the metadata. The hand-built recipes stretch their keys by the natural
    // length in their own settings, not by this number.
    double naturalDurationSec;
    bool uses3D;
};

// The reference rows in catalog order. Eight rows are hand-built recipes whose
// reference id differs from the preset id; the row supplies only their listing.
constexpr Row catalogRows[] = {
        {"rise-up", "rise-up", "Rise Up", DeviceMotionCategory::entrance, 1, false},
        {"rise-soft", "rise-soft", "Rise Soft", DeviceMotionCategory::entrance, 1.2, false},
        {"rise-spin", "rise-spin", "Rise Spin", DeviceMotionCategory::entrance, 1.3, false},
        {"rise-yaw360", "rise-yaw360", "Rise Yaw 360", DeviceMotionCategory::entrance, 1.4, true},
        {"reveal", "reveal-turn", "Reveal Turn", DeviceMotionCategory::entrance, 2.4, true},
        {"lay-rise", "lay-rise", "Lay Rise", DeviceMotionCategory::entrance, 1.6, true},
        {"heroRise", "lay-rise-spin", "Lay Rise Spin", DeviceMotionCategory::entrance, 2.9, true},
        {"spinIn", "corner-rb-twirl", "Corner Right Twirl", DeviceMotionCategory::entrance, 1.5, true},
        {"corner-lb", "corner-lb", "Corner Left", DeviceMotionCategory::entrance, 1.1, false},
        {"dollyHero", "dolly-in", "Dolly In", DeviceMotionCategory::entrance, 2.5, true},
        {"drop-bounce", "drop-bounce", "Drop Bounce", DeviceMotionCategory::entrance, 1.3, false},
        {"drop-heavy", "drop-heavy", "Drop Heavy", DeviceMotionCategory::entrance, 1.2, false},
        {"slide-left", "slide-left", "Slide Left", DeviceMotionCategory::entrance, 0.9, false},
        {"slide-right-lean", "slide-right-lean", "Slide Right Lean", DeviceMotionCategory::entrance, 1.1, false},
        {"zoom-in", "zoom-in", "Zoom In", DeviceMotionCategory::entrance, 1, false},
        {"zoom-overshoot", "zoom-overshoot", "Zoom Overshoot", DeviceMotionCategory::entrance, 1, false},
        {"pop-elastic", "pop-elastic", "Pop Elastic", DeviceMotionCategory::entrance, 1, false},
        {"jelly-in", "jelly-in", "Jelly In", DeviceMotionCategory::entrance, 1.1, false},
        {"fade-rise", "fade-rise", "Fade Rise", DeviceMotionCategory::entrance, 0.9, false},
        {"blur-in", "blur-in", "Blur In", DeviceMotionCategory::entrance, 1, false},
        {"materialize", "materialize", "Materialize", DeviceMotionCategory::entrance, 1.1, false},
        {"flip-in-x", "flip-in-x", "Flip In X", DeviceMotionCategory::entrance, 0.9, true},
        {"flip-in-y", "flip-in-y", "Flip In Y", DeviceMotionCategory::entrance, 0.9, true},
        {"door-in", "door-in", "Door In", DeviceMotionCategory::entrance, 1, true},
        {"billboard-flip", "billboard-flip", "Billboard Flip", DeviceMotionCategory::entrance, 1.4, true},
        {"swing-drop", "swing-drop", "Swing Drop", DeviceMotionCategory::entrance, 1.3, false},
        {"pendulum-in", "pendulum-in", "Pendulum In", DeviceMotionCategory::entrance, 1.3, false},
        {"roll-in", "roll-in", "Roll In", DeviceMotionCategory::entrance, 1.2, false},
        {"cartwheel", "cartwheel", "Cartwheel", DeviceMotionCategory::entrance, 1.2, false},
        {"kick-flip", "kick-flip", "Kick Flip", DeviceMotionCategory::entrance, 1.4, false},
        {"helix-up", "helix-up", "Helix Up", DeviceMotionCategory::entrance, 1.5, true},
        {"spiral-in", "spiral-in", "Spiral In", DeviceMotionCategory::entrance, 1.5, false},
        {"float-drift", "float-drift", "Float Drift", DeviceMotionCategory::entrance, 1.6, false},
        {"slingshot", "slingshot", "Slingshot", DeviceMotionCategory::entrance, 0.9, false},
        {"elastic-side", "elastic-side", "Elastic Side", DeviceMotionCategory::entrance, 1, false},
        {"rubber-entry", "rubber-entry", "Rubber Entry", DeviceMotionCategory::entrance, 1, false},
        {"peek-enter", "peek-enter", "Peek Enter", DeviceMotionCategory::entrance, 1.5, false},
        {"tilt-land", "tilt-land", "Tilt Land", DeviceMotionCategory::entrance, 1.2, true},
        {"dive-from-cam", "dive-from-cam", "Dive From Cam", DeviceMotionCategory::entrance, 1.2, true},
        {"skew-slide", "skew-slide", "Skew Slide", DeviceMotionCategory::entrance, 1, false},
        {"stretch-drop", "stretch-drop", "Stretch Drop", DeviceMotionCategory::entrance, 1.1, false},
        {"shutter-steps", "shutter-steps", "Shutter Steps", DeviceMotionCategory::entrance, 1.3, false},
        {"typewriter-steps", "typewriter-steps", "Typewriter Steps", DeviceMotionCategory::entrance, 1.3, false},
        {"gravity-3bounce", "gravity-3bounce", "Gravity Three-Bounce", DeviceMotionCategory::entrance, 1.7, false},
        {"glitch-in", "glitch-in", "Glitch In", DeviceMotionCategory::entrance, 1, false},
        {"snap-pop", "snap-pop", "Snap Pop", DeviceMotionCategory::entrance, 1.1, false},
        {"rise-facedown-flip", "rise-facedown-flip", "Rise Facedown Flip", DeviceMotionCategory::entrance, 1.4, true},
        {"wave-ride", "wave-ride", "Wave Ride", DeviceMotionCategory::entrance, 1.4, false},
        {"moon-arc", "moon-arc", "Moon Arc", DeviceMotionCategory::entrance, 1.5, false},
        {"arc-over", "arc-over", "Arc Over", DeviceMotionCategory::entrance, 1.2, false},
        {"orbit-in", "orbit-in", "Orbit In", DeviceMotionCategory::entrance, 1.2, false},
        {"tumble-diag", "tumble-diag", "Tumble Diag", DeviceMotionCategory::entrance, 1.7, true},
        {"seesaw-land", "seesaw-land", "Seesaw Land", DeviceMotionCategory::entrance, 1.5, false},
        {"edge-balance", "edge-balance", "Edge Balance", DeviceMotionCategory::entrance, 1.6, false},
        {"drop-roll-stand", "drop-roll-stand", "Drop Roll Stand", DeviceMotionCategory::entrance, 1.5, false},
        {"sink-down", "sink-down", "Sink Down", DeviceMotionCategory::exit, 0.8, false},
        {"fall-back", "fall-back", "Fall Back", DeviceMotionCategory::exit, 1, true},
        {"fly-up", "fly-up", "Fly Up", DeviceMotionCategory::exit, 0.9, false},
        {"blast-off", "blast-off", "Blast Off", DeviceMotionCategory::exit, 0.9, false},
        {"zoom-out-fade", "zoom-out-fade", "Zoom Out Fade", DeviceMotionCategory::exit, 0.9, false},
        {"shrink-corner", "shrink-corner", "Shrink Corner", DeviceMotionCategory::exit, 0.9, false},
        {"recede-away", "recede-away", "Recede Away", DeviceMotionCategory::exit, 1, true},
        {"spin-out", "spin-out", "Spin Out", DeviceMotionCategory::exit, 0.9, false},
        {"door-out", "door-out", "Door Out", DeviceMotionCategory::exit, 0.9, true},
        {"fold-away", "fold-away", "Fold Away", DeviceMotionCategory::exit, 0.8, true},
        {"topple-off", "topple-off", "Topple Off", DeviceMotionCategory::exit, 1, false},
        {"slip-fall", "slip-fall", "Slip Fall", DeviceMotionCategory::exit, 1, false},
        {"whip-left", "whip-left", "Whip Left", DeviceMotionCategory::exit, 0.7, false},
        {"glitch-out", "glitch-out", "Glitch Out", DeviceMotionCategory::exit, 0.9, false},
        {"deflate", "deflate", "Deflate", DeviceMotionCategory::exit, 0.9, false},
        {"park-lr", "park-lr", "Park Left-To-Right", DeviceMotionCategory::move, 2, false},
        {"park-face-in", "park-face-in", "Park Face In", DeviceMotionCategory::move, 1.6, true},
        {"closeUpScan", "closeup-scan", "Closeup Scan", DeviceMotionCategory::move, 3.2, false},
        {"scan-up", "scan-up", "Scan Up", DeviceMotionCategory::move, 3.4, false},
        {"punch-top", "punch-top", "Punch Top", DeviceMotionCategory::move, 2, false},
        {"punch-bottom", "punch-bottom", "Punch Bottom", DeviceMotionCategory::move, 2, false},
        {"big-small-big", "big-small-big", "Big Small Big", DeviceMotionCategory::move, 2.4, false},
        {"flip-peek", "flip-peek", "Flip Peek", DeviceMotionCategory::move, 2.2, true},
        {"lean-back-hold", "lean-back-hold", "Lean Back Hold", DeviceMotionCategory::move, 2, true},
        {"tiltShowcase", "tilt-showcase", "Tilt Showcase", DeviceMotionCategory::move, 2.6, true},
        {"nod", "nod", "Nod", DeviceMotionCategory::move, 1.4, true},
        {"push-swap", "push-swap", "Push Swap", DeviceMotionCategory::move, 1.2, false},
        {"bounce-focus", "bounce-focus", "Bounce Focus", DeviceMotionCategory::move, 1.6, false},
        {"stepBackPresent", "step-back-present", "Step Back Present", DeviceMotionCategory::move, 2.2, true},
        {"idle-drift", "idle-drift", "Idle Drift", DeviceMotionCategory::move, 3, true},
        {"hover-float", "hover-float", "Hover Float", DeviceMotionCategory::move, 2.4, true},
        {"breathe-zoom", "breathe-zoom", "Breathe Zoom", DeviceMotionCategory::move, 2.6, false},
        {"shake-attn", "shake-attn", "Shake Attn", DeviceMotionCategory::move, 0.9, false},
        {"wobble-jelly", "wobble-jelly", "Wobble Jelly", DeviceMotionCategory::move, 1.2, false},
        {"pendulum-yaw", "pendulum-yaw", "Pendulum Yaw", DeviceMotionCategory::move, 2.4, true},
        {"figure-eight", "figure-eight", "Figure Eight", DeviceMotionCategory::move, 3.2, false},
        {"metronome", "metronome", "Metronome", DeviceMotionCategory::move, 1.8, false},
        {"coin-spin-blur", "coin-spin-blur", "Coin Spin Blur", DeviceMotionCategory::showcase, 1.8, true},
        {"pirouette", "pirouette", "Pirouette", DeviceMotionCategory::showcase, 2, true},
        {"gimbalArc", "gimbal-arc", "Gimbal Arc", DeviceMotionCategory::showcase, 2.8, true},
        {"barrel-roll", "barrel-roll", "Barrel Roll", DeviceMotionCategory::showcase, 1.6, false},
        {"snap-turns", "snap-turns", "Snap Turns", DeviceMotionCategory::showcase, 2.4, true},
        {"lighthouse", "lighthouse", "Lighthouse", DeviceMotionCategory::showcase, 2.8, true},
        {"matrix-lean", "matrix-lean", "Matrix Lean", DeviceMotionCategory::showcase, 2.2, true},
        {"spotlight-lean", "spotlight-lean", "Spotlight Lean", DeviceMotionCategory::showcase, 2.2, true},
        {"carousel-orbit", "carousel-orbit", "Carousel Orbit", DeviceMotionCategory::showcase, 3, true},
        {"zoom-thru", "zoom-thru", "Zoom Thru", DeviceMotionCategory::showcase, 2.2, true},
        {"depth-bob", "depth-bob", "Depth Bob", DeviceMotionCategory::showcase, 2.2, true},
        {"slow-hero", "slow-hero", "Slow Hero", DeviceMotionCategory::showcase, 2.6, false},
        {"boomerang", "boomerang", "Boomerang", DeviceMotionCategory::showcase, 2, false},
};

// Motions that are not in the reference catalog, so id and reference id are the same. Positions
// matter in this table: metadata pairs each row with a record at the same index, and its fallback
// picks the row at index 4. Insert or reorder rows with that in mind. A new row also needs its id
// in originalCases, which keeps a list of its own.
constexpr Row originalRows[] = {
    {"beautyTurn", "beautyTurn", "Beauty Turn", DeviceMotionCategory::showcase, 2.2, true},
    {"whipSwap", "whipSwap", "Whip Swap", DeviceMotionCategory::showcase, 1.15, true},
    {"portalDive", "portalDive", "Portal Dive", DeviceMotionCategory::showcase, 1.8, true},
    {"macroOrbit", "macroOrbit", "Macro Orbit", DeviceMotionCategory::showcase, 2.6, true},
    {"edgeReveal", "edgeReveal", "Edge Reveal", DeviceMotionCategory::entrance, 1.45, true},
    {"riseYaw360NoBlur", "riseYaw360NoBlur", "Rise Yaw 360 \u2014 No Blur", DeviceMotionCategory::entrance, 1.4, true},
};

// Copies the texts into strings, so a record owns its data. The origin is passed in because it
// depends on the table a row comes from, not on the row itself.
DeviceMotionMetadata metadataOf(const Row& row, DeviceMotionOrigin origin) {
    // Filled by position, so the order here has to follow the member order of
    // DeviceMotionMetadata.
    return {std::string(row.referenceID), std::string(row.title), row.category, origin,
            row.naturalDurationSec, row.uses3D};
}

}  // namespace

// One preset for each catalog row, in table order; moving a row therefore moves the preset in
// every list built from this one.
const std::vector<DeviceMotionPreset>& DeviceMotionReferenceCatalog::referenceCases() {
    // Built once, on the first call, and C++ makes other threads wait until that is done. Being
    // local, it is also ready when a static initialiser in another source file asks for it early.
    static const std::vector<DeviceMotionPreset> cases = [] {
        std::vector<DeviceMotionPreset> out;
        // The preset is constructed here and then moved into the vector. emplace_back would call
        // the constructor from inside the library, which is not a friend and may not use a private
        // one.
        for (const Row& row : catalogRows)
            out.push_back(DeviceMotionPreset(DeviceMotionPreset::Trusted{}, std::string(row.id)));
        return out;
    }();
    return cases;
}

const std::vector<DeviceMotionPreset>& DeviceMotionReferenceCatalog::originalCases() {
    // The gallery's order, which differs from the metadata lookup order.
    static const std::vector<DeviceMotionPreset> cases = [] {
        std::vector<DeviceMotionPreset> out;
        // The ids are spelled out again instead of being read from originalRows, and nothing
        // compares the two. An id that is only here would become a preset that gets the fallback
        // metadata; one that is only in the table would never be listed.
        for (std::string_view id :
             {"beautyTurn", "whipSwap", "portalDive", "macroOrbit", "edgeReveal", "riseYaw360NoBlur"})
            out.push_back(DeviceMotionPreset(DeviceMotionPreset::Trusted{}, std::string(id)));
        return out;
    }();
    return cases;
}

// The catalog's 105 presets come first, at indexes 0 to 104, followed by the 6 originals at 105 to
// 110.
const std::vector<DeviceMotionPreset>& DeviceMotionReferenceCatalog::allPresets() {
    static const std::vector<DeviceMotionPreset> cases = [] {
        // Takes a copy, so appending the originals leaves the shared reference list untouched.
        // Calling the two methods from inside the initialiser also makes sure both lists exist by
        // now, whichever method is called first.
        std::vector<DeviceMotionPreset> out = referenceCases();
        const auto& originals = originalCases();
        out.insert(out.end(), originals.begin(), originals.end());
        return out;
    }();
    return cases;
}

// The ids of all presets as a set, for a membership test that does not walk the list. It is
// derived from allPresets, so it needs no upkeep when a motion is added.
const std::unordered_set<std::string>& DeviceMotionReferenceCatalog::knownRawValues() {
    static const std::unordered_set<std::string> ids = [] {
        std::unordered_set<std::string> out;
        // A repeated id would be stored once, leaving this set smaller than the list, with no
        // error.
        for (const auto& preset : allPresets()) out.insert(preset.rawValue());
        return out;
    }();
    return ids;
}

// Looks in the catalog map first and then among the originals. The returned reference stays valid
// until the program shuts down its statics, because neither container changes after it has been
// built.
const DeviceMotionMetadata& DeviceMotionReferenceCatalog::metadata(const DeviceMotionPreset& preset) {
    // Keyed by the preset id, not by the reference id. emplace keeps the first entry, so if an id
    // appeared twice the later row would be ignored.
    static const std::unordered_map<std::string, DeviceMotionMetadata> byID = [] {
        std::unordered_map<std::string, DeviceMotionMetadata> out;
        for (const Row& row : catalogRows)
            out.emplace(std::string(row.id), metadataOf(row, DeviceMotionOrigin::deviceMotionLab));
        return out;
    }();
    // Kept as a vector in the order of originalRows, so that an index found in the table can be
    // used here directly. Skipping or sorting rows while filling it would hand out the wrong
    // record.
    static const std::vector<DeviceMotionMetadata> originals = [] {
        std::vector<DeviceMotionMetadata> out;
        for (const Row& row : originalRows) out.push_back(metadataOf(row, DeviceMotionOrigin::klipoOriginal));
        return out;
    }();

    // Since the map is asked first, a catalog row would win over an original with the same id.
    if (auto it = byID.find(preset.rawValue()); it != byID.end()) return it->second;
    // A plain scan is enough for six rows. For whipSwap the map has no entry, the scan matches at
    // index 1, and originals[1] is returned.
    for (std::size_t i = 0; i < std::size(originalRows); ++i)
        if (originalRows[i].id == preset.rawValue()) return originals[i];
    // Reached only when the id is in neither table, which no preset from the lists above can
    // cause. The method returns a reference and so has to name some record; a caller cannot tell
    // from the result that the lookup failed. The index is fixed, so it must be changed if rows
    // are added or moved ahead of edgeReveal.
    return originals[4];  // edgeReveal
}

}  // namespace klipo
