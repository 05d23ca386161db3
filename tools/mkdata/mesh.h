// The generator's mesh builder and ".zm" writer. The game only reads the
// format, so the generator keeps its own small writer. Texture regions are
// given with t = 0 at the image's top row.
#pragma once
#include <array>
#include <string>
#include <vector>

struct Vec {
    double x, y, z;
};

inline Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec operator*(Vec a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec cross(Vec a, Vec b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vec unit(Vec a); // a itself when it has no length

constexpr int MESH_MAX_BONES = 9;

struct Vertex {
    Vec p, n;
    double u, t;                                 // texture coordinates
    std::array<double, MESH_MAX_BONES> w = {};   // bone weights of a skinned part
};

// A texture region: u0..u1 across, t0 (top) .. t1 (bottom).
struct Region {
    double u0, t0, u1, t1;
};

constexpr Region WHOLE = {0, 0, 1, 1};

struct MeshPart {
    double shininess = 16, reflectivity = 0; // shininess -1: a reflective part
    double specular[3] = {0.2, 0.2, 0.2};
    std::vector<Vertex> vertices;
    std::vector<int> triangles;
    // Weights given to the vertices added from now on (skinned parts).
    std::array<double, MESH_MAX_BONES> weights = {};

    int add(Vertex v);
    // One triangle, wound counter-clockwise as seen from the side `facing` points to.
    void triangle(int a, int b, int c, Vec facing);
    // Binds what is added next wholly to one bone.
    void bind(int bone);
};

// A flat quad seen from outside: corners o, o + r, o + r + u, o + u; it faces r x u.
void mesh_quad(MeshPart &part, Vec o, Vec r, Vec u, Region g);

struct BoxRegions {
    Region front, back, right, left, top, bottom; // +z, -z, +x, -x, +y, -y
};
BoxRegions mesh_all_faces(Region g);
void mesh_box(MeshPart &part, Vec m, Vec M, const BoxRegions &g);

// A round tube from `base` along unit `axis`, its ring spanned by unit e1, e2
// (e1 x e2 = axis), with smooth normals; the texture wraps once around.
void mesh_tube(MeshPart &part, Vec base, Vec axis, Vec e1, Vec e2, double length, double radius,
               int sides, Region g);
// A cone standing on y = base.y with its apex `height` above, and the disc
// under it; smooth slope normals.
void mesh_cone(MeshPart &part, Vec base, double radius, double height, int sides, Region g);

// A cross-section carried along a path: at each station an ellipse of half
// widths (a along `side`, b along the path's other normal), closed at both
// ends. Stations are given as centre, a, b; `side` is the direction the a
// half-width points to (kept at right angles to the path). The texture runs
// along the path (u) and around (t).
struct Station {
    Vec c;
    double a, b;
};
void mesh_sweep(MeshPart &part, const std::vector<Station> &path, Vec side, int sides, Region g);
// A body of revolution about the axis through `centre` along unit `axis`:
// profile points (distance along the axis, radius), closed where the radius
// is 0 at an end; `e1` is a unit vector at right angles to the axis.
struct ProfilePoint {
    double along, radius;
};
void mesh_lathe(MeshPart &part, Vec centre, Vec axis, Vec e1,
                const std::vector<ProfilePoint> &profile, int sides, Region g);

// Version 1 ".zm" text of the parts, or version 2 with `bones` weights per
// vertex when bones > 0.
std::string mesh_zm_text(const std::vector<MeshPart> &parts, int bones = 0);
// A number as the ".zm" text writes it ("%.6g", no "-0").
std::string mesh_number(double v);
