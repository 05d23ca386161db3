// The built-in bike models: geometry of the seven bodies in the rest pose,
// masses, suspension and drivetrain constants, torque curves, the rider's
// geometry and the names of the bike's resource files. Read-only; a bike
// copies its model whole when it is made.
#pragma once

constexpr int BIKE_MODEL_COUNT = 22;
constexpr int BIKE_GEAR_COUNT = 6;
constexpr int BIKE_TORQUE_POINTS = 50; // point i at i x 500 RPM
constexpr int RIDER_BONE_COUNT = 9;

// Units: feet, slugs, seconds, radians. Positions are in the model space of a
// bike at the origin: x to the rider's right, y up, z backward.
struct WheelGeometry {
    float pos[3];       // the axle
    float torus_radius; // axle to the tyre tube's centre line
    float tube_radius;
    float ring_mass;    // rim and tyre
    float hub_radius;
    float hub_mass;
};

struct BikeModel {
    const char *name;         // matched exactly by bike_model_find
    const char *engine_class; // "250f", "125" or "50"
    WheelGeometry front_wheel, rear_wheel;
    float frame_pos[3], frame_mass, frame_size[3];
    float fork_upper_pos[3]; // the steering head
    float swingarm_pos[3];
    float swingarm_pivot[3];
    float fork_lower_pos[3];
    float fork_leg_spacing, fork_leg_length, fork_mass;
    // Setup ranges: the values at setting 0 and setting 1.
    float fork_spring_range[2], fork_preload_range[2], fork_oil_level_range[2];
    float fork_comp_damping, fork_rebound_damping;
    float fork_travel;
    float swingarm_mass; // one of the two side boxes
    float shock_spring_range[2], shock_preload_range[2];
    float shock_comp_damping, shock_rebound_damping;
    float swingarm_travel, leverage_extended, leverage_compressed;
    float primary_ratio, front_sprocket, rear_sprocket; // teeth as floats
    float gear_ratios[BIKE_GEAR_COUNT]; // 0 or less: no such gear
    float engine_inertia, clutch_stiffness, clutch_damping;
    float torque_closed[BIKE_TORQUE_POINTS], torque_full[BIKE_TORQUE_POINTS]; // ft lbf
    float downshift_rpm, upshift_rpm, rev_limit_rpm;
    float rider_travel_axis[3];
    float rider_pos[3];
    float rider_travel_range[2];
    float rider_mass;
    // Resource names, in this order.
    const char *frame_model, *frame_shape, *bike_skin;
    const char *fork_upper_model, *fork_upper_shape;
    const char *fork_lower_model, *fork_lower_shape;
    const char *swingarm_model, *swingarm_shape;
    const char *front_wheel_model, *front_wheel_shape;
    const char *rear_wheel_model, *rear_wheel_shape;
    const char *wheels_skin;
    const char *head_model, *head_skin;
    const char *rider_body_model, *rider_body_fp_model, *rider_shape, *rider_skin;
    const char *side_plates_model, *front_plate_model, *rider_plate_model;
    // Rider geometry: rider body space, grips fork upper space, pegs frame space.
    float head_point[3];
    float left_shoulder[3], right_shoulder[3];
    float left_hip[3], right_hip[3];
    float left_grip[3], right_grip[3];
    float left_peg[3], right_peg[3];
    float upper_arm, forearm, thigh, shin;
    const float (*rider_bind_points)[3]; // RIDER_BONE_COUNT points of the rider mesh
};

// The 22 models in table order, then NULL.
extern const BikeModel *const g_bike_models[BIKE_MODEL_COUNT + 1];

// The first model whose name equals the text exactly (case matters); NULL
// when none does or the text is NULL.
const BikeModel *bike_model_find(const char *name);

// Figures of the suspension and gearing screens; a position is the setting
// / 100, clamped to 0..1.
float bike_model_fork_spring_kg_mm(const BikeModel *model, float position); // per leg
float bike_model_fork_preload_mm(const BikeModel *model, float position);
float bike_model_fork_oil_level_mm(const BikeModel *model, float position);
float bike_model_shock_spring_kg_mm(const BikeModel *model, float position);
float bike_model_shock_preload_mm(const BikeModel *model, float position);
int bike_model_front_sprocket(const BikeModel *model);
int bike_model_rear_sprocket(const BikeModel *model);

// lower + position x (upper - lower), the position clamped to 0..1 (NaN: 0).
float bike_model_blend(const float range[2], float position);
