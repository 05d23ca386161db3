// Drawing one bike with its rider: every rigid part on its body, the rider's
// skinned body posed for the frame, the head, the number plates, an additive
// environment-mapped pass over the reflective parts and, at "--super-debug",
// marks on the points of the bike's own robot line.
//
// Drawing only reads the simulation: no ODE body is ever written, so a run
// drawn at any frame rate and a headless run step to the same states.
//
// GL state between drawers: bike_draw sets every state it relies on itself
// (lighting and light 0, material, blending, texturing and its environment,
// texture units 1 and 2, the shader program) and restores on return all it
// changed: the attribute groups through the GL attribute stack, the shader
// program slot to the one current at the call, the modelview matrix as it
// was. Callers give it the view: projection, modelview, light 0, depth test,
// fog and, on the shader path, the environment matrix (shader_set_env_matrix).
#pragma once
#include <ode/ode.h>

struct Bike;
struct LinePoint;
struct RiderPlacement;

// Views of bike_draw.
enum BikeView {
    BIKE_VIEW_OUTSIDE = 0,      // seen from outside
    BIKE_VIEW_EYES = 1,         // the watched rider from its own eyes, no body
    BIKE_VIEW_FIRST_PERSON = 2, // from its own eyes with the first-person body
};

// The opacity bike_draw draws with: 1, except while the scene draws a fading
// ghost. It fades the environment pass too; at 0 nothing is drawn.
extern float g_bike_fade;
void bike_draw_set_fade(float fade);

// Draws the bike for this frame; viewer is the eye position (for the model
// level of detail and the environment mapping). Without a GL context it
// returns at once.
void bike_draw(const Bike *bike, int view, const float viewer[3]);

// The rider body's placement for drawing: its own, or tilted back about its
// left hip when the shoulders come within 1.25 ft of the bars (fully, by
// 0.375 of its forward axis, at 0.25 ft or closer). Returns the share of the
// tilt, 0..1.
float bike_rider_lean_back(const Bike *bike, RiderPlacement *out);

// Pushes a GL matrix that moves to the body's position and turns by its
// rotation, and gives float copies of both (rotation row-major) for the
// model drawing; the caller pops the matrix.
void bike_gl_push_body(dBodyID body, float rotation[9], float position[3]);
// Binds a skin group: the base texture on unit 0 and, on the shader path, the
// normal map on unit 1 and the specular map on unit 2 (counted only with a
// normal map), each unit disabled without its map, and the matching program.
void bike_bind_skin(unsigned texture, unsigned normal_map, unsigned specular_map);
// The environment pass of a skin group, on the shader path only: its normal
// map on unit 1 with the normal-mapped environment program, or unit 1
// disabled and the plain one.
void bike_bind_env_pass(unsigned normal_map);
// Inside a GL quad batch: a black 3 x 3 ft square at the point (both
// windings), and 2 x 2 ft squares of the colour at `offset` above it (facing
// up) and below it (facing down).
void bike_draw_line_point(const float point[3], float offset, const float color[3]);
