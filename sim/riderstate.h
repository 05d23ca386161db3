// The packed visible state of one bike and its rider: enough to draw it,
// hear its engine and collide with it. Demo frames, the race server's state
// entries and the snapshot history all carry it.
//
// Every multi-byte field is an unsigned little-endian fraction of its range:
// v in [lo, hi] is stored as floor((v - lo) / (hi - lo) x (2^(8n) - 1)) after
// clamping, and read back as lo + stored / (2^(8n) - 1) x (hi - lo).
// Positions span the terrain: x and z 0..size, y min_height..min_height + size.
#pragma once
#include <cstdint>

struct Bike;

constexpr int RIDERSTATE_VERSION = 5;
constexpr int RIDERSTATE_SIZE = 39;    // version 5
constexpr int RIDERSTATE_V4_SIZE = 26; // version 4, read only (old demos)

struct RiderState {
    uint8_t bytes[RIDERSTATE_SIZE];
};
static_assert(sizeof(RiderState) == RIDERSTATE_SIZE);

// Byte offsets of the version-5 fields.
constexpr int RIDERSTATE_FRAME_POS = 0;    // x, y, z: 24 bit each
constexpr int RIDERSTATE_FRAME_QUAT = 9;   // w, x, y, z: 16 bit each, -1..1
constexpr int RIDERSTATE_STEER = 17;       // -pi/4..pi/4
constexpr int RIDERSTATE_SWINGARM = 18;    // -swingarm_travel..0
constexpr int RIDERSTATE_FORK = 19;        // -fork_travel..0
constexpr int RIDERSTATE_RIDER_OFFSET = 20; // rider minus frame, 16 bit each, -16..16 ft
constexpr int RIDERSTATE_RIDER_QUAT = 26;
constexpr int RIDERSTATE_FRONT_WHEEL = 34; // -pi..pi
constexpr int RIDERSTATE_REAR_WHEEL = 35;
constexpr int RIDERSTATE_DRIVE = 36;
constexpr int RIDERSTATE_ENGINE = 37;      // 16 bit, 0..32768 RPM

// The drive byte. Riding: bits 0-2 the gear (0..6), bit 3 a foot off its peg,
// bits 4-7 the throttle in fifteenths. Crashed: bits 0-2 RIDERSTATE_CRASH_CODE,
// bit 3 clear, bits 4-7 the crash timer in 127/15-tick steps.
constexpr int RIDERSTATE_CRASH_CODE = 7;
constexpr uint8_t RIDERSTATE_FOOT_BIT = 0x08;
inline int riderstate_drive_crashed(uint8_t drive)
{
    return (drive & 7) == RIDERSTATE_CRASH_CODE;
}

// An n-byte little-endian field of a record, and its largest value.
uint32_t riderstate_field(const uint8_t *record, int offset, int bytes);
void riderstate_set_field(uint8_t *record, int offset, int bytes, uint32_t value);
inline uint32_t riderstate_field_max(int bytes)
{
    return bytes >= 4 ? 0xffffffffu : (1u << (8 * bytes)) - 1;
}

// A version-5 record of the live bike. Reads g_terrain for the position range.
void riderstate_pack(const Bike *bike, uint8_t out[RIDERSTATE_SIZE]);

// Poses all seven bodies of the bike from a record, kinematically; sets the
// crash state, gear, throttle, foot blend and engine speed. `length` must be
// the record size of `version` (4 or 5) and every field must decode to a
// valid value (unit quaternions; a crashed drive byte with its foot bit
// clear), else 0 and the bike is left as it was. `gap`: ticks since the
// previous state applied to this bike, taken in 64 bits from 32-bit network
// ticks; with gap > 0 and a positive race tick the bodies get the velocities
// of the motion since then, with gap <= 0 none. 1 on success.
int riderstate_unpack(Bike *bike, const uint8_t *record, int length, int version, int64_t gap);

// 26 for version 4, 39 for 5, 0 for any other.
int riderstate_record_size(int version);

// The rotation matrix (row-major) of a unit quaternion w, x, y, z.
void riderstate_quat_to_matrix(const float q[4], float out[3][3]);
// The world-axis rotation vector (axis x angle) carrying orientation q0 onto
// q1, over one SIM_STEP: an angular velocity. Zero when they are equal.
void riderstate_rotation_between(const float q0[4], const float q1[4], float out[3]);

// The unquantised alternative: per body position and quaternion, then the
// throttle and the engine speed in RPM, as little-endian floats. Nothing in
// the game uses it.
constexpr int RIDERSNAPSHOT_SIZE = 204;
void riderstate_snapshot_save(const Bike *bike, uint8_t out[RIDERSNAPSHOT_SIZE]);
// 0 (bike unchanged) unless the length is RIDERSNAPSHOT_SIZE, every value is
// finite and within 1e6 and every quaternion has about unit length.
int riderstate_snapshot_load(Bike *bike, const uint8_t *snapshot, int length);
