// The race state and its rules: standings, lap decisions, penalties, the
// final classification, the results file and lap timing.
#include "game/race.h"

#include <climits>
#include <cstring>
#include <ctime>

#include "assets/file.h"
#include "assets/msg.h"
#include "assets/sort.h"
#include "game/demo.h"
#include "game/net.h"
#include "game/series.h"
#include "platform/log.h"
#include "sim/bike.h"
#include "sim/bike_controls.h"
#include "sim/engine_synth.h"
#include "sim/robot_gate.h"
#include "terrain/gates.h"
#include "terrain/terrain.h"
#include "terrain/track_files.h"

static_assert(RACE_SLOTS == NET_SLOTS && RACE_SLOTS == ENGINE_SLOTS);

// Every slot empty, which is a remote slot without a bike.
static RaceState empty_race()
{
    RaceState r = {};
    for (DriverKind &d : r.driver)
        d = DRIVER_REMOTE;
    r.ready_tick = RACE_READY_TICK;
    r.halfway_lap = r.final_lap = RACE_LAP_UNDECIDED;
    return r;
}

RaceState g_race = empty_race();
RaceOrderEntry g_race_results[RACE_SLOTS];
int g_race_results_count;
int g_race_results_final;

// ---- The course ----

// A course with laps: the gates loader keeps checkpoints only with both lap
// lists, but the counts are checked where they divide.
static int has_course()
{
    return g_gates.checkpoint_count > 0 && g_gates.first_lap_count > 0 &&
           g_gates.normal_lap_count > 0;
}

// The gate that ends lap k (k >= 1): F - 1 + (k - 1) P, held to the int range.
static int lap_end_gate(long long lap)
{
    long long gate =
        g_gates.first_lap_count - 1 + (lap - 1) * (long long)g_gates.normal_lap_count;
    return gate > INT_MAX ? INT_MAX : gate < 0 ? 0 : (int)gate;
}

// 1 when gate n closes a lap.
static int is_lap_end(int n)
{
    int k = n + 1 - g_gates.first_lap_count;
    return k >= 0 && k % g_gates.normal_lap_count == 0;
}

// ---- The clock ----

static void publish_clock()
{
    world_set_clock(g_race.tick, g_race.start_tick, g_race.ready_tick);
    terrain_set_tick(g_race.tick);
}

void race_set_tick(int tick)
{
    g_race.tick = tick;
    publish_clock();
}

void race_advance_tick()
{
    race_set_tick(g_race.tick + 1);
}

void race_set_format(int time_limit, int laps, int start_tick)
{
    g_race.time_limit = time_limit < 0 ? 0 : time_limit > RACE_TIME_LIMIT_MAX ? RACE_TIME_LIMIT_MAX
                                                                              : time_limit;
    g_race.laps = laps < 0 ? 0 : laps > RACE_LAPS_MAX ? RACE_LAPS_MAX : laps;
    g_race.start_tick = start_tick;
    publish_clock();
}

// ---- Rider slots ----

static const Bike *leader()
{
    return g_race.order_count > 0 ? g_race.riders[g_race.order[0].slot] : nullptr;
}

// The tick at which the leader crossed the line of the final lap; -1 while
// it has not.
static int finish_tick()
{
    const Bike *first = leader();
    if (!first || !has_course())
        return -1;
    int last = g_race.final_lap <= 0 ? 0 : lap_end_gate(g_race.final_lap);
    return race_gates_passed(first) > last ? race_gate_tick(first, last) : -1;
}

// The simulation's copy of the standings; it must never keep a freed bike.
static void publish_standings()
{
    const Bike *order[RACE_SLOTS];
    for (int i = 0; i < g_race.order_count; i++)
        order[i] = g_race.riders[g_race.order[i].slot];
    world_set_standings(order, g_race.order_count, g_race.final_lap);
    world_set_finish_tick(finish_tick());
}

void race_set_rider(int slot, Bike *bike, DriverKind driver)
{
    if (slot < 0 || slot >= RACE_SLOTS)
        return;
    if (g_race.riders[slot] != bike)
        race_free_rider(slot);
    g_race.riders[slot] = bike;
    g_race.driver[slot] = bike ? driver : DRIVER_REMOTE;
}

void race_free_rider(int slot)
{
    if (slot < 0 || slot >= RACE_SLOTS)
        return;
    engine_synth_free(&g_engine_synths[slot]);
    bike_free(g_race.riders[slot]);
    g_race.riders[slot] = nullptr;
    g_race.driver[slot] = DRIVER_REMOTE;
    int kept = 0;
    for (int i = 0; i < g_race.order_count; i++)
        if (g_race.order[i].slot != slot)
            g_race.order[kept++] = g_race.order[i];
    g_race.order_count = kept;
    publish_standings();
}

void race_free_all_riders()
{
    kora_log("Deallocating bikes\n");
    for (int i = 0; i < RACE_SLOTS; i++)
        race_free_rider(i);
    g_race.order_count = 0;
    publish_standings();
    kora_log("Finished deallocating bikes\n");
}

// ---- Lap timing ----

int race_gate_tick(const Bike *b, int n)
{
    return robot_gate_tick(b, n);
}

int race_gates_passed(const Bike *b)
{
    return b->next_crossing;
}

int race_record_gate(Bike *b, int n, int tick)
{
    if (n < 0 || n >= RACE_GATE_MAX)
        return 0;
    return robot_gate_record(b, n, tick);
}

void race_rewind_gates(Bike *b, int n)
{
    n = n < 0 ? 0 : n > RACE_GATE_MAX ? RACE_GATE_MAX : n;
    if (n < b->next_crossing)
        b->finished = 0;
    if (b->crossing_ticks.count > n)
        b->crossing_ticks.count = n;
    b->next_crossing = n;
    b->down_flag = 0;
}

int race_laps_of_gates(int gates)
{
    if (!has_course() || gates < g_gates.first_lap_count)
        return 0;
    return (gates - g_gates.first_lap_count) / g_gates.normal_lap_count + 1;
}

int race_lap_progress(const Bike *b)
{
    return race_laps_of_gates(race_gates_passed(b));
}

int race_lap_ticks(const Bike *b, int n)
{
    int completed = race_lap_progress(b);
    if (n < 0)
        n = completed;
    if (n == 0 || n > completed)
        return 0;
    int end = race_gate_tick(b, lap_end_gate(n));
    int start = n == 1 ? g_race.start_tick : race_gate_tick(b, lap_end_gate(n - 1));
    if (end < 0 || (n > 1 && start < 0))
        return 0;
    return end - start;
}

float race_lap_time(const Bike *b, int n)
{
    return (float)(race_lap_ticks(b, n) * SIM_STEP);
}

int race_best_lap(const Bike *b)
{
    int best = 0, best_ticks = 0;
    int completed = race_lap_progress(b);
    for (int lap = 2; lap <= completed; lap++) {
        int t = race_lap_ticks(b, lap);
        if (t > 0 && (best == 0 || t < best_ticks)) {
            best = lap;
            best_ticks = t;
        }
    }
    return best;
}

int race_rider_finished(Bike *b)
{
    if (b->finished)
        return 1;
    // A rider who has not completed a lap has not finished, whatever the
    // leader did.
    int completed = race_lap_progress(b);
    int leader_done = finish_tick();
    if (!completed || leader_done < 0)
        return 0;
    int own = race_gate_tick(b, lap_end_gate(completed));
    if (own < 0 || own < leader_done)
        return 0;
    b->finished = 1;
    return 1;
}

// ---- Rules ----

static int online()
{
    return g_net_socket != -1;
}

// A client without a grid slot only watches: its own rider counts for nothing.
static int watching_own(int slot)
{
    return online() && g_net_grid_slot == NET_NONE && g_race.driver[slot] == DRIVER_LOCAL;
}

// The ticks from gate start (-1: tick 0) to gate end, when both were crossed
// with every gate between and the time is not negative.
static int clean_section(const Bike *b, int start, int end, int *ticks)
{
    int from = start < 0 ? 0 : race_gate_tick(b, start);
    int to = race_gate_tick(b, end);
    if (from < 0 || to < 0)
        return 0;
    for (int m = start + 1; m < end; m++)
        if (race_gate_tick(b, m) < 0)
            return 0;
    *ticks = to - from;
    return *ticks >= 0;
}

int race_section_average(int start, int end)
{
    const int first = g_gates.first_lap_count, per_lap = g_gates.normal_lap_count;
    long long sum = 0;
    int riders = 0;
    for (int i = 0; i < g_race.order_count; i++) {
        int slot = g_race.order[i].slot;
        const Bike *b = g_race.riders[slot];
        if (!b || watching_own(slot))
            continue;
        int t;
        if (start < first || per_lap <= 0) {
            if (clean_section(b, start, end, &t)) {
                sum += t;
                riders++;
            }
            continue;
        }
        // A section of a normal lap: its place in the first counted lap, then
        // every lap after it.
        int s = first + (start - first) % per_lap;
        int e = end + s - start;
        long long own = 0;
        int times = 0;
        for (; e < race_gates_passed(b); s += per_lap, e += per_lap)
            if (clean_section(b, s, e, &t)) {
                own += t;
                times++;
            }
        if (times && own / times >= 0) {
            sum += own / times;
            riders++;
        }
    }
    return riders ? (int)(sum / riders) : RACE_SECTION_DEFAULT;
}

int race_cut_penalty(const Bike *b)
{
    long long penalty = 0;
    int last = 0, missed = 0;
    for (int m = 0; m < race_gates_passed(b); m++) {
        int t = race_gate_tick(b, m);
        if (t < 0) {
            missed++;
            continue;
        }
        if (missed) {
            int allowed = race_section_average(m - missed - 1, m) + RACE_CUT_ALLOWANCE;
            if (t - last < allowed)
                penalty += allowed - (t - last);
        }
        last = t;
        missed = 0;
    }
    return penalty > INT_MAX ? INT_MAX : (int)penalty;
}

int race_compare_order(const void *pa, const void *pb)
{
    const RaceOrderEntry *a = (const RaceOrderEntry *)pa, *b = (const RaceOrderEntry *)pb;
    if (a->gates != b->gates)
        return a->gates > b->gates ? -1 : 1;
    if (a->tick != b->tick)
        return a->tick < b->tick ? -1 : 1;
    return (a->slot > b->slot) - (a->slot < b->slot);
}

void race_reopen_results()
{
    g_race_results_final = 0;
}

// ---- The standings ----

static void build_live_order()
{
    int n = 0;
    for (int slot = 0; slot < RACE_SLOTS; slot++) {
        const Bike *b = g_race.riders[slot];
        if (!b)
            continue;
        int gates = race_gates_passed(b);
        g_race.order[n++] = {slot, gates, gates > 0 ? race_gate_tick(b, gates - 1) : 0};
    }
    sort_heap(g_race.order, n, sizeof(RaceOrderEntry), race_compare_order);
    g_race.order_count = n;
    publish_standings();
}

// A timed race decides its halfway lap at half time, and at the end of its
// time its final lap: the laps it runs on after the lap in progress.
static void decide_laps()
{
    const Bike *first = leader();
    if (!first)
        return;
    int leader_laps = race_lap_progress(first);
    if (g_race.halfway_lap == RACE_LAP_UNDECIDED && g_race.tick >= g_race.time_limit / 2)
        g_race.halfway_lap = leader_laps + 1;
    if (g_race.tick < g_race.time_limit)
        return;
    if (g_race.final_lap == RACE_LAP_UNDECIDED) {
        g_race.final_lap = leader_laps + g_race.laps + 1;
    } else {
        // The lap in progress at the time limit was already under way: a
        // rider crossed its line before the time was up.
        int line = g_race.final_lap == g_race.laps ? 0 : lap_end_gate(g_race.final_lap - g_race.laps);
        for (int i = 0; i < g_race.order_count; i++) {
            int t = race_gate_tick(g_race.riders[g_race.order[i].slot], line);
            if (t > 0 && t < g_race.time_limit) {
                g_race.final_lap++;
                break;
            }
        }
    }
    publish_standings();
}

// 1 when nobody who counts is still racing.
static int race_over()
{
    if (!g_race.order_count)
        return 0;
    for (int i = 0; i < g_race.order_count; i++) {
        int slot = g_race.order[i].slot;
        Bike *b = g_race.riders[slot];
        if (watching_own(slot))
            continue;
        // A peer silent for a second no longer holds the race open.
        if (online() && g_race.driver[slot] == DRIVER_REMOTE &&
            (g_race.tick - g_net_rider_tick[slot]) * SIM_STEP >= 1.0)
            continue;
        if (!race_rider_finished(b))
            return 0;
    }
    return 1;
}

int race_last_crossing(const Bike *b)
{
    for (int m = race_gates_passed(b) - 1; m >= 0; m--) {
        int t = race_gate_tick(b, m);
        if (t >= 0)
            return t;
    }
    return 0;
}

static void classify()
{
    int n = 0;
    for (int slot = 0; slot < RACE_SLOTS; slot++) {
        const Bike *b = g_race.riders[slot];
        if (!b)
            continue;
        RaceOrderEntry e = {slot, race_gates_passed(b), race_last_crossing(b)};
        long long penalty = race_cut_penalty(b);
        // A penalty longer than the rider's best lap costs that lap instead.
        int best = race_best_lap(b);
        if (best >= 2) {
            int lap = race_lap_ticks(b, best);
            while (lap > 0 && lap < penalty && e.gates > g_gates.first_lap_count) {
                e.gates -= g_gates.normal_lap_count;
                penalty -= lap;
            }
        }
        long long tick = e.tick + penalty;
        e.tick = tick > INT_MAX ? INT_MAX : (int)tick;
        g_race_results[n++] = e;
    }
    sort_heap(g_race_results, n, sizeof(RaceOrderEntry), race_compare_order);
    g_race_results_count = n;
}

void race_update_standings()
{
    if (g_race_results_final)
        return;
    build_live_order();
    decide_laps();
    if (!race_over())
        return;
    classify();
    Bike *winner = g_race_results_count ? g_race.riders[g_race_results[0].slot] : nullptr;
    // A demo played back keeps the results of the race it shows.
    if (winner && race_rider_finished(winner) && !demo_is_replay())
        race_write_results("@results.txt", (long)time(nullptr));
    g_race_results_final = 1;
    series_write_standings();
}

// ---- The results file ----

// Whole milliseconds of a tick count, never negative.
static void put_time(DataStream *s, long long ticks)
{
    long long ms = ticks > 0 ? ticks * 1000 / 128 : 0;
    file_printf(s, "%3d:%02d.%03d", (int)(ms / 60000), (int)(ms / 1000 % 60), (int)(ms % 1000));
}

static void put_gate_times(DataStream *s, const Bike *b)
{
    int gates = race_gates_passed(b);
    file_printf(s, "\r\n%d\r\n", gates);
    for (int m = 0; m < gates; m++) {
        int t = race_gate_tick(b, m);
        if (t < 0)
            file_printf(s, "%8d", -1);
        else
            file_printf(s, "%8.3f", (t - g_race.start_tick) * SIM_STEP);
        file_puts(s, is_lap_end(m) || m == gates - 1 ? "\r\n" : " ");
    }
}

int race_write_results(const char *name, long date)
{
    const char *shown = name[0] == '@' ? name + 1 : name;
    DataStream *s = file_open_atomic(name, "wb");
    if (!s) {
        msg_printf("Can't open '%.900s'\n", shown);
        return 0;
    }
    file_printf(s, "Time=%.2f|Laps=%d|Track=%s|Date=%ld\r\n", g_race.time_limit * SIM_STEP,
                g_race.laps, g_track_dir ? g_track_dir : "", date);
    file_printf(s, "%4s | %12s | %4s | %10s | %4s | %10s\r\n", "No.", "Bike", "Laps",
                "Total Time", "BLap", "Best Time");
    for (int i = 0; i < g_race_results_count; i++) {
        const RaceOrderEntry *e = &g_race_results[i];
        Bike *b = g_race.riders[e->slot];
        if (!b || !race_rider_finished(b))
            continue;
        file_printf(s, "%4s | %12s | %4d | ", bike_get_number(b), bike_get_model_name(b),
                    race_laps_of_gates(e->gates));
        put_time(s, (long long)e->tick - g_race.start_tick);
        int best = race_best_lap(b);
        file_printf(s, " | %4d | ", best);
        put_time(s, race_lap_ticks(b, best));
        file_puts(s, "\r\n");
    }
    for (int i = 0; i < g_race_results_count; i++) {
        Bike *b = g_race.riders[g_race_results[i].slot];
        if (b && race_rider_finished(b))
            put_gate_times(s, b);
    }
    if (!file_close(s)) {
        msg_printf("Can't write '%.900s'\n", shown);
        return 0;
    }
    return 1;
}
