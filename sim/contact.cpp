// Contacts with the height field, between sphere sets and with tyres, in
// single precision, made into soft one-step contact joints.
#include "sim/contact.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "assets/scalar.h"
#include "assets/vec3.h"
#include "platform/log.h"
#include "sim/bike.h"
#include "sim/world.h"
#include "terrain/shape.h"
#include "terrain/terrain.h"

namespace {

constexpr float TWO_POW_M20 = 1.0f / 1048576;
constexpr float TWO_POW_M30 = 1.0f / 1073741824;

// Ground contacts of sphere sets and the tyre spheres of the tyre test.
constexpr float SHAPE_GROUND_SPRING = 2500, SHAPE_GROUND_DAMPING = 250;
constexpr float TIRE_SPHERE_SPRING = 25000, TIRE_SPHERE_DAMPING = 2500;
constexpr float PENALTY_FORCE_MAX = 1000;

int finite3(const dReal *v)
{
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

void set_vec(dReal *out, const float v[3])
{
    out[0] = v[0], out[1] = v[1], out[2] = v[2];
}

// ---------------------------------------------------------------------------
// The triangles of the height field

// The cells a coordinate range touches, held to the field and a border of one
// field width around it (outside the field the border heights go on).
int cell_range(const Terrain *t, float c, float reach, int *lo, int *hi)
{
    float cell = t->cell_size;
    if (!t->heights || t->side <= 0 || !(cell > 0))
        return 0;
    float a = (c - reach) / cell, b = (c + reach) / cell;
    float limit = 2.0f * (float)t->side;
    if (!(a < limit && b > -(float)t->side))
        return 0; // also a coordinate that is not finite
    // Floor and ceiling of values held within the int range.
    int i = a < -(float)t->side ? -t->side : (int)a;
    int j = b > limit ? (int)limit : (int)b;
    *lo = (float)i > a ? i - 1 : i;
    *hi = (float)j < b ? j + 1 : j;
    return 1;
}

float maxf(float a, float b)
{
    return a > b ? a : b;
}

float minf(float a, float b)
{
    return a < b ? a : b;
}

// A shape instance whose spheres contact_shape_place put about its position.
int shape_placed(const Shape *shape)
{
    return shape->source && shape->source->count == shape->count;
}

// |a - b| < reach in squares, for culls with a margin; a number that is not
// finite never culls.
int near_enough(const float a[3], const float b[3], float reach)
{
    float d[3];
    vec3_sub(d, a, b);
    return !(vec3_dot(d, d) >= reach * reach);
}

// The culls below pass over only what lies this much (ft) beyond the reach of
// the exact test: far above the rounding of the tests themselves, so that
// what is culled would have given no contact there either.
constexpr float CULL_MARGIN = 1.0f / 16;

// The highest vertex over the inclusive cell rectangle (points outside the
// field take the border heights).
float highest_vertex(const Terrain *t, int x0, int x1, int z0, int z1)
{
    int side = t->side;
    float top = -FLT_MAX;
    for (int iz = z0; iz <= z1; iz++) {
        const float *row = t->heights + terrain_clamp_index(iz, side) * side;
        for (int ix = x0; ix <= x1; ix++)
            top = maxf(top, row[terrain_clamp_index(ix, side)]);
    }
    return top;
}

// The deepest contact over the triangles of the cells around the centre,
// reach_x and reach_z to each side, that reach above floor and that
// may_touch(x0, x1, z0, z1, top) keeps (their cell's sides, their highest
// vertex): test(point, normal, triangle, best so far) gives a depth (any one
// not above the best when it cannot beat it); strictly deeper replaces. The
// triangles are the two of each cell, split as terrain_height splits it.
template <class Test, class MayTouch>
int deepest_ground_contact(const Terrain *t, const float centre[3], float reach_x, float reach_z,
                           float floor, MayTouch may_touch, Test test, float point[3],
                           float normal[3], float *depth)
{
    int x0, x1, z0, z1;
    if (!t || !cell_range(t, centre[0], reach_x, &x0, &x1) ||
        !cell_range(t, centre[2], reach_z, &z0, &z1))
        return 0;
    int side = t->side;
    float cell = t->cell_size, best = 0;
    for (int iz = z0; iz < z1; iz++) {
        const float *row0 = t->heights + terrain_clamp_index(iz, side) * side;
        const float *row1 = t->heights + terrain_clamp_index(iz + 1, side) * side;
        float za = (float)iz * cell, zb = (float)(iz + 1) * cell;
        for (int ix = x0; ix < x1; ix++) {
            int ca = terrain_clamp_index(ix, side), cb = terrain_clamp_index(ix + 1, side);
            float h00 = row0[ca], h10 = row0[cb], h01 = row1[ca], h11 = row1[cb];
            if (maxf(maxf(h00, h10), maxf(h01, h11)) < floor)
                continue;
            float xa = (float)ix * cell, xb = (float)(ix + 1) * cell;
            int f = ((ix ^ iz) & 1) ? 0 : 1;
            const float tris[2][3][3] = {
                {{xa, h00, za}, {xa, h01, zb}, {xb, f ? h11 : h10, f ? zb : za}},
                {{xb, h11, zb}, {xb, h10, za}, {xa, f ? h00 : h01, f ? za : zb}},
            };
            for (const auto &tri : tris) {
                float top = maxf(maxf(tri[0][1], tri[1][1]), tri[2][1]);
                if (top < floor || !may_touch(xa, xb, za, zb, top))
                    continue;
                float p[3], n[3];
                float d = test(p, n, tri, best);
                if (d > best) {
                    best = d;
                    vec3_copy(point, p);
                    vec3_copy(normal, n);
                }
            }
        }
    }
    if (!(best > 0))
        return 0;
    contact_fix_ground_normal(normal);
    *depth = best;
    return 1;
}

// ---------------------------------------------------------------------------
// Triangle helpers

struct TriangleFrame {
    const float *p[3];
    float edge[3][3];     // P(i+1) - P(i)
    float outward[3][3];  // edge x n: outward in the triangle's plane
    float n[3];           // (P1 - P0) x (P2 - P0)
    float nhat[3];
};

int triangle_frame(const float tri[3][3], TriangleFrame *f)
{
    for (int i = 0; i < 3; i++) {
        f->p[i] = tri[i];
        vec3_sub(f->edge[i], tri[(i + 1) % 3], tri[i]);
    }
    float e2[3];
    vec3_sub(e2, tri[2], tri[0]);
    vec3_cross(f->n, f->edge[0], e2);
    vec3_copy(f->nhat, f->n);
    if (!vec3_normalize(f->nhat))
        return 0; // no area, no plane
    for (int i = 0; i < 3; i++)
        vec3_cross(f->outward[i], f->edge[i], f->n);
    return 1;
}

int over_triangle(const TriangleFrame &f, const float q[3])
{
    for (int i = 0; i < 3; i++) {
        float d[3];
        vec3_sub(d, q, f.p[i]);
        if (vec3_dot(d, f.outward[i]) > 0)
            return 0;
    }
    return 1;
}

// The edge test with the triangle's normal replaced by straight up.
int over_triangle_from_above(const TriangleFrame &f, const float q[3])
{
    for (int i = 0; i < 3; i++) {
        const float *e = f.edge[i];
        float out[3] = {-e[2], 0, e[0]}, d[3];
        vec3_sub(d, q, f.p[i]);
        if (vec3_dot(d, out) > 0)
            return 0;
    }
    return 1;
}

// Distance from p to the centre circle of the torus.
float circle_distance(const float c[3], const float a[3], float R, const float p[3])
{
    float q[3], d[3];
    contact_circle_nearest(q, c, a, R, p);
    vec3_sub(d, p, q);
    return vec3_length(d);
}

// The squared distance from an edge point p(t) to the circle is stationary
// where (w.e)^2 Q = R^2 (w.e - h (a.e) / (a.a))^2, w = p(t) - c, h = w.a,
// Q = w.w - h^2 / (a.a): a quartic in t. f and its derivative at t.
struct EdgeQuartic {
    float w0[3], e[3], a[3];
    float R2, inv_aa, ee, ae;

    void eval(float t, float *f, float *df) const
    {
        float w[3];
        vec3_madd(w, w0, t, e);
        float A = vec3_dot(w, e), H = vec3_dot(w, a);
        float Q = vec3_dot(w, w) - H * H * inv_aa;
        float k = ae * inv_aa;
        float B = A - H * k, B1 = ee - ae * k;
        float dQ = 2 * (A - H * ae * inv_aa);
        *f = A * A * Q - R2 * B * B;
        *df = 2 * A * ee * Q + A * A * dQ - 2 * R2 * B * B1;
    }

    // Newton from t: at most four accepted steps, none that makes |f| larger.
    float search(float t) const
    {
        float f, df;
        eval(t, &f, &df);
        for (int steps = 0; steps < 4; steps++) {
            if (!(std::fabs(df) >= TWO_POW_M30))
                break;
            float tn = t - f / df, fn, dfn;
            eval(tn, &fn, &dfn);
            if (!(std::fabs(fn) <= std::fabs(f)))
                break;
            t = tn, f = fn, df = dfn;
        }
        return t;
    }
};

// A normal across an edge that touches the centre circle at P: in the plane
// of the edge and the circle's radius there, away from the triangle's back.
void edge_touch_normal(float out[3], const float e[3], const float P[3], const float c[3],
                       const float a[3], const TriangleFrame &f)
{
    float r[3], g[3];
    vec3_sub(r, P, c);
    vec3_cross(g, r, a);
    if (vec3_dot(g, f.n) < 0)
        vec3_scale(g, g, -1);
    vec3_cross(out, e, g);
    // An edge through the wheel centre (or along the radius) has no such
    // plane: the triangle's own normal stands in.
    if (!(vec3_dot(out, out) >= TWO_POW_M20) || !vec3_normalize(out))
        vec3_copy(out, f.nhat);
}

// 1 when the edge from P along e (ee = e.e) surely keeps at least gap from
// the circle (centre c, unit normal n, radius R): it stays off the circle's
// plane by gap, or beyond R + gap from the centre, or within R - gap of it.
// Compared in squares: gap carries a margin far above their rounding.
int edge_clear_of_circle(const float P[3], const float e[3], float ee, const float c[3],
                         const float n[3], float R, float gap)
{
    if (!(gap > 0))
        return 1;
    float p0[3], p1[3];
    vec3_sub(p0, P, c);
    vec3_add(p1, p0, e);
    float s0 = vec3_dot(p0, n), s1 = vec3_dot(p1, n);
    if (s0 * s1 > 0 && minf(std::fabs(s0), std::fabs(s1)) >= gap)
        return 1;
    float t = clampf(-vec3_dot(p0, e) / ee, 0, 1), q[3];
    vec3_madd(q, p0, t, e);
    float outer = R + gap, inner = R - gap;
    if (vec3_dot(q, q) >= outer * outer)
        return 1;
    return inner > 0 && maxf(vec3_dot(p0, p0), vec3_dot(p1, p1)) <= inner * inner;
}

// The nearest edge or corner of the triangle to the centre circle, as
// contact_torus_triangle_edges says. Edges and corners that surely keep
// skip_from or more from the circle are left out: they could not be the
// nearest of those nearer than that.
float edges_of(const TriangleFrame &f, const float c[3], const float a[3], float R, float r,
               float point[3], float normal[3], float skip_from = FLT_MAX)
{
    float aa = vec3_dot(a, a);
    float inv_aa = aa > 0 ? 1 / aa : 0;
    float best = FLT_MAX, best_point[3] = {0, 0, 0};
    int best_edge = -1, best_vertex = -1;
    float unit_a[3];
    vec3_scale(unit_a, a, std::sqrt(inv_aa));

    for (int i = 0; i < 3; i++) {
        const float *P = f.p[i], *e = f.edge[i];
        float ee = vec3_dot(e, e);
        if (!(ee > 0))
            continue;
        if (skip_from < FLT_MAX && aa > 0 && edge_clear_of_circle(P, e, ee, c, unit_a, R, skip_from))
            continue;
        EdgeQuartic q;
        vec3_sub(q.w0, P, c);
        vec3_copy(q.e, e);
        vec3_copy(q.a, a);
        q.R2 = R * R, q.inv_aa = inv_aa, q.ee = ee, q.ae = vec3_dot(a, e);

        float cp[3], exa[3], axe[3];
        vec3_sub(cp, c, P);
        float tc = vec3_dot(e, cp) / ee;
        vec3_cross(exa, e, a);
        vec3_cross(axe, a, exa);
        float D;
        if (vec3_dot(axe, axe) < R * 1e-6f || !vec3_normalize(axe))
            D = 0.001f * R;
        else
            D = std::fabs(R * vec3_dot(axe, e)) / ee;

        float t1 = clampf(q.search(tc - D), 0, 1), t2 = clampf(q.search(tc + D), 0, 1);
        float p1[3], p2[3];
        vec3_madd(p1, P, t1, e);
        vec3_madd(p2, P, t2, e);
        float d1 = circle_distance(c, a, R, p1), d2 = circle_distance(c, a, R, p2);
        const float *pick = p1;
        if (d2 < d1)
            pick = p2, d1 = d2;
        if (d1 < best) {
            best = d1;
            best_edge = i;
            vec3_copy(best_point, pick);
        }
    }
    for (int j = 0; j < 3; j++) {
        // The vertex against the disc of radius R in the wheel's plane.
        float v[3], in_plane[3], disc[3], d[3];
        vec3_sub(v, f.p[j], c);
        // Off the plane or beyond the rim by skip_from: as far from the disc.
        if (skip_from < FLT_MAX && aa > 0 &&
            (std::fabs(vec3_dot(v, unit_a)) >= skip_from ||
             (skip_from > 0 && vec3_dot(v, v) >= (R + skip_from) * (R + skip_from))))
            continue;
        vec3_madd(in_plane, v, -vec3_dot(v, a) * inv_aa, a);
        float len = vec3_length(in_plane);
        if (len > R)
            vec3_scale(in_plane, in_plane, R / len);
        vec3_add(disc, c, in_plane);
        vec3_sub(d, f.p[j], disc);
        float dist = vec3_length(d);
        if (dist < best) {
            best = dist;
            best_edge = -1;
            best_vertex = j;
        }
    }

    if (best_edge >= 0) {
        float near[3];
        contact_circle_nearest(near, c, a, R, best_point);
        if (best > TWO_POW_M20) {
            vec3_copy(point, best_point);
            vec3_sub(normal, near, best_point); // toward the wheel
            vec3_normalize(normal);
        } else {
            edge_touch_normal(normal, f.edge[best_edge], best_point, c, a, f);
            vec3_madd(point, near, -r, normal);
        }
    } else if (best_vertex >= 0) {
        const float *V = f.p[best_vertex];
        float v[3];
        vec3_sub(v, V, c);
        vec3_copy(point, V);
        vec3_scale(normal, a, vec3_dot(v, a) > 0 ? -1.0f : 1.0f);
    } else {
        // Nothing finite to measure: report no contact.
        vec3_copy(point, c);
        vec3_copy(normal, f.nhat);
    }
    return best;
}

} // namespace

int g_contact_refused;

// ---------------------------------------------------------------------------
// Shared pieces

dJointID contact_joint_add(const dContact *contact, dBodyID body1, dBodyID body2,
                           dJointFeedback *feedback)
{
    const dContactGeom &g = contact->geom;
    const dSurfaceParameters &s = contact->surface;
    if (!g_world || !g_contact_group || (!body1 && !body2) || body1 == body2)
        return 0;
    if (!finite3(g.pos) || !finite3(g.normal) || !std::isfinite(g.depth) ||
        !finite3(contact->fdir1) || !std::isfinite(s.mu) || !std::isfinite(s.mu2) ||
        !std::isfinite(s.soft_erp) || !std::isfinite(s.soft_cfm)) {
        if (g_contact_refused++ == 0)
            kora_log("Contact with numbers that are not finite dropped (pos %g %g %g, normal %g "
                     "%g %g, depth %g)\n",
                     g.pos[0], g.pos[1], g.pos[2], g.normal[0], g.normal[1], g.normal[2], g.depth);
        return 0;
    }
    dContact c = *contact;
    c.surface.mu = c.surface.mu > 0 ? c.surface.mu : 0;
    c.surface.mu2 = c.surface.mu2 > 0 ? c.surface.mu2 : 0;
    dJointID j = dJointCreateContact(g_world, g_contact_group, &c);
    dJointAttach(j, body1, body2);
    if (feedback)
        dJointSetFeedback(j, feedback);
    return j;
}

void contact_body_pose(dBodyID body, float pos[3], float rot[9])
{
    const dReal *p = dBodyGetPosition(body), *r = dBodyGetRotation(body);
    for (int i = 0; i < 3; i++) {
        pos[i] = (float)p[i];
        for (int j = 0; j < 3; j++)
            rot[i * 3 + j] = (float)r[i * 4 + j];
    }
}

void contact_fix_ground_normal(float n[3])
{
    vec3_normalize(n);
    if (n[1] < 0) {
        if (n[0] * n[0] + n[2] * n[2] >= 1.0f / 1024)
            n[1] = 0;
        else
            n[0] = 0, n[1] = 1, n[2] = 0;
    }
    if (!vec3_normalize(n))
        n[0] = 0, n[1] = 1, n[2] = 0;
}

void contact_circle_nearest(float out[3], const float c[3], const float a[3], float R,
                            const float p[3])
{
    float aa = vec3_dot(a, a), inv_aa = aa > 0 ? 1 / aa : 0;
    float q[3];
    vec3_sub(q, p, c);
    vec3_madd(q, q, -vec3_dot(q, a) * inv_aa, a);
    if (!(vec3_dot(q, q) >= R * 1e-6f)) {
        // p on the axle: the first fixed direction with enough of it across.
        static const float dirs[7][3] = {{1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 1},
                                         {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
        int found = 0;
        for (const float *d : dirs) {
            vec3_scale(q, d, R);
            vec3_madd(q, q, -vec3_dot(q, a) * inv_aa, a);
            if (vec3_dot(q, q) >= R * 1e-6f) {
                found = 1;
                break;
            }
        }
        if (!found) {
            vec3_copy(out, c);
            return;
        }
    }
    float len = vec3_length(q);
    if (!(len > 0) || !std::isfinite(len)) {
        vec3_copy(out, c);
        return;
    }
    vec3_madd(out, c, R / len, q);
}

int contact_ray_plane(float out[3], const float origin[3], const float dir[3],
                      const float plane_point[3], const float plane_normal[3])
{
    float denom = vec3_dot(dir, plane_normal);
    if (denom != 0) {
        float d[3];
        vec3_sub(d, plane_point, origin);
        float t = vec3_dot(d, plane_normal) / denom;
        float x[3];
        vec3_madd(x, origin, t, dir);
        if (std::isfinite(x[0]) && std::isfinite(x[1]) && std::isfinite(x[2])) {
            vec3_copy(out, x);
            return 1;
        }
    }
    vec3_copy(out, origin);
    return 0;
}

// ---------------------------------------------------------------------------
// Tyres

float contact_torus_triangle_edges(const float c[3], const float a[3], float R, float r,
                                   const float tri[3][3], const float tri_normal[3],
                                   float point[3], float normal[3])
{
    TriangleFrame f;
    if (!triangle_frame(tri, &f)) {
        vec3_copy(point, c);
        vec3_copy(normal, tri_normal);
        return FLT_MAX;
    }
    return edges_of(f, c, a, R, r, point, normal);
}

namespace {

// Which triangles a tyre can touch at all, from the low arc of its centre
// circle: a triangle touches (in any of the torus tests) only with a point
// within the tube radius of a point of the circle's disc, and the disc points
// no higher than y lie within the box of the circle's arc below y. A circle
// sunk under a triangle over its centre touches it without that, so the
// centre's own cell is always kept, and so is everything for a wheel lying
// nearly flat (no low arc to speak of).
struct TyreArc {
    float c[3], u[3], v[3]; // u: down the wheel's plane; v: across, level
    float R, r, drop;       // drop: how far the circle's lowest point is below c
    int flat;

    TyreArc(const float centre[3], const float axle[3], float torus_radius, float tube_radius)
        : R(torus_radius), r(tube_radius)
    {
        vec3_copy(c, centre);
        float n[3];
        vec3_copy(n, axle);
        float s2 = vec3_normalize(n) ? 1 - n[1] * n[1] : 0;
        float s = s2 > 0 ? std::sqrt(s2) : 0;
        flat = !(s >= 1.0f / 64) || !(R > 0);
        if (flat)
            return;
        u[0] = n[1] * n[0] / s, u[1] = -s, u[2] = n[1] * n[2] / s;
        vec3_cross(v, n, u);
        drop = R * s;
    }

    int may_touch(float x0, float x1, float z0, float z1, float top) const
    {
        float m = CULL_MARGIN;
        if (flat || (c[0] >= x0 - m && c[0] <= x1 + m && c[2] >= z0 - m && c[2] <= z1 + m))
            return 1;
        // The arc is where cos(angle from the lowest point) >= k.
        float k = (c[1] - top - r - m) / drop;
        if (!(k < 1))
            return !(k >= 1); // nothing of it so low (or no number to go by)
        k = k > -1 ? k : -1;
        // |sin| reaches 1 once the arc passes the quarter turns.
        float sn = k > 0 ? std::sqrt(1 - k * k) : 1;
        float reach = r + m;
        return arc_meets(c[0], u[0], v[0], k, sn, x0 - reach, x1 + reach) &&
               arc_meets(c[2], u[2], v[2], k, sn, z0 - reach, z1 + reach);
    }

    // Along one axis: the arc's span c + R (u cos + v sin), cos in [k, 1],
    // sin in [-sn, sn], against [lo, hi].
    int arc_meets(float centre, float uk, float vk, float k, float sn, float lo, float hi) const
    {
        float a = uk * k, b = uk;
        float spread = std::fabs(vk) * sn;
        float from = centre + R * (minf(a, b) - spread), to = centre + R * (maxf(a, b) + spread);
        return !(to < lo || from > hi);
    }
};

} // namespace

namespace {

// contact_torus_triangle, for a caller that only wants depths above
// r - skip_from: edges that surely keep skip_from from the circle are not
// searched, and a triangle that surely lies that far from it gives such a
// depth or less at once.
float torus_triangle(float point[3], float normal[3], const float c[3], const float a[3], float R,
                     float r, const float tri[3][3], float skip_from)
{
    TriangleFrame f;
    if (!triangle_frame(tri, &f))
        return 0;
    const float *P0 = tri[0];
    float nlen = vec3_length(f.n);

    // d: in the wheel's plane, toward the triangle's plane.
    float d[3];
    vec3_cross(d, f.n, a);
    vec3_cross(d, d, a);
    if (vec3_dot(d, f.n) > 0)
        vec3_scale(d, d, -1);
    if (!vec3_normalize(d)) {
        // A wheel lying flat on the plane: every point of the circle is as
        // low as any other, so take the one toward the triangle's middle.
        float mid[3], near[3];
        for (int k = 0; k < 3; k++)
            mid[k] = (tri[0][k] + tri[1][k] + tri[2][k]) / 3;
        contact_circle_nearest(near, c, a, 1, mid);
        vec3_sub(d, near, c);
        if (!vec3_normalize(d))
            return r - edges_of(f, c, a, R, r, point, normal, skip_from);
    }
    float plow[3], phigh[3], rel[3];
    vec3_madd(plow, c, R, d);
    vec3_madd(phigh, c, -R, d);
    vec3_sub(rel, plow, P0);
    float low = vec3_dot(rel, f.n);

    if (low <= 0) {
        vec3_sub(rel, phigh, P0);
        if (vec3_dot(rel, f.n) >= 0) {
            // The circle crosses the plane (or lies in it: a flat wheel whose
            // tube is half in the ground).
            float X[3];
            contact_ray_plane(X, plow, d, P0, f.n);
            if (over_triangle(f, X)) {
                float near[3];
                contact_circle_nearest(near, c, a, R, plow);
                vec3_copy(normal, f.nhat);
                vec3_madd(point, near, -r, f.nhat);
                return -low / nlen + r;
            }
            int side[3];
            for (int i = 0; i < 3; i++) {
                float v[3];
                vec3_sub(v, tri[i], c);
                side[i] = vec3_dot(v, a) <= 0;
            }
            for (int i = 0; i < 3; i++) {
                float xv[3];
                vec3_sub(xv, X, tri[i]);
                if (!(vec3_dot(xv, f.outward[i]) > 0) || side[i] == side[(i + 1) % 3])
                    continue;
                // The edge passes through the wheel's plane: inside the circle?
                float Y[3], yc[3];
                contact_ray_plane(Y, tri[i], f.edge[i], c, a);
                vec3_sub(yc, Y, c);
                if (!(vec3_length(yc) < R))
                    continue;
                float near[3];
                edge_touch_normal(normal, f.edge[i], Y, c, a, f);
                contact_circle_nearest(near, c, a, R, Y);
                vec3_madd(point, near, -r, normal);
                return r - TWO_POW_M20;
            }
        } else if (over_triangle_from_above(f, c)) {
            // The whole circle is under the plane.
            vec3_copy(point, plow);
            normal[0] = 0, normal[1] = 1, normal[2] = 0;
            return 2 * R;
        }
    } else if (over_triangle(f, plow)) {
        float near[3];
        contact_circle_nearest(near, c, a, R, plow);
        vec3_copy(normal, f.nhat);
        vec3_madd(point, near, -r, f.nhat);
        return r - low / nlen;
    } else if (low / nlen >= skip_from) {
        return r - skip_from; // the whole circle lies as far above the plane
    }
    return r - edges_of(f, c, a, R, r, point, normal, skip_from);
}

} // namespace

float contact_torus_triangle(float point[3], float normal[3], const float c[3], const float a[3],
                             float R, float r, const float tri[3][3])
{
    return torus_triangle(point, normal, c, a, R, r, tri, FLT_MAX);
}

int contact_tire_terrain(const Terrain *t, const WheelContact *w, float point[3], float normal[3],
                         float *depth)
{
    float c[3], a[3];
    const dReal *p = dBodyGetPosition(w->body);
    c[0] = (float)p[0], c[1] = (float)p[1], c[2] = (float)p[2];
    bike_body_vector(w->body, w->axle, a);
    float R = w->torus_radius, r = w->tube_radius;
    // The torus's box: its circle reaches R sqrt(1 - a_k^2) along axis k.
    float aa = vec3_dot(a, a), reach[3];
    for (int k = 0; k < 3; k++) {
        float across = aa > 0 ? 1 - a[k] * a[k] / aa : 1;
        reach[k] = std::fmin(R * std::sqrt(std::fmax(across, 0.0f)) + r + CULL_MARGIN, R + r);
    }
    TyreArc arc(c, a, R, r);
    auto may_touch = [&](float x0, float x1, float z0, float z1, float top) {
        return arc.may_touch(x0, x1, z0, z1, top);
    };
    auto test = [&](float pt[3], float n[3], const float tri[3][3], float best) {
        return torus_triangle(pt, n, c, a, R, r, tri, r - best + CULL_MARGIN);
    };
    return deepest_ground_contact(t, c, reach[0], reach[2], c[1] - reach[1] - CULL_MARGIN,
                                  may_touch, test, point, normal, depth);
}

namespace {

// The points of a tile's table that a value falls between: lo, hi and the
// share of hi. Keys ascend; a key of 0 ends the list. squared: the blend
// runs in squared values.
void point_lookup(const float key[TILE_POINT_MAX], float v, int squared, int *lo, int *hi,
                  float *share)
{
    auto value = [&](float x) { return squared ? x * x : x; };
    float x = value(v);
    int i = 0;
    while (i < TILE_POINT_MAX && key[i] != 0 && !(value(key[i]) > x))
        i++;
    *share = 0;
    if (i == 0) {
        *lo = *hi = 0;
    } else if (i == TILE_POINT_MAX || key[i] == 0) {
        *lo = *hi = i - 1;
    } else {
        *lo = i - 1, *hi = i;
        float k0 = value(key[i - 1]), span = value(key[i]) - k0;
        *share = span > 0 ? clampf((x - k0) / span, 0, 1) : 1;
    }
}

} // namespace

int contact_tile_under(const Terrain *t, float x, float z)
{
    int n = terrain_tilemap_side(t);
    float tile = t->tile_size > 0 ? t->tile_size : 2 * t->cell_size;
    float top = (float)(n - 1);
    int ix = (int)std::floor(clampf(x / tile, 0, top));
    int iz = (int)std::floor(clampf(z / tile, 0, top));
    return t->tilemap ? t->tilemap[iz * n + ix] : 0;
}

float contact_tile_friction(const Terrain *t, int tile, float speed)
{
    tile = tile >= 0 && tile < TERRAIN_TILE_MAX ? tile : 0;
    int lo, hi;
    float share;
    point_lookup(t->friction_key[tile], speed, 1, &lo, &hi, &share);
    const float *coef = t->friction_coef[tile];
    return coef[lo] + (coef[hi] - coef[lo]) * share;
}

void contact_tile_rolling(const Terrain *t, int tile, float speed, float out[2])
{
    tile = tile >= 0 && tile < TERRAIN_TILE_MAX ? tile : 0;
    int lo, hi;
    float share;
    point_lookup(t->roll_key[tile], speed, 0, &lo, &hi, &share);
    const float(*pair)[2] = t->roll_coef[tile];
    out[0] = pair[lo][0] + (pair[hi][0] - pair[lo][0]) * share;
    out[1] = pair[lo][1] + (pair[hi][1] - pair[lo][1]) * share;
}

int contact_tire_ground(const Terrain *t, WheelContact *w, float s)
{
    float point[3], normal[3], depth;
    if (!contact_tire_terrain(t, w, point, normal, &depth)) {
        w->depth = 0;
        return 0;
    }
    dBodyID body = w->body;
    dVector3 pv;
    dBodyGetPointVel(body, point[0], point[1], point[2], pv);
    for (int k = 0; k < 3; k++) {
        w->point[k] = point[k];
        w->point_velocity[k] = (float)pv[k];
        w->normal[k] = normal[k];
    }
    w->depth = depth;

    int tile = contact_tile_under(t, point[0], point[2]);
    float mu = contact_tile_friction(t, tile, vec3_length(w->point_velocity));

    // Stiffer the deeper the tyre is pressed in.
    float m = w->tube_radius > 0 ? std::fmin(depth / w->tube_radius, 1.0f) : 1.0f;
    float m3 = m * m * m;
    dContact ct;
    world_contact_init(&ct, CONTACT_MODE_SOFT, mu * s, 24000 * m3 + 1000, 2300 * m3 + 200);

    float fdir[3], axle[3];
    vec3_cross(fdir, normal, w->point_velocity);
    if (vec3_dot(fdir, fdir) < 1.0f / 1024) {
        bike_body_vector(body, w->axle, axle);
        vec3_cross(fdir, normal, axle);
    }
    if (vec3_dot(fdir, fdir) > 0 && vec3_normalize(fdir)) {
        ct.surface.mode |= CONTACT_MODE_FDIR1;
        set_vec(ct.fdir1, fdir);
    }
    set_vec(ct.geom.pos, point);
    set_vec(ct.geom.normal, normal);
    ct.geom.depth = depth;
    contact_joint_add(&ct, body, 0, &w->feedback);

    // Rolling resistance against the wheel's motion along the ground.
    const dReal *lv = dBodyGetLinearVel(body);
    float u[3] = {(float)lv[0], (float)lv[1], (float)lv[2]};
    vec3_madd(u, u, -vec3_dot(u, normal), normal);
    float speed = vec3_length(u), roll[2];
    contact_tile_rolling(t, tile, speed, roll);
    if (speed > 1)
        vec3_scale(u, u, 1 / speed);
    float f = -(roll[0] + (roll[1] - roll[0]) * m);
    if (std::isfinite(f * u[0]) && std::isfinite(f * u[1]) && std::isfinite(f * u[2]))
        dBodyAddForce(body, f * u[0], f * u[1], f * u[2]);
    return 1;
}

// ---------------------------------------------------------------------------
// Spheres

float contact_sphere_triangle(float point[3], float normal[3], const float p[3], float rho,
                              const float tri[3][3])
{
    TriangleFrame f;
    if (!triangle_frame(tri, &f))
        return 0;
    if (!over_triangle(f, p)) {
        // Nearest on the first edge that p lies outside of and whose span
        // holds it, else the nearest corner.
        float dist = -1;
        for (int k = 0; k < 3 && dist < 0; k++) {
            const float *E = f.edge[k];
            float rel[3];
            vec3_sub(rel, p, tri[k]);
            if (!(vec3_dot(rel, f.outward[k]) > 0))
                continue;
            float ee = vec3_dot(E, E);
            float t = ee > 0 ? vec3_dot(rel, E) / ee : -1;
            if (t >= 0 && t <= 1) {
                vec3_madd(normal, rel, -t, E);
                dist = vec3_length(normal);
            }
        }
        if (dist < 0) {
            int best = 0;
            float best2 = FLT_MAX;
            for (int j = 0; j < 3; j++) {
                float rel[3];
                vec3_sub(rel, p, tri[j]);
                float d2 = vec3_dot(rel, rel);
                if (d2 < best2)
                    best2 = d2, best = j;
            }
            vec3_sub(normal, p, tri[best]);
            dist = vec3_length(normal);
        }
        // A centre on the edge line itself: the face's normal stands in.
        if (!vec3_normalize(normal))
            vec3_copy(normal, f.nhat);
        vec3_madd(point, p, -rho, normal);
        return rho - dist;
    }
    float rel[3];
    vec3_sub(rel, p, tri[0]);
    float depth = rho - vec3_dot(rel, f.nhat);
    if (depth <= 2 * rho) {
        vec3_copy(normal, f.nhat);
        vec3_madd(point, p, -rho, f.nhat);
        return depth;
    }
    // The centre lies more than rho below the plane.
    if (!over_triangle_from_above(f, p))
        return 0;
    normal[0] = 0, normal[1] = 1, normal[2] = 0;
    vec3_madd(point, p, -rho, normal);
    return depth;
}

int contact_sphere_terrain(const Terrain *t, const float centre[3], float rho, float point[3],
                           float normal[3], float *depth)
{
    if (!(rho > 0))
        return 0;
    auto test = [&](float pt[3], float n[3], const float tri[3][3], float) {
        return contact_sphere_triangle(pt, n, centre, rho, tri);
    };
    auto anywhere = [](float, float, float, float, float) { return true; };
    return deepest_ground_contact(t, centre, rho, rho, centre[1] - rho - CULL_MARGIN, anywhere,
                                  test, point, normal, depth);
}

void contact_shape_place(Shape *shape, const float pos[3], const float rot[9])
{
    const Shape *src = shape->source;
    if (!src || src->count != shape->count)
        return;
    for (int i = 0; i < shape->count; i++) {
        const float *l = src->spheres[i].center;
        float *w = shape->spheres[i].center;
        for (int k = 0; k < 3; k++)
            w[k] = rot[k * 3] * l[0] + rot[k * 3 + 1] * l[1] + rot[k * 3 + 2] * l[2] + pos[k];
    }
}

namespace {

// The highest vertex under a placed shape's bounding sphere, over every cell
// its spheres would be tested against; FLT_MAX when there is none to read or
// the spheres were not placed about pos.
float shape_ground_top(const Shape *shape, const float pos[3], const Terrain *t)
{
    float reach = shape->radius + CULL_MARGIN;
    int x0, x1, z0, z1;
    if (!t || !shape_placed(shape) || !(shape->radius > 0) ||
        !cell_range(t, pos[0], reach, &x0, &x1) ||
        !cell_range(t, pos[2], reach, &z0, &z1))
        return FLT_MAX;
    return highest_vertex(t, x0, x1, z0, z1);
}

} // namespace

int contact_shape_terrain(Shape *shape, dBodyID body, const float pos[3], const float rot[9],
                          const Terrain *t)
{
    contact_shape_place(shape, pos, rot);
    // Spheres wholly above every vertex under the shape touch nothing.
    float top = shape_ground_top(shape, pos, t) + CULL_MARGIN;
    if (top < pos[1] - shape->radius)
        return 0;
    int touched = 0;
    for (int i = 0; i < shape->count; i++) {
        const ShapeSphere &s = shape->spheres[i];
        float point[3], normal[3], depth;
        if (top < s.center[1] - s.radius ||
            !contact_sphere_terrain(t, s.center, s.radius, point, normal, &depth))
            continue;
        touched = 1;
        if (!body)
            continue;
        dContact ct;
        world_contact_init(&ct, CONTACT_MODE_SOFT, s.friction, SHAPE_GROUND_SPRING,
                           SHAPE_GROUND_DAMPING);
        set_vec(ct.geom.pos, point);
        set_vec(ct.geom.normal, normal);
        ct.geom.depth = depth;
        contact_joint_add(&ct, body, 0, NULL);
    }
    return touched;
}

namespace {

void body_point_velocity(dBodyID body, const float p[3], float out[3])
{
    if (!body) {
        out[0] = out[1] = out[2] = 0;
        return;
    }
    dVector3 v;
    dBodyGetPointVel(body, p[0], p[1], p[2], v);
    out[0] = (float)v[0], out[1] = (float)v[1], out[2] = (float)v[2];
}

void add_force_at(dBodyID body, float f, const float n[3], const float p[3])
{
    if (body && dBodyIsEnabled(body))
        dBodyAddForceAtPos(body, f * n[0], f * n[1], f * n[2], p[0], p[1], p[2]);
}

} // namespace

int contact_sphere_sphere(const ShapeSphere *a, dBodyID body_a, const ShapeSphere *b,
                          dBodyID body_b, int force_mode, WheelContact *record)
{
    float d[3];
    vec3_sub(d, b->center, a->center);
    float reach = a->radius + b->radius;
    float dist = vec3_length(d);
    if (!(dist < reach))
        return 0;
    if (!body_a && !body_b)
        return 1;
    // Coincident centres give no direction to push along. They touch, but
    // make nothing: a made-up normal shared by several such pairs of two
    // bodies gives ODE rows it cannot solve; the pairs around them push.
    float n[3], point[3];
    vec3_copy(n, d);
    if (!(dist > 0) || !vec3_normalize(n))
        return 1;
    float depth = reach - dist;
    vec3_madd(point, a->center, (a->radius - depth / 2) / dist, d);
    if (record) {
        vec3_copy(record->point, point);
        body_point_velocity(body_a, point, record->point_velocity);
        vec3_copy(record->normal, n);
        record->depth = depth;
        memset(&record->feedback, 0, sizeof record->feedback);
    }
    float mu = std::fmin(a->friction, b->friction);
    float k = std::fmin(a->spring, b->spring), c = std::fmin(a->damping, b->damping);
    if (!force_mode) {
        dContact ct;
        world_contact_init(&ct, CONTACT_MODE_SOFT, mu, k, c);
        set_vec(ct.geom.pos, point);
        set_vec(ct.geom.normal, n);
        ct.geom.depth = depth;
        contact_joint_add(&ct, body_b, body_a, NULL);
        return 1;
    }
    float va[3], vb[3];
    body_point_velocity(body_a, point, va);
    body_point_velocity(body_b, point, vb);
    float f = clampf((vec3_dot(va, n) - vec3_dot(vb, n)) * c + depth * k, -PENALTY_FORCE_MAX,
                     PENALTY_FORCE_MAX);
    if (!std::isfinite(f))
        return 1;
    add_force_at(body_b, f, n, point);
    add_force_at(body_a, -f, n, point);
    return 1;
}

int contact_shape_shape(Shape *a, dBodyID body_a, const float pos_a[3], const float rot_a[9],
                        Shape *b, dBodyID body_b, const float pos_b[3], const float rot_b[9],
                        int force_mode)
{
    float d[3];
    vec3_sub(d, pos_b, pos_a);
    if (!(vec3_length(d) < a->radius + b->radius))
        return 0;
    if (rot_a)
        contact_shape_place(a, pos_a, rot_a);
    if (rot_b)
        contact_shape_place(b, pos_b, rot_b);
    // Spheres of a clear of b's bounding sphere, and pairs clear of each
    // other by a margin, are passed over unmeasured.
    float b_reach = shape_placed(b) ? b->radius + CULL_MARGIN : FLT_MAX;
    int touched = 0;
    for (int i = 0; i < a->count; i++) {
        const ShapeSphere &sa = a->spheres[i];
        if (b_reach < FLT_MAX && !near_enough(sa.center, pos_b, sa.radius + b_reach))
            continue;
        for (int j = 0; j < b->count; j++) {
            const ShapeSphere &sb = b->spheres[j];
            if (!near_enough(sa.center, sb.center, sa.radius + sb.radius + CULL_MARGIN))
                continue;
            touched |= contact_sphere_sphere(&sa, body_a, &sb, body_b, force_mode, NULL);
        }
    }
    return touched;
}

int contact_shape_tire(Shape *shape, dBodyID body, const float pos[3], const float rot[9],
                       WheelContact *w, int force_mode)
{
    const dReal *cp = dBodyGetPosition(w->body);
    float c[3] = {(float)cp[0], (float)cp[1], (float)cp[2]}, d[3], a[3];
    vec3_sub(d, c, pos);
    float R = w->torus_radius, r = w->tube_radius;
    if (!(vec3_length(d) < R + r + shape->radius))
        return 0;
    bike_body_vector(w->body, w->axle, a);
    if (rot)
        contact_shape_place(shape, pos, rot);
    float unit_a[3];
    vec3_copy(unit_a, a);
    int culls = vec3_normalize(unit_a);

    ShapeSphere tyre = {{0, 0, 0}, r, 1, TIRE_SPHERE_SPRING, TIRE_SPHERE_DAMPING};
    WheelContact rec, best;
    best.depth = 0;
    int touched = 0;
    for (int i = 0; i < shape->count; i++) {
        const ShapeSphere &s = shape->spheres[i];
        // A sphere off the wheel's plane or beyond its rim by more than both
        // radii misses the tube.
        float reach = r + s.radius + CULL_MARGIN, v[3];
        vec3_sub(v, s.center, c);
        if (culls && (std::fabs(vec3_dot(v, unit_a)) >= reach || !near_enough(s.center, c, R + reach)))
            continue;
        contact_circle_nearest(tyre.center, c, a, R, s.center);
        rec.depth = 0;
        if (!contact_sphere_sphere(&tyre, w->body, &s, body, force_mode, &rec))
            continue;
        touched = 1;
        if (rec.depth > best.depth)
            best = rec;
    }
    if (best.depth > 0 && w->depth == 0) {
        vec3_copy(w->point, best.point);
        vec3_copy(w->point_velocity, best.point_velocity);
        vec3_copy(w->normal, best.normal);
        w->depth = best.depth;
        w->feedback = best.feedback;
    }
    return touched;
}

int contact_sphere_terrain_aniso(const Terrain *t, const float centre[3], float rho,
                                 float mu_along, float mu_across, const float direction[3],
                                 dBodyID body)
{
    float point[3], normal[3], depth;
    if (!contact_sphere_terrain(t, centre, rho, point, normal, &depth))
        return 0;
    if (!body)
        return 1;
    float fdir[3];
    vec3_cross(fdir, normal, direction);
    int across = vec3_normalize(fdir);
    dContact ct;
    world_contact_init(&ct, across ? CONTACT_MODE_ANISO : CONTACT_MODE_SOFT, mu_along,
                       SHAPE_GROUND_SPRING, SHAPE_GROUND_DAMPING);
    if (across) {
        ct.surface.mu2 = mu_across;
        set_vec(ct.fdir1, fdir);
    }
    set_vec(ct.geom.pos, point);
    set_vec(ct.geom.normal, normal);
    ct.geom.depth = depth;
    contact_joint_add(&ct, body, 0, NULL);
    return 1;
}
