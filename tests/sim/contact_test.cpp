// Contacts: the torus and sphere geometry against single triangles, the
// degenerate poses that must never give ODE a NaN, the searches over the
// height field, the tyre's ground contact with its friction and rolling
// resistance, and sphere sets against each other and against a tyre.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "sim/bike.h"
#include "sim/contact.h"
#include "sim/world.h"
#include "terrain/shape.h"
#include "terrain/terrain.h"
#include "tests/support/bike_fixture.h"
#include "tests/support/datadirs.h"

namespace {

struct V3 {
    float x, y, z;
};

void expect_vec(const float *got, V3 want, float tol, const std::string &what)
{
    EXPECT_NEAR(got[0], want.x, tol) << what << " x";
    EXPECT_NEAR(got[1], want.y, tol) << what << " y";
    EXPECT_NEAR(got[2], want.z, tol) << what << " z";
}

int finite(const float *v, int n = 3)
{
    for (int i = 0; i < n; i++)
        if (!std::isfinite(v[i]))
            return 0;
    return 1;
}

// A wide flat triangle in the plane y = 0 with its normal up, one with an
// edge along the x axis (the triangle lies at z >= 0), and a small slanted
// one whose corner (0.25, 1.5, 0) comes near the side of a wheel at (0, 1, 0).
const float WIDE[3][3] = {{-10, 0, -10}, {-10, 0, 30}, {30, 0, -10}};
const float EDGE[3][3] = {{-5, 0, 0}, {-5, 0, 5}, {5, 0, 0}};
const float CORNER[3][3] = {{0.25f, 1.5f, 0}, {3, 1.5f, 0.5f}, {3, 2.5f, 0}};

struct TorusCase {
    const char *name;
    const float (*tri)[3];
    V3 centre, axle;
    float depth;
    V3 normal;
    int check_point;
    V3 point;
    float tol = 2e-5f; // of normal and point
};

TEST(ContactGeometry, TorusAgainstOneTriangle)
{
    const float R = 1, r = 0.3f;
    const float c30 = std::cos(0.5235988f), s30 = std::sin(0.5235988f);
    float side = std::sqrt(0.25f + 1.21f); // edge case: centre to the edge line
    const TorusCase cases[] = {
        {"resting", WIDE, {0, 1.29f, 0}, {1, 0, 0}, 0.01f, {0, 1, 0}, 1, {0, -0.01f, 0}},
        {"above", WIDE, {0, 1.8f, 0}, {1, 0, 0}, -0.5f, {0, 1, 0}, 0, {}},
        {"leaning 30 degrees", WIDE, {0, R * c30 + r - 0.02f, 0}, {c30, s30, 0}, 0.02f,
         {0, 1, 0}, 0, {}},
        {"circle through the plane", WIDE, {0, 0.5f, 0}, {1, 0, 0}, 0.8f, {0, 1, 0}, 1,
         {0, -0.8f, 0}},
        {"sunk whole", WIDE, {0, -2, 0}, {1, 0, 0}, 2 * R, {0, 1, 0}, 1, {0, -3, 0}},
        {"lying flat", WIDE, {0, 0.25f, 0}, {0, 1, 0}, 0.05f, {0, 1, 0}, 1,
         {0.70710678f, -0.05f, 0.70710678f}},
        {"beside an edge", EDGE, {0, 0.5f, -1.1f}, {1, 0, 0}, r - (side - R),
         {0, 0.5f / side, -1.1f / side}, 1, {0, 0, 0}, 5e-3f}, // four Newton steps
        {"corner beside the wheel", CORNER, {0, 1, 0}, {1, 0, 0}, 0.05f, {-1, 0, 0}, 1,
         {0.25f, 1.5f, 0}},
    };
    for (const TorusCase &k : cases) {
        float c[3] = {k.centre.x, k.centre.y, k.centre.z}, a[3] = {k.axle.x, k.axle.y, k.axle.z};
        float point[3], normal[3];
        float depth = contact_torus_triangle(point, normal, c, a, R, r, k.tri);
        EXPECT_NEAR(depth, k.depth, 2e-5f) << k.name;
        if (depth <= 0)
            continue;
        expect_vec(normal, k.normal, k.tol, std::string(k.name) + " normal");
        if (k.check_point)
            expect_vec(point, k.point, k.tol, std::string(k.name) + " point");
    }
}

struct SphereCase {
    const char *name;
    const float (*tri)[3];
    V3 centre;
    float radius, depth;
    V3 normal, point;
};

TEST(ContactGeometry, SphereAgainstOneTriangle)
{
    // Corner (5, 0, 0) of EDGE seen from outside both of its edges.
    float cd = std::sqrt(0.09f + 0.01f + 0.04f);
    float side = std::sqrt(0.09f + 0.09f);
    const SphereCase cases[] = {
        {"resting", WIDE, {0, 0.49f, 0}, 0.5f, 0.01f, {0, 1, 0}, {0, -0.01f, 0}},
        {"apart", WIDE, {0, 0.8f, 0}, 0.5f, -0.3f, {}, {}},
        {"corner", EDGE, {5.3f, 0.1f, -0.2f}, 0.5f, 0.5f - cd,
         {0.3f / cd, 0.1f / cd, -0.2f / cd}, {5.3f - 0.15f / cd, 0.1f - 0.05f / cd, -0.2f + 0.1f / cd}},
        {"corner out of reach", EDGE, {5.3f, 0.1f, -0.2f}, 0.3f, 0.3f - cd, {}, {}},
        // Outside the x-axis edge only, with its projection inside the span of
        // the slanted edge too: the edge it lies outside of is the one measured.
        {"beside an edge", EDGE, {0, 0.3f, -0.3f}, 0.5f, 0.5f - side,
         {0, 0.3f / side, -0.3f / side}, {0, 0.3f - 0.15f / side, -0.3f + 0.15f / side}},
        {"centre deep below the face", WIDE, {0, -1.5f, 0}, 0.5f, 2.0f, {0, 1, 0}, {0, -2, 0}},
    };
    for (const SphereCase &k : cases) {
        float c[3] = {k.centre.x, k.centre.y, k.centre.z}, point[3], normal[3];
        float depth = contact_sphere_triangle(point, normal, c, k.radius, k.tri);
        EXPECT_NEAR(depth, k.depth, 2e-5f) << k.name;
        if (depth <= 0)
            continue;
        expect_vec(normal, k.normal, 2e-5f, std::string(k.name) + " normal");
        expect_vec(point, k.point, 2e-5f, std::string(k.name) + " point");
    }
}

TEST(ContactGeometry, CircleNearestAndRayPlane)
{
    const float c[3] = {0, 0, 0};
    struct Case {
        V3 axle, p, want;
    } cases[] = {
        {{1, 0, 0}, {5, 0, 3}, {0, 0, 2}},
        // On the axle: the first fixed direction with enough of it across.
        {{1, 0, 0}, {3, 0, 0}, {0, 2, 0}},
        {{0, 1, 0}, {0, -4, 0}, {2, 0, 0}},
        {{0, 0, 1}, {0, 0, 0}, {2, 0, 0}},
        {{0.57735027f, 0.57735027f, 0.57735027f}, {0, 0, 0},
         {2 * 0.81649658f, -0.40824829f * 2, -0.40824829f * 2}},
    };
    for (const Case &k : cases) {
        float a[3] = {k.axle.x, k.axle.y, k.axle.z}, p[3] = {k.p.x, k.p.y, k.p.z}, out[3];
        contact_circle_nearest(out, c, a, 2, p);
        expect_vec(out, k.want, 1e-5f, "circle nearest");
    }

    const float origin[3] = {1, 5, 1}, down[3] = {0, -2, 0}, along[3] = {1, 0, 0};
    const float plane[3] = {0, 1, 0}, up[3] = {0, 1, 0};
    float out[3];
    EXPECT_EQ(contact_ray_plane(out, origin, down, plane, up), 1);
    expect_vec(out, {1, 1, 1}, 1e-6f, "meets");
    EXPECT_EQ(contact_ray_plane(out, origin, along, plane, up), 0);
    expect_vec(out, {1, 5, 1}, 0, "parallel");
}

TEST(ContactGeometry, GroundNormalIsNeverDownward)
{
    struct Case {
        V3 in, want;
    } cases[] = {
        {{0, 2, 0}, {0, 1, 0}},
        {{3, 4, 0}, {0.6f, 0.8f, 0}},
        {{1, -1, 0}, {1, 0, 0}},            // flattened to horizontal
        {{0.01f, -1, 0}, {0, 1, 0}},        // nearly vertical: straight up
        {{0, -1, 0}, {0, 1, 0}},
        {{0, 0, 0}, {0, 1, 0}},             // no direction at all
        {{NAN, 1, 0}, {0, 1, 0}},
    };
    for (const Case &k : cases) {
        float n[3] = {k.in.x, k.in.y, k.in.z};
        contact_fix_ground_normal(n);
        expect_vec(n, k.want, 1e-6f, "normal");
    }
}

// Every pose that has no direction to give (a wheel lying flat, centres on
// edge lines and corners, an axle along an edge) still gives finite points
// and normals of unit length: NaN must never reach ODE.
TEST(ContactGeometry, DegeneratePosesGiveFiniteContacts)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-3, 3);
    int contacts = 0;
    for (int n = 0; n < 3000; n++) {
        float tri[3][3];
        for (auto &p : tri)
            p[0] = u(rng), p[1] = u(rng) * 0.3f, p[2] = u(rng);
        float e[3][3], nrm[3];
        for (int i = 0; i < 3; i++)
            for (int k = 0; k < 3; k++)
                e[i][k] = tri[(i + 1) % 3][k] - tri[i][k];
        nrm[0] = e[0][1] * -e[2][2] - e[0][2] * -e[2][1];
        nrm[1] = e[0][2] * -e[2][0] - e[0][0] * -e[2][2];
        nrm[2] = e[0][0] * -e[2][1] - e[0][1] * -e[2][0];
        float len = std::sqrt(nrm[0] * nrm[0] + nrm[1] * nrm[1] + nrm[2] * nrm[2]);
        if (len < 1e-3f)
            continue;
        int edge = n % 3;
        const float ts[] = {-0.5f, 0, 0.5f, 1, 1.5f};
        float t = ts[(n / 3) % 5];
        float centre[3];
        for (int k = 0; k < 3; k++)
            centre[k] = tri[edge][k] + t * e[edge][k];
        if (n % 7 == 0)
            centre[1] += 1e-7f; // a hair off the plane
        float axles[4][3] = {{nrm[0] / len, nrm[1] / len, nrm[2] / len}, // lying flat
                             {e[edge][0], e[edge][1], e[edge][2]},       // along the edge
                             {1, 0, 0},
                             {u(rng), u(rng), u(rng)}};
        for (auto &a : axles) {
            float al = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
            if (al < 1e-3f)
                continue;
            for (float &v : a)
                v /= al;
            float point[3], normal[3];
            float depth = contact_torus_triangle(point, normal, centre, a, 1.0f, 0.3f, tri);
            ASSERT_TRUE(std::isfinite(depth)) << n;
            if (depth > 0) {
                contacts++;
                ASSERT_TRUE(finite(point) && finite(normal)) << n;
                float nl = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] +
                                     normal[2] * normal[2]);
                ASSERT_NEAR(nl, 1, 1e-4f) << n;
            }
        }
        float point[3], normal[3];
        float depth = contact_sphere_triangle(point, normal, centre, 0.5f, tri);
        ASSERT_TRUE(std::isfinite(depth)) << n;
        if (depth > 0) {
            ASSERT_TRUE(finite(point) && finite(normal)) << n;
        }
        depth = contact_sphere_triangle(point, normal, tri[edge], 0.5f, tri);
        ASSERT_TRUE(std::isfinite(depth) && finite(point) && finite(normal)) << n;
    }
    EXPECT_GT(contacts, 1000); // the poses did touch
}

// ---------------------------------------------------------------------------
// The height field

struct GroundTest : ::testing::Test {
    SimWorld world{3.0f};
    void SetUp() override { ASSERT_TRUE(world.ok); }
};

TEST_F(GroundTest, SphereOnFlatGround)
{
    float c[3] = {100.3f, 3 + 0.5f - 0.01f, 77.7f}, point[3], normal[3], depth;
    ASSERT_EQ(contact_sphere_terrain(g_terrain, c, 0.5f, point, normal, &depth), 1);
    EXPECT_NEAR(depth, 0.01f, 1e-5f);
    expect_vec(normal, {0, 1, 0}, 1e-6f, "normal");
    expect_vec(point, {100.3f, 2.99f, 77.7f}, 1e-5f, "point");
    c[1] = 3.6f;
    EXPECT_EQ(contact_sphere_terrain(g_terrain, c, 0.5f, point, normal, &depth), 0);
    // Not finite or far off the field: no contact and no endless search.
    float far[3] = {1e30f, 3, 0}, bad[3] = {NAN, 3, 0};
    EXPECT_EQ(contact_sphere_terrain(g_terrain, far, 0.5f, point, normal, &depth), 0);
    EXPECT_EQ(contact_sphere_terrain(g_terrain, bad, 0.5f, point, normal, &depth), 0);
}

TEST_F(GroundTest, SphereOnARidgeTouchesTheEdgeBetweenTwoFaces)
{
    // A roof along z at x = 64: its sides fall 1 ft per cell.
    Terrain *t = g_terrain;
    for (int row = 0; row < t->side; row++)
        for (int col = 0; col < t->side; col++)
            t->heights[row * t->side + col] = 10 - std::fabs((float)col - 32);
    // Straight over the ridge the sphere lies outside both faces' prisms.
    float c[3] = {64, 10.4f, 64.5f}, point[3], normal[3], depth;
    ASSERT_EQ(contact_sphere_terrain(t, c, 0.5f, point, normal, &depth), 1);
    EXPECT_NEAR(depth, 0.1f, 1e-5f);
    expect_vec(normal, {0, 1, 0}, 1e-5f, "normal");
}

TEST(TileMaterial, FrictionBlendsInSquaredSpeedAndRollingResistanceLinearly)
{
    static Terrain t; // large: static storage
    t.friction_key[1][0] = 10, t.friction_coef[1][0] = 1.0f;
    t.friction_key[1][1] = 20, t.friction_coef[1][1] = 0.5f;
    t.friction_coef[2][0] = 0.7f, t.friction_coef[2][1] = 0.1f; // first key 0
    t.roll_key[1][0] = 2, t.roll_coef[1][0][0] = 4, t.roll_coef[1][0][1] = 10;
    t.roll_key[1][1] = 6, t.roll_coef[1][1][0] = 8, t.roll_coef[1][1][1] = 30;
    struct Case {
        int tile;
        float speed, friction;
    } cases[] = {
        {1, 0, 1.0f},
        {1, 10, 1.0f},
        {1, 15, 1.0f - 0.5f * 125.0f / 300}, // not halfway: 0.792, not 0.75
        {1, 20, 0.5f},
        {1, 90, 0.5f},
        {2, 0, 0.7f},
        {2, 50, 0.7f},
    };
    for (const Case &k : cases)
        EXPECT_NEAR(contact_tile_friction(&t, k.tile, k.speed), k.friction, 1e-6f)
            << k.tile << " at " << k.speed;
    float roll[2];
    contact_tile_rolling(&t, 1, 1, roll);
    EXPECT_FLOAT_EQ(roll[0], 4);
    contact_tile_rolling(&t, 1, 3, roll);
    EXPECT_FLOAT_EQ(roll[0], 5);
    EXPECT_FLOAT_EQ(roll[1], 15);
    contact_tile_rolling(&t, 1, 100, roll);
    EXPECT_FLOAT_EQ(roll[1], 30);
}

// ---------------------------------------------------------------------------
// A wheel on the ground

struct WheelGroundTest : GroundTest {
    dBodyID body = 0;
    WheelContact w{};
    void SetUp() override
    {
        GroundTest::SetUp();
        body = dBodyCreate(g_world);
        dMass m;
        dMassSetSphereTotal(&m, 0.5, 1);
        dBodySetMass(body, &m);
        w.body = body;
        w.axle[0] = 1;
        w.torus_radius = 1;
        w.tube_radius = 0.25f;
        Terrain *t = g_terrain;
        t->friction_key[0][0] = 1, t->friction_coef[0][0] = 1.2f;
        t->roll_key[0][0] = 1, t->roll_coef[0][0][0] = 5, t->roll_coef[0][0][1] = 15;
    }
    void TearDown() override { dBodyDestroy(body); }
};

TEST_F(WheelGroundTest, RestingWheelMakesOneJointStraightBelowItsCentre)
{
    dBodySetPosition(body, 50.5f, 3 + 1.25f - 0.01f, 60.25f);
    ASSERT_EQ(contact_tire_ground(g_terrain, &w, 1), 1);
    EXPECT_NEAR(w.depth, 0.01f, 1e-5f);
    expect_vec(w.normal, {0, 1, 0}, 1e-6f, "normal");
    expect_vec(w.point, {50.5f, 2.99f, 60.25f}, 1e-5f, "point");
    EXPECT_EQ(dBodyGetNumJoints(body), 1);

    // Rolling at 10 ft/s: resistance a + (b - a) m against the motion, m = 0.04.
    dJointGroupEmpty(g_contact_group);
    dBodySetLinearVel(body, 0, 0, -10);
    dBodySetAngularVel(body, -8, 0, 0); // rolling on the contact point 1.25 ft down
    contact_tire_ground(g_terrain, &w, 1);
    const dReal *f = dBodyGetForce(body);
    EXPECT_NEAR(f[2], 5 + 10 * 0.04f, 1e-3f);
    EXPECT_NEAR(f[0], 0, 1e-6f);
    expect_vec(w.point_velocity, {0, 0, 0}, 1e-4f, "contact point of a rolling wheel");

    // Lifted clear: depth 0, no joint, the last point velocity kept.
    dJointGroupEmpty(g_contact_group);
    dBodySetLinearVel(body, 0, 0, -10);
    dBodySetAngularVel(body, 0, 0, 0);
    contact_tire_ground(g_terrain, &w, 1);
    dJointGroupEmpty(g_contact_group);
    dBodySetPosition(body, 50.5f, 5, 60.25f);
    EXPECT_EQ(contact_tire_ground(g_terrain, &w, 1), 0);
    EXPECT_EQ(w.depth, 0);
    EXPECT_EQ(dBodyGetNumJoints(body), 0);
    expect_vec(w.point_velocity, {0, 0, -10}, 1e-4f, "kept point velocity");
}

TEST_F(WheelGroundTest, SunkWheelIsPushedUpAndAWheelOnItsSideStaysFinite)
{
    dBodySetPosition(body, 40, 1, 40);
    ASSERT_EQ(contact_tire_ground(g_terrain, &w, 1), 1);
    EXPECT_NEAR(w.depth, 2, 1e-5f);
    expect_vec(w.normal, {0, 1, 0}, 0, "normal");

    // Lying flat: above the ground, with its circle in the surface (the tube
    // half in), and under it (pushed up as sunk whole); finite throughout.
    dMatrix3 flat;
    dRFromAxisAndAngle(flat, 0, 0, 1, M_PI / 2);
    dBodySetRotation(body, flat);
    struct {
        float y, depth;
    } poses[] = {{3.2f, 0.05f}, {3.0f, 0.25f}, {2.9f, 2}};
    for (auto k : poses) {
        dJointGroupEmpty(g_contact_group);
        dBodySetPosition(body, 40, k.y, 40);
        ASSERT_EQ(contact_tire_ground(g_terrain, &w, 1), 1) << k.y;
        EXPECT_TRUE(finite(w.point) && finite(w.normal)) << k.y;
        EXPECT_NEAR(w.depth, k.depth, 1e-5f) << k.y;
        expect_vec(w.normal, {0, 1, 0}, 1e-6f, "flat wheel normal");
    }
    world.step();
    EXPECT_TRUE(std::isfinite(dBodyGetPosition(body)[1]));
}

TEST_F(GroundTest, JointsWithNumbersThatAreNotFiniteAreDropped)
{
    dBodyID body = dBodyCreate(g_world);
    int refused = g_contact_refused;
    dContact c;
    world_contact_init(&c, CONTACT_MODE_SOFT, 1, 2500, 250);
    c.geom.normal[1] = 1;
    EXPECT_NE(contact_joint_add(&c, body, 0, nullptr), nullptr);
    c.geom.normal[1] = NAN;
    EXPECT_EQ(contact_joint_add(&c, body, 0, nullptr), nullptr);
    c.geom.normal[1] = 1;
    c.geom.depth = INFINITY;
    EXPECT_EQ(contact_joint_add(&c, body, 0, nullptr), nullptr);
    c.geom.depth = 0.1;
    EXPECT_EQ(contact_joint_add(&c, body, body, nullptr), nullptr);
    EXPECT_EQ(dBodyGetNumJoints(body), 1);
    EXPECT_EQ(g_contact_refused, refused + 2); // the two with numbers that are not finite
    dJointGroupEmpty(g_contact_group);
    dBodyDestroy(body);
}

// ---------------------------------------------------------------------------
// Sphere sets

struct ShapeTest : GroundTest {
    DataDirs dirs;
    std::vector<Shape *> shapes;
    std::vector<dBodyID> bodies;
    void TearDown() override
    {
        dJointGroupEmpty(g_contact_group);
        for (Shape *s : shapes)
            free(s);
        for (dBodyID b : bodies)
            dBodyDestroy(b);
    }
    // An instance of a ".shp" written to the data folder; names are unique
    // per test program run because the cache is.
    Shape *shape(const std::string &name, const std::string &text)
    {
        dirs.put_data(name, text);
        Shape *s = shape_instance(("@" + name).c_str());
        EXPECT_NE(s, nullptr) << name;
        shapes.push_back(s);
        return s;
    }
    dBodyID body(float x, float y, float z)
    {
        dBodyID b = dBodyCreate(g_world);
        dMass m;
        dMassSetSphereTotal(&m, 1, 0.5);
        dBodySetMass(b, &m);
        dBodySetPosition(b, x, y, z);
        bodies.push_back(b);
        return b;
    }
};

const float IDENTITY[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

TEST_F(ShapeTest, SpheresTouchingExactlyMakeNoContactOverlappingOnesDo)
{
    ShapeSphere a = {{0, 5, 0}, 1, 0.8f, 5000, 400}, b = {{2, 5, 0}, 1, 0.6f, 3000, 600};
    dBodyID ba = body(0, 5, 0), bb = body(2, 5, 0);
    WheelContact rec{};
    EXPECT_EQ(contact_sphere_sphere(&a, ba, &b, bb, 0, &rec), 0);
    EXPECT_EQ(dBodyGetNumJoints(ba), 0);

    b.center[0] = 1.5f;
    ASSERT_EQ(contact_sphere_sphere(&a, ba, &b, bb, 0, &rec), 1);
    EXPECT_EQ(dBodyGetNumJoints(ba), 1);
    EXPECT_NEAR(rec.depth, 0.5f, 1e-6f);
    expect_vec(rec.normal, {1, 0, 0}, 1e-6f, "normal from a to b");
    expect_vec(rec.point, {0.75f, 5, 0}, 1e-6f, "middle of the overlap");

    // Coincident centres: touching, but no direction to push along, so no
    // joint, no force and the record as it was.
    b.center[0] = 0;
    ASSERT_EQ(contact_sphere_sphere(&a, ba, &b, bb, 0, &rec), 1);
    ASSERT_EQ(contact_sphere_sphere(&a, ba, &b, bb, 1, &rec), 1);
    EXPECT_EQ(dBodyGetNumJoints(ba), 1);
    EXPECT_EQ(dBodyGetForce(bb)[1], 0);
    EXPECT_NEAR(rec.depth, 0.5f, 1e-6f);

    // Neither body: touching, nothing made.
    b.center[0] = 1.5f;
    EXPECT_EQ(contact_sphere_sphere(&a, nullptr, &b, nullptr, 0, nullptr), 1);
    EXPECT_EQ(dBodyGetNumJoints(ba), 1);
}

TEST_F(ShapeTest, ForceModePushesBothBodiesApartWithinTheLimit)
{
    ShapeSphere a = {{0, 5, 0}, 1, 0.8f, 5000, 400}, b = {{1.9f, 5, 0}, 1, 0.6f, 3000, 600};
    dBodyID ba = body(0, 5, 0), bb = body(1.9f, 5, 0);
    ASSERT_EQ(contact_sphere_sphere(&a, ba, &b, bb, 1, nullptr), 1);
    EXPECT_EQ(dBodyGetNumJoints(ba), 0);
    EXPECT_NEAR(dBodyGetForce(bb)[0], 0.1f * 3000, 1e-2f); // depth x min k, at rest
    EXPECT_NEAR(dBodyGetForce(ba)[0], -0.1f * 3000, 1e-2f);

    // Closing at 10 ft/s: damping adds, and the push stops at 1000 lbf; a
    // disabled body gets nothing.
    dBodySetForce(ba, 0, 0, 0);
    dBodySetForce(bb, 0, 0, 0);
    dBodySetLinearVel(ba, 10, 0, 0);
    b.center[0] = 1.5f;
    dBodyDisable(ba);
    contact_sphere_sphere(&a, ba, &b, bb, 1, nullptr);
    EXPECT_NEAR(dBodyGetForce(bb)[0], 1000, 1e-3f);
    EXPECT_EQ(dBodyGetForce(ba)[0], 0);
}

TEST_F(ShapeTest, ShapesOnTheGroundAndAgainstEachOther)
{
    Shape *pair = shape("contact_pair.shp",
                        "2\n-1 0 0 0.5 0.9 3000 300\n1 0 0 0.5 0.9 3000 300\n");
    // Turned a quarter about y and set down on both spheres: one joint each.
    float rot[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
    float pos[3] = {30, 3 + 0.49f, 30};
    dBodyID b = body(30, 3.49f, 30);
    EXPECT_EQ(contact_shape_terrain(pair, b, pos, rot, g_terrain), 1);
    EXPECT_EQ(dBodyGetNumJoints(b), 2);
    expect_vec(pair->spheres[0].center, {30, 3.49f, 31}, 1e-5f, "placed");
    expect_vec(pair->spheres[1].center, {30, 3.49f, 29}, 1e-5f, "placed");
    pos[1] = 4;
    EXPECT_EQ(contact_shape_terrain(pair, nullptr, pos, rot, g_terrain), 0);

    // Two shapes: apart by their bounding spheres, then overlapping by one pair.
    Shape *ball = shape("contact_ball.shp", "1\n0 0 0 0.5 0.5 2000 200\n");
    float at[3] = {31.9f, 4, 30}, far[3] = {40, 4, 30};
    dBodyID bb = body(31.9f, 4, 30);
    EXPECT_EQ(contact_shape_shape(pair, b, pos, IDENTITY, ball, bb, far, IDENTITY, 0), 0);
    EXPECT_EQ(contact_shape_shape(pair, b, pos, IDENTITY, ball, bb, at, IDENTITY, 0), 1);
    EXPECT_EQ(dBodyGetNumJoints(bb), 1);
}

TEST_F(ShapeTest, ObjectOnATyreShowsInTheWheelRecordOnlyOffTheGround)
{
    Shape *ball = shape("contact_tyre_ball.shp", "1\n0 0 0 0.5 0.5 2000 200\n");
    dBodyID wheel = body(60, 10, 60);
    WheelContact w{};
    w.body = wheel;
    w.axle[0] = 1;
    w.torus_radius = 1;
    w.tube_radius = 0.25f;
    // The ball against the front of the tyre (toward -z), 0.05 ft deep.
    float pos[3] = {60, 10, 60 - 1 - 0.25f - 0.45f};
    ASSERT_EQ(contact_shape_tire(ball, nullptr, pos, IDENTITY, &w, 0), 1);
    EXPECT_NEAR(w.depth, 0.05f, 1e-5f);
    expect_vec(w.normal, {0, 0, -1}, 1e-5f, "from the tyre to the object");
    EXPECT_EQ(dBodyGetNumJoints(wheel), 1);

    // A wheel that touched the ground keeps the ground contact in its record.
    w.depth = 0.02f;
    w.normal[0] = 0, w.normal[1] = 1, w.normal[2] = 0;
    ASSERT_EQ(contact_shape_tire(ball, nullptr, pos, IDENTITY, &w, 0), 1);
    EXPECT_EQ(w.depth, 0.02f);
    expect_vec(w.normal, {0, 1, 0}, 0, "ground normal kept");

    // Beyond the tyre's reach nothing happens.
    pos[2] = 60 - 2;
    EXPECT_EQ(contact_shape_tire(ball, nullptr, pos, IDENTITY, &w, 0), 0);
}

TEST_F(ShapeTest, AnisotropicFrictionAlongAndAcross)
{
    dBodyID b = body(20, 3.4f, 20);
    float c[3] = {20, 3.4f, 20}, along[3] = {0, 0, 1}, up[3] = {0, 1, 0};
    EXPECT_EQ(contact_sphere_terrain_aniso(g_terrain, c, 0.5f, 0.2f, 1.5f, along, b), 1);
    // A direction along the normal has no across: still one contact.
    EXPECT_EQ(contact_sphere_terrain_aniso(g_terrain, c, 0.5f, 0.2f, 1.5f, up, b), 1);
    EXPECT_EQ(dBodyGetNumJoints(b), 2);
    c[1] = 4;
    EXPECT_EQ(contact_sphere_terrain_aniso(g_terrain, c, 0.5f, 0.2f, 1.5f, along, b), 0);
}

} // namespace
