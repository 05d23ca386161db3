// The robot step: the cursor, picking and joining lines, the start, the
// hand-over to driving, and recovery when stuck.
#include "sim/robot.h"

#include <cmath>
#include <cstring>

#include "assets/msg.h"
#include "assets/mt.h"
#include "assets/scalar.h"
#include "platform/log.h"
#include "sim/bike.h"
#include "sim/bike_controls.h"
#include "sim/bike_step.h"
#include "sim/lap_plan.h"
#include "sim/lines.h"
#include "sim/robot_drive.h"
#include "sim/robot_gate.h"
#include "sim/world.h"
#include "terrain/terrain.h"

const RobotPersonality g_robot_personalities[ROBOT_PERSONALITY_COUNT] = {
    {"empty", 0, 0, 0.0f, 0.0f, 0.0f},
    {"pelk", 0, 0, 1.0f, 0.2f, 0.4f},
    {"zarvo", 2, 1, 10.0f, 0.2f, 0.4f},
    {"dorn", 1, 0, 10.0f, 0.0f, 0.1f},
    {"tester", 3, 3, 1.0f, 0.2f, 0.4f},
};

namespace {

// Assists a robot always rides with: no wheelies either way, anti-lock
// brakes, automatic shifting.
constexpr unsigned ROBOT_ASSISTS = 0x3e;
// Lines are picked this many segments ahead.
constexpr int PICK_CHAIN = 8;
// Points kept behind the cursor when a line is appended.
constexpr int KEEP_BEHIND = 30;
// The cursor runs this far ahead of the bike (ft): less while recovering.
constexpr float REACH = 60, RECOVERY_REACH = 30;
constexpr int RECOVERY_ADVANCES = 3;
// Recovery: pushed toward the line after this long without an advance,
// and the cursor jumps after the next.
constexpr double PUSH_AFTER = 19, JUMP_AFTER = 40;
// The push's lift, times the bike's mass: half its weight, or a little more
// than all of it while the push does not move the bike (slower than
// BLOCKED_SPEED, ft/s), as long as the frame is within LIFT_HEIGHT ft of the
// ground, so it comes up over what holds it.
constexpr float PUSH_LIFT = 16, BLOCKED_LIFT = 40, BLOCKED_SPEED = 1, LIFT_HEIGHT = 5;

double seconds(long long ticks)
{
    return (double)ticks * SIM_STEP;
}

// U of the robots: the low 31 bits of the game's generator, in [0, 1).
float draw()
{
    return (float)((mt_next() & 0x7fffffff) * (1.0 / 2147483648.0));
}

LinePoint *own_points(Bike *b)
{
    return (LinePoint *)b->robot.own_line.items;
}

void frame_position(const Bike *b, float out[3])
{
    const dReal *p = dBodyGetPosition(b->bodies[BODY_FRAME]);
    out[0] = (float)p[0], out[1] = (float)p[1], out[2] = (float)p[2];
}

// The frame's forward axis (its -z) in world terms.
void frame_forward(const Bike *b, float out[3])
{
    const dReal *r = dBodyGetRotation(b->bodies[BODY_FRAME]);
    out[0] = (float)-r[2], out[1] = (float)-r[6], out[2] = (float)-r[10];
}

float flat_distance(const float a[3], float x, float z)
{
    return std::hypot(a[0] - x, a[2] - z);
}

int segment_has_line(const RobotLine *seg)
{
    for (int i = 0; i < LINE_SLOTS; i++)
        if (seg[i].point_count > 0)
            return 1;
    return 0;
}

// ---------------------------------------------------------------------------
// The cursor

void advance_cursor(Bike *b)
{
    RobotState *r = &b->robot;
    int n = r->own_line.count;
    if (r->line_cursor < 0)
        r->line_cursor = 0;
    if (r->line_cursor >= n)
        return;
    const LinePoint *pts = own_points(b);
    const LinePoint &p = pts[r->line_cursor];
    float at[3];
    frame_position(b, at);
    float dist = flat_distance(at, p.x, p.z);
    if (robot_bike_down(b))
        return;
    if (!(dist < (r->recovery_count == RECOVERY_ADVANCES ? RECOVERY_REACH : REACH)))
        return;
    // Not past a point the line reaches by coming back toward the bike.
    if (dist > 4 && r->line_cursor >= 1) {
        const LinePoint &q = pts[r->line_cursor - 1];
        float sx = p.x - q.x, sz = p.z - q.z, f[3];
        frame_forward(b, f);
        if (sx * sx + sz * sz > 1 && sx * f[0] + sz * f[2] < 0)
            return;
    }
    r->line_cursor++;
    r->cursor_tick = g_sim_clock.tick;
    if (r->line_cursor >= n) {
        r->own_line.count = 0;
        r->line_cursor = 0;
    }
    if (r->recovery_count > 0)
        r->recovery_count--;
}

// ---------------------------------------------------------------------------
// Picking

// The cost mode: the personality's, or its mode when leading once the bike
// leads the second rider by more than its margin.
int pick_mode(const Bike *b)
{
    const RobotPersonality &p = g_robot_personalities[b->robot.personality];
    const SimStandings &st = g_sim_standings;
    long long lead = 0;
    if (st.count > 1 && st.order[0] == b && st.order[1]) {
        const Bike *second = st.order[1];
        int k = second->next_crossing - 1;
        int theirs = robot_gate_tick(second, k), own = robot_gate_tick(b, k);
        if (theirs >= 1 && own >= 1 && theirs > own)
            lead = theirs - own;
    }
    return seconds(lead) <= p.margin ? p.cost_mode : p.cost_mode_leading;
}

// How much each line of library segment g is preferred: its cheapest chain
// over the next segments against the cheapest of all, the lap plan's line
// favoured as the race goes on.
void preferences(const Bike *b, int g, int mode, const RobotLine *seg, float pref[LINE_SLOTS])
{
    LineChainCosts q;
    robot_line_links(NULL, q, b->robot.pick_segment, PICK_CHAIN, mode);
    int best[LINE_SLOTS], least = LINE_NO_CHAIN;
    for (int i = 0; i < LINE_SLOTS; i++) {
        best[i] = LINE_NO_CHAIN;
        for (int k = 0; k < LINE_SLOTS; k++)
            if (q[i][k] < best[i])
                best[i] = q[i][k];
        if (best[i] < least)
            least = best[i];
    }
    float h = clampf((float)((seconds(g_sim_clock.tick) - 40) * 0.05), 0, 1);
    int planned = mode < LINE_PLAN_MODES && g_lap_plans ? g_lap_plans[mode * g_line_segments + g] : 0;
    for (int i = 0; i < LINE_SLOTS; i++) {
        pref[i] = best[i] > 0 ? (float)((double)least / best[i]) : 1.0f;
        if (planned != 0 && seg[i].id == planned)
            pref[i] += (1 - pref[i]) * h;
        if (g == 0)
            pref[i] = pref[i] * 0.2f + 0.8f;
    }
}

// How well each line starts from where the own line ends (or, with hardly
// any own line, from where the bike is).
void matches(Bike *b, const RobotLine *seg, float match[LINE_SLOTS])
{
    const GrowArray &own = b->robot.own_line;
    const LinePoint *pts = own_points(b);
    float at[3];
    frame_position(b, at);
    float centre[3] = {0, 0, 0}, radius = 0, speed = 0;
    if (own.count >= 3) {
        const LinePoint &a = pts[own.count - 3], &c = pts[own.count - 2], &e = pts[own.count - 1];
        robot_circle_center(centre, &a.x, &c.x, &e.x);
        radius = flat_distance(centre, e.x, e.z);
        speed = std::fabs(e.speed);
    }
    for (int i = 0; i < LINE_SLOTS; i++) {
        const RobotLine &l = seg[i];
        match[i] = 0;
        if (own.count < 3) {
            if (l.point_count < 1)
                continue;
            float dx = l.points[0].x - at[0], dy = l.points[0].y - at[1], dz = l.points[0].z - at[2];
            float m = clampf((100 - std::sqrt(dx * dx + dy * dy + dz * dz)) / 96, 0, 1);
            match[i] = 10 * m * m * m;
            continue;
        }
        if (l.point_count < 2)
            continue;
        float d0 = flat_distance(centre, l.points[0].x, l.points[0].z);
        float d1 = flat_distance(centre, l.points[1].x, l.points[1].z);
        float vs = std::fabs(l.points[0].speed);
        float a = clampf((vs + 15 - speed) / 5, 0, 1);
        float on = clampf((5 - std::fabs(radius - d0)) / 3.5f, 0, 1);
        float along = clampf((3 - std::fabs(d1 - d0)) / 2, 0, 1);
        float bc = on * along;
        match[i] = a * bc * bc * bc;
    }
}

// Joins the own line's tail (from j on) to its appended part (from m0 on)
// with a cubic curve, when both ends lie on the ground.
void join_lines(Bike *b, int j, int m0)
{
    GrowArray &own = b->robot.own_line;
    LinePoint *pts = own_points(b);
    if (j >= m0 || m0 >= own.count || std::signbit(pts[j].speed) || std::signbit(pts[m0].speed))
        return;
    const LinePoint &p1 = pts[m0], &after = pts[m0 + 1 < own.count ? m0 + 1 : m0];
    float span = (float)(m0 - j);
    float p0[3], t0[3];
    const float t1[3] = {(after.x - p1.x) * span, (after.y - p1.y) * span, (after.z - p1.z) * span};
    if (j == 0) {
        frame_position(b, p0);
        frame_forward(b, t0);
        for (float &c : t0)
            c *= 7.5f * (float)m0;
    } else {
        p0[0] = pts[j].x, p0[1] = pts[j].y, p0[2] = pts[j].z;
        t0[0] = (pts[j].x - pts[j - 1].x) * span;
        t0[1] = (pts[j].y - pts[j - 1].y) * span;
        t0[2] = (pts[j].z - pts[j - 1].z) * span;
    }
    const float pe[3] = {p1.x, p1.y, p1.z};
    float s0 = pts[j].speed, s1 = p1.speed, l0 = pts[j].lean_angle, l1 = p1.lean_angle;
    for (int i = j + 1; i < m0; i++) {
        float u = (float)(i - j) / span, u2 = u * u, u3 = u2 * u;
        float h00 = 2 * u3 - 3 * u2 + 1, h10 = u3 - 2 * u2 + u, h01 = -2 * u3 + 3 * u2, h11 = u3 - u2;
        float *out = &pts[i].x;
        for (int c = 0; c < 3; c++)
            out[c] = h00 * p0[c] + h10 * t0[c] + h01 * pe[c] + h11 * t1[c];
        pts[i].speed = std::fmin(pts[i].speed, s0 + (s1 - s0) * u);
        pts[i].lean_angle = l0 + (l1 - l0) * u;
    }
}

// Appends the line to the own line, first trimmed to 30 points behind the
// cursor, and joins the two.
void append_line(Bike *b, const RobotLine *line)
{
    RobotState *r = &b->robot;
    GrowArray &own = r->own_line;
    if (r->line_cursor > KEEP_BEHIND) {
        int drop = r->line_cursor - KEEP_BEHIND;
        if (drop > own.count)
            drop = own.count;
        memmove(own.items, own_points(b) + drop, sizeof(LinePoint) * (own.count - drop));
        own.count -= drop;
        r->line_cursor = KEEP_BEHIND;
    }
    if (own.count == 0)
        for (int k = 0; k < 5; k++)
            mem_array_push(&own, &line->points[0]);
    int m0 = own.count;
    int j = m0 - 5 > r->line_cursor ? m0 - 5 : r->line_cursor;
    for (int k = 0; k < line->point_count; k++)
        if (!mem_array_push(&own, &line->points[k]))
            break;
    join_lines(b, j, m0);
}

// The next segment's line: the best-scored of the segment's lines, never an
// empty slot; when none scores above 0, the first line.
void pick_line(Bike *b)
{
    RobotState *r = &b->robot;
    int g = lines_library_segment(r->pick_segment);
    const RobotLine *seg = lines_segment(g);
    if (!seg || b->finished || !segment_has_line(seg))
        return;
    const int tick = g_sim_clock.tick;
    float pref[LINE_SLOTS], match[LINE_SLOTS];
    preferences(b, g, pick_mode(b), seg, pref);
    matches(b, seg, match);
    int pick = -1;
    float best = 0;
    for (int i = 0; i < LINE_SLOTS; i++) {
        if (seg[i].point_count <= 0)
            continue;
        float since = (float)seconds((long long)tick - seg[i].last_picked_tick);
        float score = pref[i] * clampf(since / 3, 0, 1) + match[i];
        if (g_verbose)
            kora_log("auto pilot: picking %d score = %f match = %f last_picked = %f\n", i, pref[i],
                     match[i], since);
        if (pick < 0 || score > best) {
            pick = i;
            best = score;
        }
    }
    const RobotLine *line = &seg[pick];
    lines_note_pick(g, pick, tick);
    int first = r->pick_segment == 0;
    r->line_ring[r->pick_segment & (ROBOT_LINE_RING - 1)] = line->id;
    r->pick_segment++;
    append_line(b, line);
    if (first) {
        // The race's first line: the cursor 10 ft along it, and time to wait
        // for the start before the robot counts as stuck.
        const LinePoint *pts = own_points(b);
        int n = r->own_line.count, c = 1;
        for (; c < n; c++) {
            float dx = pts[c].x - pts[0].x, dy = pts[c].y - pts[0].y, dz = pts[c].z - pts[0].z;
            if (dx * dx + dy * dy + dz * dz > 100)
                break;
        }
        r->line_cursor = c;
        r->cursor_tick = (int)(30 / SIM_STEP);
    }
}

// ---------------------------------------------------------------------------
// Standing still and the start

void stand(Bike *b)
{
    bike_set_throttle(b, 0);
    bike_set_clutch(b, 0);
    bike_set_front_brake(b, 1);
    bike_set_rear_brake(b, 1);
    bike_set_steer(b, 0);
    bike_set_dab(b, 1);
}

// On the grid: feet down, brakes on, clutch out, second gear.
void hold(Bike *b, float throttle)
{
    bike_set_dab(b, 1);
    b->assists &= ~BIKE_AUTO_SHIFT;
    bike_set_clutch(b, 0);
    bike_set_front_brake(b, 1);
    bike_set_rear_brake(b, 1);
    bike_set_steer(b, 0);
    bike_set_gear(b, 1);
    bike_set_throttle(b, throttle);
}

// The start sequence: blips of the engine until ready, idling, full throttle
// on the brakes, then the launch at the robot's reaction. 1 while it holds
// the step; 0 once the robot drives.
int start_sequence(Bike *b, float t, float start, float ready)
{
    RobotState *r = &b->robot;
    float at = r->reaction_time;
    if (at == 0)
        at = draw() * 2;
    if (t < ready) {
        if (at >= 0) {
            hold(b, 0);
            if (t > at)
                at = -(t + 0.25f + 0.5f * draw());
        } else {
            hold(b, 1);
            if (t > -at)
                at = std::fmin(t + 2 + 0.5f * draw(), ready);
        }
        r->reaction_time = at;
        return 1;
    }
    if (at <= ready)
        at = ready + 0.125f + 0.375f * draw();
    if (at < start) {
        if (t < at) {
            r->reaction_time = at;
            hold(b, 0);
            return 1;
        }
        const RobotPersonality &p = g_robot_personalities[r->personality];
        at = start + p.reaction_min + (p.reaction_max - p.reaction_min) * draw();
    }
    r->reaction_time = at;
    if (t < at) {
        hold(b, 1);
        return 1;
    }
    if (t < at + 2) {
        robot_launch(b, t - at);
        return 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Recovery

// The own line's point nearest the bike, horizontally.
int nearest_point(const Bike *b)
{
    const GrowArray &own = b->robot.own_line;
    const LinePoint *pts = (const LinePoint *)own.items;
    float at[3];
    frame_position(b, at);
    int best = 0;
    float best_d = INFINITY;
    for (int i = 0; i < own.count; i++) {
        float d = flat_distance(at, pts[i].x, pts[i].z);
        if (d < best_d)
            best = i, best_d = d;
    }
    return best;
}

void recover(Bike *b)
{
    RobotState *r = &b->robot;
    const int tick = g_sim_clock.tick;
    int n = r->own_line.count;
    if (seconds((long long)tick - r->cursor_tick) > JUMP_AFTER) {
        // A fresh start from where the bike is, never a point back along
        // the line.
        r->recovery_count = RECOVERY_ADVANCES;
        r->line_cursor = nearest_point(b);
        r->cursor_tick = tick;
    }
    const LinePoint *pts = own_points(b);
    int c = r->line_cursor < 0 ? 0 : r->line_cursor >= n ? n - 1 : r->line_cursor;
    const LinePoint &target = pts[c];
    int p = (int)std::floor(robot_line_progress(b) + 0.5f), air = -1;
    for (int i = p < 0 ? 0 : p; i < p + 20 && i + 1 < n && air < 0; i++)
        if (std::signbit(pts[i].speed) && std::signbit(pts[i + 1].speed))
            air = i;
    dBodyID frame = b->bodies[BODY_FRAME];

    // A bike on its side (its rider back on it) is pushed up at once.
    int down = b->crash_timer <= 0 && robot_bike_down(b);
    if (seconds((long long)tick - r->cursor_tick) <= PUSH_AFTER && !down) {
        // Slowly toward the cursor's point.
        float v = bike_frame_speed(b), lean = bike_body_lean(frame);
        float limit = 0.5f, speed = 15, dab = 0;
        if (v < 10) {
            dab = 1;
            limit = 1.0f / 6;
            if (std::fabs(lean) > 1.0f / 6)
                speed = 5;
        } else if (v < 20) {
            limit = ((v - 10) * 0.1f * 2 / 3 + 1.0f / 3) * 0.5f;
        }
        dVector3 local;
        dBodyGetPosRelPoint(frame, target.x, target.y, target.z, local);
        float x = (float)local[0], z = (float)local[2];
        float want;
        if (std::fabs(x) > -z)
            want = x >= 0 ? -limit : limit;
        else
            want = z != 0 ? clampf(0.5f * x / z, -limit, limit) : 0;
        if (-z < 4 * std::fabs(x) || (air >= p && air <= p + 8))
            r->recovery_count = RECOVERY_ADVANCES;
        dVector3 spin;
        const dReal *wv = dBodyGetAngularVel(frame);
        dBodyVectorFromWorld(frame, wv[0], wv[1], wv[2], spin);
        float roll = clampf(4 * (want - lean), -4, 4);
        bike_set_dab(b, dab);
        bike_set_steer(b, clampf(2 * ((float)spin[2] - roll), -1, 1));
        robot_speed_control(b, v, speed);
        return;
    }

    // Long stuck or down: the front wheel pushed toward the point and the
    // bike held up.
    dBodyID wheel = b->bodies[BODY_FRONT_WHEEL];
    const dReal *wp = dBodyGetPosition(wheel);
    float dx = target.x - (float)wp[0], dz = target.z - (float)wp[2];
    float len = std::hypot(dx, dz);
    if (len > 1e-6f) {
        const float push[3] = {dx / len * 5, 0, dz / len * 5};
        bike_match_velocity_xz(wheel, 2000, push);
    }
    float lift = PUSH_LIFT;
    if (bike_frame_speed(b) < BLOCKED_SPEED) {
        const dReal *fp = dBodyGetPosition(frame);
        if (fp[1] - terrain_height(g_terrain, (float)fp[0], (float)fp[2]) < LIFT_HEIGHT)
            lift = BLOCKED_LIFT;
    }
    dBodyAddForce(frame, 0, lift * b->total_mass, 0);
    dJointID steering = b->joints[JOINT_STEERING];
    float angle = (float)dJointGetHingeAngle(steering), rate = (float)dJointGetHingeAngleRate(steering);
    float steer = -0.25f * (angle + rate);
    bike_set_steer(b, std::isfinite(steer) ? clampf(steer, -1, 1) : 0);
    bike_set_dab(b, 1);
    bike_set_throttle(b, 0);
    bike_set_clutch(b, 0);
    bike_set_front_brake(b, 0);
    bike_set_rear_brake(b, 0);
}

} // namespace

void robot_set_personality(Bike *b, const char *name)
{
    for (int i = 1; i < ROBOT_PERSONALITY_COUNT; i++)
        if (name && !strcmp(name, g_robot_personalities[i].name)) {
            b->robot.personality = i;
            return;
        }
    kora_log("auto pilot personality '%.64s' not found\n", name ? name : "");
    b->robot.personality = 1;
}

void robot_step(Bike *b)
{
    RobotState *r = &b->robot;
    if (r->personality <= 0 || r->personality >= ROBOT_PERSONALITY_COUNT)
        return;
    b->assists |= ROBOT_ASSISTS;
    advance_cursor(b);
    if (r->line_cursor >= r->own_line.count - 10)
        pick_line(b);
    if (r->line_cursor >= r->own_line.count) {
        stand(b);
        return;
    }
    float t = (float)seconds(g_sim_clock.tick), start = (float)seconds(g_sim_clock.start_tick);
    if (t < start + 5 && start_sequence(b, t, start, (float)seconds(g_sim_clock.ready_tick)))
        return;
    if (r->recovery_count == 0)
        robot_drive(b);
    else
        recover(b);
}
