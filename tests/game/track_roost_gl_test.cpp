// A rider on the default track under Xvfb: the track's own tiles, roost
// sprites and bike art through the track load, the rider pulling away with
// the roost at the most and at none, seen from a chase camera.
#include <gtest/gtest.h>

#include <vector>

#include "assets/font.h"
#include "assets/glcaps.h"
#include "assets/shader.h"
#include "game/bike_setup.h"
#include "sim/bike.h"
#include "sim/bike_controls.h"
#include "sim/bike_draw.h"
#include "sim/bike_step.h"
#include "sim/collide.h"
#include "sim/roost.h"
#include "sim/world.h"
#include "terrain/billboard.h"
#include "tests/support/bike_view.h"
#include "tests/support/default_track.h"

namespace {

struct TrackRide {
    int rider_pixels = 0, roost_pixels = 0, sprites_shown = 0;
};

// Two seconds pulling away hard from the course's start, then one frame of
// the rider and of the rider with the sprites.
TrackRide ride(const CourseLine &line, int density)
{
    TrackRide r;
    roost_reset();
    roost_set_frequency(density);
    world_set_clock(0, 0, 0);
    Bike *b = course_bike_at_start(line, "kx250f(2009)", "5");
    bike_apply_settings(b);
    CourseRider rider{b, 0};
    for (int t = 0; t < 256; t++) {
        rider.drive(line, 1.0f);
        statue_collide_bike(b);
        bike_roost(b, 1);
        dWorldStep(g_world, SIM_STEP);
        dJointGroupEmpty(g_contact_group);
        bike_step(b, 1);
        roost_step();
        world_set_clock(g_sim_clock.tick + 1, 0, 0);
    }
    for (int i = 0; i < BILLBOARD_ROOST_COUNT; i++)
        r.sprites_shown += ((const Billboard *)mem_array_at(&g_billboards, i))->texture != 0;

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
    bike_free(b);
    return r;
}

TEST(TrackRoost, RiderAndRoostShowOnTheDefaultTrack)
{
    if (!gl_test_window(160, 120))
        GTEST_SKIP() << "no display";
    glcaps_probe();
    shader_init();
    font_load_all();
    DefaultTrack track; // its textures and models made in this context
    ASSERT_TRUE(track.ok);
    int saved = g_roost_frequency;

    TrackRide most = ride(track.line, 1000), none = ride(track.line, 0);
    EXPECT_GT(most.rider_pixels, 160 * 120 / 20);
    EXPECT_GT(none.rider_pixels, 160 * 120 / 20);
    EXPECT_GT(most.sprites_shown, 100);
    EXPECT_GT(most.roost_pixels, 100);
    EXPECT_EQ(none.sprites_shown, 0);
    EXPECT_EQ(none.roost_pixels, 0);

    roost_set_frequency(saved);
    shader_use(SHADER_FIXED);
}

} // namespace
