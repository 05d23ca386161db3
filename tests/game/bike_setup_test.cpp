// The settings store pushed into a bike: the stability preset's figures, the
// unit conversions, setup scales and positions, the assists and the server's
// no-arcade rule.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/bike_setup.h"
#include "game/config.h"
#include "sim/bike.h"
#include "tests/support/bike_fixture.h"
#include "tests/support/datadirs.h"

namespace {

// Sets global options, calls bike_apply_settings() to carry them into a bike built from one fixed
// model, and compares the bike's fields with worked figures. The options outlive a test, so the
// tests that assign them directly save the old values and put them back. The last test needs no
// bike: it rebuilds the graphics name lists from the test data set and compares them entry by
// entry.
struct BikeSetup : WorldBikeTest {
    void SetUp() override
    {
        WorldBikeTest::SetUp();
        make("crf250(2009)");
    }
    void TearDown() override
    {
        WorldBikeTest::TearDown();
        // Cleared here as well as in the test that sets it, because TearDown still runs when a
        // failed ASSERT leaves that test early.
        g_net_no_arcade = 0;
    }
};

// Pi / 180, degrees to radians.
constexpr float DEG = 0.017453292519943295f;

TEST_F(BikeSetup, StabilityPresetReachesTheBike)
{
    // The row for 10 catches a plain straight line between 0 and 50: that would give a roll limit
    // of 80.5 degrees and a slow factor of 1.15, not 67.5 and 1.
    const struct {
        int stability;
        float roll_damping, roll_limit_deg, roll_limit_factor, slow_factor, falloff, land_factor,
            direct;
    } cases[] = {
        {50, 65, 42.5f, 21, 1.75f, 0.25f, 2, 1},
        {100, 80, 35, 32, 2, 0.25f, 2, 0},
        {0, 40, 90, 0, 1, 0, 1, 1},
        {10, 45, 67.5f, 2.5f, 1, 0.0625f, 1.25f, 1},
    };
    for (const auto &c : cases) {
        // The preset changes only the settings store; the bike's fields are compared after the
        // next call has carried it over.
        config_apply_stability(c.stability);
        bike_apply_settings(b);
        EXPECT_FLOAT_EQ(b->roll_damping, c.roll_damping) << c.stability;
        // The bike keeps this angle in radians, so 90 degrees in the table is compared as about
        // 1.5708.
        EXPECT_NEAR(b->roll_limit_angle, c.roll_limit_deg * DEG, 1e-6f) << c.stability;
        EXPECT_FLOAT_EQ(b->roll_limit_factor, c.roll_limit_factor) << c.stability;
        EXPECT_FLOAT_EQ(b->slow_damping_factor, c.slow_factor) << c.stability;
        EXPECT_FLOAT_EQ(b->land_damping_falloff, c.falloff) << c.stability;
        EXPECT_FLOAT_EQ(b->land_damping_factor, c.land_factor) << c.stability;
        EXPECT_FLOAT_EQ(b->direct_steering, c.direct) << c.stability;
        // These three have no column in the table because they stay the same at every stability
        // value.
        EXPECT_FLOAT_EQ(b->leveling, 20);
        EXPECT_FLOAT_EQ(b->steering_strength, 75);
        EXPECT_FLOAT_EQ(b->slow_damping_speed, 40);
    }
}

TEST_F(BikeSetup, DefaultStoreGivesTheModelsMiddleSetup)
{
    bike_apply_settings(b);
    const BikeModel &m = b->model;
    // The default adjustment leaves the model's damping unscaled, the middle between the half and
    // one and a half times used in SettingsAtTheirEnds.
    EXPECT_FLOAT_EQ(b->fork_compression, m.fork_comp_damping);
    EXPECT_FLOAT_EQ(b->shock_rebound, m.shock_rebound_damping);
    EXPECT_FLOAT_EQ(b->fork_spring, (m.fork_spring_range[0] + m.fork_spring_range[1]) / 2);
    EXPECT_FLOAT_EQ(b->shock_preload, m.shock_preload_range[1] / 2);
    // Rear sprocket over front sprocket, about 3.92 with no adjustment.
    EXPECT_FLOAT_EQ(b->final_drive, 51.0f / 13);
    EXPECT_FLOAT_EQ(b->rider_y_spring, 0.5f);
    // The option is in miles per hour and the bike's field in feet per second: 20 * 5280 / 3600 is
    // about 29.33.
    EXPECT_FLOAT_EQ(b->max_dab_speed, 20 * 1.4666666666666666f);
    EXPECT_FLOAT_EQ(b->front_brake_torque, 250);
    EXPECT_FLOAT_EQ(b->auto_clutch_rpms, 5000);
    // Arcade, front anti-lock, automatic shifting and dab when stopped; air
    // steering from the new bike.
    EXPECT_EQ(b->assists, BIKE_AIR_STEERING | BIKE_ARCADE | BIKE_FRONT_ANTILOCK |
                              BIKE_AUTO_SHIFT | BIKE_AUTO_DAB);
    dMass rider;
    dBodyGetMass(b->bodies[BODY_RIDER], &rider);
    // The rider body carries 0.33 of the model's rider mass, read back from the physics body
    // itself and not from a bike field.
    EXPECT_NEAR(rider.mass, 0.33 * m.rider_mass, 1e-5);
}

TEST_F(BikeSetup, SettingsAtTheirEnds)
{
    OptionNumber *setup[] = {&g_opt_fork_compression_adjustment, &g_opt_shock_rebound_adjustment,
                             &g_opt_fork_spring_rate_adjustment, &g_opt_shock_preload_adjustment};
    double saved[4];
    for (int i = 0; i < 4; i++)
        saved[i] = setup[i]->value;
    double dab = g_opt_max_dab_speed.value, front = g_opt_front_sprocket_adjustment.value;
    int wheelies = g_opt_stop_wheelies.index;

    g_opt_fork_compression_adjustment.value = 0;   // half the base damping
    g_opt_shock_rebound_adjustment.value = 100;    // one and a half times
    g_opt_fork_spring_rate_adjustment.value = 100; // the stiff end
    g_opt_shock_preload_adjustment.value = 0;
    g_opt_max_dab_speed.value = 10;
    g_opt_front_sprocket_adjustment.value = -2;
    g_opt_stop_wheelies.index = 2; // "Front Only"
    bike_apply_settings(b);
    // Half of a base of 60; the rebound below is one and a half times a base of 600.
    EXPECT_FLOAT_EQ(b->fork_compression, 30);
    EXPECT_FLOAT_EQ(b->shock_rebound, 900);
    EXPECT_FLOAT_EQ(b->fork_spring, 698.8477f);
    EXPECT_FLOAT_EQ(b->shock_preload, 0);
    EXPECT_FLOAT_EQ(b->max_dab_speed, 16); // 14.67 ft/s held to its least
    // The adjustment of -2 takes the front sprocket from 13 to 11, which raises the ratio from
    // about 3.92 to 4.64.
    EXPECT_FLOAT_EQ(b->final_drive, 51.0f / 11);
    // The mask keeps other assists out of the comparison, and any other bit set within it fails
    // the test.
    EXPECT_EQ(b->assists & 0x06, BIKE_STOP_FRONT_WHEELIES);

    // The checks above are EXPECTs, which carry on after a failure, so the options are restored
    // either way.
    for (int i = 0; i < 4; i++)
        setup[i]->value = saved[i];
    g_opt_max_dab_speed.value = dab;
    g_opt_front_sprocket_adjustment.value = front;
    g_opt_stop_wheelies.index = wheelies;
}

TEST_F(BikeSetup, ServerWithoutArcadeKeepsArcadeOff)
{
    // A precondition: with arcade already off in the store, the first check below would pass
    // without the server's rule doing anything.
    ASSERT_EQ(g_opt_arcade.index, 1); // "Yes" by default
    g_net_no_arcade = 1;
    bike_apply_settings(b);
    EXPECT_EQ(b->assists & BIKE_ARCADE, 0u);
    // Arcade returns without the option being set again, which shows that the rule overrides the
    // stored choice and does not overwrite it.
    g_net_no_arcade = 0;
    bike_apply_settings(b);
    EXPECT_EQ(b->assists & BIKE_ARCADE, BIKE_ARCADE);
}

std::vector<std::string> names_of(const GrowArray &names)
{
    std::vector<std::string> out;
    // Each element is itself a string pointer, so mem_array_at() gives the address of a pointer.
    // The text is copied into std::string, so the result does not depend on the list afterwards.
    for (int i = 0; i < names.count; i++)
        out.push_back(*(const char **)mem_array_at(&names, i));
    return out;
}

TEST(BikeGraphicsLists, TheDataSetOffersVariantsInEveryList)
{
    DataDirs dirs(VD_TEST_DATA_DIR);
    int bike = g_opt_bike.index;
    config_build_graphics_lists();
    using Names = std::vector<std::string>;
    // Order counts as well as content: "default" has to be entry 0.
    EXPECT_EQ(names_of(g_rider_texture_names), (Names{"default", "alt1", "alt2", "alt3", "black", "blue", "red", "vest-orange"}));
    EXPECT_EQ(names_of(g_head_texture_names), (Names{"default", "alt1", "alt2", "alt3", "black", "blue", "red"}));
    EXPECT_EQ(names_of(g_wheel_texture_names), (Names{"default", "alt1", "alt2", "gold", "silver"}));
    const struct {
        const char *bike;
        Names names;
    } bikes[] = {
        {"crf250(2009)", {"default", "alt1", "alt2", "black", "white", "works-red"}},
        {"yz250f(2007)", {"default", "alt1", "alt2", "black", "white", "works-blue"}},
        {"yz250f_se(2006)", {"default", "alt1", "alt2", "black", "white", "works-white"}},
        {"kx125", {"default", "alt1", "alt2", "black", "white", "works-lime"}},
        {"rs50rm", {"default", "alt1", "alt2", "black", "white", "works-yellow"}},
    };
    for (const auto &b : bikes) {
        ASSERT_TRUE(ui_choice_set_by_name(&g_opt_bike, b.bike));
        // The bike's skins depend on the selected bike, so the list is rebuilt after each choice
        // and before it is read.
        config_rebuild_bike_graphics();
        EXPECT_EQ(names_of(g_bike_texture_names), b.names) << b.bike;
        // Every entry but "default" names a skin the bike takes.
        for (int i = 1; i < g_bike_texture_files.count; i++) {
            std::string file = *(const char **)mem_array_at(&g_bike_texture_files, i);
            // rfind with position 0 can match only at the start, so this tests for a leading "@".
            EXPECT_TRUE(file.rfind("@", 0) == 0) << file;
        }
    }
    // The lists are global too, so they are built again once the earlier bike is selected.
    g_opt_bike.index = bike;
    config_build_graphics_lists();
}

} // namespace
