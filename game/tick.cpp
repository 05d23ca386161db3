// The simulation tick.
#include "game/tick.h"

#include <cmath>
#include <cstdio>

#include "assets/mem.h"
#include "assets/msg.h"
#include "assets/sort.h"
#include "game/demo.h"
#include "game/net.h"
#include "game/race.h"
#include "game/race_setup.h"
#include "game/snapshot.h"
#include "sim/bike.h"
#include "sim/bike_controls.h"
#include "sim/bike_step.h"
#include "sim/collide.h"
#include "sim/engine_sound.h"
#include "sim/engine_synth.h"
#include "sim/riderstate.h"
#include "sim/robot.h"
#include "sim/robot_gate.h"
#include "sim/roost.h"
#include "sim/world.h"
#include "terrain/statue.h"
#include "terrain/track_files.h"

int g_time_trial;
int g_time_trial_best, g_time_trial_last;
int g_false_start_hold;
float g_start_position[3];
float g_start_gate_drop[START_GATE_MAX];

// A remote rider heard from within this long still collides (seconds).
constexpr double HEARD_RECENTLY = 1.0;
// A racing client moves a silent rider on by at most this many ticks.
constexpr int EXTRAPOLATE_MAX = 64;
// Start gates fall until 10 s after the start, eight times their height a
// second, swinging through 3 pi / 16 radians.
constexpr double GATE_FALL_TIME = 10.0;
constexpr double GATE_FALL_RATE = 8.0;
constexpr float GATE_SWING = (float)(3 * M_PI / 16);
// A rider 3 ft off its grid spot before the start has jumped it.
constexpr float FALSE_START_DISTANCE_SQUARED = 9;

void sim_set_time_trial(int on)
{
    g_time_trial = on ? 1 : 0;
    if (on)
        g_time_trial_best = g_time_trial_last = 0;
}

void sim_clear_last_lap()
{
    g_time_trial_last = 0;
}

void sim_set_start_position(const float position[3])
{
    for (int i = 0; i < 3; i++)
        g_start_position[i] = position[i];
}

void sim_clear_false_start()
{
    g_false_start_hold = 0;
}

void sim_raise_start_gates()
{
    for (float &drop : g_start_gate_drop)
        drop = 1.0f;
}

int sim_compare_speed(const void *a, const void *b)
{
    float va = bike_frame_speed(*(Bike *const *)a), vb = bike_frame_speed(*(Bike *const *)b);
    return va > vb ? -1 : va < vb ? 1 : 0;
}

static int online()
{
    return g_net_socket != -1;
}

static int heard_recently(int slot)
{
    return (g_race.tick - g_net_rider_tick[slot]) * SIM_STEP < HEARD_RECENTLY;
}

// ---- Before the world step ----

// Remote riders brought to the present: a watching client shows them from
// their history, a racing client moves them on from their last state.
static void remote_riders_to_present()
{
    for (int slot = 0; slot < RACE_SLOTS; slot++) {
        Bike *b = g_race.riders[slot];
        if (!b || g_race.driver[slot] != DRIVER_REMOTE)
            continue;
        if (g_net_grid_slot == NET_NONE) {
            uint8_t state[RIDERSTATE_SIZE];
            net_history_sample(slot, b, state, g_race.tick - NET_HISTORY_DELAY);
            riderstate_unpack(b, state, RIDERSTATE_SIZE, RIDERSTATE_VERSION, 1);
            continue;
        }
        int silent = g_race.tick - g_net_rider_tick[slot];
        if (silent > 0)
            bike_extrapolate(b, silent < EXTRAPOLATE_MAX ? silent : EXTRAPOLATE_MAX);
    }
}

// Every rider's roost, the order turning by one place each tick so that no
// rider always has the first pick of the pool. Bikes simulated here reuse the
// wheel contacts the collision pass just found.
static void throw_roost()
{
    int slots[RACE_SLOTS], n = 0;
    for (int slot = 0; slot < RACE_SLOTS; slot++)
        if (g_race.riders[slot])
            slots[n++] = slot;
    if (!n)
        return;
    int first = (g_race.tick % n + n) % n;
    for (int i = 0; i < n; i++) {
        int slot = slots[(first + i) % n];
        bike_roost(g_race.riders[slot], g_race.driver[slot] != DRIVER_REMOTE);
    }
}

// The tick's contact joints: every locally simulated bike against the ground
// and the track objects, then the pairs of bikes, faster bike first.
static void collide()
{
    Bike *list[RACE_SLOTS];
    int n = 0;
    if (!online()) {
        for (int slot = 0; slot < RACE_SLOTS; slot++) {
            Bike *b = g_race.riders[slot];
            if (!b)
                continue;
            if (g_race.driver[slot] == DRIVER_REMOTE) {
                bike_collide_remote(b);
                continue;
            }
            statue_collide_bike(b);
            list[n++] = b;
        }
        sort_heap(list, n, sizeof(Bike *), sim_compare_speed);
        for (int i = 0; i < n; i++)
            for (int j = i + 1; j < n; j++)
                bike_collide_bikes(list[i], list[j], 0);
        return;
    }
    for (int slot = 0; slot < RACE_SLOTS; slot++) {
        Bike *b = g_race.riders[slot];
        if (b && g_race.driver[slot] == DRIVER_REMOTE && heard_recently(slot)) {
            bike_collide_remote(b);
            list[n++] = b;
        }
    }
    Bike *own = g_net_client_id < RACE_SLOTS ? g_race.riders[g_net_client_id] : nullptr;
    if (!own)
        return;
    statue_collide_bike(own);
    if (g_net_grid_slot == NET_NONE)
        return;
    sort_heap(list, n, sizeof(Bike *), sim_compare_speed);
    for (int i = 0; i < n; i++)
        bike_collide_bikes(own, list[i], 1);
}

// ---- After the world step ----

// Online, a local rider who leaves its grid spot before the start is held
// until 15 s after it.
static void false_start_rule(Bike *b)
{
    if (g_false_start_hold > 0) {
        g_false_start_hold--;
        bike_set_front_brake(b, 1);
        bike_set_rear_brake(b, 1);
        bike_set_back_up(b, 0);
        bike_set_clutch(b, 0);
        bike_set_throttle(b, 0);
        bike_set_dab(b, 1);
        return;
    }
    if (g_race.tick > g_race.start_tick)
        return;
    const dReal *p = dBodyGetPosition(bike_get_frame_body(b));
    float d2 = 0;
    for (int i = 0; i < 3; i++) {
        float d = (float)p[i] - g_start_position[i];
        d2 += d * d;
    }
    if (d2 >= FALSE_START_DISTANCE_SQUARED) {
        g_false_start_hold = SIM_FALSE_START_TICKS + (g_race.start_tick - g_race.tick);
        msg_add_line("15 second false start penalty");
    }
}

static void drive_riders()
{
    for (int slot = 0; slot < RACE_SLOTS; slot++) {
        Bike *b = g_race.riders[slot];
        if (!b)
            continue;
        DriverKind driver = g_race.driver[slot];
        if (driver == DRIVER_ROBOT)
            robot_step(b);
        if (online() && driver == DRIVER_REMOTE)
            bike_disable(b);
        if (online() && driver == DRIVER_LOCAL)
            false_start_rule(b);
        bike_step(b, driver != DRIVER_REMOTE);
        // A played rider's gate step waits for its frame (sim_play_demo_frame).
        if (driver == DRIVER_LOCAL || (!online() && driver == DRIVER_ROBOT))
            robot_gate_step(b);
    }
}

// The demo's next frame holds the state its rider had after this tick's
// step, so it is shown, and offline passed through the gate step, before
// the tick moves on: the replayed crossings keep the ticks they were made at.
void sim_play_demo_frame()
{
    demo_play_frame();
    if (online())
        return;
    for (int slot = 0; slot < RACE_SLOTS; slot++)
        if (g_race.riders[slot] && g_race.driver[slot] == DRIVER_REMOTE)
            robot_gate_step(g_race.riders[slot]);
}

// A start gate swung to its drop value.
static void tilt_start_gate(int g)
{
    Statue *s = (Statue *)mem_array_at(&g_statues, g_gates.start_statue[g]);
    if (s)
        statue_tilt(s, g_start_gate_drop[g] * GATE_SWING);
}

// Start gates stand until the start, then swing down, except while a bike
// leans on one.
static void drop_start_gates()
{
    if (g_race.tick * SIM_STEP > g_race.start_tick * SIM_STEP + GATE_FALL_TIME)
        return;
    for (int g = 0; g < g_gates.start_count; g++) {
        Statue *s = (Statue *)mem_array_at(&g_statues, g_gates.start_statue[g]);
        if (!s || !(g_start_gate_drop[g] > 0))
            continue;
        if (g_race.tick > g_race.start_tick) {
            if (s->contact_tick == g_race.tick)
                continue;
            float drop = g_start_gate_drop[g] - (float)(SIM_STEP * GATE_FALL_RATE);
            g_start_gate_drop[g] = drop > 0 ? drop : 0;
        }
        tilt_start_gate(g);
    }
}

void sim_settle_start_gates()
{
    // The ticks after the start tick that have dropped them so far.
    long long falls = (long long)g_race.tick - 1 - g_race.start_tick;
    float drop = falls <= 0 ? 1.0f : (float)(1 - falls * SIM_STEP * GATE_FALL_RATE);
    for (int g = 0; g < g_gates.start_count; g++) {
        g_start_gate_drop[g] = drop > 0 ? drop : 0;
        tilt_start_gate(g);
    }
}

// ---- The time trial ----

// A time-trial lap: from the lap line (gate F - 1) round to it again (gate
// F + P - 1); 0 when a crossing of the lap is missing.
static int trial_lap_ticks(const Bike *b)
{
    const int first = g_gates.first_lap_count, per_lap = g_gates.normal_lap_count;
    if (first <= 0 || per_lap <= 0)
        return 0;
    for (int m = first - 1; m <= first + per_lap - 1; m++)
        if (race_gate_tick(b, m) < 0)
            return 0;
    return race_gate_tick(b, first + per_lap - 1) - race_gate_tick(b, first - 1);
}

static void note_lap(int ticks)
{
    if (ticks > 0 && (g_time_trial_best == 0 || ticks < g_time_trial_best))
        g_time_trial_best = ticks;
}

// A recorded rider of the fastest lap comes back in the slot as a ghost,
// stood at the lap line, played by the demo.
static void make_ghost(int slot, const DemoRider *r, int line)
{
    Bike *b = bike_create(race_bike_alias(r->bike), slot, r->number, r->gear, r->helmet,
                          r->bike_graphics, r->wheel_graphics);
    race_set_rider(slot, b, DRIVER_REMOTE);
    engine_sound_load(&g_engine_synths[slot], b, nullptr);
    bike_disable(b);
    race_rewind_gates(b, line);
}

// The player completed a lap: the ghosts go, the lap is timed and kept when
// it is the fastest, and the next attempt starts from the lap line.
void sim_time_trial_next_lap()
{
    Bike *player = g_race.riders[0], *ghost = g_race.riders[1];
    int player_gates = race_gates_passed(player);
    int ghost_gates = ghost ? race_gates_passed(ghost) : -1;
    demo_play_close();
    // A lap whose recording was lost has no demo to keep.
    int recorded = demo_record_stop();
    for (int slot = 1; slot < RACE_SLOTS; slot++)
        race_free_rider(slot);
    if (g_gates.checkpoint_count <= 0)
        return;
    int lap = trial_lap_ticks(player);
    note_lap(lap);
    g_time_trial_last = lap;
    // Only a whole lap is kept: the run-up to the line is no lap at all.
    if (recorded && lap > 0 &&
        (!demo_fastest_lap_stored() || (ghost_gates < player_gates && player_gates >= 0)))
        demo_keep_fastest_lap();
    int line = g_gates.first_lap_count - 1 > 0 ? g_gates.first_lap_count - 1 : 0;
    int ghosts = demo_play_open() ? g_demo_rider_count : 0;
    demo_record_start();
    for (int i = 0; i < ghosts && i + 1 < RACE_SLOTS; i++)
        make_ghost(i + 1, &g_demo_riders[i], line);
    race_rewind_gates(player, line);
    robot_gate_step(player);
    race_update_standings();
}

static void time_trial_step(int player_progress, int ghost_progress)
{
    Bike *player = g_race.riders[0], *ghost = g_race.riders[1];
    if (ghost && ghost_progress >= 0 && race_lap_progress(ghost) != ghost_progress)
        note_lap(trial_lap_ticks(ghost));
    if (player && player_progress >= 0 && race_lap_progress(player) != player_progress)
        sim_time_trial_next_lap();
}

// ---- The tick ----

void sim_tick()
{
    if (online())
        remote_riders_to_present();
    int player_progress = -1, ghost_progress = -1;
    if (g_time_trial) {
        if (g_race.riders[0])
            player_progress = race_lap_progress(g_race.riders[0]);
        if (g_race.riders[1])
            ghost_progress = race_lap_progress(g_race.riders[1]);
    }
    collide();
    throw_roost();
    if (online())
        for (int slot = 0; slot < RACE_SLOTS; slot++)
            if (g_race.riders[slot] && g_race.driver[slot] == DRIVER_REMOTE)
                bike_save_velocities(g_race.riders[slot]);
    dWorldStep(g_world, SIM_STEP);
    dJointGroupEmpty(g_contact_group);
    if (online())
        for (int slot = 0; slot < RACE_SLOTS; slot++)
            if (g_race.riders[slot] && g_race.driver[slot] == DRIVER_REMOTE)
                bike_restore_velocities(g_race.riders[slot]);
    drive_riders();
    roost_step();
    drop_start_gates();
    sim_play_demo_frame();
    race_advance_tick();
    demo_record_frame();
    if (g_time_trial)
        time_trial_step(player_progress, ghost_progress);
}
