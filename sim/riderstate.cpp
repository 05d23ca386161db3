// The rider state codec: a live bike packed into a record, and a record posing
// a bike again, body by body from the frame outward.
#include "sim/riderstate.h"

#include <cmath>
#include <cstring>

#include "sim/bike.h"
#include "sim/bike_controls.h"
#include "sim/engine.h"
#include "sim/rider_feet.h"
#include "sim/world.h"
#include "terrain/terrain.h"

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double RIDER_OFFSET_MAX = 16; // ft on each axis
constexpr double ENGINE_RPM_MAX = 32768;
constexpr double RAD_S_PER_RPM = 0.10471975511965977;
// A decoded quaternion is taken when its length is this close to 1; a packed
// unit quaternion comes back within about 1e-4.
constexpr double QUAT_LENGTH_SLACK = 0.02;
// Any value of a snapshot beyond this (ft, RPM) is not a bike's.
constexpr float SNAPSHOT_VALUE_MAX = 1e6f;

// The range of a position field: x and z over the terrain square, y from its
// lowest height up by its side length.
struct PositionRange {
    double lo[3], hi[3];
};

PositionRange position_range()
{
    double s = 0, h0 = 0;
    if (g_terrain && std::isfinite(g_terrain->size) && g_terrain->size > 0) {
        s = g_terrain->size;
        h0 = std::isfinite(g_terrain->min_height) ? g_terrain->min_height : 0;
    }
    return {{0, h0, 0}, {s, h0 + s, s}};
}

// v clamped to lo..hi and stored as a fraction of the field's largest value.
// The value goes through a float first, as the records always did.
uint32_t quantize(double v, double lo, double hi, int bytes)
{
    float f = (float)v;
    if (!(hi > lo) || std::isnan(f))
        return 0;
    float flo = (float)lo, fhi = (float)hi;
    f = f < flo ? flo : f > fhi ? fhi : f;
    uint32_t max = riderstate_field_max(bytes);
    double s = std::floor(((double)f - lo) / (hi - lo) * max);
    return s <= 0 ? 0 : s >= max ? max : (uint32_t)s;
}

double fraction(const uint8_t *r, int offset, int bytes)
{
    return (double)riderstate_field(r, offset, bytes) / riderstate_field_max(bytes);
}

double decode(const uint8_t *r, int offset, int bytes, double lo, double hi)
{
    return lo + fraction(r, offset, bytes) * (hi - lo);
}

void put(uint8_t *r, int offset, int bytes, double v, double lo, double hi)
{
    riderstate_set_field(r, offset, bytes, quantize(v, lo, hi, bytes));
}

// Four 16-bit components, each 2 x fraction - 1, made unit length; 0 when
// they are too far from unit length to be an orientation.
int decode_quat(const uint8_t *r, int offset, double q[4])
{
    double len2 = 0;
    for (int i = 0; i < 4; i++) {
        q[i] = 2 * fraction(r, offset + 2 * i, 2) - 1;
        len2 += q[i] * q[i];
    }
    double len = std::sqrt(len2);
    if (!(std::fabs(len - 1) <= QUAT_LENGTH_SLACK))
        return 0;
    for (int i = 0; i < 4; i++)
        q[i] /= len;
    return 1;
}

void put_quat(uint8_t *r, int offset, const dReal *q)
{
    for (int i = 0; i < 4; i++)
        put(r, offset + 2 * i, 2, q[i], -1, 1);
}

uint8_t drive_byte(const Bike *b)
{
    if (b->crash_timer > 0) {
        int64_t nibble = (15 * (int64_t)b->crash_timer - 15) / 127;
        return (uint8_t)((nibble > 15 ? 15 : nibble) << 4 | RIDERSTATE_CRASH_CODE);
    }
    int gear = b->gear < 0 ? 0 : b->gear > 6 ? 6 : b->gear;
    float t = std::isfinite(b->throttle) ? b->throttle * 15 : 0;
    int throttle = t <= 0 ? 0 : t >= 15 ? 15 : (int)t;
    return (uint8_t)(throttle << 4 | (b->foot_off_peg > 0 ? RIDERSTATE_FOOT_BIT : 0) | gear);
}

// A record read into values, before anything touches the bike.
struct Decoded {
    double frame_pos[3], frame_quat[4];
    double steer, swingarm, fork;
    int has_rider_pose;                    // version 5
    double rider_offset[3], rider_quat[4]; // version 5
    double travel_blend;                   // version 4
    double front_wheel, rear_wheel;
    uint8_t drive;
    double engine_speed; // rad/s
};

int decode_record(const BikeModel *m, const uint8_t *r, int version, Decoded *d)
{
    PositionRange range = position_range();
    for (int k = 0; k < 3; k++)
        d->frame_pos[k] = decode(r, RIDERSTATE_FRAME_POS + 3 * k, 3, range.lo[k], range.hi[k]);
    if (!decode_quat(r, RIDERSTATE_FRAME_QUAT, d->frame_quat))
        return 0;
    d->steer = decode(r, RIDERSTATE_STEER, 1, -PI / 4, PI / 4);
    d->swingarm = decode(r, RIDERSTATE_SWINGARM, 1, -m->swingarm_travel, 0);
    d->fork = decode(r, RIDERSTATE_FORK, 1, -m->fork_travel, 0);

    // Version 4 has the travel blend in place of the rider's pose, and the
    // last five bytes follow it directly.
    int tail = RIDERSTATE_FRONT_WHEEL;
    d->has_rider_pose = version == 5;
    if (version == 5) {
        for (int k = 0; k < 3; k++)
            d->rider_offset[k] = decode(r, RIDERSTATE_RIDER_OFFSET + 2 * k, 2, -RIDER_OFFSET_MAX,
                                        RIDER_OFFSET_MAX);
        if (!decode_quat(r, RIDERSTATE_RIDER_QUAT, d->rider_quat))
            return 0;
    } else {
        d->travel_blend = fraction(r, RIDERSTATE_RIDER_OFFSET, 1);
        tail = RIDERSTATE_RIDER_OFFSET + 1;
    }
    d->front_wheel = decode(r, tail, 1, -PI, PI);
    d->rear_wheel = decode(r, tail + 1, 1, -PI, PI);
    d->drive = r[tail + 2];
    if (riderstate_drive_crashed(d->drive) && (d->drive & RIDERSTATE_FOOT_BIT))
        return 0;
    d->engine_speed = fraction(r, tail + 3, 2) * ENGINE_RPM_MAX * RAD_S_PER_RPM;
    return 1;
}

void sub3(const float a[3], const float b[3], double out[3])
{
    for (int k = 0; k < 3; k++)
        out[k] = (double)a[k] - b[k];
}

// The world point of a body-space point.
void body_point(dBodyID body, const double local[3], dVector3 out)
{
    dBodyGetRelPointPos(body, local[0], local[1], local[2], out);
}

// Body rotation = parent rotation x rotation by angle about a body-space axis.
void set_turned(dBodyID body, dBodyID parent, double ax, double ay, double az, double angle)
{
    dMatrix3 turn, r;
    dRFromAxisAndAngle(turn, ax, ay, az, angle);
    dMultiply0_333(r, dBodyGetRotation(parent), turn);
    dBodySetRotation(body, r);
}

// Positions go in as floats, as the bike keeps them in saved_pos: the same
// record applied twice then moves nothing at all.
void set_position(dBodyID body, double x, double y, double z)
{
    dBodySetPosition(body, (float)x, (float)y, (float)z);
}

void set_position(dBodyID body, const dReal *p)
{
    set_position(body, p[0], p[1], p[2]);
}

// The bike's moving parts posed on its frame from the decoded angles.
void pose_parts(Bike *b, const Decoded *d)
{
    const BikeModel *m = &b->model;
    dBodyID *body = b->bodies;
    dBodyID frame = body[BODY_FRAME];
    double local[3];
    dVector3 p;

    // Fork upper: turned about the steering axis at the steering head.
    sub3(m->fork_upper_pos, m->frame_pos, local);
    body_point(frame, local, p);
    set_position(body[BODY_FORK_UPPER], p);
    double steer_axis[3];
    sub3(m->fork_upper_pos, m->fork_lower_pos, steer_axis);
    set_turned(body[BODY_FORK_UPPER], frame, steer_axis[0], steer_axis[1], steer_axis[2],
               d->steer);

    // Swingarm: turned about its pivot.
    set_turned(body[BODY_SWINGARM], frame, 1, 0, 0, d->swingarm);
    dMatrix3 rx;
    dRFromAxisAndAngle(rx, 1, 0, 0, d->swingarm);
    dVector3 arm, turned;
    for (int k = 0; k < 3; k++)
        arm[k] = (double)m->swingarm_pos[k] - m->swingarm_pivot[k];
    dMultiply0_331(turned, rx, arm);
    for (int k = 0; k < 3; k++)
        local[k] = m->swingarm_pivot[k] + turned[k] - m->frame_pos[k];
    body_point(frame, local, p);
    set_position(body[BODY_SWINGARM], p);

    // Fork lower: slid along the fork from the upper body (0 = extended).
    double leg[3];
    sub3(m->fork_lower_pos, m->fork_upper_pos, leg);
    double len = std::sqrt(leg[0] * leg[0] + leg[1] * leg[1] + leg[2] * leg[2]);
    for (int k = 0; k < 3; k++)
        local[k] = leg[k] + (len > 0 ? d->fork * leg[k] / len : 0);
    body_point(body[BODY_FORK_UPPER], local, p);
    set_position(body[BODY_FORK_LOWER], p);
    dBodySetRotation(body[BODY_FORK_LOWER], dBodyGetRotation(body[BODY_FORK_UPPER]));

    // Wheels on their axles, turned backward about x by their angles.
    sub3(m->front_wheel.pos, m->fork_lower_pos, local);
    body_point(body[BODY_FORK_LOWER], local, p);
    set_position(body[BODY_FRONT_WHEEL], p);
    set_turned(body[BODY_FRONT_WHEEL], body[BODY_FORK_LOWER], -1, 0, 0, d->front_wheel);
    sub3(m->rear_wheel.pos, m->swingarm_pos, local);
    body_point(body[BODY_SWINGARM], local, p);
    set_position(body[BODY_REAR_WHEEL], p);
    set_turned(body[BODY_REAR_WHEEL], body[BODY_SWINGARM], -1, 0, 0, d->rear_wheel);
}

// The rider: at the decoded offset and orientation, or (version 4) on its
// travel line with the frame's orientation.
void pose_rider(Bike *b, const Decoded *d)
{
    const BikeModel *m = &b->model;
    dBodyID frame = b->bodies[BODY_FRAME], rider = b->bodies[BODY_RIDER];
    if (d->has_rider_pose) {
        set_position(rider, d->frame_pos[0] + d->rider_offset[0],
                     d->frame_pos[1] + d->rider_offset[1], d->frame_pos[2] + d->rider_offset[2]);
        dBodySetQuaternion(rider, d->rider_quat);
        return;
    }
    const float *range = m->rider_travel_range, *axis = m->rider_travel_axis;
    double t = range[0] + d->travel_blend * (range[1] - range[0]);
    double len = std::sqrt((double)axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    double local[3];
    for (int k = 0; k < 3; k++)
        local[k] = m->rider_pos[k] + (len > 0 ? t * axis[k] / len : 0) - m->frame_pos[k];
    dVector3 p;
    body_point(frame, local, p);
    set_position(rider, p);
    dBodySetRotation(rider, dBodyGetRotation(frame));
}

// A crashed record: the rider cut loose (free feet placed when the crash
// starts now) with the timer the record gives, never below 1.
void apply_crash(Bike *b, uint8_t drive)
{
    if (b->crash_timer == 0) {
        float left_blend, right_blend;
        rider_foot_targets(b, b->left_foot_pos, &left_blend, b->right_foot_pos, &right_blend);
        dVector3 v;
        dBodyGetPointVel(b->bodies[BODY_RIDER], b->left_foot_pos[0], b->left_foot_pos[1],
                         b->left_foot_pos[2], v);
        for (int k = 0; k < 3; k++)
            b->left_foot_vel[k] = (float)v[k];
        dBodyGetPointVel(b->bodies[BODY_RIDER], b->right_foot_pos[0], b->right_foot_pos[1],
                         b->right_foot_pos[2], v);
        for (int k = 0; k < 3; k++)
            b->right_foot_vel[k] = (float)v[k];
    }
    bike_detach_rider(b);
    b->throttle = 0;
    b->crash_timer = (drive >> 4) * 127 / 15 + 1;
}

// A riding record: a crashed rider is seated again (the joint is rebuilt from
// the seat, then the decoded pose put back), then gear and throttle.
void apply_riding(Bike *b, uint8_t drive)
{
    if (b->crash_timer != 0) {
        dBodyID rider = b->bodies[BODY_RIDER];
        const dReal *p = dBodyGetPosition(rider);
        dVector3 pos = {p[0], p[1], p[2]};
        dQuaternion q;
        memcpy(q, dBodyGetQuaternion(rider), sizeof q);
        bike_reseat_rider(b);
        dBodySetPosition(rider, pos[0], pos[1], pos[2]);
        dBodySetQuaternion(rider, q);
    }
    b->crash_timer = 0;
    b->gear = bike_existing_gear(&b->model, drive & 7);
    b->throttle = (float)(drive >> 4) / 15;
}

void quat_of(dBodyID body, float out[4])
{
    const dReal *q = dBodyGetQuaternion(body);
    for (int i = 0; i < 4; i++)
        out[i] = (float)q[i];
}

// Velocities of the motion from the saved positions and the remembered
// orientations over gap ticks. The rider's velocity ring takes the new
// velocity too, as if the rider had moved so for the last four ticks: a bike
// that rides on from the state is not taken for a shaken rider.
void set_velocities(Bike *b, const float before[BIKE_BODY_COUNT][4], double gap)
{
    double dt = gap * SIM_STEP;
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        dBodyID body = b->bodies[i];
        const dReal *p = dBodyGetPosition(body);
        const float *s = b->saved_pos[i];
        dBodySetLinearVel(body, (p[0] - s[0]) / dt, (p[1] - s[1]) / dt, (p[2] - s[2]) / dt);
        float now[4], w[3];
        quat_of(body, now);
        riderstate_rotation_between(before[i], now, w);
        dBodySetAngularVel(body, w[0] / gap, w[1] / gap, w[2] / gap);
    }
    const dReal *v = dBodyGetLinearVel(b->bodies[BODY_RIDER]);
    for (float *slot : b->rider_vel_ring)
        slot[0] = (float)v[0], slot[1] = (float)v[1], slot[2] = (float)v[2];
}

void save_positions(Bike *b)
{
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        const dReal *p = dBodyGetPosition(b->bodies[i]);
        for (int k = 0; k < 3; k++)
            b->saved_pos[i][k] = (float)p[k];
    }
}

void remember_quats(const Bike *b, float out[BIKE_BODY_COUNT][4])
{
    for (int i = 0; i < BIKE_BODY_COUNT; i++)
        quat_of(b->bodies[i], out[i]);
}

uint32_t float_bits(float f)
{
    uint32_t u;
    memcpy(&u, &f, 4);
    return u;
}

float bits_float(uint32_t u)
{
    float f;
    memcpy(&f, &u, 4);
    return f;
}

} // namespace

uint32_t riderstate_field(const uint8_t *r, int offset, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; i--)
        v = v << 8 | r[offset + i];
    return v;
}

void riderstate_set_field(uint8_t *r, int offset, int bytes, uint32_t value)
{
    for (int i = 0; i < bytes; i++, value >>= 8)
        r[offset + i] = (uint8_t)value;
}

int riderstate_record_size(int version)
{
    return version == 4 ? RIDERSTATE_V4_SIZE : version == 5 ? RIDERSTATE_SIZE : 0;
}

void riderstate_pack(const Bike *b, uint8_t out[RIDERSTATE_SIZE])
{
    const BikeModel *m = &b->model;
    dBodyID frame = b->bodies[BODY_FRAME], rider = b->bodies[BODY_RIDER];
    PositionRange range = position_range();
    const dReal *fp = dBodyGetPosition(frame);
    for (int k = 0; k < 3; k++)
        put(out, RIDERSTATE_FRAME_POS + 3 * k, 3, fp[k], range.lo[k], range.hi[k]);
    put_quat(out, RIDERSTATE_FRAME_QUAT, dBodyGetQuaternion(frame));
    put(out, RIDERSTATE_STEER, 1, dJointGetHingeAngle(b->joints[JOINT_STEERING]), -PI / 4, PI / 4);
    put(out, RIDERSTATE_SWINGARM, 1, dJointGetHingeAngle(b->joints[JOINT_SWINGARM]),
        -m->swingarm_travel, 0);
    put(out, RIDERSTATE_FORK, 1, dJointGetSliderPosition(b->joints[JOINT_FORK]), -m->fork_travel,
        0);
    const dReal *rp = dBodyGetPosition(rider);
    for (int k = 0; k < 3; k++)
        put(out, RIDERSTATE_RIDER_OFFSET + 2 * k, 2, (float)rp[k] - (float)fp[k],
            -RIDER_OFFSET_MAX, RIDER_OFFSET_MAX);
    put_quat(out, RIDERSTATE_RIDER_QUAT, dBodyGetQuaternion(rider));
    put(out, RIDERSTATE_FRONT_WHEEL, 1, dJointGetHingeAngle(b->joints[JOINT_FRONT_AXLE]), -PI, PI);
    put(out, RIDERSTATE_REAR_WHEEL, 1, dJointGetHingeAngle(b->joints[JOINT_REAR_AXLE]), -PI, PI);
    out[RIDERSTATE_DRIVE] = drive_byte(b);
    put(out, RIDERSTATE_ENGINE, 2, b->engine_speed * RPM_PER_RAD_S, 0, ENGINE_RPM_MAX);
}

int riderstate_unpack(Bike *b, const uint8_t *record, int length, int version, int64_t gap)
{
    int size = riderstate_record_size(version);
    Decoded d;
    if (!b || !record || size == 0 || length != size || !decode_record(&b->model, record, version, &d))
        return 0;

    int moving = g_sim_clock.tick > 0;
    float before[BIKE_BODY_COUNT][4];
    if (moving)
        remember_quats(b, before);

    dBodyID frame = b->bodies[BODY_FRAME];
    set_position(frame, d.frame_pos[0], d.frame_pos[1], d.frame_pos[2]);
    dBodySetQuaternion(frame, d.frame_quat);
    pose_parts(b, &d);
    pose_rider(b, &d);

    int foot = 1;
    if (riderstate_drive_crashed(d.drive)) {
        apply_crash(b, d.drive);
    } else {
        apply_riding(b, d.drive);
        foot = (d.drive & RIDERSTATE_FOOT_BIT) != 0;
    }
    // The feet lower the blend by 1/32 a tick; a foot flag raises it by 1/16.
    rider_feet_step(b);
    if (foot)
        b->foot_off_peg = std::fmin(b->foot_off_peg + 8 * (float)SIM_STEP, 1.0f);
    b->engine_speed = (float)d.engine_speed;

    if (gap > 0 && moving)
        set_velocities(b, before, (double)gap);
    save_positions(b);
    return 1;
}

void riderstate_quat_to_matrix(const float q[4], float out[3][3])
{
    double w = q[0], x = q[1], y = q[2], z = q[3];
    out[0][0] = (float)(1 - 2 * (y * y + z * z));
    out[0][1] = (float)(2 * (x * y - w * z));
    out[0][2] = (float)(2 * (x * z + w * y));
    out[1][0] = (float)(2 * (x * y + w * z));
    out[1][1] = (float)(1 - 2 * (x * x + z * z));
    out[1][2] = (float)(2 * (y * z - w * x));
    out[2][0] = (float)(2 * (x * z - w * y));
    out[2][1] = (float)(2 * (y * z + w * x));
    out[2][2] = (float)(1 - 2 * (x * x + y * y));
}

void riderstate_rotation_between(const float q0[4], const float q1[4], float out[3])
{
    out[0] = out[1] = out[2] = 0;
    float m0[3][3], m1[3][3];
    riderstate_quat_to_matrix(q0, m0);
    riderstate_quat_to_matrix(q1, m1);
    // Column i is body axis i in the world; each change is perpendicular to
    // the rotation axis, so the cross product of two changes lies along it.
    double d[3][3], a[3][3];
    for (int i = 0; i < 3; i++)
        for (int k = 0; k < 3; k++) {
            a[i][k] = m0[k][i];
            d[i][k] = (double)m1[k][i] - m0[k][i];
        }
    int best = -1;
    double best_len2 = 0, n[3] = {0, 0, 0};
    for (int i = 0; i < 3; i++) {
        const double *u = d[i], *v = d[(i + 1) % 3];
        double c[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                       u[0] * v[1] - u[1] * v[0]};
        double len2 = c[0] * c[0] + c[1] * c[1] + c[2] * c[2];
        if (len2 > best_len2) {
            best = i, best_len2 = len2;
            memcpy(n, c, sizeof n);
        }
    }
    if (best < 0 || !std::isfinite(best_len2))
        return;
    double len = std::sqrt(best_len2);
    for (double &c : n)
        c /= len;
    const double *axis = a[best], *dd = d[best];
    double along = axis[0] * n[0] + axis[1] * n[1] + axis[2] * n[2];
    double p[3], q[3];
    for (int k = 0; k < 3; k++) {
        p[k] = axis[k] - along * n[k];
        q[k] = p[k] + dd[k];
    }
    double turn = (n[1] * p[2] - n[2] * p[1]) * dd[0] + (n[2] * p[0] - n[0] * p[2]) * dd[1] +
                  (n[0] * p[1] - n[1] * p[0]) * dd[2];
    if (turn < 0)
        for (double &c : n)
            c = -c;
    double lp = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    double lq = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
    if (!(lp > 0) || !(lq > 0))
        return;
    double cosine = (p[0] * q[0] + p[1] * q[1] + p[2] * q[2]) / (lp * lq);
    double angle = std::acos(cosine < -1 ? -1 : cosine > 1 ? 1 : cosine);
    for (int k = 0; k < 3; k++)
        out[k] = (float)(n[k] * angle / SIM_STEP);
}

void riderstate_snapshot_save(const Bike *b, uint8_t out[RIDERSNAPSHOT_SIZE])
{
    int at = 0;
    auto put_float = [&](double v) {
        riderstate_set_field(out, at, 4, float_bits((float)v));
        at += 4;
    };
    for (dBodyID body : b->bodies) {
        const dReal *p = dBodyGetPosition(body), *q = dBodyGetQuaternion(body);
        for (int k = 0; k < 3; k++)
            put_float(p[k]);
        for (int k = 0; k < 4; k++)
            put_float(q[k]);
    }
    put_float(b->throttle);
    put_float(b->engine_speed * RPM_PER_RAD_S);
}

int riderstate_snapshot_load(Bike *b, const uint8_t *snapshot, int length)
{
    if (!b || !snapshot || length != RIDERSNAPSHOT_SIZE)
        return 0;
    float v[RIDERSNAPSHOT_SIZE / 4];
    for (int i = 0; i < RIDERSNAPSHOT_SIZE / 4; i++) {
        v[i] = bits_float(riderstate_field(snapshot, 4 * i, 4));
        if (!(std::fabs(v[i]) <= SNAPSHOT_VALUE_MAX))
            return 0;
    }
    dQuaternion q[BIKE_BODY_COUNT];
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        const float *c = v + 7 * i + 3;
        double len = std::sqrt((double)c[0] * c[0] + (double)c[1] * c[1] + (double)c[2] * c[2] +
                               (double)c[3] * c[3]);
        if (!(std::fabs(len - 1) <= QUAT_LENGTH_SLACK))
            return 0;
        for (int k = 0; k < 4; k++)
            q[i][k] = c[k] / len;
    }
    int moving = g_sim_clock.tick > 0;
    float before[BIKE_BODY_COUNT][4];
    if (moving)
        remember_quats(b, before);
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        const float *p = v + 7 * i;
        dBodySetPosition(b->bodies[i], p[0], p[1], p[2]);
        dBodySetQuaternion(b->bodies[i], q[i]);
    }
    float throttle = v[7 * BIKE_BODY_COUNT], rpm = v[7 * BIKE_BODY_COUNT + 1];
    b->throttle = throttle < 0 ? 0 : throttle > 1 ? 1 : throttle;
    b->engine_speed = (float)((rpm < 0 ? 0 : rpm) * RAD_S_PER_RPM);
    if (moving)
        set_velocities(b, before, 1);
    save_positions(b);
    return 1;
}
