// Race set-up: the one entry for starting any race (New Race, Time Trial,
// Playback, series events, the start-up race, "--warp" restarts and the race
// server's grid), the grid codes of the 40 slots, the robot roster, and the
// time-trial reset.
#pragma once
#include "game/race.h"

struct Bike;

// The program's own grid: the New Race gates, the start-up race, "--warp".
// Entries are GridCode values (game/config.h).
extern int g_grid[RACE_SLOTS];
void race_set_grid(const int codes[RACE_SLOTS]);
// Every slot GRID_EMPTY, slot 0 GRID_ROBOT when asked (start-up).
void race_clear_grid(int robot_in_first);
// Every code moves `by` slots on, the last ones round to the front.
void race_rotate_grid(int by);

// The robots: 80 rows, plates "20" to "99" (textures NULL when none).
constexpr int ROBOT_ROSTER_SIZE = 80;
struct RobotEntry {
    const char *number;
    const char *personality;
    const char *bike;
    const char *rider_texture, *head_texture, *bike_texture, *wheel_texture;
};
extern const RobotEntry g_robot_roster[ROBOT_ROSTER_SIZE];

// A bike name through the alias table (old model names to the ones made).
const char *race_bike_alias(const char *name);

// Sets up a race on a list of 40 grid codes, NULL for a time trial (the
// player alone, the ghost following). playback plays the chosen demo, record
// records one; time_limit in ticks (0: a race over laps); skill 0..2 picks
// the robots' lines. Passing g_net_participants sets up a network race.
// 1 when the race stands ready at its tick 0; 0 when its track could not be
// loaded (every slot empty, no track), with the reason on the message line.
int race_setup(const int *grid, int playback, int record, int time_limit, int laps, int skill);

// A time trial's attempt starts again: the ghosts are freed and the player
// stands just before the lap line.
void race_time_trial_reset();

// Stands a bike in its rest pose on the ground at (x, z), turned to heading
// (radians; 0 faces -z): lifted from the nearest vertex's height in steps of
// 0.25 ft until it is clear of the ground, at most RACE_LIFT_TRIES steps.
constexpr int RACE_LIFT_TRIES = 1024;
void race_place_bike(Bike *bike, float x, float z, float heading);
