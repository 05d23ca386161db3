// Dab support and the aim point.
#include "sim/bike_dab.h"

#include <cmath>
#include <initializer_list>

#include "assets/scalar.h"
#include "sim/bike.h"
#include "sim/bike_step.h"
#include "sim/contact.h"
#include "sim/lines.h"
#include "sim/world.h"
#include "terrain/gates.h"
#include "terrain/terrain.h"

namespace {

// Keeps a slow or stopped bike upright while its rider has a foot down, and works out the point a
// bike should head for. bike_dab_support is a chain of early exits on crash, dab flag, ground,
// speed and lean; a bike that passes them has its foot-off-peg blend raised and may then get a
// turn on the spot from pivot or a push from upright_support. pivot takes its target from
// bike_aim_point, which tries robot lines before next_checkpoint. g_gates and next_crossing feed
// both the checkpoint lookup and the finish test, whose result stays in b->finished.
constexpr double PI = 3.14159265358979323846;

int touches(const WheelContact *c)
{
    return c->depth > 0;
}

// Gains 8 * SIM_STEP a call and stops at 1, so the blend is full once the steps add up to 0.125.
void raise_foot(Bike *b)
{
    b->foot_off_peg = std::fmin(b->foot_off_peg + 8 * (float)SIM_STEP, 1.0f);
}

void copy_point(float out[3], const LinePoint *p)
{
    out[0] = p->x, out[1] = p->y, out[2] = p->z;
}

// The line's point nearest the position (3D), the earlier on ties.
int nearest_point(const RobotLine *line, const dReal *pos)
{
    int best = 0;
    double best_d2 = INFINITY;
    for (int i = 0; i < line->point_count; i++) {
        const LinePoint *p = &line->points[i];
        double dx = p->x - pos[0], dy = p->y - pos[1], dz = p->z - pos[2];
        double d2 = dx * dx + dy * dy + dz * dz;
        if (d2 < best_d2)
            best = i, best_d2 = d2;
    }
    return best;
}

// The centre of the bike's next checkpoint; 0 when the course has none.
int next_checkpoint(const Bike *b, float out[3])
{
    const TimingGates &g = g_gates;
    int first = g.first_lap_count, lap = g.normal_lap_count;
    if (g.checkpoint_count <= 0 || !g.lap_gates || first <= 0)
        return 0;
    int i = b->next_crossing < 0 ? 0 : b->next_crossing;
    // next_crossing counts on over the laps, so past the first lap it wraps into the normal one:
    // with first 5 and lap 4, crossing 11 gives 5 + 6 % 4 = 7. Without a normal lap the last gate
    // of the first is kept.
    if (i >= first)
        i = lap > 0 ? first + (i - first) % lap : first - 1;
    int entry = g.lap_gates[i];
    if (entry >= GATE_NO_SEGMENT)
        entry -= GATE_NO_SEGMENT;
    if (entry < 0 || entry >= g.checkpoint_count)
        return 0;
    const float *c = g.checkpoints[entry].pos;
    out[0] = c[0], out[1] = c[1], out[2] = c[2];
    return 1;
}

// The finish rule of the race: the rider's last completed lap ended at or
// after the leader took the finish. No completed lap never finishes.
int rider_has_finished(Bike *b)
{
    const TimingGates &g = g_gates;
    int first = g.first_lap_count, lap = g.normal_lap_count;
    if (b->finished)
        return 1;
    if (g_sim_finish_tick < 0 || first <= 0 || lap <= 0 || b->next_crossing < first)
        return 0;
    // With first 5, lap 4 and next_crossing 11, laps is 6 / 4 + 1 = 2 and end is 4 + 4 = 8, the
    // last crossing of the second lap.
    int laps = (b->next_crossing - first) / lap + 1;
    int end = first - 1 + (laps - 1) * lap;
    const int *tick = (const int *)mem_array_at(&b->crossing_ticks, end);
    if (!tick || *tick < 0 || *tick < g_sim_finish_tick)
        return 0;
    b->finished = 1;
    return 1;
}

// Turning on the spot toward the aim point. 1 when the bike is lifted and
// turned at full force (the step ends there).
int pivot(Bike *b)
{
    dBodyID frame = b->bodies[BODY_FRAME];
    double w = b->contact_counter < 0 ? PI : PI / 2;
    float aim[3];
    bike_aim_point(b, aim, 0);
    const dReal *pos = dBodyGetPosition(frame);
    double dx = aim[0] - pos[0], dz = aim[2] - pos[2];
    const dReal *r = dBodyGetRotation(frame);
    double hx = r[2], hz = r[10]; // the frame's z axis, backward
    double h2 = hx * hx + hz * hz;
    // With the frame pointing almost straight up or down (horizontal part 1/32 or less) there is
    // no heading to turn.
    if (!(h2 > 1.0 / 1024))
        return 0;
    double h = std::sqrt(h2);
    hx /= h, hz /= h;
    double ahead = hx * dx + hz * dz; // negative when the aim is ahead
    double side = hz * dx - hx * dz;
    double vel = side >= 0 ? -w : w;
    const dReal up[3] = {0, 1, 0};
    // Full force unless the aim is nearly straight ahead: ahead -8 with side 3 turns at full
    // force, while side 1 gives 1 / 2, so half force from the softer motor below.
    if (ahead >= 0 || std::fabs(side) >= -ahead / 4) {
        bike_spin_motor(frame, up, (float)vel, b->total_mass * 320);
        for (const WheelContact *c : {&b->front_contact, &b->rear_contact})
            if (touches(c))
                dBodyAddForce(c->body, 0, b->total_mass * 32, 0);
        return 1;
    }
    bike_spin_motor(frame, up, (float)vel, (float)(std::fabs(side / (ahead / 4)) * b->total_mass * 320));
    return 0;
}

// How far the bike may lean at this squared speed before it is held up hard.
double lean_allowance(const Bike *b, double v2)
{
    double limit = b->roll_limit_angle, top2 = (double)b->max_dab_speed * b->max_dab_speed;
    double slow2 = (double)g_slow_speed * g_slow_speed;
    double a;
    if (v2 == 0)
        a = 0;
    else if (v2 > top2)
        a = 6.2831855;
    else if (v2 <= slow2) {
        // Rises steeply from zero: at a fifth of max_dab_speed q is 0.04 and 1 - 0.96^32 already
        // gives 0.73 of the limit.
        double q = top2 > 0 ? clampd(v2 / top2, 0, 1) : 1;
        a = limit * (1 - std::pow(1 - q, 32));
    } else {
        double p = top2 > slow2 ? clampd((v2 - slow2) / (top2 - slow2), 0, 1) : 1;
        a = limit + (2 * PI - limit) * p;
    }
    return a * 1.25;
}

// Holds the bike up toward upright with a side push high on the frame.
void upright_support(Bike *b, double lean, double speed)
{
    dBodyID frame = b->bodies[BODY_FRAME];
    const dReal *wv = dBodyGetAngularVel(frame);
    dVector3 spin;
    dBodyVectorFromWorld(frame, wv[0], wv[1], wv[2], spin);
    double roll_rate = spin[2];
    double size = std::fabs(lean);

    // Target roll rate back toward upright. The push acts just while the roll rate falls short of
    // it, so a bike already rising fast enough is left alone.
    double t = lean >= 0 ? -PI / 8 : PI / 8;
    if ((b->assists & BIKE_AUTO_DAB) && b->contact_counter < 0)
        t *= 3;
    if (size < PI / 16)
        t *= size * (16 / PI);
    double f = 0;
    if (t > 0 && t > roll_rate)
        f = -400;
    else if (t < 0 && t < roll_rate)
        f = 400;
    if (size < PI / 32)
        f *= size * (32 / PI);

    double steer = t >= 0 ? -b->steer : b->steer;
    // Steering past half its range brings in the push even inside the lean allowance: a steer of
    // 0.75 gives k 0.5, and with m 0.5 the force is 0.75 of f.
    double k = clampd((steer - 0.5) * 2, 0, 1);
    double m = clampd((size - lean_allowance(b, speed * speed)) / 0.25, 0, 1);
    double force = f * (m + (1 - m) * k);
    if (force == 0 || !std::isfinite(force))
        return;
    // r[5] is the upright part of the frame's y axis, so 0.707 is a tilt of 45 degrees. Past that
    // the sideways push gives way to a world-up one at the same high point.
    const dReal *r = dBodyGetRotation(frame);
    if (r[5] >= 0.707) {
        dBodyAddForceAtRelPos(frame, 0, std::fabs(force) / 8, 0, 0, 4, 0);
        dBodyAddRelForceAtRelPos(frame, force, 0, 0, 0, 4, 0);
    } else {
        dBodyAddForceAtRelPos(frame, 0, std::fabs(force), 0, 0, 4, 0);
    }
}

} // namespace

void bike_aim_point(const Bike *b, float out[3], int depth)
{
    const dReal *pos = dBodyGetPosition(b->bodies[BODY_FRAME]);
    const RobotState *robot = &b->robot;
    // A robot past the end of its own line skips the library lines and goes to the checkpoint.
    if (robot->personality != 0) {
        int count = robot->own_line.count;
        if (robot->line_cursor < count) {
            int i = robot->line_cursor < 0 ? 0 : robot->line_cursor;
            copy_point(out, (const LinePoint *)mem_array_at(&robot->own_line, i));
            return;
        }
    } else if (depth < 2) {
        int s = lines_library_segment(robot_segment_of_crossing(b->next_crossing) + depth);
        const RobotLine *line = lines_best_line(s);
        if (line && line->point_count >= 2) {
            int near = nearest_point(line, pos);
            // At the end of a line the search moves on to the next segment; depth stops this after
            // two segments.
            if (near == line->point_count - 1) {
                bike_aim_point(b, out, depth + 1);
                return;
            }
            int ahead = near + 4;
            if (ahead < line->point_count) {
                copy_point(out, &line->points[ahead]);
                return;
            }
            const RobotLine *next =
                lines_best_line(lines_library_segment(robot_segment_of_crossing(b->next_crossing) + depth + 1));
            if (next && next->point_count > 0) {
                // With 10 points and near 8, ahead is 12 and the aim is point 2 of the next line,
                // or its last if it is shorter.
                int i = ahead - line->point_count;
                copy_point(out, &next->points[i < next->point_count ? i : next->point_count - 1]);
            } else {
                copy_point(out, &line->points[near]);
            }
            return;
        }
    }
    if (!next_checkpoint(b, out))
        out[0] = (float)pos[0], out[1] = (float)pos[1], out[2] = (float)pos[2];
}

void bike_dab_support(Bike *b)
{
    if (b->crash_timer > 0) {
        raise_foot(b);
        return;
    }
    if (b->dab == 0)
        return;
    dBodyID frame = b->bodies[BODY_FRAME];
    if (!touches(&b->front_contact)) {
        // In the air only with the ground within a leg's reach of the rider.
        const dReal *p = dBodyGetPosition(b->bodies[BODY_RIDER]);
        const float centre[3] = {(float)p[0], (float)p[1], (float)p[2]};
        float point[3], normal[3], depth;
        if (!contact_sphere_terrain(g_terrain, centre, b->model.rider_pos[1] + 1, point, normal, &depth))
            return;
    }
    float limit = b->max_dab_speed;
    if (b->contact_counter <= -512 && limit < 75)
        limit = 75;
    double speed = bike_frame_speed(b);
    if (!(speed <= limit))
        return;
    double lean = bike_body_lean(frame);
    if (speed > g_slow_speed &&
        !(touches(&b->front_contact) && touches(&b->rear_contact) && std::fabs(lean) >= 3 * PI / 16))
        return;
    raise_foot(b);
    if ((b->assists & BIKE_ARCADE) || b->contact_counter > 0)
        return;

    double size = std::fabs(lean);
    if (speed < g_stopped_speed && size > PI / 8 && size < 7 * PI / 20 && g_gates.checkpoint_count > 0 &&
        b->next_crossing > 0 && !b->finished) {
        // pivot stays last in the test since it acts on the body as soon as it is called. When it
        // returns 0 its motor stays and the push below is added.
        if (!rider_has_finished(b) && (b->assists & BIKE_AUTO_DAB) && b->back_up <= 0.125f && pivot(b))
            return;
    }
    upright_support(b, lean, speed);
}
