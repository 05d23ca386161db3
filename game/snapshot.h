// The recent states of every rider slot in a network race, so that a
// watching client can show every rider a second in the past and a connected
// client can record a demo from the same delayed view. States arrive
// irregularly; sampling blends the two stored around the wanted tick, field
// by field on the packed records.
#pragma once
#include <cstdint>

#include "game/netmsg.h"
#include "sim/riderstate.h"

struct Bike;

// The network carries rider states opaque; both sides must agree on the size.
static_assert(NET_STATE_BYTES == RIDERSTATE_SIZE);

constexpr int SNAPSHOT_RING_SIZE = 128;
constexpr int SNAPSHOT_EMPTY = -1; // the tick of an empty entry

// The last 128 distinct ticks of one slot, newest at head. Only version-5
// states enter it.
struct SnapshotRing {
    int head;
    int ticks[SNAPSHOT_RING_SIZE];
    RiderState states[SNAPSHOT_RING_SIZE];
};
extern SnapshotRing g_net_history[NET_SLOTS];

// Empties every ring: head 0, every tick SNAPSHOT_EMPTY. A connection's start.
void net_history_reset();
// Stores the slot's state of a tick, ticks given in increasing order; a tick
// equal to the newest entry's changes nothing, nor does a slot outside
// 0..39 or a negative tick.
void net_history_push(int slot, int tick, const uint8_t state[RIDERSTATE_SIZE]);
// The tick of the slot's newest entry, SNAPSHOT_EMPTY when none.
int net_history_newest_tick(int slot);
// The state at the wanted tick: a stored state, or the blend of the two
// around it. With nothing stored around it (an empty ring, or a full ring
// wholly newer than the wanted tick): the live bike packed, or zeros without
// a bike. The caller passes the slot's bike.
void net_history_sample(int slot, const Bike *live, uint8_t out[RIDERSTATE_SIZE], int wanted);
// The field-wise blend of two states, a at f = 0 and b at f = 1 (f held to
// 0..1). Orientations blend the short way round, wheel angles across their
// wrap; a crashed drive byte is never made up by blending: while either
// state is crashed the drive byte is a's.
void net_state_lerp(uint8_t out[RIDERSTATE_SIZE], const uint8_t a[RIDERSTATE_SIZE],
                    const uint8_t b[RIDERSTATE_SIZE], float f);
