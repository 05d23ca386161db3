// A scripted scene of many bikes on rough ground with objects, run through
// the tick's own calls: a pack of eight riding abreast and touching, two bikes
// meeting head on, one ridden into a wall, one dropped tumbling, one standing
// and paddling backwards with its foot down. The whole state of every tick is
// folded into digests that were taken once from the plain implementation of
// the contact passes; the faster paths (bounds, early outs) must give the same
// states bit for bit.
//
// A deliberate change of the physics changes these digests: run the test,
// check the new behaviour some other way, and put the digests it prints in.
#include <gtest/gtest.h>

#include <array>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/bike.h"
#include "sim/bike_controls.h"
#include "sim/bike_step.h"
#include "sim/collide.h"
#include "sim/world.h"
#include "terrain/statue.h"
#include "terrain/terrain.h"
#include "tests/support/bike_fixture.h"
#include "tests/support/course_rider.h"
#include "tests/support/datadirs.h"
#include "tests/support/terrain_fixture.h"

namespace {

constexpr int TICKS = 1536;
constexpr int DIGEST_EVERY = 256;

// The digests after ticks 256, 512, ... 1536.
constexpr uint64_t KNOWN[TICKS / DIGEST_EVERY] = {
    0x93decbbb2e4c0f6full, 0xab882beda75db33dull, 0x9cc7950f10472289ull,
    0xd3539f9acf5040b8ull, 0x3c6e16d7d9231c82ull, 0x6caf43576b7772e1ull,
};

struct Digest {
    uint64_t h = 1469598103934665603ull;
    void add(const void *p, size_t n)
    {
        const unsigned char *c = (const unsigned char *)p;
        for (size_t i = 0; i < n; i++)
            h = (h ^ c[i]) * 1099511628211ull;
    }
    template <class T>
    void add(const T &v)
    {
        add(&v, sizeof v);
    }
};

void add_bike(Digest &d, const Bike *b)
{
    for (dBodyID body : b->bodies) {
        d.add(dBodyGetPosition(body), 3 * sizeof(dReal));
        d.add(dBodyGetQuaternion(body), 4 * sizeof(dReal));
        d.add(dBodyGetLinearVel(body), 3 * sizeof(dReal));
        d.add(dBodyGetAngularVel(body), 3 * sizeof(dReal));
    }
    for (const WheelContact *w : {&b->front_contact, &b->rear_contact}) {
        d.add(w->point), d.add(w->point_velocity), d.add(w->normal), d.add(w->depth);
    }
    d.add(b->crash_timer), d.add(b->contact_counter), d.add(b->down_flag);
    d.add(b->last_pair_tick), d.add(b->foot_off_peg), d.add(b->engine_speed);
    d.add(b->left_foot_pos), d.add(b->right_foot_pos);
}

// Rolling ground with bumps to jump from, 512 ft a side.
float ground(int c, int r)
{
    float h = 4 * std::sin(c * 0.05f) * std::cos(r * 0.037f) + 0.6f * std::sin(c * 0.9f + r * 0.4f);
    if (r % 40 > 34)
        h += 1.5f * (float)(r % 40 - 34); // a ramp every 80 ft
    return h;
}

// A wall 12 ft wide and 6 ft high across x.
std::string wall_text()
{
    std::vector<std::array<float, 4>> spheres;
    for (float y = 0.75f; y <= 6; y += 0.75f)
        for (float x = -6; x <= 6; x += 0.75f)
            spheres.push_back({x, y, 0, 0.75f});
    return terrain_fixture_shp(spheres, 0.5f, 20000, 2000);
}

struct Scene : ::testing::Test {
    DataDirs dirs{VD_TEST_DATA_DIR};
    std::vector<Bike *> bikes;

    void SetUp() override
    {
        ASSERT_TRUE(dirs.put_home("scene_wall.shp", wall_text()));
        ASSERT_TRUE(dirs.put_home("scene_post.shp",
                                  terrain_fixture_shp({{0, 1, 0, 1}, {0, 3, 0, 1}}, 0.6f, 15000, 1500)));
        ASSERT_TRUE(world_create());
        ASSERT_TRUE(terrain_fixture_field(g_terrain, 8, 2.0f, ground));
        g_terrain->friction_coef[0][0] = 1, g_terrain->friction_key[0][0] = 1;
        g_terrain->roll_coef[0][0][0] = 5, g_terrain->roll_coef[0][0][1] = 15;
        g_terrain->roll_key[0][0] = 1;
        world_set_clock(0, 0, 0);
        statue_init();
        statue_add(150, 0, 300, 0, nullptr, nullptr, "@scene_wall.shp");
        for (int i = 0; i < 6; i++)
            statue_add(240 + 3.5f * i, 0, 380 - 20 * i, 0.4f * i, nullptr, nullptr, "@scene_post.shp");
        statue_grid_rebuild();
    }
    void TearDown() override
    {
        for (Bike *b : bikes)
            bike_free(b);
        statue_free();
        terrain_free(g_terrain);
        world_destroy();
    }
    // A bike standing at (x, z) heading along (dx, dz), rolling at speed.
    Bike *add(const char *model, float x, float z, float dx, float dz, float speed)
    {
        Bike *b = bike_create(model, (int)bikes.size(), "1", nullptr, nullptr, nullptr, nullptr);
        const float pos[3] = {x, 0, z}, dir[3] = {dx, 0, dz};
        course_place_bike(b, pos, dir, 0.05f);
        course_roll_bike(b, dx, dz, speed);
        bike_set_clutch(b, 1);
        bikes.push_back(b);
        return b;
    }
};

TEST_F(Scene, ManyBikesKeepTheirKnownStatesBitForBit)
{
    const char *models[] = {"kx250f(2009)", "crf250(2009)", "cr125", "yz250f", "rs50cr"};
    // The pack: eight abreast, 2.25 ft apart, their bars touching.
    for (int i = 0; i < 8; i++) {
        Bike *b = add(models[i % 5], 120 + 2.25f * i, 470, 0, -1, 25);
        bike_set_arcade(b, i % 2);
        bike_set_auto_dab(b, i % 3 == 0);
    }
    // Head on, and into the wall; one dropped tumbling; one paddling back.
    add("kx250f(2009)", 300, 200, 1, 0, 30);
    add("cr125", 330, 200.6f, -1, 0, 30);
    add("crf250(2009)", 150, 330, 0, -1, 40);
    Bike *drop = bike_create("yz250f", (int)bikes.size(), "1", nullptr, nullptr, nullptr, nullptr);
    bikes.push_back(drop);
    course_turn_bike(drop, 1, 0.3f, 0.5f, 1.1f);
    bike_translate(drop, 400, terrain_height(g_terrain, 400, 100) + 8, 100);
    for (dBodyID body : drop->bodies)
        dBodySetAngularVel(body, 2, 1, -3);
    Bike *paddler = add("kx250f(2009)", 60, 60, 0, -1, 0);
    bike_set_auto_dab(paddler, 1);
    ASSERT_NE(bikes[0]->rider_shape, nullptr);

    uint64_t got[TICKS / DIGEST_EVERY];
    Digest d;
    int crashes = 0, touching = 0;
    for (int t = 0; t < TICKS; t++) {
        for (size_t i = 0; i < bikes.size(); i++) {
            Bike *b = bikes[i];
            if (b == paddler) {
                bike_set_back_up(b, t % 512 < 300 ? 1.0f : 0.0f);
                bike_set_steer(b, 0.5f);
                continue;
            }
            float phase = t * 0.013f + (float)i;
            bike_set_throttle(b, 0.55f + 0.45f * std::sin(phase));
            bike_set_steer(b, 0.6f * std::sin(phase * 0.7f));
            bike_set_lean(b, std::cos(phase * 1.3f));
            bike_set_front_brake(b, t % 300 > 260 ? 1.0f : 0.0f);
            bike_set_dab(b, t % 400 > 340 ? 1.0f : 0.0f);
            if (t % 128 == 0)
                bike_shift(b, (t / 128) % 3 - 1);
        }
        bike_fixture_tick(bikes);
        for (const Bike *b : bikes) {
            add_bike(d, b);
            crashes += b->crash_timer == BIKE_CRASH_TICKS;
            touching += b->last_pair_tick == g_sim_clock.tick - 1;
        }
        if ((t + 1) % DIGEST_EVERY == 0)
            got[t / DIGEST_EVERY] = d.h;
    }
    // The scene does what it is for: riders crash, bikes touch.
    EXPECT_GT(crashes, 0);
    EXPECT_GT(touching, 100);
    std::string known, now;
    char line[32];
    for (int i = 0; i < TICKS / DIGEST_EVERY; i++) {
        snprintf(line, sizeof line, "0x%016" PRIx64 "ull, ", KNOWN[i]);
        known += line;
        snprintf(line, sizeof line, "0x%016" PRIx64 "ull, ", got[i]);
        now += line;
    }
    EXPECT_EQ(now, known);
}

} // namespace
