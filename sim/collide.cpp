// The per-tick contact passes of bikes against the ground, the track objects
// and each other, and the crash state: start, ropes, countdown and re-seat.
#include "sim/collide.h"

#include <cmath>
#include <cstring>

#include "assets/mem.h"
#include "assets/vec3.h"
#include "sim/bike.h"
#include "sim/bike_step.h"
#include "sim/contact.h"
#include "sim/world.h"
#include "terrain/shape.h"
#include "terrain/statue.h"
#include "terrain/terrain.h"

namespace {

constexpr float PI_F = 3.14159265f;
// The statue grid is searched this far around the frame.
constexpr float STATUE_REACH = 6;
// Crash thresholds, ft/s and ft/s^2.
constexpr float UPSIDE_DOWN_CRASH_SPEED = 5;
constexpr float OBJECT_CRASH_SPEED = 20;
constexpr float TORN_OFF_SPEED = 31;
constexpr float SHAKEN_ACCEL2 = 1893376; // 1376^2
constexpr float AT_REST_SPEED = 2;       // the countdown runs below it
// Contact counters at front hits between bikes.
constexpr float BOTH_FRONTS_COUNTER = 192, FRONT_HIT_COUNTER = 256, HIT_BIKE_COUNTER = -640;

constexpr float IDENTITY[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

GrowArray s_statue_list; // of int: the statues near the bike of the pass

// Bounds are compared with this much to spare for the rounding of the
// tests they stand in for.
constexpr float BOUND_MARGIN = 1.0f / 16;

// A sphere about the frame that holds every part shape and tyre of a bike
// with the reach of its own test: what lies outside it touches nothing of
// the bike. Kept per slot for the tick it was made in while the frame and the
// rider are where they were (the ground pass makes it; the pair passes after
// it in the same tick reuse it).
struct BikeBound {
    const Bike *bike;
    int tick;
    dReal frame[3], rider[3];
    float centre[3];
    float radius;
};
BikeBound s_bounds[SIM_RIDER_SLOTS];

float distance(const float a[3], const float b[3])
{
    float d[3];
    vec3_sub(d, a, b);
    return vec3_length(d);
}

// |a - b| < reach, in squares: for the bounds, whose margin is far above the
// difference.
int within(const float a[3], const float b[3], float reach)
{
    float d[3];
    vec3_sub(d, a, b);
    return vec3_dot(d, d) < reach * reach && reach > 0;
}

int same_point(const dReal a[3], const dReal b[3])
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

void body_position(dBodyID body, float out[3])
{
    const dReal *p = dBodyGetPosition(body);
    out[0] = (float)p[0], out[1] = (float)p[1], out[2] = (float)p[2];
}

float body_speed(dBodyID body)
{
    const dReal *v = dBodyGetLinearVel(body);
    return (float)std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

void linear_velocity(dBodyID body, float out[3])
{
    const dReal *v = dBodyGetLinearVel(body);
    out[0] = (float)v[0], out[1] = (float)v[1], out[2] = (float)v[2];
}

// A bike part: its shape, body and wheel record (wheels only), with its bit.
struct Part {
    Shape *shape;
    int body;
    WheelContact *wheel;
    int bit;
};

// The order bike_collide_bikes tests a's parts in.
int bike_parts(Bike *b, Part out[BIKE_BODY_COUNT])
{
    Part parts[BIKE_BODY_COUNT] = {
        {b->front_wheel_shape, BODY_FRONT_WHEEL, &b->front_contact, BIKE_PART_FRONT_WHEEL},
        {b->rear_wheel_shape, BODY_REAR_WHEEL, &b->rear_contact, BIKE_PART_REAR_WHEEL},
        {b->frame_shape, BODY_FRAME, nullptr, BIKE_PART_FRAME},
        {b->fork_upper_shape, BODY_FORK_UPPER, nullptr, BIKE_PART_FORK_UPPER},
        {b->fork_lower_shape, BODY_FORK_LOWER, nullptr, BIKE_PART_FORK_LOWER},
        {b->swingarm_shape, BODY_SWINGARM, nullptr, BIKE_PART_SWINGARM},
        {b->rider_shape, BODY_RIDER, nullptr, BIKE_PART_RIDER},
    };
    memcpy(out, parts, sizeof parts);
    return BIKE_BODY_COUNT;
}

// The bike's part shapes placed at their bodies so far in one pass, each
// placed once however many shapes it meets.
struct PartPoses {
    int placed[BIKE_BODY_COUNT];
};

// A part of the bike against a shape placed at pos (with its body or none).
int placed_part_against(Bike *b, Shape *part, int body, Shape *s, dBodyID s_body,
                        const float pos[3], int force_mode, PartPoses *poses)
{
    if (!part)
        return 0;
    float p[3], r[9];
    body_position(b->bodies[body], p);
    if (!(distance(p, pos) < part->radius + s->radius))
        return 0;
    if (!poses->placed[body]) {
        contact_body_pose(b->bodies[body], p, r);
        contact_shape_place(part, p, r);
        poses->placed[body] = 1;
    }
    return contact_shape_shape(part, b->bodies[body], p, nullptr, s, s_body, pos, nullptr,
                               force_mode);
}

// bike_collide_shape for a shape placed at pos already.
int placed_shape_against(Bike *b, Shape *s, dBodyID body, const float pos[3], int force_mode,
                         int skip_front, PartPoses *poses)
{
    auto part = [&](Shape *shape, int body_index) {
        return placed_part_against(b, shape, body_index, s, body, pos, force_mode, poses);
    };
    int mask = 0;
    if (!skip_front && contact_shape_tire(s, body, pos, nullptr, &b->front_contact, force_mode))
        mask |= BIKE_PART_FRONT_WHEEL;
    if (contact_shape_tire(s, body, pos, nullptr, &b->rear_contact, force_mode))
        mask |= BIKE_PART_REAR_WHEEL;
    if (part(b->frame_shape, BODY_FRAME))
        mask |= BIKE_PART_FRAME;
    if (!skip_front) {
        if (part(b->fork_upper_shape, BODY_FORK_UPPER))
            mask |= BIKE_PART_FORK_UPPER;
        if (part(b->fork_lower_shape, BODY_FORK_LOWER))
            mask |= BIKE_PART_FORK_LOWER;
    }
    if (part(b->swingarm_shape, BODY_SWINGARM))
        mask |= BIKE_PART_SWINGARM;
    if (part(b->rider_shape, BODY_RIDER))
        mask |= BIKE_PART_RIDER;
    return mask;
}

// How far a part reaches from its body's centre in the shape tests: its
// shape's bounding sphere, for a wheel also its tyre.
float part_reach(const Part &p)
{
    float reach = p.shape ? p.shape->radius : 0;
    if (p.wheel)
        reach = std::fmax(reach, p.wheel->torus_radius + p.wheel->tube_radius);
    return reach;
}

// The bike's bounding sphere: centre and radius.
float bike_bound(Bike *b, float centre[3])
{
    const dReal *f = dBodyGetPosition(b->bodies[BODY_FRAME]);
    const dReal *r = dBodyGetPosition(b->bodies[BODY_RIDER]);
    BikeBound fresh, *k = b->slot >= 0 && b->slot < SIM_RIDER_SLOTS ? &s_bounds[b->slot] : &fresh;
    if (k == &fresh || k->bike != b || k->tick != g_sim_clock.tick ||
        !same_point(k->frame, f) || !same_point(k->rider, r)) {
        k->bike = b;
        k->tick = g_sim_clock.tick;
        memcpy(k->frame, f, sizeof k->frame);
        memcpy(k->rider, r, sizeof k->rider);
        body_position(b->bodies[BODY_FRAME], k->centre);
        Part parts[BIKE_BODY_COUNT];
        int n = bike_parts(b, parts);
        float radius = 0;
        for (int i = 0; i < n; i++) {
            float p[3];
            body_position(b->bodies[parts[i].body], p);
            radius = std::fmax(radius, distance(p, k->centre) + part_reach(parts[i]));
        }
        k->radius = radius + BOUND_MARGIN;
    }
    vec3_copy(centre, k->centre);
    return k->radius;
}

int front_hit(int mask)
{
    return mask & (BIKE_PART_FRONT_WHEEL | BIKE_PART_FORK_LOWER);
}

// The bike that hit with its front: at speed it gets the counter that turns
// its balancing against the rider for a while.
void raise_counter(Bike *b, float counter)
{
    if (body_speed(b->bodies[BODY_FRAME]) >= g_stopped_speed)
        b->contact_counter = std::fmax(b->contact_counter, counter);
}

// The bike hit by another's front: only a counter already below 0 goes
// lower (nothing else makes it negative).
void lower_counter(Bike *b)
{
    if (b->contact_counter < 0)
        b->contact_counter = std::fmin(b->contact_counter, HIT_BIKE_COUNTER);
}

void soft_link(Bike *b, int body_a, const float point_a[3], int body_b, const float point_b[3],
               float length)
{
    bike_soft_link(b->bodies[body_a], point_a, b->bodies[body_b], point_b, length);
}

// The loose rider of a crash: arms to the grips, and on the first tick a
// rope from the hips to a point ahead of the bars that tips it over them;
// the rider collides with its own frame and bars.
void loose_rider(Bike *b)
{
    const BikeModel *m = &b->model;
    float arm = (m->upper_arm + m->forearm) * 0.875f;
    soft_link(b, BODY_RIDER, m->left_shoulder, BODY_FORK_UPPER, m->left_grip, arm);
    soft_link(b, BODY_RIDER, m->right_shoulder, BODY_FORK_UPPER, m->right_grip, arm);
    if (b->crash_timer == BIKE_CRASH_TICKS) {
        const float hip[3] = {0, m->right_hip[1], m->right_hip[2]};
        const float ahead[3] = {0, m->right_grip[1], m->right_grip[2] + 10};
        soft_link(b, BODY_RIDER, hip, BODY_FORK_UPPER, ahead, 8);
    }
    if (!b->rider_shape)
        return;
    float rp[3], rr[9];
    contact_body_pose(b->bodies[BODY_RIDER], rp, rr);
    contact_shape_place(b->rider_shape, rp, rr);
    PartPoses poses = {};
    placed_part_against(b, b->frame_shape, BODY_FRAME, b->rider_shape, b->bodies[BODY_RIDER], rp,
                        0, &poses);
    placed_part_against(b, b->fork_upper_shape, BODY_FORK_UPPER, b->rider_shape,
                        b->bodies[BODY_RIDER], rp, 0, &poses);
}

} // namespace

// ---------------------------------------------------------------------------
// Contact passes

int bike_collide_terrain(Bike *b)
{
    dBodyID frame = b->bodies[BODY_FRAME];
    float grip = 1;
    if (b->assists & BIKE_ARCADE)
        grip = 1 - 0.375f * std::fmin(1.0f, std::fabs(bike_body_lean(frame)) / (PI_F / 4));
    int any = contact_tire_ground(g_terrain, &b->front_contact, grip);
    any |= contact_tire_ground(g_terrain, &b->rear_contact, grip);

    const struct {
        Shape *shape;
        int body, bit;
    } parts[] = {{b->frame_shape, BODY_FRAME, BIKE_PART_FRAME},
                 {b->fork_upper_shape, BODY_FORK_UPPER, BIKE_PART_FORK_UPPER},
                 {b->fork_lower_shape, BODY_FORK_LOWER, BIKE_PART_FORK_LOWER},
                 {b->swingarm_shape, BODY_SWINGARM, BIKE_PART_SWINGARM},
                 {b->rider_shape, BODY_RIDER, BIKE_PART_RIDER}};
    int mask = 0;
    for (const auto &p : parts) {
        if (!p.shape)
            continue;
        float pos[3], rot[9];
        contact_body_pose(b->bodies[p.body], pos, rot);
        if (contact_shape_terrain(p.shape, b->bodies[p.body], pos, rot, g_terrain))
            mask |= p.bit;
    }
    if (mask & BIKE_PART_RIDER) {
        // Landing on the head.
        dBodyID rider = b->bodies[BODY_RIDER];
        int upside_down = dBodyGetRotation(rider)[5] < 0;
        if (upside_down && body_speed(rider) > UPSIDE_DOWN_CRASH_SPEED && b->crash_timer < 1)
            bike_crash_start(b);
    }
    if ((mask & (BIKE_PART_FORK_UPPER | BIKE_PART_FORK_LOWER | BIKE_PART_SWINGARM |
                 BIKE_PART_RIDER)) &&
        b->down_flag == 0)
        b->down_flag = 1;
    return any || mask;
}

int bike_collide_shape(Bike *b, Shape *s, dBodyID body, const float pos[3], const float rot[9],
                       int force_mode, int skip_front)
{
    if (rot)
        contact_shape_place(s, pos, rot);
    PartPoses poses = {};
    return placed_shape_against(b, s, body, pos, force_mode, skip_front, &poses);
}

int bike_collide_object(Bike *b, Shape *s, dBodyID body, const float pos[3], const float rot[9])
{
    int mask = bike_collide_shape(b, s, body, pos, rot, 0, 0);
    if ((mask & BIKE_PART_RIDER) && b->crash_timer == 0) {
        float v[3], ov[3] = {0, 0, 0};
        linear_velocity(b->bodies[BODY_RIDER], v);
        if (body)
            linear_velocity(body, ov);
        vec3_sub(v, v, ov);
        if (vec3_length(v) > OBJECT_CRASH_SPEED && b->crash_timer < 1)
            bike_crash_start(b);
    }
    return mask;
}

void statue_collide_bike(Bike *b)
{
    bike_collide_terrain(b);
    if (!s_statue_list.items)
        mem_array_init(&s_statue_list, sizeof(int));
    const dReal *p = dBodyGetPosition(b->bodies[BODY_FRAME]);
    statue_grid_query((float)p[0], (float)p[2], STATUE_REACH, &s_statue_list);
    float centre[3], radius = bike_bound(b, centre);
    for (int i = 0; i < s_statue_list.count; i++) {
        Statue *s = (Statue *)mem_array_at(&g_statues, *(int *)mem_array_at(&s_statue_list, i));
        if (!s || !s->shape ||
            !within(s->pos, centre, radius + s->shape->radius))
            continue;
        // Objects that turn toward the viewer collide unturned.
        const float *rot = s->face_range != 0 ? IDENTITY : s->rotation;
        if (bike_collide_object(b, s->shape, nullptr, s->pos, rot))
            s->contact_tick = g_sim_clock.tick;
    }
}

int bike_collide_bikes(Bike *a, Bike *b, int remote)
{
    int tick = g_sim_clock.tick;
    int force_mode = a->last_pair_tick == tick || b->last_pair_tick == tick;
    float centre_a[3], centre_b[3];
    float radius_a = bike_bound(a, centre_a), radius_b = bike_bound(b, centre_b);
    if (!within(centre_a, centre_b, radius_a + radius_b))
        return 0;
    Part parts[BIKE_BODY_COUNT];
    int n = bike_parts(a, parts);
    int hit = 0, hitting = 0;
    PartPoses poses_b = {};
    for (int i = 0; i < n; i++) {
        const Part &p = parts[i];
        if (!p.shape)
            continue;
        int front = p.bit & (BIKE_PART_FRONT_WHEEL | BIKE_PART_FORK_UPPER | BIKE_PART_FORK_LOWER);
        float pos[3], rot[9];
        body_position(a->bodies[p.body], pos);
        if (!within(pos, centre_b, p.shape->radius + radius_b))
            continue;
        contact_body_pose(a->bodies[p.body], pos, rot);
        contact_shape_place(p.shape, pos, rot);
        int mask = placed_shape_against(b, p.shape, a->bodies[p.body], pos, force_mode,
                                        front ? 0 : remote, &poses_b);
        hit |= mask;
        if (mask)
            hitting |= p.bit;
    }
    if (!hit)
        return 0;
    if (front_hit(hitting & hit)) {
        raise_counter(a, BOTH_FRONTS_COUNTER);
        raise_counter(b, BOTH_FRONTS_COUNTER);
    } else if (front_hit(hitting)) {
        raise_counter(a, FRONT_HIT_COUNTER);
        lower_counter(b);
    } else if (front_hit(hit)) {
        raise_counter(b, FRONT_HIT_COUNTER);
        lower_counter(a);
    }
    a->last_pair_tick = b->last_pair_tick = tick;
    // The robot lines in use are neither credited nor charged for this.
    memset(a->robot.line_ring, 0, sizeof a->robot.line_ring);
    memset(b->robot.line_ring, 0, sizeof b->robot.line_ring);
    return hit;
}

void bike_collide_remote(Bike *)
{
}

// ---------------------------------------------------------------------------
// Crashes

int bike_crash_start(Bike *b)
{
    if (b->crash_timer > 0 || b->contact_counter < 0)
        return 0;
    bike_detach_rider(b);
    rider_foot_targets(b, b->left_foot_pos, nullptr, b->right_foot_pos, nullptr);
    dBodyID rider = b->bodies[BODY_RIDER];
    dVector3 v;
    dBodyGetPointVel(rider, b->left_foot_pos[0], b->left_foot_pos[1], b->left_foot_pos[2], v);
    b->left_foot_vel[0] = (float)v[0], b->left_foot_vel[1] = (float)v[1];
    b->left_foot_vel[2] = (float)v[2];
    dBodyGetPointVel(rider, b->right_foot_pos[0], b->right_foot_pos[1], b->right_foot_pos[2], v);
    b->right_foot_vel[0] = (float)v[0], b->right_foot_vel[1] = (float)v[1];
    b->right_foot_vel[2] = (float)v[2];
    b->crash_timer = BIKE_CRASH_TICKS;
    return 1;
}

void bike_check_rider_crash(Bike *b)
{
    if (b->crash_timer != 0)
        return;
    dBodyID rider = b->bodies[BODY_RIDER];
    float v[3], fv[3], rel[3];
    linear_velocity(rider, v);
    const dReal *rp = dBodyGetPosition(rider);
    dVector3 frame_v;
    dBodyGetPointVel(b->bodies[BODY_FRAME], rp[0], rp[1], rp[2], frame_v);
    fv[0] = (float)frame_v[0], fv[1] = (float)frame_v[1], fv[2] = (float)frame_v[2];
    vec3_sub(rel, v, fv);
    if (vec3_length(rel) > TORN_OFF_SPEED) {
        bike_crash_start(b);
        return;
    }
    // Mean acceleration over the last four ticks, gravity taken out.
    const float *then = b->rider_vel_ring[g_sim_clock.tick & 3];
    float a[3];
    vec3_sub(a, v, then);
    vec3_scale(a, a, 0.25f / (float)SIM_STEP);
    a[1] += 32;
    if (vec3_dot(a, a) > SHAKEN_ACCEL2)
        bike_crash_start(b);
}

void bike_crash_recover(Bike *b)
{
    const BikeModel *m = &b->model;
    float length = std::fmin(std::fmax((b->crash_timer - 128) / 384.0f, 0.0f), 1.0f) * 5;
    float seat[3];
    vec3_sub(seat, m->rider_pos, m->frame_pos);
    // Three ropes from the seat and above it bring the rider back upright.
    static const float offsets[3][3] = {{0, 0, 0}, {-5, 10, 0}, {5, 10, 0}};
    for (const float *o : offsets) {
        float at_frame[3];
        vec3_add(at_frame, seat, o);
        soft_link(b, BODY_FRAME, at_frame, BODY_RIDER, o, length);
    }
    if (b->crash_timer > 319)
        return;
    // The foot on the low side goes back to its peg.
    int left = bike_body_lean(b->bodies[BODY_FRAME]) < 0;
    const float *peg = left ? m->left_peg : m->right_peg;
    float *foot = left ? b->left_foot_pos : b->right_foot_pos;
    float *vel = left ? b->left_foot_vel : b->right_foot_vel;
    const float above[3] = {peg[0], peg[1] + 3, peg[2] + 1};
    float target[3], d[3];
    bike_body_point(b->bodies[BODY_FRAME], above, target);
    vec3_sub(d, target, foot);
    vec3_scale(d, d, 32);
    float len = vec3_length(d);
    if (len > 1)
        vec3_scale(d, d, 1 / len);
    vec3_scale(vel, d, 4);
}

void bike_crash_step(Bike *b)
{
    if (b->crash_timer <= 0)
        return;
    if (body_speed(b->bodies[BODY_RIDER]) >= AT_REST_SPEED)
        loose_rider(b);
    else
        b->crash_timer--;
    if (b->crash_timer < BIKE_CRASH_TICKS)
        bike_crash_recover(b);
    if (b->crash_timer == 0)
        bike_reseat_rider(b);
}
