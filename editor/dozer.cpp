// The earth-mover vehicle and the ground work of its blade.
#include "editor/dozer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "assets/vec3.h"
#include "editor/heights.h"
#include "editor/tiles.h"
#include "sim/contact.h"
#include "sim/world.h"
#include "terrain/ground.h"
#include "terrain/terrain.h"

// Builds an earth mover out of physics bodies and lets its blade reshape the terrain's height
// grid. Creation joins a chassis to its wheels with motored hinges; the setters store steering and
// blade wishes, and setting the speed passes them on to the motors. The blade step eases the
// blade's height toward its target. The tool step makes the wheel contacts, places the blade in
// the world and then smooths, fills or cuts the grid points near it. Height changes are gathered
// in s_work, whose box is relit once when the step ends.
Dozer *g_dozer;

constexpr float CHASSIS_MASS = 7.8125f; // slugs
constexpr float CHASSIS_SIZE[3] = {10, 5, 10};
constexpr float CHASSIS_Y = 2;
// Equal to the wheel radius, so in the rest pose the wheels just touch height 0.
constexpr float WHEEL_Y = 1;
constexpr float WHEEL_RADIUS = 1;
constexpr float MOTOR_FORCE = 10000;
// Traction along the rolling direction; less across it, so the differential
// can skid the vehicle round.
constexpr float WHEEL_MU_ROLL = 1.0f;
constexpr float WHEEL_MU_SIDE = 0.5f;
// The blade: 12 ft across, 7 ft ahead of the chassis centre and 2 ft below
// it, raised 1.5 ft per unit of lift.
constexpr float BLADE_HALF_WIDTH = 6;
constexpr float BLADE_AHEAD = 7;
constexpr float BLADE_BELOW = 2;
constexpr float BLADE_LIFT = 1.5f;
constexpr float SMOOTH_NEAR = 0.5f;
constexpr int SMOOTH_HALF = 10; // the 21 x 21 block

// Grid points changed by the step under way.
static struct {
    // Lowest i, lowest j, highest i, highest j, all inclusive; meaningful only while changed is
    // set.
    int box[4];
    int changed;
} s_work;

// Chassis-relative rest position. Even wheels are on the -x side, odd ones on +x, in pairs along
// z. Wheel 3 is on axle 1: x = 5 and z = (1/3 - 0.5) * 10, about -1.67.
static void wheel_pose(int w, float out[3])
{
    int axle = w / 2;
    out[0] = (w & 1) ? CHASSIS_SIZE[0] / 2 : -CHASSIS_SIZE[0] / 2;
    out[1] = WHEEL_Y;
    out[2] = ((float)axle / 3 - 0.5f) * CHASSIS_SIZE[2];
}

static void body_rest(dBodyID b, const float pos[3])
{
    // ODE rotations are three rows of four, the fourth number of each row being padding.
    static const dReal identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    dBodySetPosition(b, pos[0], pos[1], pos[2]);
    dBodySetRotation(b, identity);
    dBodySetLinearVel(b, 0, 0, 0);
    dBodySetAngularVel(b, 0, 0, 0);
}

static void wheel_motor(Dozer *d, int w, float speed)
{
    // The two sides differ by twice the differential: speed 4 and differential 1 drive the even
    // wheels at 3 and the odd ones at 5.
    float v = (w & 1) ? speed + d->differential : speed - d->differential;
    dJointSetHingeParam(d->hinges[w], dParamVel, v);
    // An ODE hinge motor acts only with a force limit above zero. With it set, a speed of 0 holds
    // the wheels still instead of letting them roll freely.
    dJointSetHingeParam(d->hinges[w], dParamFMax, MOTOR_FORCE);
}

Dozer *dozer_create()
{
    if (!g_world)
        return NULL;
    Dozer *d = (Dozer *)calloc(1, sizeof(Dozer));
    if (!d)
        return NULL;
    d->chassis = dBodyCreate(g_world);
    dMass mass;
    dMassSetBoxTotal(&mass, CHASSIS_MASS, CHASSIS_SIZE[0], CHASSIS_SIZE[1], CHASSIS_SIZE[2]);
    dBodySetMass(d->chassis, &mass);
    for (int w = 0; w < DOZER_WHEELS; w++) {
        d->wheels[w] = dBodyCreate(g_world);
        d->hinges[w] = dJointCreateHinge(g_world, 0);
    }
    // The bodies must be in their rest pose before the hinges are attached, since ODE takes
    // anchors and axes in world coordinates and stores them relative to where the bodies are at
    // that moment.
    dozer_reset_pose(d);
    for (int w = 0; w < DOZER_WHEELS; w++) {
        float p[3];
        wheel_pose(w, p);
        // Wheel first: a positive speed turns it forward, toward the blade.
        dJointAttach(d->hinges[w], d->wheels[w], d->chassis);
        dJointSetHingeAnchor(d->hinges[w], p[0], p[1], p[2]);
        dJointSetHingeAxis(d->hinges[w], 1, 0, 0);
        wheel_motor(d, w, 0);
    }
    return d;
}

void dozer_destroy(Dozer *d)
{
    if (!d)
        return;
    for (int w = 0; w < DOZER_WHEELS; w++) {
        dJointDestroy(d->hinges[w]);
        dBodyDestroy(d->wheels[w]);
    }
    dBodyDestroy(d->chassis);
    // The global pointer is cleared when it names this vehicle, so it cannot be left pointing at
    // freed memory.
    if (g_dozer == d)
        g_dozer = NULL;
    free(d);
}

// Puts every body back at the world origin, level and at rest; dozer_move can then carry the whole
// to its place. The hinge motors keep their last speed until dozer_set_speed is called.
void dozer_reset_pose(Dozer *d)
{
    const float chassis[3] = {0, CHASSIS_Y, 0};
    body_rest(d->chassis, chassis);
    for (int w = 0; w < DOZER_WHEELS; w++) {
        float p[3];
        wheel_pose(w, p);
        body_rest(d->wheels[w], p);
    }
    d->blade_height = 0.5f;
    d->differential = 0;
    d->blade_target = 0.5f;
    d->blade_rate = 0;
    d->mode = 0;
}

static void body_move(dBodyID b, float dx, float dy, float dz)
{
    const dReal *p = dBodyGetPosition(b);
    dBodySetPosition(b, p[0] + dx, p[1] + dy, p[2] + dz);
}

// Chassis and wheels shift by the same amount, so the hinges are not pulled apart.
void dozer_move(Dozer *d, float dx, float dy, float dz)
{
    body_move(d->chassis, dx, dy, dz);
    for (dBodyID w : d->wheels)
        body_move(w, dx, dy, dz);
}

// Also the point where a stored differential reaches the motors. Infinite or NaN speeds are
// dropped before they can enter the physics.
void dozer_set_speed(Dozer *d, float speed)
{
    if (!std::isfinite(speed))
        return;
    for (int w = 0; w < DOZER_WHEELS; w++)
        wheel_motor(d, w, speed);
}

// Only stored here; the wheels feel it at the next dozer_set_speed.
void dozer_set_steer(Dozer *d, float differential)
{
    if (std::isfinite(differential))
        d->differential = differential;
}

void dozer_set_blade_target(Dozer *d, float h)
{
    if (std::isfinite(h))
        d->blade_target = h;
}

void dozer_set_blade_rate(Dozer *d, float rate)
{
    if (std::isfinite(rate))
        d->blade_rate = rate;
}

void dozer_set_mode(Dozer *d, int mode) { d->mode = mode; }

dBodyID dozer_body(const Dozer *d) { return d->chassis; }

void dozer_blade_step(Dozer *d)
{
    const dReal *v = dBodyGetLinearVel(d->chassis);
    float speed = (float)std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // The blade's travel depends on the ground covered in the step, so a standing vehicle's blade
    // does not move toward its target. At speed 14, a step of 0.01 and target 1, f is 0.02 and the
    // blade may move 0.01.
    float f = speed * (float)SIM_STEP * d->blade_target / 7;
    float step = std::fabs(f / 2);
    float gap = d->blade_target - d->blade_height;
    // Limited to the remaining gap, so the blade stops on the target instead of swinging past it.
    d->blade_height += gap > 0 ? std::min(step, gap) : std::max(-step, gap);
    // A rate works on top of the target motion and also when standing still; only this path holds
    // the height to -1..1.
    if (d->blade_rate != 0)
        d->blade_height = std::clamp(d->blade_height + (float)SIM_STEP * d->blade_rate, -1.0f, 1.0f);
}

// A chassis-local point in the world.
static void chassis_point(const Dozer *d, float x, float y, float z, float out[3])
{
    dVector3 w;
    dBodyGetRelPointPos(d->chassis, x, y, z, w);
    out[0] = (float)w[0], out[1] = (float)w[1], out[2] = (float)w[2];
}

void dozer_blade_segment(const Dozer *d, float a[3], float b[3])
{
    // Lift -1 puts the blade 3.5 below the chassis centre, lift 1 puts it 0.5 below. The ends are
    // chassis-local, so the blade tilts and turns with the vehicle.
    float y = -BLADE_BELOW + BLADE_LIFT * d->blade_height;
    chassis_point(d, -BLADE_HALF_WIDTH, y, BLADE_AHEAD, a);
    chassis_point(d, BLADE_HALF_WIDTH, y, BLADE_AHEAD, b);
}

static void wheel_contacts(Dozer *d)
{
    dVector3 axle;
    // The chassis's x axis is the axle direction of all wheels; the contacts need it to tell
    // rolling from sideways slip.
    dBodyVectorToWorld(d->chassis, 1, 0, 0, axle);
    const float dir[3] = {(float)axle[0], (float)axle[1], (float)axle[2]};
    for (dBodyID w : d->wheels) {
        const dReal *p = dBodyGetPosition(w);
        const float centre[3] = {(float)p[0], (float)p[1], (float)p[2]};
        contact_sphere_terrain_aniso(g_terrain, centre, WHEEL_RADIUS, WHEEL_MU_ROLL, WHEEL_MU_SIDE,
                                     dir, w);
    }
}

static void work_add(int i, int j)
{
    // The first point of a step replaces the box left by an earlier one; later points widen it.
    // Points (5, 9) and (7, 4) give 5, 4, 7, 9.
    if (!s_work.changed) {
        s_work.box[0] = s_work.box[2] = i;
        s_work.box[1] = s_work.box[3] = j;
        s_work.changed = 1;
        return;
    }
    s_work.box[0] = std::min(s_work.box[0], i);
    s_work.box[1] = std::min(s_work.box[1], j);
    s_work.box[2] = std::max(s_work.box[2], i);
    s_work.box[3] = std::max(s_work.box[3], j);
}

// Rows run along i, one row per j. There is no range check, so callers must pass a point on the
// grid.
static float height_of(const Terrain *t, int i, int j)
{
    return t->heights[(size_t)j * t->side + i];
}

// The way the blade changes ground: only a write that succeeded widens the box to relight, and the
// result lets callers skip painting or pushing dirt for a refused one.
static int height_set(Terrain *t, int i, int j, float v)
{
    if (!editor_height_write(t, i, j, v))
        return 0;
    work_add(i, j);
    return 1;
}

// The step toward the lower of the two neighbours in direction's sense;
// 0 when neither lies on the grid.
static int downhill_next(const Terrain *t, int i, int j, int sx, int sz, int *ni, int *nj)
{
    int side = t->side, found = 0;
    float best = 0;
    const int cand[2][2] = {{i + sx, j}, {i, j + sz}};
    for (int c = 0; c < 2; c++) {
        int ci = cand[c][0], cj = cand[c][1];
        // A sense of 0 would make the candidate the point itself, so that axis is skipped.
        if ((c == 0 ? sx : sz) == 0 || ci < 0 || cj < 0 || ci >= side || cj >= side)
            continue;
        float h = height_of(t, ci, cj);
        // On equal heights the x neighbour stays chosen, as it is looked at first.
        if (!found || h < best)
            *ni = ci, *nj = cj, best = h, found = 1;
    }
    return found;
}

// The direction's x and z sense on the grid, to the nearest of eight
// compass points: a vehicle a hair off straight still pushes straight.
static void compass_sense(const float direction[3], int *sx, int *sz)
{
    constexpr float TAN_22_5 = 0.41421356f;
    // An axis counts when its share exceeds tan 22.5 degrees of the other. Direction (0.3, 0,
    // 0.95) has 0.3 below 0.39 and gives (0, 1), straight along z; (0.5, 0, 0.87) passes both
    // tests and gives the diagonal (1, 1). A zero direction gives (0, 0).
    float ax = std::fabs(direction[0]), az = std::fabs(direction[2]);
    *sx = ax > TAN_22_5 * az ? (direction[0] > 0 ? 1 : -1) : 0;
    *sz = az > TAN_22_5 * ax ? (direction[2] > 0 ? 1 : -1) : 0;
}

// Lays a height of dirt from (i, j) onward, each point passing on what would pile too steeply over
// the next. With first 0 the starting point gets nothing and hands on the full amount. Returns the
// summed height actually laid, which is 0 for a start off the grid or frozen terrain.
float dozer_dirt_slide(Terrain *t, int i, int j, const float direction[3], float amount,
                       int first)
{
    // Written as a negated comparison so that a NaN amount is refused too.
    if (!t || !t->heights || t->frozen || !(amount > 0) || !std::isfinite(amount))
        return 0;
    int side = t->side;
    if (i < 0 || j < 0 || i >= side || j >= side)
        return 0;
    int sx, sz;
    compass_sense(direction, &sx, &sz);
    float step_max = 0.5f * t->cell_size, laid = 0;
    // Each point keeps at most a half-cell step over the next, so dirt
    // travels at most across the grid.
    for (int n = 0; n < 2 * side && amount > 0; n++) {
        // Each hop moves one cell along one axis and never back, so a path is shorter than twice
        // the grid's side and the loop limit does not cut it off.
        int ni, nj;
        float h = height_of(t, i, j);
        if (!downhill_next(t, i, j, sx, sz, &ni, &nj)) {
            // With nowhere further to go, all the remaining dirt is dropped here, unless this is a
            // start that was to be left out.
            if (first || n > 0) {
                height_set(t, i, j, h + amount);
                laid += amount;
            }
            break;
        }
        float next = height_of(t, ni, nj);
        float keep = amount;
        // With a cell of 4 the allowed step is 2. At h = 10, next = 9 and amount 3, the pile would
        // stand 4 over the next point, so 1 stays and 2 moves on. Ground already steeper than that
        // keeps nothing.
        if (h + amount - next > step_max)
            keep = std::clamp(next + step_max - h, 0.0f, amount);
        if (!first && n == 0)
            keep = 0;
        if (keep > 0 && height_set(t, i, j, h + keep))
            laid += keep;
        amount -= keep;
        i = ni, j = nj;
    }
    return laid;
}

int dozer_tile_match(const Terrain *t, const int corners[4])
{
    return editor_tile_match(t, corners);
}

void dozer_tile_paint(Terrain *t, int x, int z, int tile)
{
    // The range is checked first because the tile then indexes tile_transition.
    if (tile < 0 || tile >= t->tile_count || t->tile_transition[tile] < 0)
        return;
    // The painted tile's material: its corner of the lowest bit (a pure
    // tile's only one).
    editor_tile_paint_cell(t, x, z, tile, editor_tile_corner(t->tile_transition[tile], 1));
}

// Closest point of segment a..b to the vertical line through (x, z), and the
// horizontal distance to it.
static float segment_column(const float a[3], const float b[3], float x, float z, float c[3])
{
    float ux = b[0] - a[0], uz = b[2] - a[2];
    float len2 = ux * ux + uz * uz;
    // A blade standing on end has almost no length seen from above; its first end is used then,
    // avoiding a division by nearly zero.
    float s = len2 > 1e-12f ? ((x - a[0]) * ux + (z - a[2]) * uz) / len2 : 0;
    s = std::clamp(s, 0.0f, 1.0f);
    for (int k = 0; k < 3; k++)
        c[k] = a[k] + s * (b[k] - a[k]);
    // For a = (0, 2, 0), b = (12, 4, 0) and the column at (3, 1), s is 0.25, c is (3, 2.5, 0) and
    // the distance is 1. c[1] is the blade axis's height at that column.
    return std::hypot(x - c[0], z - c[2]);
}

// Distance from p to segment a..b.
static float segment_distance(const float a[3], const float b[3], const float p[3])
{
    float u[3], w[3], c[3];
    vec3_sub(u, b, a);
    vec3_sub(w, p, a);
    float len2 = vec3_dot(u, u);
    // Held to 0..1 so that points past an end measure to that end; a segment of no length is
    // treated as its first point.
    float s = len2 > 1e-12f ? std::clamp(vec3_dot(w, u) / len2, 0.0f, 1.0f) : 0;
    vec3_madd(c, a, s, u);
    float dv[3];
    vec3_sub(dv, p, c);
    return vec3_length(dv);
}

// An inclusive range of grid points, i along x and j along z.
struct BladeBox {
    int i0, j0, i1, j1;
};

// Finds the grid points within reach of the blade seen from above. Low edges round up and high
// edges down: with cell 4, a span of 5 to 13 covers points 2 and 3. Returns 0 when no grid point
// is left.
static int blade_box(const Terrain *t, const float a[3], const float b[3], float reach,
                     BladeBox *box)
{
    float cell = t->cell_size;
    float lo_x = std::min(a[0], b[0]) - reach, hi_x = std::max(a[0], b[0]) + reach;
    float lo_z = std::min(a[2], b[2]) - reach, hi_z = std::max(a[2], b[2]) + reach;
    float top = (float)(t->side - 1);
    // Clamped in float first: a vehicle far off the map gives no box.
    box->i0 = (int)std::ceil(std::clamp(lo_x / cell, -1.0f, top + 1));
    box->i1 = (int)std::floor(std::clamp(hi_x / cell, -1.0f, top + 1));
    box->j0 = (int)std::ceil(std::clamp(lo_z / cell, -1.0f, top + 1));
    box->j1 = (int)std::floor(std::clamp(hi_z / cell, -1.0f, top + 1));
    // A blade wholly off one side ends with its low index above its high one, for example 0 and
    // -1, which the last line reports as empty.
    box->i0 = std::max(box->i0, 0), box->j0 = std::max(box->j0, 0);
    box->i1 = std::min(box->i1, t->side - 1), box->j1 = std::min(box->j1, t->side - 1);
    return box->i0 <= box->i1 && box->j0 <= box->j1;
}

// Mean of the 21 x 21 block around (i, j), held to the grid, over the
// ground as it was before the step (so the order of the points is no matter).
static float block_mean(const Terrain *t, const std::vector<float> &before, const BladeBox &w,
                        int i, int j)
{
    int side = t->side, width = w.i1 - w.i0 + 1;
    int i0 = std::max(0, i - SMOOTH_HALF), i1 = std::min(side - 1, i + SMOOTH_HALF);
    int j0 = std::max(0, j - SMOOTH_HALF), j1 = std::min(side - 1, j + SMOOTH_HALF);
    double sum = 0;
    // The copied heights start at w's corner, so w must contain the whole clamped block. In a grid
    // corner the block shrinks to 11 x 11, and the divisor shrinks with it.
    for (int q = j0; q <= j1; q++)
        for (int p = i0; p <= i1; p++)
            sum += before[(size_t)(q - w.j0) * width + (p - w.i0)];
    return (float)(sum / ((i1 - i0 + 1) * (j1 - j0 + 1)));
}

static void blade_smooth(Terrain *t, const float a[3], const float b[3], const BladeBox &box)
{
    int side = t->side;
    // The box widened by half a block on each side, so that every mean taken below finds its
    // heights in the copy.
    BladeBox w = {std::max(0, box.i0 - SMOOTH_HALF), std::max(0, box.j0 - SMOOTH_HALF),
                  std::min(side - 1, box.i1 + SMOOTH_HALF), std::min(side - 1, box.j1 + SMOOTH_HALF)};
    std::vector<float> before;
    before.reserve((size_t)(w.i1 - w.i0 + 1) * (w.j1 - w.j0 + 1));
    for (int j = w.j0; j <= w.j1; j++)
        for (int i = w.i0; i <= w.i1; i++)
            before.push_back(height_of(t, i, j));
    float cell = t->cell_size;
    for (int j = box.j0; j <= box.j1; j++)
        for (int i = box.i0; i <= box.i1; i++) {
            const float p[3] = {i * cell, height_of(t, i, j), j * cell};
            // Measured from the blade's surface, not its axis. Each point is written at most once,
            // so the height tested is still the one from before the step.
            if (segment_distance(a, b, p) - DOZER_BLADE_RADIUS <= SMOOTH_NEAR)
                height_set(t, i, j, block_mean(t, before, w, i, j));
        }
}

static void blade_cut_fill(Dozer *d, Terrain *t, const float a[3], const float b[3],
                           const BladeBox &box)
{
    dVector3 fw;
    dBodyVectorToWorld(d->chassis, 0, 0, 1, fw);
    // Flattened to the ground plane without being stretched back to unit length, so it is shorter
    // when the vehicle is pitched.
    const float ahead[3] = {(float)fw[0], 0, (float)fw[2]};
    float cell = t->cell_size, r = DOZER_BLADE_RADIUS;
    for (int j = box.j0; j <= box.j1; j++)
        for (int i = box.i0; i <= box.i1; i++) {
            float c[3];
            float dh = segment_column(a, b, i * cell, j * cell, c);
            // Also keeps the square root below from taking a negative number.
            if (dh >= r)
                continue;
            float h = height_of(t, i, j);
            if (d->mode == DOZER_FILL) {
                // Up to the blade's edge, not its round side: the side would
                // fill each point to near the axis as the blade arrives.
                float edge = c[1] - r;
                // With the axis at 5 and a radius of 2 the edge is 3, so ground at 1 receives 2,
                // part of which may slide ahead. The cell is painted only if some dirt was laid.
                if (h < edge && dozer_dirt_slide(t, i, j, ahead, edge - h, 1) > 0)
                    dozer_tile_paint(t, i / 2, j / 2, 0);
                continue;
            }
            // The underside of the blade's cylinder over this point: with radius 1 and dh 0.6 it
            // lies 0.8 below the axis.
            float bottom = c[1] - std::sqrt(r * r - dh * dh);
            // Cutting only lowers ground. Where it is low enough already, or the write is refused,
            // nothing is painted or pushed.
            if (h <= bottom || !height_set(t, i, j, bottom))
                continue;
            // A tile cell spans two height steps each way, so height point 7 falls in cell 3.
            dozer_tile_paint(t, i / 2, j / 2, 0);
            if (d->mode == DOZER_CUT_PUSH) {
                // Pushed off the blade's front, beyond its cylinder.
                float reach = r + cell;
                // Rounded to the nearest grid point. If that lies off the grid, the slide lays
                // nothing and the cut dirt is gone.
                int pi = (int)std::lround((c[0] + ahead[0] * reach) / cell);
                int pj = (int)std::lround((c[2] + ahead[2] * reach) / cell);
                dozer_dirt_slide(t, pi, pj, ahead, h - bottom, 1);
            }
        }
}

void dozer_tool_step(Dozer *d)
{
    Terrain *t = g_terrain;
    if (!d || !t || !t->heights)
        return;
    // Comes before the frozen test, so the vehicle still stands and drives on terrain whose
    // heights may not change.
    wheel_contacts(d);
    float a[3], b[3];
    dozer_blade_segment(d, a, b);
    BladeBox box;
    // Cleared before any ground work, so the relight below covers this step's points alone.
    s_work.changed = 0;
    if (t->frozen || !blade_box(t, a, b, DOZER_BLADE_RADIUS + SMOOTH_NEAR, &box))
        return;
    if (d->mode == DOZER_SMOOTH)
        blade_smooth(t, a, b, box);
    else
        blade_cut_fill(d, t, a, b, box);
    if (!s_work.changed)
        return;
    // Done once for the whole changed box, after all heights are final, instead of point by point.
    ground_relight(t, s_work.box[0], s_work.box[1], s_work.box[2], s_work.box[3]);
    t->lod_request++;
}
