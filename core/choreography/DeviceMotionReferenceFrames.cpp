/*
 * Holds the frame table behind the reference motions and looks rows up in it. The table is built
 * on the first lookup and then kept, and callers get a view into it rather than a copy. Each row
 * lists complete frames, so a field left out has its neutral value, not the value of the frame
 * before, and a held value must be written again in each frame. Intensity, direction, unit
 * conversion and clamping come later, in the expansion.
 */
#include "core/choreography/DeviceMotionReferenceFrames.hpp"

#include <string>
#include <unordered_map>
#include <vector>

namespace klipo {

namespace {

using F = DeviceMotionFrame;
using Table = std::unordered_map<std::string_view, std::vector<DeviceMotionFrame>>;

// Rows of the eight hand-built recipes keep frames for the listing only; their
// motion comes from the recipe. Rows that do not use 3D never move z, rx or
// ry, and 3D rows never roll: that is how the expansion tells pose from 2D
// rotation.
Table buildTable() {
    // The keys are views of string literals, which live as long as the program; a key made from a
    // temporary string would dangle. Assigning to an id that is already present replaces the
    // earlier row without any error.
    Table t;

    // Entrances: arrive at the neutral frame.
    t["rise-up"] = {{.t = 0, .y = 180}, {.t = 1}};
    // The second frame leaves opacity out, so the fade is complete at 60%, while y has run 6 units
    // past rest and still has to settle.
    t["rise-soft"] = {{.t = 0, .y = 120, .opacity = 0}, {.t = 0.6, .y = -6}, {.t = 1}};
    t["rise-spin"] = {{.t = 0, .y = 160, .rz = -180, .sx = 0.6, .sy = 0.6}, {.t = 1}};
    // The turn is stored as -360 to 0 so that it ends on a neutral yaw. Both ends face the same
    // way, and only the numeric difference produces the rotation.
    t["rise-yaw360"] = {{.t = 0, .y = 160, .ry = -360}, {.t = 1}};
    // Yaw holds at -130 from 0.42 to 0.62 while y goes on from 40 to 20. The last two frames are
    // equal, which holds the final pose for the last eighth; it stays at z = 180, a depth of 0.8
    // at intensity 1, and does not return to neutral.
    t["reveal"] = {{.t = 0, .y = 160, .ry = -255, .opacity = 0},
                   {.t = 0.42, .y = 40, .ry = -130},
                   {.t = 0.62, .y = 20, .ry = -130},
                   {.t = 0.875, .y = -10, .z = 180},
                   {.t = 1, .y = -10, .z = 180}};
    t["lay-rise"] = {{.t = 0, .y = 150, .rx = 78, .opacity = 0}, {.t = 0.45, .y = 20, .rx = 30}, {.t = 1}};
    // Yaw is 0 in the first two frames and 360 in the last, so the whole turn falls in the final
    // 70%. Dropping the 360 would remove the turn, although the end pose would look the same.
    t["heroRise"] = {{.t = 0, .y = 48, .z = 300, .rx = 78}, {.t = 0.3, .y = 10, .z = 150, .rx = 43.6}, {.t = 1, .ry = 360}};
    // Yaw is repeated at -337 so that the first half only travels; the turn unwinds between 0.515
    // and 1. The row ends slightly forward at z = 30, a depth of 0.55 at intensity 1.
    t["spinIn"] = {{.t = 0, .x = 103, .y = 65, .z = -60, .ry = -337},
                   {.t = 0.515, .x = 28, .y = 25, .z = -44, .ry = -337},
                   {.t = 1, .z = 30}};
    t["corner-lb"] = {{.t = 0, .x = -200, .y = 180, .rz = -12, .sx = 0.7, .sy = 0.7}, {.t = 1}};
    // Neither end is neutral: the device keeps a slight pitch and yaw and finishes at z = 100,
    // which is a depth of about 0.67 at intensity 1.
    t["dollyHero"] = {{.t = 0, .z = -180, .rx = 8, .ry = -22}, {.t = 1, .z = 100, .rx = 6, .ry = -12}};
    // y returns to 0 at 0.55, 0.86 and 1, with rebounds of 16 and then 5 units between, so each
    // bounce is lower and shorter than the last.
    t["drop-bounce"] = {{.t = 0, .y = -190}, {.t = 0.55, .y = 0},  {.t = 0.72, .y = -16},
                        {.t = 0.86, .y = 0}, {.t = 0.94, .y = -5}, {.t = 1, .y = 0}};
    // The fall ends at 0.5, where y is left out and therefore 0. Width and height move to opposite
    // sides of 1 on impact, then swap with smaller amounts until they settle.
    t["drop-heavy"] = {{.t = 0, .y = -220},
                       {.t = 0.5, .sx = 1.08, .sy = 0.88},
                       {.t = 0.66, .y = -8, .sx = 0.97, .sy = 1.04},
                       {.t = 0.82, .sx = 1.02, .sy = 0.98},
                       {.t = 1}};
    t["slide-left"] = {{.t = 0, .x = -220}, {.t = 1}};
    t["slide-right-lean"] = {{.t = 0, .x = 230, .rz = 10}, {.t = 0.7, .x = -8, .rz = -3}, {.t = 1}};
    t["zoom-in"] = {{.t = 0, .sx = 0.4, .sy = 0.4, .opacity = 0}, {.t = 0.6, .sx = 0.96, .sy = 0.96}, {.t = 1}};
    t["zoom-overshoot"] = {{.t = 0, .sx = 0.3, .sy = 0.3, .opacity = 0}, {.t = 0.6, .sx = 1.12, .sy = 1.12}, {.t = 1}};
    // The scale crosses 1 at each swing and the excess shrinks from 0.18 to 0.08 to 0.04. An added
    // frame should keep that decay for the spring to look natural.
    t["pop-elastic"] = {{.t = 0, .sx = 0.2, .sy = 0.2, .opacity = 0},
                        {.t = 0.35, .sx = 1.18, .sy = 1.18},
                        {.t = 0.55, .sx = 0.92, .sy = 0.92},
                        {.t = 0.75, .sx = 1.04, .sy = 1.04},
                        {.t = 1}};
    t["jelly-in"] = {{.t = 0, .sx = 0.3, .sy = 0.3, .opacity = 0},
                     {.t = 0.3, .sx = 1.2, .sy = 0.85},
                     {.t = 0.5, .sx = 0.9, .sy = 1.12},
                     {.t = 0.72, .sx = 1.05, .sy = 0.96},
                     {.t = 1}};
    t["fade-rise"] = {{.t = 0, .y = 60, .opacity = 0}, {.t = 1}};
    // The blur of 24 becomes 24 / 172, about 0.14, in the blur track. Any positive blur in a row
    // also raises the scene's motion blur from 0.22 to 0.7.
    t["blur-in"] = {{.t = 0, .sx = 1.04, .sy = 1.04, .opacity = 0, .blur = 24}, {.t = 1}};
    t["materialize"] = {{.t = 0, .sx = 0.9, .sy = 0.9, .opacity = 0, .blur = 30},
                        {.t = 0.5, .sx = 1.02, .sy = 1.02, .opacity = 0.8, .blur = 8},
                        {.t = 1}};
    t["flip-in-x"] = {{.t = 0, .rx = 92, .opacity = 0}, {.t = 0.35, .rx = 60}, {.t = 1}};
    // The device fades in while yaw is held at -92, just past edge-on, so the fade is hardly seen
    // and the visible turn starts at 0.4.
    t["flip-in-y"] = {{.t = 0, .ry = -92, .opacity = 0}, {.t = 0.4, .ry = -92}, {.t = 1}};
    t["door-in"] = {{.t = 0, .x = -60, .ry = -80, .opacity = 0}, {.t = 1}};
    t["billboard-flip"] = {{.t = 0, .ry = 180, .opacity = 0}, {.t = 0.2, .ry = 160}, {.t = 0.7, .ry = -12}, {.t = 1}};
    // Roll changes sign at each key while its size falls from 24 to 14, 8 and 4 degrees, which
    // gives a damped swing around rest.
    t["swing-drop"] = {{.t = 0, .y = -200, .rz = -24},
                       {.t = 0.45, .rz = 14},
                       {.t = 0.65, .rz = -8},
                       {.t = 0.82, .rz = 4},
                       {.t = 1}};
    t["pendulum-in"] = {{.t = 0, .x = -180, .y = -60, .rz = 30},
                        {.t = 0.5, .x = 20, .y = 4, .rz = -10},
                        {.t = 0.78, .x = -4, .rz = 4},
                        {.t = 1}};
    t["roll-in"] = {{.t = 0, .x = -260, .rz = -360}, {.t = 1}};
    // 540 degrees is one and a half turns, so the device starts upside down and finishes upright.
    t["cartwheel"] = {{.t = 0, .x = 280, .y = -30, .rz = 540}, {.t = 1}};
    t["kick-flip"] = {{.t = 0, .y = 140, .rz = -200, .sx = 0.7, .sy = 0.7, .opacity = 0},
                      {.t = 0.45, .y = -40, .rz = -20, .sx = 1.05, .sy = 1.05},
                      {.t = 0.75, .y = 6, .rz = 4},
                      {.t = 1}};
    t["helix-up"] = {{.t = 0, .y = 200, .z = -240, .ry = 540, .opacity = 0}, {.t = 1}};
    // The offsets step a quarter turn at a time around rest, x = 200, y = 140, x = -60, with a
    // shrinking radius. The axis left out of a frame is 0, which is what makes the path curl
    // inwards.
    t["spiral-in"] = {{.t = 0, .x = 200, .rz = 180, .sx = 0.3, .sy = 0.3, .opacity = 0},
                      {.t = 0.35, .y = 140, .rz = 90, .sx = 0.6, .sy = 0.6},
                      {.t = 0.7, .x = -60, .rz = 20, .sx = 0.9, .sy = 0.9},
                      {.t = 1}};
    t["float-drift"] = {{.t = 0, .x = -40, .y = 90, .opacity = 0},
                        {.t = 0.4, .x = -10, .y = 20},
                        {.t = 0.75, .x = 6, .y = -6},
                        {.t = 1}};
    t["slingshot"] = {{.t = 0, .y = 220, .sx = 0.85, .sy = 0.85}, {.t = 0.6, .y = -28, .sx = 1.04, .sy = 1.04}, {.t = 1}};
    t["elastic-side"] = {{.t = 0, .x = -240, .sx = 1.25, .sy = 0.85},
                         {.t = 0.5, .x = 18, .sx = 0.9, .sy = 1.08},
                         {.t = 0.75, .x = -6, .sx = 1.03, .sy = 0.98},
                         {.t = 1}};
    t["rubber-entry"] = {{.t = 0, .y = 200, .sx = 0.7, .sy = 1.3},
                         {.t = 0.45, .y = -10, .sx = 1.18, .sy = 0.84},
                         {.t = 0.72, .sx = 0.95, .sy = 1.05},
                         {.t = 1}};
    // The equal frames at 0.35 and 0.6 are the pause: the device waits leaning at x = 150 before
    // it comes in.
    t["peek-enter"] = {{.t = 0, .x = 260}, {.t = 0.35, .x = 150, .rz = -6}, {.t = 0.6, .x = 150, .rz = -6}, {.t = 1}};
    t["tilt-land"] = {{.t = 0, .y = -120, .z = 120, .rx = -40, .opacity = 0}, {.t = 0.6, .y = 6, .rx = 6}, {.t = 1}};
    // At intensity 1 the starting z of 420 is clamped to the nearest depth, 1. The frame at 0.6
    // goes to -20, a depth of about 0.47, to overshoot the resting 0.5.
    t["dive-from-cam"] = {{.t = 0, .z = 420, .opacity = 0}, {.t = 0.6, .z = -20}, {.t = 1}};
    // skewX and x both change sign when the direction is reversed, so the slant keeps its relation
    // to the travel.
    t["skew-slide"] = {{.t = 0, .x = -220, .skewX = -16}, {.t = 0.75, .x = 8, .skewX = 5}, {.t = 1}};
    t["stretch-drop"] = {{.t = 0, .y = -220, .sx = 0.8, .sy = 1.3},
                         {.t = 0.45, .sx = 1.2, .sy = 0.8},
                         {.t = 0.62, .y = -6, .sx = 0.92, .sy = 1.08},
                         {.t = 0.8, .sx = 1.04, .sy = 0.96},
                         {.t = 1}};
    // Held values with near-instant jumps make the steps.
    t["shutter-steps"] = {{.t = 0, .sx = 0.7, .sy = 0.7, .opacity = 0},
                          {.t = 0.3, .sx = 0.7, .sy = 0.7, .opacity = 0.5},
                          {.t = 0.32, .sx = 0.85, .sy = 0.85, .opacity = 0.5},
                          {.t = 0.62, .sx = 0.85, .sy = 0.85, .opacity = 0.8},
                          {.t = 0.64},
                          {.t = 1}};
    // Each jump takes 2% of the duration, for example 40 ms of 2 s. The pairs with equal x are the
    // pauses, and removing one of a pair would turn the step into a slide.
    t["typewriter-steps"] = {{.t = 0, .x = -72, .opacity = 0},
                             {.t = 0.3, .x = -72},
                             {.t = 0.32, .x = -36},
                             {.t = 0.62, .x = -36},
                             {.t = 0.64},
                             {.t = 1}};
    // Frames without y are the contacts with the ground. The peaks between them fall from 220 to
    // 70, 26 and 8 units, roughly a third each time, and the gaps between contacts shrink as well.
    t["gravity-3bounce"] = {{.t = 0, .y = -220},   {.t = 0.35}, {.t = 0.5, .y = -70},  {.t = 0.65},
                            {.t = 0.76, .y = -26}, {.t = 0.87}, {.t = 0.94, .y = -8}, {.t = 1}};
    // x alternates in sign with a falling size, while opacity jumps up and down instead of rising
    // steadily, which makes the flicker.
    t["glitch-in"] = {{.t = 0, .x = -20, .opacity = 0},
                      {.t = 0.15, .x = 14, .opacity = 0.6},
                      {.t = 0.3, .x = -10, .opacity = 0.2},
                      {.t = 0.45, .x = 8, .opacity = 0.9},
                      {.t = 0.6, .x = -4, .opacity = 0.5},
                      {.t = 0.8, .x = 2},
                      {.t = 1}};
    t["snap-pop"] = {{.t = 0, .sx = 0.5, .sy = 0.5, .opacity = 0},
                     {.t = 0.25, .sx = 1.1, .sy = 1.1},
                     {.t = 0.45, .sx = 0.96, .sy = 0.96},
                     {.t = 0.7, .sx = 1.02, .sy = 1.02},
                     {.t = 1}};
    t["rise-facedown-flip"] = {{.t = 0, .y = 150, .rx = -180, .opacity = 0}, {.t = 0.5, .y = 20, .rx = -60}, {.t = 1}};
    t["wave-ride"] = {{.t = 0, .x = -240, .y = 40, .rz = -8},
                      {.t = 0.35, .x = -120, .y = -30, .rz = 6},
                      {.t = 0.7, .x = -20, .y = 12, .rz = -3},
                      {.t = 1}};
    t["moon-arc"] = {{.t = 0, .x = -220, .y = 120, .rz = -20, .opacity = 0},
                     {.t = 0.35, .x = -120, .y = -40, .rz = -8},
                     {.t = 0.7, .x = -30, .y = -20, .rz = -2},
                     {.t = 1}};
    t["arc-over"] = {{.t = 0, .x = 220, .y = 100}, {.t = 0.5, .x = 90, .y = -70, .rz = -8}, {.t = 1}};
    t["orbit-in"] = {{.t = 0, .x = 200, .y = -80, .sx = 0.6, .sy = 0.6, .opacity = 0},
                     {.t = 0.5, .x = -60, .y = 40, .sx = 0.85, .sy = 0.85},
                     {.t = 1}};
    t["tumble-diag"] = {{.t = 0, .x = -200, .y = -160, .rx = 160, .ry = -120, .opacity = 0},
                        {.t = 0.4, .x = -70, .y = -50, .rx = 60, .ry = -40},
                        {.t = 0.75, .x = -8, .y = -4, .rx = 8, .ry = -6},
                        {.t = 1}};
    t["seesaw-land"] = {{.t = 0, .y = -160, .rz = 14},
                        {.t = 0.4, .rz = -10},
                        {.t = 0.6, .rz = 6},
                        {.t = 0.8, .rz = -3},
                        {.t = 1}};
    t["edge-balance"] = {{.t = 0, .y = 120, .rz = 40, .opacity = 0}, {.t = 0.4, .rz = -10}, {.t = 0.7, .rz = 4}, {.t = 1}};
    // Roll stays at -90 while y falls from -200 to 0, so the device lands on its side. It stands
    // up only after 0.35, while x still travels, and tips 4 degrees too far before it rests.
    t["drop-roll-stand"] = {{.t = 0, .x = -160, .y = -200, .rz = -90},
                            {.t = 0.35, .x = -80, .rz = -90},
                            {.t = 0.65, .x = -10, .rz = -10},
                            {.t = 0.82, .rz = 4},
                            {.t = 1}};

    // Exits: leave the neutral frame.
    t["sink-down"] = {{.t = 0}, {.t = 1, .y = 180, .opacity = 0}};
    // The small pitch at 0.3 starts the lean before the main fall. The last z of -200 is a depth
    // of about 0.17 at intensity 1.
    t["fall-back"] = {{.t = 0}, {.t = 0.3, .rx = 14}, {.t = 1, .y = 140, .z = -200, .rx = 68, .opacity = 0}};
    // y first moves 12 units the opposite way as a wind-up, and the frame at 0.25 stays opaque so
    // that the fade belongs to the flight alone.
    t["fly-up"] = {{.t = 0}, {.t = 0.25, .y = 12}, {.t = 1, .y = -260, .opacity = 0}};
    t["blast-off"] = {{.t = 0},
                      {.t = 0.2, .y = 14, .sx = 1.06, .sy = 0.92},
                      {.t = 1, .y = -300, .sx = 0.85, .sy = 1.35, .opacity = 0, .blur = 30}};
    t["zoom-out-fade"] = {{.t = 0}, {.t = 1, .sx = 0.4, .sy = 0.4, .opacity = 0}};
    t["shrink-corner"] = {{.t = 0}, {.t = 1, .x = 180, .y = 150, .sx = 0.2, .sy = 0.2, .opacity = 0}};
    // -500 would give a depth of about -0.33 at intensity 1 and is clamped to 0, so a larger
    // distance here would change nothing at that intensity.
    t["recede-away"] = {{.t = 0}, {.t = 1, .z = -500, .opacity = 0}};
    t["spin-out"] = {{.t = 0}, {.t = 1, .rz = 360, .sx = 0.2, .sy = 0.2, .opacity = 0}};
    t["door-out"] = {{.t = 0}, {.t = 1, .x = 60, .ry = 85, .opacity = 0}};
    t["fold-away"] = {{.t = 0}, {.t = 1, .z = -100, .rx = -90, .opacity = 0}};
    t["topple-off"] = {{.t = 0}, {.t = 0.35, .rz = 12}, {.t = 1, .x = 160, .y = 260, .rz = 100, .opacity = 0}};
    t["slip-fall"] = {{.t = 0}, {.t = 0.25, .x = -20, .rz = -6}, {.t = 1, .x = 30, .y = 280, .rz = 30, .opacity = 0}};
    t["whip-left"] = {{.t = 0}, {.t = 0.25, .x = 24}, {.t = 1, .x = -320, .opacity = 0, .blur = 40}};
    // Opacity is left out at 0.4, which brings the device back to fully opaque in the middle of
    // the flicker. The last frame has x at 0, so it vanishes in place.
    t["glitch-out"] = {{.t = 0},
                       {.t = 0.2, .x = 12, .opacity = 0.6},
                       {.t = 0.4, .x = -14},
                       {.t = 0.6, .x = 10, .opacity = 0.3},
                       {.t = 0.8, .x = -6, .opacity = 0.7},
                       {.t = 1, .opacity = 0}};
    t["deflate"] = {{.t = 0}, {.t = 0.3, .sx = 1.06, .sy = 1.06}, {.t = 1, .sx = 0.3, .sy = 0.3, .opacity = 0}};

    // Moves: travel, inspect or emphasise, mostly returning to rest.
    t["park-lr"] = {{.t = 0, .x = -150}, {.t = 0.35, .x = -150}, {.t = 0.7, .x = 150}, {.t = 1, .x = 150}};
    // Parked left and turned towards the canvas centre.
    t["park-face-in"] = {{.t = 0}, {.t = 0.6, .x = -130, .ry = 22}, {.t = 1, .x = -130, .ry = 22}};
    // Scale is repeated in the four middle frames because leaving it out would drop the zoom to 1.
    // y holds at 60, pans to -60 between 0.45 and 0.7, and holds again before the zoom is
    // released.
    t["closeUpScan"] = {{.t = 0},
                        {.t = 0.2, .y = 60, .sx = 1.6, .sy = 1.6},
                        {.t = 0.45, .y = 60, .sx = 1.6, .sy = 1.6},
                        {.t = 0.7, .y = -60, .sx = 1.6, .sy = 1.6},
                        {.t = 0.85, .y = -60, .sx = 1.6, .sy = 1.6},
                        {.t = 1}};
    t["scan-up"] = {{.t = 0},
                    {.t = 0.2, .y = -70, .sx = 1.5, .sy = 1.5},
                    {.t = 0.6, .y = 70, .sx = 1.5, .sy = 1.5},
                    {.t = 0.8, .y = 70, .sx = 1.5, .sy = 1.5},
                    {.t = 1}};
    t["punch-top"] = {{.t = 0}, {.t = 0.3, .y = 80, .sx = 1.55, .sy = 1.55}, {.t = 0.75, .y = 80, .sx = 1.55, .sy = 1.55}, {.t = 1}};
    t["punch-bottom"] = {{.t = 0},
                         {.t = 0.3, .y = -80, .sx = 1.55, .sy = 1.55},
                         {.t = 0.75, .y = -80, .sx = 1.55, .sy = 1.55},
                         {.t = 1}};
    t["big-small-big"] = {{.t = 0},
                          {.t = 0.3, .sx = 0.7, .sy = 0.7},
                          {.t = 0.6, .sx = 0.7, .sy = 0.7},
                          {.t = 0.85, .sx = 1.06, .sy = 1.06},
                          {.t = 1}};
    // After the hold at 180 the yaw goes on to 360 instead of back to 0, so the second half turns
    // the same way as the first. The last frame must repeat 360, since leaving yaw out would spin
    // the device back.
    t["flip-peek"] = {{.t = 0}, {.t = 0.25, .ry = 180}, {.t = 0.6, .ry = 180}, {.t = 0.85, .ry = 360}, {.t = 1, .ry = 360}};
    t["lean-back-hold"] = {{.t = 0}, {.t = 0.3, .z = -60, .rx = -28}, {.t = 0.8, .z = -60, .rx = -28}, {.t = 1}};
    t["tiltShowcase"] = {{.t = 0, .rx = 3, .ry = -8},
                         {.t = 0.26, .z = 80, .rx = -54, .ry = -5},
                         {.t = 0.62, .z = 80, .rx = -54, .ry = -5},
                         {.t = 1, .rx = 4, .ry = -8}};
    t["nod"] = {{.t = 0}, {.t = 0.25, .rx = 18}, {.t = 0.5, .rx = -6}, {.t = 0.75, .rx = 10}, {.t = 1}};
    // Between 0.4 and 0.41 x jumps from one side to the other, 20 ms in a motion of 2 s. This id
    // is one of the timestamped translations, so the jump is kept as x keys at exact times and is
    // not passed to the placement spring.
    t["push-swap"] = {{.t = 0}, {.t = 0.4, .x = -240}, {.t = 0.41, .x = 240}, {.t = 1}};
    t["bounce-focus"] = {{.t = 0},
                         {.t = 0.2, .sx = 1.12, .sy = 1.12},
                         {.t = 0.35, .sx = 0.96, .sy = 0.96},
                         {.t = 0.5, .sx = 1.06, .sy = 1.06},
                         {.t = 0.7, .sx = 0.99, .sy = 0.99},
                         {.t = 1}};
    // The final pose is given twice, at 0.8 and 1, to hold it for the last fifth. Reversing
    // mirrors x and yaw together, so the device stays turned the same way relative to its side.
    t["stepBackPresent"] = {{.t = 0, .y = 30, .z = 200},
                            {.t = 0.8, .x = 90, .z = -40, .rx = 6, .ry = -20},
                            {.t = 1, .x = 90, .z = -40, .rx = 6, .ry = -20}};
    t["idle-drift"] = {{.t = 0},
                       {.t = 0.25, .x = 6, .y = -8, .rx = 2, .ry = 4},
                       {.t = 0.5, .y = -12, .rx = -2},
                       {.t = 0.75, .x = -6, .y = -6, .rx = 1, .ry = -4},
                       {.t = 1}};
    t["hover-float"] = {{.t = 0}, {.t = 0.5, .y = -18, .z = 30, .rx = 4}, {.t = 1}};
    t["breathe-zoom"] = {{.t = 0}, {.t = 0.5, .sx = 1.06, .sy = 1.06}, {.t = 1}};
    t["shake-attn"] = {{.t = 0},
                       {.t = 0.15, .x = -9, .rz = -3},
                       {.t = 0.3, .x = 8, .rz = 3},
                       {.t = 0.45, .x = -6, .rz = -2},
                       {.t = 0.6, .x = 4, .rz = 1},
                       {.t = 0.75, .x = -2},
                       {.t = 1}};
    // Width and height sit on opposite sides of 1 in each middle frame, and the deviation shrinks
    // from 0.12 to 0.02, so the shape wobbles without much change in overall size.
    t["wobble-jelly"] = {{.t = 0},
                         {.t = 0.15, .sx = 1.12, .sy = 0.9},
                         {.t = 0.35, .sx = 0.92, .sy = 1.08},
                         {.t = 0.55, .sx = 1.05, .sy = 0.96},
                         {.t = 0.75, .sx = 0.98, .sy = 1.02},
                         {.t = 1}};
    t["pendulum-yaw"] = {{.t = 0}, {.t = 0.3, .ry = 30}, {.t = 0.7, .ry = -30}, {.t = 1}};
    // A lemniscate: x = 60 sin θ, y = 30 sin 2θ over one turn.
    t["figure-eight"] = {{.t = 0},
                         {.t = 0.125, .x = 42, .y = 30},
                         {.t = 0.25, .x = 60},
                         {.t = 0.375, .x = 42, .y = -30},
                         {.t = 0.5},
                         {.t = 0.625, .x = -42, .y = 30},
                         {.t = 0.75, .x = -60},
                         {.t = 0.875, .x = -42, .y = -30},
                         {.t = 1}};
    // The swing from 14 to -14 covers twice the angle of the first and last parts and gets twice
    // the time, which keeps the average speed equal.
    t["metronome"] = {{.t = 0}, {.t = 0.25, .rz = 14}, {.t = 0.75, .rz = -14}, {.t = 1}};

    // Showcases: present the hardware.
    t["coin-spin-blur"] = {{.t = 0}, {.t = 0.3, .ry = 540, .blur = 2}, {.t = 0.6, .ry = 1000, .blur = 3}, {.t = 1, .ry = 1080, .blur = 3}};
    // Yaw advances 90 degrees per quarter, an even pace, while y rises to 16 units from rest at
    // the half turn and comes back.
    t["pirouette"] = {{.t = 0},
                      {.t = 0.25, .y = -10, .ry = 90},
                      {.t = 0.5, .y = -16, .ry = 180},
                      {.t = 0.75, .y = -10, .ry = 270},
                      {.t = 1, .ry = 360}};
    t["gimbalArc"] = {{.t = 0, .rx = 4, .ry = -8},
                      {.t = 0.28, .x = -14, .y = -4, .z = 40, .rx = -12, .ry = 42},
                      {.t = 0.61, .x = 14, .y = 3, .z = 70, .rx = 9, .ry = -34},
                      {.t = 1, .rx = 5, .ry = -10}};
    t["barrel-roll"] = {{.t = 0}, {.t = 1, .rz = 360}};
    // Three turns of 120 degrees take 12% of the duration each. The equal pairs hold the first two
    // angles for 24%, and the last one for 16%.
    t["snap-turns"] = {{.t = 0},
                       {.t = 0.12, .ry = 120},
                       {.t = 0.36, .ry = 120},
                       {.t = 0.48, .ry = 240},
                       {.t = 0.72, .ry = 240},
                       {.t = 0.84, .ry = 360},
                       {.t = 1, .ry = 360}};
    // The pitch of 6 is repeated in each frame because an omitted pitch would level the device at
    // that point.
    t["lighthouse"] = {{.t = 0, .rx = 6}, {.t = 0.5, .rx = 6, .ry = 180}, {.t = 1, .rx = 6, .ry = 360}};
    // The one row that uses skewY. The expansion does not mirror skewY or pitch, so this motion
    // looks the same in both directions.
    t["matrix-lean"] = {{.t = 0},
                        {.t = 0.35, .y = 10, .rx = -30, .skewY = 6},
                        {.t = 0.7, .y = 10, .rx = -30, .skewY = 6},
                        {.t = 1}};
    t["spotlight-lean"] = {{.t = 0}, {.t = 0.3, .z = 90, .rx = -8, .ry = 18}, {.t = 0.7, .z = 90, .rx = -8, .ry = 18}, {.t = 1}};
    // The keys are quarter points of a circle seen from the front: x swings to 80 and -80 while z
    // goes to -200 at the half way point. Yaw has the opposite sign to x, and reversing flips
    // both.
    t["carousel-orbit"] = {{.t = 0},
                           {.t = 0.25, .x = 80, .z = -100, .ry = -40},
                           {.t = 0.5, .z = -200},
                           {.t = 0.75, .x = -80, .z = -100, .ry = 40},
                           {.t = 1}};
    // At intensity 1, z = -400 is clamped to depth 0, and both 300 and 500 give 1. Depth therefore
    // stops changing at 0.85 and the rest of the exit is the fade. The two neutral frames at 0.45
    // and 0.6 are the pause in the middle.
    t["zoom-thru"] = {{.t = 0, .z = -400, .opacity = 0},
                      {.t = 0.2, .z = -200},
                      {.t = 0.45},
                      {.t = 0.6},
                      {.t = 0.85, .z = 300},
                      {.t = 1, .z = 500, .opacity = 0}};
    t["depth-bob"] = {{.t = 0}, {.t = 0.5, .z = 120}, {.t = 1}};
    // The zoom ends at 1.05 and not at rest, so the scale is still growing slowly through the last
    // 40%.
    t["slow-hero"] = {{.t = 0, .sx = 0.9, .sy = 0.9}, {.t = 0.6, .sx = 1.02, .sy = 1.02}, {.t = 1, .sx = 1.05, .sy = 1.05}};
    t["boomerang"] = {{.t = 0},
                      {.t = 0.4, .x = 200, .rz = 8, .sx = 0.85, .sy = 0.85},
                      {.t = 0.6, .x = 200, .rz = 8, .sx = 0.85, .sy = 0.85},
                      {.t = 1}};
    return t;
}

}  // namespace

// The static table is initialised once, even with concurrent first calls, and is never changed
// afterwards. The returned span points into its vectors, so it stays valid until static objects
// are destroyed. Lookup compares the characters of the id, so the caller's string need not outlive
// the call.
std::span<const DeviceMotionFrame> DeviceMotionReferenceFrames::frames(std::string_view presetID) {
    static const Table table = buildTable();
    if (auto it = table.find(presetID); it != table.end()) return it->second;
    return {};
}

}  // namespace klipo
