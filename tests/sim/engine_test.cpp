// The engine and drivetrain on a stand (frame held, wheels free, flat ground
// below): idle, free revving, engine braking, the road speed in each gear at
// the upshift point, automatic shifts, the clutch and the brakes with their
// assists; and the torque curve readings at their edges.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sim/bike_controls.h"
#include "sim/engine.h"
#include "tests/support/bike_fixture.h"

namespace {

struct Stand : WorldBikeTest {
    BikeStand *stand = nullptr;

    void TearDown() override
    {
        delete stand;
        stand = nullptr;
        WorldBikeTest::TearDown();
    }
    // Puts a new bike of the model on the stand, in place of the last one.
    void mount(const char *model)
    {
        delete stand;
        stand = new BikeStand(make(model), 3);
        b->assists = 0;
    }
    void run(int ticks)
    {
        for (int i = 0; i < ticks; i++) {
            bike_drivetrain(b);
            world.step();
        }
    }
    float wheel_rate() { return (float)dJointGetHingeAngleRate(b->joints[JOINT_REAR_AXLE]); }
    // Surface speed of the rear tyre, mph.
    float road_mph()
    {
        float radius = b->model.rear_wheel.torus_radius + b->model.rear_wheel.tube_radius;
        return wheel_rate() * radius * 0.6818182f;
    }
};

TEST_F(Stand, EveryModelIdlesFreeRevsAndEngineBrakesBackToIdle)
{
    for (int k = 0; k < BIKE_MODEL_COUNT; k++) {
        const char *model = g_bike_models[k]->name;
        mount(model);
        // Lever out in first gear: the automatic clutch holds off at idle.
        bike_set_clutch(b, 1);
        run(128 * 4);
        EXPECT_NEAR(bike_get_rpm(b), 1500, 5) << model;
        EXPECT_NEAR(wheel_rate(), 0, 0.01) << model;
        // Declutched at full throttle the engine runs up to where its
        // full-throttle curve gives out, and nothing reaches the wheel.
        int cut = 0;
        while (b->model.torque_full[cut] > 0)
            cut++;
        bike_set_clutch(b, 0);
        bike_set_throttle(b, 1);
        run(128 * 3);
        EXPECT_NEAR(bike_get_rpm(b), cut * 500, 10) << model;
        EXPECT_NEAR(wheel_rate(), 0, 0.01) << model;
        bike_set_throttle(b, 0);
        run(128 * 4);
        EXPECT_NEAR(bike_get_rpm(b), 1500, 5) << model;
    }
    // The figures of three of them.
    const struct {
        const char *model;
        int cut_rpm;
    } cuts[] = {{"crf250(2009)", 14000}, {"cr125", 13000}, {"rs50cr", 13500}};
    for (const auto &c : cuts) {
        const BikeModel *m = bike_model_find(c.model);
        EXPECT_GT(m->torque_full[c.cut_rpm / 500 - 1], 0) << c.model;
        EXPECT_EQ(m->torque_full[c.cut_rpm / 500], 0) << c.model;
    }
}

TEST_F(Stand, RoadSpeedInEachGearAtTheUpshiftPoint)
{
    mount("crf250(2009)");
    // Tyre radius 13 in, 51/13 sprockets, primary 3.166667.
    const float radius = 0.75f + 1.0f / 3;
    const float gears[5] = {2.142857f, 1.75f, 1.45f, 1.227273f, 1.041667f};
    const float want_mph[5] = {36.3f, 44.5f, 53.7f, 63.4f, 74.7f};
    bike_set_clutch(b, 1);
    bike_set_throttle(b, 1);
    for (int g = 0; g < 5; g++) {
        bike_set_gear(b, g);
        ASSERT_EQ(bike_get_gear(b), g);
        int ticks = 0;
        while (bike_get_rpm(b) < 12500 && ticks++ < 128 * 30)
            run(1);
        ASSERT_LT(ticks, 128 * 30) << "gear " << g + 1;
        float n = gears[g] * 3.166667f * 51 / 13;
        float expect = 12500 / n * 2 * (float)M_PI / 60 * radius * 0.6818182f;
        EXPECT_NEAR(expect, want_mph[g], 0.1f);
        EXPECT_NEAR(road_mph(), expect, expect * 0.02f) << "gear " << g + 1;
        // Lift off to below the downshift point before the next gear.
        bike_set_throttle(b, 0);
        bike_set_rear_brake(b, 1);
        run(128 * 2);
        bike_set_rear_brake(b, 0);
        bike_set_throttle(b, 1);
    }
    // No sixth gear on this model.
    bike_set_gear(b, 5);
    EXPECT_EQ(bike_get_gear(b), 4);
}

TEST_F(Stand, AutomaticGearboxShiftsAtItsPointsEvery32Ticks)
{
    mount("kx125"); // six gears, shifts at 12000 and 9400
    stand->load_rear_suspension();
    b->assists = BIKE_AUTO_SHIFT;
    bike_set_clutch(b, 1);
    bike_set_throttle(b, 1);
    struct Shift {
        int tick, from, to;
        float wheel_rpm; // engine speed the wheel gave at the shift
    };
    std::vector<Shift> shifts;
    for (int t = 0; t < 128 * 40 && b->gear < 5; t++) {
        int before = b->gear;
        float wheel_rpm = (float)(bike_overall_ratio(b) * wheel_rate() * RPM_PER_RAD_S);
        run(1);
        if (b->gear != before)
            shifts.push_back({g_sim_clock.tick - 1, before, b->gear, wheel_rpm});
    }
    ASSERT_EQ(shifts.size(), 5u);
    for (size_t i = 0; i < shifts.size(); i++) {
        EXPECT_EQ(shifts[i].tick % 32, 0) << i;
        EXPECT_EQ(shifts[i].from, (int)i);
        EXPECT_EQ(shifts[i].to, (int)i + 1);
        EXPECT_GT(shifts[i].wheel_rpm, 12000) << i;
    }
    // Top gear at full throttle stays top gear.
    run(128 * 5);
    EXPECT_EQ(b->gear, 5);
    // Braking the wheel down takes it back through every gear to first.
    bike_set_throttle(b, 0);
    bike_set_rear_brake(b, 0.2f);
    run(128 * 30);
    EXPECT_EQ(b->gear, 0);
}

TEST_F(Stand, AutomaticGearboxWaitsForALoadedRearAndKeepsTheTopGear)
{
    mount("crf250(2009)");
    b->assists = BIKE_AUTO_SHIFT;
    bike_set_clutch(b, 1);
    bike_set_throttle(b, 1);
    run(128 * 10); // the rear hangs at full extension
    EXPECT_EQ(b->gear, 0);
    stand->load_rear_suspension();
    run(128 * 30);
    EXPECT_EQ(b->gear, 4); // fifth, the highest this model has
    // Off the multiples of 32 nothing shifts.
    bike_set_gear(b, 0);
    world_set_clock(33, 0, 0);
    bike_drivetrain(b);
    EXPECT_EQ(b->gear, 0);
}

TEST_F(Stand, BrakesAndTheirAssists)
{
    mount("yz250f(2009)");
    dJointID front = b->joints[JOINT_FRONT_AXLE], rear = b->joints[JOINT_REAR_AXLE];
    auto fmax = [](dJointID j) { return dJointGetHingeParam(j, dParamFMax); };
    bike_set_front_brake(b, 0.5f);
    bike_set_rear_brake(b, 1);
    bike_drivetrain(b);
    EXPECT_EQ(fmax(front), 125);
    EXPECT_EQ(fmax(rear), 250);
    EXPECT_EQ(dJointGetHingeParam(front, dParamVel), 0);

    // A wheel sliding on the ground (contact point faster than 2 ft/s).
    auto slide = [](WheelContact *c, float speed) {
        c->depth = 0.1f;
        c->point_velocity[0] = 0, c->point_velocity[1] = 0, c->point_velocity[2] = speed;
    };
    slide(&b->front_contact, 3);
    slide(&b->rear_contact, 3);
    b->assists = BIKE_FRONT_ANTILOCK;
    bike_drivetrain(b);
    EXPECT_EQ(fmax(front), 0);
    EXPECT_EQ(fmax(rear), 250);
    b->assists = BIKE_REAR_ANTILOCK;
    bike_drivetrain(b);
    EXPECT_EQ(fmax(front), 125);
    EXPECT_EQ(fmax(rear), 0);
    slide(&b->front_contact, 2); // exactly 2 ft/s still grips
    slide(&b->rear_contact, 1.9f);
    b->assists = BIKE_FRONT_ANTILOCK | BIKE_REAR_ANTILOCK;
    bike_drivetrain(b);
    EXPECT_EQ(fmax(front), 125);
    EXPECT_EQ(fmax(rear), 250);
    // Stop front wheelies: no front brake while only the front touches.
    b->assists = BIKE_STOP_FRONT_WHEELIES;
    b->rear_contact.depth = 0;
    bike_drivetrain(b);
    EXPECT_EQ(fmax(front), 0);
    // A brake input of NaN written past the setters brakes nothing.
    b->assists = 0;
    b->front_brake = NAN;
    bike_drivetrain(b);
    EXPECT_EQ(fmax(front), 0);
}

TEST_F(Stand, RearBrakeStopsASpinningWheel)
{
    mount("rm125");
    bike_set_clutch(b, 1);
    bike_set_throttle(b, 1);
    bike_set_gear(b, 2);
    run(128 * 3);
    EXPECT_GT(wheel_rate(), 20);
    bike_set_throttle(b, 0);
    bike_set_clutch(b, 0);
    bike_set_rear_brake(b, 1);
    run(128);
    EXPECT_NEAR(wheel_rate(), 0, 0.05);
}

struct Bench : WorldBikeTest {
    void SetUp() override
    {
        WorldBikeTest::SetUp();
        make("crf250(2009)");
    }
    float at_rpm(float rpm, float throttle)
    {
        b->engine_speed = (float)(rpm / RPM_PER_RAD_S);
        b->throttle = throttle;
        return bike_engine_torque(b);
    }
};

TEST_F(Bench, TorqueCurveReadings)
{
    const struct {
        float rpm, throttle, torque;
    } cases[] = {
        {0, 0, 2},           // the idle's first point
        {1500, 0, 0},
        {1750, 0, -0.5f},    // between points
        {8500, 1, 20.39f},   // the peak
        {8750, 0.5f, 0.5f * (20.39f + 20.23f) / 2 + 0.5f * -7.5f},
        {24500, 1, -11},     // the last point
        {40000, 0, -23},     // above it: still the last point
        {-3000, 1, 5},       // below 0: the first point
    };
    for (const auto &c : cases)
        EXPECT_NEAR(at_rpm(c.rpm, c.throttle), c.torque, 1e-4f) << c.rpm << " " << c.throttle;
    // A NaN engine speed is refused before it indexes the curves.
    EXPECT_FLOAT_EQ(at_rpm(NAN, 0), 2);
    b->engine_speed = NAN;
    bike_drivetrain(b);
    EXPECT_TRUE(std::isfinite(b->engine_speed));
    EXPECT_TRUE(std::isfinite(b->crank_angle));
    // A gear index from outside is held to the gears the model has.
    b->gear = 17;
    bike_drivetrain(b);
    EXPECT_EQ(b->gear, 4);
    b->gear = -4;
    bike_drivetrain(b);
    EXPECT_EQ(b->gear, 0);
}

TEST_F(Bench, StopRearWheeliesCutsDriveOnlyWithTheFrontUp)
{
    b->assists = BIKE_STOP_REAR_WHEELIES;
    b->rear_contact.depth = b->front_contact.depth = 0.1f;
    EXPECT_GT(at_rpm(8000, 1), 19); // both wheels down: drive
    b->front_contact.depth = 0;
    EXPECT_EQ(at_rpm(8000, 1), 0); // front lifting: no drive
    EXPECT_LT(at_rpm(8000, 0), 0); // engine braking passes
    dBodySetAngularVel(b->bodies[BODY_FRAME], -0.5, 0, 0); // the nose already coming down
    EXPECT_GT(at_rpm(8000, 1), 19);
}

TEST_F(Bench, ClutchAtZeroPassesNoTorqueWhateverTheWindUp)
{
    b->crank_angle = 2.5f; // wound far up
    b->engine_speed = 1000;
    b->clutch = 0;
    bike_drivetrain(b);
    EXPECT_EQ(dBodyGetTorque(b->bodies[BODY_REAR_WHEEL])[0], 0);
    EXPECT_EQ(dBodyGetTorque(b->bodies[BODY_FRAME])[0], 0);
    // Engaged, the wind-up drives the wheel forward (negative about x) and
    // the frame back the other way.
    b->crank_angle = 0.2f;
    b->clutch = 1;
    dBodySetTorque(b->bodies[BODY_REAR_WHEEL], 0, 0, 0);
    bike_drivetrain(b);
    EXPECT_LT(dBodyGetTorque(b->bodies[BODY_REAR_WHEEL])[0], 0);
    EXPECT_GT(dBodyGetTorque(b->bodies[BODY_FRAME])[0], 0);
}

} // namespace
