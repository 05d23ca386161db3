// The bikes' resources. Every bike model shares one chassis layout (the
// rest pose of the built-in models: 58.7 in wheelbase, 21 in front and 19 in
// rear wheels, a 38 in seat, 27 degree rake, 12 in of fork travel); the art
// prefixes differ in colours and in their exhaust (four-strokes: header and
// muffler on the right; two-strokes: expansion chamber and silencer).
//
// Models are built in the bike's world space (ground y = 0, forward -z) and
// written in their body's space:
//   <art>_frame.zm, <art>_side_plates.zm          frame body
//   <art>_fork_upper.zm, <art>_front_plate.zm     fork upper (clamps, bars, outer tubes)
//   <art>_fork_lower.zm                           fork lower (stanchions, axle lugs)
//   <art>_swingarm.zm                             swingarm
//   front_wheel.zm, rear_wheel.zm                 wheels (axle along x)
//   rider_body.zm, rider_body_fp.zm, rider_plate.zm   rider mesh, 9 bones, bind pose
//   rider_head.zm                                 helmet, origin at the neck, facing -z
// The "works" variant (skins "<art>-works-<colour>.png") has twin mufflers or
// a longer silencer and bigger side plates; the "vest" rider variant wears a
// chest protector. Skins: "<art>.png" and "<art>-<colour>.png", "wheels",
// "rider_body" and "rider_head" with their "-<colour>" variants, each default
// skin and variant group with "_norm" and "_spec" maps.
// Shapes (".shp", body space): generic_frame, generic_fork_upper,
// generic_fork_lower, generic_swingarm, generic_rider, front_wheel, rear_wheel.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tools/mkdata/mesh.h"
#include "tools/mkdata/mkdata.h"
#include "tools/mkdata/picture.h"
#include "tools/mkdata/track.h"

namespace {

// Rest-pose body origins and joints of the built-in models.
const Vec FRAME_O = {0, 1.98, 3.6};
const Vec FORK_UPPER_O = {0, 2.9, 2.16};
const Vec FORK_LOWER_O = {0, 1.77, 1.59};
const Vec SWINGARM_O = {0, 1.34, 4.99};
const Vec FRONT_AXLE = {0, 1.09, 1.11};
const Vec REAR_AXLE = {0, 1.04, 6};
const Vec PIVOT = {0, 1.58, 4.17};
const Vec RIDER_O = {0, 4.5, 4.12};
const Vec FORK_AXIS = unit({0, 1.13, 0.57}); // fork lower toward fork upper
constexpr double LEG_X = 5.0 / 12;           // half the fork leg spacing
constexpr double FRONT_R = 5.0 / 6, REAR_R = 0.75, TUBE_R = 1.0 / 3;
const Vec X = {1, 0, 0}, Y = {0, 1, 0}, Z = {0, 0, 1};

// ---------------------------------------------------------------------------
// Skin layouts: a grid of cells, each a material.

Region cell(int col, int row, int cols, int rows, int size)
{
    double m = 4.0 / size; // keep clear of the neighbours when mipmapped
    return {(double)col / cols + m, (double)row / rows + m, (double)(col + 1) / cols - m,
            (double)(row + 1) / rows - m};
}

// The bike skin, 4 x 4 cells of 64 pixels.
Region bike_cell(int col, int row) { return cell(col, row, 4, 4, 256); }
const Region PLASTIC = bike_cell(0, 0), ACCENT = bike_cell(1, 0), GRAPHICS = bike_cell(2, 0),
             PLATE_BACK = bike_cell(3, 0), SEAT = bike_cell(0, 1), FRAME_METAL = bike_cell(1, 1),
             ENGINE = bike_cell(2, 1), EXHAUST = bike_cell(3, 1), FORK_OUTER = bike_cell(0, 2),
             STANCHION = bike_cell(1, 2), BAR = bike_cell(2, 2), GRIP = bike_cell(3, 2),
             SWINGARM_METAL = bike_cell(0, 3), CHAIN = bike_cell(1, 3), RADIATOR = bike_cell(2, 3),
             DARK = bike_cell(3, 3);

// The wheels skin, 128 pixels: the tyre on the left half, metal on the right.
const Region TYRE = {0.02, 0.02, 0.48, 0.98};
Region wheel_cell(int col, int row) { return cell(col, row, 4, 4, 128); }
const Region RIM = wheel_cell(2, 0), SPOKE = wheel_cell(3, 0), HUB = wheel_cell(2, 1),
             DISC = wheel_cell(3, 1), SPROCKET = wheel_cell(2, 2), TYRE_SIDE = wheel_cell(3, 2);

// The rider skin, 4 x 4 cells of 64 pixels.
Region rider_cell(int col, int row) { return cell(col, row, 4, 4, 256); }
const Region JERSEY = {0.01, 0.01, 0.49, 0.49}, SLEEVE = {0.51, 0.01, 0.99, 0.24},
             VEST = {0.51, 0.26, 0.99, 0.49}, PANTS = {0.01, 0.51, 0.49, 0.74},
             BOOT = rider_cell(2, 2), GLOVE = rider_cell(3, 2), KNEE = {0.01, 0.76, 0.49, 0.99},
             NECK = rider_cell(2, 3), BOOT_SOLE = rider_cell(3, 3);

// The head skin, 128 pixels.
Region head_cell(int col, int row) { return cell(col, row, 4, 4, 128); }
const Region SHELL = {0.01, 0.01, 0.74, 0.49}, PEAK = head_cell(3, 0), LENS = head_cell(3, 1),
             STRAP = {0.01, 0.51, 0.49, 0.74}, CHIN = head_cell(2, 2), LINING = head_cell(3, 2);

// ---------------------------------------------------------------------------
// Materials and placement

MeshPart material(double shininess, double specular)
{
    MeshPart p;
    p.shininess = shininess;
    p.specular[0] = p.specular[1] = p.specular[2] = specular;
    return p;
}

MeshPart plastic() { return material(40, 0.45); }
MeshPart metal() { return material(32, 0.6); }
MeshPart rubber() { return material(4, 0.05); }

// A reflective part over what it is laid on: only the environment pass draws
// it, adding its shine to the surface below.
MeshPart chrome(double reflectivity)
{
    MeshPart c = material(-1, 1);
    c.reflectivity = reflectivity;
    return c;
}

// Moves world-space parts into the space of a body resting at `origin`.
std::vector<MeshPart> in_body(std::vector<MeshPart> parts, Vec origin)
{
    for (MeshPart &p : parts)
        for (Vertex &v : p.vertices)
            v.p = v.p - origin;
    return parts;
}

// A quad seen from both sides.
void panel(MeshPart &part, Vec o, Vec r, Vec u, Region g)
{
    mesh_quad(part, o, r, u, g);
    mesh_quad(part, o + r, r * -1, u, g);
}

// A straight round rod between two points.
void rod(MeshPart &part, Vec a, Vec b, double radius, int sides, Region g)
{
    Vec axis = unit(b - a);
    Vec e1 = unit(cross(axis, std::fabs(axis.y) < 0.9 ? Y : X));
    Vec e2 = cross(axis, e1);
    mesh_tube(part, a, axis, e1, e2, std::sqrt(dot(b - a, b - a)), radius, sides, g);
}

// A rod bent through the points, of one radius.
void bent_rod(MeshPart &part, const std::vector<Vec> &points, double radius, Vec side, int sides,
              Region g)
{
    std::vector<Station> path;
    for (Vec p : points)
        path.push_back({p, radius, radius});
    mesh_sweep(part, path, side, sides, g);
}

// A point on a fork leg: t feet up the leg from the front axle.
Vec leg_point(double side, double t)
{
    return Vec{side * LEG_X, FRONT_AXLE.y, FRONT_AXLE.z} + FORK_AXIS * t;
}

// ---------------------------------------------------------------------------
// Frame: chassis, engine, plastics, seat and exhaust.

struct Style {
    int two_stroke;
    int works;
};

void chassis(MeshPart &m)
{
    for (double s : {-1.0, 1.0}) {
        // Twin spars from the steering head to the swingarm pivot.
        std::vector<Station> spar = {{{s * 0.1, 2.8, 2.3}, 0.05, 0.12},
                                     {{s * 0.28, 2.62, 2.85}, 0.05, 0.13},
                                     {{s * 0.32, 2.25, 3.65}, 0.05, 0.12},
                                     {{s * 0.3, 1.8, 4.12}, 0.05, 0.1},
                                     {{s * 0.29, 1.35, 4.22}, 0.05, 0.08}};
        mesh_sweep(m, spar, X, 8, FRAME_METAL);
        // Subframe rails under the seat and the struts below them.
        rod(m, {s * 0.27, 2.6, 3.45}, {s * 0.2, 2.95, 5.5}, 0.035, 6, FRAME_METAL);
        rod(m, {s * 0.3, 1.95, 4.25}, {s * 0.21, 2.9, 5.3}, 0.03, 6, FRAME_METAL);
        // Cradle under the engine.
        bent_rod(m, {{s * 0.05, 2.55, 2.35}, {s * 0.12, 1.5, 2.75}, {s * 0.16, 1.15, 3.2},
                     {s * 0.2, 1.15, 4.0}, {s * 0.28, 1.42, 4.2}},
                 0.045, X, 6, FRAME_METAL);
        // Footpegs at the rider's pegs.
        mesh_box(m, {s > 0 ? 0.34 : -0.68, 1.39, 4.12}, {s > 0 ? 0.68 : -0.34, 1.45, 4.25},
                 mesh_all_faces(FRAME_METAL));
    }
    // Steering head around the steering axis.
    rod(m, FORK_UPPER_O - FORK_AXIS * 0.55, FORK_UPPER_O + FORK_AXIS * 0.05, 0.1, 10,
        FRAME_METAL);
    // The shock between the spars, from the linkage to the top mount.
    rod(m, {0, 1.45, 4.35}, {0, 2.7, 3.95}, 0.11, 10, CHAIN);
}

void engine(MeshPart &m, const Style &s)
{
    mesh_box(m, {-0.27, 1.16, 3.2}, {0.27, 1.85, 4.05}, mesh_all_faces(ENGINE));
    // The cylinder leans forward; a two-stroke's is shorter and finned.
    std::vector<Station> cyl = {{{0, 1.8, 3.4}, 0.2, 0.2},
                                {{0, s.two_stroke ? 2.3 : 2.45, 3.15}, 0.19, 0.19}};
    mesh_sweep(m, cyl, X, 10, ENGINE);
    // Clutch cover on the right, ignition cover on the left.
    mesh_lathe(m, {0.27, 1.45, 3.75}, X, Y, {{0, 0.3}, {0.07, 0.28}, {0.09, 0}}, 14, ENGINE);
    mesh_lathe(m, {-0.27, 1.5, 3.45}, X * -1, Y, {{0, 0.22}, {0.06, 0.2}, {0.08, 0}}, 12, ENGINE);
    // Skid plate: 13 in above the ground.
    mesh_box(m, {-0.26, 1.08, 3.0}, {0.26, 1.15, 4.1}, mesh_all_faces(DARK));
}

void exhaust(MeshPart &m, MeshPart &shine, const Style &s)
{
    if (s.two_stroke) {
        // Expansion chamber from the cylinder's front down past the engine
        // and up the right side, then the silencer.
        std::vector<Station> pipe = {{{0, 2.05, 2.98}, 0.07, 0.07},
                                     {{0.05, 1.75, 2.85}, 0.12, 0.12},
                                     {{0.2, 1.45, 3.05}, 0.18, 0.17},
                                     {{0.33, 1.45, 3.6}, 0.19, 0.18},
                                     {{0.36, 1.8, 4.2}, 0.12, 0.12},
                                     {{0.37, 2.1, 4.6}, 0.06, 0.06}};
        mesh_sweep(m, pipe, Y, 10, EXHAUST);
        double end = s.works ? 6.3 : 6.0;
        // Below the side number.
        mesh_sweep(m, {{{0.38, 2.12, 4.6}, 0.1, 0.1}, {{0.39, 2.42, end}, 0.12, 0.12}}, Y, 12, EXHAUST);
        return;
    }
    // Header from the front of the head round to the right, then the muffler
    // below the side number; works bikes carry one each side.
    for (double side : s.works ? std::vector<double>{1, -1} : std::vector<double>{1}) {
        const std::vector<Vec> header = {{side * 0.04, 2.3, 2.98}, {side * 0.16, 2.1, 2.78},
                                         {side * 0.3, 1.85, 2.95}, {side * 0.34, 1.9, 3.7},
                                         {side * 0.36, 2.1, 4.45}};
        bent_rod(m, header, 0.065, Y, 8, EXHAUST);
        bent_rod(shine, header, 0.065, Y, 8, EXHAUST); // polished steel
        mesh_sweep(m, {{{side * 0.37, 2.12, 4.45}, 0.12, 0.12},
                       {{side * 0.39, 2.26, 5.1}, 0.16, 0.16},
                       {{side * 0.4, 2.46, 5.9}, 0.15, 0.15},
                       {{side * 0.4, 2.5, 6.0}, 0.06, 0.06}},
                   Y, 12, EXHAUST);
    }
}

void plastics(MeshPart &m, const Style &s)
{
    // Fuel tank between the shrouds.
    mesh_sweep(m, {{{0, 2.95, 2.4}, 0.22, 0.12}, {{0, 3.08, 2.8}, 0.33, 0.17},
                   {{0, 3.06, 3.3}, 0.28, 0.14}, {{0, 2.98, 3.6}, 0.16, 0.08}},
               X, 12, PLASTIC);
    // Radiators with their shrouds outside them.
    for (double side : {-1.0, 1.0}) {
        mesh_box(m, {side > 0 ? 0.18 : -0.36, 2.0, 2.42}, {side > 0 ? 0.36 : -0.18, 2.9, 2.62},
                 mesh_all_faces(RADIATOR));
        panel(m, {side * 0.4, 2.3, side > 0 ? 3.35 : 2.3}, {0, 0, side > 0 ? -1.05 : 1.05},
              {0, 0.85, 0}, GRAPHICS);
    }
    // Side panels, with the number plates' black background on them.
    double z0 = s.works ? 4.4 : 4.5, z1 = s.works ? 5.5 : 5.4, y0 = s.works ? 2.38 : 2.43,
           y1 = s.works ? 3.02 : 2.97;
    for (double side : {-1.0, 1.0}) {
        panel(m, {side * 0.325, 2.3, side > 0 ? 5.65 : 4.25}, {0, 0, side > 0 ? -1.4 : 1.4},
              {0, 0.8, 0}, PLASTIC);
        panel(m, {side * 0.335, y0, side > 0 ? z1 : z0}, {0, 0, side > 0 ? z0 - z1 : z1 - z0},
              {0, y1 - y0, 0}, PLATE_BACK);
    }
    // Airbox between the panels and the rear fender rising to the tail.
    mesh_box(m, {-0.24, 2.4, 4.1}, {0.24, 2.98, 5.05}, mesh_all_faces(DARK));
    mesh_sweep(m, {{{0, 3.02, 5.3}, 0.2, 0.045}, {{0, 3.22, 6.0}, 0.19, 0.045},
                   {{0, 3.38, 6.9}, 0.12, 0.035}},
               X, 10, PLASTIC);
}

void seat(MeshPart &m, const Style &s)
{
    // 38 in high; works seats sit a little taller.
    double top = s.works ? 3.1 : 3.08;
    mesh_sweep(m, {{{0, top - 0.1, 3.2}, 0.16, 0.05}, {{0, top, 3.75}, 0.2, 0.08},
                   {{0, top, 4.8}, 0.19, 0.08}, {{0, top - 0.04, 5.5}, 0.16, 0.06}},
               X, 10, SEAT);
}

std::vector<MeshPart> frame_model(const Style &s)
{
    MeshPart chassis_part = metal(), plastic_part = plastic(), seat_part = rubber(),
             shine = chrome(0.3);
    chassis(chassis_part);
    engine(chassis_part, s);
    exhaust(chassis_part, shine, s);
    plastics(plastic_part, s);
    seat(seat_part, s);
    std::vector<MeshPart> parts = {chassis_part, plastic_part, seat_part};
    if (!shine.vertices.empty())
        parts.push_back(shine);
    return in_body(parts, FRAME_O);
}

// The numbers on the side panels, just outside them, reading left to right
// from either side.
std::vector<MeshPart> side_plates_model(const Style &s)
{
    MeshPart p = material(24, 0.3);
    double z0 = s.works ? 4.48 : 4.57, z1 = s.works ? 5.42 : 5.33, y0 = s.works ? 2.42 : 2.47,
           y1 = s.works ? 2.98 : 2.93;
    mesh_quad(p, {0.345, y0, z1}, {0, 0, z0 - z1}, {0, y1 - y0, 0}, WHOLE);  // faces +x
    mesh_quad(p, {-0.345, y0, z0}, {0, 0, z1 - z0}, {0, y1 - y0, 0}, WHOLE); // faces -x
    return in_body({p}, FRAME_O);
}

// ---------------------------------------------------------------------------
// Forks and swingarm

// The front number plate's plane: across x, up the fork axis.
const Vec PLATE_CENTRE = {0, 3.2, 1.93};

std::vector<MeshPart> fork_upper_model(const Style &)
{
    MeshPart m = metal(), p = plastic(), g = rubber();
    for (double side : {-1.0, 1.0}) {
        // Outer tubes, held by the clamps.
        rod(m, leg_point(side, 0.95), leg_point(side, 2.25), 0.085, 10, FORK_OUTER);
        // Bar clamps rising from the top clamp.
        rod(m, {side * 0.12, 3.02, 2.2}, {side * 0.12, 3.25, 2.28}, 0.04, 6, BAR);
        // Grip and lever at the bar end.
        rod(g, {side * 0.93, 4.035, 2.905}, {side * 1.33, 4.055, 2.925}, 0.055, 8, GRIP);
        mesh_box(m, {side > 0 ? 0.75 : -1.2, 4.02, 2.7}, {side > 0 ? 1.2 : -0.75, 4.06, 2.76},
                 mesh_all_faces(BAR));
    }
    // Top and bottom clamps and the stem on the steering axis.
    for (double t : {1.72, 2.16}) {
        Vec l = leg_point(-1, t), r = leg_point(1, t);
        mesh_sweep(m, {{l, 0.06, 0.12}, {(l + r) * 0.5 + Z * 0.08, 0.07, 0.14}, {r, 0.06, 0.12}},
                   Y, 8, FORK_OUTER);
    }
    rod(m, FORK_UPPER_O - FORK_AXIS * 0.5, FORK_UPPER_O + FORK_AXIS * 0.15, 0.045, 8, BAR);
    // Tall bars from the clamps up to the grips, with their cross pad.
    bent_rod(m, {{-1.33, 4.055, 2.925}, {-0.95, 4.04, 2.9}, {-0.55, 3.72, 2.55}, {-0.2, 3.3, 2.32},
                 {0.2, 3.3, 2.32}, {0.55, 3.72, 2.55}, {0.95, 4.04, 2.9}, {1.33, 4.055, 2.925}},
             0.047, Z, 8, BAR);
    mesh_box(g, {-0.18, 3.28, 2.24}, {0.18, 3.4, 2.38}, mesh_all_faces(GRIP));
    // Front number plate, leaning with the forks.
    Vec up = FORK_AXIS * 0.62, across = X * 0.76;
    panel(p, PLATE_CENTRE - across * 0.5 - up * 0.5, across, up, PLATE_BACK);
    // Front fender over the wheel, clear of the tyre by 5 in at full extension.
    mesh_sweep(p, {{{0, 2.55, 1.55}, 0.2, 0.04}, {{0, 2.7, 1.1}, 0.22, 0.045},
                   {{0, 2.64, 0.6}, 0.2, 0.045}, {{0, 2.5, 0.25}, 0.14, 0.035}},
               X, 10, PLASTIC);
    return in_body({m, p, g}, FORK_UPPER_O);
}

std::vector<MeshPart> front_plate_model(const Style &)
{
    MeshPart p = material(24, 0.3);
    // Seen from ahead the viewer's right is -x.
    Vec up = FORK_AXIS * 0.5, across = X * -0.62;
    Vec ahead = unit(cross(across, up)) * 0.02;
    mesh_quad(p, PLATE_CENTRE - across * 0.5 - up * 0.5 + ahead, across, up, WHOLE);
    return in_body({p}, FORK_UPPER_O);
}

std::vector<MeshPart> fork_lower_model(const Style &)
{
    MeshPart m = metal(), p = plastic(), shine = chrome(0.45);
    for (double side : {-1.0, 1.0}) {
        rod(m, leg_point(side, 0.1), leg_point(side, 1.05), 0.062, 10, STANCHION);
        rod(shine, leg_point(side, 0.1), leg_point(side, 1.05), 0.062, 10, STANCHION);
        // Axle lug and a guard over the front of the leg.
        mesh_box(m, Vec{side * LEG_X - 0.08, 0.98, 1.0}, Vec{side * LEG_X + 0.08, 1.25, 1.22},
                 mesh_all_faces(FORK_OUTER));
        mesh_sweep(p, {{leg_point(side, 0.2) + Z * -0.05, 0.1, 0.05},
                       {leg_point(side, 0.85) + Z * -0.07, 0.1, 0.05}},
                   X, 8, ACCENT);
    }
    rod(m, {-LEG_X - 0.05, 1.09, 1.11}, {LEG_X + 0.05, 1.09, 1.11}, 0.04, 8, FORK_OUTER);
    // Brake caliper on the left leg, over the disc.
    mesh_box(m, {-0.3, 1.35, 1.2}, {-0.2, 1.6, 1.45}, mesh_all_faces(DARK));
    return in_body({m, p, shine}, FORK_LOWER_O);
}

std::vector<MeshPart> swingarm_model(const Style &)
{
    MeshPart m = metal(), p = plastic();
    for (double side : {-1.0, 1.0}) {
        mesh_sweep(m, {{{side * 0.3, PIVOT.y, PIVOT.z}, 0.05, 0.09},
                       {{side * 0.4, 1.36, 5.0}, 0.055, 0.12},
                       {{side * LEG_X, REAR_AXLE.y, REAR_AXLE.z + 0.1}, 0.05, 0.08}},
                   Y, 8, SWINGARM_METAL);
    }
    // Pivot tube, cross brace and the linkage under the pivot.
    rod(m, {-0.34, PIVOT.y, PIVOT.z}, {0.34, PIVOT.y, PIVOT.z}, 0.06, 8, SWINGARM_METAL);
    rod(m, {-0.38, 1.5, 4.6}, {0.38, 1.5, 4.6}, 0.05, 8, SWINGARM_METAL);
    mesh_box(m, {-0.1, 1.12, 4.35}, {0.1, 1.45, 4.75}, mesh_all_faces(DARK));
    rod(m, {-LEG_X - 0.05, REAR_AXLE.y, REAR_AXLE.z}, {LEG_X + 0.05, REAR_AXLE.y, REAR_AXLE.z},
        0.04, 8, SWINGARM_METAL);
    // Chain runs on the left and its slider.
    rod(m, {-0.36, 1.72, 3.9}, {-0.38, 1.38, 6.0}, 0.025, 6, CHAIN);
    rod(m, {-0.36, 1.38, 3.9}, {-0.38, 0.7, 6.0}, 0.025, 6, CHAIN);
    mesh_box(p, {-0.4, 1.56, 4.3}, {-0.32, 1.66, 5.0}, mesh_all_faces(DARK));
    // Rear brake caliper on the right.
    mesh_box(m, {0.32, 1.25, 5.75}, {0.42, 1.45, 6.05}, mesh_all_faces(DARK));
    return in_body({m, p}, SWINGARM_O);
}

// ---------------------------------------------------------------------------
// Wheels: tyre, rim, spokes, hub, disc (and the rear sprocket), axle along x.

struct WheelSize {
    double rim, outer, half_width; // radii and the tyre's half width, ft
    double disc_radius;
    int rear;
};

std::vector<MeshPart> wheel_model(const WheelSize &w)
{
    MeshPart tyre = rubber(), m = metal();
    double h = w.half_width, r0 = w.rim, r1 = w.outer;
    mesh_lathe(tyre, {0, 0, 0}, X, Y,
               {{-h * 0.7, r0}, {-h, r0 + (r1 - r0) * 0.3}, {-h * 1.02, r0 + (r1 - r0) * 0.6},
                {-h * 0.8, r1 - (r1 - r0) * 0.1}, {-h * 0.4, r1}, {h * 0.4, r1},
                {h * 0.8, r1 - (r1 - r0) * 0.1}, {h * 1.02, r0 + (r1 - r0) * 0.6},
                {h, r0 + (r1 - r0) * 0.3}, {h * 0.7, r0}},
               40, TYRE);
    mesh_lathe(m, {0, 0, 0}, X, Y,
               {{-0.09, r0 - 0.06}, {-0.09, r0 + 0.01}, {0.09, r0 + 0.01}, {0.09, r0 - 0.06},
                {-0.09, r0 - 0.06}},
               40, RIM);
    mesh_lathe(m, {0, 0, 0}, X, Y,
               {{-0.2, 0}, {-0.2, 0.1}, {-0.12, 0.16}, {0.12, 0.16}, {0.2, 0.1}, {0.2, 0}}, 14,
               HUB);
    // 36 spokes, laced crossing from either flange.
    for (int i = 0; i < 36; i++) {
        double a = 2 * M_PI * i / 36, b = a + (i % 2 ? 0.35 : -0.35);
        double side = i % 2 ? 0.12 : -0.12;
        Vec hub = {side, 0.15 * std::cos(a), 0.15 * std::sin(a)};
        Vec rim = {side * 0.3, (r0 - 0.06) * std::cos(b), (r0 - 0.06) * std::sin(b)};
        rod(m, hub, rim, 0.012, 3, SPOKE);
    }
    // Disc on the left at the front and on the right at the rear; the rear
    // sprocket on the left.
    double disc_x = w.rear ? 0.17 : -0.17;
    mesh_lathe(m, {disc_x, 0, 0}, X, Y,
               {{-0.01, 0.15}, {-0.01, w.disc_radius}, {0.01, w.disc_radius}, {0.01, 0.15}}, 24,
               DISC);
    if (w.rear)
        mesh_lathe(m, {-0.19, 0, 0}, X, Y,
                   {{-0.012, 0.14}, {-0.012, 0.35}, {0.012, 0.35}, {0.012, 0.14}}, 51, SPROCKET);
    return {tyre, m};
}

// ---------------------------------------------------------------------------
// Rider: a skinned mesh in its bind pose, arms out along x, legs straight
// down, facing -z; bones as the bind points of the built-in models:
// 0/1 forearms from the elbows (x -+1.456), 2/3 upper arms from the
// shoulders (x -+0.556, y 0.875), 4/5 shins from the knees (y -2.208),
// 6/7 thighs from the hips (x -+0.269, y -0.88), 8 the torso from the hip
// centre.

constexpr int BONES = 9;

// A limb segment bound wholly to one bone, from a to b with radii ra, rb.
void limb(MeshPart &part, int bone, Vec a, Vec b, double ra, double rb, Vec side, Region g)
{
    part.bind(bone);
    mesh_sweep(part, {{a, ra, ra * 0.9}, {b, rb, rb * 0.9}}, side, 10, g);
}

void arms_and_legs(MeshPart &part)
{
    for (int s = 0; s < 2; s++) {
        double x = s ? 1 : -1;
        limb(part, 2 + s, {x * 0.5, 0.875, 0.01}, {x * 1.5, 0.875, 0.01}, 0.16, 0.13, Z, SLEEVE);
        limb(part, s, {x * 1.4, 0.875, 0.01}, {x * 2.45, 0.875, 0.01}, 0.13, 0.1, Z, SLEEVE);
        part.bind(s);
        mesh_box(part, {x > 0 ? 2.45 : -2.75, 0.8, -0.07}, {x > 0 ? 2.75 : -2.45, 0.95, 0.09},
                 mesh_all_faces(GLOVE));
        limb(part, 6 + s, {x * 0.27, -0.8, 0.01}, {x * 0.27, -2.28, 0.01}, 0.24, 0.17, X, PANTS);
        limb(part, 4 + s, {x * 0.27, -2.12, 0.01}, {x * 0.27, -2.7, 0.01}, 0.18, 0.17, X, KNEE);
        limb(part, 4 + s, {x * 0.27, -2.6, 0.01}, {x * 0.27, -3.75, 0.01}, 0.2, 0.18, X, BOOT);
        part.bind(4 + s);
        mesh_box(part, {x * 0.27 - 0.16, -3.92, -0.55}, {x * 0.27 + 0.16, -3.72, 0.2},
                 mesh_all_faces(BOOT_SOLE));
    }
}

// The back number's board, just clear of the jersey (or the vest) behind it.
double back_number_z(int vest)
{
    return vest ? 0.39 : 0.325;
}

void torso(MeshPart &part, int vest)
{
    part.bind(8);
    mesh_sweep(part, {{{0, -1.0, 0.01}, 0.4, 0.27}, {{0, -0.5, 0.01}, 0.38, 0.25},
                      {{0, 0.2, 0.01}, 0.45, 0.3}, {{0, 0.78, 0.01}, 0.56, 0.28},
                      {{0, 0.95, 0.01}, 0.3, 0.2}, {{0, 1.08, 0.01}, 0.17, 0.15}},
               X, 12, JERSEY);
    if (vest)
        mesh_sweep(part, {{{0, -0.15, 0.01}, 0.47, 0.33}, {{0, 0.35, 0.01}, 0.5, 0.36},
                          {{0, 0.8, 0.01}, 0.58, 0.32}},
                   X, 12, VEST);
    // A dark board under the back number, so its white digits read.
    mesh_quad(part, {-0.34, -0.08, back_number_z(vest)}, {0.68, 0, 0}, {0, 0.66, 0}, NECK);
}

// The back number, on the board on the torso, facing backward and reading
// left to right from behind.
std::vector<MeshPart> rider_plate_model(int vest)
{
    MeshPart p = material(16, 0.2);
    p.bind(8);
    double z = back_number_z(vest) + 0.01;
    mesh_quad(p, {-0.32, -0.05, z}, {0.64, 0, 0}, {0, 0.6, 0}, WHOLE);
    return {p};
}

std::vector<MeshPart> rider_body_model(int vest, int first_person)
{
    MeshPart cloth = material(6, 0.1);
    arms_and_legs(cloth);
    if (!first_person)
        torso(cloth, vest);
    else {
        // From the rider's eyes only the hips show below the chest.
        cloth.bind(8);
        mesh_sweep(cloth, {{{0, -1.0, 0.01}, 0.4, 0.27}, {{0, -0.55, 0.01}, 0.38, 0.25}}, X, 12,
                   PANTS);
    }
    return {cloth};
}

// The helmet: the origin at the neck, facing -z.
std::vector<MeshPart> head_model()
{
    MeshPart shell = material(48, 0.7), soft = rubber();
    std::vector<ProfilePoint> dome;
    for (int i = 0; i <= 10; i++) {
        double a = M_PI * i / 10;
        dome.push_back({0.45 * -std::cos(a), 0.46 * std::sin(a)});
    }
    mesh_lathe(shell, {0, 0.45, 0.02}, Y, X, dome, 16, SHELL);
    // Chin bar, peak and goggles with their strap.
    mesh_sweep(shell, {{{-0.34, 0.18, -0.2}, 0.09, 0.12}, {{-0.2, 0.1, -0.44}, 0.1, 0.12},
                       {{0, 0.08, -0.52}, 0.1, 0.12}, {{0.2, 0.1, -0.44}, 0.1, 0.12},
                       {{0.34, 0.18, -0.2}, 0.09, 0.12}},
               Y, 8, CHIN);
    mesh_sweep(shell, {{{0, 0.8, -0.3}, 0.3, 0.02}, {{0, 0.8, -0.55}, 0.28, 0.02},
                       {{0, 0.74, -0.72}, 0.24, 0.015}},
               X, 8, PEAK);
    mesh_box(soft, {-0.3, 0.4, -0.5}, {0.3, 0.58, -0.42}, mesh_all_faces(LENS));
    mesh_sweep(soft, {{{-0.3, 0.49, -0.44}, 0.03, 0.06}, {{-0.47, 0.49, 0}, 0.03, 0.06},
                      {{0, 0.49, 0.48}, 0.03, 0.06}, {{0.47, 0.49, 0}, 0.03, 0.06},
                      {{0.3, 0.49, -0.44}, 0.03, 0.06}},
               Y, 6, STRAP);
    mesh_box(soft, {-0.17, -0.05, -0.15}, {0.17, 0.05, 0.15}, mesh_all_faces(LINING));
    return {shell, soft};
}

// ---------------------------------------------------------------------------
// Collision spheres, body space. Frame, forks and swingarm are hard; the
// tyres a little softer; the rider softer still.

std::vector<MkdataSphere> spheres_in_body(std::vector<MkdataSphere> world, Vec origin)
{
    for (MkdataSphere &s : world) {
        s.x -= (float)origin.x, s.y -= (float)origin.y, s.z -= (float)origin.z;
    }
    return world;
}

std::vector<MkdataSphere> frame_spheres()
{
    return spheres_in_body({{0, 1.5f, 3.6f, 0.42f},     // crankcase, 13 in off the ground
                    {0, 2.05f, 3.15f, 0.34f},   // cylinder
                    {0, 2.55f, 2.55f, 0.34f},   // steering head and radiators
                    {0, 3.0f, 2.95f, 0.3f},     // tank
                    {0, 2.92f, 3.8f, 0.26f},    // seat
                    {0, 2.9f, 4.5f, 0.26f},
                    {0, 2.9f, 5.2f, 0.26f},
                    {0, 3.25f, 6.1f, 0.15f},    // rear fender
                    {0, 3.36f, 6.7f, 0.12f},
                    {0.39f, 2.3f, 5.3f, 0.18f},  // muffler
                    {-0.5f, 1.42f, 4.18f, 0.1f}, // footpegs
                    {0.5f, 1.42f, 4.18f, 0.1f}},
                   FRAME_O);
}

std::vector<MkdataSphere> fork_upper_spheres()
{
    Vec l1 = leg_point(-1, 1.15), r1 = leg_point(1, 1.15), l2 = leg_point(-1, 1.9),
        r2 = leg_point(1, 1.9);
    auto at = [](Vec p, float r) { return MkdataSphere{(float)p.x, (float)p.y, (float)p.z, r}; };
    return spheres_in_body({at({0, 2.95, 2.12}, 0.28f),                        // clamps and stem
                    at(l1, 0.11f), at(r1, 0.11f), at(l2, 0.11f), at(r2, 0.11f), // outer tubes
                    at({-1.15, 4.05, 2.92}, 0.12f), at({1.15, 4.05, 2.92}, 0.12f), // bar ends
                    at({-0.6, 3.78, 2.6}, 0.11f), at({0.6, 3.78, 2.6}, 0.11f),
                    at({0, 3.32, 2.32}, 0.13f),                        // bar pad
                    at(PLATE_CENTRE, 0.3f),                            // number plate
                    at({0, 2.68, 1.1}, 0.18f), at({0, 2.6, 0.55}, 0.15f)}, // fender
                   FORK_UPPER_O);
}

std::vector<MkdataSphere> fork_lower_spheres()
{
    std::vector<MkdataSphere> s;
    for (double side : {-1.0, 1.0})
        for (double t : {0.0, 0.35, 0.7}) {
            Vec p = leg_point(side, t);
            s.push_back({(float)p.x, (float)p.y, (float)p.z, t == 0 ? 0.11f : 0.08f});
        }
    return spheres_in_body(s, FORK_LOWER_O);
}

std::vector<MkdataSphere> swingarm_spheres()
{
    std::vector<MkdataSphere> s;
    for (double side : {-1.0, 1.0})
        for (double f : {0.15, 0.5, 0.85, 1.0}) {
            // Beside the tyre, clear of its tread.
            Vec p = PIVOT + (REAR_AXLE - PIVOT) * f;
            s.push_back({(float)(side * 0.4), (float)p.y, (float)p.z, 0.09f});
        }
    s.push_back({0, 1.28f, 4.55f, 0.17f}); // linkage under the pivot
    return spheres_in_body(s, SWINGARM_O);
}

// The tyre as a ring of tube-sized spheres on its centre circle.
std::vector<MkdataSphere> wheel_spheres(double radius)
{
    std::vector<MkdataSphere> s;
    for (int i = 0; i < 16; i++) {
        double a = 2 * M_PI * i / 16;
        s.push_back({0, (float)(radius * std::cos(a)), (float)(radius * std::sin(a)), (float)TUBE_R});
    }
    return s;
}

std::vector<MkdataSphere> rider_spheres()
{
    // Rider body space: hips behind and below, shoulders ahead and above,
    // the helmet over the neck point.
    return {{0, -0.57f, 0.67f, 0.38f},
            {0, 0, 0, 0.42f},
            {0, 0.55f, -0.6f, 0.4f},
            {0, 1.15f, -0.98f, 0.42f}};
}

// ---------------------------------------------------------------------------
// Skins

// The colours of a bike skin.
struct Livery {
    Pixel plastic, accent, frame;
};

// 0..1 noise from the shared hash.
double noise(int x, int y, uint32_t seed)
{
    return (track_hash((uint32_t)x, (uint32_t)y, seed) & 0xffff) / 65535.0;
}

void fill(Picture &p, Region g, const std::function<Pixel(double u, double v)> &f)
{
    int x0 = (int)std::floor(g.u0 * p.w) - 2, x1 = (int)std::ceil(g.u1 * p.w) + 2;
    int y0 = (int)std::floor(g.t0 * p.h) - 2, y1 = (int)std::ceil(g.t1 * p.h) + 2;
    for (int y = std::max(y0, 0); y < std::min(y1, p.h); y++)
        for (int x = std::max(x0, 0); x < std::min(x1, p.w); x++)
            p.at(x, y) = f((x + 0.5 - x0) / (x1 - x0), (y + 0.5 - y0) / (y1 - y0));
}

Pixel grain(Pixel c, int x, int y, double amount, uint32_t seed)
{
    return shade(c, 1 - amount / 2 + amount * noise(x, y, seed));
}

Picture bike_skin(const Livery &l)
{
    Picture p(256, 256);
    const Pixel black = {22, 22, 24, 255}, white = {235, 235, 235, 255};
    fill(p, PLASTIC, [&](double, double) { return l.plastic; });
    fill(p, ACCENT, [&](double, double) { return l.accent; });
    // Shroud graphics: the plastic with a sweeping accent band.
    fill(p, GRAPHICS, [&](double u, double v) {
        double band = v - 0.45 + 0.25 * u;
        return std::fabs(band) < 0.12 ? l.accent : std::fabs(band) < 0.16 ? white : l.plastic;
    });
    fill(p, PLATE_BACK, [&](double, double) { return black; });
    fill(p, SEAT, [&](double u, double v) {
        int rib = (int)std::floor((u + v) * 14) & 1;
        return rib ? Pixel{30, 30, 34, 255} : Pixel{44, 44, 50, 255};
    });
    fill(p, FRAME_METAL, [&](double, double) { return l.frame; });
    fill(p, ENGINE, [&](double, double v) {
        int fin = (int)std::floor(v * 16) & 1;
        return fin ? Pixel{70, 70, 74, 255} : Pixel{110, 110, 116, 255};
    });
    fill(p, EXHAUST, [&](double u, double) {
        // Heat tint toward the header.
        double k = u < 0.4 ? u / 0.4 : 1;
        return Pixel{(uint8_t)(150 + 40 * k), (uint8_t)(110 + 80 * k), (uint8_t)(80 + 110 * k), 255};
    });
    fill(p, FORK_OUTER, [&](double, double) { return Pixel{40, 40, 46, 255}; });
    fill(p, STANCHION, [&](double, double v) {
        return shade(Pixel{214, 172, 70, 255}, 0.85 + 0.3 * std::sin(v * M_PI));
    });
    fill(p, BAR, [&](double, double) { return Pixel{175, 175, 182, 255}; });
    fill(p, GRIP, [&](double u, double) {
        return ((int)std::floor(u * 20) & 1) ? Pixel{20, 20, 20, 255} : Pixel{45, 45, 45, 255};
    });
    fill(p, SWINGARM_METAL, [&](double, double) { return Pixel{180, 182, 188, 255}; });
    fill(p, CHAIN, [&](double u, double) {
        return ((int)std::floor(u * 24) & 1) ? Pixel{60, 58, 55, 255} : Pixel{95, 90, 85, 255};
    });
    fill(p, RADIATOR, [&](double u, double v) {
        return ((int)std::floor(u * 20) + (int)std::floor(v * 20)) & 1 ? Pixel{50, 52, 55, 255}
                                                                       : Pixel{90, 92, 96, 255};
    });
    fill(p, DARK, [&](double, double) { return Pixel{35, 35, 38, 255}; });
    for (int y = 0; y < p.h; y++)
        for (int x = 0; x < p.w; x++)
            p.at(x, y) = grain(p.at(x, y), x, y, 0.06, 71);
    return p;
}

Picture wheels_skin(Pixel rim)
{
    Picture p(128, 128);
    fill(p, TYRE, [&](double u, double v) {
        // Knobs across the tread, the sidewalls plain.
        int knob = ((int)std::floor(u * 8) + (int)std::floor(v * 40)) & 1;
        return u > 0.2 && u < 0.8 && knob ? Pixel{44, 42, 40, 255} : Pixel{26, 25, 24, 255};
    });
    fill(p, RIM, [&](double, double) { return rim; });
    fill(p, SPOKE, [&](double, double) { return Pixel{190, 190, 196, 255}; });
    fill(p, HUB, [&](double, double) { return shade(rim, 0.8); });
    fill(p, DISC, [&](double u, double) {
        return ((int)std::floor(u * 16) & 1) ? Pixel{150, 150, 156, 255} : Pixel{120, 120, 126, 255};
    });
    fill(p, SPROCKET, [&](double, double) { return Pixel{70, 70, 72, 255}; });
    fill(p, TYRE_SIDE, [&](double, double) { return Pixel{26, 25, 24, 255}; });
    return p;
}

Picture rider_skin(Pixel jersey, Pixel trim)
{
    Picture p(256, 256);
    const Pixel pants_base = shade(jersey, 0.7);
    fill(p, JERSEY, [&](double u, double v) {
        double stripe = std::fabs(v - 0.55 - 0.2 * u);
        return stripe < 0.06 ? trim : jersey;
    });
    fill(p, SLEEVE, [&](double, double v) { return v > 0.8 ? trim : jersey; });
    fill(p, VEST, [&](double u, double) {
        return ((int)std::floor(u * 6) & 1) ? Pixel{28, 28, 30, 255} : Pixel{50, 50, 54, 255};
    });
    fill(p, PANTS, [&](double u, double) { return u > 0.45 && u < 0.55 ? trim : pants_base; });
    fill(p, KNEE, [&](double, double v) { return v > 0.3 && v < 0.7 ? Pixel{40, 40, 44, 255} : pants_base; });
    fill(p, BOOT, [&](double, double v) { return v < 0.2 ? trim : Pixel{230, 230, 230, 255}; });
    fill(p, GLOVE, [&](double, double) { return shade(trim, 0.9); });
    fill(p, NECK, [&](double, double) { return Pixel{30, 30, 30, 255}; });
    fill(p, BOOT_SOLE, [&](double, double) { return Pixel{24, 24, 24, 255}; });
    for (int y = 0; y < p.h; y++)
        for (int x = 0; x < p.w; x++)
            p.at(x, y) = grain(p.at(x, y), x, y, 0.08, 72);
    return p;
}

Picture head_skin(Pixel shell, Pixel trim)
{
    Picture p(128, 128);
    fill(p, SHELL, [&](double u, double) {
        return std::fabs(u - 0.5) < 0.06 ? trim : std::fabs(u - 0.5) < 0.09 ? Pixel{20, 20, 20, 255} : shell;
    });
    fill(p, PEAK, [&](double, double v) { return v < 0.5 ? shell : trim; });
    fill(p, LENS, [&](double u, double v) {
        return Pixel{(uint8_t)(60 + 60 * u), (uint8_t)(80 + 40 * v), 150, 255};
    });
    fill(p, STRAP, [&](double u, double) { return ((int)std::floor(u * 10) & 1) ? trim : Pixel{20, 20, 20, 255}; });
    fill(p, CHIN, [&](double, double) { return shade(shell, 0.85); });
    fill(p, LINING, [&](double, double) { return Pixel{25, 25, 25, 255}; });
    return p;
}

// A normal map from a height field over the skin (0..1, rows top-down):
// tangent-space normals, flat where the height does not change.
Picture normal_map(int size, const std::function<double(double u, double t)> &height, double depth)
{
    Picture p(size, size);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            auto h = [&](int dx, int dy) {
                return height((x + dx + 0.5) / size, (y + dy + 0.5) / size);
            };
            double nx = (h(-1, 0) - h(1, 0)) * depth, ny = (h(0, 1) - h(0, -1)) * depth;
            Vec n = unit({nx, ny, 1});
            p.at(x, y) = {(uint8_t)std::lround(127.5 + 127.5 * n.x),
                          (uint8_t)std::lround(127.5 + 127.5 * n.y),
                          (uint8_t)std::lround(127.5 + 127.5 * n.z), 255};
        }
    return p;
}

bool inside(Region g, double u, double t)
{
    return u >= g.u0 && u <= g.u1 && t >= g.t0 && t <= g.t1;
}

// Local coordinates 0..1 within a region.
double local_u(Region g, double u) { return (u - g.u0) / (g.u1 - g.u0); }
double local_t(Region g, double t) { return (t - g.t0) / (g.t1 - g.t0); }

double bike_height(double u, double t)
{
    if (inside(SEAT, u, t))
        return ((int)std::floor((local_u(SEAT, u) + local_t(SEAT, t)) * 14) & 1) ? 1 : 0;
    if (inside(ENGINE, u, t))
        return ((int)std::floor(local_t(ENGINE, t) * 16) & 1) ? 0 : 1;
    if (inside(RADIATOR, u, t))
        return ((int)std::floor(local_u(RADIATOR, u) * 20) & 1) ? 0 : 1;
    if (inside(GRIP, u, t))
        return ((int)std::floor(local_u(GRIP, u) * 20) & 1) ? 1 : 0;
    return 0;
}

double wheels_height(double u, double t)
{
    if (inside(TYRE, u, t)) {
        double lu = local_u(TYRE, u), lt = local_t(TYRE, t);
        return lu > 0.2 && lu < 0.8 && (((int)std::floor(lu * 8) + (int)std::floor(lt * 40)) & 1);
    }
    return 0;
}

double rider_height(double u, double t)
{
    if (inside(VEST, u, t))
        return ((int)std::floor(local_u(VEST, u) * 6) & 1) ? 0 : 1;
    if (inside(KNEE, u, t))
        return local_t(KNEE, t) > 0.3 && local_t(KNEE, t) < 0.7;
    return 0.15 * noise((int)(u * 256), (int)(t * 256), 73); // cloth
}

double head_height(double u, double t)
{
    if (inside(STRAP, u, t))
        return ((int)std::floor(local_u(STRAP, u) * 10) & 1) ? 1 : 0;
    return 0;
}

// A specular map: grey shine per material.
Picture specular_map(int size, const std::function<double(double u, double t)> &shine)
{
    Picture p(size, size);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            auto v = (uint8_t)std::lround(255 * shine((x + 0.5) / size, (y + 0.5) / size));
            p.at(x, y) = {v, v, v, 255};
        }
    return p;
}

double bike_shine(double u, double t)
{
    for (Region g : {SEAT, GRIP, DARK, RADIATOR, CHAIN})
        if (inside(g, u, t))
            return 0.08;
    for (Region g : {STANCHION, EXHAUST, BAR, SWINGARM_METAL, FRAME_METAL})
        if (inside(g, u, t))
            return 0.9;
    return 0.55; // plastics and the engine
}

double wheels_shine(double u, double t) { return u < 0.5 ? 0.05 : inside(SPROCKET, u, t) ? 0.4 : 0.85; }
double rider_shine(double u, double t) { return inside(VEST, u, t) || inside(BOOT, u, t) ? 0.5 : 0.1; }
double head_shine(double u, double t) { return inside(SHELL, u, t) || inside(PEAK, u, t) || inside(LENS, u, t) ? 0.9 : 0.1; }

// ---------------------------------------------------------------------------
// The set

struct Art {
    const char *prefix; // models
    Style style;
};

// The skins a bike graphics list offers under one prefix.
struct SkinSet {
    const char *prefix;    // the file names' prefix; the models' art may differ
    Livery own;            // "<prefix>.png"
    const char *works;     // "<prefix>-works-<works>.png"
    Livery works_livery;
    int variants;          // with the "-black", "-white" and the robots' "-alt1", "-alt2" skins
};

const Pixel RED = {200, 28, 32, 255}, GREEN = {92, 178, 34, 255}, YELLOW = {246, 204, 10, 255},
            BLUE = {22, 58, 168, 255}, ORANGE = {240, 110, 12, 255},
            WHITE = {236, 236, 236, 255}, BLACK = {24, 24, 26, 255},
            ALUMINIUM = {188, 190, 196, 255}, DARK_BLUE = {14, 30, 90, 255};

int write_models(const std::string &out, const std::string &name, const std::vector<MeshPart> &parts,
                 int bones = 0)
{
    // The bike models are large texts: they go into the set gzipped, which
    // the catalogue opens as the plain name.
    return mkdata_write_file(out + "/" + name + ".gz", mkdata_gzip(mesh_zm_text(parts, bones)));
}

int write_bike_models(const std::string &out, const Art &art)
{
    int ok = 1;
    for (int works = 0; works < 2; works++) {
        Style s = art.style;
        s.works = works;
        std::string tail = works ? "-works.zm" : ".zm", p = art.prefix;
        ok = write_models(out, p + "_frame" + tail, frame_model(s)) && ok;
        ok = write_models(out, p + "_side_plates" + tail, side_plates_model(s)) && ok;
        ok = write_models(out, p + "_fork_upper" + tail, fork_upper_model(s)) && ok;
        ok = write_models(out, p + "_front_plate" + tail, front_plate_model(s)) && ok;
        ok = write_models(out, p + "_fork_lower" + tail, fork_lower_model(s)) && ok;
        ok = write_models(out, p + "_swingarm" + tail, swingarm_model(s)) && ok;
    }
    return ok;
}

int write_png(const std::string &out, const std::string &name, const Picture &p)
{
    return mkdata_write_picture_png(out + "/" + name + ".png", p);
}

// A skin group's normal and specular maps under a name.
int write_maps(const std::string &out, const std::string &stem, const Picture &norm,
               const Picture &spec)
{
    return write_png(out, stem + "_norm", norm) && write_png(out, stem + "_spec", spec);
}

int write_bike_skins(const std::string &out, const SkinSet &s, const Picture &norm,
                     const Picture &spec)
{
    std::string p = s.prefix;
    int ok = write_png(out, p, bike_skin(s.own));
    ok = write_png(out, p + "-works-" + s.works, bike_skin(s.works_livery)) && ok;
    ok = write_maps(out, p, norm, spec) && ok;
    ok = write_maps(out, p + "-works", norm, spec) && ok;
    if (s.variants) {
        ok = write_png(out, p + "-black", bike_skin({BLACK, s.own.plastic, {40, 40, 44, 255}})) && ok;
        ok = write_png(out, p + "-white", bike_skin({WHITE, s.own.plastic, ALUMINIUM})) && ok;
        // Team colours the robot roster asks for by these names.
        ok = write_png(out, p + "-alt1", bike_skin({s.own.plastic, BLACK, BLACK})) && ok;
        ok = write_png(out, p + "-alt2", bike_skin({s.own.plastic, WHITE, DARK_BLUE})) && ok;
    }
    return ok;
}

int write_shapes(const std::string &out)
{
    struct {
        const char *name;
        std::vector<MkdataSphere> spheres;
        float friction, spring, damping;
    } shapes[] = {
        {"generic_frame.shp", frame_spheres(), 0.5f, 20000, 1000},
        {"generic_fork_upper.shp", fork_upper_spheres(), 0.5f, 20000, 1000},
        {"generic_fork_lower.shp", fork_lower_spheres(), 0.5f, 20000, 1000},
        {"generic_swingarm.shp", swingarm_spheres(), 0.5f, 20000, 1000},
        {"front_wheel.shp", wheel_spheres(FRONT_R), 0.9f, 15000, 1200},
        {"rear_wheel.shp", wheel_spheres(REAR_R), 0.9f, 15000, 1200},
        {"generic_rider.shp", rider_spheres(), 0.6f, 8000, 800},
    };
    int ok = 1;
    for (const auto &s : shapes)
        ok = mkdata_write_file(out + "/" + s.name,
                               mkdata_shape_text(s.spheres, s.friction, s.spring, s.damping)) && ok;
    return ok;
}

} // namespace

int mkdata_write_bikes(const std::string &out)
{
    const Art arts[] = {
        {"crf250", {0, 0}}, {"kx250f", {0, 0}}, {"rmz250", {0, 0}}, {"yz250f", {0, 0}},
        {"cr125", {1, 0}},  {"kx125", {1, 0}},  {"rm125", {1, 0}},  {"yz125", {1, 0}},
        {"125sx", {1, 0}},
    };
    int ok = 1;
    for (const Art &a : arts)
        ok = write_bike_models(out, a) && ok;

    const SkinSet skins[] = {
        {"crf250", {RED, WHITE, {200, 40, 40, 255}}, "red", {RED, BLACK, ALUMINIUM}, 1},
        {"kx250f", {GREEN, BLACK, ALUMINIUM}, "green", {GREEN, WHITE, BLACK}, 1},
        {"rmz250", {YELLOW, BLUE, ALUMINIUM}, "yellow", {YELLOW, BLACK, ALUMINIUM}, 1},
        {"yz250f", {BLUE, WHITE, ALUMINIUM}, "blue", {BLUE, YELLOW, DARK_BLUE}, 1},
        {"yz250f_se", {WHITE, BLUE, DARK_BLUE}, "white", {WHITE, RED, BLACK}, 1},
        {"cr125", {RED, WHITE, ALUMINIUM}, "red", {RED, BLUE, ALUMINIUM}, 1},
        {"kx125", {GREEN, WHITE, ALUMINIUM}, "lime", {{150, 220, 20, 255}, BLACK, BLACK}, 1},
        {"rm125", {YELLOW, WHITE, ALUMINIUM}, "yellow", {YELLOW, BLUE, BLUE}, 1},
        {"yz125", {BLUE, WHITE, ALUMINIUM}, "blue", {WHITE, BLUE, DARK_BLUE}, 1},
        {"125sx", {ORANGE, WHITE, ORANGE}, "orange", {ORANGE, BLUE, BLACK}, 0},
    };
    Picture bike_norm = normal_map(256, bike_height, 2.5), bike_spec = specular_map(256, bike_shine);
    for (const SkinSet &s : skins)
        ok = write_bike_skins(out, s, bike_norm, bike_spec) && ok;

    ok = write_models(out, "front_wheel.zm", wheel_model({0.875, 1.1667, 0.135, 0.43, 0})) && ok;
    ok = write_models(out, "rear_wheel.zm", wheel_model({0.7917, 1.0833, 0.18, 0.36, 1})) && ok;
    ok = write_png(out, "wheels", wheels_skin({30, 30, 32, 255})) && ok;
    ok = write_png(out, "wheels-silver", wheels_skin({190, 192, 198, 255})) && ok;
    ok = write_png(out, "wheels-gold", wheels_skin({200, 160, 60, 255})) && ok;
    ok = write_png(out, "wheels-alt1", wheels_skin({40, 70, 160, 255})) && ok;
    ok = write_png(out, "wheels-alt2", wheels_skin({170, 30, 30, 255})) && ok;
    ok = write_maps(out, "wheels", normal_map(128, wheels_height, 3), specular_map(128, wheels_shine)) && ok;

    for (int vest = 0; vest < 2; vest++) {
        std::string tail = vest ? "-vest.zm" : ".zm";
        ok = write_models(out, "rider_body" + tail, rider_body_model(vest, 0), BONES) && ok;
        ok = write_models(out, "rider_body_fp" + tail, rider_body_model(vest, 1), BONES) && ok;
        ok = write_models(out, "rider_plate" + tail, rider_plate_model(vest), BONES) && ok;
    }
    Picture rider_norm = normal_map(256, rider_height, 2), rider_spec = specular_map(256, rider_shine);
    ok = write_png(out, "rider_body", rider_skin({220, 220, 226, 255}, {30, 30, 34, 255})) && ok;
    ok = write_png(out, "rider_body-red", rider_skin(RED, WHITE)) && ok;
    ok = write_png(out, "rider_body-blue", rider_skin(BLUE, YELLOW)) && ok;
    ok = write_png(out, "rider_body-black", rider_skin(BLACK, ORANGE)) && ok;
    ok = write_png(out, "rider_body-vest-orange", rider_skin(ORANGE, BLACK)) && ok;
    // The robots' riding gear and helmets, by the roster's names.
    const Pixel team[3][2] = {{GREEN, BLACK}, {ORANGE, BLUE}, {WHITE, RED}};
    for (int i = 0; i < 3; i++) {
        std::string alt = "-alt" + std::to_string(i + 1);
        ok = write_png(out, "rider_body" + alt, rider_skin(team[i][0], team[i][1])) && ok;
        ok = write_png(out, "rider_head" + alt, head_skin(team[i][1], team[i][0])) && ok;
    }
    ok = write_maps(out, "rider_body", rider_norm, rider_spec) && ok;
    ok = write_maps(out, "rider_body-vest", rider_norm, rider_spec) && ok;

    ok = write_models(out, "rider_head.zm", head_model()) && ok;
    ok = write_png(out, "rider_head", head_skin(WHITE, RED)) && ok;
    ok = write_png(out, "rider_head-black", head_skin(BLACK, {230, 200, 20, 255})) && ok;
    ok = write_png(out, "rider_head-red", head_skin(RED, WHITE)) && ok;
    ok = write_png(out, "rider_head-blue", head_skin(BLUE, WHITE)) && ok;
    ok = write_maps(out, "rider_head", normal_map(128, head_height, 2), specular_map(128, head_shine)) && ok;

    ok = write_shapes(out) && ok;
    return ok;
}
