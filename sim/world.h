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

// The race clock as the simulation reads it. The race code copies its clock
// in every tick (world_set_clock); sim cannot read the race itself.
struct SimClock {
    int tick;       // the race tick
    int start_tick; // the start of the race
    int ready_tick; // the ready signal before the start
};
extern SimClock g_sim_clock;
void world_set_clock(int tick, int start_tick, int ready_tick);

// Rider slots of a race, everywhere the same.
constexpr int SIM_RIDER_SLOTS = 40;
// A lap target not decided yet (a timed race before its time is up).
constexpr int SIM_LAP_UNDECIDED = 1000000;

// The live standings as the simulation reads them (the robots' lead, the
// finish rule of the gate step and the low-speed support): the race code
// copies them in whenever it updates them, since sim cannot read the race.
struct Bike;
struct SimStandings {
    const Bike *order[SIM_RIDER_SLOTS]; // leader first
    int count;
    int final_lap; // SIM_LAP_UNDECIDED while undecided
};
extern SimStandings g_sim_standings;
void world_set_standings(const Bike *const *order, int count, int final_lap);

// The race's finish as the simulation reads it: the tick at which the leader
// crossed the gate that ends the final lap, -1 while none has (also after
// world_create). The race code copies it in after each standings update; a
// rider finishes on the first lap it completes at or after that tick.
extern int g_sim_finish_tick;
void world_set_finish_tick(int tick);

// A contact record zeroed whole, with the mode, friction and the soft ERP and
// CFM of a spring constant k and damping c over one step:
// ERP = h k / (h k + c), CFM = 1 / (h k + c), h = SIM_STEP. A spring and
// damping of 0 or less (or not finite) give a limp contact (ERP 0, CFM 1).
void world_contact_init(dContact *contact, int mode, double mu, double k, double c);

// Starts ODE, then makes the world with gravity (0, -32, 0) ft/s^2 and the
// contact group (no collision space: contacts are found by our own code).
// 1 on success.
int world_create();
// Destroys the contact group; bikes may still be freed afterwards.
void world_destroy_contact_group();
// Destroys the world (and the contact group, when still there), then closes ODE.
void world_destroy();
