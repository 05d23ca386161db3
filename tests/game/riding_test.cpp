// Bikes with the game's default settings riding through the tick's own calls:
// on a large flat field (left alone, full throttle through the gears,
// steering both ways, two runs bit for bit) and on the default track under a
// scripted rider.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "assets/path.h"
#include "game/bike_setup.h"
#include "game/config.h"
#include "game/track.h"
#include "sim/bike.h"
#include "sim/bike_controls.h"
#include "sim/bike_step.h"
#include "sim/collide.h"
#include "sim/engine.h"
#include "sim/world.h"
#include "terrain/terrain.h"
#include "tests/support/bike_fixture.h"
#include "tests/support/course_rider.h"
#include "tests/support/datadirs.h"
#include "tests/support/default_track.h"
#include "tests/support/terrain_fixture.h"

namespace {

constexpr double PI = 3.14159265358979323846;

void sim_ticks(const std::vector<Bike *> &bikes, int n)
{
    for (int t = 0; t < n; t++)
        bike_fixture_tick(bikes);
}

// The bike's heading about the vertical, radians (0 facing -z, growing to the left).
double heading(const Bike *b)
{
    const dReal *r = dBodyGetRotation(b->bodies[BODY_FRAME]);
    return std::atan2(r[2], r[10]);
}

double forward_speed(const Bike *b)
{
    const dReal *r = dBodyGetRotation(b->bodies[BODY_FRAME]);
    const dReal *v = dBodyGetLinearVel(b->bodies[BODY_FRAME]);
    return -(r[2] * v[0] + r[6] * v[1] + r[10] * v[2]);
}

// A flat field of dirt 4096 ft a side, and bikes set up as the game sets up
// the player's (the settings store's defaults, Stability 100).
struct Field : ::testing::Test {
    std::vector<Bike *> bikes;

    void SetUp() override
    {
        ASSERT_TRUE(world_create());
        ASSERT_TRUE(terrain_fixture_field(g_terrain, 9, 8.0f, [](int, int) { return 10.0f; }));
        // The default track's dirt: grip 1, rolling resistance 5..15.
        g_terrain->friction_coef[0][0] = 1, g_terrain->friction_key[0][0] = 1;
        g_terrain->roll_coef[0][0][0] = 5, g_terrain->roll_coef[0][0][1] = 15;
        g_terrain->roll_key[0][0] = 1;
        world_set_clock(0, 0, 0);
        config_reset_defaults();
        config_apply_stability(100);
    }
    void TearDown() override
    {
        for (Bike *b : bikes)
            bike_free(b);
        terrain_free(g_terrain);
        world_destroy();
    }
    // A bike at (x, z) heading along dir (x, z), rolling forward at speed,
    // leaning `lean` to its left.
    Bike *add(const char *model, float x, float z, float dx, float dz, float speed = 0, float lean = 0)
    {
        Bike *b = bike_create(model, (int)bikes.size(), "1", nullptr, nullptr, nullptr, nullptr);
        bike_apply_settings(b);
        const float pos[3] = {x, 0, z}, dir[3] = {dx, 0, dz};
        course_turn_bike(b, 0, 0, 1, lean);
        course_place_bike(b, pos, dir, 0.05f);
        course_roll_bike(b, dx, dz, speed);
        bike_set_clutch(b, 1); // lever let go
        bikes.push_back(b);
        return b;
    }
    void run(int ticks) { sim_ticks(bikes, ticks); }
};

TEST_F(Field, BikeLeftAloneStaysUpright)
{
    // Let go leaning a little, standing and rolling.
    for (float speed : {0.0f, 20.0f, 45.0f}) {
        Bike *b = add("kx250f(2009)", 2048, 3000, 0, -1, speed, 0.15f);
        double worst = 0;
        for (int t = 0; t < 128 * 8; t++) {
            run(1);
            worst = std::fmax(worst, std::fabs(bike_body_lean(b->bodies[BODY_FRAME])));
            ASSERT_EQ(b->crash_timer, 0) << speed << " ft/s, tick " << t;
        }
        EXPECT_LT(worst, 0.45) << speed << " ft/s";
        EXPECT_GT(dBodyGetRotation(b->bodies[BODY_FRAME])[5], 0.95) << speed << " ft/s";
        bike_free(b);
        bikes.clear();
    }
}

TEST_F(Field, FullThrottleReachesTheSpeedOfEveryGear)
{
    for (const char *model : {"kx250f(2009)", "cr125", "rs50cr"}) {
        Bike *b = add(model, 600, 3500, 0.6f, -0.8f);
        bike_set_throttle(b, 1);
        bike_set_lean(b, -1); // over the bars, against wheelies
        int gears = 0;
        while (gears < BIKE_GEAR_COUNT && b->model.gear_ratios[gears] > 0)
            gears++;
        std::vector<double> top(gears, 0);
        for (int t = 0; t < 128 * 30 && b->gear < gears; t++) {
            run(1);
            ASSERT_EQ(b->crash_timer, 0) << model << " tick " << t;
            top[b->gear] = std::fmax(top[b->gear], forward_speed(b));
        }
        // Each gear pulls the bike up to its road speed at the upshift point.
        double radius = b->model.rear_wheel.torus_radius + b->model.rear_wheel.tube_radius;
        for (int g = 0; g < gears; g++) {
            bike_set_gear(b, g);
            double shift_speed = b->model.upshift_rpm / RPM_PER_RAD_S / bike_overall_ratio(b) * radius;
            EXPECT_GT(top[g], 0.9 * shift_speed) << model << " gear " << g + 1;
        }
        bike_free(b);
        bikes.clear();
    }
}

TEST_F(Field, SteeringTurnsTheWayItIsPushed)
{
    // The default (arcade), and the normal steering by lean and by the bars.
    const struct {
        const char *name;
        int arcade, stability;
        float steer;
    } setups[] = {{"arcade", 1, 100, 1}, {"by lean", 0, 100, 1}, {"by the bars", 0, 60, 0.4f}};
    for (const auto &s : setups)
        for (float steer : {s.steer, -s.steer}) {
            config_apply_stability(s.stability);
            Bike *b = add("kx250f(2009)", 2048, 3000, 0, -1, 30);
            bike_set_arcade(b, s.arcade);
            bike_set_throttle(b, 0.3f);
            double start = heading(b);
            bike_set_steer(b, steer);
            double turned = 0, last = start;
            for (int t = 0; t < 128 * 3; t++) {
                run(1);
                double h = heading(b), d = h - last;
                turned += d > PI ? d - 2 * PI : d < -PI ? d + 2 * PI : d;
                last = h;
                ASSERT_EQ(b->crash_timer, 0) << s.name << " " << steer << " tick " << t;
                ASSERT_LT(std::fabs(bike_body_lean(b->bodies[BODY_FRAME])), 1.0) << s.name << " " << steer;
            }
            // Arcade leans the bike toward a quarter turn per whole steer.
            if (s.arcade) {
                EXPECT_NEAR(bike_body_lean(b->bodies[BODY_FRAME]), -PI / 4 * steer, 0.02);
            }
            // Right (steer +1) turns clockwise seen from above.
            EXPECT_GT(-turned * (steer > 0 ? 1 : -1), 0.5) << s.name << " steer " << steer;
            bike_free(b);
            bikes.clear();
        }
}

// Every body's position, quaternion and velocities, byte for byte.
std::string body_bytes(const std::vector<Bike *> &bikes)
{
    std::string out;
    for (const Bike *b : bikes)
        for (dBodyID body : b->bodies) {
            const dReal *parts[4] = {dBodyGetPosition(body), dBodyGetQuaternion(body),
                                     dBodyGetLinearVel(body), dBodyGetAngularVel(body)};
            for (int k = 0; k < 4; k++)
                out.append((const char *)parts[k], (k == 1 ? 4 : 3) * sizeof(dReal));
        }
    return out;
}

// Two bikes side by side, bars touching, under a script of every input.
std::vector<std::string> scripted_run(Field &f)
{
    f.SetUp();
    f.add("kx250f(2009)", 2048, 3000, 0, -1, 10);
    f.add("cr125", 2050.2f, 3000, 0, -1, 10);
    std::vector<std::string> states;
    for (int t = 0; t < 128 * 6; t++) {
        for (size_t i = 0; i < f.bikes.size(); i++) {
            Bike *b = f.bikes[i];
            float phase = t * 0.02f + i;
            bike_set_throttle(b, 0.5f + 0.5f * std::sin(phase));
            bike_set_steer(b, std::sin(phase * 0.7f));
            bike_set_front_brake(b, t % 300 > 250 ? 1.0f : 0.0f);
            bike_set_lean(b, std::cos(phase));
            bike_set_dab(b, t % 400 > 350 ? 1.0f : 0.0f);
        }
        f.run(1);
        states.push_back(body_bytes(f.bikes));
    }
    f.TearDown();
    f.bikes.clear();
    return states;
}

TEST_F(Field, SameInputsFromTheSameStartGiveTheSameStatesBitForBit)
{
    TearDown(); // each run makes its world afresh
    std::vector<std::string> a = scripted_run(*this), b = scripted_run(*this);
    ASSERT_EQ(a.size(), b.size());
    for (size_t t = 0; t < a.size(); t++)
        ASSERT_TRUE(a[t] == b[t]) << "first difference at tick " << t;
    SetUp(); // for the fixture's own tear-down
}

// The generated default track with its objects, through the track load.
TEST(Track, ScriptedRiderRidesTheDefaultTrackWithoutFalling)
{
    DefaultTrack track;
    ASSERT_TRUE(track.ok);
    const CourseLine &line = track.line;
    Bike *b = course_bike_at_start(line, "kx250f(2009)", "1");
    bike_apply_settings(b);
    // A whole lap, at most two minutes.
    CourseRider rider{b, 0};
    for (int t = 0; t < 128 * 120 && rider.s <= line.total; t++) {
        rider.drive(line);
        sim_ticks({b}, 1);
        ASSERT_EQ(b->crash_timer, 0) << "tick " << t;
        ASSERT_LT(std::fabs(bike_body_lean(b->bodies[BODY_FRAME])), 1.0) << "tick " << t;
    }
    EXPECT_GT(rider.s, line.total) << "ft along the course";
    bike_free(b);
}

} // namespace
