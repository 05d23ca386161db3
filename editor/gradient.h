// The editor's gradients: records with an axis and a height profile of Line
// and Curve segments, the commands that make and reshape them, and the
// evaluation of profiles and gradient values. Everything works on the
// selected gradient; with none selected nothing happens and values are 0.
#pragma once
#include <cstdint>

struct Gradient;
struct ProfilePoint;

// The selected gradient's point count (0 without one) and point k, NULL
// when k is out of range.
int editor_profile_count();
ProfilePoint *editor_profile_point(int k);
uint8_t editor_profile_type(int k);

// Appends a point and its segment type to a gradient's profile; when either
// array cannot grow both are cut back to the shorter. 1 when both took it.
int editor_profile_append(Gradient *g, float distance, float height, uint8_t type);

// Puts a point and its type at index k (0..count) of a gradient's profile;
// 0 (profile unchanged) when it cannot grow.
int editor_profile_insert(Gradient *g, int k, float distance, float height, uint8_t type);
// Removes point k and its type.
void editor_profile_erase(Gradient *g, int k);

// Appends a gradient from the map point at the window centre, 50 ft along
// +x, selects it and gives it a flat profile.
void editor_new_gradient();
// The selected gradient's profile becomes two Line points (0, 0) and (axis
// length, 0); no point selected.
void editor_gradient_reset_profile();
// A copy of the selected gradient 10 ft to its side (along x when its axis
// has no length), selected.
void editor_gradient_copy();
// The selected gradient's profile rebuilt from the working heights along its
// axis, simplified where points lie on a line.
void editor_gradient_from_terrain();
// At most two points, every height 0.
int editor_gradient_is_flat(const Gradient *g);
// Frees every gradient and empties the list.
void editor_gradients_clear();

// The selected profile's height at distance d: the first height before the
// first point, the last beyond the last point.
float editor_profile_eval(float d);
// Slope of segment k; 0 for a profile of fewer than two points.
float editor_profile_segment_slope(int k);
// The tangent slope at point k, as the Curve segments take it.
float editor_profile_slope(int k);
// The Curve value inside segment k at t in 0..1 (cubic Hermite).
float editor_profile_hermite(int k, float t);
// The slope the panel shows for point k: the tangent for a Curve point, the
// following segment's slope for a Line point, the preceding one's for the
// last point, 0 for a single point.
float editor_profile_point_slope(int k);

// The selected gradient's value at a map point: the profile at the distance
// along the axis (linear), or at the distance from the start, pulled onto
// the axis line behind it (radial). 0 without a profile or an axis (one
// shorter than 1e-6 ft).
float editor_gradient_linear(float x, float z);
float editor_gradient_radial(float x, float z);
