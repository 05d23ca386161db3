// One bike with its rider: seven ODE bodies held by six joints, the wheel
// contacts, the control inputs, the engine and setup state, the crash and
// robot state and what it is drawn with. Other modules change a bike through
// the setters of sim/bike_controls.h and read it through their getters; the
// physics, contact, robot and codec modules of sim/ work on the record itself,
// and the lap timing reads and writes next_crossing and crossing_ticks.
#pragma once
#include <cstdint>

#include <ode/ode.h>

#include "assets/mem.h"
#include "sim/bike_model.h"
#include "sim/robot_state.h"

struct Model;
struct Shape;
struct Terrain;

// Body indices, the order of Bike::bodies.
enum BikeBody {
    BODY_FRAME,
    BODY_FRONT_WHEEL,
    BODY_REAR_WHEEL,
    BODY_FORK_UPPER, // steering assembly with the handlebar
    BODY_FORK_LOWER, // the sliding fork legs
    BODY_SWINGARM,
    BODY_RIDER,      // the rider's upper body
    BIKE_BODY_COUNT
};

// Joint indices, the order of Bike::joints.
enum BikeJoint {
    JOINT_FRONT_AXLE, // hinge (fork lower, front wheel)
    JOINT_REAR_AXLE,  // hinge (swingarm, rear wheel)
    JOINT_STEERING,   // hinge (fork upper, frame)
    JOINT_FORK,       // slider (fork upper, fork lower)
    JOINT_SWINGARM,   // hinge (swingarm, frame)
    JOINT_RIDER,      // hinge-2 (rider, frame)
    BIKE_JOINT_COUNT
};

// Assist bits.
constexpr unsigned BIKE_AIR_STEERING = 0x01;
constexpr unsigned BIKE_STOP_REAR_WHEELIES = 0x02;
constexpr unsigned BIKE_STOP_FRONT_WHEELIES = 0x04;
constexpr unsigned BIKE_FRONT_ANTILOCK = 0x08;
constexpr unsigned BIKE_REAR_ANTILOCK = 0x10;
constexpr unsigned BIKE_AUTO_SHIFT = 0x20;
constexpr unsigned BIKE_AUTO_DAB = 0x40;
constexpr unsigned BIKE_ARCADE = 0x80;
// A new bike: air steering, stop front wheelies, front anti-lock.
constexpr unsigned BIKE_DEFAULT_ASSISTS = 0x0d;

// Speed thresholds of the physics, contacts, feet and low-speed support, ft/s.
constexpr float g_slow_speed = 15;
constexpr float g_stopped_speed = 5;

// A crash starts with this many ticks on crash_timer.
constexpr int BIKE_CRASH_TICKS = 512;
// Longest number text on the plates.
constexpr int BIKE_NUMBER_MAX = 7;

// The deepest ground contact of one wheel in the last tick.
struct WheelContact {
    dBodyID body;
    float axle[3];            // body space, always (1, 0, 0)
    float torus_radius, tube_radius;
    float point[3];
    float point_velocity[3];  // of the wheel body at point
    float normal[3];          // out of the ground
    float depth;              // 0: not touching this tick
    dJointFeedback feedback;  // of the wheel's ground contact joint
};

// One skin group's textures (GL names, 0 = none) and the name it was chosen
// by (kept also without a GL context, for demo headers and the engine sound).
struct BikeSkin {
    unsigned texture, normal_map, specular_map;
    const char *name; // interned; NULL when none
};

struct Bike {
    BikeModel model; // every model value is read from this copy
    dBodyID bodies[BIKE_BODY_COUNT];
    dJointID joints[BIKE_JOINT_COUNT];
    dJointFeedback feedback[BIKE_JOINT_COUNT];
    WheelContact front_contact, rear_contact;

    // Control inputs, written through the setters.
    float throttle, clutch; // clutch 1 = engaged
    float front_brake, rear_brake;
    float steer;            // -1..1
    float dab;              // foot down
    float foot_off_peg;     // feet between pegs (0) and ground (1)
    float back_up;
    float lean;             // rider fore and aft, -1..1

    // Drivetrain.
    int gear;          // index into gear_ratios, 0 = first gear
    int shift_request; // -1, 0 or 1: the last shift input
    float crank_angle; // radians, on the wheel side of the clutch
    float engine_speed; // crank rad/s
    float engine_inertia;
    float final_drive; // rear sprocket / front sprocket

    // Setup.
    float fork_compression, fork_rebound, fork_spring, fork_preload, fork_oil_level;
    float shock_compression, shock_rebound, shock_spring, shock_preload;
    float rider_y_spring, rider_y_damping, rider_z_spring, rider_z_damping;

    // Lap progress, kept by the lap timing.
    int next_crossing;
    GrowArray crossing_ticks; // of int: the tick of each gate crossing, -1 missed

    RobotState robot;
    float total_mass; // of the seven bodies

    // Tuning.
    float roll_damping, leveling, roll_limit_factor, roll_limit_angle;
    float steering_damping, steering_strength, max_steering_force, direct_steering;
    float slow_damping_speed, slow_damping_factor;
    float land_damping_falloff, land_damping_factor;
    float auto_clutch_rpms, front_brake_torque, rear_brake_torque;
    float max_dab_speed; // ft/s

    // Drawing resources: models belong to the model cache, skin textures to
    // the texture cache; the shapes are the bike's own instances.
    Model *frame_model, *fork_upper_model, *fork_lower_model, *swingarm_model;
    Shape *frame_shape, *fork_upper_shape, *fork_lower_shape, *swingarm_shape;
    BikeSkin bike_skin;
    Model *front_wheel_model, *rear_wheel_model;
    Shape *front_wheel_shape, *rear_wheel_shape;
    BikeSkin wheels_skin;
    Model *head_model, *rider_body_model, *rider_body_fp_model;
    Shape *rider_shape;
    BikeSkin head_skin, rider_skin;
    Model *side_plates_model, *front_plate_model, *rider_plate_model;

    unsigned plate_texture; // the number text, owned by the bike
    int64_t plate_texture_bytes; // what it added to the texture count
    char number[BIKE_NUMBER_MAX + 1];
    int slot; // rider slot 0..39

    int last_pair_tick;  // last bike-to-bike contact pass that touched it; -1
    int down_flag;       // 0 riding cleanly
    float land_damping;  // multiplier of the roll damping; 1 after a reset
    int crash_timer;     // 0 riding; BIKE_CRASH_TICKS at a crash start
    float left_foot_pos[3], left_foot_vel[3], right_foot_pos[3], right_foot_vel[3];
    float rider_vel_ring[4][3]; // rider velocity at the end of tick t, slot t & 3
    int finished;
    float contact_counter;

    float saved_pos[BIKE_BODY_COUNT][3];
    float saved_lin_vel[BIKE_BODY_COUNT][3];
    float saved_ang_vel[BIKE_BODY_COUNT][3];

    unsigned assists; // BIKE_AIR_STEERING ... BIKE_ARCADE
};

// A new bike in its rest pose at the origin, in g_world (which must exist).
// An unknown model name falls back to a like model, with a message line;
// missing resources are left empty. Skin names may be NULL (the model's own
// skin); names from outside are used only when the catalogue holds them.
// Never fails.
Bike *bike_create(const char *model_name, int slot, const char *number, const char *rider_skin,
                  const char *head_skin, const char *bike_skin, const char *wheels_skin);
// Releases the bodies, joints, arrays, shape instances, plate texture and the
// record; NULL is ignored.
void bike_free(Bike *bike);
// Back to the rest pose at the origin with the riding state cleared.
void bike_reset(Bike *bike);
// Derived values and tuning defaults of a new bike.
void bike_init_tuning(Bike *bike);

// Whole-bike moves. bike_rotate turns the bike about the world origin and is
// meant for a bike in its rest pose, before bike_translate places it.
void bike_translate(Bike *bike, float dx, float dy, float dz);
void bike_rotate(Bike *bike, float ax, float ay, float az, float angle);

// For bikes driven from outside (remote riders) around the world step.
void bike_disable(Bike *bike);
void bike_enable(Bike *bike);
void bike_save_velocities(Bike *bike);
void bike_restore_velocities(Bike *bike);
// Dead reckoning over n ticks from the saved positions (64 at most are asked).
void bike_extrapolate(Bike *bike, int ticks);

// The rider back on the seat: the rider body at its rest place on the frame
// with the frame's rotation (velocity kept), then the rider joint attached
// again with its stale feedback cleared. The one way to re-seat a rider: ODE
// rebuilds the joint from the poses it finds when it is attached.
void bike_reseat_rider(Bike *bike);
// Cuts the rider loose: the rider joint detached, its feedback cleared.
void bike_detach_rider(Bike *bike);

// The mass of a wheel body: a hub sphere and a ring of 16 tube spheres.
void bike_wheel_mass(dBodyID body, const WheelGeometry *wheel);
// Sets a body's mass with its centre moved exactly to the body origin (ODE
// refuses anything else); a total of 0 or less, or not finite, is refused
// and the body keeps its mass. 1 when set.
int bike_set_body_mass(dBodyID body, dMass *mass);

// Ground height under (x, z), as terrain_height.
float bike_ground_height(const Terrain *terrain, float x, float z);
// The world point of a body-space point, and a world direction of a
// body-space vector, as floats.
void bike_body_point(dBodyID body, const float local[3], float out[3]);
void bike_body_vector(dBodyID body, const float local[3], float out[3]);
