// Snapshot history: one ring of packed states per rider slot, and the blend
// of two packed states.
#include "game/snapshot.h"

#include <cmath>
#include <cstring>

SnapshotRing g_net_history[NET_SLOTS];

namespace {

int valid_slot(int slot)
{
    return slot >= 0 && slot < NET_SLOTS;
}

// A field blended on its stored integers: floor(a + f (b - a)), in range.
void lerp_field(uint8_t *out, const uint8_t *a, const uint8_t *b, int offset, int bytes, double f)
{
    double sa = riderstate_field(a, offset, bytes), sb = riderstate_field(b, offset, bytes);
    double max = riderstate_field_max(bytes);
    double v = std::floor(sa + f * (sb - sa));
    riderstate_set_field(out, offset, bytes, (uint32_t)(v < 0 ? 0 : v > max ? max : v));
}

// A quaternion: the normalised linear blend, a turned round when the two lie
// on opposite hemispheres so the blend goes the short way.
void lerp_quat(uint8_t *out, const uint8_t *a, const uint8_t *b, int offset, double f)
{
    double qa[4], qb[4], dot = 0;
    for (int i = 0; i < 4; i++) {
        qa[i] = 2 * (riderstate_field(a, offset + 2 * i, 2) / 65535.0) - 1;
        qb[i] = 2 * (riderstate_field(b, offset + 2 * i, 2) / 65535.0) - 1;
        dot += qa[i] * qb[i];
    }
    double q[4], len2 = 0;
    for (int i = 0; i < 4; i++) {
        if (dot < 0)
            qa[i] = -qa[i];
        q[i] = qa[i] + f * (qb[i] - qa[i]);
        len2 += q[i] * q[i];
    }
    double len = std::sqrt(len2);
    if (!(len > 0)) {
        memcpy(out + offset, a + offset, 8);
        return;
    }
    for (int i = 0; i < 4; i++) {
        double c = q[i] / len;
        c = c < -1 ? -1 : c > 1 ? 1 : c;
        double s = std::floor((c + 1) * 0.5 * 65535);
        riderstate_set_field(out, offset + 2 * i, 2, (uint32_t)(s > 65535 ? 65535 : s));
    }
}

// A wheel angle, a turn being the byte's whole range: up to 7/8 of a turn
// forward or 1/8 back, across the wrap.
void lerp_wheel(uint8_t *out, const uint8_t *a, const uint8_t *b, int offset, double f)
{
    const double turn = 255;
    double fa = a[offset], fb = b[offset];
    if (fb - fa > turn * 7 / 8)
        fb -= turn;
    else if (fa - fb > turn / 8)
        fa -= turn;
    double v = fa + f * (fb - fa);
    if (v < 0)
        v += turn;
    v = std::floor(v < 0 ? 0 : v > turn ? turn : v);
    out[offset] = (uint8_t)v;
}

// Gear and foot flag each blended on their own, so no blend of two riding
// bytes spells the crash code; around a crash the older byte stands.
uint8_t lerp_drive(uint8_t a, uint8_t b, double f)
{
    if (riderstate_drive_crashed(a) || riderstate_drive_crashed(b))
        return a;
    int ga = a & 7, gb = b & 7;
    int fa = (a & RIDERSTATE_FOOT_BIT) != 0, fb = (b & RIDERSTATE_FOOT_BIT) != 0;
    int gear = (int)(ga + f * (gb - ga));
    int foot = (int)(fa + f * (fb - fa));
    return (uint8_t)((a & 0xf0) | (foot ? RIDERSTATE_FOOT_BIT : 0) | gear);
}

// The rings start empty, not holding tick 0.
struct EmptyAtStart {
    EmptyAtStart() { net_history_reset(); }
} s_empty_at_start;

} // namespace

void net_history_reset()
{
    for (SnapshotRing &r : g_net_history) {
        r.head = 0;
        for (int &t : r.ticks)
            t = SNAPSHOT_EMPTY;
        memset(r.states, 0, sizeof r.states);
    }
}

void net_history_push(int slot, int tick, const uint8_t state[RIDERSTATE_SIZE])
{
    if (!valid_slot(slot) || tick < 0)
        return;
    SnapshotRing &r = g_net_history[slot];
    if (r.ticks[r.head] == tick)
        return;
    r.head = (r.head + 1) % SNAPSHOT_RING_SIZE;
    r.ticks[r.head] = tick;
    memcpy(r.states[r.head].bytes, state, RIDERSTATE_SIZE);
}

int net_history_newest_tick(int slot)
{
    return valid_slot(slot) ? g_net_history[slot].ticks[g_net_history[slot].head] : SNAPSHOT_EMPTY;
}

void net_history_sample(int slot, const Bike *live, uint8_t out[RIDERSTATE_SIZE], int wanted)
{
    auto pack_live = [&] {
        if (live)
            riderstate_pack(live, out);
        else
            memset(out, 0, RIDERSTATE_SIZE);
    };
    if (!valid_slot(slot)) {
        pack_live();
        return;
    }
    const SnapshotRing &r = g_net_history[slot];
    // A: the newest entry older than the wanted tick; B: the one after it.
    int a = r.head, steps = 0;
    while (steps < SNAPSHOT_RING_SIZE && r.ticks[a] >= wanted) {
        a = (a + SNAPSHOT_RING_SIZE - 1) % SNAPSHOT_RING_SIZE;
        steps++;
    }
    int b = steps == 0 ? a : (a + 1) % SNAPSHOT_RING_SIZE;
    int ta = r.ticks[a], tb = r.ticks[b];
    int oldest = (r.head + 1) % SNAPSHOT_RING_SIZE;
    if (steps == SNAPSHOT_RING_SIZE && r.ticks[oldest] == wanted)
        memcpy(out, r.states[oldest].bytes, RIDERSTATE_SIZE); // a full ring's oldest, exactly
    else if (steps == SNAPSHOT_RING_SIZE || (ta == SNAPSHOT_EMPTY && tb == SNAPSHOT_EMPTY))
        pack_live();
    else if (ta == SNAPSHOT_EMPTY || tb <= wanted)
        memcpy(out, r.states[b].bytes, RIDERSTATE_SIZE);
    else if (tb <= ta || wanted <= ta)
        memcpy(out, r.states[a].bytes, RIDERSTATE_SIZE);
    else
        net_state_lerp(out, r.states[a].bytes, r.states[b].bytes,
                       (float)((double)((int64_t)wanted - ta) / (double)((int64_t)tb - ta)));
}

void net_state_lerp(uint8_t out[RIDERSTATE_SIZE], const uint8_t a[RIDERSTATE_SIZE],
                    const uint8_t b[RIDERSTATE_SIZE], float f)
{
    double t = std::isnan(f) ? 0 : f < 0 ? 0 : f > 1 ? 1 : f;
    uint8_t r[RIDERSTATE_SIZE];
    for (int k = 0; k < 3; k++)
        lerp_field(r, a, b, RIDERSTATE_FRAME_POS + 3 * k, 3, t);
    lerp_quat(r, a, b, RIDERSTATE_FRAME_QUAT, t);
    lerp_field(r, a, b, RIDERSTATE_STEER, 1, t);
    lerp_field(r, a, b, RIDERSTATE_SWINGARM, 1, t);
    lerp_field(r, a, b, RIDERSTATE_FORK, 1, t);
    for (int k = 0; k < 3; k++)
        lerp_field(r, a, b, RIDERSTATE_RIDER_OFFSET + 2 * k, 2, t);
    lerp_quat(r, a, b, RIDERSTATE_RIDER_QUAT, t);
    lerp_wheel(r, a, b, RIDERSTATE_FRONT_WHEEL, t);
    lerp_wheel(r, a, b, RIDERSTATE_REAR_WHEEL, t);
    r[RIDERSTATE_DRIVE] = lerp_drive(a[RIDERSTATE_DRIVE], b[RIDERSTATE_DRIVE], t);
    lerp_field(r, a, b, RIDERSTATE_ENGINE, 2, t);
    memcpy(out, r, RIDERSTATE_SIZE); // out may be a or b
}
