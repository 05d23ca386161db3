// ".zm" mesh models: reading, the cache with generations, level of detail,
// skinning and drawing.
#include "assets/model.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "assets/camera.h"
#include "assets/catalog.h"
#include "assets/file.h"
#include "assets/glcaps.h"
#include "assets/mem.h"
#include "assets/msg.h"
#include "assets/scan.h"
#include "assets/tex.h"
#include "assets/vec3.h"

// The stamp model_load puts on a model each time it is asked for. model_purge later frees cached
// models whose stamp is neither 0 nor the current value.
int g_model_generation;
// Running totals that count_and_draw adds to; they grow until model_reset_counters is called.
int g_model_vertices_drawn;
int g_model_triangles_drawn;

void model_reset_counters()
{
    g_model_vertices_drawn = 0;
    g_model_triangles_drawn = 0;
}
float g_lod_scale = 1.0f; // a default config: model detail 50
// Subtracted from each level's switch distance in model_choose_lod, so a larger bias brings
// coarser levels in nearer to the camera.
float g_lod_bias = 0.0f;
// Matters only for parts without a display list; see count_and_draw.
int g_no_vertex_arrays;

void model_set_lod_scale(float scale)
{
    g_lod_scale = scale;
}

void model_set_lod_bias(float bias)
{
    g_lod_bias = bias;
}

void model_set_no_vertex_arrays(int off)
{
    g_no_vertex_arrays = off;
}

// Limits on what a file may ask for, checked before anything is allocated.
constexpr int64_t MODEL_MAX_VERTICES = 1 << 20;
constexpr int64_t MODEL_MAX_TRIANGLES = 1 << 21;
constexpr int64_t MODEL_MAX_BONES = 256;
// The separate count limits are not enough together: 2^20 vertices with 256 weights each would
// take 1 GiB for the weights alone. This bounds the whole block of one part.
constexpr int64_t MODEL_MAX_PART_BYTES = int64_t(256) << 20;

// Serves both as the smallest texture determinant that is divided by and as the length of the
// substitute tangent used below it.
constexpr float TANGENT_EPSILON = 1.0f / 1048576.0f;  // 2^-20

// The cache owns its models with all their parts and detail levels; callers of model_load only
// borrow the pointer, which dies when model_purge drops the model.
static GrowArray g_model_cache;  // of Model *

// ---------------------------------------------------------------------------
// Vector helpers

// A unit vector at right angles to n (any one when n is zero).
static void perpendicular3(float *out, const float *n)
{
    // Crossing n with an axis nearly parallel to it would give almost zero. A unit n of (1, 0, 0)
    // fails the 0.9 test, so it is crossed with the y axis instead.
    static const float x_axis[3] = {1, 0, 0}, y_axis[3] = {0, 1, 0};
    vec3_cross(out, n, std::fabs(n[0]) < 0.9f ? x_axis : y_axis);
    if (!vec3_normalize(out))
        out[0] = 1, out[1] = 0, out[2] = 0;
}

// A unit tangent, or a stand-in at right angles to the normal when the sum
// cancelled out (or the vertex is in no triangle), so shading never sees NaN.
static void normalize_tangent(float *t, const float *n)
{
    if (!vec3_normalize(t))
        perpendicular3(t, n);
}

// ---------------------------------------------------------------------------
// Reading

static Model *alloc_part(const char *name, int64_t v, int64_t t, int64_t b)
{
    // Skinned parts keep positions, normals and tangents twice: the first half is the current pose
    // that gets drawn, the second the rest pose that model_skin_part reads.
    int64_t copies = b > 0 ? 2 : 1;
    // Three arrays of 3 floats per vertex and copy, then 2 texture coordinates and b weights per
    // vertex. For v = 4 and b = 2 that is 72 + 8 + 8 = 88 floats. The sums are in 64 bits, so the
    // size test below sees the true total.
    int64_t floats = v * 3 * copies * 3 + v * 2 + v * b;
    int64_t bytes = int64_t(sizeof(Model)) + floats * 4 + t * 3 * 4 + int64_t(strlen(name)) + 1;
    if (bytes > MODEL_MAX_PART_BYTES)
        return NULL;
    // Header, floats, triangle indices and name share one block, so a single free releases a part
    // and no array may be freed or resized alone.
    Model *m = (Model *)mem_alloc(size_t(bytes));
    // Only the header is cleared, which gives null links and display list 0. The arrays hold
    // garbage until read_mesh and finish_part have filled them.
    memset(m, 0, sizeof(Model));
    float *f = (float *)(m + 1);
    m->positions = f, f += v * 3 * copies;
    m->normals = f, f += v * 3 * copies;
    m->tangents = f, f += v * 3 * copies;
    m->texcoords = f, f += v * 2;
    // A null weights pointer is how read_mesh knows that the vertex records carry no weights.
    m->weights = b > 0 ? f : NULL, f += v * b;
    m->triangles = (int *)f;
    char *text = (char *)(m->triangles + t * 3);
    strcpy(text, name);
    m->name = text;
    m->vertex_count = int(v);
    m->triangle_count = int(t);
    m->bone_count = int(b);
    return m;
}

// Reads n floats; 0 when one is missing or not finite.
static int read_floats(DataStream *s, float *out, int n)
{
    for (int i = 0; i < n; i++)
        if (file_scanf(s, "%f", &out[i]) != 1 || !std::isfinite(out[i]))
            return 0;
    return 1;
}

// Reports the first count out of range. Zero is accepted for each of them, so an empty part is
// legal.
static int counts_ok(const char *name, int v, int t, int b)
{
    const char *what = NULL;
    int value = 0;
    if (v < 0 || v > MODEL_MAX_VERTICES)
        what = "vertex", value = v;
    else if (t < 0 || t > MODEL_MAX_TRIANGLES)
        what = "triangle", value = t;
    else if (b < 0 || b > MODEL_MAX_BONES)
        what = "bone", value = b;
    if (what)
        msg_printf("Bad model '%.900s': %s count %d", name, what, value);
    return what == NULL;
}

// Reads T triangles and checks every index; 0 when one is missing or bad.
static int read_triangles(DataStream *s, Model *m, int *bad_index)
{
    int n = m->triangle_count * 3;
    for (int i = 0; i < n; i++) {
        if (file_scanf(s, "%d", &m->triangles[i]) != 1)
            return 0;
        // Tangents, drawing and export index the vertex arrays without further tests, so no index
        // outside the part may get past here. A missing number leaves *bad_index alone, which lets
        // read_mesh tell a short file from a wrong one.
        if (m->triangles[i] < 0 || m->triangles[i] >= m->vertex_count) {
            *bad_index = 1;
            return 0;
        }
    }
    return 1;
}

static void make_display_list(Model *m)
{
    // A list freezes the vertex data at compile time. Skinned parts change their positions on each
    // draw, and reflective parts without fragment shaders get new texture coordinates on each
    // draw, so both must stay out of lists.
    if (m->bone_count > 0 || (m->reflective && !g_gl_has_fragment_shader))
        return;
    if (!glcaps_have_context())
        return;
    // If no list is available the field stays 0, and count_and_draw falls back to sending the
    // vertices itself.
    m->display_list = glGenLists(1);
    if (!m->display_list)
        return;
    glNewList(m->display_list, GL_COMPILE);
    model_draw_part_arrays(m);
    glEndList();
}

// After the vertex data are in: rest copies, tangents, the display list.
static void finish_part(Model *m)
{
    int v = m->vertex_count;
    // The rest copy is taken while the first half still holds the file's values; the first
    // skinning overwrites that half.
    if (m->bone_count > 0) {
        memcpy(m->positions + v * 3, m->positions, v * 3 * sizeof(float));
        memcpy(m->normals + v * 3, m->normals, v * 3 * sizeof(float));
    }
    // Tangents come before the display list because the list may capture them for texture unit 1.
    model_compute_tangents(m);
    make_display_list(m);
}

// Scales one vertex's weights to sum to 1, so 2, 1, 1 become 0.5, 0.25, 0.25. A sum of zero would
// divide by zero, and the vertex is then shared equally among the bones.
static void normalize_weights(float *w, int b)
{
    float sum = 0;
    for (int i = 0; i < b; i++)
        sum += w[i];
    for (int i = 0; i < b; i++)
        w[i] = sum != 0.0f ? w[i] / sum : 1.0f / float(b);
}

static Model *alloc_part_checked(const char *name, int v, int t, int b)
{
    Model *m = alloc_part(name, v, t, b);
    if (!m)
        msg_printf("Bad model '%.900s': a part of %d vertices and %d triangles is too big", name,
                   v, t);
    return m;
}

// The V vertex records (position, normal, u, v, then B weights) and the T
// triangles of a part; 0 when a number is missing, and also *bad when a
// triangle index is out of range.
static int read_mesh(DataStream *s, Model *m, int *bad)
{
    int v = m->vertex_count, b = m->bone_count;
    for (int i = 0; i < v; i++) {
        // Position in 0 to 2, normal in 3 to 5, texture coordinates in 6 and 7.
        float rec[8];
        float *w = m->weights ? m->weights + i * b : NULL;
        if (!read_floats(s, rec, 8) || (w && !read_floats(s, w, b)))
            return 0;
        memcpy(m->positions + i * 3, rec, 3 * sizeof(float));
        memcpy(m->normals + i * 3, rec + 3, 3 * sizeof(float));
        m->texcoords[i * 2] = rec[6];
        // The vertical texture coordinate is turned over: 0.25 in the file is stored as 0.75.
        m->texcoords[i * 2 + 1] = 1.0f - rec[7];
        if (w)
            normalize_weights(w, b);
    }
    int bad_index = 0;
    if (!read_triangles(s, m, &bad_index)) {
        if (bad_index) {
            msg_printf("Bad model '%.900s': triangle index outside 0..%d", m->name, v - 1);
            *bad = 1;
        }
        return 0;
    }
    return 1;
}

// One part after the file header; NULL when it does not read. A bad count or
// index also sets *bad, so the caller can refuse the whole file.
static Model *read_part(DataStream *s, const char *name, int bone_count, int *bad)
{
    float head[5];
    int v, t;
    // Running out of input here is the normal end of a file, so it returns NULL without setting
    // *bad and without a message.
    if (file_scanf(s, "%f %f %f %f %f %d %d", &head[0], &head[1], &head[2], &head[3], &head[4],
                   &v, &t) != 7)
        return NULL;
    for (float x : head)
        if (!std::isfinite(x))
            return NULL;
    if (!counts_ok(name, v, t, bone_count)) {
        *bad = 1;
        return NULL;
    }
    Model *m = alloc_part_checked(name, v, t, bone_count);
    if (!m) {
        *bad = 1;
        return NULL;
    }
    m->shininess = head[0];
    // A shininess of exactly -1 is a mark, not an exponent. It makes the second header number the
    // reflectivity, kept in specular[3]; for other parts that number is dropped and the slot is 1.
    m->reflective = head[0] == -1.0f;
    m->specular[0] = head[2], m->specular[1] = head[3], m->specular[2] = head[4];
    m->specular[3] = m->reflective ? head[1] : 1.0f;
    if (!read_mesh(s, m, bad)) {
        // A plain free is enough: the display list is made in finish_part, which has not run yet.
        free(m);
        return NULL;
    }
    finish_part(m);
    return m;
}

// Reads a single part for a caller that has dealt with any file header and knows the bone count.
// Why a read failed is not passed on, only NULL. The caller owns the result and releases it with
// model_free_parts.
Model *model_read_part(DataStream *stream, const char *name, int bone_count)
{
    int bad = 0;
    return read_part(stream, name, bone_count, &bad);
}

// The headerless form: one part, white specular, shininess 32, no bones.
static Model *read_legacy(DataStream *s, const char *name)
{
    int v, t;
    // The counts are looked at only after both were read, as they are unset otherwise.
    if (file_scanf(s, "%d %d", &v, &t) != 2 || !counts_ok(name, v, t, 0))
        return NULL;
    Model *m = alloc_part_checked(name, v, t, 0);
    if (!m)
        return NULL;
    m->specular[0] = m->specular[1] = m->specular[2] = m->specular[3] = 1.0f;
    m->shininess = 32.0f;
    int bad = 0;
    if (!read_mesh(s, m, &bad)) {
        free(m);
        return NULL;
    }
    finish_part(m);
    return m;
}

Model *model_read_file(const char *name)
{
    DataStream *s = file_open(name, "rb");
    if (!s)
        return NULL;
    int version = 0;
    // The header decides between the forms. Without it the file gets one try as the legacy form;
    // with version 1 there are no bones, and version 2 adds a bone count that holds for each part
    // in the file.
    if (file_scanf(s, "ZM%d", &version) != 1) {
        // No header: the legacy form from the first byte. A failed match
        // takes a byte only when it was the 'Z' no legacy file starts with.
        int untouched = s->position - (s->pushback >= 0 ? 1 : 0) == 0;
        // A byte waiting in pushback is included in position, so position 1 with one byte waiting
        // still means that nothing was consumed.
        Model *m = untouched ? read_legacy(s, name) : NULL;
        file_close(s);
        return m;
    }
    int bones = 0;
    if (version == 2) {
        char word[1024];
        // The word after the count is read to step over it and is not used. When it is missing the
        // count still stands; when the count itself does not read, the model has no bones.
        if (file_scanf(s, "%d %1023s", &bones, word) < 1)
            bones = 0;
    } else if (version != 1) {
        file_close(s);
        return NULL;
    }
    // tail points at the link to fill next, so parts are chained in file order with no special
    // case for the first.
    Model *first = NULL, **tail = &first;
    int bad = 0;
    for (;;) {
        // Reading goes on until a part fails. A part cut short ends the list but keeps the ones
        // before it, while a bad count, size or index sets bad and costs the whole model.
        Model *part = read_part(s, name, bones, &bad);
        if (!part)
            break;
        *tail = part;
        tail = &part->next;
    }
    file_close(s);
    if (bad) {
        model_free_parts(first);
        return NULL;
    }
    // From here the first part's flag speaks for the whole model. It must wait until the parts are
    // finished, since make_display_list reads the same flag as the part's own.
    if (first)
        first->reflective = model_has_reflective(first);
    return first;
}

// ---------------------------------------------------------------------------
// Tangents and skinning

void model_compute_tangents(Model *part)
{
    // Adds a tangent from each triangle to its three corners, then normalizes per vertex, so
    // shared vertices get a blend of their triangles. For a skinned part the result also becomes
    // the rest tangents, so positions must hold the rest pose when this is called.
    int v = part->vertex_count;
    float *tan = part->tangents;
    memset(tan, 0, size_t(v) * 3 * sizeof(float));
    for (int i = 0; i < part->triangle_count; i++) {
        const int *tri = part->triangles + i * 3;
        const float *p0 = part->positions + tri[0] * 3, *p1 = part->positions + tri[1] * 3,
                    *p2 = part->positions + tri[2] * 3;
        const float *t0 = part->texcoords + tri[0] * 2, *t1 = part->texcoords + tri[1] * 2,
                    *t2 = part->texcoords + tri[2] * 2;
        float e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
        float e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
        float du1 = t1[0] - t0[0], dv1 = t1[1] - t0[1];
        float du2 = t2[0] - t0[0], dv2 = t2[1] - t0[1];
        // The edges satisfy e1 = du1 T + dv1 B and e2 = du2 T + dv2 B; det is the determinant of
        // that system and is near zero when the triangle covers no area in the texture.
        float det = du1 * dv2 - du2 * dv1;
        float t[3];
        if (std::fabs(det) >= TANGENT_EPSILON) {
            float b[3], tb[3], n[3];
            for (int k = 0; k < 3; k++) {
                t[k] = (e1[k] * dv2 - e2[k] * dv1) / det;
                b[k] = (e2[k] * du1 - e1[k] * du2) / det;
            }
            vec3_cross(tb, t, b);
            vec3_cross(n, e2, e1);
            // Keeps tangents of mirrored textures from cancelling their neighbours. With e1 = (1,
            // 0, 0), e2 = (0, 1, 0) and u rising along e1, t is (1, 0, 0) and the dot is -1, so t
            // stays. With u falling along e1, t is (-1, 0, 0), the dot is 1, and the flip gives
            // (1, 0, 0) again.
            if (vec3_dot(tb, n) >= 0)
                t[0] = -t[0], t[1] = -t[1], t[2] = -t[2];
        } else {
            // No texture gradient: a tiny push along the longer edge.
            float l1 = vec3_dot(e1, e1), l2 = vec3_dot(e2, e2);
            // The push is only TANGENT_EPSILON long, so it decides the direction where nothing
            // better exists and hardly disturbs a neighbour's tangent of ordinary size. With both
            // edges of zero length a fixed x direction avoids dividing by zero.
            const float *e = l1 > l2 ? e1 : e2;
            float len = std::sqrt(l1 > l2 ? l1 : l2);
            if (len > 0)
                for (int k = 0; k < 3; k++)
                    t[k] = TANGENT_EPSILON * e[k] / len;
            else
                t[0] = TANGENT_EPSILON, t[1] = 0, t[2] = 0;
        }
        for (int c = 0; c < 3; c++)
            for (int k = 0; k < 3; k++)
                tan[tri[c] * 3 + k] += t[k];
    }
    for (int i = 0; i < v; i++)
        normalize_tangent(tan + i * 3, part->normals + i * 3);
    // Skinning starts from the second half on each call, so the finished tangents are stored there
    // too.
    if (part->bone_count > 0)
        memcpy(tan + v * 3, tan, size_t(v) * 3 * sizeof(float));
}

// result_k = sum over j of r[k + 3 j] v_j
static void rotate_bone(float *out, const float *r, const float *v)
{
    // The matrix is held column by column: v = (1, 0, 0) yields r[0], r[1], r[2]. out must not be
    // the same array as v, which is still being read while out is written.
    for (int k = 0; k < 3; k++)
        out[k] = r[k] * v[0] + r[k + 3] * v[1] + r[k + 6] * v[2];
}

// Poses a part by blending, per vertex, where each bone would carry it. bone_rest and bone_current
// hold 3 floats per bone, bone_rotations 9. Input comes from the rest half and output goes to the
// first half, so repeated calls do not build up error.
void model_skin_part(Model *part, const float *bone_rest, const float *bone_current,
                     const float *bone_rotations, int bone_count)
{
    int b = part->bone_count;
    // With a bone count other than the part's own the arrays could not be matched to the weights,
    // so the part keeps the pose it had.
    if (bone_count != b || b <= 0)
        return;
    int v = part->vertex_count;
    for (int i = 0; i < v; i++) {
        float *pos = part->positions + i * 3, *nor = part->normals + i * 3,
              *tan = part->tangents + i * 3;
        // v * 3 floats further on lies the same vertex in the rest half.
        const float *rest_pos = pos + v * 3, *rest_nor = nor + v * 3, *rest_tan = tan + v * 3;
        float p[3] = {0, 0, 0}, n[3] = {0, 0, 0}, t[3] = {0, 0, 0};
        for (int j = 0; j < b; j++) {
            float w = part->weights[i * b + j];
            // Written this way round so that NaN is skipped along with zero and negative weights.
            if (!(w > 0))
                continue;
            const float *r = bone_rotations + j * 9;
            float d[3], rd[3], rn[3], rt[3];
            // The vertex is taken relative to the bone at rest, rotated, then set down at the
            // bone's current place. Bone at (1, 0, 0), vertex at (2, 0, 0), no rotation, bone now
            // at (1, 5, 0): the offset (1, 0, 0) lands at (2, 5, 0), and a weight of 0.5 adds (1,
            // 2.5, 0).
            for (int k = 0; k < 3; k++)
                d[k] = rest_pos[k] - bone_rest[j * 3 + k];
            rotate_bone(rd, r, d);
            rotate_bone(rn, r, rest_nor);
            rotate_bone(rt, r, rest_tan);
            for (int k = 0; k < 3; k++) {
                p[k] += w * (rd[k] + bone_current[j * 3 + k]);
                n[k] += w * rn[k];
                t[k] += w * rt[k];
            }
        }
        // A blend of differently rotated unit vectors is shorter than 1. The normal goes first
        // because normalize_tangent may need it to build a substitute.
        vec3_normalize(n);
        normalize_tangent(t, n);
        memcpy(pos, p, sizeof p);
        memcpy(nor, n, sizeof n);
        memcpy(tan, t, sizeof t);
    }
}

// ---------------------------------------------------------------------------
// Environment map

// Polar environment-map coordinates of a world-space reflection direction.
// A zero direction, one straight up or down and rounding past |y| = 1 all
// give finite coordinates.
static void env_map_uv(float *w, float *uv)
{
    if (!vec3_normalize(w))
        w[0] = 0, w[1] = 1, w[2] = 0;
    // acos gives NaN just outside -1 to 1, where rounding can put y.
    float y = w[1] < -1.0f ? -1.0f : (w[1] > 1.0f ? 1.0f : w[1]);
    // Distance from the map's centre: 0 for straight up, 0.25 at the horizon, 0.5 for straight
    // down. The direction (1, 0, 0) gives a = 0.25 and lands at (0.75, 0.5).
    float a = std::acos(y) / (2.0f * float(M_PI));
    float h = std::sqrt(w[0] * w[0] + w[2] * w[2]);
    float dx = 1.0f, dz = 0.0f;
    if (h > 1e-12f)
        dx = w[0] / h, dz = w[2] / h;
    uv[0] = 0.5f + a * dx;
    uv[1] = 0.5f + a * dz;
}

// Overwrites the part's own texture coordinates with ones for this eye and placement, so the
// values read from the file are gone afterwards and the call has to be repeated whenever eye,
// model or pose moves.
void model_env_map_texcoords(Model *part, const float eye[3], const float position[3],
                             const float rotation[9])
{
    // This matrix is held row by row, the transpose of the layout rotate_bone expects.
    const float *m = rotation;
    float d[3] = {position[0] - eye[0], position[1] - eye[1], position[2] - eye[2]};
    // M^T d: the eye offset in model space.
    float off[3];
    // Bringing the eye into model space once spares rotating each vertex and normal; only the
    // finished reflection is turned into world space. This relies on the matrix being a pure
    // rotation, whose transpose is its inverse.
    for (int k = 0; k < 3; k++)
        off[k] = m[k] * d[0] + m[k + 3] * d[1] + m[k + 6] * d[2];
    for (int i = 0; i < part->vertex_count; i++) {
        const float *p = part->positions + i * 3, *n = part->normals + i * 3;
        float e[3] = {p[0] + off[0], p[1] + off[1], p[2] + off[2]};
        // The mirror formula e - 2 (e . n) n needs a unit normal. Looking straight down, e = (0,
        // -1, 0) on n = (0, 1, 0), en is -2 and r becomes (0, 1, 0).
        float en = 2.0f * vec3_dot(e, n);
        float r[3] = {e[0] - en * n[0], e[1] - en * n[1], e[2] - en * n[2]};
        float w[3];
        for (int k = 0; k < 3; k++)
            w[k] = m[k * 3] * r[0] + m[k * 3 + 1] * r[1] + m[k * 3 + 2] * r[2];
        env_map_uv(w, part->texcoords + i * 2);
    }
}

// ---------------------------------------------------------------------------
// Drawing

static int tangents_to_unit1()
{
    // Tangents travel as the texture coordinates of unit 1. Both drawing paths ask this one test,
    // which also covers the entry points each of them calls.
    return g_gl_has_fragment_shader && g_gl_texture_units > 1 && pglClientActiveTextureARB &&
           pglMultiTexCoord3fvARB;
}

// Sends the part from client memory. It also runs inside glNewList, where GL copies the array data
// into the list. The client arrays it enables are switched off again before it returns.
void model_draw_part_arrays(const Model *part)
{
    if (part->triangle_count <= 0)
        return;
    int unit1 = tangents_to_unit1();
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, part->positions);
    glNormalPointer(GL_FLOAT, 0, part->normals);
    glTexCoordPointer(2, GL_FLOAT, 0, part->texcoords);
    if (unit1) {
        // Pointer and enable calls for texture coordinates act on the selected client unit, so
        // unit 1 must be selected before its array is set.
        pglClientActiveTextureARB(GL_TEXTURE1_ARB);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(3, GL_FLOAT, 0, part->tangents);
    }
    glDrawElements(GL_TRIANGLES, part->triangle_count * 3, GL_UNSIGNED_INT, part->triangles);
    // Unit 0 has to be selected again before the next disable, or unit 0's array would stay
    // enabled for later drawing.
    if (unit1) {
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        pglClientActiveTextureARB(GL_TEXTURE0_ARB);
    }
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

void model_draw_part_immediate(const Model *part)
{
    int unit1 = tangents_to_unit1();
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < part->triangle_count * 3; i++) {
        int v = part->triangles[i];
        if (unit1)
            pglMultiTexCoord3fvARB(GL_TEXTURE1_ARB, part->tangents + v * 3);
        // glVertex3fv emits the vertex with whatever attributes are current, so it has to come
        // last.
        glNormal3fv(part->normals + v * 3);
        glTexCoord2fv(part->texcoords + v * 2);
        glVertex3fv(part->positions + v * 3);
    }
    glEnd();
}

// Outlines each triangle as its own closed loop, so an edge shared by two triangles is drawn
// twice. Neither the counters nor the display list are involved.
void model_draw_wireframe(const Model *part)
{
    for (int i = 0; i < part->triangle_count; i++) {
        glBegin(GL_LINE_LOOP);
        for (int c = 0; c < 3; c++)
            glVertex3fv(part->positions + part->triangles[i * 3 + c] * 3);
        glEnd();
    }
}

// Returns the first part of the level to draw, the base model when the camera is nearer than the
// first switch distance. It relies on insert_lod keeping lod_next in rising distance: with levels
// at 8 and 32 and the camera 10 away, 100 passes 64 but not 1024, so the level at 8 is chosen.
Model *model_choose_lod(Model *model, const float position[3])
{
    float d[3] = {position[0] - g_camera.position[0], position[1] - g_camera.position[1],
                  position[2] - g_camera.position[2]};
    // Squared distances avoid a square root, hence the scale twice. A scale of 2 makes a camera 20
    // away count as 40.
    float d2 = vec3_dot(d, d) * g_lod_scale * g_lod_scale;
    Model *chosen = model;
    for (Model *c = model->lod_next; c; c = c->lod_next) {
        float s = c->lod_distance - g_lod_bias;
        // A bias at or above the level's distance makes s zero or negative, and squaring would
        // turn it into a positive threshold again. Such a level counts as reached at any distance.
        if (s > 0 && d2 < s * s)
            break;
        chosen = c;
    }
    return chosen;
}

static void count_and_draw(Model *part)
{
    g_model_vertices_drawn += part->vertex_count;
    g_model_triangles_drawn += part->triangle_count;
    // A compiled list wins even when vertex arrays are turned off; that setting chooses between
    // the two fallbacks.
    if (part->display_list)
        glCallList(part->display_list);
    else if (g_no_vertex_arrays)
        model_draw_part_immediate(part);
    else
        model_draw_part_arrays(part);
}

// A part's own reflectivity. The first part's flag tells about the whole
// model, so drawing asks the shininess mark instead.
static int part_reflective(const Model *part)
{
    return part->shininess == -1.0f;
}

// The caller's pose arrays, borrowed for one draw call. A null Bones pointer means drawing without
// skinning.
struct Bones {
    const float *rest, *current, *rotations;
    int count;
};

static void draw_normal(Model *model, const float position[3], const Bones *bones)
{
    if (!model || !glcaps_have_context())
        return;
    // The walk ends at the first reflective part, so a plain part is drawn only when it stands
    // before that one in the model. draw_reflective goes through the whole list instead.
    for (Model *p = model_choose_lod(model, position); p && !part_reflective(p); p = p->next) {
        // An exponent of 0 would make the specular term constant, so small and negative values are
        // raised to 0.125.
        float shininess = p->shininess < 0.125f ? 0.125f : p->shininess;
        if (shininess > 128.0f)
            shininess = 128.0f;  // the fixed-function limit; beyond it GL ignores the call
        glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, p->specular);
        glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, shininess);
        if (bones)
            model_skin_part(p, bones->rest, bones->current, bones->rotations, bones->count);
        count_and_draw(p);
    }
}

static void draw_reflective(Model *model, const float eye[3], const float position[3],
                            const float rotation[9], const Bones *bones)
{
    if (!model || !glcaps_have_context())
        return;
    for (Model *p = model_choose_lod(model, position); p; p = p->next) {
        if (!part_reflective(p))
            continue;
        // Skin first so the mapping follows this frame's surface.
        if (bones)
            model_skin_part(p, bones->rest, bones->current, bones->rotations, bones->count);
        // Needs the skinned positions and normals, and must precede the draw that reads the new
        // coordinates.
        if (!g_gl_has_fragment_shader)
            model_env_map_texcoords(p, eye, position, rotation);
        // Reflectivity goes into the colour: 0.5 with specular (1, 0.8, 0.6) sets (0.5, 0.4, 0.3).
        // The GL colour is left that way for whatever is drawn next.
        float r = p->specular[3];
        glColor4f(r * p->specular[0], r * p->specular[1], r * p->specular[2], 1.0f);
        count_and_draw(p);
    }
}

// Position serves only to choose the detail level. Nothing here moves the model, so the caller's
// current matrix must already place it; the unnamed arguments are ignored.
void model_draw(Model *model, const float *, const float position[3], const float *)
{
    draw_normal(model, position, NULL);
}

void model_draw_skinned(Model *model, const float *, const float position[3], const float *,
                        const float *bone_rest, const float *bone_current,
                        const float *bone_rotations, int bone_count)
{
    Bones b = {bone_rest, bone_current, bone_rotations, bone_count};
    draw_normal(model, position, &b);
}

void model_draw_reflective(Model *model, const float eye[3], const float position[3],
                           const float rotation[9])
{
    draw_reflective(model, eye, position, rotation, NULL);
}

// Skinning needs a bone count equal to that of the part; others are drawn in the pose they last
// had.
void model_draw_reflective_skinned(Model *model, const float eye[3], const float position[3],
                                   const float rotation[9], const float *bone_rest,
                                   const float *bone_current, const float *bone_rotations,
                                   int bone_count)
{
    Bones b = {bone_rest, bone_current, bone_rotations, bone_count};
    draw_reflective(model, eye, position, rotation, &b);
}

// ---------------------------------------------------------------------------
// POV-Ray export

static void pov_vectors(DataStream *s, const char *block, const float *v, int n, int size)
{
    // Writes the element count and then the vectors, with a comma after each but the last. size is
    // 3 for triples; any other value writes pairs.
    file_printf(s, "\t%s {\n", block);
    file_printf(s, "\t\t%d\n", n);
    for (int i = 0; i < n; i++) {
        const char *sep = i + 1 < n ? "," : "";
        if (size == 3)
            file_printf(s, "\t\t<%f,%f,%f>%s\n", v[i * 3], v[i * 3 + 1], v[i * 3 + 2], sep);
        else
            file_printf(s, "\t\t<%f,%f>%s\n", v[i * 2], v[i * 2 + 1], sep);
    }
    file_printf(s, "\t}\n");
}

// Writes the arrays as they stand: a skinned part in its latest pose, and texture coordinates with
// the vertical one already turned over by read_mesh.
void model_write_pov_mesh2(const Model *part, DataStream *s)
{
    int v = part->vertex_count, t = part->triangle_count;
    file_printf(s, "mesh2 {\n");
    pov_vectors(s, "vertex_vectors", part->positions, v, 3);
    pov_vectors(s, "normal_vectors", part->normals, v, 3);
    pov_vectors(s, "uv_vectors", part->texcoords, v, 2);
    file_printf(s, "\tface_indices {\n");
    file_printf(s, "\t\t%d\n", t);
    for (int i = 0; i < t; i++) {
        const int *tri = part->triangles + i * 3;
        file_printf(s, "\t\t<%d,%d,%d>%s\n", tri[0], tri[1], tri[2], i + 1 < t ? "," : "");
    }
    file_printf(s, "\t}\n");
    file_printf(s, "}\n");
}

// ---------------------------------------------------------------------------
// Cache

const char *model_name(const Model *model)
{
    // The text lies inside the model's own block and is valid only as long as the model.
    return model ? model->name : NULL;
}

int model_has_reflective(const Model *model)
{
    for (const Model *p = model; p; p = p->next)
        if (part_reflective(p))
            return 1;
    return 0;
}

// Frees one chain of parts but not the detail levels hanging from it, which is model_free's work.
// Without a GL context the list numbers are dropped without a GL call.
void model_free_parts(Model *first)
{
    int gl = glcaps_have_context();
    while (first) {
        Model *next = first->next;
        if (first->display_list && gl)
            glDeleteLists(first->display_list, 1);
        free(first);
        first = next;
    }
}

void model_free(Model *model)
{
    if (!model)
        return;
    // lod_next joins the first parts of the levels and next joins the parts within one level, so
    // the levels are walked here and their parts in model_free_parts. The link is read before its
    // owner is freed.
    Model *lod = model->lod_next;
    while (lod) {
        Model *next = lod->lod_next;
        model_free_parts(lod);
        lod = next;
    }
    model_free_parts(model);
}

// The N of a "_lod" sibling name behind its prefix; 0 when none reads.
static int lod_number(const char *text, float *distance)
{
    const char *end = text + strlen(text);
    double n = 0;
    // Parsing stops at the first character that is no part of a number, so the rest of the file
    // name is harmless.
    auto [stop, err] = std::from_chars(text, end, n);
    if (err != std::errc() || stop == text)
        return 0;
    // The number is a power of two: 3 means a switch distance of 8, -1 means 0.5. One as large as
    // 2000 overflows to infinity and is refused.
    float d = std::exp2f(float(n));
    if (!std::isfinite(d))
        return 0;
    *distance = d;
    return 1;
}

// Keeps the levels in rising distance whatever order the catalog lists them in, as
// model_choose_lod stops at the first level not yet reached. at points at the link itself, so
// inserting at the front needs no special case.
static void insert_lod(Model *base, Model *lod)
{
    Model **at = &base->lod_next;
    while (*at && (*at)->lod_distance < lod->lod_distance)
        at = &(*at)->lod_next;
    lod->lod_next = *at;
    *at = lod;
}

// Finds the detail levels of a catalog model by name: "@tree.zm" becomes the prefix "tree_lod",
// which matches "tree_lod3.zm". A sibling that has no number or does not read is passed over and
// the base model stays usable.
static void load_siblings(Model *base, const char *name)
{
    std::string stem = name + 1;
    size_t dot = stem.rfind('.');
    if (dot != std::string::npos)
        stem.resize(dot);
    stem += "_lod";
    const char *const *names = catalog_names();
    for (int i = 0; names && names[i]; i++) {
        const char *cand = names[i];
        if (strncmp(cand, stem.c_str(), stem.size()) != 0)
            continue;
        float distance;
        if (!lod_number(cand + stem.size(), &distance))
            continue;
        // Catalog names lack the '@' that model_read_file is given, and the .gz ending is taken
        // off: "tree_lod3.zm.gz" is opened as "@tree_lod3.zm".
        std::string file = std::string("@") + cand;
        if (file.size() > 3 && file.compare(file.size() - 3, 3, ".gz") == 0)
            file.resize(file.size() - 3);
        Model *lod = model_read_file(file.c_str());
        if (!lod)
            continue;
        lod->lod_distance = distance;
        insert_lod(base, lod);
    }
}

// Gives the cached model or reads it with its levels. A hit is stamped anew, which is what keeps
// it through the next model_purge. A failed read is not remembered, so asking again tries the file
// again.
Model *model_load(const char *name)
{
    if (!g_model_cache.items)
        mem_array_init(&g_model_cache, sizeof(Model *));
    for (int i = 0; i < g_model_cache.count; i++) {
        Model *m = *(Model **)mem_array_at(&g_model_cache, i);
        if (!tex_name_matches(m->name, name))
            continue;
        m->generation = g_model_generation;
        return m;
    }
    Model *m = model_read_file(name);
    if (!m)
        return NULL;
    m->lod_next = NULL;
    m->lod_distance = 0;
    m->generation = g_model_generation;
    // Only names with the '@' mark are looked up in the catalog for siblings.
    if (name[0] == '@')
        load_siblings(m, name);
    if (!mem_array_push(&g_model_cache, &m)) {
        // An uncached model would have no owner: nothing would free it.
        model_free(m);
        return NULL;
    }
    return m;
}

// Starts a round: after this call, load what is still needed, then call model_purge to drop the
// rest.
void model_new_generation()
{
    g_model_generation++;
}

void model_purge()
{
    // Runs backwards because erasing entry i moves the later ones down, and those have been
    // visited already.
    for (int i = g_model_cache.count - 1; i >= 0; i--) {
        Model *m = *(Model **)mem_array_at(&g_model_cache, i);
        // Models stamped 0, before the first new generation, stay cached. Loading one again later
        // gives it the current stamp, and from then on it can be purged like the others.
        if (m->generation == 0 || m->generation == g_model_generation)
            continue;
        if (g_verbose)
            msg_printf("deleting model %.900s", m->name);
        model_free(m);
        mem_array_erase(&g_model_cache, i);
    }
}
