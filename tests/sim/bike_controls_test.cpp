// The bike's setters and getters: input clamps and the crash rule, gear
// changes, the assist bits, tuning clamps, the setup values and the rider's
// mass split.
#include <gtest/gtest.h>

#include <cmath>

#include "sim/bike_controls.h"
#include "tests/support/bike_fixture.h"

namespace {

// Sets values on one bike and compares what the bike then holds, read from its fields or through
// its getters. gtest builds a new fixture for each test, so a bike left crashed or retuned by one
// test does not reach the next. Within a test the same bike runs through a table of cases in
// order, so a step may depend on the state the step before it left. Expected values are mostly
// compared exactly, and a tolerance is used where unit conversion or mass arithmetic rounds.
struct Controls : WorldBikeTest {
    void SetUp() override
    {
        WorldBikeTest::SetUp();
        make("crf250(2009)", "42");
    }
};

using Setter = void (*)(Bike *, float);

// The pointer to member lets one loop read back a different field for each setter. Clutch, brakes
// and steer keep working during a crash, so their flag is false.
struct InputCase {
    Setter set;
    float Bike::*field;
    float lo, hi;
    bool zero_when_crashed;
};

TEST_F(Controls, InputsAreClampedAndSomeAreZeroWhileCrashed)
{
    const InputCase cases[] = {
        {bike_set_throttle, &Bike::throttle, 0, 1, true},
        {bike_set_clutch, &Bike::clutch, 0, 1, false},
        {bike_set_front_brake, &Bike::front_brake, 0, 1, false},
        {bike_set_rear_brake, &Bike::rear_brake, 0, 1, false},
        {bike_set_steer, &Bike::steer, -1, 1, false},
        {bike_set_dab, &Bike::dab, 0, 1, true},
        {bike_set_back_up, &Bike::back_up, 0, 1, true},
        {bike_set_lean, &Bike::lean, -1, 1, true},
    };
    for (const InputCase &c : cases) {
        b->crash_timer = 0;
        // 0.75, like the 0.5 below, is exact in binary and inside both kinds of range, so it must
        // come back unchanged.
        c.set(b, 0.75f);
        EXPECT_EQ(b->*c.field, 0.75f);
        c.set(b, 5);
        EXPECT_EQ(b->*c.field, c.hi);
        c.set(b, -5);
        EXPECT_EQ(b->*c.field, c.lo);
        // NaN must end as 0, not as the lower limit: for steer and lean that is the centre, not
        // -1.
        c.set(b, NAN);
        EXPECT_EQ(b->*c.field, 0);
        // The field holds 0 from the NaN step, so reading 0.5 afterwards proves that the setter
        // still writes during a crash.
        b->crash_timer = 300;
        c.set(b, 0.5f);
        EXPECT_EQ(b->*c.field, c.zero_when_crashed ? 0 : 0.5f);
    }
    // The last case left the timer at 300, which would force this throttle to 0.
    b->crash_timer = 0;
    bike_set_throttle(b, 0.25f);
    bike_set_clutch(b, 0.5f);
    EXPECT_EQ(bike_get_throttle(b), 0.25f);
    EXPECT_EQ(bike_get_clutch(b), 0.5f);
}

TEST_F(Controls, HeldShiftChangesOneGearAndMissingGearsAreSkipped)
{
    // crf250(2009) has five gears.
    const struct {
        // Gears count from 0, so five gears end at 4. A request acts when it differs from the one
        // held: the second 1 does nothing, and a 0 in between allows the next change.
        int request, gear;
    } steps[] = {
        {1, 1}, {1, 1}, {0, 1}, {1, 2}, {0, 2}, {1, 3}, {0, 3}, {1, 4}, {0, 4},
        {1, 4},  // up from the top gear keeps it
        {2, 4},  // out of range: ignored
        {-2, 4}, {-1, 3}, {-1, 3}, {0, 3}, {-1, 2}, {0, 2}, {-1, 1}, {0, 1}, {-1, 0}, {0, 0},
        {-1, 0}, // down from first keeps it
    };
    // The steps share one bike, so their order matters. The ignored 2 and -2 leave gear 4, and the
    // -1 after them shifts to 3 at once: reversing direction needs no 0 in between.
    for (const auto &s : steps) {
        bike_shift(b, s.request);
        EXPECT_EQ(bike_get_gear(b), s.gear) << s.request;
    }
    // No shifting while crashed, and the request is not taken either.
    bike_shift(b, 0);
    b->crash_timer = 10;
    // The held request was just cleared to 0, so without the crash this 1 would shift up and be
    // stored.
    bike_shift(b, 1);
    EXPECT_EQ(b->gear, 0);
    EXPECT_EQ(b->shift_request, 0);
    // Direct selection ignores the crash and the request.
    bike_set_gear(b, 5);
    // The crash timer is still 10 here. Gear 5 falls back to 4, the top of five, and -3 below
    // rises to 0.
    EXPECT_EQ(b->gear, 4);
    bike_set_gear(b, -3);
    EXPECT_EQ(b->gear, 0);
    bike_set_gear(b, 2);
    EXPECT_EQ(b->gear, 2);
    // A model with a sixth gear reaches it.
    EXPECT_EQ(bike_existing_gear(bike_model_find("rm125"), 9), 5);
    EXPECT_EQ(bike_existing_gear(bike_model_find("cr125"), 5), 4);
}

TEST_F(Controls, AssistSettersReplaceOnlyTheirBits)
{
    // The starting value has bits 0, 2 and 3 set, so the checks below begin with neighbouring bits
    // both on and off.
    EXPECT_EQ(b->assists, 0x0du);
    const struct {
        void (*set)(Bike *, int);
        int (*get)(const Bike *);
        unsigned bit;
    } cases[] = {
        {bike_set_air_steering, bike_get_air_steering, BIKE_AIR_STEERING},
        {bike_set_front_antilock, bike_get_front_antilock, BIKE_FRONT_ANTILOCK},
        {bike_set_rear_antilock, bike_get_rear_antilock, BIKE_REAR_ANTILOCK},
        {bike_set_auto_shift, bike_get_auto_shift, BIKE_AUTO_SHIFT},
        {bike_set_auto_dab, bike_get_auto_dab, BIKE_AUTO_DAB},
        {bike_set_arcade, bike_get_arcade, BIKE_ARCADE},
    };
    for (const auto &c : cases) {
        // The neighbours are saved before the call, so a setter that overwrote the whole word
        // would fail the comparison.
        unsigned others = b->assists & ~c.bit;
        c.set(b, 3); // the lowest bit counts
        EXPECT_EQ(b->assists, others | c.bit);
        EXPECT_EQ(c.get(b), 1);
        // 2 is nonzero but its lowest bit is clear, so it switches the assist off.
        c.set(b, 2);
        EXPECT_EQ(b->assists, others);
        EXPECT_EQ(c.get(b), 0);
        // Leaving the bit on gives the following cases a set neighbour to preserve.
        c.set(b, 1);
    }
    // "No" 0, "Yes" 3 (both), "Front Only" 2 (0x04 alone).
    const struct {
        int arg;
        // The two low bits of the argument land one place higher in the word: 2 becomes 0x04, and
        // 7 keeps only 3, which becomes 0x06. The getter shifts back, so 7 reads as 3.
        unsigned bits;
    } wheelies[] = {{0, 0}, {3, 0x06}, {2, 0x04}, {1, 0x02}, {7, 0x06}};
    for (const auto &w : wheelies) {
        unsigned others = b->assists & ~0x06u;
        bike_set_stop_wheelies(b, w.arg);
        EXPECT_EQ(b->assists, others | w.bits) << w.arg;
        EXPECT_EQ(bike_get_stop_wheelies(b), (int)(w.bits >> 1)) << w.arg;
    }
}

// Unlike the rider's inputs, these values are read back through getters, and each range has its
// own limits.
struct TuningCase {
    Setter set;
    float (*get)(const Bike *);
    float lo, hi;
};

TEST_F(Controls, TuningValuesAreHeldToTheirRanges)
{
    const TuningCase cases[] = {
        {bike_set_roll_damping, bike_get_roll_damping, 0, 200},
        {bike_set_leveling, bike_get_leveling, 0, 200},
        {bike_set_roll_limit_factor, bike_get_roll_limit_factor, 0, 64},
        {bike_set_roll_limit_angle, bike_get_roll_limit_angle, 0, 3.1415927f},
        {bike_set_steering_damping, bike_get_steering_damping, 0, 100},
        {bike_set_steering_strength, bike_get_steering_strength, 0, 200},
        {bike_set_max_steering_force, bike_get_max_steering_force, 0, 1000},
        {bike_set_direct_steering, bike_get_direct_steering, 0, 1},
        {bike_set_slow_damping_speed, bike_get_slow_damping_speed, 0, 100},
        {bike_set_slow_damping_factor, bike_get_slow_damping_factor, 1, 10},
        {bike_set_land_damping_falloff, bike_get_land_damping_falloff, 0, 1},
        {bike_set_land_damping_factor, bike_get_land_damping_factor, 1, 3},
        {bike_set_auto_clutch_rpms, bike_get_auto_clutch_rpms, 0, 5000},
        {bike_set_front_brake_torque, bike_get_front_brake_torque, 0, 500},
        {bike_set_rear_brake_torque, bike_get_rear_brake_torque, 0, 500},
        {bike_set_max_dab_speed, bike_get_max_dab_speed, 16, 30},
    };
    for (const TuningCase &c : cases) {
        float mid = (c.lo + c.hi) / 2;
        c.set(b, mid);
        EXPECT_EQ(c.get(b), mid);
        c.set(b, c.hi + 1000);
        EXPECT_EQ(c.get(b), c.hi);
        c.set(b, c.lo - 1000);
        EXPECT_EQ(c.get(b), c.lo);
        c.set(b, NAN);
        // NaN counts as 0 and is then brought into the range: 0 for leveling, 1 for the damping
        // factors, 16 for the dab speed.
        EXPECT_EQ(c.get(b), c.lo <= 0 ? 0 : c.lo);
    }
    // 10 and 20 mph, the store's range, as ft/s.
    bike_set_max_dab_speed(b, 10 * 1.4666666666666666f);
    // 10 mph is about 14.67 ft/s, below the lower limit, so it is raised to 16. 20 mph, about
    // 29.33, fits under 30.
    EXPECT_EQ(b->max_dab_speed, 16);
    bike_set_max_dab_speed(b, 20 * 1.4666666666666666f);
    EXPECT_NEAR(b->max_dab_speed, 29.3333f, 1e-4f);
}

TEST_F(Controls, SetupValuesFromTheModelsRanges)
{
    // The arguments are tooth offsets, front then rear, and the drive is rear over front. Offsets
    // -2 and 2 turn 51/13 into 53/11.
    bike_set_sprockets(b, 0, 0);
    EXPECT_FLOAT_EQ(b->final_drive, 51.0f / 13);
    bike_set_sprockets(b, -2, 2);
    EXPECT_FLOAT_EQ(b->final_drive, 53.0f / 11);
    bike_set_sprockets(b, -20, -60); // fewer than 3 teeth count as 3
    // 13 - 20 and 51 - 60 are both negative, so each sprocket becomes 3 and the ratio 3/3. The
    // minimum also keeps the divisor from reaching zero.
    EXPECT_FLOAT_EQ(b->final_drive, 1);

    // The arguments are settings, not physical values, in the order compression, rebound, spring,
    // preload, oil level. Spring 0 gives the soft end of its range, and oil level 0.5 the midpoint
    // between 5/12 and 0.25.
    bike_set_fork(b, 0.5f, 1.5f, 0, 1, 0.5f);
    EXPECT_FLOAT_EQ(b->fork_compression, 30);
    EXPECT_FLOAT_EQ(b->fork_rebound, 45);
    EXPECT_FLOAT_EQ(b->fork_spring, 510.6964f);
    EXPECT_FLOAT_EQ(b->fork_preload, 1.0f / 12);
    EXPECT_FLOAT_EQ(b->fork_oil_level, (5.0f / 12 + 0.25f) / 2);
    // Settings beyond the ends stop there: spring 5 gives the stiff end and preload -5 gives 0.
    // NaN acts as 0, which for the oil level is 5/12, since that scale runs downwards.
    bike_set_fork(b, 9, -1, 5, -5, NAN);
    EXPECT_FLOAT_EQ(b->fork_compression, 120);
    EXPECT_FLOAT_EQ(b->fork_rebound, 0);
    EXPECT_FLOAT_EQ(b->fork_spring, 698.8477f);
    EXPECT_FLOAT_EQ(b->fork_preload, 0);
    EXPECT_FLOAT_EQ(b->fork_oil_level, 5.0f / 12);

    bike_set_shock(b, 1, 0.5f, 0.5f, 1);
    EXPECT_FLOAT_EQ(b->shock_compression, 800);
    EXPECT_FLOAT_EQ(b->shock_rebound, 300);
    EXPECT_FLOAT_EQ(b->shock_spring, (2217.4976f + 4031.814f) / 2);
    EXPECT_FLOAT_EQ(b->shock_preload, 0.0275f);

    // Each argument is held to 0..1 on its own, so the 2 becomes 1 without disturbing the 0.25
    // beside it.
    bike_set_rider_springs(b, 0.25f, 2);
    bike_set_rider_damping(b, -1, 0.75f);
    EXPECT_EQ(b->rider_y_spring, 0.25f);
    EXPECT_EQ(b->rider_z_spring, 1);
    EXPECT_EQ(b->rider_y_damping, 0);
    EXPECT_EQ(b->rider_z_damping, 0.75f);
}

TEST_F(Controls, RiderMassSplitKeepsTheWholeRiderAndNeverAZeroMass)
{
    // Reads the mass back from the ODE body, so the test sees what the simulation will use.
    auto mass = [&](int body) {
        dMass m;
        dBodyGetMass(b->bodies[body], &m);
        return m.mass;
    };
    const BikeModel &m = b->model;
    // Taken before the first split. Mass that leaves the rider body must appear on the frame, so
    // this sum has to survive each case.
    double sum = mass(BODY_FRAME) + mass(BODY_RIDER);
    const struct {
        // The share is held to 0.01..1, because ODE needs a positive mass on the rider body; 0 and
        // -4 both give 0.01. NaN falls back to a third, distinct from the explicit 0.33.
        float share, rider_part;
    } cases[] = {{0.5f, 0.5f}, {0.33f, 0.33f}, {0, 0.01f}, {-4, 0.01f}, {2, 1}, {NAN, 1.0f / 3}};
    for (const auto &c : cases) {
        bike_set_rider_mass_distribution(b, c.share);
        EXPECT_NEAR(mass(BODY_RIDER), c.rider_part * m.rider_mass, 1e-5) << c.share;
        EXPECT_NEAR(mass(BODY_FRAME) + mass(BODY_RIDER), sum, 1e-5) << c.share;
        dMass r;
        dBodyGetMass(b->bodies[BODY_RIDER], &r);
        // ODE expects a body's centre of mass at its origin, so a new split must not shift it.
        EXPECT_EQ(r.c[0] + r.c[1] + r.c[2], 0);
    }
    world.step(); // ODE takes every split
}

TEST_F(Controls, ReadOnlyFacts)
{
    EXPECT_STREQ(bike_get_model_name(b), "crf250(2009)");
    EXPECT_STREQ(bike_get_engine_class(b), "250f");
    EXPECT_STREQ(bike_get_number(b), "42");
    EXPECT_EQ(bike_get_frame_body(b), b->bodies[BODY_FRAME]);
    EXPECT_EQ(bike_get_rider_body(b), b->bodies[BODY_RIDER]);
    EXPECT_EQ(bike_get_rev_limit(b), 13250);
    EXPECT_EQ(bike_is_down(b), 0);
    b->down_flag = 2;
    // The flag is 2, yet the getter answers 1: it reports a plain yes or no. Finishing then turns
    // the answer to 0 with the flag still set.
    EXPECT_EQ(bike_is_down(b), 1);
    b->finished = 1;
    EXPECT_EQ(bike_is_down(b), 0);
    // 44 ft/s ahead (along -z) is 30 mph; sideways motion does not count.
    dBodySetLinearVel(b->bodies[BODY_FRAME], 10, 0, -44);
    // 44 * 3600 / 5280 is 30. The full length of this velocity, about 45.1 ft/s, would read 30.8
    // instead.
    EXPECT_NEAR(bike_get_speed_mph(b), 30, 1e-4);
    bike_rotate(b, 0, 1, 0, (float)M_PI); // facing +z now
    dBodySetLinearVel(b->bodies[BODY_FRAME], 0, 0, -44);
    // The world velocity still points along -z but the bike now faces +z, so the speed is signed
    // and reads as reversing.
    EXPECT_NEAR(bike_get_speed_mph(b), -30, 1e-4);
}

} // namespace
