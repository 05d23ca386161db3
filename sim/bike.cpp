// Bike assembly: the seven bodies and six joints of a bike and its rider,
// their masses, the rest pose, whole-bike moves and dead reckoning.
#include "sim/bike.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "assets/msg.h"
#include "sim/bike_controls.h"
#include "sim/bike_parts.h"
#include "sim/world.h"
#include "terrain/terrain.h"

namespace {

// Where each body rests in its model, indexed by BikeBody.
const float *rest_position(const BikeModel *m, int body)
{
    // The rider takes the default branch, as would an index outside the enum.
    switch (body) {
    case BODY_FRAME: return m->frame_pos;
    case BODY_FRONT_WHEEL: return m->front_wheel.pos;
    case BODY_REAR_WHEEL: return m->rear_wheel.pos;
    case BODY_FORK_UPPER: return m->fork_upper_pos;
    case BODY_FORK_LOWER: return m->fork_lower_pos;
    case BODY_SWINGARM: return m->swingarm_pos;
    default: return m->rider_pos;
    }
}

// The reset order of the bodies.
constexpr int RESET_ORDER[BIKE_BODY_COUNT] = {BODY_FORK_UPPER, BODY_FORK_LOWER, BODY_SWINGARM,
                                              BODY_FRAME,      BODY_FRONT_WHEEL, BODY_REAR_WHEEL,
                                              BODY_RIDER};

// Positions are in model coordinates, so the bike ends up where its model puts it around the world
// origin; callers move it from there. Clearing force and torque drops what was accumulated for the
// next step, which would otherwise push the bike out of its rest pose.
void place_at_rest(Bike *b, int body)
{
    dBodyID id = b->bodies[body];
    const float *p = rest_position(&b->model, body);
    dMatrix3 r;
    dRFromAxisAndAngle(r, 0, 0, 1, 0);
    dBodySetPosition(id, p[0], p[1], p[2]);
    dBodySetRotation(id, r);
    dBodySetLinearVel(id, 0, 0, 0);
    dBodySetAngularVel(id, 0, 0, 0);
    dBodySetForce(id, 0, 0, 0);
    dBodySetTorque(id, 0, 0, 0);
}

// Picks the model for a name: the exact one, else the first whose name holds
// "125" or "250f" (as the asked name does), else the first of the table.
const BikeModel *choose_model(const char *name)
{
    const BikeModel *m = bike_model_find(name);
    if (m)
        return m;
    // Any name without "125" searches for "250f", a null name included. The table ends with a null
    // pointer and must have at least one entry, as its first model is the last resort.
    const char *pattern = name && strstr(name, "125") ? "125" : "250f";
    m = g_bike_models[0];
    for (int i = 0; g_bike_models[i]; i++)
        if (strstr(g_bike_models[i]->name, pattern)) {
            m = g_bike_models[i];
            break;
        }
    // At most 20 characters of each name are printed, which bounds the message however long the
    // asked name is.
    msg_printf("bike info for '%.20s' not found using '%.20s' instead", name ? name : "",
               m->name);
    return m;
}

// Both fork bodies: two legs along y, turned to the steering axis.
void set_fork_mass(dBodyID body, const BikeModel *m)
{
    // Each leg takes half of fork_mass, and bike_create calls this for the upper and the lower
    // body, so each of the two weighs the full fork_mass. Direction 2 is ODE's y axis; the legs
    // sit half the spacing to either side of the middle.
    dMass legs, other;
    float s = m->fork_leg_spacing;
    dMassSetCylinderTotal(&legs, m->fork_mass / 2, 2, s / 8, m->fork_leg_length * 2 / 3);
    dMassTranslate(&legs, s / 2, 0, 0);
    dMassSetCylinderTotal(&other, m->fork_mass / 2, 2, s / 8, m->fork_leg_length * 2 / 3);
    dMassTranslate(&other, -s / 2, 0, 0);
    dMassAdd(&legs, &other);
    float dy = m->fork_lower_pos[1] - m->fork_upper_pos[1];
    float dz = m->fork_lower_pos[2] - m->fork_upper_pos[2];
    dMatrix3 r;
    // Turning y about x by this angle makes it parallel to (dy, dz): dy = -2 and dz = -1 give
    // atan(0.5), about 26.6 degrees. A leg has no up or down end for its inertia, so the plain
    // arctangent will do; dy = 0 skips the division and leaves the legs upright. The bodies are
    // unrotated at rest, so the tilt has to be in the mass.
    dRFromAxisAndAngle(r, 1, 0, 0, dy != 0 ? std::atan(dz / dy) : 0);
    dMassRotate(&legs, r);
    bike_set_body_mass(body, &legs);
}

// The swingarm: two side boxes from the pivot to the rear axle.
void set_swingarm_mass(dBodyID body, const BikeModel *m)
{
    float w = m->frame_size[0];
    float dy = m->rear_wheel.pos[1] - m->swingarm_pivot[1];
    float dz = m->rear_wheel.pos[2] - m->swingarm_pivot[2];
    float dx = m->rear_wheel.pos[0] - m->swingarm_pivot[0];
    float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    dMass side, other;
    dMassSetBoxTotal(&side, m->swingarm_mass, w / 4, w / 4, length);
    dMassTranslate(&side, w / 2, 0, 0);
    dMassSetBoxTotal(&other, m->swingarm_mass, w / 4, w / 4, length);
    dMassTranslate(&other, -w / 2, 0, 0);
    dMassAdd(&side, &other);
    dMatrix3 r;
    // The boxes are long along z, and a positive turn about x carries z towards -y, hence the
    // minus sign. With dy = -0.5 and dz = 2 the angle is +14 degrees, which tips the far end down
    // by the same slope as the axle.
    dRFromAxisAndAngle(r, 1, 0, 0, dz != 0 ? -std::atan(dy / dz) : 0);
    dMassRotate(&side, r);
    bike_set_body_mass(body, &side);
}

// Anchor and axis are world coordinates, and ODE stores them relative to the attached bodies. So
// the attach comes first, and both bodies must already stand in their rest pose, which becomes
// angle 0.
dJointID hinge(dBodyID a, dBodyID b, const float anchor[3], float ax, float ay, float az)
{
    dJointID j = dJointCreateHinge(g_world, 0);
    dJointAttach(j, a, b);
    dJointSetHingeAnchor(j, anchor[0], anchor[1], anchor[2]);
    dJointSetHingeAxis(j, ax, ay, az);
    return j;
}

// The fork's and the shock's top-out stops lie this far (ft, rad) inside
// the rest pose, so a bike in its rest pose (just made, reset, or unpacked
// fully extended) rests on them with a hair of overlap. Exactly on them, with
// no error and no motion, a stop row has no slack at all: a force that pulls
// the frame up from the wheels (the rider springs with the foot down) then
// makes ODE's solver give up every step, and the wheel contacts stop acting.
// Small enough that a packed state still reads fully extended.
constexpr double TOP_OUT_MARGIN = -1e-9;

void make_joints(Bike *b)
{
    const BikeModel *m = &b->model;
    dBodyID *body = b->bodies;
    // Points from the lower to the upper fork body. It need not have unit length, as ODE
    // normalizes joint axes.
    float steer[3] = {m->fork_upper_pos[0] - m->fork_lower_pos[0],
                      m->fork_upper_pos[1] - m->fork_lower_pos[1],
                      m->fork_upper_pos[2] - m->fork_lower_pos[2]};

    b->joints[JOINT_FRONT_AXLE] =
        hinge(body[BODY_FORK_LOWER], body[BODY_FRONT_WHEEL], m->front_wheel.pos, 1, 0, 0);
    b->joints[JOINT_REAR_AXLE] =
        hinge(body[BODY_SWINGARM], body[BODY_REAR_WHEEL], m->rear_wheel.pos, 1, 0, 0);

    dJointID j = hinge(body[BODY_FORK_UPPER], body[BODY_FRAME], m->fork_upper_pos, steer[0],
                       steer[1], steer[2]);
    // Steering is limited to 45 degrees either way from straight ahead.
    dJointSetHingeParam(j, dParamLoStop, -M_PI / 4);
    dJointSetHingeParam(j, dParamHiStop, M_PI / 4);
    b->joints[JOINT_STEERING] = j;

    j = dJointCreateSlider(g_world, 0);
    dJointAttach(j, body[BODY_FORK_UPPER], body[BODY_FORK_LOWER]);
    dJointSetSliderAxis(j, steer[0], steer[1], steer[2]);
    dJointSetSliderParam(j, dParamBounce, 0);
    // The position is 0 in the rest pose and grows as the upper body moves away from the lower
    // one, so compression is negative. The range runs from -fork_travel, fully compressed, to the
    // top-out stop just below 0.
    dJointSetSliderParam(j, dParamLoStop, -m->fork_travel);
    dJointSetSliderParam(j, dParamHiStop, TOP_OUT_MARGIN);
    b->joints[JOINT_FORK] = j;

    j = hinge(body[BODY_SWINGARM], body[BODY_FRAME], m->swingarm_pivot, 1, 0, 0);
    dJointSetHingeParam(j, dParamBounce, 0);
    // Works like the fork but in radians: 0 is the rest pose and -swingarm_travel is full
    // compression.
    dJointSetHingeParam(j, dParamLoStop, -m->swingarm_travel);
    dJointSetHingeParam(j, dParamHiStop, TOP_OUT_MARGIN);
    b->joints[JOINT_SWINGARM] = j;

    // Anchored 50 ft ahead: turning about axis 2 moves the rider almost
    // straight up and down; the suspension along axis 1 and the rider
    // springs hold it in place.
    j = dJointCreateHinge2(g_world, 0);
    dJointAttach(j, body[BODY_RIDER], body[BODY_FRAME]);
    dJointSetHinge2Anchor(j, 0, m->rider_pos[1], -50);
    const dReal axis1[3] = {0, 1, 1}, axis2[3] = {1, 0, 0};
    dJointSetHinge2Axes(j, axis1, axis2);
    // Both stops at 0 keep the rider from turning about axis 1, leaving the swing about axis 2 and
    // the suspension movement.
    dJointSetHinge2Param(j, dParamLoStop, 0);
    dJointSetHinge2Param(j, dParamHiStop, 0);
    b->joints[JOINT_RIDER] = j;

    // ODE writes each joint's forces into these records during a step. They are part of the Bike,
    // so its memory must outlive the joints; bike_free destroys the joints before it frees the
    // record.
    for (int i = 0; i < BIKE_JOINT_COUNT; i++)
        dJointSetFeedback(b->joints[i], &b->feedback[i]);
}

void init_contact(WheelContact *c, dBodyID body, const WheelGeometry *wheel)
{
    // The contact starts with no depth and no forces. The axle is the x axis, which is right for
    // an unrotated wheel, and the wheel sizes are copied from the model.
    memset(c, 0, sizeof *c);
    c->body = body;
    c->axle[0] = 1;
    c->torus_radius = wheel->torus_radius;
    c->tube_radius = wheel->tube_radius;
}

void copy_vec(float out[3], const dReal *v)
{
    out[0] = (float)v[0], out[1] = (float)v[1], out[2] = (float)v[2];
}

} // namespace

// Returns 0 and leaves the body's old mass in place when the new one is unusable. The caller's
// dMass is moved to its centre in place, because ODE requires a body's centre of mass to be its
// origin.
int bike_set_body_mass(dBodyID body, dMass *mass)
{
    // Written as a negated comparison so that NaN is refused together with zero and negative
    // masses.
    if (!(mass->mass > 0) || !std::isfinite(mass->mass))
        return 0;
    // x + (-x) is exactly 0, so the centre lands on the origin exactly.
    if (mass->c[0] != 0 || mass->c[1] != 0 || mass->c[2] != 0)
        dMassTranslate(mass, -mass->c[0], -mass->c[1], -mass->c[2]);
    mass->c[0] = mass->c[1] = mass->c[2] = 0;
    // Refuses an inertia that is not positive definite, which ODE cannot invert.
    if (!dMassCheck(mass))
        return 0;
    dBodySetMass(body, mass);
    return 1;
}

void bike_wheel_mass(dBodyID body, const WheelGeometry *wheel)
{
    // A hub sphere plus 16 small spheres on a circle around the x axle, 22.5 degrees apart; i = 4
    // sits at +z, i = 8 at -y. Each holds a sixteenth of ring_mass, so the wheel weighs hub_mass +
    // ring_mass. The ring is balanced about the hub, and bike_set_body_mass takes out what
    // rounding leaves.
    dMass sum, sphere;
    dMassSetSphereTotal(&sum, wheel->hub_mass, wheel->hub_radius);
    for (int i = 0; i < 16; i++) {
        double a = i * (M_PI / 8);
        dMassSetSphereTotal(&sphere, wheel->ring_mass / 16, wheel->tube_radius);
        dMassTranslate(&sphere, 0, wheel->torus_radius * std::cos(a),
                       wheel->torus_radius * std::sin(a));
        dMassAdd(&sum, &sphere);
    }
    bike_set_body_mass(body, &sum);
}

Bike *bike_create(const char *model_name, int slot, const char *number, const char *rider_skin,
                  const char *head_skin, const char *bike_skin, const char *wheels_skin)
{
    const BikeModel *m = choose_model(model_name);
    Bike *b = (Bike *)mem_alloc(sizeof(Bike));
    memset(b, 0, sizeof *b);
    bike_load_resources(b, m, number, rider_skin, head_skin, bike_skin, wheels_skin);
    // The bike keeps its own copy of the model, and m is pointed at it so that the rest of the
    // set-up reads the same values as the later code.
    b->model = *m;
    m = &b->model;

    // All bodies are created and placed before make_joints, which takes the present pose as the
    // zero of each joint.
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        b->bodies[i] = dBodyCreate(g_world);
        place_at_rest(b, i);
    }
    // ODE's default rotation update loses accuracy for fast-spinning bodies; the finite mode
    // handles the wheels' spin better.
    dBodySetFiniteRotationMode(b->bodies[BODY_FRONT_WHEEL], 1);
    dBodySetFiniteRotationMode(b->bodies[BODY_REAR_WHEEL], 1);

    bike_set_rider_mass_distribution(b, 1.0f / 3);
    bike_wheel_mass(b->bodies[BODY_FRONT_WHEEL], &m->front_wheel);
    bike_wheel_mass(b->bodies[BODY_REAR_WHEEL], &m->rear_wheel);
    set_fork_mass(b->bodies[BODY_FORK_UPPER], m);
    set_fork_mass(b->bodies[BODY_FORK_LOWER], m);
    set_swingarm_mass(b->bodies[BODY_SWINGARM], m);

    init_contact(&b->front_contact, b->bodies[BODY_FRONT_WHEEL], &m->front_wheel);
    init_contact(&b->rear_contact, b->bodies[BODY_REAR_WHEEL], &m->rear_wheel);
    make_joints(b);

    mem_array_init(&b->crossing_ticks, sizeof(int));
    mem_array_init(&b->robot.record_buffers[0], sizeof(LinePoint));
    mem_array_init(&b->robot.record_buffers[1], sizeof(LinePoint));
    mem_array_init(&b->robot.own_line, sizeof(LinePoint));

    bike_init_tuning(b);
    // Added up from the bodies themselves once all masses are set, so it includes whatever was
    // really accepted.
    b->total_mass = 0;
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        dMass mass;
        dBodyGetMass(b->bodies[i], &mass);
        b->total_mass += (float)mass.mass;
    }
    // Comes last because it needs the joints for the rider and the arrays whose counts it clears.
    // It does not touch the tuning, the total mass or the slot.
    bike_reset(b);
    b->slot = slot;
    return b;
}

void bike_free(Bike *b)
{
    if (!b)
        return;
    // Destroying a body detaches its joints but does not delete them, so they need a loop of their
    // own.
    for (int i = 0; i < BIKE_BODY_COUNT; i++)
        dBodyDestroy(b->bodies[i]);
    for (int i = 0; i < BIKE_JOINT_COUNT; i++)
        dJointDestroy(b->joints[i]);
    mem_array_free(&b->crossing_ticks);
    mem_array_free(&b->robot.record_buffers[0]);
    mem_array_free(&b->robot.record_buffers[1]);
    mem_array_free(&b->robot.own_line);
    bike_free_resources(b);
    free(b);
}

void bike_init_tuning(Bike *b)
{
    const BikeModel *m = &b->model;
    b->engine_inertia = m->engine_inertia;
    // Both sprockets count as at least 3 teeth, which rules out a division by zero. 48 rear and 12
    // front teeth give a ratio of 4.
    b->final_drive = std::fmax(m->rear_sprocket, 3.0f) / std::fmax(m->front_sprocket, 3.0f);
    b->fork_compression = m->fork_comp_damping;
    b->fork_rebound = m->fork_rebound_damping;
    b->shock_compression = m->shock_comp_damping;
    b->shock_rebound = m->shock_rebound_damping;
    // The oil level starts at the first value of its range, while the springs and preloads below
    // start halfway through theirs.
    b->fork_oil_level = m->fork_oil_level_range[0];
    b->fork_spring = bike_model_blend(m->fork_spring_range, 0.5f);
    b->fork_preload = bike_model_blend(m->fork_preload_range, 0.5f);
    b->shock_spring = bike_model_blend(m->shock_spring_range, 0.5f);
    b->shock_preload = bike_model_blend(m->shock_preload_range, 0.5f);
    b->rider_y_spring = b->rider_y_damping = 0.5f;
    b->rider_z_spring = b->rider_z_damping = 0.5f;

    b->roll_damping = 60;
    b->leveling = 20;
    b->roll_limit_angle = (float)(M_PI / 4);
    b->roll_limit_factor = 10;
    b->steering_damping = 45;
    b->steering_strength = 75;
    b->max_steering_force = 400;
    b->direct_steering = 1;
    b->slow_damping_speed = 0;
    b->slow_damping_factor = 1;
    b->land_damping_falloff = 0.25f;
    b->land_damping_factor = 2;
    b->auto_clutch_rpms = 5000;
    b->front_brake_torque = 250;
    b->rear_brake_torque = 250;
    // Adds 15 to the slow speed but caps the result at 30, unless the slow speed plus 1 is already
    // above that. A slow speed of 10 gives 25, 20 gives 30 and 40 gives 41, so the result is at
    // least 1 above it. The global is read here once; a later change needs another call.
    b->max_dab_speed = g_slow_speed + 1 > 30 ? g_slow_speed + 1 : std::fmin(g_slow_speed + 15, 30.0f);
    b->assists = BIKE_DEFAULT_ASSISTS;
}

// Puts a used bike back to its starting state without allocating or freeing: the arrays keep their
// memory and just have their counts set to 0.
void bike_reset(Bike *b)
{
    for (int body : RESET_ORDER)
        place_at_rest(b, body);

    b->next_crossing = 0;
    b->gear = 0;
    b->shift_request = 0;
    b->crossing_ticks.count = 0;
    RobotState *r = &b->robot;
    r->record_buffers[0].count = r->record_buffers[1].count = r->own_line.count = 0;
    r->record_invalid = 0;
    r->pick_segment = r->line_cursor = r->cursor_tick = r->recovery_count = 0;
    r->personality = 0;
    r->reaction_time = r->throttle_limit = 0;
    r->speed_limit_tick = ROBOT_NO_LIMIT_TICK;
    memset(r->line_ring, 0, sizeof r->line_ring);
    b->throttle = b->clutch = b->front_brake = b->rear_brake = 0;
    b->steer = b->dab = b->foot_off_peg = b->back_up = b->lean = 0;
    b->crank_angle = b->engine_speed = 0;
    b->down_flag = 0;
    b->crash_timer = 0;
    b->finished = 0;
    b->contact_counter = 0;
    memset(b->rider_vel_ring, 0, sizeof b->rider_vel_ring);
    b->last_pair_tick = -1;
    b->land_damping = 1;
    // Contacts of the old pose mean nothing at the new one.
    b->front_contact.depth = b->rear_contact.depth = 0;
    memset(&b->front_contact.feedback, 0, sizeof(dJointFeedback));
    memset(&b->rear_contact.feedback, 0, sizeof(dJointFeedback));

    // The rider may have been detached by bike_detach_rider, and place_at_rest moves bodies
    // without touching joints, so the joint is attached again here.
    bike_reseat_rider(b);
    // Taken after the rider is seated, so bike_extrapolate starts from the new pose and not from
    // where the bike was before the reset.
    for (int i = 0; i < BIKE_BODY_COUNT; i++)
        copy_vec(b->saved_pos[i], dBodyGetPosition(b->bodies[i]));
    // Joint forces of the last step before the reset would otherwise be readable until the next
    // step overwrites them.
    memset(b->feedback, 0, sizeof b->feedback);
}

void bike_reseat_rider(Bike *b)
{
    const BikeModel *m = &b->model;
    dBodyID frame = b->bodies[BODY_FRAME], rider = b->bodies[BODY_RIDER];
    dVector3 seat;
    // The rider's offset from the frame in the model is turned by the frame's present rotation, so
    // this works in any pose: a rider 1.5 above the frame in the model lands 1.5 along the frame's
    // own up direction. Velocities are left alone.
    dBodyGetRelPointPos(frame, m->rider_pos[0] - m->frame_pos[0],
                        m->rider_pos[1] - m->frame_pos[1], m->rider_pos[2] - m->frame_pos[2],
                        seat);
    dBodySetPosition(rider, seat[0], seat[1], seat[2]);
    dBodySetRotation(rider, dBodyGetRotation(frame));
    // Attached after the move, so that the joint does not take hold of a rider away from the seat.
    dJointAttach(b->joints[JOINT_RIDER], rider, frame);
    memset(&b->feedback[JOINT_RIDER], 0, sizeof(dJointFeedback));
}

void bike_detach_rider(Bike *b)
{
    // A joint attached to no bodies has no effect in ODE but still exists, so bike_reseat_rider
    // can use it again. ODE writes no feedback for it in this state, hence the clearing of the old
    // forces.
    dJointAttach(b->joints[JOINT_RIDER], 0, 0);
    memset(&b->feedback[JOINT_RIDER], 0, sizeof(dJointFeedback));
}

void bike_translate(Bike *b, float dx, float dy, float dz)
{
    // Every body moves by the same offset, so the joints see no change; rotations and velocities
    // stay as they are.
    for (dBodyID body : b->bodies) {
        const dReal *p = dBodyGetPosition(body);
        dBodySetPosition(body, p[0] + dx, p[1] + dy, p[2] + dz);
    }
}

// Turns the bike about the world origin, not about its own centre, so it belongs before
// bike_translate. The bodies must be unrotated, as after bike_reset, because their rotation is
// replaced by r and not combined with it. Velocities are not turned.
void bike_rotate(Bike *b, float ax, float ay, float az, float angle)
{
    // A zero axis gives no direction to turn about; the negated test also catches NaN.
    if (!(ax * ax + ay * ay + az * az > 0) || !std::isfinite(angle))
        return;
    dMatrix3 r;
    dRFromAxisAndAngle(r, ax, ay, az, angle);
    for (dBodyID body : b->bodies) {
        const dReal *p = dBodyGetPosition(body);
        dVector3 q;
        // Goes to a separate vector because p points at the body's own position.
        dMultiply0_331(q, r, p);
        dBodySetRotation(body, r);
        dBodySetPosition(body, q[0], q[1], q[2]);
    }
}

void bike_disable(Bike *b)
{
    for (dBodyID body : b->bodies)
        dBodyDisable(body);
}

void bike_enable(Bike *b)
{
    for (dBodyID body : b->bodies)
        dBodyEnable(body);
}

// One set of velocities is kept, and each call overwrites the last.
void bike_save_velocities(Bike *b)
{
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        copy_vec(b->saved_lin_vel[i], dBodyGetLinearVel(b->bodies[i]));
        copy_vec(b->saved_ang_vel[i], dBodyGetAngularVel(b->bodies[i]));
    }
}

void bike_restore_velocities(Bike *b)
{
    // Before the first save the stored values are the zeroes from bike_create, so restoring them
    // then stops the bike.
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        const float *v = b->saved_lin_vel[i], *w = b->saved_ang_vel[i];
        dBodySetLinearVel(b->bodies[i], v[0], v[1], v[2]);
        dBodySetAngularVel(b->bodies[i], w[0], w[1], w[2]);
    }
}

void bike_extrapolate(Bike *b, int ticks)
{
    // Limits the guess to 0..64 ticks: -3 counts as 0 and 100 as 64. With 0 the bodies go back to
    // their saved positions, apart from a possible lift out of the ground.
    int n = ticks < 0 ? 0 : ticks > 64 ? 64 : ticks;
    // The frame's velocity moves the whole bike as one piece, so the joints stay as they were
    // saved. Starting from saved_pos and not from the present positions keeps repeated calls from
    // adding up.
    const dReal *v = dBodyGetLinearVel(b->bodies[BODY_FRAME]);
    float d[3];
    for (int k = 0; k < 3; k++)
        d[k] = (float)(v[k] * (SIM_STEP * n));
    // With a velocity that is infinite or NaN the bodies stay where they are.
    if (!std::isfinite(d[0]) || !std::isfinite(d[1]) || !std::isfinite(d[2]))
        return;
    // Keep the rear tyre out of the ground it would move into.
    const float *rear = b->saved_pos[BODY_REAR_WHEEL];
    const float down[3] = {0, -b->model.rear_wheel.torus_radius, 0};
    float below[3];
    // The point below the wheel follows the frame's own down direction, so it tilts with the bike.
    bike_body_vector(b->bodies[BODY_FRAME], down, below);
    for (int k = 0; k < 3; k++)
        below[k] += rear[k] + d[k];
    float ground = bike_ground_height(g_terrain, below[0], below[2]);
    // Raises all bodies by what the wheel point lacks: ground at 10.5 and the point at 10.2 add
    // 0.3. Without terrain the height is -FLT_MAX and nothing is lifted.
    if (ground > below[1])
        d[1] += ground - below[1];
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        const float *p = b->saved_pos[i];
        dBodySetPosition(b->bodies[i], p[0] + d[0], p[1] + d[1], p[2] + d[2]);
    }
}

float bike_ground_height(const Terrain *t, float x, float z)
{
    // The lowest float lies below any real position, so callers comparing heights find nothing
    // touching the ground and need no test of their own.
    if (!t || !t->heights || t->side <= 0)
        return -FLT_MAX; // no ground loaded
    return terrain_height(t, x, z);
}

// Turns and moves a point from the body's coordinates to the world's. The result passes through p,
// so local and out may be the same array.
void bike_body_point(dBodyID body, const float local[3], float out[3])
{
    dVector3 p;
    dBodyGetRelPointPos(body, local[0], local[1], local[2], p);
    copy_vec(out, p);
}

// Applies the body's rotation without its position, for directions and offsets.
void bike_body_vector(dBodyID body, const float local[3], float out[3])
{
    dVector3 p;
    dBodyVectorToWorld(body, local[0], local[1], local[2], p);
    copy_vec(out, p);
}
