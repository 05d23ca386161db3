// The physics world of the race: the fixed step, the ODE world and the joint
// group that holds each step's contact and motor joints.
#pragma once
#include <ode/ode.h>

// One simulation step ("tick"): every race, physics, demo and network
// duration counts these.
constexpr double SIM_STEP = 1.0 / 128;

// The world and its per-step joint group; 0 outside world_create..world_destroy.
extern dWorldID g_world;
extern dJointGroupID g_contact_group;

// Starts ODE, then makes the world with gravity (0, -32, 0) ft/s^2 and the
// contact group (no collision space: contacts are found by our own code).
// 1 on success.
int world_create();
// Destroys the contact group; bikes may still be freed afterwards.
void world_destroy_contact_group();
// Destroys the world (and the contact group, when still there), then closes ODE.
void world_destroy();
