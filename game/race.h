// The race: its clock and the 40 rider slots, the live standings made from
// every bike's gate-crossing log, the lap decisions of a timed race, the
// cut-track penalties, the final classification and "@results.txt", and the
// lap-timing functions that read and write a bike's gate log. Race set-up and
// the time-trial reset are in game/race_setup.h.
#pragma once
#include "sim/seam/standings.h" // race_update_standings
#include "sim/world.h"

struct Bike;

constexpr int RACE_SLOTS = SIM_RIDER_SLOTS;
// A lap target not decided yet.
constexpr int RACE_LAP_UNDECIDED = SIM_LAP_UNDECIDED;
// The ready signal, 5 s into the race.
constexpr int RACE_READY_TICK = 640;
// Bounds on what a race from outside (the server, a demo file, a series) may
// ask, so that lap and gate arithmetic never reaches the undecided sentinel
// or overflows: laps, the duration in ticks (a day) and a gate index.
constexpr int RACE_LAPS_MAX = 1000;
constexpr int RACE_TIME_LIMIT_MAX = 24 * 3600 * 128;
constexpr int RACE_GATE_MAX = 1 << 20;
// The section average when nobody rode the section cleanly: 60 s.
constexpr int RACE_SECTION_DEFAULT = 7680;
// The allowance on a section average before a cut is penalised: 1 s.
constexpr int RACE_CUT_ALLOWANCE = 128;

enum DriverKind {
    DRIVER_LOCAL = 0,  // this player
    DRIVER_REMOTE = 1, // a network peer or a demo rider; also an empty slot
    DRIVER_ROBOT = 2
};

// One place in the standings. In the live order the tick is that of the
// bike's last passed gate (0 when none); in the final classification that of
// its last crossed gate plus its penalty.
struct RaceOrderEntry {
    int slot;
    int gates;
    int tick;
};

struct RaceState {
    int tick;        // current tick
    int ready_tick;  // the start sequence shows ready
    int start_tick;  // the gate drop
    int time_limit;  // duration in ticks; 0 = a race over a number of laps
    int laps;
    int halfway_lap; // RACE_LAP_UNDECIDED until a timed race decides it
    int final_lap;   // likewise; riders finish after this lap
    Bike *riders[RACE_SLOTS]; // NULL = empty slot
    DriverKind driver[RACE_SLOTS];
    RaceOrderEntry order[RACE_SLOTS]; // live standings
    int order_count;
};
extern RaceState g_race;

// The final classification; g_race_results_final freezes the standings until
// the next set-up.
extern RaceOrderEntry g_race_results[RACE_SLOTS];
extern int g_race_results_count;
extern int g_race_results_final;

// ---- The clock ----

// Every change of the race tick goes through these, so the simulation and the
// terrain see the same clock.
void race_set_tick(int tick);
void race_advance_tick();
// A demo's or the server's race format: duration and laps held to their
// bounds; the start tick as given.
void race_set_format(int time_limit, int laps, int start_tick);

// ---- Rider slots ----

// Puts a bike into a slot (NULL empties it); another bike there is freed.
void race_set_rider(int slot, Bike *bike, DriverKind driver);
// Frees the slot's bike; the slot becomes empty (DRIVER_REMOTE) and leaves
// the standings.
void race_free_rider(int slot);
// Every slot freed, with the log lines of shutdown and set-up.
void race_free_all_riders();

// ---- Lap timing (the course of g_gates: F first-lap gates, then laps of P) ----

// The tick of the bike's crossing of gate n; -1 when n is outside its log.
int race_gate_tick(const Bike *bike, int n);
int race_gates_passed(const Bike *bike);
// The tick of the last gate the bike crossed (a missed one skipped); 0 when
// none.
int race_last_crossing(const Bike *bike);
// Grows the log with -1 entries to n + 1 entries and stores the tick at n.
// 0 (nothing stored) when n is negative or beyond RACE_GATE_MAX or the log
// cannot grow.
int race_record_gate(Bike *bike, int n, int tick);
// Gates passed becomes n (held to 0..RACE_GATE_MAX), the log is cut to at most n entries
// and the rider-down state cleared; moving back clears the finish.
void race_rewind_gates(Bike *bike, int n);
// Laps completed by a rider who passed this many gates; 0 without a course.
int race_laps_of_gates(int gates);
int race_lap_progress(const Bike *bike);
// Lap n in ticks (n < 0: the last completed lap): 0 without a course, for
// lap 0, a lap not completed or a missing crossing. Lap 1 counts from the
// start tick.
int race_lap_ticks(const Bike *bike, int n);
// The same in seconds.
float race_lap_time(const Bike *bike, int n);
// The fastest of laps 2 .. completed (lap 1 holds the start): the smallest
// positive lap time, the earlier lap on a tie; 0 when none.
int race_best_lap(const Bike *bike);
// 1 once the rider has completed a lap at or after the leader's finish of
// the final lap (latched in the bike).
int race_rider_finished(Bike *bike);

// ---- Rules ----

// Mean ticks the riders of the live order took, cleanly, from the crossing of
// gate start (-1: the race's tick 0) to that of gate end; sections of a
// normal lap count in every lap. RACE_SECTION_DEFAULT when nobody did.
int race_section_average(int start, int end);
// Ticks a rider is short of the section averages (plus the allowance) over
// every stretch of gates it missed; 0 when it cut nothing.
int race_cut_penalty(const Bike *bike);
// More gates first, then the earlier tick, then the lower slot.
int race_compare_order(const void *a, const void *b);
// The standings may change again (demo seeking back past the finish).
void race_reopen_results();

// Writes the results of the final classification: the header with the date
// given (calendar seconds), the table and every finished rider's gate times,
// CR LF lines, through a temporary renamed into place. 1 when written; else
// the reason on the message line.
int race_write_results(const char *name, long date);
