// The rider view, the chase and trackside cameras, and the terrain clearance.
#include "game/camera.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "assets/camera.h"
#include "assets/scalar.h"
#include "assets/vec3.h"
#include "game/cmdline.h"
#include "game/config.h"
#include "game/frame.h"
#include "game/race.h"
#include "game/scene.h"
#include "sim/bike.h"
#include "terrain/terrain.h"

// Builds an eye point and a rotation for each of three views and hands them to scene_render. The
// rider view follows the rider's body, the chase view trails the frame along a remembered ground
// direction, and the trackside view flies freely or turns to follow a bike. The control and step
// functions change the stored camera state, which the render functions then read. Rotations hold
// right, up and backward as columns, so a camera looks along its negative z axis.
TracksideCamera g_trackside_camera;
ChaseCamera g_chase_camera = {0, 10, 5};
float g_chase_center[3] = {CAMERA_CHASE_CENTER_DEFAULT[0], CAMERA_CHASE_CENTER_DEFAULT[1],
                           CAMERA_CHASE_CENTER_DEFAULT[2]};

constexpr float PI = (float)M_PI;
constexpr float STEP = (float)SIM_STEP;

// The last chase direction that had a length (x, z).
static float s_chase_dir[2] = {0, -1};

// A centre with a non-finite coordinate is refused and the old one kept, since the chase eye and
// its aim are both computed from this point.
int camera_set_chase_center(const float p[3])
{
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
        return 0;
    vec3_copy(g_chase_center, p);
    return 1;
}

void camera_reset()
{
    vec3_copy(g_chase_center, CAMERA_CHASE_CENTER_DEFAULT);
    g_chase_camera = {0, 10, 5};
    g_trackside_camera = TracksideCamera{};
    // The remembered direction is reset too; otherwise the next chase view without a usable
    // direction would start from the old one.
    s_chase_dir[0] = 0, s_chase_dir[1] = -1;
}

static float wrap_pi(float a)
{
    if (!std::isfinite(a))
        return 0;
    // Takes the nearest equivalent angle: 3 pi / 2 becomes -pi / 2.
    a = std::remainder(a, 2 * PI);
    return a;
}

// ---- Clearance ----

float camera_clearance_height(const Terrain *t, float x, float z, float r)
{
    // -FLT_MAX stands for "no ground", which keep_above_ground tests for. The negated comparison
    // also catches a NaN cell size.
    if (!t || !t->heights || t->side <= 0 || !(t->cell_size > 0) || !std::isfinite(x) ||
        !std::isfinite(z))
        return -FLT_MAX;
    if (!(r >= 0) || !std::isfinite(r))
        r = 0;
    double c = t->cell_size;
    int side = t->side;
    // Far from the field every vertex reads the edge: the loop stays within
    // a frame around it.
    auto index = [side](double v) {
        // Limiting the value before the cast matters, as converting a double beyond the int range
        // is undefined.
        return v < -side ? -side : v > 2.0 * side ? 2 * side : (int)v;
    };
    int j0 = index(std::floor((x - r) / c)), j1 = index(std::ceil((x + r) / c));
    int i0 = index(std::floor((z - r) / c)), i1 = index(std::ceil((z + r) / c));
    double r2 = (double)r * r, outer = ((double)r + c) * ((double)r + c);
    double sum = 0, weights = 0;
    for (int i = i0; i <= i1; i++)
        for (int j = j0; j <= j1; j++) {
            double dx = j * c - x, dz = i * c - z, q = dx * dx + dz * dz;
            // Vertices within r count fully, then the weight falls to 0 over one more cell: with r
            // = 10 and cells of 1, a vertex at 10.5 weighs 0.5. With r = 0 only vertices less than
            // a cell away count.
            double w = q < r2 ? 1 : q < outer ? (r + c - std::sqrt(q)) / c : 0;
            if (w <= 0)
                continue;
            sum += w * t->heights[terrain_clamp_index(i, side) * side + terrain_clamp_index(j, side)];
            weights += w;
        }
    if (weights > 0)
        return (float)(sum / weights);
    // Reached when the point lies so far outside the limited frame that no vertex gets weight; the
    // nearest edge height serves instead.
    return t->heights[terrain_clamp_index(i0, side) * side + terrain_clamp_index(j0, side)];
}

// y raised to the clearance at its (x, z) plus `above`.
static void keep_above_ground(float p[3], float above)
{
    // Averages the ground over a radius of 10; the point is only ever raised, never lowered.
    float ground = camera_clearance_height(g_terrain, p[0], p[2], 10);
    if (ground > -FLT_MAX && ground + above > p[1])
        p[1] = ground + above;
}

// ---- Rotations ----

static void set_columns(float R[9], const float x[3], const float y[3], const float z[3])
{
    for (int i = 0; i < 3; i++) {
        R[3 * i] = x[i];
        R[3 * i + 1] = y[i];
        R[3 * i + 2] = z[i];
    }
}

// Fails, leaving R untouched, when forward has no length or is vertical, because its cross product
// with up then has no direction.
int camera_look_rotation(const float forward[3], float R[9])
{
    float z[3] = {-forward[0], -forward[1], -forward[2]}, x[3], y[3];
    const float up[3] = {0, 1, 0};
    if (!vec3_normalize(z))
        return 0;
    vec3_cross(x, up, z);
    if (!vec3_normalize(x))
        return 0;
    vec3_cross(y, z, x);
    set_columns(R, x, y, z);
    return 1;
}

// Takes the sideways axis from yaw alone, so it also works looking straight up or down. Yaw 0 and
// pitch 0 look along +z.
void camera_yaw_pitch_rotation(float yaw, float pitch, float R[9])
{
    float cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
    const float z[3] = {-sy * cp, -sp, -cy * cp};
    const float x[3] = {-cy, 0, sy};
    float y[3];
    vec3_cross(y, z, x);
    set_columns(R, x, y, z);
}

// ---- The rider view ----

void camera_onboard_view(const Bike *b, float eye[3], float R[9])
{
    dBodyID rider = b->bodies[BODY_RIDER];
    float k = (float)g_opt_first_person_height.value;
    // The height setting slides the eye between two points in the rider's frame: 0 gives (0, 0.5,
    // -0.4), 1 gives about (0, 1.058, -1.193).
    const float local[3] = {0, 0.5f + (1.0583830f - 0.5f) * k, -0.4f + (-1.1933695f + 0.4f) * k};
    bike_body_point(rider, local, eye);
    const dReal *r = dBodyGetRotation(rider);
    // ODE stores a rotation as three rows of four, hence the stride of 4.
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            R[3 * i + j] = (float)r[4 * i + j];
    if (g_print_orientation)
        printf("t=%f p0=%f p1=%f p2=%f x0=%f x1=%f x2=%f z0=%f z1=%f z2=%f\n",
               g_race.tick * SIM_STEP, eye[0], eye[1], eye[2], R[0], R[3], R[6], R[2], R[5],
               R[8]);
    // Turns the view about its own x axis after the printout, which therefore shows the rider's
    // untilted axes. A positive angle looks further down.
    float a = (float)g_opt_first_person_angle.value * PI / 180, c = std::cos(a), s = std::sin(a);
    for (int i = 0; i < 3; i++) {
        float y = R[3 * i + 1], z = R[3 * i + 2];
        R[3 * i + 1] = y * c - z * s;
        R[3 * i + 2] = y * s + z * c;
    }
}

void camera_render_onboard(const Bike *b, int slot)
{
    if (!b)
        return;
    float eye[3], R[9];
    camera_onboard_view(b, eye, R);
    const dReal *v = dBodyGetLinearVel(b->bodies[BODY_RIDER]);
    for (int i = 0; i < 3; i++)
        g_camera.velocity[i] = (float)v[i];
    scene_render(eye, R, slot);
}

// ---- The chase camera ----

void camera_chase_blend(const float heading[2], const float v[2], int rigid, float out[2])
{
    out[0] = heading[0], out[1] = heading[1];
    if (rigid)
        return;
    float s = std::sqrt(v[0] * v[0] + v[1] * v[1]);
    if (s >= 30) {
        out[0] = v[0], out[1] = v[1];
        return;
    }
    // Rises from 0 at speed 10 to 1 at 30, meeting the shortcut above without a jump. The velocity
    // isn't normalised, so it soon dominates: heading (0, -1) with velocity (20, 0) gives (10,
    // -0.5).
    float k = clampf((s - 10) * 0.05f, 0, 1);
    out[0] += (v[0] - heading[0]) * k;
    out[1] += (v[1] - heading[1]) * k;
}

void camera_chase_view(const Bike *b, int local, float eye[3], float R[9])
{
    dBodyID frame = b->bodies[BODY_FRAME];
    float p[3];
    bike_body_point(frame, g_chase_center, p);
    float d[2], distance, height;
    if (local) {
        const dReal *r = dBodyGetRotation(frame), *v = dBodyGetLinearVel(frame);
        // The horizontal part of the frame's negative z axis; it shrinks to nothing as the bike
        // points straight up.
        const float heading[2] = {-(float)r[2], -(float)r[10]};
        const float velocity[2] = {(float)v[0], (float)v[2]};
        camera_chase_blend(heading, velocity, g_opt_rigid_camera.index, d);
        distance = 10, height = 5;
    } else {
        d[0] = -std::sin(g_chase_camera.yaw), d[1] = -std::cos(g_chase_camera.yaw);
        distance = g_chase_camera.distance, height = g_chase_camera.height;
    }
    float len = std::sqrt(d[0] * d[0] + d[1] * d[1]);
    // Without a usable length the previous direction stays, so the camera doesn't swing round when
    // the bike stands on end.
    if (len > 1e-6f && std::isfinite(len)) {
        s_chase_dir[0] = d[0] / len;
        s_chase_dir[1] = d[1] / len;
    }
    eye[0] = p[0] - s_chase_dir[0] * distance;
    eye[1] = p[1] + height;
    eye[2] = p[2] - s_chase_dir[1] * distance;
    // Raised before the aim is computed, so a lifted eye still looks at the centre point.
    keep_above_ground(eye, 5);
    float forward[3];
    vec3_sub(forward, p, eye);
    if (!camera_look_rotation(forward, R))
        camera_yaw_pitch_rotation(std::atan2(s_chase_dir[0], s_chase_dir[1]), -PI / 2, R);
}

void camera_render_chase(const Bike *b, int local)
{
    if (!b)
        return;
    float eye[3], R[9];
    camera_chase_view(b, local, eye, R);
    // The velocity is zero while the scene renders and takes the frame's value only afterwards, so
    // the order of these steps matters.
    g_camera.velocity[0] = g_camera.velocity[1] = g_camera.velocity[2] = 0;
    scene_render(eye, R, -1);
    const dReal *v = dBodyGetLinearVel(b->bodies[BODY_FRAME]);
    for (int i = 0; i < 3; i++)
        g_camera.velocity[i] = (float)v[i];
}

void camera_chase_controls(const float c[])
{
    ChaseCamera &k = g_chase_camera;
    // Full steering turns pi / 512 a step, a whole circle in 1024 steps.
    k.yaw = wrap_pi(k.yaw + c[CTRL_STEER] * PI / 512);
    if (c[CTRL_THROTTLE] > 0.5f)
        k.distance = std::fmax(k.distance - 1.0f / 64, 0.25f);
    if (c[CTRL_FRONT_BRAKE] > 0.5f)
        k.distance += 1.0f / 64;
    if (std::isfinite(c[CTRL_SHIFT]))
        k.height += STEP * c[CTRL_SHIFT];
}

// ---- The trackside camera ----

// A rate moved toward its target by pi rad/s per second, stopping on it.
static float approach(float rate, float target)
{
    // Within one step of the target it returns the target itself, so the rate doesn't oscillate
    // around it.
    float d = rate - target, step = STEP * PI;
    if (d > step)
        return rate - step;
    if (d < -step)
        return rate + step;
    return target;
}

// The rate that keeps the aim on the bike, dropped when it turns away from
// the error still to close.
static float feed_forward(float from, float to, float error, int paused)
{
    // The bearing's change over one step, divided by the step, is the turn rate needed to keep up.
    // While paused it is 0, since the bike keeps its velocity but doesn't move.
    float rate = paused ? 0 : clampf(wrap_pi(to - from) / STEP, -2 * PI, 2 * PI);
    return rate * error < 0 ? 0 : rate;
}

static void aim_targets(const Bike *b, int paused, float *yaw_target, float *pitch_target)
{
    TracksideCamera &k = g_trackside_camera;
    const dReal *p = dBodyGetPosition(b->bodies[BODY_FRAME]);
    const dReal *v = dBodyGetLinearVel(b->bodies[BODY_FRAME]);
    float yaw[2], pitch[2];
    // Bearing and elevation now (n = 0) and one step ahead at the present velocity (n = 1).
    for (int n = 0; n < 2; n++) {
        float dx = (float)(p[0] + n * v[0] * SIM_STEP) - k.position[0];
        float dy = (float)(p[1] + n * v[1] * SIM_STEP) - k.position[1];
        float dz = (float)(p[2] + n * v[2] * SIM_STEP) - k.position[2];
        yaw[n] = std::atan2(dx, dz);
        pitch[n] = std::atan2(dy, std::sqrt(dx * dx + dz * dz));
    }
    // Wrapped so the camera turns the shorter way across the ±pi seam. Pitch needs no wrapping, as
    // both its angles stay within ±pi / 2.
    float yaw_error = wrap_pi(yaw[0] - k.yaw);
    *yaw_target = feed_forward(yaw[0], yaw[1], yaw_error, paused) +
                  clampf(yaw_error, -PI / 2, PI / 2);
    float pitch_error = pitch[0] - k.pitch;
    *pitch_target = pitch_error * PI / 4 + feed_forward(pitch[0], pitch[1], pitch_error, paused);
}

void camera_trackside_step(const float c[], const Bike *b, int paused)
{
    TracksideCamera &k = g_trackside_camera;
    float yaw_target, pitch_target;
    // Holding this control hands the aim to the bike; without a bike the manual rates apply, up to
    // 67.5 degrees a second in yaw and 45 in pitch at full deflection.
    if (c[CTRL_DAB] > 0.125f && b) {
        aim_targets(b, paused, &yaw_target, &pitch_target);
    } else {
        yaw_target = c[CTRL_STEER] * 3 * PI / 8;
        pitch_target = c[CTRL_SHIFT] * PI / 4;
    }
    // A non-finite target is skipped, because it would stay in the stored rate for later steps.
    if (std::isfinite(yaw_target))
        k.yaw_rate = approach(k.yaw_rate, yaw_target);
    if (std::isfinite(pitch_target))
        k.pitch_rate = approach(k.pitch_rate, pitch_target);
    k.yaw = wrap_pi(k.yaw + k.yaw_rate * STEP);
    k.pitch = clampf(k.pitch + k.pitch_rate * STEP, -PI / 2, PI / 2);

    if (c[CTRL_THROTTLE] > 0.5f)
        k.speed = std::fmin(k.speed + STEP * 80, 100.0f);
    if (c[CTRL_FRONT_BRAKE] > 0.5f)
        k.speed = std::fmax(k.speed - STEP * 80, -100.0f);
    float slow = STEP * 60;
    // Drag applies even under throttle, so 80 of thrust less 60 of drag gains 20 a second;
    // released at 100, the camera coasts to rest in about 1.7 seconds.
    k.speed = k.speed > slow ? k.speed - slow : k.speed < -slow ? k.speed + slow : 0;
    if (std::fabs(k.speed) > 0.0001f) {
        float cp = std::cos(k.pitch), move = k.speed * STEP;
        k.position[0] += std::sin(k.yaw) * cp * move;
        k.position[1] += std::sin(k.pitch) * move;
        k.position[2] += std::cos(k.yaw) * cp * move;
        keep_above_ground(k.position, 2);
    }
}

void camera_render_trackside()
{
    const TracksideCamera &k = g_trackside_camera;
    float R[9];
    camera_yaw_pitch_rotation(k.yaw, k.pitch, R);
    g_camera.velocity[0] = g_camera.velocity[1] = g_camera.velocity[2] = 0;
    scene_render(k.position, R, -1);
}

void camera_trackside_place(const Bike *b)
{
    if (!b)
        return;
    const dReal *p = dBodyGetPosition(b->bodies[BODY_FRAME]);
    g_trackside_camera.position[0] = (float)p[0];
    g_trackside_camera.position[1] = (float)p[1] + 5;
    g_trackside_camera.position[2] = (float)p[2];
}

// Zeroes the turn rates so the new aim isn't carried on by an earlier turn; position and speed are
// kept. A non-finite angle changes nothing.
int camera_trackside_aim(float yaw, float pitch)
{
    if (!std::isfinite(yaw) || !std::isfinite(pitch))
        return 0;
    TracksideCamera &k = g_trackside_camera;
    k.yaw = wrap_pi(yaw);
    k.pitch = clampf(pitch, -PI / 2, PI / 2);
    k.yaw_rate = k.pitch_rate = 0;
    return 1;
}
