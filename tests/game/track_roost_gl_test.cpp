// A rider on the default track under Xvfb, through the race set-up and the
// simulation tick: the track's own tiles, roost sprites and bike art, the
// rider pulling away from the start gates with the roost at the most and at
// none, seen from a chase camera.
#include <gtest/gtest.h>

#include <vector>

#include "assets/font.h"
#include "assets/glcaps.h"
#include "assets/shader.h"
#include "game/bike_setup.h"
#include "game/race_setup.h"
#include "game/tick.h"
#include "sim/bike.h"
#include "sim/bike_controls.h"
#include "sim/bike_draw.h"
#include "sim/roost.h"
#include "terrain/billboard.h"
#include "tests/support/bike_view.h"
#include "tests/support/race_fixture.h"

namespace {

struct TrackRide {
    int set_up = 0;
    int sprites_after_set_up = -1, sprites_shown = 0;
    int rider_pixels = 0, roost_pixels = 0;
};

int sprites_shown()
{
    int n = 0;
    for (int i = 0; i < BILLBOARD_ROOST_COUNT; i++)
        n += ((const Billboard *)mem_array_at(&g_billboards, i))->texture != 0;
    return n;
}

// A race of one bike: held on the brake until the start, then two seconds
// pulling away hard; then one frame of the rider, and of the rider with the
// roost's sprites.
TrackRide ride(int density)
{
    TrackRide r;
    roost_set_frequency(density);
    int grid[RACE_SLOTS] = {};
    grid[0] = GRID_ROBOT;
    if (!(r.set_up = race_setup(grid, 0, 0, 0, 3, 0)))
        return r;
    r.sprites_after_set_up = sprites_shown();
    Bike *b = g_race.riders[0];
    bike_apply_settings(b);
    while (g_race.tick <= g_race.start_tick + 256) {
        int go = g_race.tick > g_race.start_tick;
        bike_set_clutch(b, 1);
        bike_set_throttle(b, go ? 1.0f : 0.0f);
        bike_set_front_brake(b, go ? 0.0f : 1.0f);
        sim_tick();
    }
    r.sprites_shown = sprites_shown();

    BikeTestView view;
    const dReal *f = dBodyGetPosition(b->bodies[BODY_FRAME]);
    const dReal *m = dBodyGetRotation(b->bodies[BODY_FRAME]);
    // Behind and above, looking past the bike's front.
    const float at[3] = {(float)f[0], (float)f[1], (float)f[2]};
    const float from[3] = {at[0] + (float)m[2] * 12, at[1] + 4, at[2] + (float)m[10] * 12};
    view.look(from, at);
    view.begin(0.3f, 0.4f, 0.5f);
    bike_draw(b, BIKE_VIEW_OUTSIDE, view.eye);
    std::vector<unsigned char> alone = view.read();
    view.draw_billboards(BILLBOARD_ROOST_COUNT);
    std::vector<unsigned char> with = view.read();
    const unsigned char sky[3] = {77, 102, 128};
    for (size_t i = 0; i < alone.size(); i += 3) {
        int off_sky = 0, changed = 0;
        for (int k = 0; k < 3; k++) {
            off_sky |= std::abs(alone[i + k] - sky[k]) > 8;
            changed |= alone[i + k] != with[i + k];
        }
        r.rider_pixels += off_sky;
        r.roost_pixels += changed;
    }
    return r;
}

TEST(TrackRoost, RiderAndRoostShowOnTheDefaultTrack)
{
    if (!gl_test_window(160, 120))
        GTEST_SKIP() << "no display";
    glcaps_probe();
    shader_init();
    font_load_all();
    DataDirs *dirs = race_open_generated_data();
    config_apply_stability(100);
    int saved = g_roost_frequency;

    TrackRide most = ride(1000), none = ride(0);
    ASSERT_TRUE(most.set_up && none.set_up);
    EXPECT_GT(most.sprites_shown, 100);
    EXPECT_GT(most.roost_pixels, 100);
    EXPECT_EQ(none.sprites_after_set_up, 0) << "the set-up hides the last race's roost";
    EXPECT_EQ(none.sprites_shown, 0);
    EXPECT_EQ(none.roost_pixels, 0);
    EXPECT_GT(most.rider_pixels, 160 * 120 / 20);
    EXPECT_GT(none.rider_pixels, 160 * 120 / 20);

    roost_set_frequency(saved);
    shader_use(SHADER_FIXED);
    race_close_generated_data(dirs);
}

} // namespace
