// The generated bike resources: every name the 22 models give is in the data
// set and reads; the part models sit where their bodies are; and the seven
// sphere sets make physical sense for their bodies in the rest pose.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "assets/catalog.h"
#include "assets/model.h"
#include "assets/msg.h"
#include "assets/tex.h"
#include "sim/bike_model.h"
#include "terrain/shape.h"
#include "tests/support/datadirs.h"
#include "tests/support/terrain_fixture.h"
#include "tests/support/tmpdir.h"

namespace {

struct BikeData : ::testing::Test {
    DataDirs dirs{VD_TEST_DATA_DIR};
    const BikeModel *m = g_bike_models[0];
};

int in_catalogue(const char *name)
{
    int gzip = 0;
    return name && name[0] == '@' && catalog_find(name + 1, &gzip) != nullptr;
}

TEST_F(BikeData, EveryResourceOfEveryModelIsThereAndReads)
{
    int from = g_msg_next;
    for (int k = 0; k < BIKE_MODEL_COUNT; k++) {
        const BikeModel *b = g_bike_models[k];
        SCOPED_TRACE(b->name);
        const char *models[] = {b->frame_model,       b->fork_upper_model,  b->fork_lower_model,
                                b->swingarm_model,    b->front_wheel_model, b->rear_wheel_model,
                                b->head_model,        b->rider_body_model,  b->rider_body_fp_model,
                                b->side_plates_model, b->front_plate_model, b->rider_plate_model};
        for (const char *name : models)
            EXPECT_NE(model_load(name), nullptr) << name;
        const char *shapes[] = {b->frame_shape,      b->fork_upper_shape,  b->fork_lower_shape,
                                b->swingarm_shape,   b->front_wheel_shape, b->rear_wheel_shape,
                                b->rider_shape};
        for (const char *name : shapes)
            EXPECT_NE(shape_load(name), nullptr) << name;
        const char *skins[] = {b->bike_skin, b->wheels_skin, b->head_skin, b->rider_skin};
        for (const char *name : skins) {
            unsigned char *chain;
            int w, h;
            ASSERT_TRUE(image_load(name, &chain, &w, &h)) << name;
            EXPECT_EQ(w & (w - 1), 0) << name;
            EXPECT_EQ(w, h) << name;
            std::string stem = std::string(name, strlen(name) - 4);
            EXPECT_TRUE(in_catalogue((stem + "_norm.png").c_str())) << name;
            EXPECT_TRUE(in_catalogue((stem + "_spec.png").c_str())) << name;
        }
    }
    EXPECT_EQ(terrain_fixture_msgs_since(from), std::vector<std::string>{});
    // The rider mesh carries the nine bones of the bind points.
    for (const char *name : {"@rider_body.zm", "@rider_body_fp.zm", "@rider_plate.zm",
                             "@rider_body-vest.zm", "@rider_body_fp-vest.zm", "@rider_plate-vest.zm"})
        for (Model *p = model_load(name); p; p = p->next)
            EXPECT_EQ(p->bone_count, RIDER_BONE_COUNT) << name;
}

TEST_F(BikeData, EveryVariantSkinHasItsModelsAndMaps)
{
    // Skins named "<prefix>-<variant>-<colour>.png" choose variant models.
    const char *arts[] = {"crf250", "kx250f", "rmz250", "yz250f", "cr125", "kx125", "rm125", "yz125", "125sx"};
    const char *parts[] = {"_frame", "_side_plates", "_fork_upper", "_front_plate", "_fork_lower", "_swingarm"};
    for (const char *art : arts)
        for (const char *part : parts) {
            std::string name = std::string("@") + art + part + "-works.zm";
            EXPECT_NE(model_load(name.c_str()), nullptr) << name;
        }
    for (const char *name : {"@crf250-works-red.png", "@yz250f_se-works-white.png",
                             "@rider_body-vest-orange.png", "@crf250-works_norm.png",
                             "@rider_body-vest_spec.png", "@wheels-gold.png", "@rider_head-blue.png"})
        EXPECT_TRUE(in_catalogue(name)) << name;
}

TEST(BikeDataGenerator, TwoRunsGiveTheSameBytes)
{
    TmpDir out;
    std::string cmd = std::string("env -u KORA_LOGFILE '") + VD_TEST_BIN_DIR + "/tools/mkdata' '" +
                      out.path + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
    std::vector<std::string> seen;
    for (auto &e : std::filesystem::directory_iterator(out.path)) {
        if (!e.is_regular_file())
            continue;
        std::string name = e.path().filename().string();
        EXPECT_EQ(tmp_read_file(e.path().string()),
                  tmp_read_file(std::string(VD_TEST_DATA_DIR) + "/" + name))
            << name;
        seen.push_back(name);
    }
    for (const char *bike_file : {"crf250_frame.zm.gz", "rider_body.zm.gz", "crf250-works-red.png",
                                  "wheels_norm.png", "generic_rider.shp"})
        EXPECT_NE(std::find(seen.begin(), seen.end(), bike_file), seen.end()) << bike_file;
}

// ---- Geometry in the rest pose ----

struct Box {
    float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
};

Box model_box(const char *name, const float origin[3])
{
    Box b;
    for (Model *p = model_load(name); p; p = p->next)
        for (int i = 0; i < p->vertex_count; i++)
            for (int k = 0; k < 3; k++) {
                float v = p->positions[i * 3 + k] + origin[k];
                b.lo[k] = std::fmin(b.lo[k], v);
                b.hi[k] = std::fmax(b.hi[k], v);
            }
    return b;
}

TEST_F(BikeData, PartModelsSitOnTheirBodies)
{
    const float zero[3] = {0, 0, 0};
    Box frame = model_box(m->frame_model, m->frame_pos);
    EXPECT_GT(frame.lo[1], 1.0f);                  // 12 in of ground clearance
    EXPECT_NEAR(frame.hi[2] - frame.lo[2], 4.7f, 0.5f); // tank to tail
    Box fork_lower = model_box(m->fork_lower_model, m->fork_lower_pos);
    EXPECT_LT(fork_lower.lo[1], m->front_wheel.pos[1]); // down to the axle
    EXPECT_GT(fork_lower.lo[1], 0.8f);
    Box swingarm = model_box(m->swingarm_model, m->swingarm_pos);
    EXPECT_NEAR(swingarm.lo[2], m->swingarm_pivot[2], 0.3f); // the chain reaches forward
    EXPECT_NEAR(swingarm.hi[2], m->rear_wheel.pos[2], 0.15f);
    // The tyres are as big as the torus the contacts use: 21 in front and
    // 19 in rear rims under 3.5 in of tyre.
    const WheelGeometry *wheels[2] = {&m->front_wheel, &m->rear_wheel};
    const char *names[2] = {m->front_wheel_model, m->rear_wheel_model};
    for (int w = 0; w < 2; w++) {
        Box b = model_box(names[w], zero);
        float outer = wheels[w]->torus_radius + wheels[w]->tube_radius;
        EXPECT_NEAR(b.hi[1], outer, 0.01f) << names[w];
        EXPECT_NEAR(b.lo[2], -outer, 0.01f) << names[w];
        EXPECT_LT(b.hi[0] - b.lo[0], 0.5f) << names[w]; // axle along x
    }
    // Grips of the bars where the rider's hands go.
    Box fork_upper = model_box(m->fork_upper_model, m->fork_upper_pos);
    EXPECT_NEAR(fork_upper.hi[0], m->fork_upper_pos[0] + m->right_grip[0] + 0.24f, 0.1f);
    EXPECT_NEAR(fork_upper.hi[1], m->fork_upper_pos[1] + m->right_grip[1], 0.1f);
    // The rider mesh's bind pose: hands at the end of the forearms, feet at
    // the end of the shins.
    Box rider = model_box(m->rider_body_model, zero);
    const float (*bind)[3] = m->rider_bind_points;
    EXPECT_NEAR(rider.hi[0], bind[1][0] + m->forearm + 0.15f, 0.1f);
    EXPECT_NEAR(rider.lo[1], bind[4][1] - m->shin, 0.05f);
}

struct Sphere {
    float c[3], r;
};

// The spheres of a shape placed on a body resting at its model position.
std::vector<Sphere> placed(const char *name, const float origin[3])
{
    std::vector<Sphere> out;
    Shape *s = shape_load(name);
    EXPECT_NE(s, nullptr) << name;
    if (!s)
        return out;
    EXPECT_GT(s->count, 0) << name;
    for (int i = 0; i < s->count; i++) {
        const ShapeSphere &p = s->spheres[i];
        EXPECT_GT(p.radius, 0) << name;
        EXPECT_GT(p.spring, 0) << name;
        EXPECT_GT(p.damping, 0) << name;
        EXPECT_GT(p.friction, 0) << name;
        out.push_back({{p.center[0] + origin[0], p.center[1] + origin[1], p.center[2] + origin[2]},
                       p.radius});
    }
    return out;
}

float distance(const float a[3], const float b[3])
{
    float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

// How far a sphere stays clear of a wheel's torus (negative: inside it).
float torus_clearance(const Sphere &s, const WheelGeometry &w)
{
    float dy = s.c[1] - w.pos[1], dz = s.c[2] - w.pos[2], dx = s.c[0] - w.pos[0];
    float radial = std::sqrt(dy * dy + dz * dz) - w.torus_radius;
    return std::sqrt(radial * radial + dx * dx) - w.tube_radius - s.r;
}

TEST_F(BikeData, SphereSetsMakeSenseForTheirBodies)
{
    std::vector<Sphere> frame = placed(m->frame_shape, m->frame_pos);
    std::vector<Sphere> upper = placed(m->fork_upper_shape, m->fork_upper_pos);
    std::vector<Sphere> lower = placed(m->fork_lower_shape, m->fork_lower_pos);
    std::vector<Sphere> arm = placed(m->swingarm_shape, m->swingarm_pos);
    std::vector<Sphere> rider = placed(m->rider_shape, m->rider_pos);

    // Nothing but the tyres touches flat ground at rest.
    for (const auto *set : {&frame, &upper, &lower, &arm, &rider})
        for (const Sphere &s : *set)
            EXPECT_GT(s.c[1] - s.r, 0.9f);
    float lowest_frame = FLT_MAX;
    for (const Sphere &s : frame)
        lowest_frame = std::fmin(lowest_frame, s.c[1] - s.r);
    EXPECT_GT(lowest_frame, 1.0f); // about 13 in under the engine

    // The seat under the rider's hips is 38 in high.
    float seat = 0;
    for (const Sphere &s : frame)
        if (s.c[2] > 3.7f && s.c[2] < 5.3f)
            seat = std::fmax(seat, s.c[1] + s.r);
    EXPECT_NEAR(seat * 12, 38, 1.5f);

    // Body parts stay clear of both tyres at rest.
    for (const auto *set : {&frame, &upper, &lower, &arm, &rider})
        for (const Sphere &s : *set) {
            EXPECT_GT(torus_clearance(s, m->front_wheel), 0.0f) << s.c[1] << " " << s.c[2];
            EXPECT_GT(torus_clearance(s, m->rear_wheel), 0.0f) << s.c[1] << " " << s.c[2];
        }
    // The seated rider is clear of the frame and the bars, so a crashed rider
    // settling back collides only once it is off its seat.
    for (const Sphere &r : rider) {
        for (const Sphere &f : frame)
            EXPECT_GT(distance(r.c, f.c), r.r + f.r);
        for (const Sphere &u : upper)
            EXPECT_GT(distance(r.c, u.c), r.r + u.r);
    }
    // The rider's spheres reach from the hips to the helmet.
    float head[3], hip[3];
    for (int k = 0; k < 3; k++) {
        head[k] = m->rider_pos[k] + m->head_point[k];
        hip[k] = m->rider_pos[k] + (m->left_hip[k] + m->right_hip[k]) / 2;
    }
    auto nearest = [&](const float p[3]) {
        float best = FLT_MAX;
        for (const Sphere &s : rider)
            best = std::fmin(best, distance(s.c, p) - s.r);
        return best;
    };
    EXPECT_LT(nearest(head), 0.1f);
    EXPECT_LT(nearest(hip), 0.1f);

    // Fork legs and swingarm arms run beside the wheels, on both sides.
    for (const auto *set : {&lower, &arm}) {
        int left = 0, right = 0;
        for (const Sphere &s : *set)
            left += s.c[0] < -0.3f, right += s.c[0] > 0.3f;
        EXPECT_GT(left, 1);
        EXPECT_EQ(left, right);
    }
    for (const Sphere &s : arm) {
        EXPECT_GE(s.c[2], m->swingarm_pivot[2] - 0.5f);
        EXPECT_LE(s.c[2], m->rear_wheel.pos[2] + 0.1f);
    }

    // The wheel sets are the tyre torus itself: tube spheres on the centre
    // circle in the wheel's plane.
    const WheelGeometry *wheels[2] = {&m->front_wheel, &m->rear_wheel};
    const char *names[2] = {m->front_wheel_shape, m->rear_wheel_shape};
    for (int w = 0; w < 2; w++) {
        const float zero[3] = {0, 0, 0};
        std::vector<Sphere> tyre = placed(names[w], zero);
        EXPECT_GE(tyre.size(), 12u);
        for (const Sphere &s : tyre) {
            EXPECT_EQ(s.c[0], 0);
            EXPECT_NEAR(std::sqrt(s.c[1] * s.c[1] + s.c[2] * s.c[2]), wheels[w]->torus_radius, 1e-4f);
            EXPECT_NEAR(s.r, wheels[w]->tube_radius, 1e-4f);
        }
    }
}

} // namespace
