// Dirt roost on a real height field with ODE bikes: the pool's two lists
// through a long ride and when nothing lands, what a wheel throws from its
// tile and how far it spreads, splashes, flight and landing with the
// sprites, and the ground taken and given back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "assets/mt.h"
#include "sim/bike.h"
#include "sim/bike_controls.h"
#include "sim/bike_step.h"
#include "sim/collide.h"
#include "sim/roost.h"
#include "terrain/billboard.h"
#include "terrain/tile.h"
#include "tests/support/bike_fixture.h"
#include "tests/support/steady_bike.h"

namespace {

constexpr float PI = 3.14159265f;
constexpr unsigned CLOD = 77; // a texture name for the sprites (no GL here)

// A roost kind as "tileinfo" declares it with the defaults, then changed.
RoostType kind(int type = 1)
{
    RoostType r;
    tile_roost_defaults(&r);
    r.type = type;
    r.texture = CLOD;
    return r;
}

// Empty when every particle is in exactly one list, each once, and every
// free particle's sprite is hidden.
std::string lists_fault()
{
    std::vector<int> seen(ROOST_POOL_SIZE, 0);
    int free_count = 0;
    for (int list = 0; list < 2; list++) {
        int steps = 0;
        for (RoostParticle *p = list ? g_roost_active : g_roost_free; p; p = p->next) {
            long i = p - g_roost_pool;
            if (i < 0 || i >= ROOST_POOL_SIZE)
                return "a particle outside the pool";
            if (seen[i]++)
                return "particle " + std::to_string(i) + " listed twice";
            if (++steps > ROOST_POOL_SIZE)
                return "a cycle";
            if (!list) {
                free_count++;
                auto *b = (const Billboard *)mem_array_at(&g_billboards, p->billboard);
                if (b && b->texture)
                    return "free particle " + std::to_string(i) + " shows its sprite";
            }
        }
    }
    for (int i = 0; i < ROOST_POOL_SIZE; i++)
        if (!seen[i])
            return "particle " + std::to_string(i) + " in no list";
    return "";
}

int active_count()
{
    int n = 0;
    for (RoostParticle *p = g_roost_active; p; p = p->next)
        n++;
    return n;
}

double height_sum()
{
    double s = 0;
    for (int i = 0; i < g_terrain->side * g_terrain->side; i++)
        s += g_terrain->heights[i];
    return s;
}

std::string height_bytes()
{
    return std::string((const char *)g_terrain->heights,
                       sizeof(float) * g_terrain->side * g_terrain->side);
}

// The flat 256 ft field with its 2000 hidden roost sprites, as track load
// makes them, and the pool reset as race set-up does.
struct Roost : WorldBikeTest {
    int saved_frequency = g_roost_frequency;
    int ran_dry = 0; // the wheels emptied the pool in some tick
    float saved_erode = g_erode;

    void SetUp() override
    {
        WorldBikeTest::SetUp();
        billboard_init();
        for (int i = 0; i < BILLBOARD_ROOST_COUNT; i++)
            billboard_add(0, 0, 0, 1, 1, nullptr);
        roost_reset();
        mt_seed(1234);
        roost_set_erode(0);
    }
    void TearDown() override
    {
        billboard_free();
        roost_set_frequency(saved_frequency);
        roost_set_erode(saved_erode);
        WorldBikeTest::TearDown();
    }
    void set_kinds(int tile, std::vector<RoostType> kinds)
    {
        for (int s = 0; s < TILE_ROOST_MAX; s++)
            g_terrain->roost_types[tile][s] = s < (int)kinds.size() ? kinds[s] : RoostType{};
    }
    // The ground's one kind: `count` a try, thrown whether the wheel slips
    // or not.
    RoostType ground_kind(float count)
    {
        RoostType k = kind();
        k.count = count;
        k.slip_threshold = 0;
        set_kinds(0, {k});
        return k;
    }
    // A bike in the middle of the field, its wheels just on the ground.
    Bike *bike_on_ground()
    {
        Bike *bike = make("crf250(2009)");
        steady_bike_settings(bike);
        bike_translate(bike, g_terrain->size / 2, -0.01f, g_terrain->size * 0.8f);
        return bike;
    }
    // The front wheel's contact as the collision pass leaves it, at the bottom
    // of the tyre, for a wheel moving at v and spinning at w.
    WheelContact *front_contact(Bike *bike, const float v[3], const float w[3])
    {
        WheelContact *c = &bike->front_contact;
        dBodySetLinearVel(c->body, v[0], v[1], v[2]);
        dBodySetAngularVel(c->body, w[0], w[1], w[2]);
        const dReal *p = dBodyGetPosition(c->body);
        float reach = c->torus_radius + c->tube_radius;
        float at[3] = {(float)p[0], (float)p[1] - reach, (float)p[2]};
        memcpy(c->point, at, sizeof at);
        c->normal[0] = 0, c->normal[1] = 1, c->normal[2] = 0;
        c->depth = 0.05f;
        dVector3 pv;
        dBodyGetPointVel(c->body, at[0], at[1], at[2], pv);
        for (int k = 0; k < 3; k++)
            c->point_velocity[k] = (float)pv[k];
        bike->rear_contact.depth = 0;
        return c;
    }
    // One tick as the simulation takes it.
    void tick(Bike *bike)
    {
        statue_collide_bike(bike);
        bike_roost(bike, 1);
        ran_dry |= g_roost_free == nullptr;
        world.step();
        bike_step(bike, 1);
        roost_step();
    }
};

TEST_F(Roost, ResetFreesEveryParticleInIndexOrderAndHidesItsSprite)
{
    const RoostType k = kind();
    const float p[3] = {100, 1, 100}, v[3] = {0, 5, 0};
    for (int i = 0; i < 10; i++)
        ASSERT_TRUE(roost_emit(p, v, 0.01f, &k));
    EXPECT_EQ(active_count(), 10);
    roost_reset();
    EXPECT_EQ(g_roost_active, nullptr);
    int i = 0;
    for (RoostParticle *q = g_roost_free; q; q = q->next, i++) {
        ASSERT_EQ(q, &g_roost_pool[i]);
        EXPECT_EQ(q->billboard, i);
    }
    EXPECT_EQ(i, ROOST_POOL_SIZE);
    EXPECT_EQ(lists_fault(), "");
}

// A long ride at the default density, then at the most, which fills the
// pool: every particle stays in exactly one list and the pool comes back
// whole once the wheels stop throwing.
TEST_F(Roost, LongRideKeepsEveryParticleInExactlyOneList)
{
    RoostType dirt = kind(), wet = kind(2);
    dirt.count = 10;
    dirt.slip_threshold = 1;
    wet.count = 10;
    set_kinds(0, {dirt, wet});
    Bike *bike = bike_on_ground();
    bike_set_clutch(bike, 1);
    for (int frequency : {250, 1000}) {
        roost_set_frequency(frequency);
        for (int t = 0; t < 128 * 20; t++) {
            // Throttle and brake in turns, weaving: grip, wheelspin and skids.
            bike_set_throttle(bike, (t / 256) % 2 ? 1.0f : 0.3f);
            bike_set_rear_brake(bike, (t / 256) % 3 == 2 ? 1.0f : 0.0f);
            bike_set_steer(bike, 0.2f * std::sin(t * 0.01f));
            tick(bike);
            if (t % 16 == 0) {
                ASSERT_EQ(lists_fault(), "") << "density " << frequency << " tick " << t;
            }
        }
    }
    EXPECT_TRUE(ran_dry) << "the pool never filled";
    roost_set_frequency(0);
    for (int t = 0; t < ROOST_MAX_FLIGHT_TICKS + 1 && g_roost_active; t++)
        roost_step();
    EXPECT_EQ(active_count(), 0);
    EXPECT_EQ(lists_fault(), "");
}

// Particles that would never come down (thrown up at thousands of ft/s with
// no drag, or so fast their position overflows) still go back to the pool.
TEST_F(Roost, ParticlesThatNeverLandAreRetired)
{
    RoostType k = kind();
    k.drag = -1e9f; // taken as no drag at all
    const float p[3] = {100, 1, 100}, slow[3] = {0, 1e4f, 0}, fast[3] = {0, 1e38f, 0};
    for (int i = 0; i < ROOST_POOL_SIZE; i++)
        ASSERT_TRUE(roost_emit(p, i % 2 ? slow : fast, 0, &k));
    EXPECT_FALSE(roost_emit(p, slow, 0, &k)) << "the pool is full";
    for (int t = 0; t < ROOST_MAX_FLIGHT_TICKS; t++) {
        roost_step();
        ASSERT_EQ(lists_fault(), "") << t;
    }
    EXPECT_EQ(active_count(), ROOST_POOL_SIZE / 2) << "the overflowing half went at once";
    for (RoostParticle *q = g_roost_active; q; q = q->next)
        ASSERT_TRUE(std::isfinite(q->position[1]) && q->velocity[1] > 0);
    roost_step();
    EXPECT_EQ(active_count(), 0);
    EXPECT_EQ(lists_fault(), "");
    EXPECT_TRUE(roost_emit(p, slow, 0, &k));
}

TEST_F(Roost, EmissionTakesTheFreeHeadShowsItsSpriteAndRefusesWhatItCannotFly)
{
    RoostType k = kind();
    k.size = 0.3f;
    k.color[0] = 10, k.color[1] = 20, k.color[2] = 30, k.color[3] = 200;
    const float p[3] = {100, 2, 90}, v[3] = {1, 2, 3};
    RoostParticle *head = g_roost_free;
    ASSERT_TRUE(roost_emit(p, v, 0.1f, &k));
    EXPECT_EQ(g_roost_active, head);
    EXPECT_EQ(head->amount, 102); // 0.1 x 1020
    const Billboard *b = (const Billboard *)mem_array_at(&g_billboards, head->billboard);
    EXPECT_EQ(b->texture, CLOD);
    EXPECT_FLOAT_EQ(b->size, 0.3f);
    EXPECT_EQ(memcmp(b->pos, p, sizeof p), 0);
    EXPECT_EQ(memcmp(b->tint, k.color, 4), 0);

    const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    const struct {
        float amount, want;
    } amounts[] = {{1.0f, 255}, {-1.0f, 0}, {nan, 0}, {0.0005f, 0}};
    for (const auto &a : amounts) {
        ASSERT_TRUE(roost_emit(p, v, a.amount, &k));
        EXPECT_EQ(g_roost_active->amount, a.want) << a.amount;
    }
    const float bad_p[3] = {nan, 0, 0}, bad_v[3] = {0, inf, 0};
    int before = active_count();
    EXPECT_FALSE(roost_emit(bad_p, v, 0.1f, &k));
    EXPECT_FALSE(roost_emit(p, bad_v, 0.1f, &k));
    EXPECT_FALSE(roost_emit(p, v, 0.1f, nullptr));
    EXPECT_EQ(active_count(), before);
    EXPECT_EQ(lists_fault(), "");
}

// One particle's flight: up until it falls through the ground, its sprite
// following, growing and fading to nothing, hidden when it lands.
TEST_F(Roost, ParticleFliesUntilItFallsBelowTheGroundAndItsSpriteFollows)
{
    RoostType k = kind();
    k.grow = 2;
    k.fade[3] = -2;
    k.color[3] = 100;
    k.drag = 0.5f;
    // Below the ground but rising: it flies on until it comes down again.
    const float p[3] = {100, -0.5f, 100}, v[3] = {3, 20, 0};
    ASSERT_TRUE(roost_emit(p, v, 0, &k));
    RoostParticle *q = g_roost_active;
    const Billboard *b = (const Billboard *)mem_array_at(&g_billboards, q->billboard);
    int ticks = 0;
    float top = -1;
    while (g_roost_active && ticks < 1000) {
        roost_step();
        ticks++;
        if (g_roost_active) {
            top = std::max(top, q->position[1]);
            EXPECT_EQ(memcmp(b->pos, q->position, sizeof q->position), 0);
        }
    }
    EXPECT_EQ(g_roost_active, nullptr);
    EXPECT_EQ(g_roost_free, q) << "the landed particle heads the free list";
    EXPECT_EQ(b->texture, 0u);
    EXPECT_GT(top, 4.0f);
    EXPECT_LT(top, 20 * 20 / 64.0f) << "drag keeps it below the height of a free throw";
    EXPECT_GT(ticks, 100); // over a second in the air
    EXPECT_NEAR(b->size, 0.25f + 2.0f * ticks / 128, 1e-3);
    EXPECT_EQ(b->tint[3], 0) << "faded to nothing, not wrapped round";
}

// Drag is a share of the velocity taken per tick: never more than all of it,
// never less than none.
TEST_F(Roost, DragTakesAtMostTheWholeVelocity)
{
    const struct {
        float drag, vx_after;
    } cases[] = {{1e6f, 0}, {-1e6f, 40}, {0, 40}};
    for (const auto &c : cases) {
        roost_reset();
        RoostType k = kind();
        k.drag = c.drag;
        const float p[3] = {100, 50, 100}, v[3] = {40, 0, 0};
        ASSERT_TRUE(roost_emit(p, v, 0, &k));
        for (int t = 0; t < 64; t++)
            roost_step();
        ASSERT_NE(g_roost_active, nullptr) << c.drag;
        EXPECT_FLOAT_EQ(g_roost_active->velocity[0], c.vx_after) << c.drag;
        EXPECT_TRUE(std::isfinite(g_roost_active->velocity[1])) << c.drag;
    }
}

// Tries per wheel per tick: the density's hundreds, one more by chance for
// the rest. A kind of count 10 throws one particle per try here.
TEST_F(Roost, DensityGivesTriesPerWheelPerTick)
{
    ground_kind(10);
    Bike *bike = bike_on_ground();
    const float v[3] = {0, 0, -20}, w[3] = {0, 0, 0};
    const struct {
        int frequency, low, high; // tries per call
        float share_high;
    } cases[] = {{0, 0, 0, 1}, {150, 1, 2, 0.5f}, {1000, 10, 10, 1}, {-50, 0, 0, 1}};
    for (const auto &c : cases) {
        roost_set_frequency(c.frequency);
        int high = 0;
        const int calls = 400;
        for (int i = 0; i < calls; i++) {
            roost_reset();
            front_contact(bike, v, w);
            bike_roost(bike, 1);
            int n = active_count();
            ASSERT_TRUE(n == c.low || n == c.high) << c.frequency << ": " << n;
            high += n == c.high;
        }
        EXPECT_NEAR((float)high / calls, c.share_high, 0.08f) << c.frequency;
    }
}

// A kind's count: its whole part always, its fraction by chance, at most
// the tries; counts that are no number of particles throw none or the most.
TEST_F(Roost, KindCountIsTakenInWholeAndByChanceWithinTheTries)
{
    Bike *bike = bike_on_ground();
    const float v[3] = {0, 0, -20}, w[3] = {0, 0, 0};
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float count, mean;
    } cases[] = {{0.25f, 0.25f}, {1.5f, 1.5f}, {7, 3},   {-5, 0},
                 {std::nanf(""), 0}, {inf, 3},   {1e30f, 3}};
    for (const auto &c : cases) {
        ground_kind(c.count);
        int total = 0;
        const int calls = 400;
        for (int i = 0; i < calls; i++) {
            roost_reset();
            bike_wheel_roost(front_contact(bike, v, w), 1, 3, PI / 8);
            total += active_count();
        }
        EXPECT_NEAR((float)total / calls, c.mean, 0.1f) << c.count;
    }
}

// The kinds of the tile under the contact, up to the first empty slot; a
// point off the field takes the border tile.
TEST_F(Roost, KindsComeFromTheTileUnderTheContactUpToTheFirstEmptySlot)
{
    RoostType k = ground_kind(1);
    set_kinds(0, {});
    set_kinds(1, {k, k});
    set_kinds(2, {RoostType{}, k}); // an empty first slot ends the list
    int n = terrain_tilemap_side(g_terrain);
    float tile = 2 * g_terrain->cell_size;
    for (int x = 0; x < n; x++)
        g_terrain->tilemap[(n - 1) * n + x] = 1; // the last row
    g_terrain->tilemap[32 * n + 32] = 1;
    g_terrain->tilemap[40 * n + 40] = 2;
    Bike *bike = bike_on_ground();
    const float v[3] = {0, 0, -20}, w[3] = {0, 0, 0};
    const struct {
        float x, z; // in tiles
        int want;
    } cases[] = {{32.5f, 32.5f, 2}, {31.9f, 32.5f, 0}, {40.5f, 40.5f, 0},
                 {32.5f, 1e4f, 2},   {-5, -5, 0}};
    for (const auto &c : cases) {
        roost_reset();
        WheelContact *contact = front_contact(bike, v, w);
        contact->point[0] = c.x * tile, contact->point[2] = c.z * tile;
        bike_wheel_roost(contact, 1, 1, PI / 8);
        EXPECT_EQ(active_count(), c.want) << c.x << ", " << c.z;
    }
}

// How far round the tyre the dirt leaves: narrow while the tread grips, by
// the wheel's spin between the kind's angles while it slips, never beyond
// the wheel's limit; always off the tread behind the contact, the way the
// wheel turns.
TEST_F(Roost, SpreadFollowsTheSpinWithinTheWheelsLimitBehindTheContact)
{
    Bike *bike = bike_on_ground();
    // Rolling forward (-z): spinning backward about the axle (+x).
    const float v[3] = {0, 0, -10}, slipping[3] = {-60, 0, 0}, rolling[3] = {-5, 0, 0};
    const struct {
        const char *what;
        const float *spin;
        float slow_speed, fast_speed, limit, want;
    } cases[] = {
        {"gripping", rolling, 0, 64, 6.2831855f, PI / 64},
        {"slipping past the fast speed", slipping, 0, 40, 6.2831855f, 2.5f},
        {"slipping, front wheel", slipping, 0, 40, PI / 8, PI / 8},
        {"equal speeds, spin above", slipping, 50, 50, 6.2831855f, 2.5f},
        {"equal speeds, spin below", slipping, 70, 70, 6.2831855f, 0.5f},
    };
    for (const auto &c : cases) {
        RoostType k = kind();
        k.count = 1;
        k.slip_threshold = 0;
        k.slow_angle = 0.5f, k.fast_angle = 2.5f;
        k.slow_speed = c.slow_speed, k.fast_speed = c.fast_speed;
        set_kinds(0, {k});
        float widest = 0;
        for (int i = 0; i < 300; i++) {
            roost_reset();
            WheelContact *contact = front_contact(bike, v, c.spin);
            bike_wheel_roost(contact, 1, 1, c.limit);
            ASSERT_EQ(active_count(), 1) << c.what;
            // Angle round the axle from the contact, toward the rear (+z).
            const dReal *centre = dBodyGetPosition(contact->body);
            const float *p = g_roost_active->position;
            float a = std::atan2(p[2] - (float)centre[2], (float)centre[1] - p[1]);
            ASSERT_GE(a, -1e-4f) << c.what << ": thrown ahead of the contact";
            widest = std::max(widest, a);
        }
        EXPECT_LE(widest, c.want + 1e-4f) << c.what;
        EXPECT_GT(widest, c.want * 0.97f) << c.what;
    }
}

// A splash throws to both sides of the wheel's path, alternately, rising at
// 45 degrees; a wheel at rest splashes nothing.
TEST_F(Roost, SplashThrowsToBothSidesAndNothingAtRest)
{
    RoostType k = kind(2);
    k.count = 4;
    k.randomize = 0;
    set_kinds(0, {k});
    Bike *bike = bike_on_ground();
    const float moving[3] = {0, 0, -12}, still[3] = {0, 0, 0}, creeping[3] = {0, 0, -0.005f};
    const float no_spin[3] = {0, 0, 0};
    int sides[2] = {0, 0};
    for (int i = 0; i < 50; i++) {
        roost_reset();
        bike_wheel_roost(front_contact(bike, moving, no_spin), 1, 4, PI / 8);
        ASSERT_EQ(active_count(), 4);
        for (RoostParticle *q = g_roost_active; q; q = q->next) {
            const float *u = q->velocity;
            float speed = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
            if (speed < 1e-3f)
                continue; // scaled by chance toward nothing
            EXPECT_NEAR(u[1] / speed, 0.70710677f, 1e-4f);
            EXPECT_NEAR(std::fabs(u[0]) / speed, 0.70710677f, 1e-4f);
            EXPECT_NEAR(u[2], 0, 1e-4f);
            sides[u[0] > 0]++;
        }
    }
    EXPECT_GT(sides[0], 50);
    EXPECT_GT(sides[1], 50);
    for (const float *v : {still, creeping}) {
        roost_reset();
        bike_wheel_roost(front_contact(bike, v, no_spin), 1, 4, PI / 8);
        EXPECT_EQ(active_count(), 0) << v[2];
    }
}

// Without reuse the wheel's contact is found here: a wheel in the air throws
// nothing and shows no depth.
TEST_F(Roost, WithoutReuseTheContactIsFoundHere)
{
    ground_kind(1);
    Bike *bike = bike_on_ground();
    dBodySetLinearVel(bike->bodies[BODY_FRONT_WHEEL], 0, 0, -20);
    bike->front_contact.depth = 0; // as the collision pass never ran
    bike_wheel_roost(&bike->front_contact, 0, 1, PI / 8);
    EXPECT_GT(bike->front_contact.depth, 0);
    EXPECT_NEAR(bike->front_contact.point_velocity[2], -20, 1e-3);
    EXPECT_EQ(active_count(), 1);

    roost_reset();
    bike_translate(bike, 0, 3, 0);
    bike_wheel_roost(&bike->front_contact, 0, 1, PI / 8);
    EXPECT_EQ(bike->front_contact.depth, 0);
    EXPECT_EQ(active_count(), 0);
}

// Erosion: a particle takes its dirt where it starts and gives it back where
// it lands; none with --erode 0, and a frozen ground keeps its heights.
TEST_F(Roost, DirtLeavesWhereAParticleStartsAndReturnsWhereItLands)
{
    RoostType k = kind();
    const float p[3] = {120, 0, 130}, v[3] = {15, 10, 5};
    const struct {
        float erode;
        int frozen;
        double taken; // sum of heights lowered by the emission
    } cases[] = {{1, 0, 0.25}, {0.5f, 0, 0.125}, {0, 0, 0}, {1, 1, 0}};
    for (const auto &c : cases) {
        roost_reset();
        roost_set_erode(c.erode);
        g_terrain->frozen = c.frozen;
        std::string flat = height_bytes();
        double before = height_sum();
        ASSERT_TRUE(roost_emit(p, v, 1.0f, &k)); // clamped to the most, 0.25 ft
        EXPECT_NEAR(before - height_sum(), c.taken, 1e-5) << c.erode;
        RoostParticle *q = g_roost_active;
        while (g_roost_active)
            roost_step();
        EXPECT_GT(q->position[0], p[0] + 5) << "landed well away";
        EXPECT_NEAR(height_sum(), before, 1e-5) << c.erode;
        if (c.taken == 0) {
            EXPECT_TRUE(height_bytes() == flat) << c.erode << " frozen " << c.frozen;
        } else {
            EXPECT_FALSE(height_bytes() == flat) << "a rut and a heap";
        }
        g_terrain->frozen = 0;
        memcpy(g_terrain->heights, flat.data(), flat.size());
    }
}

// A whole ride at the most dirt: ruts appear, and once everything has landed
// the ground holds as much as before.
TEST_F(Roost, RideWearsRutsAndKeepsTheGroundsVolume)
{
    RoostType dirt = kind();
    dirt.count = 10;
    set_kinds(0, {dirt});
    roost_set_erode(1);
    roost_set_frequency(1000);
    Bike *bike = bike_on_ground();
    bike_set_clutch(bike, 1);
    bike_set_throttle(bike, 1);
    std::string flat = height_bytes();
    double before = height_sum();
    for (int t = 0; t < 256; t++)
        tick(bike);
    roost_set_frequency(0);
    for (int t = 0; t < ROOST_MAX_FLIGHT_TICKS && g_roost_active; t++)
        roost_step();
    ASSERT_EQ(active_count(), 0);
    EXPECT_FALSE(height_bytes() == flat);
    float lowest = 0;
    for (int i = 0; i < g_terrain->side * g_terrain->side; i++)
        lowest = std::min(lowest, g_terrain->heights[i]);
    EXPECT_LT(lowest, -0.01f) << "a rut";
    EXPECT_NEAR(height_sum(), before, 1e-3);
}

} // namespace
