// A robot riding its own line: target speed and lean, traffic, jumps,
// steering, throttle and brakes, and the launch.
#include "sim/robot_drive.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "assets/scalar.h"
#include "sim/bike.h"
#include "sim/bike_controls.h"
#include "sim/bike_step.h"
#include "sim/contact.h"
#include "sim/robot_gate.h"
#include "sim/world.h"
#include "terrain/terrain.h"

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr float GRAVITY = 32;
// Points of the own line are a quarter second apart.
constexpr float POINT_SECONDS = 0.25f;
// No jump ahead: a time that never counts.
constexpr float NO_JUMP = 1000000;
// Present turns flatter than this radius are ridden as straight: a centre
// farther out only loses precision.
constexpr double STRAIGHT_RADIUS = 100000;
// Leaning further than this (radians) below the slow speed, a bike is down.
constexpr float DOWN_LEAN = 0.8f;
// Rough ground (whoops, a landing just behind, a front wheel off the
// ground): the lean and roll rate held to these, radians and radians/s. The
// front wheel touches only now and then, so a lean begun there cannot be
// stopped.
constexpr float ROUGH_LEAN = 0.3926991f, ROUGH_ROLL_RATE = 0.3926991f;
// The own line's points from this many behind the bike to this many ahead
// tell rough ground by a point in the air.
constexpr int ROUGH_BEHIND = 2, ROUGH_AHEAD = 4;

int touches(const WheelContact *c)
{
    return c->depth > 0;
}

int crashed(const Bike *b)
{
    return b->crash_timer > 0;
}

double seconds(int ticks)
{
    return ticks * SIM_STEP;
}

// The own line's point i, i held to the line (which is not empty).
const LinePoint &own_at(const Bike *b, int i)
{
    const GrowArray &line = b->robot.own_line;
    i = i < 0 ? 0 : i >= line.count ? line.count - 1 : i;
    return ((const LinePoint *)line.items)[i];
}

int own_count(const Bike *b)
{
    return b->robot.own_line.count;
}

int in_air(const LinePoint &p)
{
    return std::signbit(p.speed);
}

void point_of(const LinePoint &p, float out[3])
{
    out[0] = p.x, out[1] = p.y, out[2] = p.z;
}

// The own line at fractional index x.
void own_lerp(const Bike *b, float x, float out[3])
{
    int i = (int)std::floor(x);
    float u = x - (float)i;
    const LinePoint &a = own_at(b, i), &c = own_at(b, i + 1);
    out[0] = a.x + (c.x - a.x) * u;
    out[1] = a.y + (c.y - a.y) * u;
    out[2] = a.z + (c.z - a.z) * u;
}

void position_of(dBodyID body, float out[3])
{
    const dReal *p = dBodyGetPosition(body);
    out[0] = (float)p[0], out[1] = (float)p[1], out[2] = (float)p[2];
}

void velocity_of(dBodyID body, float out[3])
{
    const dReal *v = dBodyGetLinearVel(body);
    out[0] = (float)v[0], out[1] = (float)v[1], out[2] = (float)v[2];
}

// A world direction in the body's axes.
void to_body(dBodyID body, const float v[3], float out[3])
{
    dVector3 r;
    dBodyVectorFromWorld(body, v[0], v[1], v[2], r);
    out[0] = (float)r[0], out[1] = (float)r[1], out[2] = (float)r[2];
}

// The frame's angular velocity in its own axes: z is the roll rate.
void frame_spin(const Bike *b, float out[3])
{
    float w[3];
    const dReal *a = dBodyGetAngularVel(b->bodies[BODY_FRAME]);
    w[0] = (float)a[0], w[1] = (float)a[1], w[2] = (float)a[2];
    to_body(b->bodies[BODY_FRAME], w, out);
}

float dot(const float a[3], const float b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The load on the wheels in g: their ground contacts' vertical push over the
// bike's weight.
float wheel_load(const Bike *b)
{
    double push = 0;
    for (const WheelContact *c : {&b->front_contact, &b->rear_contact})
        if (touches(c) && std::isfinite(c->feedback.f1[1]))
            push += c->feedback.f1[1];
    double weight = GRAVITY * b->total_mass;
    return weight > 0 ? (float)(push / weight) : 1.0f;
}

// The present turn radius of a bike leaning phi at speed v under load f,
// signed like robot_turn_radius; upright counts as straight.
float present_radius(float v, float phi, float f)
{
    double k = std::tan((double)phi) * f * GRAVITY;
    double r = std::fabs(k) > 1e-12 ? -(double)v * v / k : STRAIGHT_RADIUS;
    if (!std::isfinite(r) || std::fabs(r) > STRAIGHT_RADIUS)
        r = r < 0 ? -STRAIGHT_RADIUS : STRAIGHT_RADIUS;
    return (float)r;
}

// The first take-off within 20 points from i: the index of the first of two
// airborne points, -1 when none.
int jump_ahead(const Bike *b, int i)
{
    int n = own_count(b);
    for (int k = i < 0 ? 0 : i; k < i + 20 && k + 1 < n; k++)
        if (in_air(own_at(b, k)) && in_air(own_at(b, k + 1)))
            return k;
    return -1;
}

// 1 when one of the line's points from i + from to i + to is in the air.
int air_near(const Bike *b, int i, int from, int to)
{
    for (int j = i + from; j <= i + to; j++)
        if (in_air(own_at(b, j)))
            return 1;
    return 0;
}

// Holds the target lean within what the ground's side slope and grip allow
// under one point.
float lean_within_grip(const Bike *b, float theta, float phi, const float at[3])
{
    float n[3], nb[3];
    terrain_normal(g_terrain, at[0], at[2], n);
    to_body(b->bodies[BODY_FRAME], n, nb);
    float psi = std::atan2(nb[0], nb[1]);
    int tile = contact_tile_under(g_terrain, at[0], at[2]);
    tile = tile >= 0 && tile < TERRAIN_TILE_MAX ? tile : 0;
    float mu = g_terrain->friction_coef[tile][0];
    float alpha = std::fmin(std::atan(std::fmax(mu, 0.0f)), 1.1780972f);
    return clampf(theta, phi - psi - alpha, phi - psi + alpha);
}

} // namespace

int robot_bike_down(const Bike *b)
{
    return bike_frame_speed(b) < g_slow_speed && std::fabs(bike_body_lean(b->bodies[BODY_FRAME])) > DOWN_LEAN;
}

void robot_travel_basis(const Bike *b, RobotBasis *out)
{
    float v[3];
    position_of(b->bodies[BODY_FRAME], out->p);
    velocity_of(b->bodies[BODY_FRAME], v);
    float len = std::sqrt(dot(v, v));
    if (len > 1e-6f && std::isfinite(len)) {
        for (int i = 0; i < 3; i++)
            out->d[i] = -v[i] / len;
    } else {
        out->d[0] = 0, out->d[1] = 0, out->d[2] = 1;
    }
    out->s[0] = out->d[2];
    out->s[1] = 0;
    out->s[2] = -out->d[0];
}

// ---------------------------------------------------------------------------
// Boxes and traffic

void robot_box_corners(float out[4][3], const float origin[3], const RobotBasis *q, float p1,
                       float p2, float p3, float p4)
{
    for (int k = 0; k < 4; k++) {
        float side = k > 1 ? p3 : p1, along = k == 0 || k == 3 ? p2 : p4;
        out[k][0] = origin[0] + q->s[0] * side + q->d[0] * along;
        out[k][1] = 0;
        out[k][2] = origin[2] + q->s[2] * side + q->d[2] * along;
    }
}

void robot_look_ahead_box(const Bike *b, const RobotBasis *q, float out[4][3])
{
    robot_box_corners(out, q->p, q, -2, -(4 + bike_frame_speed(b)), 2, 4);
}

// 1 when the boxes' shadows on the normal of one of box a's edges are apart.
static int separated_by(const float a[4][3], const float b[4][3])
{
    for (int k = 0; k < 4; k++) {
        const float *e0 = a[k], *e1 = a[(k + 1) & 3];
        float nx = e1[2] - e0[2], nz = -(e1[0] - e0[0]);
        float lo_a = INFINITY, hi_a = -INFINITY, lo_b = INFINITY, hi_b = -INFINITY;
        for (int c = 0; c < 4; c++) {
            float pa = a[c][0] * nx + a[c][2] * nz, pb = b[c][0] * nx + b[c][2] * nz;
            lo_a = std::fmin(lo_a, pa), hi_a = std::fmax(hi_a, pa);
            lo_b = std::fmin(lo_b, pb), hi_b = std::fmax(hi_b, pb);
        }
        if (hi_a < lo_b || hi_b < lo_a)
            return 1;
    }
    return 0;
}

int robot_boxes_overlap(const float a[4][3], const float b[4][3])
{
    return !separated_by(a, b) && !separated_by(b, a);
}

const Bike *robot_bike_ahead(const Bike *b, const RobotBasis *q)
{
    float own[4][3];
    robot_look_ahead_box(b, q, own);
    const Bike *nearest = nullptr;
    float nearest_d2 = 1000000;
    for (int i = 0; i < g_sim_standings.count; i++) {
        const Bike *o = g_sim_standings.order[i];
        if (!o || o == b)
            continue;
        RobotBasis oq;
        robot_travel_basis(o, &oq);
        float box[4][3];
        robot_look_ahead_box(o, &oq, box);
        if (!robot_boxes_overlap(own, box))
            continue;
        // In front along both travels: d points backward, so ahead is negative.
        float dx = oq.p[0] - q->p[0], dz = oq.p[2] - q->p[2];
        if (!(dx * (q->d[0] + oq.d[0]) + dz * (q->d[2] + oq.d[2]) < 0))
            continue;
        float d2 = dx * dx + dz * dz;
        if (d2 < nearest_d2) {
            nearest = o;
            nearest_d2 = d2;
        }
    }
    return nearest;
}

float robot_speed_behind_rider(Bike *b, float r, const RobotBasis *q, float v, float target,
                               const Bike *other)
{
    double t = std::fmin(seconds(g_sim_clock.tick - g_sim_clock.start_tick), 100.0);
    double k = clampd((t - 3) * 0.5, 0, 1) * clampd((120 - t) / 100, 0, 1);
    const dReal *op = dBodyGetPosition(other->bodies[BODY_FRAME]);
    const dReal *ov = dBodyGetLinearVel(other->bodies[BODY_FRAME]);
    double w[3], u[3], to[3];
    for (int i = 0; i < 3; i++) {
        double centre = (double)q->p[i] + (double)q->s[i] * r; // of the robot's turn
        w[i] = op[i] - centre;
        u[i] = ov[i];
        to[i] = op[i] - q->p[i];
    }
    // The other's speed round the robot's turn centre.
    double ww = w[0] * w[0] + w[1] * w[1] + w[2] * w[2];
    double uw = u[0] * w[0] + u[1] * w[1] + u[2] * w[2];
    double along_d = 0, tangential2 = 0;
    for (int i = 0; i < 3; i++) {
        double ui = ww > 1e-12 ? u[i] - w[i] * uw / ww : u[i];
        along_d += ui * q->d[i];
        tangential2 += ui * ui;
    }
    double along = along_d < 0 ? std::sqrt(tangential2) : 0;
    double dist = std::sqrt(to[0] * to[0] + to[1] * to[1] + to[2] * to[2]);
    double reach = 8 * k + 12;
    if (dist < reach)
        return (float)std::fmin((1 - 0.25 * k) * along, (double)target);
    if (along < target) {
        // Time to slow to the other's speed at 5 ft/s^2, and where that leaves the robot.
        double e = (v - along) / 5;
        double gap = (v * e - 2.5 * e * e) - (e * along + dist);
        if (gap > -reach) {
            target = (float)(target + (along - target) * clampd((gap + reach) / 3, 0, 1));
            memset(b->robot.line_ring, 0, sizeof b->robot.line_ring);
        }
    }
    return target;
}

// ---------------------------------------------------------------------------
// Turning

float robot_turn_radius(const Bike *b, const float target[3], const RobotBasis *q, float w)
{
    (void)b;
    double off[3] = {(double)target[0] - q->p[0], (double)target[1] - q->p[1],
                     (double)target[2] - q->p[2]};
    double a = off[0] * q->s[0] + off[1] * q->s[1] + off[2] * q->s[2];
    double ahead = -(off[0] * q->d[0] + off[1] * q->d[1] + off[2] * q->d[2]);
    if (!(ahead > 0))
        return a >= 0 ? 10.0f : -10.0f;
    // The nearest point of the present turning circle (centre (w, 0)), and
    // the target pulled out past it by twice the gap.
    double tx = a - w, tz = ahead;
    double len = std::sqrt(tx * tx + tz * tz);
    double qx = a, qz = ahead;
    if (len > 1e-9) {
        qx = w + std::fabs((double)w) * tx / len;
        qz = std::fabs((double)w) * tz / len;
    }
    double ax = a + 2 * (a - qx), bz = ahead + 2 * (ahead - qz);
    if (std::fabs(ax) < 0.000001)
        ax = ax < 0 ? -0.000001 : 0.000001;
    double r = (ax * ax + bz * bz) / (2 * ax);
    return std::isfinite(r) ? (float)r : (ax < 0 ? -1e30f : 1e30f);
}

// ---------------------------------------------------------------------------
// Throttle, clutch and brakes

void robot_speed_control(Bike *b, float v, float target)
{
    if (!touches(&b->rear_contact)) {
        // In the air: throttle and rear brake only to level the bike.
        bike_set_front_brake(b, 0);
        bike_set_rear_brake(b, 0);
        float spin[3];
        frame_spin(b, spin);
        float pitch = spin[0];
        float yf = (float)dBodyGetPosition(b->bodies[BODY_FRONT_WHEEL])[1];
        float yr = (float)dBodyGetPosition(b->bodies[BODY_REAR_WHEEL])[1];
        if ((yr <= yf || pitch >= 0) && pitch >= -0.7853982f) {
            bike_set_throttle(b, 0);
            if (yr + 1 < yf && pitch >= -0.3926991f) {
                bike_set_clutch(b, 0);
                bike_set_rear_brake(b, 1);
            } else {
                bike_set_clutch(b, 0.125f);
            }
        } else {
            bike_set_throttle(b, 1);
            bike_set_clutch(b, 0.125f);
        }
        return;
    }
    if (v < target - 1) {
        bike_set_throttle(b, 1);
        bike_set_front_brake(b, 0);
        bike_set_rear_brake(b, 0);
    } else {
        float e = v - (target - 1);
        if (e >= 1) {
            bike_set_throttle(b, 0);
            bike_set_front_brake(b, clampf(e - 1, 0, 1));
            bike_set_rear_brake(b, clampf(e - 1, 0, 1));
        } else {
            bike_set_throttle(b, clampf(1 - e, 0, 1));
            bike_set_front_brake(b, 0);
            bike_set_rear_brake(b, 0);
        }
    }
    if (b->gear > 0) {
        bike_set_clutch(b, 1);
    } else {
        float rpm = b->engine_speed * 9.549296f;
        bike_set_clutch(b, clampf((rpm - (b->model.downshift_rpm - 1000)) / 1000, 0, 1));
    }
}

float robot_launch(Bike *b, float t)
{
    float c = std::fmax(4 * t, 0.0f);
    if (c >= 0.75f) {
        b->assists |= BIKE_AUTO_SHIFT;
        c = std::fmin(c, 1.0f);
    } else {
        b->assists &= ~BIKE_AUTO_SHIFT;
        bike_set_gear(b, 1); // second, or first on a bike without one
    }
    bike_set_throttle(b, 1);
    bike_set_dab(b, clampf(1 - c, 0, 1));
    bike_set_clutch(b, c);
    bike_set_front_brake(b, 0);
    bike_set_rear_brake(b, 0);
    bike_set_steer(b, 0);
    return c;
}

// ---------------------------------------------------------------------------
// Driving

void robot_drive(Bike *b)
{
    RobotState *r = &b->robot;
    const int tick = g_sim_clock.tick;
    // A bike on its side is picked up at once rather than after 3 s.
    if (seconds(tick - r->cursor_tick) > 3 || (!crashed(b) && robot_bike_down(b))) {
        r->recovery_count = 3;
        return;
    }
    bike_set_dab(b, 0);
    dBodyID frame = b->bodies[BODY_FRAME];
    float x = robot_line_progress(b);
    int i = (int)std::floor(x + 0.5f);
    float si = std::fabs(own_at(b, i).speed), sj = std::fabs(own_at(b, i + 1).speed);
    float target = si + (sj - si) * (x - (float)i);
    float v = bike_frame_speed(b);

    RobotBasis q;
    robot_travel_basis(b, &q);

    // A jump ahead: when the take-off comes, in seconds.
    int k = jump_ahead(b, i);
    float tau = NO_JUMP;
    if (k >= 0) {
        float pi[3], off[3];
        point_of(own_at(b, i), pi);
        for (int c = 0; c < 3; c++)
            off[c] = pi[c] - q.p[c];
        tau = (float)(k - i) * POINT_SECONDS + std::sqrt(dot(off, off)) / std::fmax(v, 0.001f);
    }

    float w[3];
    frame_spin(b, w);
    float phi = bike_body_lean(frame);
    float f = std::fmax(1.0f, wheel_load(b) - 1);
    float rho = (float)PI / f;
    float radius = present_radius(v, phi, f);

    const Bike *ahead = robot_bike_ahead(b, &q);
    if (ahead)
        target = robot_speed_behind_rider(b, radius, &q, v, target, ahead);

    // The aim point, and how hard to lean toward it.
    float aim[3], gain;
    if (b->next_crossing < 1) {
        own_lerp(b, x + 4, aim);
        gain = 4;
    } else {
        int straight = 0;
        for (int j = i + 1; j < i + 7 && j < own_count(b); j++) {
            float pj[3], off[3];
            point_of(own_at(b, j), pj);
            for (int c = 0; c < 3; c++)
                off[c] = pj[c] - q.p[c];
            float fore = -dot(off, q.d), side = std::fabs(dot(off, q.s));
            if (!(fore > 0 && side <= 0.125f * fore))
                break;
            straight++;
        }
        float h = clampf((20 - straight) / 17.0f, 0, 1);
        gain = 4 * h;
        rho *= h;
        if (tau >= 2) {
            own_lerp(b, x + (straight > 4 && std::fabs(phi) < 0.3926991f ? 3 : 2), aim);
        } else {
            // Toward the take-off's direction as it nears.
            float m = clampf(2 * (2 - tau), 0, 1);
            const LinePoint &a = own_at(b, i + 3), &t0 = own_at(b, k), &t3 = own_at(b, k + 3);
            aim[0] = a.x + (q.p[0] + t3.x - t0.x - a.x) * m;
            aim[1] = a.y + (q.p[1] + t3.y - t0.y - a.y) * m;
            aim[2] = a.z + (q.p[2] + t3.z - t0.z - a.z) * m;
        }
    }

    // The lean of the turn to the aim, within grip along the way.
    float turn = robot_turn_radius(b, aim, &q, radius);
    float theta = std::atan2(-v * v / turn, GRAVITY * f);
    const float wanted = theta;
    for (int j = i + 4; j >= i; j--) {
        float pj[3];
        point_of(own_at(b, j), pj);
        theta = lean_within_grip(b, theta, phi, pj);
    }
    float wheel[3], wheel_v[3];
    position_of(b->bodies[BODY_FRONT_WHEEL], wheel);
    velocity_of(b->bodies[BODY_FRONT_WHEEL], wheel_v);
    for (int c = 0; c < 3; c++)
        wheel[c] += 0.25f * wheel_v[c];
    theta = lean_within_grip(b, theta, phi, wheel);
    if (theta != wanted) {
        float grip = std::sqrt(std::tan(std::fabs(theta)) * f * std::fabs(turn) * GRAVITY);
        target = std::fmin(target, grip);
        r->speed_limit_tick = tick;
    }

    // Less throttle while the front wheel slides; none of it at walking pace.
    float slide = 0, throttle_scale = 1;
    int front_down = touches(&b->front_contact);
    if (front_down) {
        slide = std::sqrt(dot(b->front_contact.point_velocity, b->front_contact.point_velocity));
        throttle_scale = clampf((16 - slide) / 16, 0, 1);
    }
    if (v < 7.5f) {
        theta = 0;
        throttle_scale = 1;
    } else if (v < 10) {
        float m = clampf((v - 7.5f) * 0.4f, 0, 1);
        theta *= m;
        throttle_scale = 1 - (1 - throttle_scale) * m;
    }

    // Near a take-off: on the gas, up to speed, upright and steady. Just
    // after a landing the take-off is the next whoop: no faster for it, or
    // every whoop adds to the speed.
    if (tau < 3) {
        float m2 = clampf((3 - tau) / 2, 0, 1);
        throttle_scale += (1 - throttle_scale) * m2;
        if (!air_near(b, i, -ROUGH_BEHIND, -1))
            target += (std::fmax(v, si + 2) - target) * m2;
        float upright = 1.5707964f - 1.3744469f * m2;
        theta = clampf(theta, -upright, upright);
        float m3 = clampf((3 - tau) / 3, 0, 1);
        rho += (0.3926991f - rho) * m3;
    }

    // Over rough ground the bike stays near upright and leans slowly.
    if (!front_down || air_near(b, i, -ROUGH_BEHIND, ROUGH_AHEAD)) {
        theta = clampf(theta, -ROUGH_LEAN, ROUGH_LEAN);
        rho = std::fmin(rho, ROUGH_ROLL_RATE);
    }

    // Steering: a roll rate toward the target lean.
    float e = (theta - phi) * gain;
    if ((e < 0 && phi >= 0) || (phi < 0 && e >= 0))
        rho *= 2;
    e = clampf(e, -rho, rho);
    float delta = clampf(e - w[2], -0.125f, 0.125f);
    float servo = bike_steer_servo(b, bike_steer_error(b));
    float steer = servo;
    // On the front wheel alone, steering for a lean only yaws the bike about
    // it (and the rear lands sliding): the bars follow the travel.
    if (front_down && touches(&b->rear_contact)) {
        float raw = (w[2] - (e - delta)) * 4;
        float mix = clampf((4 - slide) / 4, 0, 1);
        steer = servo + (raw - servo) * mix;
    }
    bike_set_steer(b, clampf(steer, -1, 1));

    robot_speed_control(b, v, target);

    // The throttle moves at most 1/32 a tick: down, or up after a grip limit.
    float want = throttle_scale * b->throttle, next;
    if (seconds(tick - r->speed_limit_tick) >= 0.125)
        next = clampf(want, r->throttle_limit - 0.03125f, 1);
    else
        next = clampf(want, 0, r->throttle_limit + 0.03125f);
    r->throttle_limit = next;
    bike_set_throttle(b, crashed(b) ? 0 : clampf(next, 0, 1));
}
