// The contact passes of a tick and the crashes they start. Before the world
// step the tick runs statue_collide_bike for every locally simulated bike
// (ground and track objects), then bike_collide_bikes for every pair of them,
// the faster bike first. A crash cuts the rider loose (crash_timer 512); the
// physics step runs the crash state each tick: the loose rider hangs on by
// its arms and collides with its own bike while it moves, the countdown runs
// only while it is nearly at rest, ropes pull it back onto the seat and at 0
// it is seated again.
#pragma once
#include <ode/ode.h>

#include "sim/rider_feet.h"

struct Bike;
struct Shape;

// Part bits of the masks the bike-against-shape tests return.
constexpr int BIKE_PART_FRAME = 0x01;
constexpr int BIKE_PART_FRONT_WHEEL = 0x02;
constexpr int BIKE_PART_REAR_WHEEL = 0x04;
constexpr int BIKE_PART_FORK_UPPER = 0x08;
constexpr int BIKE_PART_FORK_LOWER = 0x10;
constexpr int BIKE_PART_SWINGARM = 0x20;
constexpr int BIKE_PART_RIDER = 0x40;

// One bike against the ground and the statues of the grid cells around it;
// a statue it touched records the race tick as its contact tick.
void statue_collide_bike(Bike *bike);
// The wheels and the part shapes against the ground; may start a crash and
// mark the rider down. Nonzero when anything touched. Also the test used
// while lifting a bike clear of the ground.
int bike_collide_terrain(Bike *bike);
// The bike's parts against a placed shape (of a statue or another bike's
// part, with its body or none); the mask of the parts that touched. force_mode:
// penalty forces instead of joints; skip_front leaves out the front wheel
// and the fork.
int bike_collide_shape(Bike *bike, Shape *shape, dBodyID body, const float pos[3],
                       const float rot[9], int force_mode, int skip_front);
// bike_collide_shape with joints; a rider hitting the object at more than
// 20 ft/s crashes.
int bike_collide_object(Bike *bike, Shape *shape, dBodyID body, const float pos[3],
                        const float rot[9]);
// Bike a's parts against bike b (remote: b is a network rider, whose front
// and rear parts a's rear touches only through b's own pass): the mask of b's
// parts that touched. Front hits set the contact counters; a touched pair
// clears both bikes' robot line rings. A later contact of a bike within the
// same tick pushes with penalty forces.
int bike_collide_bikes(Bike *a, Bike *b, int remote);
// The pass of a remote rider in place of statue_collide_bike: nothing.
void bike_collide_remote(Bike *bike);

// Starts a crash unless one runs (or a negative contact counter protects the
// bike): the rider joint cut, the free feet where the pose had them, moving
// with the rider, crash_timer 512. 1 when started.
int bike_crash_start(Bike *bike);
// While riding: a rider torn off the frame (faster than 31 ft/s relative to
// it) or shaken hard (mean acceleration over four ticks above 1376 ft/s^2)
// crashes.
void bike_check_rider_crash(Bike *bike);
// The crash state of one tick, while crash_timer > 0 (the physics step calls
// it after bike_check_rider_crash).
void bike_crash_step(Bike *bike);
// The ropes that pull a crashed rider back onto the seat, and the low side's
// foot steered to its peg.
void bike_crash_recover(Bike *bike);
