// The built-in model table against the figures it is built from, field by
// field for all 22 models, and the lookup by exact name.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sim/bike_model.h"

namespace {

// Checks a point component by component. The checks are non-fatal, so one run reports each wrong
// component, and `what` names the field because a failure would otherwise point only into this
// helper. EXPECT_FLOAT_EQ allows 4 units in the last place, so a value written as a fraction in
// one place and as a decimal in the other still matches.
void expect3(const float *v, float x, float y, float z, const std::string &what)
{
    EXPECT_FLOAT_EQ(v[0], x) << what;
    EXPECT_FLOAT_EQ(v[1], y) << what;
    EXPECT_FLOAT_EQ(v[2], z) << what;
}

// One row of the models table, as written there.
struct Row {
    // `art` is a bare stem that the test turns into file names: "crf250" becomes
    // "@crf250_frame.zm". `skin` is the complete name, because yz250f_se(2006) has its own skin on
    // the yz250f art.
    const char *name, *engine_class, *art, *skin;
    // The rows are filled by position, so the order of these fields must match the order of the
    // figures in ROWS. Swapping two floats here would still compile and put figures under the
    // wrong field.
    float frame_mass, fork_mass, swingarm_mass, primary, front, rear;
    // The -1 in the last slot of some rows is compared literally like the other ratios, so the
    // model table must hold exactly that value there.
    float gears[6];
    float inertia, stiffness, damping, down, up, limit;
};

// Order matters: row k is compared with g_bike_models[k], so a model added or moved in the table
// needs its row in the same place. With too few rows the remaining ones would be zero-filled with
// null names, which the std::string built from r.name can't take.
const Row ROWS[BIKE_MODEL_COUNT] = {
    {"crf250(2009)", "250f", "crf250", "@crf250.png", 4.24f, 0.703125f, 0.504375f, 3.166667f, 13, 51, {2.142857f, 1.75f, 1.45f, 1.227273f, 1.041667f, -1}, 0.0048828125f, 7500, 0.75f, 8000, 12500, 13250},
    {"kx250f(2009)", "250f", "kx250f", "@kx250f.png", 4.24f, 0.703125f, 0.504375f, 3.35f, 13, 48, {2.142857f, 1.785714f, 1.444444f, 1.2f, 1.052632f, -1}, 0.0048828125f, 7500, 0.75f, 8000, 12500, 13250},
    {"rmz250(2009)", "250f", "rmz250", "@rmz250.png", 4.24f, 0.703125f, 0.504375f, 3.210526f, 13, 48, {2.153846f, 1.764706f, 1.470588f, 1.238095f, 1.090909f, -1}, 0.0048828125f, 7500, 0.75f, 8000, 12500, 13250},
    {"yz250f(2009)", "250f", "yz250f", "@yz250f.png", 4.24f, 0.703125f, 0.504375f, 3.352941f, 13, 48, {2.142857f, 1.75f, 1.45f, 1.227273f, 1.041667f, -1}, 0.0048828125f, 7500, 0.75f, 8000, 12500, 13250},
    {"crf250(2008)", "250f", "crf250", "@crf250.png", 4.24f, 0.703125f, 0.504375f, 3.166667f, 13, 51, {2.142857f, 1.75f, 1.45f, 1.227273f, 1.041667f, -1}, 0.0048828125f, 7500, 0.75f, 8000, 12500, 13250},
    {"kx250f(2008)", "250f", "kx250f", "@kx250f.png", 4.24f, 0.703125f, 0.504375f, 3.35f, 13, 48, {2.142857f, 1.785714f, 1.444444f, 1.2f, 1.052632f, -1}, 0.0048828125f, 7500, 0.75f, 8000, 12500, 13250},
    {"rmz250(2008)", "250f", "rmz250", "@rmz250.png", 4.24f, 0.703125f, 0.504375f, 3.210526f, 13, 48, {2.153846f, 1.764706f, 1.470588f, 1.238095f, 1.090909f, -1}, 0.0048828125f, 7500, 0.75f, 8000, 12500, 13250},
    {"yz250f(2008)", "250f", "yz250f", "@yz250f.png", 4.24f, 0.703125f, 0.504375f, 3.352941f, 13, 48, {2.142857f, 1.75f, 1.45f, 1.227273f, 1.041667f, -1}, 0.0048828125f, 7500, 0.75f, 8000, 12500, 13250},
    {"cr125", "125", "cr125", "@cr125.png", 3.65375f, 0.7396875f, 0.541875f, 3.15f, 13, 52, {2.357143f, 1.866667f, 1.578947f, 1.294118f, 1.133333f, -1}, 0.0048828125f, 7500, 0.75f, 9400, 12000, 12750},
    {"kx125", "125", "kx125", "@kx125.png", 3.65375f, 0.7396875f, 0.541875f, 3.2f, 13, 51, {2.384615f, 1.857143f, 1.529412f, 1.294118f, 1.125f, 1}, 0.0048828125f, 7500, 0.75f, 9400, 12000, 12750},
    {"rm125", "125", "rm125", "@rm125.png", 3.65375f, 0.7396875f, 0.541875f, 3.368421f, 12, 50, {2.071429f, 1.6875f, 1.444444f, 1.2f, 1.052632f, 0.95f}, 0.0048828125f, 7500, 0.75f, 9400, 12000, 13750},
    {"yz125", "125", "yz125", "@yz125.png", 3.65375f, 0.7396875f, 0.541875f, 3.368421f, 13, 48, {2.384615f, 1.933333f, 1.588235f, 1.352941f, 1.2f, 1.095238f}, 0.0048828125f, 7500, 0.75f, 9400, 12000, 12750},
    {"125sx", "125", "125sx", "@125sx.png", 3.65375f, 0.7396875f, 0.541875f, 3.043478f, 13, 50, {2.461538f, 2, 1.647059f, 1.4f, 1.210526f, 1.090909f}, 0.0048828125f, 7500, 0.75f, 9400, 12000, 12750},
    {"crf250(2007)", "250f", "crf250", "@crf250.png", 4.24f, 0.703125f, 0.504375f, 3.166667f, 13, 51, {2.142857f, 1.75f, 1.45f, 1.227273f, 1.041667f, -1}, 0.0048828125f, 7500, 0.75f, 8000, 12500, 13250},
    {"kx250f(2007)", "250f", "kx250f", "@kx250f.png", 4.24f, 0.703125f, 0.504375f, 3.35f, 13, 48, {2.142857f, 1.785714f, 1.444444f, 1.2f, 1.052632f, -1}, 0.0048828125f, 7500, 0.75f, 8000, 12500, 13250},
    {"rmz250(2007)", "250f", "rmz250", "@rmz250.png", 4.24f, 0.703125f, 0.504375f, 3.210526f, 13, 48, {2.153846f, 1.764706f, 1.470588f, 1.238095f, 1.090909f, -1}, 0.0048828125f, 7500, 0.75f, 8000, 12500, 13250},
    {"yz250f(2007)", "250f", "yz250f", "@yz250f.png", 4.24f, 0.703125f, 0.504375f, 3.352941f, 13, 48, {2.142857f, 1.75f, 1.45f, 1.227273f, 1.041667f, -1}, 0.0048828125f, 7500, 0.75f, 8000, 12500, 13250},
    {"yz250f_se(2006)", "250f", "yz250f", "@yz250f_se.png", 4.24f, 0.703125f, 0.504375f, 3.352941f, 13, 48, {2.142857f, 1.75f, 1.45f, 1.227273f, 1.041667f, -1}, 0.0048828125f, 7500, 0.75f, 8000, 12500, 13250},
    {"rs50cr", "50", "cr125", "@cr125.png", 3.34125f, 0.7396875f, 0.541875f, 3.714286f, 12, 55, {3.090909f, 2, 1.5f, 1.2f, 1.045455f, 0.956522f}, 0.0011935764f, 1200, 1, 9400, 12000, 12750},
    {"rs50kx", "50", "kx125", "@kx125.png", 3.34125f, 0.7396875f, 0.541875f, 3.714286f, 12, 55, {3.090909f, 2, 1.5f, 1.2f, 1.045455f, 0.956522f}, 0.0011935764f, 1200, 1, 9400, 12000, 12750},
    {"rs50rm", "50", "rm125", "@rm125.png", 3.34125f, 0.7396875f, 0.541875f, 3.714286f, 12, 55, {3.090909f, 2, 1.5f, 1.2f, 1.045455f, 0.956522f}, 0.0011935764f, 1200, 1, 9400, 12000, 13750},
    {"rs50yz", "50", "yz125", "@yz125.png", 3.34125f, 0.7396875f, 0.541875f, 3.714286f, 12, 55, {3.090909f, 2, 1.5f, 1.2f, 1.045455f, 0.956522f}, 0.0011935764f, 1200, 1, 9400, 12000, 12750},
};

// The closed-throttle curve of an engine class, point by point as the
// figures describe it.
std::vector<float> closed_curve(const std::string &cls)
{
    // Each class starts with the same four points, which aren't scaled for the 50. The rest must
    // bring the total to 50: 4 + 23 * 2 for the 250f, and 4 + 19 + 1 + 13 * 2 for the others.
    std::vector<float> c = {2, 2, 1, 0};
    // Points 4 to 22, where the drop is gradual rather than in pairs. It reaches -10 at point 22,
    // the same place as the 250f curve.
    const float mid125[19] = {-1, -1.2f, -1.4f, -1.6f, -1.8f, -2, -2.25f, -2.5f, -2.75f, -3,
                              -3.33f, -3.67f, -4, -5, -6, -7, -8, -9, -10};
    // Half of mid125 point by point, for example -3.33 becomes -1.665. It is written out so that
    // each value is the nearest float to its decimal.
    const float mid50[19] = {-0.5f, -0.6f, -0.7f, -0.8f, -0.9f, -1, -1.125f, -1.25f, -1.375f,
                             -1.5f, -1.665f, -1.835f, -2, -2.5f, -3, -3.5f, -4, -4.5f, -5};
    if (cls == "250f") {
        // Whole steps held for two points each: k = 1 fills points 4 and 5, and k = 23 fills
        // points 48 and 49.
        for (int k = 1; k <= 23; k++)
            c.insert(c.end(), {(float)-k, (float)-k});
        return c;
    }
    // Any class other than "250f" and "125" ends up with the halved curve, so a new class in ROWS
    // needs its own case here.
    float scale = cls == "125" ? 1 : 0.5f;
    const float *mid = cls == "125" ? mid125 : mid50;
    c.insert(c.end(), mid, mid + 19);
    // The second -10 (or -5) completes the pair begun by the last value of `mid`. Without it the
    // steps below would land one point early and the curve would have 49 points.
    c.push_back(-10 * scale);
    // k = 11 fills points 24 and 25 and k = 23 fills points 48 and 49, giving -23 at the end for
    // the 125 and -11.5 for the 50.
    for (int k = 11; k <= 23; k++)
        c.insert(c.end(), {-k * scale, -k * scale});
    return c;
}

// Points are 500 rpm apart, counted from 0. The peak of 20.39 is point 17, or 8500 rpm, and the
// curve reaches 0 at point 28, or 14000 rpm. Point 29 is a single -1, because the 0 takes the
// first place of that pair.
const float CRF250_2009_FULL[50] = {
    5, 5, 5, 5, 5, 6.4f, 7.9f, 9.4f, 10.8f, 12.3f, 13.8f, 15.3f, 16.3f, 17.76f, 19.1f, 19.9f,
    20.27f, 20.39f, 20.23f, 19.99f, 19.21f, 18.69f, 18.23f, 17.21f, 16.61f, 15.92f, 15.21f,
    13.97f, 0, -1, -2, -2, -3, -3, -4, -4, -5, -5, -6, -6, -7, -7, -8, -8, -9, -9, -10, -10,
    -11, -11};
// Peaks at 15.9664 on point 20, or 10000 rpm, and reaches 0 at point 26. The 0 is repeated at
// point 27 so that the pairs from -1 to -11 start at point 28.
const float CR125_FULL[50] = {
    5, 5, 5, 5, 5, 5.7f, 6.4f, 7.2f, 7.9f, 8.6f, 9.4538f, 10.2177f, 10.3292f, 10.6658f,
    11.4046f, 12.465f, 13.2616f, 14.1498f, 14.7643f, 15.8116f, 15.9664f, 15.9064f, 15.7563f,
    15.117f, 12.7364f, 2.1008f, 0, 0, -1, -1, -2, -2, -3, -3, -4, -4, -5, -5, -6, -6, -7, -7,
    -8, -8, -9, -9, -10, -10, -11, -11};
// Shared by the four rs50 models. It is compared point by point because it doesn't fit the general
// shape: it starts at 1 instead of 5, dips at point 12 and rises again at point 22 after its peak
// of 4.3123 at point 19.
const float RS50_FULL[50] = {
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1.1008f, 1.9099f, 1.7507f, 2.02f, 2.1008f, 2.3109f, 2.823f,
    3.5838f, 4.1433f, 4.3123f, 3.729f, 3.6014f, 3.772f, 3.5623f, 2.6698f, 1.6807f, 0.808f, 0,
    -0.5f, -0.5f, -1, -1, -1.5f, -1.5f, -2, -2, -2.5f, -2.5f, -3, -3, -3.5f, -3.5f, -4, -4,
    -4.5f, -4.5f, -5, -5, -5.5f, -5.5f};

// Both arrays must hold BIKE_TORQUE_POINTS values. No length is passed, so the caller has to make
// sure of it.
void expect_curve(const float *got, const float *want, const std::string &what)
{
    for (int i = 0; i < BIKE_TORQUE_POINTS; i++)
        EXPECT_FLOAT_EQ(got[i], want[i]) << what << " point " << i;
}

// The shape every other full-throttle curve must have.
void expect_full_shape(const BikeModel *m)
{
    // Used for the 250f and 125 models without a written-out curve. It finds the peak and the
    // first point without drive, then checks the flat start, the peak's height and place, the
    // climb, the fall and the tail against them.
    std::string name = m->name, cls = m->engine_class;
    const float *c = m->torque_full;
    // `zero` stays -1 if the curve never reaches 0. The cut-off check below then fails, and the
    // loop over the falling part doesn't run.
    int peak = 0, zero = -1;
    for (int i = 0; i < BIKE_TORQUE_POINTS; i++) {
        // The strict comparison keeps the first of several equal highest points. A flat top would
        // then fail the falling check, which wants each later point lower.
        if (c[i] > c[peak])
            peak = i;
        // Only the first point at or below 0 counts, since the whole tail after it is negative
        // too.
        if (zero < 0 && c[i] <= 0)
            zero = i;
    }
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(c[i], 5) << name;
    // With 500 rpm a point, 8000 to 9500 rpm means a peak at points 16 to 19. The torque bounds
    // leave room for curves that differ from year to year.
    if (cls == "250f") {
        EXPECT_GE(c[peak], 19) << name;
        EXPECT_LE(c[peak], 20.4f) << name;
        EXPECT_GE(peak * 500, 8000) << name;
        EXPECT_LE(peak * 500, 9500) << name;
    } else {
        // The bounds of the 125 class, with the peak at points 19 to 21. The 50 class doesn't come
        // here, as its models are matched against RS50_FULL.
        EXPECT_GE(c[peak], 15.9f) << name;
        EXPECT_LE(c[peak], 17.4f) << name;
        EXPECT_GE(peak * 500, 9500) << name;
        EXPECT_LE(peak * 500, 10500) << name;
    }
    // Cut-off at 13000, 13500 or 14000 rpm. The tail check below relies on 28 being the latest of
    // these.
    EXPECT_TRUE(zero == 26 || zero == 27 || zero == 28) << name << " cuts at " << zero * 500;
    // Rising to the peak, falling after it, then down in pairs to -11.
    for (int i = 5; i <= peak; i++)
        EXPECT_GT(c[i], c[i - 1]) << name << " point " << i;
    // Runs up to and including the zero point, so the last step down to the cut-off must be a real
    // drop as well.
    for (int i = peak + 1; i <= zero; i++)
        EXPECT_LT(c[i], c[i - 1]) << name << " point " << i;
    // Points 28 and 29 give -1, 30 and 31 give -2, and 48 and 49 give -11. A curve that cuts off
    // at point 28 has its 0 there in place of the first -1.
    for (int i = 28; i < BIKE_TORQUE_POINTS; i++)
        EXPECT_EQ(c[i], i == zero ? 0 : -std::floor((i - 26) / 2.0f)) << name << " point " << i;
}

// Walks the table in step with ROWS. Figures that vary by model come from the row, and those
// shared by the whole table are written out here, so giving one model its own value for a shared
// figure means adding a field to Row.
TEST(BikeModelTable, EveryModelHasItsFigures)
{
    // A null entry follows the last model, so the table can be walked without knowing its length.
    ASSERT_EQ(g_bike_models[BIKE_MODEL_COUNT], nullptr);
    for (int k = 0; k < BIKE_MODEL_COUNT; k++) {
        const Row &r = ROWS[k];
        const BikeModel *m = g_bike_models[k];
        // Fatal, because the lines below read through the pointer.
        ASSERT_NE(m, nullptr);
        std::string n = r.name;
        // Adds the model's name to each failure in this pass of the loop, including those raised
        // inside the helpers, which mostly name just the field.
        SCOPED_TRACE(n);
        EXPECT_STREQ(m->name, r.name);
        EXPECT_STREQ(m->engine_class, r.engine_class);

        const WheelGeometry &f = m->front_wheel, &w = m->rear_wheel;
        expect3(f.pos, 0, 1.09f, 1.11f, "front wheel");
        EXPECT_FLOAT_EQ(f.torus_radius, 5.0f / 6);
        EXPECT_FLOAT_EQ(f.tube_radius, 1.0f / 3);
        EXPECT_FLOAT_EQ(f.ring_mass, 0.40625f);
        EXPECT_FLOAT_EQ(f.hub_radius, 0.5f);
        EXPECT_FLOAT_EQ(f.hub_mass, 0.15625f);
        expect3(w.pos, 0, 1.04f, 6, "rear wheel");
        EXPECT_FLOAT_EQ(w.torus_radius, 0.75f);
        EXPECT_FLOAT_EQ(w.tube_radius, 1.0f / 3);
        EXPECT_FLOAT_EQ(w.ring_mass, 0.46875f);
        EXPECT_FLOAT_EQ(w.hub_radius, 0.5f);
        EXPECT_FLOAT_EQ(w.hub_mass, 0.3125f);

        expect3(m->frame_pos, 0, 1.98f, 3.6f, "frame_pos");
        EXPECT_FLOAT_EQ(m->frame_mass, r.frame_mass);
        expect3(m->frame_size, 5.0f / 6, 5.0f / 3, 5.0f / 3, "frame_size");
        expect3(m->fork_upper_pos, 0, 2.9f, 2.16f, "fork_upper_pos");
        expect3(m->swingarm_pos, 0, 1.34f, 4.99f, "swingarm_pos");
        expect3(m->swingarm_pivot, 0, 1.58f, 4.17f, "swingarm_pivot");
        expect3(m->fork_lower_pos, 0, 1.77f, 1.59f, "fork_lower_pos");
        EXPECT_FLOAT_EQ(m->fork_leg_spacing, 5.0f / 6);
        EXPECT_FLOAT_EQ(m->fork_leg_length, 3);
        EXPECT_FLOAT_EQ(m->fork_mass, r.fork_mass);
        // Lengths are in feet and the spring rate is that of both fork legs together: 0.38 kg/mm
        // is about 255.35 lb/ft, and twice that is 510.70. The settings screen shows the figure
        // for one leg.
        EXPECT_FLOAT_EQ(m->fork_spring_range[0], 510.6964f);
        EXPECT_FLOAT_EQ(m->fork_spring_range[1], 698.8477f);
        EXPECT_FLOAT_EQ(m->fork_preload_range[0], 0);
        EXPECT_FLOAT_EQ(m->fork_preload_range[1], 1.0f / 12);
        // The range runs downwards: setting 0 is 5/12 ft and setting 1 is 1/4 ft, so its ends must
        // not be sorted.
        EXPECT_FLOAT_EQ(m->fork_oil_level_range[0], 5.0f / 12);
        EXPECT_FLOAT_EQ(m->fork_oil_level_range[1], 0.25f);
        EXPECT_FLOAT_EQ(m->fork_comp_damping, 60);
        EXPECT_FLOAT_EQ(m->fork_rebound_damping, 30);
        EXPECT_FLOAT_EQ(m->fork_travel, 1);
        EXPECT_FLOAT_EQ(m->swingarm_mass, r.swingarm_mass);
        // A single spring, so there is no doubling here: 3.3 kg/mm is about 2217.5 lb/ft.
        EXPECT_FLOAT_EQ(m->shock_spring_range[0], 2217.4976f);
        EXPECT_FLOAT_EQ(m->shock_spring_range[1], 4031.814f);
        EXPECT_FLOAT_EQ(m->shock_preload_range[0], 0);
        EXPECT_FLOAT_EQ(m->shock_preload_range[1], 0.0275f);
        EXPECT_FLOAT_EQ(m->shock_comp_damping, 800);
        EXPECT_FLOAT_EQ(m->shock_rebound_damping, 600);
        EXPECT_FLOAT_EQ(m->swingarm_travel, 0.55f);
        // Both ends have the same ratio, so leverage is equal with the swingarm extended and
        // compressed.
        EXPECT_FLOAT_EQ(m->leverage_extended, 8.0f / 13);
        EXPECT_FLOAT_EQ(m->leverage_compressed, 8.0f / 13);

        EXPECT_FLOAT_EQ(m->primary_ratio, r.primary);
        EXPECT_FLOAT_EQ(m->front_sprocket, r.front);
        EXPECT_FLOAT_EQ(m->rear_sprocket, r.rear);
        for (int g = 0; g < BIKE_GEAR_COUNT; g++)
            EXPECT_FLOAT_EQ(m->gear_ratios[g], r.gears[g]) << "gear " << g + 1;
        EXPECT_FLOAT_EQ(m->engine_inertia, r.inertia);
        EXPECT_FLOAT_EQ(m->clutch_stiffness, r.stiffness);
        EXPECT_FLOAT_EQ(m->clutch_damping, r.damping);
        EXPECT_FLOAT_EQ(m->downshift_rpm, r.down);
        EXPECT_FLOAT_EQ(m->upshift_rpm, r.up);
        EXPECT_FLOAT_EQ(m->rev_limit_rpm, r.limit);

        std::vector<float> closed = closed_curve(r.engine_class);
        // Stops the test before expect_curve could read past the end of the vector, should
        // closed_curve build a shorter one.
        ASSERT_EQ(closed.size(), 50u);
        expect_curve(m->torque_closed, closed.data(), "closed");
        // Six models have their full-throttle curve checked point by point: crf250(2009), cr125
        // and the four of class 50. The other sixteen are held to the general shape.
        if (n == "crf250(2009)")
            expect_curve(m->torque_full, CRF250_2009_FULL, "full");
        else if (n == "cr125")
            expect_curve(m->torque_full, CR125_FULL, "full");
        else if (std::string(r.engine_class) == "50")
            expect_curve(m->torque_full, RS50_FULL, "full");
        else
            expect_full_shape(m);

        // Not a unit vector: its length is about 0.118, so code that needs a pure direction has to
        // normalise it.
        expect3(m->rider_travel_axis, 0, 1.0f / 12, 1.0f / 12, "rider_travel_axis");
        expect3(m->rider_pos, 0, 4.5f, 4.12f, "rider_pos");
        EXPECT_FLOAT_EQ(m->rider_travel_range[0], -2.0f / 3);
        EXPECT_FLOAT_EQ(m->rider_travel_range[1], 0.5f);
        EXPECT_FLOAT_EQ(m->rider_mass, 4.6875f);

        std::string art = std::string("@") + r.art;
        // EXPECT_EQ compares text here because one side is a std::string. Where both sides are
        // plain C strings EXPECT_STREQ is needed, as EXPECT_EQ would compare their addresses. The
        // rs50 models take the art of a 125, so rs50cr expects "@cr125_frame.zm".
        EXPECT_EQ(m->frame_model, art + "_frame.zm");
        EXPECT_STREQ(m->frame_shape, "@generic_frame.shp");
        EXPECT_STREQ(m->bike_skin, r.skin);
        EXPECT_EQ(m->fork_upper_model, art + "_fork_upper.zm");
        EXPECT_STREQ(m->fork_upper_shape, "@generic_fork_upper.shp");
        EXPECT_EQ(m->fork_lower_model, art + "_fork_lower.zm");
        EXPECT_STREQ(m->fork_lower_shape, "@generic_fork_lower.shp");
        EXPECT_EQ(m->swingarm_model, art + "_swingarm.zm");
        EXPECT_STREQ(m->swingarm_shape, "@generic_swingarm.shp");
        EXPECT_STREQ(m->front_wheel_model, "@front_wheel.zm");
        EXPECT_STREQ(m->front_wheel_shape, "@front_wheel.shp");
        EXPECT_STREQ(m->rear_wheel_model, "@rear_wheel.zm");
        EXPECT_STREQ(m->rear_wheel_shape, "@rear_wheel.shp");
        EXPECT_STREQ(m->wheels_skin, "@wheels.png");
        EXPECT_STREQ(m->head_model, "@rider_head.zm");
        EXPECT_STREQ(m->head_skin, "@rider_head.png");
        EXPECT_STREQ(m->rider_body_model, "@rider_body.zm");
        EXPECT_STREQ(m->rider_body_fp_model, "@rider_body_fp.zm");
        EXPECT_STREQ(m->rider_shape, "@generic_rider.shp");
        EXPECT_STREQ(m->rider_skin, "@rider_body.png");
        EXPECT_EQ(m->side_plates_model, art + "_side_plates.zm");
        EXPECT_EQ(m->front_plate_model, art + "_front_plate.zm");
        EXPECT_STREQ(m->rider_plate_model, "@rider_plate.zm");

        // Left and right points mirror each other in x. The head, shoulders and hips are given on
        // the rider's body but the grips on the upper fork, so they must be taken into world space
        // before a distance between them means anything.
        expect3(m->head_point, 0, 0.80838f, -0.94337f, "head_point");
        expect3(m->left_shoulder, -0.556f, 0.58038f, -0.65451f, "left_shoulder");
        expect3(m->right_shoulder, 0.556f, 0.58038f, -0.65451f, "right_shoulder");
        expect3(m->left_hip, -0.269f, -0.57089f, 0.67061f, "left_hip");
        expect3(m->right_hip, 0.269f, -0.57089f, 0.67061f, "right_hip");
        expect3(m->left_grip, -1.097f, 1.145f, 0.753f, "left_grip");
        expect3(m->right_grip, 1.097f, 1.145f, 0.753f, "right_grip");
        expect3(m->left_peg, -0.6f, -0.557f, 0.584f, "left_peg");
        expect3(m->right_peg, 0.6f, -0.557f, 0.584f, "right_peg");
        // The upper arm and thigh have to agree with the bind points below: 1.456 - 0.556 = 0.9
        // and 2.208 - 0.88 = 1.328. Change one and the other has to follow.
        EXPECT_FLOAT_EQ(m->upper_arm, 0.9f);
        EXPECT_FLOAT_EQ(m->forearm, 1.15f);
        EXPECT_FLOAT_EQ(m->thigh, 1.328f);
        EXPECT_FLOAT_EQ(m->shin, 1.701f);
        // The first eight points are left and right pairs with opposite x, and the ninth lies on
        // the centre line. Their order is part of what is checked, since they are compared by
        // index.
        const float bind[9][3] = {{-1.456f, 0.875f, 0.01f}, {1.456f, 0.875f, 0.01f},
                                  {-0.556f, 0.875f, 0.01f}, {0.556f, 0.875f, 0.01f},
                                  {-0.269f, -2.208f, 0.01f}, {0.269f, -2.208f, 0.01f},
                                  {-0.269f, -0.88f, 0.01f}, {0.269f, -0.88f, 0.01f},
                                  {0, -0.88f, 0.01f}};
        ASSERT_NE(m->rider_bind_points, nullptr);
        // `bind` has nine rows, so a larger RIDER_BONE_COUNT would need more of them.
        for (int i = 0; i < RIDER_BONE_COUNT; i++)
            expect3(m->rider_bind_points[i], bind[i][0], bind[i][1], bind[i][2], "bind point");
    }
}

// Compares just the curves. That the other figures agree between the years follows from the
// matching rows in ROWS.
TEST(BikeModelTable, YearsOfOneBikeDifferOnlyInTheirFullThrottleCurve)
{
    // The first name of each family is the reference for the other two, which are not compared
    // with each other.
    const char *families[4][3] = {{"crf250(2009)", "crf250(2008)", "crf250(2007)"},
                                  {"kx250f(2009)", "kx250f(2008)", "kx250f(2007)"},
                                  {"rmz250(2009)", "rmz250(2008)", "rmz250(2007)"},
                                  {"yz250f(2009)", "yz250f(2008)", "yz250f(2007)"}};
    for (auto &f : families)
        for (int y = 1; y < 3; y++) {
            const BikeModel *a = bike_model_find(f[0]), *b = bike_model_find(f[y]);
            ASSERT_TRUE(a && b);
            bool same = true;
            // Exact comparison, so one differing point is enough to tell two years apart.
            for (int i = 0; i < BIKE_TORQUE_POINTS; i++)
                same = same && a->torque_full[i] == b->torque_full[i];
            EXPECT_FALSE(same) << f[y];
        }
    // The special edition has to repeat the 2007 curve exactly, with no rounding allowed.
    const BikeModel *se = bike_model_find("yz250f_se(2006)"), *yz = bike_model_find("yz250f(2007)");
    for (int i = 0; i < BIKE_TORQUE_POINTS; i++)
        EXPECT_EQ(se->torque_full[i], yz->torque_full[i]);
}

TEST(BikeModelFind, ExactNamesOnly)
{
    // Comparing pointers shows that the lookup returns the table's own entry. It also shows that
    // names are unique: of two models with one name, at least one would get the other's pointer.
    for (int i = 0; i < BIKE_MODEL_COUNT; i++)
        EXPECT_EQ(bike_model_find(g_bike_models[i]->name), g_bike_models[i]);
    // Near misses: an unlisted year, different case, a missing year, a name cut short, a trailing
    // space, the empty string and a common prefix. A lookup that matched prefixes or ignored case
    // would fail on one of them.
    for (const char *miss : {"crf250(2010)", "CRF250(2009)", "crf250", "cr12", "cr125 ", "", "rs50"})
        EXPECT_EQ(bike_model_find(miss), nullptr) << miss;
    // A null name is a valid question with the answer "no such model", not a crash.
    EXPECT_EQ(bike_model_find(nullptr), nullptr);
}

TEST(BikeModelFigures, SuspensionAndGearingScreens)
{
    // A setting from 0 to 1 picks a point on the straight line between the ends of a range, which
    // is then converted for display. Fork preload at 0.5 is halfway from 0 to 1/12 ft, or 1/24 ft,
    // which is 12.7 mm. Oil level at 0.5 is 1/3 ft, or 101.6 mm.
    const BikeModel *m = bike_model_find("crf250(2009)");
    struct Case {
        float position, fork_spring, fork_preload, oil, shock_spring, shock_preload;
    } cases[] = {
        {0, 0.38000f, 0, 127.0f, 3.30000f, 0},
        {0.5f, 0.45000f, 12.7f, 101.6f, 4.65000f, 4.191f},
        {1, 0.52000f, 25.4f, 76.2f, 6.00000f, 8.382f},
        {-3, 0.38000f, 0, 127.0f, 3.30000f, 0},  // held to 0..1
        {7, 0.52000f, 25.4f, 76.2f, 6.00000f, 8.382f},
    };
    // Absolute tolerances, since the wanted values are rounded and the results have gone through a
    // unit conversion.
    for (const Case &c : cases) {
        EXPECT_NEAR(bike_model_fork_spring_kg_mm(m, c.position), c.fork_spring, 0.001f) << c.position;
        EXPECT_NEAR(bike_model_fork_preload_mm(m, c.position), c.fork_preload, 0.01f) << c.position;
        EXPECT_NEAR(bike_model_fork_oil_level_mm(m, c.position), c.oil, 0.01f) << c.position;
        EXPECT_NEAR(bike_model_shock_spring_kg_mm(m, c.position), c.shock_spring, 0.001f) << c.position;
        EXPECT_NEAR(bike_model_shock_preload_mm(m, c.position), c.shock_preload, 0.01f) << c.position;
    }
    EXPECT_EQ(bike_model_front_sprocket(m), 13);
    EXPECT_EQ(bike_model_rear_sprocket(m), 51);
    // Models whose sprockets differ from those above, so that a function returning fixed numbers
    // would fail.
    EXPECT_EQ(bike_model_front_sprocket(bike_model_find("rm125")), 12);
    EXPECT_EQ(bike_model_rear_sprocket(bike_model_find("rs50cr")), 55);
}

} // namespace
