// The snapshot history: which stored state a wanted tick gets, the blend
// between two states of real bikes, and the fields that blend specially
// (orientations the short way, wheel angles across the wrap, the drive byte
// never turning into the crash code).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "game/snapshot.h"
#include "sim/bike.h"
#include "sim/riderstate.h"
#include "tests/support/bike_fixture.h"

namespace {

typedef std::vector<uint8_t> Record;

// A state told apart by its first byte, the frame's x.
Record marked(uint8_t mark)
{
    Record r(RIDERSTATE_SIZE, 0);
    r[0] = mark;
    return r;
}

uint32_t frame_x(const Record &r)
{
    return riderstate_field(r.data(), RIDERSTATE_FRAME_POS, 3);
}

Record sample(int slot, const Bike *live, int wanted)
{
    Record r(RIDERSTATE_SIZE, 0xee);
    net_history_sample(slot, live, r.data(), wanted);
    return r;
}

Record lerp(const Record &a, const Record &b, float f)
{
    Record r(RIDERSTATE_SIZE);
    net_state_lerp(r.data(), a.data(), b.data(), f);
    return r;
}

Record pack(const Bike *b)
{
    Record r(RIDERSTATE_SIZE);
    riderstate_pack(b, r.data());
    return r;
}

struct SnapshotTest : WorldBikesTest {
    void SetUp() override
    {
        WorldBikesTest::SetUp();
        net_history_reset();
    }
};

TEST_F(SnapshotTest, SamplesTheStoredStatesAroundTheWantedTick)
{
    Bike *live = make("cr125");
    bike_translate(live, 50, 1, 70);
    const Record zeros(RIDERSTATE_SIZE, 0), packed = pack(live);

    // Nothing stored: the live bike, or zeros without one.
    EXPECT_EQ(sample(3, live, 10), packed);
    EXPECT_EQ(sample(3, nullptr, 10), zeros);
    EXPECT_EQ(net_history_newest_tick(3), SNAPSHOT_EMPTY);

    net_history_push(3, 100, marked(10).data());
    net_history_push(3, 104, marked(30).data());
    net_history_push(3, 104, marked(99).data()); // the same tick again: kept as it was
    net_history_push(3, 112, marked(70).data());
    net_history_push(-1, 120, marked(1).data());
    net_history_push(NET_SLOTS, 120, marked(1).data());
    EXPECT_EQ(net_history_newest_tick(3), 112);
    const struct {
        int wanted;
        uint8_t mark;
    } stored[] = {
        {100, 10}, {104, 30}, {112, 70}, // stored ticks unchanged
        {500, 70},                       // newer than all: the newest
        {20, 10},                        // older than all, ring not full: the oldest
    };
    for (const auto &c : stored)
        EXPECT_EQ(sample(3, live, c.wanted), marked(c.mark)) << c.wanted;
    const int between[][2] = {{102, 20}, {103, 25}, {106, 40}, {111, 65}};
    for (const auto &c : between)
        EXPECT_EQ(frame_x(sample(3, live, c[0])), (uint32_t)c[1]) << c[0];
    EXPECT_EQ(sample(3, live, -5), packed); // the rings hold no negative ticks
    EXPECT_EQ(sample(4, nullptr, 100), zeros); // other slots untouched

    // A full ring wholly newer than the wanted tick knows nothing of it.
    for (int t = 0; t < SNAPSHOT_RING_SIZE; t++)
        net_history_push(3, 200 + 2 * t, marked((uint8_t)t).data());
    EXPECT_EQ(sample(3, live, 199), packed);
    EXPECT_EQ(sample(3, nullptr, 199), zeros);
    EXPECT_EQ(sample(3, live, 200), marked(0)); // the oldest, exactly
    EXPECT_EQ(frame_x(sample(3, live, 201)), 0u); // 0 and 1 blend to 0.5, floored
    EXPECT_EQ(frame_x(sample(3, live, 203)), 1u);
    EXPECT_EQ(sample(3, live, 454), marked(127));

    net_history_reset();
    EXPECT_EQ(sample(3, live, 300), packed);
}

TEST_F(SnapshotTest, SamplingBetweenTwoStatesOfARidingBike)
{
    Bike *b = make("kx250f(2009)");
    bike_translate(b, 100, 2, 120);
    b->engine_speed = 400;
    b->gear = 2;
    b->throttle = 0.8f;
    Record early = pack(b);
    // Eight ticks later: 4 ft on, turned 0.2 rad to the left, revving higher.
    bike_reset(b);
    bike_rotate(b, 0, 1, 0, 0.2f);
    const float *fp = b->model.frame_pos;
    const dReal *now = dBodyGetPosition(b->bodies[BODY_FRAME]);
    bike_translate(b, 100 + fp[0] - (float)now[0], 2 + fp[1] - (float)now[1],
                   116 + fp[2] - (float)now[2]);
    b->engine_speed = 800;
    b->throttle = 0.8f;
    b->gear = 4;
    Record late = pack(b);
    net_history_push(0, 1000, early.data());
    net_history_push(0, 1008, late.data());

    Bike *shown = make("kx250f(2009)");
    for (int t : {1002, 1006}) {
        double f = (t - 1000) / 8.0;
        ASSERT_TRUE(riderstate_unpack(shown, sample(0, nullptr, t).data(), RIDERSTATE_SIZE, 5, 1));
        const dReal *p = dBodyGetPosition(shown->bodies[BODY_FRAME]);
        EXPECT_NEAR(p[0], 100 + b->model.frame_pos[0], 1e-3) << t;
        EXPECT_NEAR(p[2], 120 - 4 * f + b->model.frame_pos[2], 1e-3) << t;
        // Heading: the frame's forward axis turned by f x 0.2.
        const dReal *r = dBodyGetRotation(shown->bodies[BODY_FRAME]);
        EXPECT_NEAR(std::atan2(r[2], r[10]), 0.2 * f, 2e-3) << t;
        EXPECT_NEAR(shown->engine_speed, 400 + 400 * f, 1) << t;
        EXPECT_EQ(shown->gear, 2 + (int)(2 * f)) << t;
        EXPECT_FLOAT_EQ(shown->throttle, 12.0f / 15) << t;
        // The rider rides along on its seat.
        const dReal *rp = dBodyGetPosition(shown->bodies[BODY_RIDER]);
        dVector3 seat;
        const BikeModel &m = shown->model;
        dBodyGetRelPointPos(shown->bodies[BODY_FRAME], m.rider_pos[0] - m.frame_pos[0],
                            m.rider_pos[1] - m.frame_pos[1], m.rider_pos[2] - m.frame_pos[2],
                            seat);
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(rp[k], seat[k], 5e-3) << t << " " << k;
    }
}

// A quaternion field written from components.
void put_quat(Record &r, int offset, const double q[4])
{
    for (int i = 0; i < 4; i++)
        riderstate_set_field(r.data(), offset + 2 * i, 2,
                             (uint32_t)std::floor((q[i] + 1) * 0.5 * 65535));
}

void get_quat(const Record &r, int offset, double q[4])
{
    for (int i = 0; i < 4; i++)
        q[i] = 2 * (riderstate_field(r.data(), offset + 2 * i, 2) / 65535.0) - 1;
}

TEST(SnapshotLerp, OrientationsBlendTheShortWay)
{
    // 0.4 and 0.6 rad about y; the second stored with its signs turned round.
    double qa[4] = {std::cos(0.2), 0, std::sin(0.2), 0};
    double qb[4] = {-std::cos(0.3), 0, -std::sin(0.3), 0};
    Record a(RIDERSTATE_SIZE, 0), b(RIDERSTATE_SIZE, 0);
    for (int offset : {RIDERSTATE_FRAME_QUAT, RIDERSTATE_RIDER_QUAT}) {
        put_quat(a, offset, qa);
        put_quat(b, offset, qb);
    }
    Record m = lerp(a, b, 0.5f);
    for (int offset : {RIDERSTATE_FRAME_QUAT, RIDERSTATE_RIDER_QUAT}) {
        double q[4];
        get_quat(m, offset, q);
        double len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
        EXPECT_NEAR(len, 1, 1e-4);
        // q and -q are one orientation.
        EXPECT_NEAR(std::remainder(2 * std::atan2(q[2], q[0]), 2 * M_PI), 0.5, 1e-3) << offset;
    }
}

TEST(SnapshotLerp, WheelAnglesBlendAcrossTheirWrap)
{
    const struct {
        uint8_t a, b;
        float f;
        uint8_t want;
    } cases[] = {
        {242, 13, 0.5f, 0},     // 0.95 to 0.05 of a turn: through 1.0, not through 0.5
        {242, 13, 0.75f, 6},
        {242, 13, 0.25f, 248},
        {10, 250, 0.5f, 2},     // 15/16 of a turn on is taken as 1/16 back
        {10, 233, 0.5f, 121},   // up to 7/8 of a turn on is taken as it is
        {100, 80, 0.5f, 90},    // a little backward
        {100, 60, 0.5f, 207},   // more than 1/8 back: taken forward round the turn
        {77, 77, 0.3f, 77},
    };
    for (const auto &c : cases) {
        Record a(RIDERSTATE_SIZE, 0), b(RIDERSTATE_SIZE, 0);
        a[RIDERSTATE_FRONT_WHEEL] = a[RIDERSTATE_REAR_WHEEL] = c.a;
        b[RIDERSTATE_FRONT_WHEEL] = b[RIDERSTATE_REAR_WHEEL] = c.b;
        Record m = lerp(a, b, c.f);
        EXPECT_EQ(m[RIDERSTATE_FRONT_WHEEL], c.want) << (int)c.a << " " << (int)c.b << " " << c.f;
        EXPECT_EQ(m[RIDERSTATE_REAR_WHEEL], c.want);
    }
}

TEST(SnapshotLerp, FieldsBlendWithinTheirRanges)
{
    Record a(RIDERSTATE_SIZE, 0), b(RIDERSTATE_SIZE, 0xff);
    riderstate_set_field(a.data(), RIDERSTATE_FRAME_POS, 3, 1000);
    riderstate_set_field(b.data(), RIDERSTATE_FRAME_POS, 3, 3000);
    Record m = lerp(a, b, 0.25f);
    EXPECT_EQ(riderstate_field(m.data(), RIDERSTATE_FRAME_POS, 3), 1500u);
    EXPECT_EQ(riderstate_field(m.data(), RIDERSTATE_FRAME_POS + 3, 3), 4194303u);
    EXPECT_EQ(m[RIDERSTATE_STEER], 63);
    EXPECT_EQ(riderstate_field(m.data(), RIDERSTATE_ENGINE, 2), 16383u);
    // The fraction is held to 0..1.
    for (float f : {-3.0f, 0.0f, NAN})
        EXPECT_EQ(riderstate_field(lerp(a, b, f).data(), RIDERSTATE_FRAME_POS, 3), 1000u);
    EXPECT_EQ(riderstate_field(lerp(a, b, 7).data(), RIDERSTATE_FRAME_POS, 3), 3000u);
    // Out may be one of the inputs.
    net_state_lerp(a.data(), a.data(), b.data(), 0.5f);
    EXPECT_EQ(riderstate_field(a.data(), RIDERSTATE_FRAME_POS, 3), 2000u);
}

TEST(SnapshotLerp, TheDriveByteNeverBlendsIntoACrash)
{
    // Every pair of riding bytes at many fractions: gear between the two,
    // never the crash code, the throttle a's.
    Record a(RIDERSTATE_SIZE, 0), b(RIDERSTATE_SIZE, 0);
    for (int da = 0; da < 256; da++)
        for (int db = 0; db < 256; db++) {
            if (riderstate_drive_crashed((uint8_t)da) || riderstate_drive_crashed((uint8_t)db))
                continue;
            a[RIDERSTATE_DRIVE] = (uint8_t)da;
            b[RIDERSTATE_DRIVE] = (uint8_t)db;
            for (float f : {0.0f, 0.1f, 0.49f, 0.5f, 0.51f, 0.9f, 0.999f, 1.0f}) {
                uint8_t m = lerp(a, b, f)[RIDERSTATE_DRIVE];
                int lo = std::min(da & 7, db & 7), hi = std::max(da & 7, db & 7);
                ASSERT_FALSE(riderstate_drive_crashed(m)) << da << " " << db << " " << f;
                ASSERT_GE(m & 7, lo);
                ASSERT_LE(m & 7, hi);
                ASSERT_EQ(m >> 4, da >> 4);
            }
        }
    // Gear 0 with a foot down toward sixth gear: the old 4-bit blend made 7.
    a[RIDERSTATE_DRIVE] = 0x08;
    b[RIDERSTATE_DRIVE] = 0x06;
    EXPECT_EQ(lerp(a, b, 0.5f)[RIDERSTATE_DRIVE], 0x03);

    // Around a crash the older state's byte stands until the newer is reached.
    const uint8_t pairs[][2] = {{0x35, 0xf7}, {0xa7, 0x42}, {0xf7, 0x17}};
    for (const auto &p : pairs) {
        a[RIDERSTATE_DRIVE] = p[0];
        b[RIDERSTATE_DRIVE] = p[1];
        for (float f : {0.0f, 0.5f, 0.99f})
            EXPECT_EQ(lerp(a, b, f)[RIDERSTATE_DRIVE], p[0]) << (int)p[0] << " " << f;
    }
}

} // namespace
