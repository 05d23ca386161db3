// One simulation step of the whole race, in its fixed order: remote riders
// brought to the present, contacts, the world step, every rider driven and
// checked at the gates, start gates falling, the demo's riders shown their
// next frame and checked at the gates, the tick counted, the frame recorded,
// and the time trial's lap change with its ghost.
#pragma once
#include "terrain/gates.h"

struct Bike;

// A time trial: the player alone against the ghost of the fastest lap. The
// best and last lap in ticks, 0 = none.
extern int g_time_trial;
extern int g_time_trial_best, g_time_trial_last;
// Race set-up: whether this race is a time trial; a new one has no laps yet.
void sim_set_time_trial(int on);
// The attempt starts again: no last lap.
void sim_clear_last_lap();

// The player completed a time-trial lap (the tick calls it when the
// player's lap count changed in its step): the ghosts are freed, the lap is
// timed, a whole lap kept as "fastlap.vddemo" when it is the first or ended
// ahead of the ghost, the fastest lap's riders come back as the ghosts
// (slots 1 on) playing it, the next lap is recorded and the gates of
// player and ghosts are rewound to the lap line.
void sim_time_trial_next_lap();

// Network races: while above 0 the local rider's controls are held (ticks).
extern int g_false_start_hold;
// The local bike's grid position, set by race set-up.
extern float g_start_position[3];
void sim_set_start_position(const float position[3]);
void sim_clear_false_start();
// Ticks a false start is held for beyond the start: 15 s.
constexpr int SIM_FALSE_START_TICKS = 1920;

// Per start gate: how far up it stands, 1 raised, 0 down.
extern float g_start_gate_drop[START_GATE_MAX];
void sim_raise_start_gates();
// Every start gate where the race's tick puts it, as if no bike had leaned
// on one (a demo seek jumps over the ticks that drop them).
void sim_settle_start_gates();

// Bikes by the speed of their frame, faster first; equal speeds are equal.
// Elements are Bike pointers.
int sim_compare_speed(const void *a, const void *b);

// The demo's next frame shown to the riders it plays and, offline, their
// gate step, all before the tick is counted: the part of the tick that
// demo seeking repeats for the frames it passes.
void sim_play_demo_frame();

// Advances the race by one step of SIM_STEP.
void sim_tick();
