// The default track's objects: its timing gates (a start grid on the start
// straight, checkpoints all round the course, lap lists), the start-gate
// statue's texture and shape, trackside statues (banners along the start
// straight, hay bales on the outside of turns, trees off the course),
// billboards (bushes and flags), the flaggers and a top-down map. Everything
// is placed from the course's centre line; the ground heights come from the
// terrain the track writer made.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "terrain/terrain.h"
#include "tools/mkdata/mkdata.h"
#include "tools/mkdata/picture.h"
#include "tools/mkdata/track.h"

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr int CHECKPOINT_SPACING = 100; // centre-line points (about feet)
// A checkpoint takes a rider within its width of its centre: on the wide
// start pad no more than this, so that its reach stays well short of the
// checkpoints before and after it.
constexpr float CHECKPOINT_REACH = 70;
// A gate for every rider of a full grid, side by side about a metre apart:
// the 3.2 ft gates leave a hand's breadth between them, the 2.5 ft bars of
// bikes at rest most of a foot.
constexpr int START_GATES = 40;
constexpr float GATE_SPACING = 3.3f;

// 0..1 from a hash.
double unit(uint32_t x, uint32_t y, uint32_t seed)
{
    return (track_hash(x, y, seed) & 0xffffff) / 16777216.0;
}

std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *fmt, ...)
{
    char buffer[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buffer, sizeof buffer, fmt, ap);
    va_end(ap);
    return buffer;
}

// ---------------------------------------------------------------------------
// Statue textures and shapes

// startgate.ppm: the plate's yellow and black chevrons, its left strip the
// grey of the edges and the hinge bar.
Picture start_gate_texture()
{
    Picture p(64, 64);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            int band = ((x + y) / 8) & 1;
            p.at(x, y) = band ? Pixel{235, 190, 20, 255} : Pixel{30, 30, 30, 255};
        }
    p.rect(0, 0, 4, 64, {150, 150, 155, 255});
    return p;
}

// haybale.ppm: straw lengthwise on the top half (sides and top), the cut
// ends on the bottom half.
Picture hay_bale_texture()
{
    Picture p(64, 64);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            double streak = y < 32 ? unit(x / 6, y, 11) : unit(x, y, 12);
            double f = 0.75 + 0.35 * streak;
            p.at(x, y) = shade({214, 180, 96, 255}, f);
        }
    p.rect(0, 14, 64, 16, {120, 96, 50, 255}); // twine
    return p;
}

// tree.ppm: bark on u 0..0.25, needles on the rest.
Picture tree_texture()
{
    Picture p(64, 64);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            if (x < 16)
                p.at(x, y) = shade({96, 66, 40, 255}, 0.7 + 0.5 * unit(x / 2, y / 5, 21));
            else
                p.at(x, y) = shade({36, 92, 44, 255}, 0.65 + 0.55 * unit(x, y, 22));
        }
    return p;
}

// The plate lies toward +z from its hinge on the x axis, inside the model's
// 3.2 ft width.
std::vector<MkdataSphere> start_gate_spheres()
{
    std::vector<MkdataSphere> s;
    for (float z : {0.5f, 1.3f})
        for (float x : {-1.2f, -0.6f, 0.0f, 0.6f, 1.2f})
            s.push_back({x, -0.15f, z, 0.3f});
    return s;
}

std::vector<MkdataSphere> hay_bale_spheres()
{
    return {{-1.0f, 0.75f, 0.0f, 0.85f}, {0.0f, 0.75f, 0.0f, 0.85f}, {1.0f, 0.75f, 0.0f, 0.85f}};
}

std::vector<MkdataSphere> tree_spheres()
{
    return {{0, 0.8f, 0, 0.7f}, {0, 2.2f, 0, 0.7f}, {0, 3.6f, 0, 0.7f}};
}

std::vector<MkdataSphere> banner_spheres()
{
    std::vector<MkdataSphere> s;
    for (float x : {-5.125f, 5.125f})
        for (float y : {0.4f, 1.4f, 2.4f, 3.4f, 4.4f})
            s.push_back({x, y, 0, 0.4f});
    return s;
}

// ---------------------------------------------------------------------------
// Sprites

// A standing figure of a flagger, holding up a board or flag of colour c
// (alpha 0: nothing held); 32 x 64, feet on the bottom row.
Picture flagger_sprite(Pixel held, int pips = 0, int chequered = 0)
{
    Picture p(32, 64);
    p.rect(12, 44, 15, 64, {40, 40, 60, 255});  // legs
    p.rect(17, 44, 20, 64, {40, 40, 60, 255});
    p.rect(11, 24, 21, 45, {220, 110, 30, 255}); // vest
    p.disc(16, 18, 5, {230, 190, 150, 255});      // head
    p.rect(20, 10, 23, 30, {220, 110, 30, 255}); // raised arm
    if (held.a) {
        p.rect(22, 2, 32, 14, held);
        for (int i = 0; i < pips; i++)
            p.rect(24 + i * 2, 5, 25 + i * 2, 11, {255, 255, 255, 255});
        if (chequered)
            for (int y = 2; y < 14; y++)
                for (int x = 22; x < 32; x++)
                    if (((x - 22) / 2 + (y - 2) / 2) & 1)
                        p.at(x, y) = {20, 20, 20, 255};
    }
    return p;
}

Picture bush_sprite()
{
    Picture p(64, 64);
    for (int i = 0; i < 9; i++) {
        double cx = 14 + 36 * unit(i, 0, 31), cy = 30 + 20 * unit(i, 1, 31);
        p.disc(cx, cy, 10 + 6 * unit(i, 2, 31), shade({50, 110, 40, 255}, 0.7 + 0.4 * unit(i, 3, 31)));
    }
    return p;
}

// ---------------------------------------------------------------------------
// Placement along the centre line

struct Place {
    float x, z;
    float dx, dz; // driving direction, unit length
    float width;
};

Place place_at(int i)
{
    const std::vector<TrackPoint> &line = track_centre_line();
    int n = (int)line.size();
    const TrackPoint &a = line[((i - 4) % n + n) % n], &b = line[((i + 4) % n + n) % n];
    const TrackPoint &p = line[((i % n) + n) % n];
    float dx = b.x - a.x, dz = b.z - a.z, l = std::sqrt(dx * dx + dz * dz);
    return {p.x, p.z, dx / l, dz / l, p.width};
}

// Heading that turns a model's -z toward (dx, dz), as bikes face.
float heading_facing(float dx, float dz)
{
    return (float)std::atan2(-dx, -dz);
}

// Turn of the course at point i in radians per foot; positive turns toward
// the normal (-dz, dx), so the outside of the turn is then -normal.
float curvature(int i)
{
    Place a = place_at(i - 15), b = place_at(i + 15);
    float cross = a.dx * b.dz - a.dz * b.dx;
    return cross / 30.0f;
}

// 1 when (x, z) keeps margin feet off the course edge everywhere, and stays
// inside the field.
int clear_of_course(float x, float z, float margin, float field)
{
    if (x < 30 || z < 30 || x > field - 30 || z > field - 30)
        return 0;
    for (const TrackPoint &p : track_centre_line()) {
        float dx = x - p.x, dz = z - p.z, reach = p.width / 2 + margin;
        if (dx * dx + dz * dz < reach * reach)
            return 0;
    }
    return 1;
}

struct Objects {
    std::string gates, statues, billboards, flaggers;
};

// Start grid across the start straight, checkpoints every 100 ft with the
// finish at the start line, both laps the same loop. Every other checkpoint
// starts a robot line segment.
std::string timing_gates_text(const Terrain *t, int *checkpoint_count)
{
    int first = 0, last = 0;
    track_start_straight(&first, &last);
    Place s = place_at(first);
    float h = heading_facing(s.dx, s.dz);
    std::string text = "startinggate:\n";
    for (int g = 0; g < START_GATES; g++) {
        float side = (g - (START_GATES - 1) * 0.5f) * GATE_SPACING;
        float x = s.x - s.dz * side, z = s.z + s.dx * side;
        text += format("[%f %f %f] %f\n", x, 0.0f, z, h);
    }
    int n = (int)track_centre_line().size();
    int count = n / CHECKPOINT_SPACING;
    text += "checkpoints:\n";
    for (int c = 0; c < count; c++) {
        Place p = place_at(first + c * CHECKPOINT_SPACING);
        text += format("%f [%f %f %f] [%f %f %f]\n", std::min(p.width, CHECKPOINT_REACH), p.x,
                       terrain_height(t, p.x, p.z), p.z, p.dx, 0.0f, p.dz);
    }
    std::string lap;
    for (int c = 1; c <= count; c++) {
        int index = c % count;
        lap += format("%d ", index + (c % 2 ? 100000 : 0));
    }
    text += "firstlap:\n" + lap + "\nnormallap:\n" + lap + "\n";
    *checkpoint_count = count;
    return text;
}

std::string statues_text(float field)
{
    std::string text;
    int first = 0, last = 0;
    track_start_straight(&first, &last);
    // Banners both sides of the start straight, facing the course.
    for (int i = first + 30; i + 10 <= last; i += 70)
        for (int side : {-1, 1}) {
            Place p = place_at(i);
            float nx = -p.dz * side, nz = p.dx * side;
            float off = p.width / 2 + 5;
            float x = p.x + nx * off, z = p.z + nz * off;
            if (!clear_of_course(x, z, 3, field))
                continue;
            text += format("[%f %f %f] %f @banner.zm @banner.z6 @banner.shp\n", x, 0.0f, z,
                           (float)std::atan2(-nx, -nz));
        }
    // Hay bales on the outside of the tighter turns, along the course.
    int n = (int)track_centre_line().size();
    for (int i = 0; i < n; i += 9) {
        float k = curvature(i);
        if (std::fabs(k) < 0.006f)
            continue;
        Place p = place_at(i);
        float side = k > 0 ? -1.0f : 1.0f; // the outside of the turn
        float nx = -p.dz * side, nz = p.dx * side;
        float off = p.width / 2 + 3;
        float x = p.x + nx * off, z = p.z + nz * off;
        if (!clear_of_course(x, z, 1.5f, field))
            continue;
        text += format("[%f %f %f] %f @haybale.zm @haybale.ppm @haybale.shp\n", x, 0.0f, z,
                       (float)std::atan2(-p.dz, p.dx));
    }
    // Trees scattered off the course, upright on the slopes.
    for (int i = 0; i < 400; i++) {
        float x = (float)(unit(i, 0, 41) * field), z = (float)(unit(i, 1, 41) * field);
        if (!clear_of_course(x, z, 25, field))
            continue;
        text += format("[%f %f %f] %f @tree.zm @tree.ppm @tree.shp\n", x, 0.0f, z,
                       (float)(-7.0 - unit(i, 2, 41) * 6.0));
    }
    return text;
}

std::string billboards_text(float field, int checkpoints)
{
    std::string text;
    for (int i = 0; i < 300; i++) {
        float x = (float)(unit(i, 0, 51) * field), z = (float)(unit(i, 1, 51) * field);
        if (!clear_of_course(x, z, 8, field))
            continue;
        text += format("[%f %f %f] %f %f @bush.png\n", x, 0.0f, z, (float)(3 + 2 * unit(i, 2, 51)),
                       1.3f);
    }
    // Flags beside every other checkpoint, in three tints.
    static const char *const tints[3] = {"", "#ff5030#", "#40a0ff#"};
    int first = 0, last = 0;
    track_start_straight(&first, &last);
    for (int c = 0; c < checkpoints; c += 2) {
        Place p = place_at(first + c * CHECKPOINT_SPACING + 20);
        float off = p.width / 2 + 2;
        float x = p.x + p.dz * off, z = p.z - p.dx * off;
        if (!clear_of_course(x, z, 1, field))
            continue;
        text += format("[%f %f %f] %f %f %s@flag.seq\n", x, 0.0f, z, 7.0f, 0.6f, tints[(c / 2) % 3]);
    }
    return text;
}

// Start flagger walking off the start line to the side, finish flagger at the
// line, course flaggers at every fifth checkpoint watching it and its two
// neighbours.
std::string flaggers_text(float field, int checkpoints)
{
    int first = 0, last = 0;
    track_start_straight(&first, &last);
    Place s = place_at(first + 8);
    float nx = -s.dz, nz = s.dx;
    float near = 6, far = s.width / 2 + 6;
    std::string text = format("[%f %f %f] [%f %f %f] %f %f %f\n", s.x + nx * near, 0.0f,
                              s.z + nz * near, s.x + nx * far, 0.0f, s.z + nz * far, 6.0f, 0.5f, 1.0f);
    text += "@flagger-board1.png @flagger-board2.png @flagger-board3.png @flagger-board4.png "
            "@flagger.png\n";
    Place f = place_at(first + 4);
    float off = f.width / 2 + 3; // the side opposite the start flagger
    text += format("[%f %f %f] %f %f\n", f.x + f.dz * off, 0.0f, f.z - f.dx * off, 6.0f, 0.5f);
    text += "@flagger.png @flagger-lap2.png @flagger-lap3.png @flagger-lap4.png\n";
    for (int c = 5; c < checkpoints; c += 5) {
        Place p = place_at(first + c * CHECKPOINT_SPACING);
        float o = p.width / 2 + 3;
        float x = p.x + p.dz * o, z = p.z - p.dx * o;
        if (!clear_of_course(x, z, 1, field))
            continue;
        text += format("[%f %f %f] %f %f %d %d %d %d\n@flagger.png @flagger-warn.png\n", x, 0.0f, z,
                       6.0f, 0.5f, c - 1, c, (c + 1) % checkpoints, -1);
    }
    return text;
}

// map.png: the course from above, texel (u, v) = (x, z) / field; grass
// shaded by height, the course in dirt with the start line white.
Picture map_picture(const Terrain *t)
{
    const int side = 256;
    Picture p(side, side);
    float range = t->max_height - t->min_height;
    for (int y = 0; y < side; y++)
        for (int x = 0; x < side; x++) {
            float wx = (x + 0.5f) * t->size / side, wz = (y + 0.5f) * t->size / side;
            float h = range > 0 ? (terrain_height(t, wx, wz) - t->min_height) / range : 0.5f;
            p.at(x, y) = shade({70, 140, 60, 200}, 0.6 + 0.6 * h);
        }
    for (const TrackPoint &c : track_centre_line())
        p.disc(c.x * side / t->size, c.z * side / t->size, c.width / 2 * side / t->size + 0.5,
               {170, 120, 70, 255});
    int first = 0, last = 0;
    track_start_straight(&first, &last);
    Place s = place_at(first);
    for (float d = -s.width / 2; d <= s.width / 2; d += 1)
        p.disc((s.x - s.dz * d) * side / t->size, (s.z + s.dx * d) * side / t->size, 0.7,
               {255, 255, 255, 255});
    return p;
}

int write_pictures(const std::string &out)
{
    int ok = 1;
    ok = mkdata_write_picture_ppm(out + "/startgate.ppm", start_gate_texture()) && ok;
    ok = mkdata_write_picture_ppm(out + "/haybale.ppm", hay_bale_texture()) && ok;
    ok = mkdata_write_picture_ppm(out + "/tree.ppm", tree_texture()) && ok;
    ok = mkdata_write_picture_png(out + "/bush.png", bush_sprite()) && ok;
    ok = mkdata_write_picture_png(out + "/flagger.png", flagger_sprite({0, 0, 0, 0})) && ok;
    ok = mkdata_write_picture_png(out + "/flagger-warn.png", flagger_sprite({250, 220, 30, 255})) && ok;
    const Pixel boards[4] = {{120, 120, 120, 255}, {220, 40, 30, 255}, {250, 210, 30, 255},
                             {40, 180, 60, 255}};
    for (int i = 0; i < 4; i++)
        ok = mkdata_write_picture_png(out + "/flagger-board" + std::to_string(i + 1) + ".png",
                       flagger_sprite(boards[i])) && ok;
    ok = mkdata_write_picture_png(out + "/flagger-lap2.png", flagger_sprite({40, 90, 200, 255}, 2)) && ok;
    ok = mkdata_write_picture_png(out + "/flagger-lap3.png", flagger_sprite({250, 250, 250, 255})) && ok;
    ok = mkdata_write_picture_png(out + "/flagger-lap4.png", flagger_sprite({250, 250, 250, 255}, 0, 1)) && ok;
    return ok;
}

int write_shapes(const std::string &out)
{
    int ok = 1;
    ok = mkdata_write_file(out + "/startgate.shp", mkdata_shape_text(start_gate_spheres(), 0.6f, 20000, 1000)) && ok;
    ok = mkdata_write_file(out + "/haybale.shp", mkdata_shape_text(hay_bale_spheres(), 0.8f, 6000, 600)) && ok;
    ok = mkdata_write_file(out + "/tree.shp", mkdata_shape_text(tree_spheres(), 0.5f, 30000, 1500)) && ok;
    ok = mkdata_write_file(out + "/banner.shp", mkdata_shape_text(banner_spheres(), 0.5f, 20000, 1000)) && ok;
    return ok;
}

} // namespace

int mkdata_write_track_objects(const std::string &out)
{
    std::string dir = out + "/rabbithill";
    Terrain *t = g_terrain;
    if (!terrain_load(t, dir.c_str(), TERRAIN_RENDER_COPY)) {
        fprintf(stderr, "mkdata: can't read the terrain of %s\n", dir.c_str());
        return 0;
    }
    float field = t->size;
    int checkpoints = 0;
    int ok = mkdata_write_file(dir + "/timing_gates", timing_gates_text(t, &checkpoints));
    ok = mkdata_write_file(dir + "/statues", statues_text(field)) && ok;
    ok = mkdata_write_file(dir + "/billboards", billboards_text(field, checkpoints)) && ok;
    ok = mkdata_write_file(dir + "/flaggers", flaggers_text(field, checkpoints)) && ok;
    ok = mkdata_write_picture_png(dir + "/map.png", map_picture(t)) && ok;
    terrain_free(t);
    ok = write_pictures(out) && ok;
    ok = write_shapes(out) && ok;
    return ok;
}
