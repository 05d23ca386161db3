// Dirt roost: the particle pool, its flight and landing, and what each wheel
// throws from the tile under it.
#include "sim/roost.h"

#include <ode/ode.h>

#include <cmath>

#include "assets/mem.h"
#include "assets/mt.h"
#include "assets/vec3.h"
#include "sim/bike.h"
#include "sim/contact.h"
#include "sim/world.h"
#include "terrain/billboard.h"
#include "terrain/terrain.h"
#include "terrain/tile.h"

int g_roost_frequency = 250; // a default config's "Roost Density"
float g_erode = 0.0f;

RoostParticle g_roost_pool[ROOST_POOL_SIZE];
RoostParticle *g_roost_free;
RoostParticle *g_roost_active;

void roost_set_frequency(int percent)
{
    g_roost_frequency = percent;
}

void roost_set_erode(float share)
{
    g_erode = share;
}

namespace {

constexpr float STEP = (float)SIM_STEP;
constexpr float GRAVITY = 32.0f;
constexpr float NARROW_SPREAD = 0.049087387f; // pi/64
// Below this speed along the ground a splash has no direction.
constexpr float SPLASH_MIN_SPEED = 0.01f;

float clampf(float v, float lo, float hi)
{
    return v > lo ? (v < hi ? v : hi) : lo; // NaN: lo
}

int finite3(const float v[3])
{
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// Uniform in 0..1 from the shared generator: 24 and 31 bits of one output.
float random24()
{
    return (float)(mt_next() & 0xffffff) * (1.0f / 16777216.0f);
}

float random31()
{
    return (float)((double)(mt_next() & 0x7fffffff) * (1.0 / 2147483648.0));
}

// The sprite of a particle; NULL when the track has none of that index.
Billboard *sprite(const RoostParticle *p)
{
    return (Billboard *)mem_array_at(&g_billboards, p->billboard);
}

void hide(const RoostParticle *p)
{
    if (Billboard *b = sprite(p))
        b->texture = 0;
}

// The ground a particle's dirt stands for: the same on leaving and landing,
// so what it takes it gives back.
float dirt_height(const RoostParticle *p)
{
    return (float)p->amount * g_erode / ROOST_AMOUNT_SCALE;
}

void deposit(const RoostParticle *p)
{
    if (g_terrain->heights)
        terrain_deform(g_terrain, p->position[0], p->position[2], dirt_height(p));
}

// One tick of flight; 0 when the particle leaves the air (its sprite hidden).
int fly(RoostParticle *p)
{
    const RoostType *t = p->type;
    float drag = clampf(STEP * t->drag, 0, 1);
    for (int k = 0; k < 3; k++) {
        p->position[k] += p->velocity[k] * STEP;
        p->velocity[k] -= p->velocity[k] * drag;
    }
    p->velocity[1] -= GRAVITY * STEP;
    p->flight_ticks++;
    if (!finite3(p->position) || !finite3(p->velocity)) {
        hide(p); // nowhere to give its dirt back
        return 0;
    }
    if (Billboard *b = sprite(p)) {
        vec3_copy(b->pos, p->position);
        b->size += STEP * t->grow;
        for (int k = 0; k < 4; k++)
            b->tint[k] = (uint8_t)clampf((float)b->tint[k] + (float)t->fade[k], 0, 255);
    }
    int landed = 0;
    if (p->velocity[1] < 0 && g_terrain->heights)
        landed = terrain_height(g_terrain, p->position[0], p->position[2]) > p->position[1];
    if (!landed && p->flight_ticks <= ROOST_MAX_FLIGHT_TICKS)
        return 1;
    hide(p);
    deposit(p);
    return 0;
}

// Splash: up to both sides of the wheel's path along the ground, alternating.
void splash(const WheelContact *c, const RoostType *t, int m, float dirt)
{
    float v[3], tangent[3], side[3], v0[3], v1[3];
    const dReal *lv = dBodyGetLinearVel(c->body);
    for (int k = 0; k < 3; k++)
        v[k] = (float)lv[k];
    const float *n = c->normal;
    vec3_madd(tangent, v, -vec3_dot(v, n), n);
    float speed = vec3_length(tangent);
    if (!(speed >= SPLASH_MIN_SPEED))
        return;
    vec3_scale(tangent, tangent, 1 / speed);
    vec3_cross(side, n, tangent);
    float s = speed * 0.70710677f;
    for (int k = 0; k < 3; k++) {
        v0[k] = (n[k] + side[k]) * s;
        v1[k] = (n[k] - side[k]) * s;
    }
    for (int i = 0; i < m; i++) {
        const float *dir = ((g_sim_clock.tick ^ i) & 1) ? v1 : v0;
        float pos[3], vel[3];
        vec3_madd(pos, c->point, STEP * (float)i / (float)m, dir);
        float r[3] = {random24(), random24(), random24()};
        float scale = t->vscale * random24();
        for (int k = 0; k < 3; k++)
            vel[k] = (dir[k] + t->randomize * (r[k] - 0.5f)) * scale;
        roost_emit(pos, vel, dirt, t);
    }
}

// The spread of a roost: narrow while the tread grips (it moves with the
// wheel), widening with the wheel's spin while it slips.
float roost_spread(const WheelContact *c, const RoostType *t, float max_angle)
{
    const dReal *lv = dBodyGetLinearVel(c->body), *av = dBodyGetAngularVel(c->body);
    const float *pv = c->point_velocity;
    float along = (float)lv[0] * pv[0] + (float)lv[1] * pv[1] + (float)lv[2] * pv[2];
    float angle = NARROW_SPREAD;
    if (along < 0) {
        float w2 = (float)(av[0] * av[0] + av[1] * av[1] + av[2] * av[2]);
        float slow2 = t->slow_speed * t->slow_speed, fast2 = t->fast_speed * t->fast_speed;
        float q = fast2 == slow2 ? (w2 >= fast2 ? 1.0f : 0.0f)
                                 : clampf((w2 - slow2) / (fast2 - slow2), 0, 1);
        angle = t->slow_angle + (t->fast_angle - t->slow_angle) * q;
    }
    if (angle > max_angle)
        angle = max_angle;
    return std::isfinite(angle) ? angle : 0.0f;
}

// p turned by angle about the line through centre along the unit axis.
void turn_about(float out[3], const float p[3], const float centre[3], const float axis[3],
                float angle)
{
    float d[3], cross[3];
    vec3_sub(d, p, centre);
    vec3_cross(cross, axis, d);
    float c = std::cos(angle), s = std::sin(angle), along = vec3_dot(axis, d) * (1 - c);
    for (int k = 0; k < 3; k++)
        out[k] = centre[k] + d[k] * c + cross[k] * s + axis[k] * along;
}

// Roost: thrown off the tread behind the contact, the way the wheel spins.
void throw_roost(const WheelContact *c, const RoostType *t, int m, float dirt, float max_angle)
{
    if (!(vec3_length(c->point_velocity) >= t->slip_threshold))
        return;
    float angle = roost_spread(c, t, max_angle);
    const dReal *r = dBodyGetRotation(c->body), *centre_d = dBodyGetPosition(c->body);
    const dReal *av = dBodyGetAngularVel(c->body);
    float axle[3] = {(float)r[0], (float)r[4], (float)r[8]};
    float centre[3] = {(float)centre_d[0], (float)centre_d[1], (float)centre_d[2]};
    float spin = (float)av[0] * axle[0] + (float)av[1] * axle[1] + (float)av[2] * axle[2];
    if (spin < 0)
        angle = -angle;
    for (int i = 0; i < m; i++) {
        float at[3], pos[3], vel[3];
        turn_about(at, c->point, centre, axle, random24() * angle);
        dVector3 pv;
        dBodyGetPointVel(c->body, at[0], at[1], at[2], pv);
        for (int k = 0; k < 3; k++)
            vel[k] = (float)pv[k];
        vec3_madd(pos, at, STEP * (float)i / (float)m, vel);
        float rnd[3] = {random24(), random24(), random24()};
        for (int k = 0; k < 3; k++)
            vel[k] = (vel[k] + t->randomize * (rnd[k] - 0.5f)) * t->vscale;
        roost_emit(pos, vel, dirt, t);
    }
}

// How many particles a kind throws this tick: its count with the fraction
// taken by chance, at most n.
int throw_count(const RoostType *t, int n)
{
    float whole = std::floor(t->count), part = t->count - whole;
    float k = whole + (random31() < part ? 1.0f : 0.0f);
    return (int)clampf(k, 0, (float)n);
}

} // namespace

void roost_reset()
{
    for (int i = 0; i < ROOST_POOL_SIZE; i++) {
        RoostParticle *p = &g_roost_pool[i];
        *p = RoostParticle{};
        p->billboard = i;
        p->next = i + 1 < ROOST_POOL_SIZE ? &g_roost_pool[i + 1] : nullptr;
        hide(p);
    }
    g_roost_free = &g_roost_pool[0];
    g_roost_active = nullptr;
}

int roost_emit(const float p[3], const float v[3], float amount, const RoostType *type)
{
    RoostParticle *r = g_roost_free;
    if (!r || !type || !finite3(p) || !finite3(v))
        return 0;
    g_roost_free = r->next;
    vec3_copy(r->position, p);
    vec3_copy(r->velocity, v);
    r->amount = (uint8_t)clampf(clampf(amount, 0, ROOST_MAX_AMOUNT) * ROOST_AMOUNT_SCALE, 0, 255);
    r->type = type;
    r->flight_ticks = 0;
    if (g_terrain->heights)
        terrain_deform(g_terrain, p[0], p[2], -dirt_height(r));
    if (Billboard *b = sprite(r)) {
        vec3_copy(b->pos, p);
        b->size = type->size;
        b->texture = type->texture;
        for (int k = 0; k < 4; k++)
            b->tint[k] = type->color[k];
    }
    r->next = g_roost_active;
    g_roost_active = r;
    return 1;
}

void roost_step()
{
    RoostParticle **link = &g_roost_active;
    while (RoostParticle *p = *link) {
        if (fly(p)) {
            link = &p->next;
            continue;
        }
        *link = p->next;
        p->next = g_roost_free;
        g_roost_free = p;
    }
}

void bike_wheel_roost(WheelContact *c, int reuse, int n, float max_angle)
{
    Terrain *t = g_terrain;
    if (!t->heights)
        return;
    if (!reuse) {
        if (!contact_tire_terrain(t, c, c->point, c->normal, &c->depth)) {
            c->depth = 0;
            return;
        }
        dVector3 pv;
        dBodyGetPointVel(c->body, c->point[0], c->point[1], c->point[2], pv);
        for (int k = 0; k < 3; k++)
            c->point_velocity[k] = (float)pv[k];
    }
    if (!(c->depth > 0))
        return;
    int tile = contact_tile_under(t, c->point[0], c->point[2]);
    float dirt = std::fmin(c->depth, 0.1f);
    for (int slot = 0; slot < TILE_ROOST_MAX; slot++) {
        const RoostType *kind = &t->roost_types[tile][slot];
        if (kind->type == 0)
            break;
        int m = throw_count(kind, n);
        if (m <= 0)
            continue;
        if (kind->type == 2)
            splash(c, kind, m, dirt * kind->dig);
        else if (kind->type == 1)
            throw_roost(c, kind, m, dirt * kind->dig, max_angle);
    }
}

void bike_roost(Bike *bike, int reuse)
{
    int n = g_roost_frequency / 100;
    if ((int)(mt_next() % 100) < g_roost_frequency % 100)
        n++;
    if (n <= 0)
        return;
    bike_wheel_roost(&bike->front_contact, reuse, n, 0.3926991f);
    bike_wheel_roost(&bike->rear_contact, reuse, n, 6.2831855f);
}
