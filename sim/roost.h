// Dirt roost: the particles wheels throw, and the ruts they leave.
//
// A fixed pool of particles, each either free or flying, and each owning the
// billboard of its own index (the first BILLBOARD_ROOST_COUNT billboards,
// which track load makes hidden): a flying particle moves and shows its
// sprite, a free one hides it. The dirt a particle carries is taken out of
// the ground where it starts and given back where it lands, scaled by
// g_erode.
#pragma once
#include <cstdint>

struct Bike;
struct RoostType;
struct WheelContact;

// Roost tries per wheel per tick, in percent, 0..1000 ("Roost Density",
// "--roostfrequency").
extern int g_roost_frequency;
void roost_set_frequency(int percent);
// How much of the dirt a particle carries leaves and returns to the ground,
// 0..1 ("--erode").
extern float g_erode;
void roost_set_erode(float share);

constexpr int ROOST_POOL_SIZE = 2000;
// A particle still flying after this long is retired, so the pool never
// drains (30 s).
constexpr int ROOST_MAX_FLIGHT_TICKS = 30 * 128;
// The most dirt one particle carries, ft, and the scale of its amount byte.
constexpr float ROOST_MAX_AMOUNT = 0.25f;
constexpr float ROOST_AMOUNT_SCALE = 1020.0f;

struct RoostParticle {
    float position[3];     // ft
    float velocity[3];     // ft/s
    int32_t billboard;     // index of its sprite in g_billboards
    uint8_t amount;        // dirt carried, ft x ROOST_AMOUNT_SCALE
    const RoostType *type; // the kind that threw it
    RoostParticle *next;   // in the list it is in
    int32_t flight_ticks;  // since it was thrown
};

// Every particle is in exactly one of the two lists. Both are empty until the
// first roost_reset.
extern RoostParticle g_roost_pool[ROOST_POOL_SIZE];
extern RoostParticle *g_roost_free;   // head of the free list
extern RoostParticle *g_roost_active; // head of the flying list

// Race set-up: every particle free, in index order, and every sprite hidden.
void roost_reset();
// Throws one particle from p with velocity v carrying `amount` ft of dirt
// (clamped to 0..ROOST_MAX_AMOUNT), lowering the ground there. 0 when the
// pool is empty or p or v is not finite: then nothing happens.
int roost_emit(const float p[3], const float v[3], float amount, const RoostType *type);
// One tick of every flying particle: flight under drag and gravity, the
// sprite grown and faded, and a falling particle below the ground lands,
// giving its dirt back and going free. One with a position or velocity that
// is not finite, or flying longer than ROOST_MAX_FLIGHT_TICKS, is retired
// (a finite one still gives its dirt back where it is). The tick calls it
// after the world step.
void roost_step();
// The roost of one wheel for this tick, up to n particles per roost kind of
// the tile under it, spread by at most max_angle radians. Without reuse the
// wheel's ground contact is found here first (for riders the collision pass
// skipped).
void bike_wheel_roost(WheelContact *contact, int reuse, int n, float max_angle);
// Both wheels of a bike; the tick calls it before the world step for every
// occupied slot, reuse 1 for bikes not driven remotely.
void bike_roost(Bike *bike, int reuse);
