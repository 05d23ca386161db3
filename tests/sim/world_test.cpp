// The physics world's contact records: zeroed whole, soft ERP and CFM made
// from a spring and a damping over one step, and a limp record for springs
// that would divide by zero.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "sim/world.h"

namespace {

TEST(WorldContact, ZeroedWithSoftErpAndCfm)
{
    dContact c;
    memset(&c, 0xab, sizeof c);
    world_contact_init(&c, 0x3018, 0.8, 24000, 2300);
    EXPECT_EQ(c.surface.mode, 0x3018);
    EXPECT_EQ(c.surface.mu, 0.8);
    EXPECT_EQ(c.surface.mu2, 0.8);
    double hk = SIM_STEP * 24000;
    EXPECT_DOUBLE_EQ(c.surface.soft_erp, hk / (hk + 2300));
    EXPECT_DOUBLE_EQ(c.surface.soft_cfm, 1 / (hk + 2300));
    // Everything else is zero: no stray bounce, slip or friction direction.
    EXPECT_EQ(c.surface.bounce, 0);
    EXPECT_EQ(c.surface.bounce_vel, 0);
    EXPECT_EQ(c.surface.slip1, 0);
    EXPECT_EQ(c.surface.motion1, 0);
    EXPECT_EQ(c.geom.depth, 0);
    EXPECT_EQ(c.geom.pos[0], 0);
    EXPECT_EQ(c.fdir1[2], 0);
    EXPECT_EQ(c.geom.g1, nullptr);

    const double limp[][2] = {{0, 0}, {-5, 1}, {NAN, 10}, {100, INFINITY}};
    for (const auto &k : limp) {
        world_contact_init(&c, 0x18, 0, k[0], k[1]);
        EXPECT_EQ(c.surface.soft_erp, 0) << k[0] << " " << k[1];
        EXPECT_EQ(c.surface.soft_cfm, 1) << k[0] << " " << k[1];
    }
    // A pure damper is a soft contact of ERP 0.
    world_contact_init(&c, 0x18, 0, 0, 500);
    EXPECT_EQ(c.surface.soft_erp, 0);
    EXPECT_DOUBLE_EQ(c.surface.soft_cfm, 1.0 / 500);
}

TEST(World, CreatedAgainAfterItIsDestroyed)
{
    for (int i = 0; i < 3; i++) {
        ASSERT_TRUE(world_create());
        dVector3 g;
        dWorldGetGravity(g_world, g);
        EXPECT_EQ(g[1], -32);
        EXPECT_NE(g_contact_group, nullptr);
        world_destroy();
        EXPECT_EQ(g_world, nullptr);
    }
}

} // namespace
