// Bikes for tests: the physics world with a flat ground made in code, and a
// stand that holds a bike's frame (and its seated rider) still in the air, so
// the wheels turn free. Header only, for the programs that link vd_sim.
#pragma once
#include <gtest/gtest.h>
#include <ode/ode.h>

#include <algorithm>
#include <vector>

#include "sim/bike.h"
#include "sim/bike_step.h"
#include "sim/collide.h"
#include "sim/world.h"
#include "terrain/terrain.h"
#include "tests/support/terrain_fixture.h"

// One whole tick of locally simulated bikes in the order the race runs it:
// each bike against the ground and the statues, each pair of bikes (the
// faster first), the world step, each bike's physics step, the clock.
inline void bike_fixture_tick(const std::vector<Bike *> &bikes)
{
    for (Bike *b : bikes)
        statue_collide_bike(b);
    std::vector<Bike *> order = bikes;
    std::stable_sort(order.begin(), order.end(),
                     [](Bike *a, Bike *b) { return bike_frame_speed(a) > bike_frame_speed(b); });
    for (size_t i = 0; i < order.size(); i++)
        for (size_t j = i + 1; j < order.size(); j++)
            bike_collide_bikes(order[i], order[j], 0);
    dWorldStep(g_world, SIM_STEP);
    dJointGroupEmpty(g_contact_group);
    for (Bike *b : bikes)
        bike_step(b, 1);
    world_set_clock(g_sim_clock.tick + 1, g_sim_clock.start_tick, g_sim_clock.ready_tick);
}

// The ODE world and g_terrain as a flat square of ground at `height`, 256 ft
// a side, for one test. Its one tile has the material of a tile that names no
// points: friction 1 and rolling resistance (5, 15) at every speed.
struct SimWorld {
    explicit SimWorld(float height = 0)
    {
        ok = world_create() &&
             terrain_fixture_field(g_terrain, 7, 2.0f, [&](int, int) { return height; });
        g_terrain->friction_coef[0][0] = 1, g_terrain->friction_key[0][0] = 1;
        g_terrain->roll_coef[0][0][0] = 5, g_terrain->roll_coef[0][0][1] = 15;
        g_terrain->roll_key[0][0] = 1;
        world_set_clock(0, 0, 0);
    }
    ~SimWorld()
    {
        terrain_free(g_terrain);
        world_destroy();
    }
    SimWorld(const SimWorld &) = delete;
    SimWorld &operator=(const SimWorld &) = delete;

    // One world step as the simulation tick takes it, the clock advanced.
    void step()
    {
        dWorldStep(g_world, SIM_STEP);
        dJointGroupEmpty(g_contact_group);
        world_set_clock(g_sim_clock.tick + 1, g_sim_clock.start_tick, g_sim_clock.ready_tick);
    }

    int ok = 0;
};

// A test with the world and one bike at a time, freed after.
struct WorldBikeTest : ::testing::Test {
    SimWorld world;
    Bike *b = nullptr;

    void SetUp() override { ASSERT_TRUE(world.ok); }
    void TearDown() override
    {
        bike_free(b);
        b = nullptr;
    }
    // A new bike of the model in its rest pose, in place of the last one.
    Bike *make(const char *model, const char *number = "1")
    {
        bike_free(b);
        b = bike_create(model, 0, number, nullptr, nullptr, nullptr, nullptr);
        return b;
    }
};

// A test with the world and any number of bikes, all freed after.
struct WorldBikesTest : ::testing::Test {
    SimWorld world;
    std::vector<Bike *> bikes;

    void SetUp() override { ASSERT_TRUE(world.ok); }
    void TearDown() override
    {
        for (Bike *b : bikes)
            bike_free(b);
        bikes.clear();
    }
    // One more bike of the model in its rest pose.
    Bike *make(const char *model, int slot = 0, const char *number = "1")
    {
        bikes.push_back(bike_create(model, slot, number, nullptr, nullptr, nullptr, nullptr));
        return bikes.back();
    }
};

// Holds the bike's frame `lift` ft above its rest pose, fixed to the world,
// with the rider fixed in the seat: the wheels hang free.
struct BikeStand {
    BikeStand(Bike *bike, float lift) : b(bike)
    {
        bike_translate(b, 0, lift, 0);
        for (int i = 0; i < 2; i++) {
            hold[i] = dJointCreateFixed(g_world, 0);
            dJointAttach(hold[i], b->bodies[i ? BODY_RIDER : BODY_FRAME], 0);
            dJointSetFixed(hold[i]);
        }
    }
    ~BikeStand()
    {
        for (dJointID j : hold)
            dJointDestroy(j);
    }
    BikeStand(const BikeStand &) = delete;
    BikeStand &operator=(const BikeStand &) = delete;

    // The rear suspension pushed to full compression, as under a rider's
    // weight on the ground (the automatic gearbox shifts only then).
    void load_rear_suspension()
    {
        dJointSetHingeParam(b->joints[JOINT_SWINGARM], dParamVel, -1000);
        dJointSetHingeParam(b->joints[JOINT_SWINGARM], dParamFMax, 5000);
    }

    Bike *b;
    dJointID hold[2];
};
