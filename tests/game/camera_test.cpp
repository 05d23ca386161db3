// The cameras without a picture: the terrain clearance on a cliff, the chase
// camera's direction (its blend toward the velocity, a bike pointing
// straight up or down), the trackside camera's turning, aiming, pitch limit
// and flight, the spectator controls, and the rider view's eye.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "assets/vec3.h"
#include "game/camera.h"
#include "game/cmdline.h"
#include "game/config.h"
#include "game/frame.h"
#include "sim/bike.h"
#include "terrain/terrain.h"
#include "tests/support/bike_fixture.h"
#include "tests/support/rotation_check.h"

namespace {

// Narrowed to float, so that expected angles are rounded in the precision EXPECT_FLOAT_EQ compares
// in.
constexpr float PI = (float)M_PI;

// A field of cell 2 ft, 129 vertices a side: 0 ft west of column 40 (x 80),
// 30 ft from it on.
void cliff()
{
    // Row r lies along z and column c along x. Column 39 (x 78) is still at 0 and column 40 (x 80)
    // at 30, so the ground climbs within that one cell.
    for (int r = 0; r < g_terrain->side; r++)
        for (int c = 0; c < g_terrain->side; c++)
            g_terrain->heights[r * g_terrain->side + c] = c < 40 ? 0.0f : 30.0f;
}

// The weighted mean worked out here on its own, in doubles.
double mean_height(double x, double z, double r)
{
    const Terrain *t = g_terrain;
    // Here c is the cell size in feet, not a column number.
    double c = t->cell_size, sum = 0, weights = 0;
    // These bounds take in exactly the rows that can carry weight. With z 64, r 10 and cells of 2
    // ft they run from 27 to 37; row 38 lies 12 ft away, where the weight has already fallen to 0.
    for (int i = (int)std::floor((z - r) / c); i <= (int)std::ceil((z + r) / c); i++)
        for (int j = (int)std::floor((x - r) / c); j <= (int)std::ceil((x + r) / c); j++) {
            double d = std::hypot(j * c - x, i * c - z);
            // Full weight inside r, then a linear fall to 0 over one more cell: with r 10 a vertex
            // 11 ft away counts half. With r 0 this still interpolates: at x 79 the vertices at 78
            // and 80 get 0.5 each, which gives 15.
            double w = d < r ? 1 : d < r + c ? (r + c - d) / c : 0;
            // Only the index is clamped, not the distance, so a point off the field sees the
            // border heights carried on outward. At x -50 the columns -30 to -20 all read column
            // 0.
            sum += w * t->heights[terrain_clamp_index(i, t->side) * t->side +
                                  terrain_clamp_index(j, t->side)];
            weights += w;
        }
    // The divisor is above 0 for finite points on this field: with 2 ft cells some vertex is at
    // most about 1.41 ft away, inside r + c even when r is 0.
    return sum / weights;
}

// The camera state is global, so it is reset on both sides of each test. The base fixture is set
// up first and torn down last, around the camera's own resets.
struct Cameras : WorldBikeTest {
    void SetUp() override
    {
        WorldBikeTest::SetUp();
        config_reset_defaults();
        camera_reset();
    }
    void TearDown() override
    {
        camera_reset();
        WorldBikeTest::TearDown();
    }
};

TEST_F(Cameras, ClearanceIsTheMeanGroundWithinTheRadius)
{
    // The slope has to be in place before any height is asked for, as both the tested function and
    // mean_height read g_terrain.
    cliff();
    const struct {
        float x, z, r;
    } points[] = {{79, 64, 10}, {85.3f, 70.1f, 10}, {40, 64, 10}, {120, 64, 10},
                  {-50, 64, 10}, {79, 64, 0}, {81, 63, 3.5f}};
    // The points cover the slope, a place between vertices, each level far from the edge, a place
    // west of the field, a zero radius and a small fractional one.
    for (const auto &p : points)
        EXPECT_NEAR(camera_clearance_height(g_terrain, p.x, p.z, p.r), mean_height(p.x, p.z, p.r),
                    1e-4)
            << p.x << ", " << p.z << " r " << p.r;
    // Over the edge the mean lies between the two levels, not at either.
    float edge = camera_clearance_height(g_terrain, 81, 64, 10);
    // On the row through the point, columns 36 to 39 are low and 40 to 45 high within 10 ft, so
    // neither level can win alone.
    EXPECT_GT(edge, 5);
    EXPECT_LT(edge, 25);
    // Even the outermost weighted vertex, less than 12 ft away, is on the same level here, so the
    // mean must be that level itself.
    EXPECT_FLOAT_EQ(camera_clearance_height(g_terrain, 40, 64, 10), 0);
    EXPECT_FLOAT_EQ(camera_clearance_height(g_terrain, 120, 64, 10), 30);
    // Nothing within reach: the first vertex, clamped into the field.
    EXPECT_FLOAT_EQ(camera_clearance_height(g_terrain, 1e9f, 64, 10), 30);
    // A point that is not finite raises nothing.
    EXPECT_EQ(camera_clearance_height(g_terrain, NAN, 64, 10), -FLT_MAX);
    // The lowest finite float loses to any real height when the higher of two is taken. The z
    // coordinate is tested as well as x.
    EXPECT_EQ(camera_clearance_height(g_terrain, 10, INFINITY, 10), -FLT_MAX);
}

TEST_F(Cameras, ChaseEyeOverACliffStandsFiveFeetAboveTheMeanGround)
{
    cliff();
    Bike *bike = make("crf250(2009)");
    bike_translate(bike, 88, 30, 64); // on the top, facing -z
    // The fields are yaw, distance and height. A height of -40 asks for an eye far below the
    // ground, so the terrain clearance alone decides where it ends up.
    g_chase_camera = {-PI / 2, 7, -40}; // looking east from over the edge, far down
    float eye[3], R[9];
    // With 0 as the second argument the view is placed by g_chase_camera; the tests that pass 1
    // get the camera that trails behind the bike.
    camera_chase_view(bike, 0, eye, R);
    float p[3];
    // The target is g_chase_center carried from the frame's own axes into the world, and both the
    // eye's place and its aim are measured from it.
    bike_body_point(bike->bodies[BODY_FRAME], g_chase_center, p);
    EXPECT_NEAR(eye[0], p[0] - 7, 1e-4);
    EXPECT_NEAR(eye[2], p[2], 1e-4);
    // The clearance is taken under the eye, not under the bike, so the expected mean uses the
    // eye's x and z.
    EXPECT_NEAR(eye[1], mean_height(eye[0], eye[2], 10) + 5, 1e-3);
    // Clearing the 30 ft level alone would put the eye at 35; the low ground inside the radius
    // must pull it below that.
    EXPECT_LT(eye[1], 30 + 5) << "not lifted above the top alone";
    // It looks at the target point with no roll.
    float to[3];
    vec3_sub(to, p, eye);
    vec3_normalize(to);
    // R is stored by rows and the view looks along its negative z axis, so the direction of sight
    // is the third column with its sign turned.
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(-R[3 * i + 2], to[i], 1e-5);
    // R[3] is the vertical part of the view's x axis; at 0 the horizon is level.
    EXPECT_NEAR(R[3], 0, 1e-6) << "the x axis stays level";

    // Spectator heights above the clearance are kept.
    g_chase_camera.height = 5;
    // The wanted height, 5 ft over the target, is now above the clearance height, so the eye must
    // stay exactly there.
    camera_chase_view(bike, 0, eye, R);
    EXPECT_NEAR(eye[1], p[1] + 5, 1e-4);
}

// The velocity's share is (speed - 10) / 20, held between 0 and 1. At 25 ft/s it is 0.75, which
// gives 0.75 * 25 = 18.75 in x and 0.25 * -1 = -0.25 in z.
TEST(CameraChase, DirectionTurnsFromTheHeadingToTheVelocityBetween10And30FtPerSecond)
{
    const float heading[2] = {0, -1};
    const struct {
        float speed;
        // When set, the heading is used whatever the speed: at 20 ft/s the result stays (0, -1)
        // instead of the halfway blend.
        int rigid;
        float x, z;
    } cases[] = {
        {0, 0, 0, -1},     {10, 0, 0, -1},   {20, 0, 10, -0.5f}, // halfway, before normalising
        {25, 0, 18.75f, -0.25f}, {30, 0, 30, 0}, {45, 0, 45, 0},  {20, 1, 0, -1},
    };
    for (const auto &c : cases) {
        const float v[2] = {c.speed, 0};
        float d[2];
        // The result is not a unit vector, as the velocity goes in at its full length: 45 ft/s
        // gives 45.
        camera_chase_blend(heading, v, c.rigid, d);
        EXPECT_NEAR(d[0], c.x, 1e-5) << c.speed;
        EXPECT_NEAR(d[1], c.z, 1e-5) << c.speed;
    }
}

TEST_F(Cameras, ChaseKeepsItsLastDirectionWhileTheBikePointsStraightUpOrDown)
{
    Bike *bike = make("crf250(2009)");
    bike_translate(bike, 60, 20, 60);
    float eye[3], R[9], p[3];
    // This first call, with the bike level, leaves the direction that the later calls have to fall
    // back on.
    camera_chase_view(bike, 1, eye, R);
    bike_body_point(bike->bodies[BODY_FRAME], g_chase_center, p);
    EXPECT_NEAR(eye[2] - p[2], 10, 1e-3) << "behind a bike facing -z";
    for (float angle : {PI / 2, -PI / 2}) { // nose up, nose down
        // The turn starts again from the upright bike each time; otherwise the second angle would
        // only undo the first and leave the bike level.
        bike_reset(bike);
        bike_rotate(bike, 1, 0, 0, angle);
        bike_translate(bike, 60, 20, 60);
        camera_chase_view(bike, 1, eye, R);
        bike_body_point(bike->bodies[BODY_FRAME], g_chase_center, p);
        EXPECT_NEAR(eye[0] - p[0], 0, 1e-3) << angle;
        EXPECT_NEAR(eye[2] - p[2], 10, 1e-3) << angle;
        // A vertical bike has no horizontal heading, and normalising such a zero vector would show
        // up here as NaN.
        for (float v : R)
            EXPECT_TRUE(std::isfinite(v));
    }
}

TEST_F(Cameras, SpectatorChaseControls)
{
    // All controls start at 0, so each part of the test moves only what it sets.
    float c[CTRL_COUNT] = {};
    c[CTRL_STEER] = 1;
    for (int i = 0; i < 512 + 10; i++)
        camera_chase_controls(c);
    // Full steering adds pi / 512 per call, so 522 calls from yaw 0 make pi + 10 pi / 512, which
    // wraps by one full turn to -pi + 10 pi / 512.
    EXPECT_NEAR(g_chase_camera.yaw, -PI + 10 * PI / 512, 1e-4) << "wrapped past pi";
    c[CTRL_STEER] = 0;
    c[CTRL_THROTTLE] = 1;
    for (int i = 0; i < 1000; i++)
        camera_chase_controls(c);
    // Throttle brings the camera nearer, and 1000 calls are more than enough to run into the lower
    // limit of 0.25 ft.
    EXPECT_FLOAT_EQ(g_chase_camera.distance, 0.25f);
    c[CTRL_THROTTLE] = 0;
    c[CTRL_FRONT_BRAKE] = 1;
    c[CTRL_SHIFT] = -1;
    for (int i = 0; i < 64; i++)
        camera_chase_controls(c);
    // The brake backs away by 1/64 ft per call: 64 calls add 1 ft to the limit reached before.
    EXPECT_FLOAT_EQ(g_chase_camera.distance, 1.25f);
    // Shifting down lowers the camera by 1/128 ft per call from its starting 5 ft, so the same 64
    // calls take off 0.5.
    EXPECT_FLOAT_EQ(g_chase_camera.height, 5 - 0.5f);
}

TEST_F(Cameras, TracksidePitchStopsStraightUpAndDownWithAWholeView)
{
    float c[CTRL_COUNT] = {};
    c[CTRL_SHIFT] = 1;
    TracksideCamera &k = g_trackside_camera;
    // Without a bike the camera can still be steered; only aiming needs one.
    camera_trackside_step(c, nullptr, 0);
    EXPECT_FLOAT_EQ(k.pitch_rate, PI / 128) << "rates move at pi rad/s per second";
    // One step is 1/128 s, so this is over 15 seconds of turning, far past the limit.
    for (int i = 0; i < 2000; i++)
        camera_trackside_step(c, nullptr, 0);
    EXPECT_FLOAT_EQ(k.pitch, PI / 2);
    c[CTRL_SHIFT] = -1;
    // Twice as many steps, since the pitch now has the whole range from top to bottom to cross.
    for (int i = 0; i < 4000; i++)
        camera_trackside_step(c, nullptr, 0);
    EXPECT_FLOAT_EQ(k.pitch, -PI / 2);
    // At both limits the sight line has no horizontal part, so the view's sideways axis can come
    // only from the yaw. That is why several yaws are tried with each pitch.
    for (float pitch : {PI / 2, -PI / 2})
        for (float yaw : {0.0f, 1.0f, -2.5f}) {
            float R[9];
            camera_yaw_pitch_rotation(yaw, pitch, R);
            expect_rotation(R, "yaw " + std::to_string(yaw) + " pitch " + std::to_string(pitch),
                            1e-5);
            EXPECT_NEAR(-R[5], std::sin(pitch), 1e-6) << "looking straight up or down";
        }
    float R[9];
    camera_yaw_pitch_rotation(0.5f, 0.2f, R);
    expect_rotation(R, "a slanted view", 1e-5);
    // Yaw 0 looks along +z and a positive yaw turns toward +x, while the pitch shares the length
    // between the vertical and the horizontal.
    const float along[3] = {std::sin(0.5f) * std::cos(0.2f), std::sin(0.2f),
                            std::cos(0.5f) * std::cos(0.2f)};
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(-R[3 * i + 2], along[i], 1e-6);
    EXPECT_NEAR(R[3], 0, 1e-6) << "no roll";
}

TEST_F(Cameras, TracksideFliesAlongItsViewAboveTheGround)
{
    TracksideCamera &k = g_trackside_camera;
    k.position[0] = 100, k.position[1] = 2, k.position[2] = 100;
    k.pitch = -0.5f; // flying down into the ground
    float c[CTRL_COUNT] = {};
    c[CTRL_THROTTLE] = 1;
    camera_trackside_step(c, nullptr, 0);
    // One step adds 80/128 for the throttle and takes 60/128 for the drag, which leaves 20/128.
    EXPECT_FLOAT_EQ(k.speed, 20.0f / 128) << "80 up, 60 of drag";
    for (int i = 0; i < 1000; i++)
        camera_trackside_step(c, nullptr, 0);
    // The order matters: the throttle is added, the speed is cut to 100, and then one step of drag
    // comes off, giving 99.53125 rather than 100.
    EXPECT_FLOAT_EQ(k.speed, 100 - 60.0f / 128) << "at most 100, then the drag";
    EXPECT_NEAR(k.position[1], 2, 1e-4) << "held 2 ft above the flat field";
    // Speed builds by 20 ft/s each second, so 640 steps cover about 250 ft and the other 361 about
    // 281. Times cos(0.5) that is some 466 ft along z.
    EXPECT_GT(k.position[2], 100 + 450) << "along yaw 0, slowed by the pitch";
    EXPECT_FLOAT_EQ(k.position[0], 100);
    c[CTRL_THROTTLE] = 0;
    // Two seconds of drag could take off 120 ft/s, more than the speed left, so the stop at
    // exactly 0 is really put to the test.
    for (int i = 0; i < 128 * 2; i++)
        camera_trackside_step(c, nullptr, 0);
    EXPECT_EQ(k.speed, 0) << "drag stops it without going backward";
}

TEST_F(Cameras, TracksideAimsAtTheBikeAndWithoutRatesWhilePaused)
{
    Bike *bike = make("crf250(2009)");
    bike_translate(bike, 80, 0, 20);
    // No physics step runs here, so this velocity moves nothing by itself; it is only what the
    // camera reads to lead its aim.
    dBodySetLinearVel(bike->bodies[BODY_FRAME], 0, 0, 40);
    TracksideCamera &k = g_trackside_camera;
    float c[CTRL_COUNT] = {};
    c[CTRL_DAB] = 1;
    // The paused pass must come first: it leaves the bike where it is, while the running pass
    // carries it 160 ft away.
    for (int paused : {1, 0}) {
        // A fresh value drops the yaw and rates of the pass before, so both passes start from the
        // same camera.
        k = TracksideCamera{};
        k.position[0] = 20, k.position[1] = 0.5f, k.position[2] = 20;
        for (int i = 0; i < 128 * 4; i++) {
            camera_trackside_step(c, bike, paused);
            if (!paused) // the bike rides on, 40 ft/s along +z
                bike_translate(bike, 0, 0, 40.0f / 128);
        }
        const dReal *p = dBodyGetPosition(bike->bodies[BODY_FRAME]);
        // The arguments are x then z, to match a yaw that is 0 along +z and grows toward +x.
        float bearing = std::atan2((float)p[0] - k.position[0], (float)p[2] - k.position[2]);
        EXPECT_NEAR(k.yaw, bearing, 0.05) << "turned toward the bike, paused " << paused;
        EXPECT_GT(k.pitch, 0) << "the frame stands above the camera";
        // The bike's motion feeds forward only while the game runs.
        float rate = k.yaw_rate;
        // After four seconds the bike is about 60 ft across and 160 ft along, so its bearing
        // changes by -60 * 40 / (60² + 160²), about -0.08 rad/s. While paused, the same velocity
        // must not count.
        if (paused)
            EXPECT_NEAR(rate, 0, 0.05);
        else
            EXPECT_LT(rate, -0.05) << "following the bike going past";
    }
    // Without Sit/Dab, steering turns it.
    k = TracksideCamera{};
    c[CTRL_DAB] = 0;
    c[CTRL_STEER] = -1;
    for (int i = 0; i < 128; i++)
        camera_trackside_step(c, bike, 0);
    // Full steering settles at a steady rate, and 128 steps are enough to reach it.
    EXPECT_FLOAT_EQ(k.yaw_rate, -3 * PI / 8);
}

TEST_F(Cameras, OutsideInputIsRefusedWhenNotFinite)
{
    TracksideCamera &k = g_trackside_camera;
    // Rates that are not 0 make it visible that aiming stops the turning.
    k.yaw_rate = 1, k.pitch_rate = 1;
    EXPECT_TRUE(camera_trackside_aim(0.5f, 3));
    EXPECT_FLOAT_EQ(k.yaw, 0.5f);
    EXPECT_FLOAT_EQ(k.pitch, PI / 2) << "the pitch limit holds";
    EXPECT_EQ(k.yaw_rate, 0) << "the turning stopped";
    EXPECT_EQ(k.pitch_rate, 0);
    // Each pair has one bad half. The second has a good yaw of 0, so a yaw still at 0.5 shows that
    // a refused aim takes over neither part.
    for (auto [yaw, pitch] : {std::pair{NAN, 0.0f}, {0.0f, INFINITY}}) {
        EXPECT_FALSE(camera_trackside_aim(yaw, pitch));
        EXPECT_FLOAT_EQ(k.yaw, 0.5f);
    }
    const float bad[3] = {0, NAN, 1}, good[3] = {0, 3, 1};
    EXPECT_FALSE(camera_set_chase_center(bad));
    // The height still has its default, so the refused vector was not copied in even partly.
    EXPECT_FLOAT_EQ(g_chase_center[1], 2.52f);
    EXPECT_TRUE(camera_set_chase_center(good));
    EXPECT_FLOAT_EQ(g_chase_center[1], 3);
    // Race set-up puts it 5 ft over the watched bike's frame.
    Bike *bike = make("crf250(2009)");
    bike_translate(bike, 30, 1, 40);
    camera_trackside_place(bike);
    const dReal *p = dBodyGetPosition(bike->bodies[BODY_FRAME]);
    EXPECT_FLOAT_EQ(k.position[1], (float)p[1] + 5);
    EXPECT_FLOAT_EQ(k.position[0], (float)p[0]);
}

TEST_F(Cameras, RiderViewFromTheEyesAtTheChosenHeightAndAngle)
{
    Bike *bike = make("crf250(2009)");
    bike_translate(bike, 30, 1, 40);
    dBodyID rider = bike->bodies[BODY_RIDER];
    const struct {
        float height, angle;
        float local[3];
    } cases[] = {{0, 0, {0, 0.5f, -0.4f}},
                 {1, 0, {0, 1.0583830f, -1.1933695f}},
                 {0.5f, 40, {0, 0.7791915f, -0.79668475f}}};
    for (const auto &c : cases) {
        ui_number_set(&g_opt_first_person_height, c.height);
        ui_number_set(&g_opt_first_person_angle, c.angle);
        float eye[3], R[9], want[3];
        camera_onboard_view(bike, eye, R);
        bike_body_point(rider, c.local, want);
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(eye[i], want[i], 1e-5) << c.height;
        // The view tips down about its own x axis by the angle.
        float a = c.angle * PI / 180;
        // In the rider's axes ahead is -z; at 40 degrees it becomes about (0, -0.643, -0.766).
        const float ahead[3] = {0, -std::sin(a), -std::cos(a)};
        float world[3];
        bike_body_vector(rider, ahead, world);
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(-R[3 * i + 2], world[i], 1e-5) << c.angle;
        expect_rotation(R, "rider view", 1e-5);
    }
    // "--print-orientation": time, eye and the body's x and z axes.
    g_print_orientation = 1;
    // With no angle the view's axes are those of the body, so the printed axes can be compared
    // with R.
    ui_number_set(&g_opt_first_person_angle, 0);
    testing::internal::CaptureStdout();
    float eye[3], R[9];
    camera_onboard_view(bike, eye, R);
    std::string line = testing::internal::GetCapturedStdout();
    // Cleared at once, as the flag is global and later views would print as well.
    g_print_orientation = 0;
    char want[256];
    // The x axis is the first column of R and the z axis the third, hence the strides of 3.
    snprintf(want, sizeof want, "t=%f p0=%f p1=%f p2=%f x0=%f x1=%f x2=%f z0=%f z1=%f z2=%f\n",
             0.0, eye[0], eye[1], eye[2], R[0], R[3], R[6], R[2], R[5], R[8]);
    EXPECT_EQ(line, want);
}

} // namespace
