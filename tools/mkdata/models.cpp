// The data set's ".zm" models. The game only reads the format, so the
// generator keeps its own small writer. Units are feet, y up, the ground at
// y = 0; each model's texture is one image whose regions the comments name
// (t = 0 is the image's top row).
//
// startgate.zm  the start-gate barrier: a plate hinged along the x axis
//               through the origin, lying flat toward +z (the riders' side)
//               in its fallen pose; the gate drop turns it about x, raising
//               it toward the riders before the start. Plate faces use the
//               whole of "startgate.ppm", edges and the hinge bar its left
//               strip.
// haybale.zm    a straw bale 3.5 x 1.5 x 1.8 ft on the ground: sides and top
//               the top half of the texture, the ends the bottom half.
// tree.zm       a conifer 17 ft tall: bark u 0..0.25, needles u 0.25..1;
//               tree_lod6.zm (from 64 ft) and tree_lod8.zm (from 256 ft) are
//               its lower-detail siblings.
// banner.zm     a 10 x 3 ft banner between two posts, facing +z and readable
//               from both sides; the cloth is the whole texture, the posts
//               its bottom-left corner.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/mkdata/mkdata.h"

namespace {

struct Vec {
    double x, y, z;
};

Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator*(Vec a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Vec unit(Vec a)
{
    double l = std::sqrt(dot(a, a));
    return l > 0 ? a * (1 / l) : a;
}

struct Vertex {
    Vec p, n;
    double u, t;  // texture coordinates; t = 0 at the image's top row
};

// A texture region: u0..u1 across, t0 (top) .. t1 (bottom).
struct Region {
    double u0, t0, u1, t1;
};

const Region WHOLE = {0, 0, 1, 1};

struct Part {
    double shininess = 16, reflectivity = 0;
    double specular[3] = {0.2, 0.2, 0.2};
    std::vector<Vertex> vertices;
    std::vector<int> triangles;

    int add(Vertex v)
    {
        vertices.push_back(v);
        return (int)vertices.size() - 1;
    }
    // One triangle, wound counter-clockwise as seen from the side `facing` points to.
    void triangle(int a, int b, int c, Vec facing)
    {
        Vec n = cross(vertices[b].p - vertices[a].p, vertices[c].p - vertices[a].p);
        if (dot(n, facing) < 0)
            std::swap(b, c);
        triangles.insert(triangles.end(), {a, b, c});
    }
};

// A flat quad seen from outside: corners o, o + r, o + r + u, o + u; it faces r x u.
void quad(Part &part, Vec o, Vec r, Vec u, Region g)
{
    Vec n = unit(cross(r, u));
    int a = part.add({o, n, g.u0, g.t1});
    int b = part.add({o + r, n, g.u1, g.t1});
    int c = part.add({o + r + u, n, g.u1, g.t0});
    int d = part.add({o + u, n, g.u0, g.t0});
    part.triangle(a, b, c, n);
    part.triangle(a, c, d, n);
}

struct BoxRegions {
    Region front, back, right, left, top, bottom;  // +z, -z, +x, -x, +y, -y
};

void box(Part &part, Vec m, Vec M, const BoxRegions &g)
{
    Vec s = M - m;
    quad(part, {m.x, m.y, M.z}, {s.x, 0, 0}, {0, s.y, 0}, g.front);
    quad(part, {M.x, m.y, m.z}, {-s.x, 0, 0}, {0, s.y, 0}, g.back);
    quad(part, {M.x, m.y, M.z}, {0, 0, -s.z}, {0, s.y, 0}, g.right);
    quad(part, {m.x, m.y, m.z}, {0, 0, s.z}, {0, s.y, 0}, g.left);
    quad(part, {m.x, M.y, M.z}, {s.x, 0, 0}, {0, 0, -s.z}, g.top);
    quad(part, {m.x, m.y, m.z}, {s.x, 0, 0}, {0, 0, s.z}, g.bottom);
}

BoxRegions all_faces(Region g)
{
    return {g, g, g, g, g, g};
}

// A round tube from `base` along unit `axis`, its ring spanned by unit e1, e2
// (e1 x e2 = axis), with smooth normals; the texture wraps once around.
void tube(Part &part, Vec base, Vec axis, Vec e1, Vec e2, double length, double radius,
          int sides, Region g)
{
    for (int i = 0; i < sides; i++) {
        double a0 = 2 * M_PI * i / sides, a1 = 2 * M_PI * (i + 1) / sides;
        Vec n0 = e1 * std::cos(a0) + e2 * std::sin(a0), n1 = e1 * std::cos(a1) + e2 * std::sin(a1);
        double u0 = g.u0 + (g.u1 - g.u0) * i / sides, u1 = g.u0 + (g.u1 - g.u0) * (i + 1) / sides;
        Vec top = axis * length;
        int a = part.add({base + n0 * radius, n0, u0, g.t1});
        int b = part.add({base + n1 * radius, n1, u1, g.t1});
        int c = part.add({base + n1 * radius + top, n1, u1, g.t0});
        int d = part.add({base + n0 * radius + top, n0, u0, g.t0});
        Vec mid = unit(n0 + n1);
        part.triangle(a, b, c, mid);
        part.triangle(a, c, d, mid);
    }
}

// A cone standing on y = base.y with its apex `height` above, and the disc
// under it; smooth slope normals.
void cone(Part &part, Vec base, double radius, double height, int sides, Region g)
{
    Vec apex = base + Vec{0, height, 0};
    double slope = radius / height;
    for (int i = 0; i < sides; i++) {
        double a0 = 2 * M_PI * i / sides, a1 = 2 * M_PI * (i + 1) / sides, am = (a0 + a1) / 2;
        Vec r0 = {std::cos(a0), 0, std::sin(a0)}, r1 = {std::cos(a1), 0, std::sin(a1)};
        Vec rm = {std::cos(am), 0, std::sin(am)};
        auto normal = [&](Vec r) { return unit(Vec{r.x, slope, r.z}); };
        double u0 = g.u0 + (g.u1 - g.u0) * i / sides, u1 = g.u0 + (g.u1 - g.u0) * (i + 1) / sides;
        int a = part.add({base + r0 * radius, normal(r0), u0, g.t1});
        int b = part.add({base + r1 * radius, normal(r1), u1, g.t1});
        int c = part.add({apex, normal(rm), (u0 + u1) / 2, g.t0});
        part.triangle(a, b, c, normal(rm));
    }
    // The underside, so the tree is not hollow seen from below.
    Vec down = {0, -1, 0};
    double uc = (g.u0 + g.u1) / 2, tc = (g.t0 + g.t1) / 2;
    int centre = part.add({base, down, uc, tc});
    for (int i = 0; i < sides; i++) {
        double a0 = 2 * M_PI * i / sides, a1 = 2 * M_PI * (i + 1) / sides;
        int a = part.add({base + Vec{std::cos(a0), 0, std::sin(a0)} * radius, down, uc, g.t1});
        int b = part.add({base + Vec{std::cos(a1), 0, std::sin(a1)} * radius, down, uc, g.t1});
        part.triangle(centre, a, b, down);
    }
}

std::string number(double v)
{
    if (std::fabs(v) < 5e-7)
        v = 0;  // no "-0" in the file
    char text[32];
    snprintf(text, sizeof text, "%.6g", v);
    return text;
}

}  // namespace

// A version 1 ".zm" text: the header, then each part's header line, its
// vertices (position, normal, u, v with v = 1 - t) and its triangles.
static std::string zm_text(const std::vector<Part> &parts)
{
    std::string s = "ZM1\n";
    for (const Part &p : parts) {
        s += number(p.shininess) + " " + number(p.reflectivity) + " " + number(p.specular[0]) +
             " " + number(p.specular[1]) + " " + number(p.specular[2]) + " " +
             std::to_string(p.vertices.size()) + " " + std::to_string(p.triangles.size() / 3) +
             "\n";
        for (const Vertex &v : p.vertices)
            s += number(v.p.x) + " " + number(v.p.y) + " " + number(v.p.z) + " " +
                 number(v.n.x) + " " + number(v.n.y) + " " + number(v.n.z) + " " +
                 number(v.u) + " " + number(1 - v.t) + "\n";
        for (size_t i = 0; i < p.triangles.size(); i += 3)
            s += std::to_string(p.triangles[i]) + " " + std::to_string(p.triangles[i + 1]) +
                 " " + std::to_string(p.triangles[i + 2]) + "\n";
    }
    return s;
}

static std::vector<Part> start_gate()
{
    Part plate;
    plate.shininess = 24;
    plate.specular[0] = plate.specular[1] = plate.specular[2] = 0.4;
    const Region edge = {0, 0, 0.05, 1};
    BoxRegions faces = all_faces(edge);
    faces.top = WHOLE;
    faces.bottom = WHOLE;
    box(plate, {-1.75, 0, 0.1}, {1.75, 0.12, 1.7}, faces);
    // The hinge bar along x at the plate's foot.
    tube(plate, {-1.85, 0.08, 0.08}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 3.7, 0.08, 8, edge);
    return {plate};
}

static std::vector<Part> hay_bale()
{
    Part bale;
    bale.shininess = 4;
    bale.specular[0] = bale.specular[1] = bale.specular[2] = 0.05;
    const Region side = {0, 0, 1, 0.5}, end = {0, 0.5, 1, 1};
    BoxRegions faces = all_faces(side);
    faces.right = faces.left = end;
    box(bale, {-1.75, 0, -0.9}, {1.75, 1.5, 0.9}, faces);
    return {bale};
}

struct TreeDetail {
    int trunk_sides, cone_sides, cones;
};

static std::vector<Part> tree(TreeDetail d)
{
    const Region bark = {0, 0, 0.25, 1}, needles = {0.25, 0, 1, 1};
    Part trunk, crown;
    trunk.shininess = 4;
    trunk.specular[0] = trunk.specular[1] = trunk.specular[2] = 0.05;
    crown.shininess = 8;
    crown.specular[0] = crown.specular[1] = crown.specular[2] = 0.1;
    tube(trunk, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}, 4, 0.5, d.trunk_sides, bark);
    // Tiers from the widest up; fewer tiers draw one taller cone.
    const double tiers[3][3] = {{3, 4.5, 8}, {7, 3.5, 7}, {11, 2.2, 6}};
    if (d.cones == 1)
        cone(crown, {0, 3, 0}, 4.5, 14, d.cone_sides, needles);
    else
        for (int i = 0; i < d.cones; i++)
            cone(crown, {0, tiers[i][0], 0}, tiers[i][1], tiers[i][2], d.cone_sides, needles);
    return {trunk, crown};
}

static std::vector<Part> banner()
{
    Part cloth, posts;
    cloth.shininess = 6;
    cloth.specular[0] = cloth.specular[1] = cloth.specular[2] = 0.1;
    posts.shininess = 32;
    posts.specular[0] = posts.specular[1] = posts.specular[2] = 0.5;
    quad(cloth, {-5, 1.5, 0.02}, {10, 0, 0}, {0, 3, 0}, WHOLE);
    // The back shows the same picture the right way round.
    quad(cloth, {5, 1.5, -0.02}, {-10, 0, 0}, {0, 3, 0}, WHOLE);
    const Region corner = {0, 0.95, 0.05, 1};
    box(posts, {-5.25, 0, -0.125}, {-5, 5, 0.125}, all_faces(corner));
    box(posts, {5, 0, -0.125}, {5.25, 5, 0.125}, all_faces(corner));
    return {cloth, posts};
}

int mkdata_write_models(const std::string &out)
{
    const struct {
        const char *name;
        std::vector<Part> parts;
    } models[] = {
        {"startgate.zm", start_gate()},
        {"haybale.zm", hay_bale()},
        {"tree.zm", tree({8, 12, 3})},
        {"tree_lod6.zm", tree({5, 7, 2})},
        {"tree_lod8.zm", tree({3, 5, 1})},
        {"banner.zm", banner()},
    };
    int ok = 1;
    for (const auto &m : models)
        ok = mkdata_write_file(out + "/" + m.name, zm_text(m.parts)) && ok;
    return ok;
}
