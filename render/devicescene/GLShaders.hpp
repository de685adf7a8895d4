/*
 * Declares the GLSL source strings that GLSharedState::programs() links into programs; the lit and
 * unlit passes share sceneVertex, the full-frame passes share fullscreenVertex.
 */
#pragma once

// GLSL 4.50 sources of the device scene.
namespace klipo::glsl {

extern const char* const sceneVertex;
extern const char* const sceneFragment;
extern const char* const unlitFragment;
extern const char* const depthVertex;
extern const char* const depthFragment;
extern const char* const fullscreenVertex;
extern const char* const copyFragment;
extern const char* const reduceFragment;
extern const char* const motionBlurFragment;
extern const char* const shrinkFragment;
extern const char* const finalFragment;

}  // namespace klipo::glsl
