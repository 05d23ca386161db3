// The 22 built-in bike models. The "250f" and "125" models share one chassis;
// they differ in masses, gearing, engines and art.
#include "sim/bike_model.h"

#include <cmath>
#include <cstring>

namespace {

// Closed-throttle curves, one per engine class: engine braking grows with the
// engine speed; the first points are the idle.
constexpr float CLOSED_250F[BIKE_TORQUE_POINTS] = {
    2, 2, 1, 0, -1, -1, -2, -2, -3, -3,
    -4, -4, -5, -5, -6, -6, -7, -7, -8, -8,
    -9, -9, -10, -10, -11, -11, -12, -12, -13, -13,
    -14, -14, -15, -15, -16, -16, -17, -17, -18, -18,
    -19, -19, -20, -20, -21, -21, -22, -22, -23, -23,
};
constexpr float CLOSED_125[BIKE_TORQUE_POINTS] = {
    2, 2, 1, 0, -1, -1.2f, -1.4f, -1.6f, -1.8f, -2,
    -2.25f, -2.5f, -2.75f, -3, -3.33f, -3.67f, -4, -5, -6, -7,
    -8, -9, -10, -10, -11, -11, -12, -12, -13, -13,
    -14, -14, -15, -15, -16, -16, -17, -17, -18, -18,
    -19, -19, -20, -20, -21, -21, -22, -22, -23, -23,
};
// From entry 4 on each value is half of CLOSED_125, as -2 against -4 at entry 16; the first four
// entries, the idle, are the same and not halved.
constexpr float CLOSED_50[BIKE_TORQUE_POINTS] = {
    2, 2, 1, 0, -0.5f, -0.6f, -0.7f, -0.8f, -0.9f, -1,
    -1.125f, -1.25f, -1.375f, -1.5f, -1.665f, -1.835f, -2, -2.5f, -3, -3.5f,
    -4, -4.5f, -5, -5, -5.5f, -5.5f, -6, -6, -6.5f, -6.5f,
    -7, -7, -7.5f, -7.5f, -8, -8, -8.5f, -8.5f, -9, -9,
    -9.5f, -9.5f, -10, -10, -10.5f, -10.5f, -11, -11, -11.5f, -11.5f,
};

// Full-throttle curves. The four-strokes peak between 8000 and 9500 RPM and
// cut out at 13000 to 14000; the two-strokes come on the pipe later and
// fall off sharply; the 50s make a fifth of the torque.
constexpr float FULL_CRF250_2009[BIKE_TORQUE_POINTS] = {
    5, 5, 5, 5, 5, 6.4f, 7.9f, 9.4f, 10.8f, 12.3f,
    13.8f, 15.3f, 16.3f, 17.76f, 19.1f, 19.9f, 20.27f, 20.39f, 20.23f, 19.99f,
    19.21f, 18.69f, 18.23f, 17.21f, 16.61f, 15.92f, 15.21f, 13.97f, 0, -1,
    -2, -2, -3, -3, -4, -4, -5, -5, -6, -6,
    -7, -7, -8, -8, -9, -9, -10, -10, -11, -11,
};
// The RPM figures above fit entry i at i * 500. Here the peak is 15.9664 at entry 20, or 10000
// RPM, and the torque falls from 12.7364 to 2.1008 between entries 24 and 25. The negative tail is
// engine braking past the cut-out, even at full throttle.
constexpr float FULL_CR125[BIKE_TORQUE_POINTS] = {
    5, 5, 5, 5, 5, 5.7f, 6.4f, 7.2f, 7.9f, 8.6f,
    9.4538f, 10.2177f, 10.3292f, 10.6658f, 11.4046f, 12.465f, 13.2616f, 14.1498f, 14.7643f, 15.8116f,
    15.9664f, 15.9064f, 15.7563f, 15.117f, 12.7364f, 2.1008f, 0, 0, -1, -1,
    -2, -2, -3, -3, -4, -4, -5, -5, -6, -6,
    -7, -7, -8, -8, -9, -9, -10, -10, -11, -11,
};
// Flat at 1 up to entry 9, with the peak of 4.3123 at entry 19. The curve also dips at entries 12
// and 21, so it is not a single smooth hump. The negative tail is half that of FULL_CR125.
constexpr float FULL_RS50[BIKE_TORQUE_POINTS] = {
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1.1008f, 1.9099f, 1.7507f, 2.02f, 2.1008f, 2.3109f, 2.823f, 3.5838f, 4.1433f, 4.3123f,
    3.729f, 3.6014f, 3.772f, 3.5623f, 2.6698f, 1.6807f, 0.808f, 0, -0.5f, -0.5f,
    -1, -1, -1.5f, -1.5f, -2, -2, -2.5f, -2.5f, -3, -3,
    -3.5f, -3.5f, -4, -4, -4.5f, -4.5f, -5, -5, -5.5f, -5.5f,
};
// make_model reads BIKE_TORQUE_POINTS entries through a bare pointer, so a curve written with 50
// must cover that count; if the constant grew past 50, the compile-time read beyond the array
// would be an error. Fewer than 50 values would still compile, with the rest filled by zeros.
constexpr float FULL_KX250F_2009[50] = {
    5, 5, 5, 5, 5, 5.88f, 7.14f, 8.58f, 10.1f, 11.65f,
    13.17f, 14.62f, 15.97f, 17.16f, 18.19f, 19.01f, 19.61f, 19.98f, 20.1f, 19.91f,
    19.51f, 18.98f, 18.32f, 17.56f, 16.7f, 15.75f, 14.72f, 13.6f, 0, -1,
    -2, -2, -3, -3, -4, -4, -5, -5, -6, -6,
    -7, -7, -8, -8, -9, -9, -10, -10, -11, -11,
};
constexpr float FULL_RMZ250_2009[50] = {
    5, 5, 5, 5, 5, 5.94f, 7.29f, 8.82f, 10.43f, 12.05f,
    13.62f, 15.09f, 16.41f, 17.55f, 18.47f, 19.15f, 19.56f, 19.7f, 19.5f, 19.09f,
    18.53f, 17.84f, 17.04f, 16.15f, 15.15f, 14.07f, 12.9f, 0, -1, -1,
    -2, -2, -3, -3, -4, -4, -5, -5, -6, -6,
    -7, -7, -8, -8, -9, -9, -10, -10, -11, -11,
};
constexpr float FULL_YZ250F_2009[50] = {
    5, 5, 5, 5, 5, 5.89f, 7.18f, 8.65f, 10.2f, 11.78f,
    13.33f, 14.81f, 16.18f, 17.4f, 18.45f, 19.29f, 19.9f, 20.27f, 20.4f, 20.22f,
    19.84f, 19.33f, 18.71f, 17.98f, 17.16f, 16.25f, 15.26f, 14.2f, 0, -1,
    -2, -2, -3, -3, -4, -4, -5, -5, -6, -6,
    -7, -7, -8, -8, -9, -9, -10, -10, -11, -11,
};
constexpr float FULL_CRF250_2008[50] = {
    5, 5, 5, 5, 5, 5.96f, 7.34f, 8.9f, 10.54f, 12.19f,
    13.79f, 15.29f, 16.64f, 17.81f, 18.75f, 19.44f, 19.86f, 20, 19.83f, 19.5f,
    19.04f, 18.48f, 17.82f, 17.09f, 16.27f, 15.38f, 14.42f, 13.4f, 0, -1,
    -2, -2, -3, -3, -4, -4, -5, -5, -6, -6,
    -7, -7, -8, -8, -9, -9, -10, -10, -11, -11,
};
constexpr float FULL_KX250F_2008[50] = {
    5, 5, 5, 5, 5, 5.86f, 7.1f, 8.51f, 10, 11.52f,
    13.01f, 14.43f, 15.75f, 16.92f, 17.92f, 18.73f, 19.32f, 19.68f, 19.8f, 19.56f,
    19.06f, 18.38f, 17.56f, 16.59f, 15.51f, 14.31f, 13, 0, -1, -1,
    -2, -2, -3, -3, -4, -4, -5, -5, -6, -6,
    -7, -7, -8, -8, -9, -9, -10, -10, -11, -11,
};
constexpr float FULL_RMZ250_2008[50] = {
    5, 5, 5, 5, 5, 6.02f, 7.48f, 9.13f, 10.85f, 12.55f,
    14.18f, 15.66f, 16.94f, 17.99f, 18.77f, 19.24f, 19.4f, 19.23f, 18.87f, 18.39f,
    17.81f, 17.12f, 16.35f, 15.5f, 14.57f, 13.57f, 12.5f, 0, -1, -1,
    -2, -2, -3, -3, -4, -4, -5, -5, -6, -6,
    -7, -7, -8, -8, -9, -9, -10, -10, -11, -11,
};
constexpr float FULL_YZ250F_2008[50] = {
    5, 5, 5, 5, 5, 5.81f, 6.97f, 8.3f, 9.72f, 11.17f,
    12.62f, 14.02f, 15.33f, 16.54f, 17.61f, 18.51f, 19.24f, 19.77f, 20.09f, 20.2f,
    19.98f, 19.53f, 18.91f, 18.15f, 17.28f, 16.29f, 15.19f, 14, 0, -1,
    -2, -2, -3, -3, -4, -4, -5, -5, -6, -6,
    -7, -7, -8, -8, -9, -9, -10, -10, -11, -11,
};
constexpr float FULL_CRF250_2007[50] = {
    5, 5, 5, 5, 5, 6.03f, 7.52f, 9.19f, 10.93f, 12.66f,
    14.3f, 15.81f, 17.11f, 18.17f, 18.96f, 19.44f, 19.6f, 19.43f, 19.08f, 18.61f,
    18.03f, 17.36f, 16.6f, 15.76f, 14.84f, 13.85f, 12.8f, 0, -1, -1,
    -2, -2, -3, -3, -4, -4, -5, -5, -6, -6,
    -7, -7, -8, -8, -9, -9, -10, -10, -11, -11,
};
constexpr float FULL_KX250F_2007[50] = {
    5, 5, 5, 5, 5, 5.93f, 7.26f, 8.77f, 10.35f, 11.95f,
    13.5f, 14.95f, 16.26f, 17.38f, 18.29f, 18.95f, 19.36f, 19.5f, 19.24f, 18.71f,
    17.98f, 17.09f, 16.06f, 14.89f, 13.6f, 12.2f, 0, 0, -1, -1,
    -2, -2, -3, -3, -4, -4, -5, -5, -6, -6,
    -7, -7, -8, -8, -9, -9, -10, -10, -11, -11,
};
constexpr float FULL_RMZ250_2007[50] = {
    5, 5, 5, 5, 5, 5.99f, 7.42f, 9.02f, 10.69f, 12.34f,
    13.92f, 15.36f, 16.61f, 17.63f, 18.38f, 18.84f, 19, 18.79f, 18.35f, 17.76f,
    17.03f, 16.19f, 15.24f, 14.18f, 13.04f, 11.8f, 0, 0, -1, -1,
    -2, -2, -3, -3, -4, -4, -5, -5, -6, -6,
    -7, -7, -8, -8, -9, -9, -10, -10, -11, -11,
};
// Serves two rows, yz250f(2007) and yz250f_se(2006), so an edit changes both bikes.
constexpr float FULL_YZ250F_2007[50] = {
    5, 5, 5, 5, 5, 5.86f, 7.11f, 8.53f, 10.03f, 11.56f,
    13.06f, 14.5f, 15.82f, 17, 18.01f, 18.82f, 19.42f, 19.78f, 19.9f, 19.66f,
    19.18f, 18.53f, 17.72f, 16.79f, 15.73f, 14.57f, 13.3f, 0, -1, -1,
    -2, -2, -3, -3, -4, -4, -5, -5, -6, -6,
    -7, -7, -8, -8, -9, -9, -10, -10, -11, -11,
};
constexpr float FULL_KX125[50] = {
    5, 5, 5, 5, 5, 5.42f, 5.88f, 6.38f, 6.92f, 7.5f,
    8.13f, 8.79f, 9.5f, 10.24f, 11.03f, 11.85f, 12.72f, 13.63f, 14.58f, 15.57f,
    16.6f, 16.58f, 16.24f, 14.76f, 10.78f, 2.4f, 0, 0, -1, -1,
    -2, -2, -3, -3, -4, -4, -5, -5, -6, -6,
    -7, -7, -8, -8, -9, -9, -10, -10, -11, -11,
};
// Still makes 2.9 at entry 26, where the other 125 curves are at 0; its row also has the higher
// rev limit, 13750 against 12750.
constexpr float FULL_RM125[50] = {
    5, 5, 5, 5, 5, 5.42f, 5.88f, 6.38f, 6.91f, 7.49f,
    8.1f, 8.75f, 9.45f, 10.17f, 10.94f, 11.75f, 12.59f, 13.48f, 14.4f, 15.36f,
    16.36f, 17.4f, 17.38f, 17.03f, 15.52f, 11.46f, 2.9f, 0, -1, -1,
    -2, -2, -3, -3, -4, -4, -5, -5, -6, -6,
    -7, -7, -8, -8, -9, -9, -10, -10, -11, -11,
};
constexpr float FULL_YZ125[50] = {
    5, 5, 5, 5, 5, 5.43f, 5.9f, 6.42f, 6.97f, 7.57f,
    8.21f, 8.89f, 9.61f, 10.38f, 11.18f, 12.03f, 12.92f, 13.85f, 14.83f, 15.84f,
    16.9f, 16.88f, 16.52f, 14.99f, 10.88f, 2.2f, 0, 0, -1, -1,
    -2, -2, -3, -3, -4, -4, -5, -5, -6, -6,
    -7, -7, -8, -8, -9, -9, -10, -10, -11, -11,
};
constexpr float FULL_125SX[50] = {
    5, 5, 5, 5, 5, 5.47f, 5.98f, 6.55f, 7.16f, 7.82f,
    8.53f, 9.29f, 10.1f, 10.95f, 11.86f, 12.81f, 13.81f, 14.86f, 15.95f, 17.1f,
    17.09f, 16.91f, 16.14f, 14.08f, 9.72f, 1.8f, 0, 0, -1, -1,
    -2, -2, -3, -3, -4, -4, -5, -5, -6, -6,
    -7, -7, -8, -8, -9, -9, -10, -10, -11, -11,
};

// One row per bone, in the index order the pose arrays must share; left, with negative x, comes
// first in each pair. The rider is bound with arms straight out and legs straight down, and the
// spacings equal the model's bone lengths: elbow to shoulder 1.456 - 0.556 = 0.9 is upper_arm,
// knee to hip 2.208 - 0.88 = 1.328 is thigh. Change both together.
constexpr float RIDER_BIND_POINTS[RIDER_BONE_COUNT][3] = {
    {-1.456f, 0.875f, 0.01f}, {1.456f, 0.875f, 0.01f},  // elbows
    {-0.556f, 0.875f, 0.01f}, {0.556f, 0.875f, 0.01f},  // shoulders
    {-0.269f, -2.208f, 0.01f}, {0.269f, -2.208f, 0.01f}, // knees
    {-0.269f, -0.88f, 0.01f}, {0.269f, -0.88f, 0.01f},   // hips
    {0, -0.88f, 0.01f},                                  // hip centre
};

// The seven resources of a model's own art.
struct ArtNames {
    const char *frame, *skin, *fork_upper, *fork_lower, *swingarm, *side_plates, *front_plate;
};
// Joins adjacent string literals, so prefix has to be a literal: "crf250" becomes
// "@crf250_frame.zm". The values fill ArtNames by position. The skin is passed whole since it can
// differ from the prefix, as in ART_YZ250F_SE.
#define ART_NAMES(prefix, skin)                                                              \
    {"@" prefix "_frame.zm", skin, "@" prefix "_fork_upper.zm", "@" prefix "_fork_lower.zm", \
     "@" prefix "_swingarm.zm", "@" prefix "_side_plates.zm", "@" prefix "_front_plate.zm"}

constexpr ArtNames ART_CRF250 = ART_NAMES("crf250", "@crf250.png");
constexpr ArtNames ART_KX250F = ART_NAMES("kx250f", "@kx250f.png");
constexpr ArtNames ART_RMZ250 = ART_NAMES("rmz250", "@rmz250.png");
constexpr ArtNames ART_YZ250F = ART_NAMES("yz250f", "@yz250f.png");
constexpr ArtNames ART_YZ250F_SE = ART_NAMES("yz250f", "@yz250f_se.png");
// Also worn by rs50cr; the kx125, rm125 and yz125 art likewise serves a 50 as well as a 125.
constexpr ArtNames ART_CR125 = ART_NAMES("cr125", "@cr125.png");
constexpr ArtNames ART_KX125 = ART_NAMES("kx125", "@kx125.png");
constexpr ArtNames ART_RM125 = ART_NAMES("rm125", "@rm125.png");
constexpr ArtNames ART_YZ125 = ART_NAMES("yz125", "@yz125.png");
constexpr ArtNames ART_125SX = ART_NAMES("125sx", "@125sx.png");
#undef ART_NAMES

struct Gearbox {
    // Sprockets are tooth counts. The usual product gives the overall ratio: for CRF_BOX in first,
    // 3.166667 * 2.142857 * 51 / 13 is about 26.6.
    float primary_ratio, front_sprocket, rear_sprocket;
    // Five-speed boxes put -1 in the sixth place and make_model copies it unchanged, so code that
    // walks gear_ratios has to allow for it.
    float gears[BIKE_GEAR_COUNT];
};

// What one model's row gives; everything else is shared.
struct ModelRow {
    const char *name, *engine_class;
    const ArtNames *art;
    float frame_mass, fork_mass, swingarm_mass;
    Gearbox box;
    float engine_inertia, clutch_stiffness, clutch_damping;
    const float *closed, *full;
    float downshift_rpm, upshift_rpm, rev_limit_rpm;
};

constexpr void copy3(float out[3], float x, float y, float z)
{
    out[0] = x, out[1] = y, out[2] = z;
}

constexpr BikeModel make_model(const ModelRow &r)
{
    // Starts zeroed, so a member with no line below is 0 or null. The models all get the same
    // geometry, suspension, rider and wheels from here; the values taken from r are what sets them
    // apart.
    BikeModel m{};
    m.name = r.name;
    m.engine_class = r.engine_class;
    m.front_wheel = {{0, 1.09f, 1.11f}, 5.0f / 6, 1.0f / 3, 0.40625f, 0.5f, 0.15625f};
    m.rear_wheel = {{0, 1.04f, 6}, 0.75f, 1.0f / 3, 0.46875f, 0.5f, 0.3125f};
    // Positions use y up and z toward the rear: the upper fork is at z 2.16, the frame at 3.6 and
    // the swingarm at 4.99.
    copy3(m.frame_pos, 0, 1.98f, 3.6f);
    m.frame_mass = r.frame_mass;
    copy3(m.frame_size, 5.0f / 6, 5.0f / 3, 5.0f / 3);
    copy3(m.fork_upper_pos, 0, 2.9f, 2.16f);
    copy3(m.swingarm_pos, 0, 1.34f, 4.99f);
    copy3(m.swingarm_pivot, 0, 1.58f, 4.17f);
    copy3(m.fork_lower_pos, 0, 1.77f, 1.59f);
    m.fork_leg_spacing = 5.0f / 6;
    m.fork_leg_length = 3;
    m.fork_mass = r.fork_mass;
    // Each range holds the values at setting 0 and setting 1 for bike_model_blend. The fork rate
    // is for both legs: 510.6964 shows as 0.38 kg/mm a leg and 698.8477 as 0.52.
    m.fork_spring_range[0] = 510.6964f, m.fork_spring_range[1] = 698.8477f;
    m.fork_preload_range[0] = 0, m.fork_preload_range[1] = 1.0f / 12;
    // Runs downward, from 5/12 ft (127 mm) to 0.25 ft (76.2 mm); swapping the two to look sorted
    // would reverse the setting.
    m.fork_oil_level_range[0] = 5.0f / 12, m.fork_oil_level_range[1] = 0.25f;
    m.fork_comp_damping = 60;
    m.fork_rebound_damping = 30;
    m.fork_travel = 1;
    m.swingarm_mass = r.swingarm_mass;
    // These come out as 3.3 and 6.0 kg/mm in bike_model_shock_spring_kg_mm.
    m.shock_spring_range[0] = 2217.4976f, m.shock_spring_range[1] = 4031.814f;
    m.shock_preload_range[0] = 0, m.shock_preload_range[1] = 0.0275f;
    m.shock_comp_damping = 800;
    m.shock_rebound_damping = 600;
    m.swingarm_travel = 0.55f;
    // Equal at both ends, so a blend between them is 8/13 at any point of the travel.
    m.leverage_extended = 8.0f / 13;
    m.leverage_compressed = 8.0f / 13;
    m.primary_ratio = r.box.primary_ratio;
    m.front_sprocket = r.box.front_sprocket;
    m.rear_sprocket = r.box.rear_sprocket;
    for (int i = 0; i < BIKE_GEAR_COUNT; i++)
        m.gear_ratios[i] = r.box.gears[i];
    m.engine_inertia = r.engine_inertia;
    m.clutch_stiffness = r.clutch_stiffness;
    m.clutch_damping = r.clutch_damping;
    for (int i = 0; i < BIKE_TORQUE_POINTS; i++) {
        m.torque_closed[i] = r.closed[i];
        m.torque_full[i] = r.full[i];
    }
    m.downshift_rpm = r.downshift_rpm;
    m.upshift_rpm = r.upshift_rpm;
    m.rev_limit_rpm = r.rev_limit_rpm;
    // Not a unit vector: its length is about 0.118, split evenly between up and rearward.
    copy3(m.rider_travel_axis, 0, 1.0f / 12, 1.0f / 12);
    // bike_dab_support adds 1 to the y here for the radius of its ground test, 5.5, so moving the
    // rider changes the reach of the dab in the air.
    copy3(m.rider_pos, 0, 4.5f, 4.12f);
    m.rider_travel_range[0] = -2.0f / 3, m.rider_travel_range[1] = 0.5f;
    m.rider_mass = 4.6875f;
    m.frame_model = r.art->frame;
    m.frame_shape = "@generic_frame.shp";
    m.bike_skin = r.art->skin;
    m.fork_upper_model = r.art->fork_upper;
    m.fork_upper_shape = "@generic_fork_upper.shp";
    m.fork_lower_model = r.art->fork_lower;
    m.fork_lower_shape = "@generic_fork_lower.shp";
    m.swingarm_model = r.art->swingarm;
    m.swingarm_shape = "@generic_swingarm.shp";
    m.front_wheel_model = "@front_wheel.zm";
    m.front_wheel_shape = "@front_wheel.shp";
    m.rear_wheel_model = "@rear_wheel.zm";
    m.rear_wheel_shape = "@rear_wheel.shp";
    m.wheels_skin = "@wheels.png";
    m.head_model = "@rider_head.zm";
    m.head_skin = "@rider_head.png";
    m.rider_body_model = "@rider_body.zm";
    m.rider_body_fp_model = "@rider_body_fp.zm";
    m.rider_shape = "@generic_rider.shp";
    m.rider_skin = "@rider_body.png";
    m.side_plates_model = r.art->side_plates;
    m.front_plate_model = r.art->front_plate;
    m.rider_plate_model = "@rider_plate.zm";
    copy3(m.head_point, 0, 0.80838f, -0.94337f);
    // bike_rider_lean_back reads the left shoulder and hip in the rider body's frame but the grip
    // in the upper fork's, so their numbers cannot be compared directly. Shoulder to hip is
    // sqrt(1.15127^2 + 1.32512^2), about 1.755, the same as in the bind points, 0.875 + 0.88.
    copy3(m.left_shoulder, -0.556f, 0.58038f, -0.65451f);
    copy3(m.right_shoulder, 0.556f, 0.58038f, -0.65451f);
    copy3(m.left_hip, -0.269f, -0.57089f, 0.67061f);
    copy3(m.right_hip, 0.269f, -0.57089f, 0.67061f);
    copy3(m.left_grip, -1.097f, 1.145f, 0.753f);
    copy3(m.right_grip, 1.097f, 1.145f, 0.753f);
    copy3(m.left_peg, -0.6f, -0.557f, 0.584f);
    copy3(m.right_peg, 0.6f, -0.557f, 0.584f);
    m.upper_arm = 0.9f;
    m.forearm = 1.15f;
    m.thigh = 1.328f;
    m.shin = 1.701f;
    // One table shared by every model; pose_rider takes a null here as a rider without skinned
    // parts.
    m.rider_bind_points = RIDER_BIND_POINTS;
    return m;
}

// The three families: chassis masses, engine and clutch, shift points.
constexpr float INERTIA = 0.0048828125f, INERTIA_50 = 0.0011935764f;

// Fixes what the 250f class shares, so a row gives just its name, art, gearbox and full-throttle
// curve. After an upshift at 12500 from first to second, crf250 drops to 12500 * 1.75 / 2.142857,
// about 10208 RPM, which stays above the 8000 downshift point.
constexpr ModelRow row_250f(const char *name, const ArtNames &art, Gearbox box, const float *full)
{
    return {name, "250f", &art, 4.24f, 0.703125f, 0.504375f, box, INERTIA, 7500, 0.75f,
            CLOSED_250F, full, 8000, 12500, 13250};
}

// The limit is a parameter because rm125 revs to 13750 and the others to 12750. Against the 250f
// the frame is lighter, 3.65375 to 4.24, while fork and swingarm are heavier.
constexpr ModelRow row_125(const char *name, const ArtNames &art, Gearbox box, const float *full,
                           float limit)
{
    return {name, "125", &art, 3.65375f, 0.7396875f, 0.541875f, box, INERTIA, 7500, 0.75f,
            CLOSED_125, full, 9400, 12000, limit};
}

// The 50s share gearbox, clutch and curves, so a row sets name, art and rev limit. The gearing is
// short: 3.714286 * 3.090909 * 55 / 12 is about 52.6 in first, twice the crf250's 26.6. Fork and
// swingarm masses are the 125's.
constexpr ModelRow row_50(const char *name, const ArtNames &art, float limit)
{
    return {name, "50", &art, 3.34125f, 0.7396875f, 0.541875f,
            {3.714286f, 12, 55, {3.090909f, 2, 1.5f, 1.2f, 1.045455f, 0.956522f}}, INERTIA_50,
            1200, 1, CLOSED_50, FULL_RS50, 9400, 12000, limit};
}

// The four four-strokes keep their gearboxes over the three years.
constexpr Gearbox CRF_BOX = {3.166667f, 13, 51, {2.142857f, 1.75f, 1.45f, 1.227273f, 1.041667f, -1}};
constexpr Gearbox KX_BOX = {3.35f, 13, 48, {2.142857f, 1.785714f, 1.444444f, 1.2f, 1.052632f, -1}};
constexpr Gearbox RMZ_BOX = {3.210526f, 13, 48,
                             {2.153846f, 1.764706f, 1.470588f, 1.238095f, 1.090909f, -1}};
constexpr Gearbox YZ_BOX = {3.352941f, 13, 48, {2.142857f, 1.75f, 1.45f, 1.227273f, 1.041667f, -1}};

// The position of a row is its index in MODELS and g_bike_models, so inserting in the middle
// renumbers the models after it. A missing row would leave art null and stop the build in
// make_model.
constexpr ModelRow ROWS[BIKE_MODEL_COUNT] = {
    row_250f("crf250(2009)", ART_CRF250, CRF_BOX, FULL_CRF250_2009),
    row_250f("kx250f(2009)", ART_KX250F, KX_BOX, FULL_KX250F_2009),
    row_250f("rmz250(2009)", ART_RMZ250, RMZ_BOX, FULL_RMZ250_2009),
    row_250f("yz250f(2009)", ART_YZ250F, YZ_BOX, FULL_YZ250F_2009),
    row_250f("crf250(2008)", ART_CRF250, CRF_BOX, FULL_CRF250_2008),
    row_250f("kx250f(2008)", ART_KX250F, KX_BOX, FULL_KX250F_2008),
    row_250f("rmz250(2008)", ART_RMZ250, RMZ_BOX, FULL_RMZ250_2008),
    row_250f("yz250f(2008)", ART_YZ250F, YZ_BOX, FULL_YZ250F_2008),
    row_125("cr125", ART_CR125,
            {3.15f, 13, 52, {2.357143f, 1.866667f, 1.578947f, 1.294118f, 1.133333f, -1}},
            FULL_CR125, 12750),
    row_125("kx125", ART_KX125,
            {3.2f, 13, 51, {2.384615f, 1.857143f, 1.529412f, 1.294118f, 1.125f, 1}}, FULL_KX125,
            12750),
    row_125("rm125", ART_RM125,
            {3.368421f, 12, 50, {2.071429f, 1.6875f, 1.444444f, 1.2f, 1.052632f, 0.95f}},
            FULL_RM125, 13750),
    row_125("yz125", ART_YZ125,
            {3.368421f, 13, 48, {2.384615f, 1.933333f, 1.588235f, 1.352941f, 1.2f, 1.095238f}},
            FULL_YZ125, 12750),
    row_125("125sx", ART_125SX,
            {3.043478f, 13, 50, {2.461538f, 2, 1.647059f, 1.4f, 1.210526f, 1.090909f}},
            FULL_125SX, 12750),
    row_250f("crf250(2007)", ART_CRF250, CRF_BOX, FULL_CRF250_2007),
    row_250f("kx250f(2007)", ART_KX250F, KX_BOX, FULL_KX250F_2007),
    row_250f("rmz250(2007)", ART_RMZ250, RMZ_BOX, FULL_RMZ250_2007),
    row_250f("yz250f(2007)", ART_YZ250F, YZ_BOX, FULL_YZ250F_2007),
    row_250f("yz250f_se(2006)", ART_YZ250F_SE, YZ_BOX, FULL_YZ250F_2007),
    row_50("rs50cr", ART_CR125, 12750),
    row_50("rs50kx", ART_KX125, 12750),
    row_50("rs50rm", ART_RM125, 13750),
    row_50("rs50yz", ART_YZ125, 12750),
};

// Built at compile time, so there is no start-up order to mind. A new row needs an entry here and
// in g_bike_models as well as a larger BIKE_MODEL_COUNT.
constexpr BikeModel MODELS[BIKE_MODEL_COUNT] = {
    make_model(ROWS[0]),  make_model(ROWS[1]),  make_model(ROWS[2]),  make_model(ROWS[3]),
    make_model(ROWS[4]),  make_model(ROWS[5]),  make_model(ROWS[6]),  make_model(ROWS[7]),
    make_model(ROWS[8]),  make_model(ROWS[9]),  make_model(ROWS[10]), make_model(ROWS[11]),
    make_model(ROWS[12]), make_model(ROWS[13]), make_model(ROWS[14]), make_model(ROWS[15]),
    make_model(ROWS[16]), make_model(ROWS[17]), make_model(ROWS[18]), make_model(ROWS[19]),
    make_model(ROWS[20]), make_model(ROWS[21]),
};

} // namespace

// Ends with a null pointer, the reason for the extra element; bike_model_find runs until it meets
// it.
const BikeModel *const g_bike_models[BIKE_MODEL_COUNT + 1] = {
    &MODELS[0],  &MODELS[1],  &MODELS[2],  &MODELS[3],  &MODELS[4],  &MODELS[5],
    &MODELS[6],  &MODELS[7],  &MODELS[8],  &MODELS[9],  &MODELS[10], &MODELS[11],
    &MODELS[12], &MODELS[13], &MODELS[14], &MODELS[15], &MODELS[16], &MODELS[17],
    &MODELS[18], &MODELS[19], &MODELS[20], &MODELS[21], nullptr,
};

// Exact, case-sensitive match on the whole name, year included: "crf250(2009)" is found, "crf250"
// is not. A null or unknown name gives null, which callers must check.
const BikeModel *bike_model_find(const char *name)
{
    if (!name)
        return nullptr;
    for (int i = 0; g_bike_models[i]; i++)
        if (!strcmp(g_bike_models[i]->name, name))
            return g_bike_models[i];
    return nullptr;
}

float bike_model_blend(const float range[2], float position)
{
    float p = position > 0 ? position : 0; // NaN counts as 0
    if (p > 1)
        p = 1;
    // Works for a falling range too: the fork oil level at 0.25 is 0.41667 - 0.25 * 0.16667 =
    // 0.375 ft.
    return range[0] + p * (range[1] - range[0]);
}

// lbf per ft to kg per mm, and ft to mm.
constexpr float KG_MM_PER_LBF_FT = 0.0014881639448175144f;
constexpr float MM_PER_FT = 304.79999999999995f;

// Setting 0.5 blends to 604.77 lbf per ft for the pair and shows as 0.45 kg/mm for one leg.
float bike_model_fork_spring_kg_mm(const BikeModel *model, float position)
{
    // The rate is of both legs together: each leg carries half.
    return bike_model_blend(model->fork_spring_range, position) * 0.0007440819724087572f;
}

float bike_model_fork_preload_mm(const BikeModel *model, float position)
{
    return bike_model_blend(model->fork_preload_range, position) * MM_PER_FT;
}

float bike_model_fork_oil_level_mm(const BikeModel *model, float position)
{
    return bike_model_blend(model->fork_oil_level_range, position) * MM_PER_FT;
}

// The rate is converted whole, with the full factor rather than the fork's half.
float bike_model_shock_spring_kg_mm(const BikeModel *model, float position)
{
    return bike_model_blend(model->shock_spring_range, position) * KG_MM_PER_LBF_FT;
}

float bike_model_shock_preload_mm(const BikeModel *model, float position)
{
    return bike_model_blend(model->shock_preload_range, position) * MM_PER_FT;
}

// The cast drops any fraction; the tables hold whole tooth counts, so 13 stays 13, but a count of
// 12.9 would show as 12.
int bike_model_front_sprocket(const BikeModel *model)
{
    return (int)model->front_sprocket;
}

int bike_model_rear_sprocket(const BikeModel *model)
{
    return (int)model->rear_sprocket;
}
