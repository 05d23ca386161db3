// The gate step: crossings, finish, line recording, offers and robot statistics.
#include "sim/robot_gate.h"

#include <cmath>
#include <cstring>

#include "assets/msg.h"
#include "platform/log.h"
#include "sim/bike.h"
#include "sim/bike_step.h"
#include "sim/lines.h"
#include "sim/seam/standings.h"
#include "sim/world.h"
#include "terrain/gates.h"

// ---------------------------------------------------------------------------
// Crossings and segments

int robot_gate_entry(int c)
{
    const TimingGates &g = g_gates;
    if (c < 0 || g.checkpoint_count <= 0)
        return 0;
    if (c < g.first_lap_count)
        return g.lap_gates[c];
    return g.lap_gates[g.first_lap_count + (c - g.first_lap_count) % g.normal_lap_count];
}

static int starts_segment(int entry)
{
    return entry < GATE_NO_SEGMENT;
}

// 1 when crossing o ends a lap.
static int ends_lap(int o)
{
    int done = o + 1 - g_gates.first_lap_count;
    return done >= 0 && done % g_gates.normal_lap_count == 0;
}

int robot_gate_tick(const Bike *b, int n)
{
    const int *ticks = (const int *)mem_array_at(&b->crossing_ticks, n);
    return ticks ? *ticks : -1;
}

int robot_gate_record(Bike *b, int n, int tick)
{
    if (n < 0)
        return 0;
    const int missed = -1;
    while (b->crossing_ticks.count < n)
        if (!mem_array_push(&b->crossing_ticks, &missed))
            return 0;
    if (n < b->crossing_ticks.count) {
        ((int *)b->crossing_ticks.items)[n] = tick;
        return 1;
    }
    return mem_array_push(&b->crossing_ticks, &tick);
}

// 1 when every crossing from..to was made.
static int all_made(const Bike *b, int from, int to)
{
    for (int c = from < 0 ? 0 : from; c <= to; c++)
        if (robot_gate_tick(b, c) < 0)
            return 0;
    return 1;
}

// The last three segment starts up to and including crossing o (r2 = o) and
// their ticks; -1 and tick 0 where the race has none.
struct Boundaries {
    int r0, r1, r2;
    int t0, t1, t2;
};

static Boundaries boundaries(const Bike *b, int o)
{
    Boundaries d = {-1, -1, o, 0, 0, 0};
    for (int c = o - 1; c >= 0 && d.r0 < 0; c--)
        if (starts_segment(robot_gate_entry(c))) {
            if (d.r1 < 0)
                d.r1 = c;
            else
                d.r0 = c;
        }
    d.t0 = d.r0 < 0 ? 0 : robot_gate_tick(b, d.r0);
    d.t1 = d.r1 < 0 ? 0 : robot_gate_tick(b, d.r1);
    d.t2 = robot_gate_tick(b, d.r2);
    return d;
}

// ---------------------------------------------------------------------------
// The frame

static void frame_position(const Bike *b, float out[3])
{
    const dReal *p = dBodyGetPosition(b->bodies[BODY_FRAME]);
    out[0] = (float)p[0];
    out[1] = (float)p[1];
    out[2] = (float)p[2];
}

// A point of the rider's path; its speed negative while neither wheel touches.
static LinePoint path_point(const Bike *b)
{
    LinePoint p;
    frame_position(b, &p.x);
    p.speed = bike_frame_speed(b);
    if (!(b->front_contact.depth > 0) && !(b->rear_contact.depth > 0))
        p.speed = std::copysign(p.speed, -1.0f);
    p.lean_angle = bike_body_lean(b->bodies[BODY_FRAME]);
    return p;
}

float robot_line_progress(const Bike *b)
{
    const GrowArray &line = b->robot.own_line;
    const LinePoint *pts = (const LinePoint *)line.items;
    int n = line.count, top = b->robot.line_cursor - 1;
    if (top >= n)
        top = n - 1;
    if (top < 0)
        return 0;
    float p[3];
    frame_position(b, p);
    const dReal *r = dBodyGetRotation(b->bodies[BODY_FRAME]);
    float f[3] = {(float)-r[2], (float)-r[6], (float)-r[10]};
    auto ahead = [&](int i) {
        return (pts[i].x - p[0]) * f[0] + (pts[i].y - p[1]) * f[1] + (pts[i].z - p[2]) * f[2];
    };
    int i = top;
    while (i >= 0 && !(ahead(i) < 0))
        i--;
    if (i < 0)
        return 0;
    float x = (float)(i + 1), ei = ahead(i);
    if (i + 1 < n) {
        float ej = ahead(i + 1);
        if (ej > 0)
            x += std::fmin(std::fmax(-ei / (ej - ei), 0.0f), 1.0f);
    }
    return x;
}

static int round_index(float x)
{
    return (int)std::floor(x + 0.5f);
}

// ---------------------------------------------------------------------------
// What the library learns at a segment start

static void charge_ring(RobotState *r, int s)
{
    lines_charge(lines_library_segment(s), r->line_ring[s & 3]);
    r->line_ring[s & 3] = 0;
}

// Segment S (crossing o) has just begun: a human's recording of segment
// S - 1 is offered with its time and that of S - 1 and S together.
static void offer_recording(Bike *b, int s, const Boundaries &d)
{
    RobotState *r = &b->robot;
    if (!all_made(b, d.r0, d.r2))
        return;
    int k = (s - 1) & 1, index = lines_library_segment(s - 1);
    const GrowArray *rec = &r->record_buffers[k];
    if (rec->count == 0 || (r->record_invalid & (1 << k))) {
        if (g_verbose)
            kora_log("auto pilot: %d canceled\n", index);
        return;
    }
    lines_offer(index, (const LinePoint *)rec->items, rec->count, d.t1 - d.t0, d.t2 - d.t0);
}

static float distance2_to_line(const float f[3], const LinePoint &p, const LinePoint &q)
{
    float d[3] = {q.x - p.x, q.y - p.y, q.z - p.z};
    float e[3] = {f[0] - p.x, f[1] - p.y, f[2] - p.z};
    float dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    float ee = e[0] * e[0] + e[1] * e[1] + e[2] * e[2];
    if (!(dd > 1e-12f))
        return ee;
    float de = d[0] * e[0] + d[1] * e[1] + d[2] * e[2];
    return ee - de * de / dd;
}

// A robot's run at the start of segment S: on its line and up to its speed,
// the line of S - 1 is credited; off it, the line of S is charged.
static void judge_run(Bike *b, int s, const Boundaries &d)
{
    RobotState *r = &b->robot;
    const GrowArray &line = r->own_line;
    int n = line.count, ok = 0;
    if (n > 0) {
        int k = round_index(robot_line_progress(b));
        int kp = k - 1 < 0 ? 0 : k - 1 >= n ? n - 1 : k - 1;
        int kq = k < 0 ? 0 : k >= n ? n - 1 : k;
        const LinePoint &p = ((const LinePoint *)line.items)[kp];
        const LinePoint &q = ((const LinePoint *)line.items)[kq];
        float f[3];
        frame_position(b, f);
        float v = bike_frame_speed(b) * 0.9375f;
        ok = distance2_to_line(f, p, q) <= 16 && (std::fabs(p.speed) >= v || std::fabs(q.speed) >= v);
    }
    if (ok && !all_made(b, d.r0 + 1, d.r1))
        ok = 0;
    if (ok) {
        if (all_made(b, d.r0, d.r2))
            lines_credit(lines_library_segment(s - 1), r->line_ring[(s - 1) & 3], d.t1 - d.t0,
                         d.t2 - d.t0);
        return;
    }
    charge_ring(r, s);
    memset(r->line_ring, 0, sizeof r->line_ring);
}

static void empty_recordings(RobotState *r)
{
    r->record_buffers[0].count = r->record_buffers[1].count = 0;
}

static void segment_start(Bike *b, int o, int offset)
{
    RobotState *r = &b->robot;
    int s = robot_segment_of_crossing(o);
    Boundaries d = boundaries(b, o);
    if (r->personality == 0) {
        if (offset != 0) {
            empty_recordings(r);
            return;
        }
        if (s >= 1 && g_line_library)
            offer_recording(b, s, d);
        int next = (s + 1) & 1;
        r->record_buffers[next].count = 0;
        r->record_invalid &= ~(1 << next);
        return;
    }
    if (s >= 1 && g_line_library)
        judge_run(b, s, d);
    empty_recordings(r);
}

// ---------------------------------------------------------------------------
// The step

// The rider went down: the lines in use are charged, that of the last
// segment too when it ended less than a second ago.
static void charge_going_down(Bike *b, int s)
{
    RobotState *r = &b->robot;
    charge_ring(r, s);
    if (b->next_crossing >= 1) {
        int last = robot_gate_tick(b, b->next_crossing - 1);
        if (last >= 0 && (g_sim_clock.tick - last) * SIM_STEP < 1)
            charge_ring(r, robot_segment_of_crossing(b->next_crossing - 1));
    }
    memset(r->line_ring, 0, sizeof r->line_ring);
}

// 1 when the front wheel is within the checkpoint's reach, past its centre line.
static int wheel_inside(const Bike *b, const Checkpoint &cp)
{
    const dReal *w = dBodyGetPosition(b->bodies[BODY_FRONT_WHEEL]);
    float dx = (float)w[0] - cp.pos[0], dz = (float)w[2] - cp.pos[2];
    return cp.width >= 0 && dx * dx + dz * dz <= cp.width * cp.width &&
           dx * cp.dir[0] + dz * cp.dir[2] >= 0;
}

// The crossing the bike makes in this tick and how far it lies from the
// next one; -1 when none.
static int find_crossing(const Bike *b, int *offset)
{
    static const int OFFSETS[] = {-3, -2, 0, 1, 2};
    int missing = 0;
    for (int i : OFFSETS) {
        int o = b->next_crossing + i;
        if (o < 0)
            continue;
        int made = robot_gate_tick(b, o) >= 0;
        if (!made)
            missing = 1;
        const Checkpoint &cp = g_gates.checkpoints[robot_gate_entry(o) % GATE_NO_SEGMENT];
        int inside = wheel_inside(b, cp);
        if (inside && (missing || i >= 0)) {
            *offset = i;
            return o;
        }
        // No gate past a finish line the rider has not crossed.
        if (!inside && !made && ends_lap(o))
            return -1;
    }
    return -1;
}

// A finished robot eases off toward a quarter of its line's speed.
static void slow_own_line(Bike *b)
{
    GrowArray &line = b->robot.own_line;
    LinePoint *pts = (LinePoint *)line.items;
    int n = line.count, m = round_index(robot_line_progress(b));
    if (m < 0)
        m = 0;
    for (int j = m; j < n; j++)
        pts[j].speed *= (float)(n - j) / (float)(n - m) * 0.75f + 0.25f;
}

static void check_finish(Bike *b, int o)
{
    int done = o + 1 - g_gates.first_lap_count, p = g_gates.normal_lap_count;
    if (done < 0 || done % p != 0 || b->finished)
        return;
    const SimStandings &st = g_sim_standings;
    long long last = st.final_lap;
    long long t = last ? g_gates.first_lap_count - 1 + p * (last - 1) : 0;
    long long laps = done / p + 1;
    int leader_gates = st.count > 0 && st.order[0] ? st.order[0]->next_crossing : 0;
    if (leader_gates <= t && laps < last)
        return;
    b->finished = 1;
    if (b->robot.personality != 0)
        slow_own_line(b);
}

void robot_gate_step(Bike *b)
{
    if (g_gates.checkpoint_count <= 0 || b->finished)
        return;
    RobotState *r = &b->robot;
    int tick = g_sim_clock.tick;
    int s = robot_segment_of_crossing(b->next_crossing);

    if (tick % LINE_SAMPLE_TICKS == 0 && r->personality == 0) {
        LinePoint p = path_point(b);
        mem_array_push(&r->record_buffers[s & 1], &p); // a failed growth drops the point
    }

    if (b->down_flag == 0 && tick * SIM_STEP > g_sim_clock.start_tick * SIM_STEP + 2 &&
        bike_frame_speed(b) < g_stopped_speed)
        b->down_flag = 1;
    if (b->down_flag == 1) {
        b->down_flag = 2;
        if (r->personality != 0)
            charge_going_down(b, s);
    }

    int offset = 0, o = find_crossing(b, &offset);
    if (o < 0)
        return;
    if (b->down_flag != 0)
        r->record_invalid |= 1 << (s & 1);
    b->next_crossing = o;
    robot_gate_record(b, o, tick);
    if (starts_segment(robot_gate_entry(o)))
        segment_start(b, o, offset);
    b->next_crossing = o + 1;
    check_finish(b, o);
    race_update_standings();
    b->down_flag = 0;
}
