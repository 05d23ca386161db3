// Packed rider states from outside (demo frames, the server's state
// entries) applied to a real bike in ODE: a record of any length, version and
// content either poses the bike with every value finite and in range, or is
// refused and changes nothing; the world steps on whatever was applied. Two
// records blended by the snapshot history apply whenever both do.
//
// Input: [version selector] [gap] [flags] [fraction] then the record bytes
// (with flag 4, two 39-byte records to blend).
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "game/snapshot.h"
#include "sim/bike.h"
#include "sim/bike_controls.h"
#include "sim/riderstate.h"
#include "sim/world.h"
#include "terrain/terrain.h"
#include "tests/fuzz/fuzz_support.h"

static Bike *s_bike;
static uint8_t s_riding[RIDERSTATE_SIZE], s_crashed[RIDERSTATE_SIZE];

static void place(Bike *b)
{
    bike_reset(b);
    bike_translate(b, 100, 6, 140);
}

// The world, a ground with a slope and a bump, and one bike; the two
// records every input may start from.
static void setup()
{
    if (s_bike)
        return;
    if (!world_create() || !terrain_create(g_terrain, 7, 2.0f, "."))
        abort();
    for (int r = 0; r < g_terrain->side; r++)
        for (int c = 0; c < g_terrain->side; c++)
            g_terrain->heights[r * g_terrain->side + c] =
                c * 0.05f + 3 * std::sin(r * 0.1f) - 2;
    terrain_height_range(g_terrain, &g_terrain->min_height, &g_terrain->max_height);
    s_bike = bike_create("kx250f(2009)", 1, "3", nullptr, nullptr, nullptr, nullptr);
    place(s_bike);
    s_bike->gear = 2;
    s_bike->throttle = 0.7f;
    s_bike->engine_speed = 700;
    riderstate_pack(s_bike, s_riding);
    s_bike->crash_timer = BIKE_CRASH_TICKS;
    bike_translate(s_bike, 0, 0.5f, 0);
    riderstate_pack(s_bike, s_crashed);
}

static std::vector<std::string> seeds()
{
    setup();
    auto input = [](uint8_t version, uint8_t gap, uint8_t flags, const uint8_t *r, int n) {
        std::string s = {(char)version, (char)gap, (char)flags, (char)0x80};
        return s + std::string((const char *)r, n);
    };
    std::string v4((const char *)s_riding, 20);
    v4 += (char)0x80;
    v4 += std::string((const char *)s_riding + RIDERSTATE_FRONT_WHEEL, 5);
    return {
        input(1, 1, 1, s_riding, RIDERSTATE_SIZE),
        input(1, 4, 1, s_crashed, RIDERSTATE_SIZE),
        input(1, 1, 3, s_riding, RIDERSTATE_SIZE),
        input(0, 1, 1, (const uint8_t *)v4.data(), RIDERSTATE_V4_SIZE),
        input(1, 1, 5, s_riding, RIDERSTATE_SIZE) + std::string((const char *)s_crashed, 39),
        input(3 | 6 << 2, 0x80, 0, s_riding, 12),
    };
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz_init(argc, argv, seeds, fuzz_generated_data());
    setup();
    return 0;
}

static int in_range(double v, double lo, double hi)
{
    return v >= lo && v <= hi; // false for NaN
}

// Everything a successful unpack sets, finite and within its range.
static void check_bike(const Bike *b)
{
    const dReal *frame = dBodyGetPosition(b->bodies[BODY_FRAME]);
    // Positions are set as floats: the edges may round out by a little.
    double s = g_terrain->size, h0 = g_terrain->min_height, e = 1e-3;
    if (!in_range(frame[0], -e, s + e) || !in_range(frame[1], h0 - e, h0 + s + e) ||
        !in_range(frame[2], -e, s + e))
        abort();
    for (dBodyID body : b->bodies) {
        const dReal *p = dBodyGetPosition(body), *q = dBodyGetQuaternion(body);
        const dReal *v = dBodyGetLinearVel(body), *w = dBodyGetAngularVel(body);
        for (int k = 0; k < 3; k++)
            if (!in_range(p[k] - frame[k], -40, 40) || !std::isfinite(v[k]) ||
                !std::isfinite(w[k]))
                abort();
        if (!in_range(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 0.999, 1.001))
            abort();
    }
    int crashed = dJointGetBody(b->joints[JOINT_RIDER], 0) == nullptr;
    if (crashed != (b->crash_timer > 0) || !in_range(b->crash_timer, 0, 128))
        abort();
    if (b->gear != bike_existing_gear(&b->model, b->gear) || !in_range(b->throttle, 0, 1) ||
        !in_range(b->foot_off_peg, 0, 1) || !in_range(b->engine_speed, 0, 3432) ||
        (crashed && b->throttle != 0))
        abort();
    for (int k = 0; k < 3; k++)
        if (!std::isfinite(b->left_foot_pos[k]) || !std::isfinite(b->right_foot_pos[k]) ||
            !std::isfinite(b->left_foot_vel[k]) || !std::isfinite(b->right_foot_vel[k]))
            abort();
}

// Unpacks, and holds the bike to the codec's promise either way.
static int apply(const uint8_t *record, int length, int version, int64_t gap)
{
    uint8_t before[RIDERSTATE_SIZE], after[RIDERSTATE_SIZE];
    riderstate_pack(s_bike, before);
    int timer = s_bike->crash_timer, gear = s_bike->gear;
    int ok = riderstate_unpack(s_bike, record, length, version, gap);
    if (ok) {
        if (length != riderstate_record_size(version))
            abort();
        check_bike(s_bike);
        return 1;
    }
    riderstate_pack(s_bike, after);
    if (memcmp(before, after, RIDERSTATE_SIZE) != 0 || timer != s_bike->crash_timer ||
        gear != s_bike->gear)
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    int version = (data[0] & 3) == 0 ? 4 : (data[0] & 3) < 3 ? 5 : data[0] >> 2;
    int64_t gap = data[1] == 0x80 ? (int64_t)1 << 40 : (int8_t)data[1];
    int flags = data[2];
    float f = data[3] / 255.0f;
    const uint8_t *record = data + 4;
    int length = (int)(size - 4 > 4096 ? 4096 : size - 4);

    place(s_bike);
    world_set_clock(flags & 1 ? 100 : 0, 0, 0);
    if (flags & 2)
        apply(s_crashed, RIDERSTATE_SIZE, 5, 1);

    if (flags & 4) {
        // Two records through the history: pushed, then sampled between.
        if (length < 2 * RIDERSTATE_SIZE)
            return 0;
        const uint8_t *a = record, *b = record + RIDERSTATE_SIZE;
        net_history_reset();
        net_history_push(5, 1000, a);
        net_history_push(5, 1010, b);
        uint8_t out[RIDERSTATE_SIZE];
        net_history_sample(5, s_bike, out, 1000 + (int)(f * 10));
        uint8_t mixed[RIDERSTATE_SIZE];
        net_state_lerp(mixed, a, b, f);
        if (riderstate_drive_crashed(mixed[RIDERSTATE_DRIVE]) &&
            mixed[RIDERSTATE_DRIVE] != a[RIDERSTATE_DRIVE])
            abort();
        int ok_a = apply(a, RIDERSTATE_SIZE, 5, 1), ok_b = apply(b, RIDERSTATE_SIZE, 5, 3);
        int ok_mixed = apply(mixed, RIDERSTATE_SIZE, 5, 2);
        if (ok_a && ok_b && !ok_mixed)
            abort();
        apply(out, RIDERSTATE_SIZE, 5, 1);
    } else {
        apply(record, length, version, gap);
    }
    dWorldStep(g_world, SIM_STEP);
    dJointGroupEmpty(g_contact_group);
    return 0;
}
