// Low-speed support: a rider with a foot down keeps a slow or stopped bike
// from falling over and, with the "Dab When Stopped" assist, turns a stopped
// bike on the spot toward where the course goes on. Also the point a bike
// should head for.
#pragma once

struct Bike;

// Once per tick from bike_step: raises the foot-off-peg blend while the foot
// is down and adds the support forces (and at most one one-step motor).
void bike_dab_support(Bike *bike);

// The point the bike should head for (world, ft): a robot's own line at its
// cursor, else a little ahead on the best library line of the bike's
// segment, else the centre of its next checkpoint; the frame's own position
// on a track without checkpoints. Called with depth 0.
void bike_aim_point(const Bike *bike, float out[3], int depth);
