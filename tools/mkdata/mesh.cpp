// The generator's mesh builder and ".zm" writer.
#include "tools/mkdata/mesh.h"

#include <cmath>
#include <cstdio>

// A zero vector comes back unchanged instead of being divided by zero, so a degenerate direction
// stays zero and does not turn into NaN.
Vec unit(Vec a)
{
    double l = std::sqrt(dot(a, a));
    return l > 0 ? a * (1 / l) : a;
}

// The part's current weights overwrite whatever v.w held, so bind must run before the vertices it
// is meant for. The returned index is what triangle takes.
int MeshPart::add(Vertex v)
{
    v.w = weights;
    vertices.push_back(v);
    return (int)vertices.size() - 1;
}

// Callers may pass the corners in either order: the sign of the face normal against facing decides
// whether b and c swap. Only that sign counts, so facing need not have unit length, but at a right
// angle to the face it decides nothing and the given order stays.
void MeshPart::triangle(int a, int b, int c, Vec facing)
{
    Vec n = cross(vertices[b].p - vertices[a].p, vertices[c].p - vertices[a].p);
    if (dot(n, facing) < 0)
        std::swap(b, c);
    triangles.insert(triangles.end(), {a, b, c});
}

// Vertices already added keep their old weights. The bone must lie in 0 to MESH_MAX_BONES - 1, as
// it indexes the array directly.
void MeshPart::bind(int bone)
{
    weights = {};
    weights[bone] = 1;
}

// The edge at o gets t1 and the edge at o + u gets t0, because t runs down the image while u
// points up the quad. The four vertices are the quad's own, which keeps its edges hard where quads
// meet.
void mesh_quad(MeshPart &part, Vec o, Vec r, Vec u, Region g)
{
    Vec n = unit(cross(r, u));
    int a = part.add({o, n, g.u0, g.t1});
    int b = part.add({o + r, n, g.u1, g.t1});
    int c = part.add({o + r + u, n, g.u1, g.t0});
    int d = part.add({o + u, n, g.u0, g.t0});
    part.triangle(a, b, c, n);
    part.triangle(a, c, d, n);
}

BoxRegions mesh_all_faces(Region g)
{
    return {g, g, g, g, g, g};
}

// m is the low corner and M the high one on each axis. The edge pairs are chosen so that r x u
// points out of the box; a negative extent would turn some of the faces inward.
void mesh_box(MeshPart &part, Vec m, Vec M, const BoxRegions &g)
{
    Vec s = M - m;
    mesh_quad(part, {m.x, m.y, M.z}, {s.x, 0, 0}, {0, s.y, 0}, g.front);
    mesh_quad(part, {M.x, m.y, m.z}, {-s.x, 0, 0}, {0, s.y, 0}, g.back);
    mesh_quad(part, {M.x, m.y, M.z}, {0, 0, -s.z}, {0, s.y, 0}, g.right);
    mesh_quad(part, {m.x, m.y, m.z}, {0, 0, s.z}, {0, s.y, 0}, g.left);
    mesh_quad(part, {m.x, M.y, M.z}, {s.x, 0, 0}, {0, 0, -s.z}, g.top);
    mesh_quad(part, {m.x, m.y, m.z}, {s.x, 0, 0}, {0, 0, s.z}, g.bottom);
}

void mesh_tube(MeshPart &part, Vec base, Vec axis, Vec e1, Vec e2, double length, double radius,
               int sides, Region g)
{
    // Neighbouring sides repeat the vertices on their common edge with equal normals, so the
    // shading is smooth without sharing indices. With 8 sides, side 0 spans 0 to 45 degrees and
    // the first eighth of the region's width. The ends stay open.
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

void mesh_cone(MeshPart &part, Vec base, double radius, double height, int sides, Region g)
{
    Vec apex = base + Vec{0, height, 0};
    // Going up the side moves radius inward over height, so the outward normal has radius / height
    // upward for each 1 outward. Radius 4.5 and height 14 give about 0.32. The height must not be
    // zero.
    double slope = radius / height;
    for (int i = 0; i < sides; i++) {
        double a0 = 2 * M_PI * i / sides, a1 = 2 * M_PI * (i + 1) / sides, am = (a0 + a1) / 2;
        Vec r0 = {std::cos(a0), 0, std::sin(a0)}, r1 = {std::cos(a1), 0, std::sin(a1)};
        Vec rm = {std::cos(am), 0, std::sin(am)};
        auto normal = [&](Vec r) { return unit(Vec{r.x, slope, r.z}); };
        double u0 = g.u0 + (g.u1 - g.u0) * i / sides, u1 = g.u0 + (g.u1 - g.u0) * (i + 1) / sides;
        int a = part.add({base + r0 * radius, normal(r0), u0, g.t1});
        int b = part.add({base + r1 * radius, normal(r1), u1, g.t1});
        // The slope normals around the tip all differ, so each side gets its own apex vertex with
        // the normal of its middle angle.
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

// A flat fan closing a ring of vertices (given as positions) about its centre.
static void cap(MeshPart &part, Vec centre, const std::vector<Vec> &ring, Vec normal, Region g)
{
    // All the cap's vertices take the region's middle texel, giving one flat colour. The ring must
    // end with its first point repeated, since the loop joins only successive points and does not
    // wrap.
    double uc = (g.u0 + g.u1) / 2, tc = (g.t0 + g.t1) / 2;
    int c = part.add({centre, normal, uc, tc});
    for (size_t k = 0; k + 1 < ring.size(); k++) {
        int a = part.add({ring[k], normal, uc, tc});
        int b = part.add({ring[k + 1], normal, uc, tc});
        part.triangle(c, a, b, normal);
    }
}

void mesh_sweep(MeshPart &part, const std::vector<Station> &path, Vec side, int sides, Region g)
{
    size_t n = path.size();
    if (n < 2)
        return;
    std::vector<int> first(n);
    std::vector<Vec> start_ring, end_ring;
    Vec t_first{}, t_last{};
    for (size_t i = 0; i < n; i++) {
        // The direction at an inner station runs from the previous station to the next, which
        // mitres the bends; the two end stations use their single neighbour. Of three stations,
        // the middle one takes path[2] - path[0].
        Vec t = unit(path[i < n - 1 ? i + 1 : i].c - path[i > 0 ? i - 1 : i].c);
        // Taking out the part of side along the path leaves the ring square to it. A side parallel
        // to the path would leave nothing to span the ring.
        Vec s = unit(side - t * dot(side, t));
        Vec o = cross(t, s);
        const Station &st = path[i];
        double u = g.u0 + (g.u1 - g.u0) * (double)i / (double)(n - 1);
        first[i] = (int)part.vertices.size();
        // The ring has sides + 1 vertices, the last on top of the first, so that the texture
        // reaches t1 at the seam instead of running backwards to t0.
        for (int k = 0; k <= sides; k++) {
            double a = 2 * M_PI * k / sides;
            Vec p = st.c + s * (st.a * std::cos(a)) + o * (st.b * std::sin(a));
            // An ellipse's normal weights each axis by the other half-width: for a = 2, b = 1 it
            // leans towards the b axis, where the section is flatter. A zero half-width counts as
            // 1, so a station shrunk to a point still gets usable normals.
            Vec nrm = unit(s * (std::cos(a) * (st.b > 0 ? st.b : 1)) +
                           o * (std::sin(a) * (st.a > 0 ? st.a : 1)));
            part.add({p, nrm, u, g.t0 + (g.t1 - g.t0) * k / sides});
            if (i == 0)
                start_ring.push_back(p);
            if (i == n - 1)
                end_ring.push_back(p);
        }
        if (i == 0)
            t_first = t;
        if (i == n - 1)
            t_last = t;
    }
    for (size_t i = 0; i + 1 < n; i++)
        for (int k = 0; k < sides; k++) {
            int a = first[i] + k, b = first[i] + k + 1, c = first[i + 1] + k + 1,
                d = first[i + 1] + k;
            Vec out = unit(part.vertices[a].n + part.vertices[c].n);
            part.triangle(a, b, c, out);
            part.triangle(a, c, d, out);
        }
    // An end with a zero half-width has no area to close and gets no cap. The start cap faces
    // backwards along the path, the end cap forwards.
    if (path[0].a > 0 && path[0].b > 0)
        cap(part, path[0].c, start_ring, t_first * -1, g);
    if (path[n - 1].a > 0 && path[n - 1].b > 0)
        cap(part, path[n - 1].c, end_ring, t_last, g);
}

void mesh_lathe(MeshPart &part, Vec centre, Vec axis, Vec e1,
                const std::vector<ProfilePoint> &profile, int sides, Region g)
{
    size_t n = profile.size();
    if (n < 2)
        return;
    Vec e2 = cross(axis, e1);
    std::vector<int> first(n);
    for (size_t j = 0; j < n; j++) {
        const ProfilePoint &q = profile[j];
        const ProfilePoint &prev = profile[j > 0 ? j - 1 : j], &next = profile[j < n - 1 ? j + 1 : j];
        double da = next.along - prev.along, dr = next.radius - prev.radius;
        first[j] = (int)part.vertices.size();
        for (int k = 0; k <= sides; k++) {
            double a = 2 * M_PI * k / sides;
            Vec radial = e1 * std::cos(a) + e2 * std::sin(a);
            // This is the profile's tangent turned a quarter: da = 2, dr = 0 gives a purely radial
            // normal, while dr = -1 tilts it forward along the axis. It points outward only if the
            // profile's along values increase.
            Vec nrm = unit(radial * da - axis * dr);
            part.add({centre + axis * q.along + radial * q.radius, nrm,
                      g.u0 + (g.u1 - g.u0) * k / sides,
                      g.t0 + (g.t1 - g.t0) * (double)j / (double)(n - 1)});
        }
    }
    for (size_t j = 0; j + 1 < n; j++)
        for (int k = 0; k < sides; k++) {
            int a = first[j] + k, b = first[j] + k + 1, c = first[j + 1] + k + 1,
                d = first[j + 1] + k;
            Vec out = unit(part.vertices[a].n + part.vertices[c].n);
            // Where a ring has radius 0 its points coincide, so the triangle with two corners on
            // that ring would have no area and is left out.
            if (profile[j].radius > 0)
                part.triangle(a, b, c, out);
            if (profile[j + 1].radius > 0)
                part.triangle(a, c, d, out);
        }
    for (int end = 0; end < 2; end++) {
        const ProfilePoint &q = profile[end ? n - 1 : 0];
        if (q.radius <= 0)
            continue;
        std::vector<Vec> ring;
        for (int k = 0; k <= sides; k++) {
            double a = 2 * M_PI * k / sides;
            ring.push_back(centre + axis * q.along + (e1 * std::cos(a) + e2 * std::sin(a)) * q.radius);
        }
        cap(part, centre + axis * q.along, ring, axis * (end ? 1 : -1), g);
    }
}

std::string mesh_number(double v)
{
    // Sines and cosines of quarter turns leave residues near 6e-17, which would otherwise be
    // written out as exponents or, after rounding, signed zeros.
    if (std::fabs(v) < 5e-7)
        v = 0; // no "-0" in the file
    char text[32];
    snprintf(text, sizeof text, "%.6g", v);
    return text;
}

std::string mesh_zm_text(const std::vector<MeshPart> &parts, int bones)
{
    std::string s = bones > 0 ? "ZM2\n" + std::to_string(bones) + " bones\n" : "ZM1\n";
    for (const MeshPart &p : parts) {
        s += mesh_number(p.shininess) + " " + mesh_number(p.reflectivity) + " " +
             mesh_number(p.specular[0]) + " " + mesh_number(p.specular[1]) + " " +
             mesh_number(p.specular[2]) + " " + std::to_string(p.vertices.size()) + " " +
             std::to_string(p.triangles.size() / 3) + "\n";
        for (const Vertex &v : p.vertices) {
            // The file's v runs upward, so t is flipped: the image's top row, t = 0, is written as
            // 1.
            s += mesh_number(v.p.x) + " " + mesh_number(v.p.y) + " " + mesh_number(v.p.z) + " " +
                 mesh_number(v.n.x) + " " + mesh_number(v.n.y) + " " + mesh_number(v.n.z) + " " +
                 mesh_number(v.u) + " " + mesh_number(1 - v.t);
            for (int b = 0; b < bones && b < MESH_MAX_BONES; b++)
                s += " " + mesh_number(v.w[b]);
            s += "\n";
        }
        // Indices count from 0 again in each part, matching the vertex lines just written for it.
        for (size_t i = 0; i < p.triangles.size(); i += 3)
            s += std::to_string(p.triangles[i]) + " " + std::to_string(p.triangles[i + 1]) +
                 " " + std::to_string(p.triangles[i + 2]) + "\n";
    }
    return s;
}
