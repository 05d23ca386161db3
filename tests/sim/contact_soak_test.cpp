// Thousands of bikes dropped at random poses, speeds and crash states (each
// lifted clear of the ground first, as the race places bikes) onto
// rough ground strewn with walls and posts, four at a time so that they also
// land on each other, each run for a few ticks of the whole tick: no number
// that is not finite may ever reach ODE, which would show in the bodies.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "sim/bike.h"
#include "sim/bike_controls.h"
#include "sim/bike_step.h"
#include "sim/collide.h"
#include "sim/contact.h"
#include "sim/world.h"
#include "terrain/statue.h"
#include "terrain/terrain.h"
#include "tests/support/bike_fixture.h"
#include "tests/support/datadirs.h"
#include "tests/support/terrain_fixture.h"

namespace {

constexpr int ROUNDS = 500;
constexpr int BIKES = 4;
constexpr int TICKS = 16;
// A flat square of ground from vertex PAD_FROM to PAD_TO both ways.
constexpr int PAD_FROM = 60, PAD_TO = 70;
constexpr float PAD_HEIGHT = 2;

int finite(const dReal *v, int n)
{
    for (int i = 0; i < n; i++)
        if (!std::isfinite(v[i]))
            return 0;
    return 1;
}

int finite(const float *v, int n)
{
    for (int i = 0; i < n; i++)
        if (!std::isfinite(v[i]))
            return 0;
    return 1;
}

// A bike in its rest pose laid on its left side, turned exactly a quarter
// about z (no rounding in the matrix), then moved to (x, y, z).
void lay_flat(Bike *b, float x, float y, float z)
{
    const dMatrix3 r = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
    for (dBodyID body : b->bodies) {
        dVector3 p;
        dMultiply0_331(p, r, dBodyGetPosition(body));
        dBodySetRotation(body, r);
        dBodySetPosition(body, p[0] + x, p[1] + y, p[2] + z);
    }
}

// Everything of the bike that ODE and the next tick read.
std::string broken_part(const Bike *b)
{
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        dBodyID body = b->bodies[i];
        if (!finite(dBodyGetPosition(body), 3) || !finite(dBodyGetQuaternion(body), 4) ||
            !finite(dBodyGetLinearVel(body), 3) || !finite(dBodyGetAngularVel(body), 3) ||
            !finite(dBodyGetForce(body), 3) || !finite(dBodyGetTorque(body), 3))
            return "body " + std::to_string(i);
    }
    for (const WheelContact *w : {&b->front_contact, &b->rear_contact})
        if (!finite(w->point, 3) || !finite(w->normal, 3) || !finite(w->point_velocity, 3) ||
            !std::isfinite(w->depth))
            return "wheel contact";
    if (!finite(b->left_foot_pos, 3) || !finite(b->right_foot_pos, 3) ||
        !finite(b->left_foot_vel, 3) || !finite(b->right_foot_vel, 3))
        return "feet";
    return "";
}

int s_ode_messages;
void count_message(int, const char *, va_list)
{
    s_ode_messages++;
}

TEST(ContactSoak, RandomDropsOnRoughGroundStayFinite)
{
    DataDirs dirs{VD_TEST_DATA_DIR};
    std::vector<std::array<float, 4>> wall, post = {{0, 1, 0, 1}, {0, 3, 0, 1}};
    for (float x = -4; x <= 4; x += 1)
        wall.push_back({x, 1, 0, 0.75f});
    ASSERT_TRUE(dirs.put_home("soak_wall.shp", terrain_fixture_shp(wall, 0.6f, 15000, 1500)));
    ASSERT_TRUE(dirs.put_home("soak_post.shp", terrain_fixture_shp(post, 0.6f, 15000, 1500)));
    SimWorld world;
    ASSERT_TRUE(world.ok);
    dSetMessageHandler(count_message);
    int refused = g_contact_refused;

    // Rolling hills with a rough surface, ledges and pits.
    std::mt19937 rng(2024);
    std::uniform_real_distribution<float> u(0, 1);
    Terrain *t = g_terrain;
    for (int r = 0; r < t->side; r++)
        for (int c = 0; c < t->side; c++) {
            float h = 6 * std::sin(c * 0.11f) * std::cos(r * 0.07f) + 3 * (u(rng) - 0.5f);
            if ((c / 9 + r / 13) % 5 == 0)
                h += 4; // a ledge
            if (c >= PAD_FROM && c <= PAD_TO && r >= PAD_FROM && r <= PAD_TO)
                h = PAD_HEIGHT; // a flat pad
            t->heights[r * t->side + c] = h;
        }
    statue_init();
    for (int i = 0; i < 40; i++)
        statue_add(20 + 216 * u(rng), 0, 20 + 216 * u(rng), 6.3f * u(rng), nullptr, nullptr,
                   i % 2 ? "@soak_wall.shp" : "@soak_post.shp");
    statue_grid_rebuild();

    std::vector<Bike *> bikes;
    for (int i = 0; i < BIKES; i++)
        bikes.push_back(
            bike_create(g_bike_models[i * 5]->name, i, "1", nullptr, nullptr, nullptr, nullptr));
    ASSERT_NE(bikes[0]->rider_shape, nullptr);

    auto sym = [&](float s) { return (2 * u(rng) - 1) * s; };
    int crashes = 0, grounded = 0;
    for (int round = 0; round < ROUNDS; round++) {
        float cx = 30 + 196 * u(rng), cz = 30 + 196 * u(rng);
        int cluster = round % 2 == 0; // all four land on one spot, one after another
        for (Bike *b : bikes) {
            bike_reset(b);
            bike_rotate(b, sym(1), sym(1), sym(1), sym(3.2f));
            float x = cluster ? cx + sym(3) : 30 + 196 * u(rng);
            float z = cluster ? cz + sym(3) : 30 + 196 * u(rng);
            // From the highest ground around, lifted until it is clear (as the
            // race places bikes), then a little more, and thrown down.
            float top = -1e9f;
            for (float dx = -4; dx <= 4; dx += 2)
                for (float dz = -4; dz <= 4; dz += 2)
                    top = std::fmax(top, terrain_height(t, x + dx, z + dz));
            const dReal *f = dBodyGetPosition(b->bodies[BODY_FRAME]);
            bike_translate(b, x - (float)f[0], top - (float)f[1], z - (float)f[2]);
            for (int n = 0; n < 64 && bike_collide_terrain(b); n++) {
                dJointGroupEmpty(g_contact_group);
                bike_translate(b, 0, 0.25f, 0);
            }
            dJointGroupEmpty(g_contact_group);
            b->down_flag = 0;
            bike_translate(b, 0, 0.5f * u(rng) + (cluster ? 3.0f * (float)b->slot : 0), 0);
            // Moving as one body, with the wheels spinning on their axles.
            float v[3] = {sym(40), -30 * u(rng), sym(40)}, w[3] = {sym(6), sym(6), sym(6)};
            const dReal *c = dBodyGetPosition(b->bodies[BODY_FRAME]);
            for (int i = 0; i < BIKE_BODY_COUNT; i++) {
                dBodyID body = b->bodies[i];
                const dReal *p = dBodyGetPosition(body);
                float r[3] = {(float)(p[0] - c[0]), (float)(p[1] - c[1]), (float)(p[2] - c[2])};
                dBodySetLinearVel(body, v[0] + w[1] * r[2] - w[2] * r[1],
                                  v[1] + w[2] * r[0] - w[0] * r[2], v[2] + w[0] * r[1] - w[1] * r[0]);
                float spin = i == BODY_FRONT_WHEEL || i == BODY_REAR_WHEEL ? sym(60) : 0;
                dVector3 axle;
                dBodyVectorToWorld(body, spin, 0, 0, axle);
                dBodySetAngularVel(body, w[0] + axle[0], w[1] + axle[1], w[2] + axle[2]);
            }
            bike_set_throttle(b, u(rng));
            bike_set_clutch(b, u(rng));
            bike_set_front_brake(b, u(rng));
            bike_set_rear_brake(b, u(rng));
            bike_set_steer(b, sym(1));
            bike_set_lean(b, sym(1));
            bike_set_dab(b, u(rng) < 0.3f ? 1.0f : 0.0f);
            bike_set_back_up(b, u(rng) < 0.1f ? 1.0f : 0.0f);
            bike_set_arcade(b, u(rng) < 0.25f);
            bike_set_auto_dab(b, u(rng) < 0.5f);
            bike_set_auto_shift(b, u(rng) < 0.5f);
            if (u(rng) < 0.3f && bike_crash_start(b))
                b->crash_timer = 1 + (int)(511 * u(rng));
        }
        if (round % 10 == 5) {
            // The poses with no direction to give: a bike lying flat on flat
            // ground with its wheels' centre circles above, in and under the
            // surface, and a loose rider put exactly on another rider, every
            // sphere on its twin's centre.
            Bike *flat = bikes[2];
            bike_reset(flat);
            float c = (PAD_FROM + PAD_TO) * t->cell_size / 2;
            float tube = flat->model.front_wheel.tube_radius;
            lay_flat(flat, c, PAD_HEIGHT + tube * (0.5f * (float)(round % 4) - 0.25f), c);
            dBodyID rider = bikes[0]->bodies[BODY_RIDER], twin = bikes[1]->bodies[BODY_RIDER];
            bike_crash_start(bikes[1]);
            const dReal *p = dBodyGetPosition(rider);
            dBodySetPosition(twin, p[0], p[1], p[2]);
            dBodySetRotation(twin, dBodyGetRotation(rider));
            dBodySetLinearVel(twin, 0, 0, 0);
        }
        world_set_clock(-20 + (int)(200 * u(rng)), 0, 0);
        int remote = round % 3 == 0;
        for (int k = 0; k < TICKS; k++) {
            for (Bike *b : bikes)
                statue_collide_bike(b);
            for (int i = 0; i < BIKES; i++)
                for (int j = i + 1; j < BIKES; j++)
                    bike_collide_bikes(bikes[i], bikes[j], remote && j == BIKES - 1);
            for (Bike *b : bikes)
                ASSERT_EQ(broken_part(b), "")
                    << "round " << round << " tick " << k << " bike " << b->slot << " before the step";
            dWorldStep(g_world, SIM_STEP);
            dJointGroupEmpty(g_contact_group);
            for (Bike *b : bikes) {
                bike_step(b, 1);
                grounded += b->front_contact.depth > 0 || b->rear_contact.depth > 0;
            }
            world_set_clock(g_sim_clock.tick + 1, 0, 0);
            for (Bike *b : bikes)
                ASSERT_EQ(broken_part(b), "")
                    << "round " << round << " tick " << k << " bike " << b->slot << " after it";
        }
        for (Bike *b : bikes)
            crashes += b->crash_timer > 0;
    }
    // Nothing made a contact that had to be dropped for its numbers.
    EXPECT_EQ(g_contact_refused, refused);
    // The drops did what they are for: wheels on the ground, riders down.
    EXPECT_GT(grounded, ROUNDS * BIKES * TICKS / 4);
    EXPECT_GT(crashes, ROUNDS * BIKES / 10);
    // ODE's solver never gave up on a step (it says so in a message).
    EXPECT_EQ(s_ode_messages, 0);

    for (Bike *b : bikes)
        bike_free(b);
    statue_free();
    dSetMessageHandler(nullptr);
}

} // namespace
