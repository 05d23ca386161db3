// Bikes against the ground, the track objects and each other, with the whole
// tick run as the race runs it: a dropped bike settles on both wheels, a bike
// ridden into a wall crashes, lies until its rider is at rest and is ridden
// again; the crash tests and the marks each contact pass leaves; the crash
// state's ropes and countdown; the feet.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sim/bike.h"
#include "sim/bike_controls.h"
#include "sim/bike_step.h"
#include "sim/collide.h"
#include "sim/contact.h"
#include "sim/rider_feet.h"
#include "sim/world.h"
#include "terrain/shape.h"
#include "terrain/statue.h"
#include "terrain/terrain.h"
#include "tests/support/bike_fixture.h"
#include "tests/support/datadirs.h"
#include "tests/support/terrain_fixture.h"

namespace {

const float IDENTITY9[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

float length3(const float *v)
{
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

float speed_of(dBodyID body)
{
    const dReal *v = dBodyGetLinearVel(body);
    return (float)std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

void set_velocity(Bike *b, float vx, float vy, float vz)
{
    for (dBodyID body : b->bodies)
        dBodySetLinearVel(body, vx, vy, vz);
}

// The whole bike rolling forward at speed, as if it had been for a while.
void ride_at(Bike *b, float speed)
{
    for (dBodyID body : b->bodies)
        dBodySetLinearVel(body, 0, 0, -speed);
    const WheelGeometry *wheels[2] = {&b->model.front_wheel, &b->model.rear_wheel};
    for (int w = 0; w < 2; w++)
        dBodySetAngularVel(b->bodies[w ? BODY_REAR_WHEEL : BODY_FRONT_WHEEL],
                           -speed / (wheels[w]->torus_radius + wheels[w]->tube_radius), 0, 0);
    for (float *v : b->rider_vel_ring)
        v[0] = 0, v[1] = 0, v[2] = -speed;
}

int joints_of(const Bike *b)
{
    int n = 0;
    for (dBodyID body : b->bodies)
        n += dBodyGetNumJoints(body);
    return n;
}

// A shape of spheres (x, y, z, radius), stiff.
std::string shape_text(const std::vector<std::array<float, 4>> &spheres)
{
    return terrain_fixture_shp(spheres, 0.5f, 20000, 2000);
}

// A wall 12 ft wide and 8 ft high across x, a foot and a half thick.
std::string wall_text()
{
    std::vector<std::array<float, 4>> spheres;
    for (float y = 0.75f; y <= 8; y += 0.75f)
        for (float x = -6; x <= 6; x += 0.75f)
            spheres.push_back({x, y, 0, 0.75f});
    return shape_text(spheres);
}

// The world with the generated bike resources (the part shapes), a flat
// ground at 0 and the statue list, and bikes made for the test.
struct Ride : ::testing::Test {
    DataDirs dirs{VD_TEST_DATA_DIR};
    SimWorld world;
    std::vector<Bike *> bikes;

    void SetUp() override
    {
        ASSERT_TRUE(world.ok);
        // Written before anything reads the data folders.
        ASSERT_TRUE(dirs.put_home("contact_wall.shp", wall_text()));
        ASSERT_TRUE(dirs.put_home("contact_post.shp", shape_text({{3, 4, 0, 0.5f}})));
        ASSERT_TRUE(dirs.put_home("contact_ball.shp", shape_text({{0, 0, 0, 0.5f}})));
        statue_init();
    }
    void TearDown() override
    {
        for (Bike *b : bikes)
            bike_free(b);
        statue_free();
    }
    // A bike in its rest pose moved to (x, z), lifted by lift.
    Bike *make(float x, float z, float lift = 0)
    {
        Bike *b = bike_create("crf250(2009)", (int)bikes.size(), "7", nullptr, nullptr, nullptr,
                              nullptr);
        EXPECT_NE(b->rider_shape, nullptr);
        bike_translate(b, x, lift, z);
        bikes.push_back(b);
        return b;
    }
    void tick() { bike_fixture_tick(bikes); }
};

TEST_F(Ride, DroppedBikeSettlesAtItsRideHeightOnBothWheels)
{
    Bike *b = make(128, 128, 2);
    const BikeModel &m = b->model;
    float heights[2];
    for (int i = 0; i < 3 * 128; i++) {
        tick();
        if (i == 2 * 128 || i == 3 * 128 - 1)
            heights[i == 2 * 128 ? 0 : 1] = (float)dBodyGetPosition(b->bodies[BODY_FRAME])[1];
    }
    // At rest on both tyres and on its springs: neither end bottomed out
    // nor topped out, the frame a little below its unloaded pose.
    EXPECT_GT(b->front_contact.depth, 0);
    EXPECT_GT(b->rear_contact.depth, 0);
    EXPECT_LT(b->front_contact.depth, m.front_wheel.tube_radius);
    EXPECT_LT(b->rear_contact.depth, m.rear_wheel.tube_radius);
    float fork = (float)dJointGetSliderPosition(b->joints[JOINT_FORK]);
    float shock = (float)dJointGetHingeAngle(b->joints[JOINT_SWINGARM]);
    EXPECT_LT(fork, -0.05f * m.fork_travel);
    EXPECT_GT(fork, -0.95f * m.fork_travel);
    EXPECT_LT(shock, -0.05f * m.swingarm_travel);
    EXPECT_GT(shock, -0.95f * m.swingarm_travel);
    EXPECT_LT(heights[1], m.frame_pos[1]);
    EXPECT_GT(heights[1], m.frame_pos[1] - 0.5f);
    EXPECT_NEAR(heights[0], heights[1], 1e-3f);
    const dReal *p = dBodyGetPosition(b->bodies[BODY_FRAME]);
    EXPECT_NEAR(p[0], 128, 0.05);
    EXPECT_NEAR(p[2], 128 + m.frame_pos[2], 0.05);
    EXPECT_LT(speed_of(b->bodies[BODY_FRAME]), 0.01f);
    EXPECT_EQ(b->crash_timer, 0);
    EXPECT_EQ(b->down_flag, 0);
}

// ODE's messages (a failed solve among them) while it lives, instead of on
// standard error: how many, and the first.
struct OdeMessages {
    OdeMessages() { s_count = 0, s_first.clear(), dSetMessageHandler(keep); }
    ~OdeMessages() { dSetMessageHandler(nullptr); }
    static void keep(int, const char *fmt, va_list ap)
    {
        if (s_count++ == 0) {
            char line[256];
            vsnprintf(line, sizeof line, fmt, ap);
            s_first = line;
        }
    }
    static inline int s_count;
    static inline std::string s_first;
};

// A bike just made (its suspension topped out exactly on its stops, the rider
// exactly on the seat) dropped with the foot down in the air: the rider
// springs then push the frame up against those stops, and ODE's solver used
// to give up every tick, so the bike fell through the ground.
TEST_F(Ride, BikeDroppedWithInputsHeldInTheAirLandsOnItsWheels)
{
    // The inputs are let go at the first touch. A bike landing with its bars
    // turned and no foot to hold it topples over at rest (upright 0).
    const struct {
        int auto_dab;
        float dab, lean, steer;
        int upright;
    } cases[] = {
        {1, 0, 0, 0, 1},  {1, 1, 0, 0, 1},   {0, 1, 0, 0, 1},  {0, 0, 0, 0, 1},
        {1, 0, 1, 0, 1},  {1, 0, -1, 0, 1},  {0, 0, 1, 0, 1},  {0, 1, -1, 0, 1},
        {1, 0, 0, 1, 1},  {1, 1, 0, -1, 1},  {1, 1, 1, 1, 1},  {0, 0, 0, 1, 0},
        {0, 1, -1, -1, 0},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(testing::Message() << "auto dab " << k.auto_dab << " dab " << k.dab << " lean "
                                        << k.lean << " steer " << k.steer);
        for (Bike *old : bikes)
            bike_free(old);
        bikes.clear();
        world_set_clock(0, 0, 0);
        Bike *b = make(128, 128, 2);
        bike_set_auto_dab(b, k.auto_dab);
        OdeMessages ode;
        int touched = -1;
        for (int i = 0; i < 3 * 128; i++) {
            if (touched < 0) {
                bike_set_dab(b, k.dab);
                bike_set_lean(b, k.lean);
                bike_set_steer(b, k.steer);
            }
            tick();
            if (touched < 0 && (b->front_contact.depth > 0 || b->rear_contact.depth > 0)) {
                touched = i;
                bike_set_dab(b, 0), bike_set_lean(b, 0), bike_set_steer(b, 0);
            }
            // Half a second after the touch: on both tyres at its ride height.
            if (touched >= 0 && i == touched + 64) {
                EXPECT_GT(b->front_contact.depth, 0);
                EXPECT_GT(b->rear_contact.depth, 0);
                EXPECT_NEAR(dBodyGetPosition(b->bodies[BODY_FRAME])[1], b->model.frame_pos[1], 0.5);
            }
        }
        EXPECT_EQ(ode.s_count, 0) << ode.s_first;
        EXPECT_GE(touched, 0);
        EXPECT_EQ(b->crash_timer, 0);
        // Never sunk into the ground: the tyres at most their tube deep.
        EXPECT_LT(b->front_contact.depth, b->model.front_wheel.tube_radius);
        EXPECT_LT(b->rear_contact.depth, b->model.rear_wheel.tube_radius);
        if (k.upright) {
            EXPECT_GT(b->front_contact.depth, 0);
            EXPECT_GT(b->rear_contact.depth, 0);
            EXPECT_NEAR(dBodyGetPosition(b->bodies[BODY_FRAME])[1], b->model.frame_pos[1], 0.5);
            EXPECT_LT(std::fabs(bike_body_lean(b->bodies[BODY_FRAME])), 0.2f);
        }
    }
}

TEST_F(Ride, BikeRiddenIntoAWallCrashesLiesStillAndIsRiddenAgain)
{
    int wall = statue_add(128, 0, 100, 0, nullptr, nullptr, "@contact_wall.shp");
    statue_grid_rebuild();
    Bike *b = make(128, 130);
    ride_at(b, 50); // 34 mph

    int crash_tick = -1;
    for (int i = 0; i < 128 && crash_tick < 0; i++) {
        tick();
        if (b->crash_timer)
            crash_tick = g_sim_clock.tick - 1;
    }
    ASSERT_GE(crash_tick, 0) << "no crash";
    EXPECT_EQ(b->crash_timer, BIKE_CRASH_TICKS);
    EXPECT_EQ(dJointGetBody(b->joints[JOINT_RIDER], 0), nullptr); // cut loose
    const Statue *s = (const Statue *)mem_array_at(&g_statues, wall);
    EXPECT_GE(s->contact_tick, crash_tick - 64);

    // The countdown runs one tick at a time, only while the rider is slower
    // than 2 ft/s after the world step.
    int slow_ticks = 0, reseat_tick = -1;
    float frame_before[3] = {0, 0, 0};
    for (int i = 0; i < 30 * 128 && reseat_tick < 0; i++) {
        int before = b->crash_timer;
        statue_collide_bike(b);
        dWorldStep(g_world, SIM_STEP);
        dJointGroupEmpty(g_contact_group);
        float rider_speed = speed_of(b->bodies[BODY_RIDER]);
        const dReal *fv = dBodyGetLinearVel(b->bodies[BODY_FRAME]);
        for (int k = 0; k < 3; k++)
            frame_before[k] = (float)fv[k];
        bike_step(b, 1);
        world_set_clock(g_sim_clock.tick + 1, 0, 0);
        if (rider_speed < 2) {
            ASSERT_EQ(b->crash_timer, before - 1) << "tick " << i;
            slow_ticks++;
        } else {
            ASSERT_EQ(b->crash_timer, before) << "tick " << i;
        }
        if (b->crash_timer == 0)
            reseat_tick = i;
    }
    ASSERT_GE(reseat_tick, 0) << "still crashed, timer " << b->crash_timer;
    EXPECT_EQ(slow_ticks, BIKE_CRASH_TICKS);

    // Seated again: on the seat with the frame's turn, held by its joint, and
    // the frame not kicked by it in the next world steps.
    const BikeModel &m = b->model;
    dVector3 seat;
    dBodyGetRelPointPos(b->bodies[BODY_FRAME], m.rider_pos[0] - m.frame_pos[0],
                        m.rider_pos[1] - m.frame_pos[1], m.rider_pos[2] - m.frame_pos[2], seat);
    const dReal *rp = dBodyGetPosition(b->bodies[BODY_RIDER]);
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(rp[k], seat[k], 1e-6);
    EXPECT_EQ(dJointGetBody(b->joints[JOINT_RIDER], 0), b->bodies[BODY_RIDER]);
    for (int i = 0; i < 4; i++) {
        tick();
        const dReal *fv = dBodyGetLinearVel(b->bodies[BODY_FRAME]);
        float dv[3] = {(float)fv[0] - frame_before[0], (float)fv[1] - frame_before[1],
                       (float)fv[2] - frame_before[2]};
        EXPECT_LT(length3(dv), 0.1f) << "tick " << i << " after the re-seat";
        EXPECT_EQ(b->crash_timer, 0);
    }
}

// ---------------------------------------------------------------------------
// Crash tests of the contact passes

struct ObjectCase {
    float rider_speed;
    float object_speed; // along the same line; NAN: no body
    int crash;
};

TEST_F(Ride, RiderHittingAnObjectCrashesAboveTwentyFeetASecond)
{
    const ObjectCase cases[] = {
        {20, NAN, 0},    // exactly 20 ft/s: not yet
        {20.5f, NAN, 1},
        {25, -10, 0},    // an object moving along: 15 ft/s relative
        {15, 10, 1},     // coming the other way: 25 ft/s
    };
    Shape *ball = shape_instance("@contact_ball.shp");
    ASSERT_NE(ball, nullptr);
    dBodyID body = dBodyCreate(g_world);
    for (const ObjectCase &k : cases) {
        Bike *b = make(100, 100, 3);
        const dReal *rp = dBodyGetPosition(b->bodies[BODY_RIDER]);
        float at[3] = {(float)rp[0], (float)rp[1] + 1, (float)rp[2] - 1.2f};
        dBodySetLinearVel(b->bodies[BODY_RIDER], 0, 0, -k.rider_speed);
        dBodySetLinearVel(body, 0, 0, std::isnan(k.object_speed) ? 0 : k.object_speed);
        int mask = bike_collide_object(b, ball, std::isnan(k.object_speed) ? nullptr : body, at,
                                       IDENTITY9);
        dJointGroupEmpty(g_contact_group);
        EXPECT_EQ(mask, BIKE_PART_RIDER) << k.rider_speed;
        EXPECT_EQ(b->crash_timer, k.crash ? BIKE_CRASH_TICKS : 0) << k.rider_speed;
        EXPECT_EQ(dJointGetBody(b->joints[JOINT_RIDER], 0) == nullptr, k.crash) << k.rider_speed;
        if (!k.crash)
            continue;
        // The free feet start on the pegs, moving with the rider.
        const BikeModel &m = b->model;
        float peg[3];
        bike_body_point(b->bodies[BODY_FRAME], m.left_peg, peg);
        for (int i = 0; i < 3; i++) {
            EXPECT_FLOAT_EQ(b->left_foot_pos[i], peg[i]);
            EXPECT_FLOAT_EQ(b->left_foot_vel[i], i == 2 ? -k.rider_speed : 0);
        }
    }
    dBodyDestroy(body);
    free(ball);
}

TEST_F(Ride, GroundMarksTheRiderDownAndCrashesItOnlyUpsideDownAtSpeed)
{
    const struct {
        const char *what;
        int body;         // the one body put into the ground
        int upside_down;
        float speed;
        int down, crash;
    } cases[] = {
        {"frame alone", BODY_FRAME, 0, 10, 0, 0},
        {"rider upright", BODY_RIDER, 0, 10, 1, 0},
        {"rider upside down, slow", BODY_RIDER, 1, 4.9f, 1, 0},
        {"rider upside down", BODY_RIDER, 1, 5.5f, 1, 1},
        {"fork", BODY_FORK_LOWER, 0, 10, 1, 0},
        {"swingarm", BODY_SWINGARM, 0, 10, 1, 0},
    };
    for (const auto &k : cases) {
        Bike *b = make(60, 60, 4); // clear of the ground
        dBodyID body = b->bodies[k.body];
        dBodySetPosition(body, 30, 0.3, 30);
        if (k.upside_down) {
            dMatrix3 r;
            dRFromAxisAndAngle(r, 0, 0, 1, M_PI);
            dBodySetRotation(body, r);
        }
        dBodySetLinearVel(body, k.speed, 0, 0);
        EXPECT_NE(bike_collide_terrain(b), 0) << k.what;
        dJointGroupEmpty(g_contact_group);
        EXPECT_EQ(b->down_flag, k.down) << k.what;
        EXPECT_EQ(b->crash_timer, k.crash ? BIKE_CRASH_TICKS : 0) << k.what;
    }
    Bike *b = make(90, 90, 4);
    EXPECT_EQ(bike_collide_terrain(b), 0);
    EXPECT_EQ(b->front_contact.depth, 0);
}

TEST_F(Ride, TornOffOrShakenRiderCrashes)
{
    const struct {
        const char *what;
        float rider[3], then[3];
        int tick, crash;
    } cases[] = {
        {"31.5 ft/s off the frame", {0, 0, 31.5f}, {0, 0, 31.5f}, 5, 1},
        {"30.9 ft/s off the frame", {0, 0, 30.9f}, {0, 0, 30.9f}, 5, 0},
        {"stopped from 44 ft/s in four ticks", {0, 0, 0}, {0, 0, 44}, 5, 1},
        {"stopped from 42 ft/s in four ticks", {0, 0, 0}, {0, 0, 42}, 5, 0},
        {"falling freely", {0, -10, 0}, {0, -9, 0}, 5, 0},
        // Before the start the tick is negative: the ring slot is still
        // tick & 3 (slot 1 for -3), never a negative index.
        {"negative tick", {0, 0, 0}, {0, 0, 44}, -3, 1},
    };
    for (const auto &k : cases) {
        Bike *b = make(60, 60, 4);
        memset(b->rider_vel_ring, 0, sizeof b->rider_vel_ring);
        memcpy(b->rider_vel_ring[k.tick & 3], k.then, sizeof k.then);
        dBodySetLinearVel(b->bodies[BODY_RIDER], k.rider[0], k.rider[1], k.rider[2]);
        world_set_clock(k.tick, 0, 0);
        bike_check_rider_crash(b);
        EXPECT_EQ(b->crash_timer, k.crash ? BIKE_CRASH_TICKS : 0) << k.what;
    }
    // A crashed rider is not tested again, whatever it does.
    Bike *b = bikes.back();
    b->crash_timer = 300;
    dBodySetLinearVel(b->bodies[BODY_RIDER], 0, 0, 100);
    bike_check_rider_crash(b);
    EXPECT_EQ(b->crash_timer, 300);
}

TEST_F(Ride, StatuesCollideUnturnedWhenTheyFaceTheViewerAndRecordTheTick)
{
    // A post 3 ft to the statue's right, 4 ft up: at the rider's shoulders
    // when the statue stands 3 ft left of the bike.
    Bike *b = make(128, 128);
    const dReal *rp = dBodyGetPosition(b->bodies[BODY_RIDER]);
    float x = (float)rp[0] - 3, z = (float)rp[2] - 0.65f;
    int facing = statue_add(x, (float)rp[1] + 0.58f - 4, z, 4, nullptr, nullptr,
                            "@contact_post.shp");
    statue_grid_rebuild();
    Statue *s = (Statue *)mem_array_at(&g_statues, facing);
    ASSERT_NE(s->face_range, 0);
    // The drawing has turned it half round toward a viewer: the post would be
    // on the far side.
    const float half_turn[9] = {-1, 0, 0, 0, 1, 0, 0, 0, -1};
    memcpy(s->rotation, half_turn, sizeof half_turn);
    world_set_clock(77, 0, 0);
    statue_collide_bike(b);
    dJointGroupEmpty(g_contact_group);
    EXPECT_EQ(s->contact_tick, 77);

    // An upright statue with the same turn does keep it: no contact.
    s->face_range = 0;
    world_set_clock(78, 0, 0);
    statue_collide_bike(b);
    dJointGroupEmpty(g_contact_group);
    EXPECT_EQ(s->contact_tick, 77);
    EXPECT_EQ(b->crash_timer, 0); // the rider stood still
}

// ---------------------------------------------------------------------------
// Bikes against each other

TEST_F(Ride, FirstContactOfATickMakesJointsLaterOnesPushWithForces)
{
    Bike *a = make(100, 100, 3), *b = make(101, 100, 3), *c = make(102, 100, 3);
    for (Bike *k : {a, b, c})
        for (int &id : k->robot.line_ring)
            id = 9;
    world_set_clock(40, 0, 0);
    int joints_a = joints_of(a), joints_c = joints_of(c);
    int hit = bike_collide_bikes(a, b, 0);
    EXPECT_NE(hit & BIKE_PART_FRAME, 0);
    EXPECT_GT(joints_of(a), joints_a);
    EXPECT_EQ(a->last_pair_tick, 40);
    EXPECT_EQ(b->last_pair_tick, 40);
    for (Bike *k : {a, b})
        for (int id : k->robot.line_ring)
            EXPECT_EQ(id, 0);
    EXPECT_EQ(c->robot.line_ring[0], 9);

    // c touches b, which had its contact this tick: forces, no joints.
    EXPECT_NE(bike_collide_bikes(c, b, 0), 0);
    EXPECT_EQ(joints_of(c), joints_c);
    float push = 0;
    for (dBodyID body : c->bodies)
        push += (float)dBodyGetForce(body)[0];
    EXPECT_GT(push, 1); // away from b, toward +x
    EXPECT_EQ(c->last_pair_tick, 40);
    dJointGroupEmpty(g_contact_group);

    // Apart: nothing touched, nothing marked.
    Bike *d = make(200, 200, 3);
    EXPECT_EQ(bike_collide_bikes(d, a, 0), 0);
    EXPECT_EQ(d->last_pair_tick, -1);
}

TEST_F(Ride, FrontHitsRaiseTheCountersOfBikesThatMove)
{
    const struct {
        const char *what;
        int head_on;
        float speed_a, speed_b;
        int a_first;
        float counter_a, counter_b;
    } cases[] = {
        // a's front tyre into b's rear tyre, b ahead going the same way.
        {"rear-ended", 0, 10, 0, 1, 256, 0},
        {"rear-ended, b passed first", 0, 10, 0, 0, 256, 0},
        {"rear-ended slowly", 0, 4, 0, 1, 0, 0},
        {"head on", 1, 10, 8, 1, 192, 192},
        {"head on, b standing", 1, 10, 0, 0, 192, 0},
    };
    for (const auto &k : cases) {
        Bike *a = make(0, 0), *b = make(0, 0);
        float front = a->model.front_wheel.pos[2], rear = a->model.rear_wheel.pos[2];
        if (k.head_on) {
            // b turned round, front tyres 2 ft apart.
            bike_rotate(b, 0, 1, 0, (float)M_PI);
            bike_translate(b, 0, 0, 2 * front - 2.0f);
        } else {
            bike_translate(b, 0, 0, front - rear - 2.0f);
        }
        bike_translate(a, 100, 3, 100);
        bike_translate(b, 100, 3, 100);
        set_velocity(a, 0, 0, -k.speed_a);
        set_velocity(b, 0, 0, k.head_on ? k.speed_b : -k.speed_b);
        world_set_clock(10, 0, 0);
        int hit = k.a_first ? bike_collide_bikes(a, b, 0) : bike_collide_bikes(b, a, 0);
        dJointGroupEmpty(g_contact_group);
        EXPECT_NE(hit, 0) << k.what;
        EXPECT_EQ(a->contact_counter, k.counter_a) << k.what;
        EXPECT_EQ(b->contact_counter, k.counter_b) << k.what;
        bikes.pop_back(), bikes.pop_back();
        bike_free(a), bike_free(b);
    }
}

// ---------------------------------------------------------------------------
// The crash state

TEST_F(Ride, CountdownWaitsForTheRiderToRestThenRopesAndPegBringItBack)
{
    Bike *b = make(100, 100, 3);
    dBodyID rider = b->bodies[BODY_RIDER];
    ASSERT_EQ(bike_crash_start(b), 1);
    EXPECT_EQ(bike_crash_start(b), 0); // one crash at a time

    // Sliding at 3 ft/s: the timer stays, arms hold on to the bars.
    for (int i = 0; i < 100; i++) {
        dBodySetLinearVel(rider, 3, 0, 0);
        bike_crash_step(b);
        dJointGroupEmpty(g_contact_group);
    }
    EXPECT_EQ(b->crash_timer, BIKE_CRASH_TICKS);
    // At 1 ft/s it counts down, one tick per step.
    dBodySetLinearVel(rider, 1, 0, 0);
    bike_crash_step(b);
    dJointGroupEmpty(g_contact_group);
    EXPECT_EQ(b->crash_timer, BIKE_CRASH_TICKS - 1);

    // Ropes from the seat: slack at 5 ft early on, taut at 15/16 ft at 200.
    bike_translate(b, 0, 0, 0);
    const dReal *p = dBodyGetPosition(rider);
    dBodySetPosition(rider, p[0] + 3, p[1], p[2]);
    dBodySetLinearVel(rider, 0, 0, 0);
    b->crash_timer = 500;
    bike_crash_recover(b);
    EXPECT_EQ(dBodyGetNumJoints(rider), 0);
    b->crash_timer = 200;
    bike_crash_recover(b);
    EXPECT_EQ(dBodyGetNumJoints(rider), 3);
    dJointGroupEmpty(g_contact_group);

    // From 319 down the foot on the low side (right: the bike is upright)
    // heads for a point above its peg at 4 ft/s, slowing within 1/32 ft.
    b->crash_timer = 320;
    memcpy(b->right_foot_vel, b->left_foot_vel, sizeof b->left_foot_vel);
    float left_vel[3];
    memcpy(left_vel, b->left_foot_vel, sizeof left_vel);
    bike_crash_recover(b);
    EXPECT_EQ(memcmp(b->right_foot_vel, left_vel, sizeof left_vel), 0);
    b->crash_timer = 319;
    bike_crash_recover(b);
    dJointGroupEmpty(g_contact_group);
    EXPECT_NEAR(length3(b->right_foot_vel), 4, 1e-4f);
    EXPECT_EQ(memcmp(b->left_foot_vel, left_vel, sizeof left_vel), 0);
    const BikeModel &m = b->model;
    const float above[3] = {m.right_peg[0], m.right_peg[1] + 3, m.right_peg[2] + 1};
    float target[3];
    bike_body_point(b->bodies[BODY_FRAME], above, target);
    float near[3] = {target[0] + 0.01f, target[1], target[2]};
    memcpy(b->right_foot_pos, near, sizeof near);
    bike_crash_recover(b);
    dJointGroupEmpty(g_contact_group);
    EXPECT_NEAR(b->right_foot_vel[0], -4 * 0.32f, 1e-3f);

    // The last tick of the countdown seats the rider.
    b->crash_timer = 1;
    bike_crash_step(b);
    dJointGroupEmpty(g_contact_group);
    EXPECT_EQ(b->crash_timer, 0);
    EXPECT_EQ(dJointGetBody(b->joints[JOINT_RIDER], 0), rider);
}

// ---------------------------------------------------------------------------
// Feet

TEST_F(Ride, FootTargetsFollowTheBlendTheLeanAndTheCrash)
{
    const struct {
        float foot_off_peg, lean;
        float left_blend, right_blend;
    } cases[] = {
        {0, 0.3f, 0, 0},
        {0, -0.3f, 0, 0},
        {1, 0.05f, 1, 1},
        {0.5f, -0.05f, 0.5f, 0.5f},
        {1, 0.15f, 1, 0},  // leaning one way only one foot goes down
        {1, -0.15f, 0, 1},
    };
    for (const auto &k : cases) {
        Bike *b = make(0, 0);
        bike_rotate(b, 0, 0, 1, k.lean);
        bike_translate(b, 128, 0, 128);
        b->foot_off_peg = k.foot_off_peg;
        float l[3], r[3], bl, br;
        rider_foot_targets(b, l, &bl, r, &br);
        EXPECT_EQ(bl, k.left_blend) << k.lean;
        EXPECT_EQ(br, k.right_blend) << k.lean;
        float peg[3];
        bike_body_point(b->bodies[BODY_FRAME], b->model.left_peg, peg);
        if (k.left_blend == 0) {
            for (int i = 0; i < 3; i++)
                EXPECT_FLOAT_EQ(l[i], peg[i]);
        }
        if (k.left_blend == 1) {
            EXPECT_FLOAT_EQ(l[1], 0.125f); // the sole on the ground
        }
        bikes.pop_back();
        bike_free(b);
    }

    // Crashed: from 128 ticks up exactly at the free feet; at 64 a 1/128
    // share of the way from the spread pegs; back on the pegs at 0.
    Bike *b = make(128, 128);
    const float free_left[3] = {120, 0.25f, 130}, free_right[3] = {126, 0.25f, 131};
    memcpy(b->left_foot_pos, free_left, sizeof free_left);
    memcpy(b->right_foot_pos, free_right, sizeof free_right);
    float l[3], r[3], bl = 0, br = 0;
    for (int t : {512, 200, 128}) {
        b->crash_timer = t;
        rider_foot_targets(b, l, &bl, r, nullptr);
        EXPECT_EQ(memcmp(l, free_left, sizeof l), 0) << t;
        EXPECT_EQ(memcmp(r, free_right, sizeof r), 0) << t;
        EXPECT_EQ(bl, 1);
    }
    b->crash_timer = 64;
    rider_foot_targets(b, l, nullptr, r, &br);
    float spread[3], peg[3];
    const BikeModel &m = b->model;
    const float spread_local[3] = {m.left_peg[0], m.left_peg[1] + 1.75f, m.left_peg[2] + 2.0f / 3};
    bike_body_point(b->bodies[BODY_FRAME], spread_local, spread);
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(l[i], spread[i] + (free_left[i] - spread[i]) / 128, 1e-4f);
    EXPECT_EQ(br, 1);
    b->crash_timer = 0;
    rider_foot_targets(b, l, &bl, r, &br);
    bike_body_point(b->bodies[BODY_FRAME], m.left_peg, peg);
    for (int i = 0; i < 3; i++)
        EXPECT_FLOAT_EQ(l[i], peg[i]);
    EXPECT_EQ(bl, 0);
}

TEST_F(Ride, FreeFeetFallStopOnTheGroundAndStayWithinReachOfTheHips)
{
    // A rider lying low beside its bike, at rest.
    Bike *b = make(128, 128);
    b->crash_timer = 400;
    dBodyID rider = b->bodies[BODY_RIDER];
    dBodySetPosition(rider, 125, 3, 128);
    const BikeModel &m = b->model;
    float hip[3];
    bike_body_point(rider, m.left_hip, hip);

    // A foot in the air under the hip falls with gravity and drag.
    float start[3] = {hip[0], hip[1] - 1, hip[2]};
    memcpy(b->left_foot_pos, start, sizeof start);
    memset(b->left_foot_vel, 0, sizeof b->left_foot_vel);
    // A foot sunk into the ground comes up onto it and stops.
    float sunk[3] = {hip[0] + 0.6f, -0.5f, hip[2]};
    memcpy(b->right_foot_pos, sunk, sizeof sunk);
    b->right_foot_vel[0] = 3;
    rider_feet_step(b);
    EXPECT_FLOAT_EQ(b->left_foot_vel[1], -32 * (float)SIM_STEP * 0.9375f);
    EXPECT_FLOAT_EQ(b->right_foot_pos[1], 0.25f);
    EXPECT_EQ(b->right_foot_vel[0], 0);

    // Held at the leg's length from the hip; only its motion along the leg
    // is taken from the body (at rest here).
    const float A[3] = {10, 10, 10};
    float foot[3] = {10, 5, 10}, vel[3] = {2, -7, 1};
    rider_foot_keep_distance(rider, A, 3, foot, vel);
    EXPECT_FLOAT_EQ(foot[1], 7);
    EXPECT_FLOAT_EQ(vel[0], 2);
    EXPECT_FLOAT_EQ(vel[1], 0);
    EXPECT_FLOAT_EQ(vel[2], 1);
    float inside[3] = {10, 8, 10}, v2[3] = {1, 1, 1};
    rider_foot_keep_distance(rider, A, 3, inside, v2);
    EXPECT_FLOAT_EQ(inside[1], 8);
    EXPECT_FLOAT_EQ(v2[1], 1);
    float on_anchor[3] = {10, 10, 10}, v3[3] = {1, 1, 1};
    rider_foot_keep_distance(rider, A, 0, on_anchor, v3); // no direction: left alone
    EXPECT_TRUE(std::isfinite(on_anchor[0]) && std::isfinite(v3[0]));

    // Kept on the front side of the plane.
    const float Q[3] = {0, 1, 0}, N[3] = {0, 0, -1};
    float behind[3] = {2, 3, 0.5f}, vb[3] = {1, 2, 5};
    rider_foot_keep_side(rider, Q, N, behind, vb);
    EXPECT_FLOAT_EQ(behind[2], 0);
    EXPECT_FLOAT_EQ(vb[2], 0);
    EXPECT_FLOAT_EQ(vb[0], 1);
    float ahead[3] = {2, 3, -0.5f}, va[3] = {1, 2, 5};
    rider_foot_keep_side(rider, Q, N, ahead, va);
    EXPECT_FLOAT_EQ(ahead[2], -0.5f);
    EXPECT_FLOAT_EQ(va[2], 5);
}

} // namespace
