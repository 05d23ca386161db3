// The rider's feet: where the pose puts them (on the pegs, dabbed on the
// ground, or loose after a crash) and the free feet of a crashed rider, which
// fall, stop on the ground and stay within reach of the hips.
#pragma once
#include <ode/ode.h>

struct Bike;
struct RiderPlacement;

// The two foot targets in the world and how far each has gone from its peg
// toward the ground (0..1); either blend may be NULL. Drawing and the state
// decoder read it; it changes nothing.
void rider_foot_targets(const Bike *bike, float left[3], float *left_blend, float right[3],
                        float *right_blend);
// The same with the rider body's hips taken at a placement of the caller's
// (the drawing's tilted rider).
void rider_foot_targets_at(const Bike *bike, const RiderPlacement *rider, float left[3],
                           float *left_blend, float right[3], float *right_blend);
// Once per tick: the foot-off-peg blend falls back toward the pegs and, while
// crashed, the free feet move.
void rider_feet_step(Bike *bike);
// Keeps a foot within length of the anchor (a world point of the body); a
// foot pulled in moves along with the body there.
void rider_foot_keep_distance(dBodyID body, const float anchor[3], float length, float foot[3],
                              float velocity[3]);
// Keeps a foot on the side of the plane (point, unit normal) the normal
// points to; a foot pushed back moves along with the body there.
void rider_foot_keep_side(dBodyID body, const float plane_point[3], const float normal[3],
                          float foot[3], float velocity[3]);
