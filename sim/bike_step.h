// The bike's physics step: each tick, after the world step, the control
// inputs, setup and tuning become the forces, torques, joint motor settings
// and one-step joints (in g_contact_group) that the next world step applies.
// Joint motors serve as force generators: a target speed of +-1000 in the
// direction of the wanted force with that force as the motor's limit.
#pragma once
#include <ode/ode.h>

struct Bike;

// One tick of a bike. A bike driven from outside (active 0: a network or demo
// rider) only has the forces and torques of its bodies cleared.
void bike_step(Bike *bike, int active);

// The length of the frame body's linear velocity, ft/s.
float bike_frame_speed(const Bike *bike);

// Lean of a body in radians: 0 upright, the sign giving the side (positive
// when its up axis tilts to its left). Finite for every orientation,
// including the nose straight up or down.
float bike_body_lean(dBodyID body);

// Pushes the body's velocity toward target in the horizontal plane: no force
// within 0.25 ft/s, the whole max_force from 1.5 ft/s off, never vertical.
void bike_match_velocity_xz(dBodyID body, float max_force, const float target[3]);

// A rope between two body points (body space): a one-step soft contact that
// pulls them together when they are farther apart than length.
void bike_soft_link(dBodyID body_a, const float point_a[3], dBodyID body_b,
                    const float point_b[3], float length);

// A one-step angular motor (in g_contact_group) turning the body against the
// world about a world axis at the given speed, with at most max_force.
void bike_spin_motor(dBodyID body, const dReal axis[3], float velocity, float max_force);

// Torque t about the steering axis: on the front wheel, and back on the frame.
void bike_apply_steer_torque(Bike *bike, float t);
// The front wheel's heading error (radians): the angle between where the
// wheel points and where it travels; 0 below 1 ft/s.
float bike_steer_error(const Bike *bike);
// A rate command for the steering hinge that turns it toward the target
// angle, within -2/3..2/3.
float bike_steer_servo(const Bike *bike, float target);
// Takes the net force and torque that the bike's joints put into the bike as
// a whole in the last world step back off the frame.
void bike_cancel_joint_reactions(Bike *bike);
