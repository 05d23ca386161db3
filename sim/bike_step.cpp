// The bike's physics step, one tick at a time, in a fixed order: contact
// counter, crash state, assists, rider springs, suspension, steering,
// drivetrain, steering damping, the joints' net reaction taken back off the
// frame, the low-speed support and the feet.
#include "sim/bike_step.h"

#include <cmath>

#include "assets/scalar.h"
#include "sim/bike.h"
#include "sim/bike_dab.h"
#include "sim/collide.h"
#include "sim/contact.h"
#include "sim/rider_feet.h"
#include "sim/engine.h"
#include "sim/world.h"

namespace {

// Each tick bike_step turns a bike's inputs, tuning and present motion into ODE forces, motor
// settings and one-step joints for the world step that follows. It moves the counter and crash
// state on first, because the steering branches on both. The assists then overwrite dab and the
// brakes in place, so that the springs and drivetrain after them see the assisted values, and the
// rider's own values come back before the feet step. Results leave through the ODE bodies and
// joints, and what outlasts the tick in the bike itself is small: counters, land damping and the
// ring of rider velocities.
constexpr double PI = 3.14159265358979323846;

// ODE contact mode of the rider springs and ropes: soft ERP and CFM, no friction.
constexpr int SOFT_CONTACT_MODE = dContactSoftERP | dContactSoftCFM;

double dot3(const double *a, const double *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Column c of a body's rotation: its axis c in world terms.
void body_axis(dBodyID body, int c, double out[3])
{
    const dReal *r = dBodyGetRotation(body);
    // ODE stores a rotation as three rows of four values, so a column is read with a stride of 4.
    out[0] = r[c], out[1] = r[4 + c], out[2] = r[8 + c];
}

// The finite part of a motor force: NaN or infinity drives nothing.
double finite_or_zero(double v)
{
    return std::isfinite(v) ? v : 0;
}

// A soft contact joint between two bodies for one step (dropped when its
// figures are not finite).
void soft_joint(dBodyID a, dBodyID b, const double pos[3], const double normal[3], double depth,
                double k, double c)
{
    dContact contact;
    world_contact_init(&contact, SOFT_CONTACT_MODE, 0, k, c);
    for (int i = 0; i < 3; i++) {
        contact.geom.pos[i] = pos[i];
        // ODE pushes the first body along the normal and the second against it, so a moves along
        // +normal and b the other way.
        contact.geom.normal[i] = normal[i];
    }
    contact.geom.depth = depth;
    contact_joint_add(&contact, a, b, nullptr);
}

// A motor that drives joint force (or torque) f: full speed in its direction,
// f as the limit.
void slider_force(dJointID j, double f)
{
    f = finite_or_zero(f);
    dJointSetSliderParam(j, dParamVel, f >= 0 ? 1000 : -1000);
    dJointSetSliderParam(j, dParamFMax, std::fabs(f));
}

// Motor settings stay on a joint from step to step, so speed and limit are both rewritten on each
// call. A torque of 0 gives a limit of 0, which switches the motor off.
void hinge_torque(dJointID j, double t)
{
    t = finite_or_zero(t);
    dJointSetHingeParam(j, dParamVel, t >= 0 ? 1000 : -1000);
    dJointSetHingeParam(j, dParamFMax, std::fabs(t));
}

// The steering axis in frame space, unit length; (0, 1, 0) for a model whose
// fork points coincide.
void steer_axis_local(const Bike *b, double s[3])
{
    const BikeModel *m = &b->model;
    for (int i = 0; i < 3; i++)
        s[i] = (double)m->fork_upper_pos[i] - m->fork_lower_pos[i];
    double len = std::sqrt(dot3(s, s));
    // The negated comparison also catches NaN, which would otherwise spread through the division
    // into the torques on wheel and frame.
    if (!(len > 1e-9) || !std::isfinite(len)) {
        s[0] = 0, s[1] = 1, s[2] = 0;
        return;
    }
    for (int i = 0; i < 3; i++)
        s[i] /= len;
}

// The angular velocity of a body in its own axes.
void body_spin_local(dBodyID body, double out[3])
{
    const dReal *w = dBodyGetAngularVel(body);
    dVector3 local;
    dBodyVectorFromWorld(body, w[0], w[1], w[2], local);
    out[0] = local[0], out[1] = local[1], out[2] = local[2];
}

int touches(const WheelContact *c)
{
    return c->depth > 0;
}

// Race ticks are never taken modulo with C's % on a possibly negative value.
int tick_mod(int tick, int power_of_two)
{
    // Masking works for powers of two only. Tick -1 with 128 gives 127, where % would give -1,
    // which is no valid ring index.
    return tick & (power_of_two - 1);
}

// Moves the counter one step toward 0 per tick from either side, so a counter of 256 lasts 256
// ticks. Values from -1 to 1 snap to 0, which keeps a fraction from swinging around it.
void step_contact_counter(Bike *b)
{
    if (b->contact_counter < -1)
        b->contact_counter += 1;
    else if (b->contact_counter > 1)
        b->contact_counter -= 1;
    else
        b->contact_counter = 0;
}

// Paddling backwards while stopped, in pushes of one second.
void back_up(Bike *b)
{
    const SimClock &clock = g_sim_clock;
    // A smooth pulse: 0 at phase 0, about 1 halfway through and 0 again at phase 127, so one push
    // runs into the next without a jolt.
    double w = (1 - std::cos(tick_mod(clock.tick, 128) * 2 * PI / 127)) / 2;
    // The first multiple of 128 after the start tick: a start at 300 gives 384. Before it, the
    // push is held at 0 unless the tick modulo 512 is below 128.
    int first_push = (clock.start_tick + 128) & ~127;
    if (clock.tick < first_push && tick_mod(clock.tick, 512) >= 128)
        w = 0;
    b->dab = b->crash_timer < 1 ? 1.0f : 0.0f;
    dBodyID frame = b->bodies[BODY_FRAME];
    double z[3];
    body_axis(frame, 2, z);
    // The frame's z axis points backward, so the target is a reverse speed of up to 4 ft/s, scaled
    // by the pulse.
    const float target[3] = {(float)(z[0] * 4 * w), (float)(z[1] * 4 * w), (float)(z[2] * 4 * w)};
    bike_match_velocity_xz(frame, 2000, target);
    const dReal up[3] = {0, 1, 0};
    bike_spin_motor(frame, up, (float)(-b->steer * w * PI / 2), 2000);
}

// Feet down when slow, and the brakes held while standing on both wheels.
void auto_dab(Bike *b, float speed)
{
    float limit = b->max_dab_speed;
    // A counter of -640, set when another bike's front hits this one, stays at or below -512 for
    // about 128 ticks. During that time feet may come down at up to 75 ft/s.
    if (b->contact_counter <= -512 && limit < 75)
        limit = 75;
    // The test on limit also protects the division by it below, and the negated form sends a NaN
    // speed out here.
    if (!(speed <= limit) || !(limit > 0))
        return;
    int idle = b->throttle == 0 || b->clutch == 0;
    if (idle || speed < g_stopped_speed ||
        std::fabs(bike_body_lean(b->bodies[BODY_FRAME])) > PI / 16) {
        // Dab grows as speed falls: at 15 ft/s with a limit of 60 it is 0.75. The larger of this
        // and the rider's own dab wins, so the assist never lifts feet the rider has put down.
        float dab = std::fmax(1 - speed / limit, b->dab);
        b->dab = b->crash_timer > 0 ? 0.0f : (float)clampd(dab, 0, 1);
    }
    if (speed < g_stopped_speed && idle && touches(&b->front_contact) &&
        touches(&b->rear_contact)) {
        b->front_brake = b->rear_brake = 1;
        const float still[3] = {0, 0, 0};
        bike_match_velocity_xz(b->bodies[BODY_FRAME], 1000, still);
    }
}

// One rider spring along axis (a frame axis): the depth's sign picks the
// direction, so the contact always pushes the rider toward its place.
void rider_spring(Bike *b, const double axis[3], double depth, double k, double c)
{
    double normal[3] = {axis[0], axis[1], axis[2]};
    if (depth < 0) {
        depth = -depth;
        normal[0] = -normal[0], normal[1] = -normal[1], normal[2] = -normal[2];
    }
    const dReal *p = dBodyGetPosition(b->bodies[BODY_RIDER]);
    // The contact sits at the rider's centre of mass, so the spring moves the rider without
    // turning it, while the frame takes the reaction at that point.
    const double pos[3] = {p[0], p[1], p[2]};
    soft_joint(b->bodies[BODY_RIDER], b->bodies[BODY_FRAME], pos, normal, depth, k, c);
}

// Holds the rider near the seat with two separate contacts, one along the frame's z axis and one
// along its y axis. d runs from rider to seat, so a positive dy means the rider is below the seat
// and a positive dz that it is ahead of it.
void rider_springs(Bike *b)
{
    const BikeModel *m = &b->model;
    dBodyID frame = b->bodies[BODY_FRAME];
    dVector3 seat;
    dBodyGetRelPointPos(frame, m->rider_pos[0] - m->frame_pos[0], m->rider_pos[1] - m->frame_pos[1],
                        m->rider_pos[2] - m->frame_pos[2], seat);
    const dReal *p = dBodyGetPosition(b->bodies[BODY_RIDER]);
    const double d[3] = {seat[0] - p[0], seat[1] - p[1], seat[2] - p[2]};
    double y[3], z[3];
    body_axis(frame, 1, y);
    body_axis(frame, 2, z);
    double dy = dot3(d, y), dz = dot3(d, z);

    // The fore-and-aft rest place follows the rider's height and lean input. With dab 0, dy -0.2
    // and lean 0.3, f is -0.1 - 0.3 = -0.4, so the spring rests with the rider 0.4 behind the
    // seat.
    double f = clampd(dy * (0.5 * b->dab + 0.5) - b->lean, -0.75, 0.75);
    double depth = dz - f, k, c;
    // Past 0.75 either way a stiff, damped stop replaces the soft spring. Inside that range the
    // contact has no damping, which comes from the joint's suspension settings below.
    if (dz < -0.75 || dz > 0.75)
        k = 2500, c = 2500;
    else
        k = std::fabs(depth) * 100 + b->rider_z_spring * 600, c = 0;
    if (k > 0)
        rider_spring(b, z, depth, k, c);

    // Depth is 0 at the height where the rider rests: 0.125 above the seat with dab 0, and 0.375
    // below it with dab 1.
    depth = dy + 0.125 - 0.5 * b->dab;
    if (dy > 0.5 || dy < -0.75)
        k = c = 2500;
    else
        k = b->rider_y_spring * 400, c = b->rider_y_damping * 100;
    if (k + c > 0)
        rider_spring(b, y, depth, k, c);

    dJointID rider = b->joints[JOINT_RIDER];
    dJointSetHinge2Param(rider, dParamSuspensionERP, 0);
    // With ERP 0 the suspension has no spring and acts as a pure damper whose strength is the
    // inverse of CFM: 5 at damping 0, 35 at damping 1.
    dJointSetHinge2Param(rider, dParamSuspensionCFM, 1 / (30 * clampd(b->rider_z_damping, 0, 1) + 5));
}

void fork(Bike *b)
{
    float travel = b->model.fork_travel;
    if (!(travel > 0))
        return;
    dJointID j = b->joints[JOINT_FORK];
    double p = finite_or_zero(dJointGetSliderPosition(j));
    double v = finite_or_zero(dJointGetSliderPositionRate(j));
    double c = clampd(-p, 0, travel);
    double air = travel + b->fork_oil_level;
    // Air length left above the oil. With travel 1 and oil level 0.5, air is 1.5 and full
    // compression leaves 0.5, so the ratio is 3 and the air spring gives 82.46169 * 2, about 165.
    double left = air - c;
    // The trapped air spring; an oil level of 0 at full compression would
    // divide by nothing.
    double air_spring = left > 1e-4 ? 82.46169 * (air / left - 1) : 0;
    // The slider position turns negative as the fork compresses, so a positive force extends it. A
    // positive rate means extending and takes the rebound damping, a negative one the compression
    // damping.
    double f = (b->fork_preload - p) * b->fork_spring - v * (v >= 0 ? b->fork_rebound : b->fork_compression) +
               air_spring;
    // The force fades to 0 over the last 1/32 of travel before full extension, so the preload does
    // not push a fully extended fork against its stop.
    slider_force(j, f * clampd(-32 * p / travel, 0, 1));
}

void shock(Bike *b)
{
    const BikeModel *m = &b->model;
    double travel = m->swingarm_travel;
    if (!(travel > 0))
        return;
    dJointID j = b->joints[JOINT_SWINGARM];
    double a = finite_or_zero(dJointGetHingeAngle(j));
    double w = finite_or_zero(dJointGetHingeAngleRate(j));
    // Compression as a share of travel: 0 extended, 1 with the hinge at -travel.
    double u = -a / travel;
    double g = (m->leverage_compressed - m->leverage_extended) * u / travel;
    double r = m->leverage_extended + g;
    // The shock's stroke, which is the leverage r summed over u from 0 to the present compression.
    // It has to change together with r, or the spring would no longer match the linkage.
    double x = m->leverage_extended * u + u * g / 2;
    double damping = -w * (w >= 0 ? b->shock_rebound : b->shock_compression);
    // The spring force passes through the leverage once. Damping takes it twice, because leverage
    // scales both the shaft's speed and the torque its force makes.
    double t = r * (x + b->shock_preload) * b->shock_spring + r * r * damping;
    hinge_torque(j, t * clampd(a / (-travel / 32), 0, 1));
}

// Arcade steering: the lean follows the steering input, the bars follow the
// travel, and a drag far behind the frame keeps the heading.
void arcade_steering(Bike *b)
{
    dBodyID frame = b->bodies[BODY_FRAME];
    double lean = bike_body_lean(frame);
    double target = -PI / 4 * b->steer;
    double q = clampd((b->roll_damping - 40) * 0.025, 0, 1);
    // The roll rate is proportional within 1/16 rad of the target and constant beyond, at 1.5
    // rad/s for a roll damping of 40 or less and 1 rad/s from 80 up. The taper keeps the motor
    // from overshooting the target lean.
    double vel = (1.5 - 0.5 * q) * 16 * std::fmin(std::fabs(lean - target), 1.0 / 16);
    if (lean >= target)
        vel = -vel;
    double z[3];
    body_axis(frame, 2, z);
    const dReal axis[3] = {z[0], z[1], z[2]};
    bike_spin_motor(frame, axis, (float)vel, 1000);

    float servo = bike_steer_servo(b, bike_steer_error(b) - 0.5f * b->steer);
    bike_apply_steer_torque(b, servo * b->steering_strength);

    dVector3 v;
    dBodyGetRelPointVel(frame, 0, 0, 20, v);
    // A tail point sliding sideways at 8 ft/s feels a force of 2 on an arm of 20, which is a yaw
    // torque of 40 back into line.
    dBodyAddForceAtRelPos(frame, -0.25 * v[0], -0.25 * v[1], -0.25 * v[2], 0, 0, 20);
}

// The lean per unit of steering input when steering by lean, at speed s.
double lean_per_steer(const Bike *b, double s)
{
    double limit = b->roll_limit_angle, top = b->max_dab_speed;
    double top2 = top * top, slow2 = (double)g_slow_speed * g_slow_speed;
    if (s <= 0)
        return 0;
    if (s <= g_slow_speed) {
        // Rises steeply from 0: at half of top speed q is 0.25, and 1 - 0.75^4 gives about 0.68 of
        // the limit angle.
        double q = top2 > 0 ? std::fmin(s * s / top2, 1) : 1;
        double r = 1 - q;
        return (1 - r * r * r * r) * limit;
    }
    if (s < top)
        return limit + (2 * PI - limit) * (top2 > slow2 ? clampd((s * s - slow2) / (top2 - slow2), 0, 1) : 1);
    return 2 * PI;
}

// Sums a balancing torque g and the rider's torque direct, then sends both through the steering
// axis. Balancing works by steering into the fall: a lean to the left gives a positive torque,
// which turns the bars left and brings the bike upright.
void normal_steering(Bike *b, float speed)
{
    dBodyID frame = b->bodies[BODY_FRAME];
    double direct = b->steering_strength * b->steer * b->direct_steering;
    double g;
    int rolling = touches(&b->front_contact) &&
                  dJointGetHingeAngleRate(b->joints[JOINT_FRONT_AXLE]) > PI / 4;
    if (!rolling) {
        b->land_damping = b->land_damping_factor; // armed for the landing
        g = -50 * finite_or_zero(dJointGetHingeAngle(b->joints[JOINT_STEERING]));
        if (!(b->assists & BIKE_AIR_STEERING))
            direct = 0;
    } else {
        double spin[3];
        body_spin_local(frame, spin);
        double w = spin[2]; // roll rate
        // Uses the landing factor before it decays. With a factor of 3 and a falloff of 0.5 s the
        // factor drops by 4 per second and is back at 1 after half a second on the wheel.
        double damping = w * b->roll_damping * b->land_damping;
        if (b->land_damping > 1) {
            if (b->land_damping_falloff > 0)
                b->land_damping = std::fmax(
                    b->land_damping - (b->land_damping_factor - 1) * (float)SIM_STEP / b->land_damping_falloff,
                    1.0f);
            else
                b->land_damping = 1;
        }
        double lean = bike_body_lean(frame);
        g = b->leveling * lean;
        // Speed is never negative, so passing this test means slow_damping_speed is above 0 and
        // can be divided by.
        if (speed < b->slow_damping_speed) {
            double m = b->slow_damping_factor +
                       (1 - b->slow_damping_factor) * clampd(speed / b->slow_damping_speed, 0, 1);
            g *= m;
            damping *= m;
        }
        // Extra damping applies only while the roll carries the bike further over, not on its way
        // back up. With a limit of 0.8, a lean of 1.0 and a factor of 10, damping is tripled.
        if ((w >= 0) == (lean >= 0) && std::fabs(lean) > b->roll_limit_angle)
            damping *= (std::fabs(lean) - b->roll_limit_angle) * b->roll_limit_factor + 1;
        g += damping;

        if (b->direct_steering < 1) {
            double h = lean_per_steer(b, speed);
            // The wanted roll rate, from the gap between the asked lean and the present one. It is
            // capped more loosely when it brings the bike back toward upright than when it leans
            // it further.
            double q = (-b->steer * h - lean) * 2.5;
            int back_to_upright = lean >= 0 ? q < 0 : q >= 0;
            double cap = back_to_upright ? 9.817477 : 3.926991;
            q = clampd(q, -cap, cap);
            // A dead band of 0.125 rad/s around the wanted rate. With w 0 and q 0.25, e is 0.125
            // and t is -0.5: the bars turn right to make the bike lean left, which is
            // countersteering.
            double e = clampd(q - w, -0.125, 0.125);
            double t = clampd((w - (q - e)) * 4, -1, 1);
            direct = b->steering_strength * t + b->direct_steering * (direct - b->steering_strength * t);
        }
    }

    // After a bike-to-bike hit the balancing torque fades, then turns against the rider.
    double c = b->contact_counter;
    if (c > 192) {
        // At 256 the balancing torque is fully reversed, at 224 half, and at 192 it is 0. As the
        // counter runs down further, the cap below lets it grow back, to 100 at 96. The rider's
        // direct torque is left alone throughout.
        g = -clampd((c - 192) / 64, 0, 1) * g;
    } else if (c > 0) {
        double cap = clampd((192 - c) / 192, 0, 1) * 200;
        g = clampd(g, -cap, cap);
    }
    double force = b->max_steering_force;
    bike_apply_steer_torque(b, (float)clampd((g + direct) * 1.5, -force, force));
}

// Damps every turning of the front wheel except its spin.
void steering_damping(Bike *b)
{
    dBodyID wheel = b->bodies[BODY_FRONT_WHEEL];
    double a[3];
    body_axis(wheel, 0, a);
    const dReal *wv = dBodyGetAngularVel(wheel);
    const double w[3] = {wv[0], wv[1], wv[2]};
    // The share of the turning that lies along the axle. Taking it out of the damping leaves the
    // wheel free to roll.
    double spin = dot3(a, w);
    double t[3];
    for (int i = 0; i < 3; i++)
        t[i] = finite_or_zero((a[i] * spin - w[i]) * b->steering_damping);
    dBodyAddTorque(wheel, t[0], t[1], t[2]);
    // The opposite torque goes to the frame, so the damping adds no net turning to the bike as a
    // whole.
    dBodyAddTorque(b->bodies[BODY_FRAME], -t[0], -t[1], -t[2]);
}

// Overwrites the slot for this tick at its end. The crash check earlier in the tick reads that
// same slot first and so finds the velocity from four ticks ago; recording before the check would
// make the measured acceleration 0.
void record_rider_velocity(Bike *b)
{
    const dReal *v = dBodyGetLinearVel(b->bodies[BODY_RIDER]);
    float *ring = b->rider_vel_ring[tick_mod(g_sim_clock.tick, 4)];
    ring[0] = (float)v[0], ring[1] = (float)v[1], ring[2] = (float)v[2];
}

} // namespace

float bike_frame_speed(const Bike *b)
{
    const dReal *v = dBodyGetLinearVel(b->bodies[BODY_FRAME]);
    return (float)std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

float bike_body_lean(dBodyID body)
{
    double up[3], z[3];
    body_axis(body, 1, up);
    body_axis(body, 2, z); // backward: forward is -z
    double fx = -z[0], fz = -z[2];
    double len = std::sqrt(fx * fx + fz * fz);
    // Nose straight up or down: no heading to lean across. The lean reads
    // the whole roll on one side of vertical and its negation on the other;
    // on vertical itself it is 0.
    if (!(len > 1e-12))
        return 0;
    // A level unit vector to the right of the heading. With the up axis tilted 30 degrees left the
    // dot product is -0.5, and acos gives 120 - 90 = 30 degrees. The clamp keeps rounding from
    // taking acos out of its domain.
    const double n[3] = {-fz / len, 0, fx / len};
    double lean = std::acos(clampd(dot3(up, n), -1, 1)) - PI / 2;
    return std::isfinite(lean) ? (float)lean : 0.0f;
}

void bike_match_velocity_xz(dBodyID body, float max_force, const float target[3])
{
    const dReal *v = dBodyGetLinearVel(body);
    const double d[3] = {v[0] - target[0], v[1] - target[1], v[2] - target[2]};
    double len = std::sqrt(dot3(d, d));
    if (!(len >= 0.25) || !std::isfinite(len))
        return;
    // The force ramps up with the gap: 0.75 ft/s off gives 0.4 of max_force. The vertical
    // difference counts in len although its force is dropped, so a falling body gets a smaller
    // horizontal push.
    double s = -clampd((len - 0.25) * 0.8, 0, 1) * max_force / len;
    dBodyAddForce(body, s * d[0], 0, s * d[2]);
}

void bike_soft_link(dBodyID body_a, const float point_a[3], dBodyID body_b, const float point_b[3],
                    float length)
{
    dVector3 a, b;
    dBodyGetRelPointPos(body_a, point_a[0], point_a[1], point_a[2], a);
    dBodyGetRelPointPos(body_b, point_b[0], point_b[1], point_b[2], b);
    // The normal is the difference itself, not a unit vector.
    const double normal[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    double dist = std::sqrt(dot3(normal, normal));
    if (!(dist > length))
        return;
    // Both bodies feel the pull at point a, so the turning effect on b is taken there too, not at
    // its own end of the rope.
    const double pos[3] = {a[0], a[1], a[2]};
    soft_joint(body_a, body_b, pos, normal, dist - length, 5000, 500);
}

void bike_spin_motor(dBodyID body, const dReal axis[3], float velocity, float max_force)
{
    // One NaN or infinity among the three components makes their sum non-finite, so a single test
    // covers the axis.
    if (!std::isfinite(axis[0] + axis[1] + axis[2]) || !std::isfinite(velocity) ||
        !std::isfinite(max_force))
        return;
    dJointID j = dJointCreateAMotor(g_world, g_contact_group);
    dJointAttach(j, body, 0);
    dJointSetAMotorNumAxes(j, 1);
    // Relative mode 0 fixes the axis in world space. Attaching to body 0 makes the motor act
    // against the world, so the other bodies of the bike take no reaction.
    dJointSetAMotorAxis(j, 0, 0, axis[0], axis[1], axis[2]);
    dJointSetAMotorParam(j, dParamVel, velocity);
    dJointSetAMotorParam(j, dParamFMax, max_force);
}

void bike_apply_steer_torque(Bike *b, float t)
{
    if (!std::isfinite(t))
        return;
    double s[3];
    steer_axis_local(b, s);
    dVector3 w;
    dBodyVectorToWorld(b->bodies[BODY_FRAME], s[0], s[1], s[2], w);
    dBodyAddTorque(b->bodies[BODY_FRONT_WHEEL], t * w[0], t * w[1], t * w[2]);
    dBodyAddTorque(b->bodies[BODY_FRAME], -t * w[0], -t * w[1], -t * w[2]);
}

float bike_steer_error(const Bike *b)
{
    double s[3];
    steer_axis_local(b, s);
    const dReal *wv = dBodyGetLinearVel(b->bodies[BODY_FRONT_WHEEL]);
    dVector3 v;
    dBodyVectorFromWorld(b->bodies[BODY_FORK_UPPER], wv[0], wv[1], wv[2], v);
    double side = v[0];
    // Speed along the direction square to the steering axis, positive backward. Moving 1 ft/s
    // right and 1 forward gives an error of -pi/4, a turn to the right.
    double along = v[1] * -s[2] + v[2] * s[1];
    if (!(side * side + along * along > 1))
        return 0;
    double e = -std::atan2(side, -along);
    return std::isfinite(e) ? (float)e : 0.0f;
}

float bike_steer_servo(const Bike *b, float target)
{
    dJointID j = b->joints[JOINT_STEERING];
    double e = target - finite_or_zero(dJointGetHingeAngle(j));
    double r;
    if (e < -0.25)
        r = -1.75;
    else if (e > 0.25)
        r = 1.75;
    else if (std::fabs(e) < 1.0 / 32)
        r = 0;
    else
        r = (e > 0 ? e - 1.0 / 32 : e + 1.0 / 32) * 8;
    // The command is about half the gap between the wanted and the present hinge rate. An angle
    // error of 0.1 asks for (0.1 - 1/32) * 8 = 0.55 rad/s, and a hinge at rest then gets about
    // 0.275.
    double d = r - finite_or_zero(dJointGetHingeAngleRate(j));
    if (!(std::fabs(d) > 1.0 / 2400))
        return 0;
    return (float)clampd(0.5 * (d - (d > 0 ? 1.0 / 2400 : -1.0 / 2400)), -2.0 / 3, 2.0 / 3);
}

void bike_cancel_joint_reactions(Bike *b)
{
    const dReal *c = dBodyGetPosition(b->bodies[BODY_FRAME]);
    double f[3] = {0, 0, 0}, t[3] = {0, 0, 0};
    for (int i = 0; i < BIKE_JOINT_COUNT; i++) {
        dBodyID b1 = dJointGetBody(b->joints[i], 0), b2 = dJointGetBody(b->joints[i], 1);
        // One joint without both bodies drops the whole correction, leaving the frame as it is
        // instead of applying a partial sum.
        if (!b1 || !b2)
            return;
        const dJointFeedback *fb = &b->feedback[i];
        const dReal *p1 = dBodyGetPosition(b1), *p2 = dBodyGetPosition(b2);
        const double r1[3] = {p1[0] - c[0], p1[1] - c[1], p1[2] - c[2]};
        const double r2[3] = {p2[0] - c[0], p2[1] - c[1], p2[2] - c[2]};
        for (int k = 0; k < 3; k++) {
            int k1 = (k + 1) % 3, k2 = (k + 2) % 3;
            f[k] += fb->f1[k] + fb->f2[k];
            // The torque is taken about the frame's centre, where it is applied: the arm crossed
            // with the force, plus the joint's own torque, for both bodies.
            t[k] += r1[k1] * fb->f1[k2] - r1[k2] * fb->f1[k1] + fb->t1[k] +
                    r2[k1] * fb->f2[k2] - r2[k2] * fb->f2[k1] + fb->t2[k];
        }
    }
    if (!std::isfinite(f[0] + f[1] + f[2] + t[0] + t[1] + t[2]))
        return;
    dBodyAddForce(b->bodies[BODY_FRAME], -f[0], -f[1], -f[2]);
    dBodyAddTorque(b->bodies[BODY_FRAME], -t[0], -t[1], -t[2]);
}

void bike_step(Bike *b, int active)
{
    if (!active) {
        for (dBodyID body : b->bodies) {
            dBodySetForce(body, 0, 0, 0);
            dBodySetTorque(body, 0, 0, 0);
        }
        return;
    }
    step_contact_counter(b);
    // Runs before the crash step, so a crash that starts here gets its first step in the same tick
    // with the timer still full, which the first-tick rope of the loose rider depends on.
    bike_check_rider_crash(b);
    if (b->crash_timer > 0)
        bike_crash_step(b);

    float speed = bike_frame_speed(b);
    // Saved because the assists overwrite these. Without the restore below, auto_dab would take
    // its own last result as the rider's input and dab could never fall again.
    float dab = b->dab, front_brake = b->front_brake, rear_brake = b->rear_brake;
    if (b->back_up > 0 && speed < g_stopped_speed)
        back_up(b);
    else if (b->assists & BIKE_AUTO_DAB)
        auto_dab(b, speed);

    rider_springs(b);
    fork(b);
    shock(b);
    // Arcade steering keeps running through a crash, while normal steering waits until the timer
    // is back at 0.
    if (b->assists & BIKE_ARCADE)
        arcade_steering(b);
    else if (b->crash_timer <= 0)
        normal_steering(b, speed);

    bike_drivetrain(b);
    steering_damping(b);
    if (g_sim_clock.tick > 1 && b->crash_timer < 1)
        bike_cancel_joint_reactions(b);
    bike_dab_support(b);
    b->dab = dab, b->front_brake = front_brake, b->rear_brake = rear_brake;
    rider_feet_step(b);
    record_rider_velocity(b);
}
