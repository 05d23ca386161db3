// Ground lighting of the height field's vertices, the low-detail shading
// textures, and the ground textures composed from tiles, decals and shading.
#include "terrain/ground.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "assets/glcaps.h"
#include "assets/image.h"
#include "assets/msg.h"
#include "assets/shader.h"
#include "assets/tex.h"
#include "platform/log.h"
#include "platform/window.h"
#include "terrain/compose.h"
#include "terrain/decal.h"
#include "terrain/lighting.h"
#include "terrain/terrain.h"

// Neighbours in turning order; consecutive pairs make the eight triangles.
static constexpr int NEIGHBOURS[8][2] = {
    {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0},
};

// The old window origin of every level when the camera cell is unset: far
// from any real one, so every entry shifts out.
constexpr int ORIGIN_UNSET = -1000000;
// Low-detail texels beyond a tile's core on each side, and the largest side.
constexpr int LOW_DETAIL_APRON = 32;
constexpr int LOW_DETAIL_MAX = 512;
// Largest decal side drawn in one piece with the ATI work-around, and the most
// pieces a side is cut into.
constexpr float DECAL_PIECE_MAX = 256.0f;
// A power of two, since the count doubles from 2. With 64 pieces a side, decals longer than 64 x
// 256 = 16384 keep pieces larger than DECAL_PIECE_MAX.
constexpr int DECAL_PIECES_MAX = 64;
// The software method's largest texture side.
constexpr int SOFT_TEXTURE_MAX = 256;

// Process-wide, not per terrain: check_ati fills both on the first ground_update that gets that
// far, and draw_decals reads the second.
static int s_ati_checked, s_ati_workaround;
// Keeps the small-window message from being added again on every frame the window stays too small.
static int s_small_window_said;

// Bit i lives in byte i / 8, lowest bit first: i = 10 is bit 2 of byte 1. The index is not checked
// against the array's size.
static inline void set_bit(unsigned char *bits, int i)
{
    bits[i >> 3] |= (unsigned char)(1 << (i & 7));
}

static inline int get_bit(const unsigned char *bits, int i)
{
    return bits[i >> 3] >> (i & 7) & 1;
}

static inline void clear_bit(unsigned char *bits, int i)
{
    bits[i >> 3] &= (unsigned char)~(1 << (i & 7));
}

// Number of the finest ring levels left out. At GROUND_RING_LEVELS no ring texture is composed at
// all, and ground_update stops after the level-6 blocks and the window shifts.
static int ring_reduction()
{
    return std::clamp(g_ground_texture_reduction, 0, GROUND_RING_LEVELS);
}

// Averages the unit normals of the eight triangles around the vertex, lights the result with sun,
// shadow and ambient, and returns each channel in 0..255 at half strength. Column and row may lie
// outside the field; they are clamped to its edge.
void ground_vertex_light(const Terrain *t, int column, int row, int out[3])
{
    int side = t->side;
    float cell = t->cell_size;
    column = terrain_clamp_index(column, side);
    row = terrain_clamp_index(row, side);
    float h = t->heights[(size_t)row * side + column];
    float a[8][3];
    for (int k = 0; k < 8; k++) {
        int dc = NEIGHBOURS[k][0], dr = NEIGHBOURS[k][1];
        // Past the border the height is the edge vertex's, but the offsets below still step a full
        // cell, so the field counts as running on level outside and no triangle collapses there.
        int nc = terrain_clamp_index(column + dc, side), nr = terrain_clamp_index(row + dr, side);
        a[k][0] = (float)dc * cell;
        a[k][1] = t->heights[(size_t)nr * side + nc] - h;
        a[k][2] = (float)dr * cell;
    }
    float n[3] = {0.0f, 0.0f, 0.0f};
    for (int k = 0; k < 8; k++) {
        // The next neighbour crossed with the current one, in this order, gives a normal pointing
        // up. For k = 0, q is (-1, -1) and p is (0, -1) in cells, so the y part is (-1)(-1) - 0 =
        // 1. The mask closes the fan from neighbour 7 back to 0.
        const float *p = a[(k + 1) & 7], *q = a[k];
        float c[3] = {p[1] * q[2] - p[2] * q[1], p[2] * q[0] - p[0] * q[2],
                      p[0] * q[1] - p[1] * q[0]};
        float len = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
        // Each normal is scaled to length 1 before it is summed, so a large steep triangle weighs
        // no more than a small flat one. The test also avoids dividing by zero.
        if (len > 0.0f)
            for (int i = 0; i < 3; i++)
                n[i] += c[i] / len;
    }
    float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (len > 0.0f)
        for (int i = 0; i < 3; i++)
            n[i] /= len;
    const Lighting &l = g_lighting;
    float d = l.sun_vector[0] * n[0] + l.sun_vector[1] * n[1] + l.sun_vector[2] * n[2];
    // A non-finite sun gives no direct light rather than a NaN colour.
    if (!(d > 0.0f))
        d = 0.0f;
    // Rounding, or a sun vector longer than 1, can push the product past 1.
    if (d > 1.0f)
        d = 1.0f;
    float shadow = t->shadows ? (float)t->shadows[(size_t)row * side + column] : 0.0f;
    // Shadow 255 takes away all of the direct light and 0 none; the ambient part added below is
    // never shadowed.
    float lit = d * (1.0f - shadow / 255.0f);
    for (int c = 0; c < 3; c++) {
        // Halved because draw_shading doubles when it blends. Sun colour 1 at full light with no
        // ambient gives 127.5, stored as 127, which leaves the tiles nearly unchanged; a total of
        // 2 reaches 255.
        float v = (l.sun_color[c] * lit + l.ambient[c]) * 0.5f * 255.0f;
        // The negated test also sends NaN to 0, so the cast to int sees nothing but values inside
        // the byte range.
        out[c] = !(v > 0.0f) ? 0 : v >= 255.0f ? 255 : (int)v;
    }
}

// Takes an inclusive rectangle of vertices and just sets dirty bits. The upload, and the
// recomposing it causes, wait for ground_update_low_detail, so many small edits to one tile cost a
// single upload.
void ground_mark_low_detail(Terrain *t, int x0, int z0, int x1, int z1)
{
    // Composed in memory the ground reads shading itself: no textures between.
    if (t->render_method == TERRAIN_RENDER_SOFTWARE) {
        // The blocks must be marked here, because ground_update_low_detail, which does it for the
        // other methods, returns at once for this one.
        ground_invalidate(t, x0, z0, x1, z1);
        return;
    }
    int n = t->low_detail_count;
    if (!t->low_detail_dirty || n <= 0)
        return;
    // A vertex on the far edge of a core is also drawn from the tile before.
    int tx0 = terrain_clamp_index(std::max(x0 - 1, 0) / GROUND_LOW_DETAIL_CORE, n);
    int tz0 = terrain_clamp_index(std::max(z0 - 1, 0) / GROUND_LOW_DETAIL_CORE, n);
    int tx1 = terrain_clamp_index(x1 / GROUND_LOW_DETAIL_CORE, n);
    int tz1 = terrain_clamp_index(z1 / GROUND_LOW_DETAIL_CORE, n);
    for (int tz = tz0; tz <= tz1; tz++)
        for (int tx = tx0; tx <= tx1; tx++)
            set_bit(t->low_detail_dirty, tz * n + tx);
}

// Recomputes the stored shading of exactly the vertices given, both ends included. A vertex's
// light depends on its eight neighbours' heights, so after a height change the rectangle has to
// reach one vertex further on each side.
void ground_relight(Terrain *t, int x0, int z0, int x1, int z1)
{
    int side = t->side;
    x0 = terrain_clamp_index(x0, side);
    z0 = terrain_clamp_index(z0, side);
    x1 = terrain_clamp_index(x1, side);
    z1 = terrain_clamp_index(z1, side);
    for (int row = z0; row <= z1; row++)
        for (int column = x0; column <= x1; column++) {
            int light[3];
            ground_vertex_light(t, column, row, light);
            unsigned char *shade = t->shading + ((size_t)row * side + column) * 3;
            for (int c = 0; c < 3; c++)
                shade[c] = (unsigned char)light[c];
        }
    ground_mark_low_detail(t, x0, z0, x1, z1);
}

// Cell index of a world coordinate, limited to one field width beyond either side. The limits keep
// the cast defined for huge positions and leave the window arithmetic in ground_ring_origin far
// from overflow.
int ground_camera_cell(const Terrain *t, float p)
{
    float g = std::floor(p / t->cell_size);
    // Written as a negation so that a NaN position also lands here instead of reaching the cast.
    if (!(g > (float)-t->side))
        return -t->side;
    if (g > (float)(2 * t->side))
        return 2 * t->side;
    return (int)g;
}

// First block of the 4 x 4 window at a level, where a block spans 2 << level vertices. The camera
// stays within half a block of the window's centre until the field's edge stops it. Level 2,
// camera cell 100: (100 - 4) >> 3 is 12, less 1 is 11, so blocks 11 to 14 cover 88 to 120 with
// centre 104. The field's order must not be less than the level, or the shift count turns
// negative.
void ground_ring_origin(const Terrain *t, int level, int cell_x, int cell_z, int *ox, int *oz)
{
    // Levels near the root have fewer than four blocks a side: origin 0.
    int hi = std::max((1 << (t->order - level)) - 4, 0);
    *ox = std::clamp(((cell_x - (1 << level)) >> (level + 1)) - 1, 0, hi);
    *oz = std::clamp(((cell_z - (1 << level)) >> (level + 1)) - 1, 0, hi);
}

// Marks the composed textures that show the inclusive vertex rectangle, without drawing anything.
// Level-6 blocks get a dirty bit and ring entries a frame stamp; ground_update works both off
// later.
void ground_invalidate(Terrain *t, int c0, int r0, int c1, int r1)
{
    if (!t->level6_dirty)
        return;
    int g = terrain_level6_side(t);
    // A shift of 7 is 128 vertices, the span of 64 tilemap cells. Rows 100 to 130 touch blocks 0
    // and 1. The clamps let the rectangle hang over the field's edge.
    for (int gz = std::clamp(r0 >> 7, 0, g - 1); gz <= std::clamp(r1 >> 7, 0, g - 1); gz++)
        for (int gx = std::clamp(c0 >> 7, 0, g - 1); gx <= std::clamp(c1 >> 7, 0, g - 1); gx++)
            set_bit(t->level6_dirty, gz * g + gx);
    // Levels finer than the reduction are not composed, so they need no stamp.
    for (int level = ring_reduction(); level < GROUND_RING_LEVELS; level++) {
        int ox, oz;
        ground_ring_origin(t, level, t->camera_cell_x, t->camera_cell_z, &ox, &oz);
        int shift = level + 1;
        for (int j = 0; j < 4; j++) {
            int bz = oz + j;
            // Strict comparisons, so that a change on the edge shared by two blocks marks both of
            // them.
            if ((bz << shift) > r1 || ((bz + 1) << shift) < r0)
                continue;
            for (int i = 0; i < 4; i++) {
                int bx = ox + i;
                if ((bx << shift) > c1 || ((bx + 1) << shift) < c0)
                    continue;
                // The first stamp is kept when the block changes again. Were it renewed, a block
                // edited every frame would never become the oldest and could wait forever in
                // ground_update. Zero stands for not stale.
                if (t->ring_stale[level][j][i] == 0)
                    t->ring_stale[level][j][i] = t->frame_count;
            }
        }
    }
}

// Minification filter of a composed ground texture for the render method.
static void ground_texture_filter(const Terrain *t, unsigned id)
{
    // The mipmap filter needs a full set of levels. Framebuffer composition generates them and the
    // software method uploads them; a copied texture has them just where the driver builds them
    // itself.
    GLint filter = GL_LINEAR_MIPMAP_NEAREST;
    glBindTexture(GL_TEXTURE_2D, id);
    if (t->render_method == TERRAIN_RENDER_COPY) {
        // With this set, writing level 0 by glCopyTexSubImage2D makes the driver rebuild the
        // smaller levels.
        if (g_gl_has_generate_mipmap)
            glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, GL_TRUE);
        else
            filter = GL_NEAREST;
    } else if (t->render_method != TERRAIN_RENDER_FBO &&
               t->render_method != TERRAIN_RENDER_SOFTWARE) {
        filter = GL_NEAREST;
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Fills ids with textures of one checkerboard pattern, to be drawn over by later composition. The
// ids are zeroed first, so after a failure the caller sees 0, which ground_render_texture ignores.
void ground_placeholder_textures(Terrain *t, int square, int brightness, unsigned *ids, int count)
{
    for (int i = 0; i < count; i++)
        ids[i] = 0;
    if (!glcaps_have_context() || square < 1 || count < 1)
        return;
    int size = t->texture_size;
    unsigned char *chain = image_alloc_chain(size, size, 3);
    if (!chain)
        return;
    // One row of each phase, copied down the squares.
    unsigned char *p = chain;
    for (int x = 0; x < size; x++, p += 3)
        memset(p, ((x / square) & 1) ? brightness : 0, 3);
    size_t row = (size_t)size * 3;
    for (int y = 1; y < size; y++) {
        unsigned char *dst = chain + y * row;
        // The first row of the second phase is built by inverting row 0. With square 4, rows 1 to
        // 3 copy row 0, row 4 is inverted, rows 5 to 7 copy row 4, and rows 8 to 11 copy row 0
        // again.
        if (y == square) {
            for (size_t i = 0; i < row; i++)
                dst[i] = (unsigned char)(chain[i] ? 0 : brightness);
        } else {
            memcpy(dst, chain + (y % (2 * square) < square ? 0 : square * row), row);
        }
    }
    image_build_mips_rgb(chain, size, size);
    // One set of pixels serves every texture, so the mip levels are built once however many ids
    // are wanted.
    tex_create_copies(chain, size, size, 3, 0, 0, ids, count);
    for (int i = 0; i < count; i++)
        if (ids[i])
            ground_texture_filter(t, ids[i]);
    free(chain);
}

unsigned ground_placeholder_texture(Terrain *t, int square, int brightness)
{
    unsigned id;
    ground_placeholder_textures(t, square, brightness, &id, 1);
    return id;
}

// Side of the low-detail textures of tile column (or row) `tile`: the smallest
// power of two holding the rest of the field and both aprons, at most 512.
static int low_detail_side(const Terrain *t, int tile)
{
    // What is left of the field from this tile on, plus 32 texels on each side. A need of 100
    // gives a side of 128, one of 300 gives 512, and larger needs stop at 512.
    int fill = (2 << t->order) - tile * GROUND_LOW_DETAIL_CORE + 2 * LOW_DETAIL_APRON;
    int w = 1;
    while (w < fill && w < LOW_DETAIL_MAX)
        w <<= 1;
    return w;
}

// Texture coordinate per texel for the last tile, which may be smaller than the others. One number
// serves both axes because the field is square; draw_shading uses the fixed 512 for the tiles
// before it.
float ground_low_detail_scale(const Terrain *t)
{
    return 1.0f / (float)low_detail_side(t, t->low_detail_count - 1);
}

// The shading of one low-detail tile with all its levels, in soft_buffer.
static void low_detail_pixels(Terrain *t, int tx, int tz, int *w, int *h)
{
    *w = low_detail_side(t, tx);
    *h = low_detail_side(t, tz);
    int last = t->side - 1;
    // Negative for the first tile, since its apron lies outside the field.
    int c0 = tx * GROUND_LOW_DETAIL_CORE - LOW_DETAIL_APRON;
    int r0 = tz * GROUND_LOW_DETAIL_CORE - LOW_DETAIL_APRON;
    // The buffer is scratch space shared with the software composition, so its contents hold just
    // until the next tile or block is built and must be uploaded before that.
    unsigned char *p = t->soft_buffer;
    // Columns before the field repeat its first, those past it its last.
    int before = std::clamp(-c0, 0, *w), inside = std::clamp(last + 1 - c0, before, *w);
    for (int j = 0; j < *h; j++) {
        // Rows outside the field repeat the nearest edge row, as the columns do. For tile 0 of a
        // field 257 vertices wide and a 512 texture, 32 texels repeat column 0, 257 are copied and
        // the last 223 repeat column 256.
        const unsigned char *row = t->shading + (size_t)std::clamp(r0 + j, 0, last) * t->side * 3;
        for (int i = 0; i < before; i++, p += 3)
            memcpy(p, row, 3);
        if (inside > before) {
            memcpy(p, row + (size_t)(c0 + before) * 3, (size_t)(inside - before) * 3);
            p += (size_t)(inside - before) * 3;
        }
        for (int i = inside; i < *w; i++, p += 3)
            memcpy(p, row + (size_t)last * 3, 3);
    }
    image_build_mips_rgb(t->soft_buffer, *w, *h);
}

// Builds every tile from the current shading, which must therefore be complete before this runs.
// The sizes fixed here are the ones ground_update_low_detail later uploads into.
void ground_create_low_detail(Terrain *t)
{
    if (!t->low_detail_textures || !glcaps_have_context())
        return;
    int n = t->low_detail_count;
    for (int tz = 0; tz < n; tz++)
        for (int tx = 0; tx < n; tx++) {
            int w, h;
            low_detail_pixels(t, tx, tz, &w, &h);
            t->low_detail_textures[tz * n + tx] = tex_create_opaque(t->soft_buffer, w, h);
        }
}

// Replaces all levels of an existing texture from a packed RGB chain. glTexSubImage2D allocates
// nothing, so the texture must already have every level at these sizes.
static void upload_levels(unsigned id, const unsigned char *chain, int w, int h)
{
    GLint align;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &align);
    // Rows are packed without padding. A level 2 pixels wide has 6-byte rows, which the default
    // alignment of 4 would read as 8.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, id);
    for (int level = 0;; level++) {
        glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, chain);
        chain += (size_t)w * h * 3;
        // The shorter side stays at 1 while the longer keeps halving, as in 4 x 1, 2 x 1, 1 x 1.
        if (w == 1 && h == 1)
            break;
        w = std::max(w / 2, 1);
        h = std::max(h / 2, 1);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, align);
}

// Uploads up to count dirty tiles, or every dirty one when count is 0. It runs through the tiles
// in a circle from where the last call stopped, so a small count still reaches each tile in turn.
void ground_update_low_detail(Terrain *t, int count)
{
    if (!t->low_detail_dirty || !t->low_detail_textures ||
        t->render_method == TERRAIN_RENDER_SOFTWARE || !glcaps_have_context())
        return;
    int n = t->low_detail_count, total = n * n, done = 0;
    // One full circle at most. With four tiles, count 1 and the cursor at 2, a lone dirty tile 1
    // is found after visiting 2, 3 and 0, and the cursor ends at 2 again.
    for (int visit = 0; visit < total && (count == 0 || done < count); visit++) {
        int i = t->low_detail_next;
        t->low_detail_next = (i + 1) % total;
        if (!get_bit(t->low_detail_dirty, i))
            continue;
        clear_bit(t->low_detail_dirty, i);
        int tx = i % n, tz = i / n;
        // Composed textures have the shading blended into them, so the ones over this tile must be
        // drawn again to show the new texels.
        ground_invalidate(t, tx * GROUND_LOW_DETAIL_CORE, tz * GROUND_LOW_DETAIL_CORE,
                          (tx + 1) * GROUND_LOW_DETAIL_CORE, (tz + 1) * GROUND_LOW_DETAIL_CORE);
        int w, h;
        low_detail_pixels(t, tx, tz, &w, &h);
        if (t->low_detail_textures[i])
            upload_levels(t->low_detail_textures[i], t->soft_buffer, w, h);
        done++;
    }
}

// Pieces per side that bring a decal down to DECAL_PIECE_MAX, doubling from 2: size 600 gives 300
// with two, so it takes four of 150. A NaN size counts as one piece.
int ground_decal_pieces(float size)
{
    if (!(size > DECAL_PIECE_MAX))
        return 1;
    int n = 2;
    while (size / (float)n > DECAL_PIECE_MAX && n < DECAL_PIECES_MAX)
        n *= 2;
    return n;
}

// Tilemap cell (x0 + i, z0 + j) of a composition fills x from i 2/S - 1 to
// (i + 1) 2/S - 1 at z = -1, y alike from j.
static void draw_tiles(Terrain *t, int x0, int z0, int S)
{
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    // Samples the inner 7/8 of each tile image, leaving 1/16 unused at every edge. soft_tiles uses
    // the same fractions, so both methods show the same part of a tile.
    const float lo = 0.0625f, hi = 0.9375f, step = 2.0f / (float)S;
    int n = terrain_tilemap_side(t);
    unsigned bound = 0;
    glBindTexture(GL_TEXTURE_2D, 0);
    glBegin(GL_QUADS);
    for (int j = 0; j < S; j++)
        for (int i = 0; i < S; i++) {
            unsigned tex = t->tile_textures[t->tilemap[(size_t)(z0 + j) * n + x0 + i]];
            // A texture cannot be bound between glBegin and glEnd, so the batch is closed and
            // reopened. Neighbouring cells with the same tile share one batch.
            if (tex != bound) {
                glEnd();
                glBindTexture(GL_TEXTURE_2D, tex);
                bound = tex;
                glBegin(GL_QUADS);
            }
            float x = (float)i * step - 1.0f, y = (float)j * step - 1.0f;
            glTexCoord2f(lo, lo);
            glVertex3f(x, y, -1.0f);
            glTexCoord2f(hi, lo);
            glVertex3f(x + step, y, -1.0f);
            glTexCoord2f(hi, hi);
            glVertex3f(x + step, y + step, -1.0f);
            glTexCoord2f(lo, hi);
            glVertex3f(x, y + step, -1.0f);
        }
    glEnd();
    t->compose_quad_count += S * S;
}

// The decals over the S x S cells from (x0, z0), counted as composed quads.
static const GrowArray *block_decals(Terrain *t, int x0, int z0, int S)
{
    float cell = t->cell_size;
    // A tilemap cell is two height-field cells wide, hence the factor 2 from cell index to world
    // position.
    const GrowArray *list =
        decal_query(t, 2.0f * (float)x0 * cell, 2.0f * (float)z0 * cell,
                    2.0f * (float)(x0 + S) * cell, 2.0f * (float)(z0 + S) * cell);
    t->compose_quad_count += list->count;
    return list;
}

static const Decal *block_decal(const Terrain *t, const GrowArray *list, int k)
{
    // The query's list holds indices into the terrain's decal array, not pointers.
    return (const Decal *)mem_array_at(&t->decals, *(const int *)mem_array_at(list, k));
}

// A decal's half axes in world x and z: U across its width, V along its length.
static void decal_axes(const Decal *d, float u[2], float v[2])
{
    // The size is the full length and the aspect is width over length. Size 10 and aspect 0.5 with
    // cosine 1 and sine 0 give u = (2.5, 0) and v = (0, 5).
    float hu = d->aspect * d->size / 2.0f, hv = d->size / 2.0f;
    u[0] = hu * d->cos_angle;
    u[1] = -hu * d->sin_angle;
    v[0] = hv * d->sin_angle;
    v[1] = hv * d->cos_angle;
}

static void draw_decals(Terrain *t, int x0, int z0, int S)
{
    float cell = t->cell_size;
    const GrowArray *list = block_decals(t, x0, z0, S);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    // World feet to the composition's -1..1.
    float scale = 1.0f / (cell * (float)S);
    // Puts the block's low edge at -1 and its high edge at 1: world x = 2 x0 cell scales to 2 x0 /
    // S, and taking off 2 x0 / S + 1 leaves -1.
    float off_x = 2.0f * (float)x0 / (float)S + 1.0f, off_y = 2.0f * (float)z0 / (float)S + 1.0f;
    for (int k = 0; k < list->count; k++) {
        const Decal *d = block_decal(t, list, k);
        if (!d || !d->texture)
            continue;
        float u[2], v[2];
        decal_axes(d, u, v);
        // Cutting a decal changes neither its outline nor its texture mapping, just the size of
        // each quad.
        int pieces = s_ati_workaround ? ground_decal_pieces(d->size) : 1;
        glBindTexture(GL_TEXTURE_2D, d->texture);
        glBegin(GL_QUADS);
        for (int pj = 0; pj < pieces; pj++)
            for (int pi = 0; pi < pieces; pi++) {
                const int corner[4][2] = {{pi, pj}, {pi + 1, pj}, {pi + 1, pj + 1}, {pi, pj + 1}};
                for (const auto &c : corner) {
                    float a = (float)c[0] / (float)pieces, b = (float)c[1] / (float)pieces;
                    // Texture coordinates 0..1 become -1..1 along the half axes, so (0, 0) is one
                    // corner and (0.5, 0.5) the decal's centre.
                    float wx = d->x + u[0] * (2.0f * a - 1.0f) + v[0] * (2.0f * b - 1.0f);
                    float wz = d->z + u[1] * (2.0f * a - 1.0f) + v[1] * (2.0f * b - 1.0f);
                    glTexCoord2f(a, b);
                    glVertex3f(wx * scale - off_x, wz * scale - off_y, -1.0f);
                }
            }
        glEnd();
    }
}

// Doubles the tiles by the low-detail shading: the rectangle is cut at
// multiples of 64 vertices so that every piece lies in one shading tile.
static void draw_shading(Terrain *t, int x0, int z0, int S)
{
    if (!t->low_detail_textures)
        return;
    glEnable(GL_BLEND);
    // Source times destination is added twice, giving 2 x shading x ground. This undoes the
    // halving in ground_vertex_light and lets bright light raise the tile colour above its own
    // value.
    glBlendFunc(GL_DST_COLOR, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    int n = t->low_detail_count;
    int v0 = 2 * x0, v1 = 2 * (x0 + S), w0 = 2 * z0, w1 = 2 * (z0 + S);
    auto coord = [&](int v, int tile) {
        float scale = tile == n - 1 ? t->low_detail_scale : 1.0f / (float)LOW_DETAIL_MAX;
        // The half texel puts a vertex on the centre of its own texel, so filtering at a vertex
        // returns exactly its shading. Vertex 0 of tile 0 sits at 32.5 / 512 when that tile is
        // full size.
        return ((float)(v - tile * GROUND_LOW_DETAIL_CORE + LOW_DETAIL_APRON) + 0.5f) * scale;
    };
    auto screen = [&](int v, int first) { return (float)(v - first) / (float)S - 1.0f; };
    for (int a = v0, b; a < v1; a = b) {
        // Advances to the next multiple of 64, or to the block's end: a start of 100 ends at 128
        // and the following piece at 192. Since b is always beyond a, the loop ends.
        b = std::min((a / 64 + 1) * 64, v1);
        int tx = std::min(a / GROUND_LOW_DETAIL_CORE, n - 1);
        for (int c = w0, d; c < w1; c = d) {
            d = std::min((c / 64 + 1) * 64, w1);
            int tz = std::min(c / GROUND_LOW_DETAIL_CORE, n - 1);
            glBindTexture(GL_TEXTURE_2D, t->low_detail_textures[tz * n + tx]);
            glBegin(GL_QUADS);
            glTexCoord2f(coord(a, tx), coord(c, tz));
            glVertex3f(screen(a, v0), screen(c, w0), -1.0f);
            glTexCoord2f(coord(b, tx), coord(c, tz));
            glVertex3f(screen(b, v0), screen(c, w0), -1.0f);
            glTexCoord2f(coord(b, tx), coord(d, tz));
            glVertex3f(screen(b, v0), screen(d, w0), -1.0f);
            glTexCoord2f(coord(a, tx), coord(d, tz));
            glVertex3f(screen(a, v0), screen(d, w0), -1.0f);
            glEnd();
        }
    }
}

// ---- The software method: composed in soft_buffer, row 0 at the low z edge ----

// Pixels [first, last] whose centres lie in cell k of S across `size` pixels,
// and the cell's edges a, b.
static void cell_pixels(int k, int S, int size, float *a, float *b, int *first, int *last)
{
    *a = (float)(k * size) / (float)S;
    *b = (float)((k + 1) * size) / (float)S;
    *first = (int)std::floor(*a - 0.5f) + 1;
    *last = (int)std::floor(*b - 0.5f);
}

// Each cell's tile by nearest texels of the inner 7/8 of its image, from the
// first level whose texel steps per pixel are not both above 1.
static void soft_tiles(Terrain *t, const ComposeTarget &dest, int x0, int z0, int S)
{
    // The column table holds SOFT_TEXTURE_MAX entries, which is enough because soft_render_texture
    // turns larger textures away first.
    int n = terrain_tilemap_side(t), size = t->texture_size;
    int tu[SOFT_TEXTURE_MAX];
    for (int j = 0; j < S; j++) {
        float y0, y1;
        int r0, r1;
        cell_pixels(j, S, size, &y0, &y1, &r0, &r1);
        for (int i = 0; i < S; i++) {
            float xa, xb;
            int c0, c1;
            cell_pixels(i, S, size, &xa, &xb, &c0, &c1);
            int tile = t->tilemap[(size_t)(z0 + j) * n + x0 + i];
            unsigned char *chain = t->tile_pixels[tile];
            // A cell may contain no pixel centre when there are more cells than pixels. Cells
            // without tile pixels keep the black the buffer was cleared to.
            if (!chain || c1 < c0 || r1 < r0)
                continue;
            int w = t->tile_width[tile], h = t->tile_height[tile], level = 0;
            // For a 256-texel tile over 32 pixels the step is 7, then 3.5, 1.75 and 0.875, so
            // level 3 with 32 texels is used.
            while (w >= 2 && h >= 2 && (float)w * 0.875f / (xb - xa) > 1.0f &&
                   (float)h * 0.875f / (y1 - y0) > 1.0f) {
                w /= 2;
                h /= 2;
                level++;
            }
            const unsigned char *image =
                image_chain_level(chain, t->tile_width[tile], t->tile_height[tile], 4, level);
            float su = (float)w * 0.875f / (xb - xa), sv = (float)h * 0.875f / (y1 - y0);
            float u0 = 0.0625f * (float)w, v0 = 0.0625f * (float)h;
            // The source columns are the same for every row of the cell, so they are worked out
            // once. The minimum guards the last texel against rounding.
            for (int c = c0; c <= c1; c++)
                tu[c - c0] = std::min((int)(((float)c + 0.5f - xa) * su + u0), w - 1);
            for (int r = r0; r <= r1; r++) {
                int tv = std::min((int)(((float)r + 0.5f - y0) * sv + v0), h - 1);
                const unsigned char *row = image + (size_t)tv * w * 4;
                unsigned char *p = dest.pixels + (size_t)r * dest.stride + (size_t)c0 * 3;
                for (int c = c0; c <= c1; c++, p += 3)
                    memcpy(p, row + (size_t)tu[c - c0] * 4, 3);
            }
        }
    }
}

// Each decal's image laid through the rasteriser on its rectangle, world feet
// scaled to pixels from the block's corner.
static void soft_decals(Terrain *t, const ComposeTarget &dest, int x0, int z0, int S)
{
    const GrowArray *list = block_decals(t, x0, z0, S);
    float cell = t->cell_size, scale = (float)t->texture_size / (2.0f * (float)S * cell);
    float ox = 2.0f * (float)x0 * cell, oz = 2.0f * (float)z0 * cell;
    for (int k = 0; k < list->count; k++) {
        const Decal *d = block_decal(t, list, k);
        if (!d || !d->pixels)
            continue;
        float u[2], v[2];
        decal_axes(d, u, v);
        // The rasteriser gets whole edge vectors, twice the half axes, and a corner, which is the
        // decal's centre less half of both edges.
        ComposePoint au = {2.0f * u[0] * scale, 2.0f * u[1] * scale};
        ComposePoint av = {2.0f * v[0] * scale, 2.0f * v[1] * scale};
        ComposePoint origin = {(d->x - ox) * scale - (au.x + av.x) / 2.0f,
                               (d->z - oz) * scale - (au.y + av.y) / 2.0f};
        compose_decal(dest, d->pixels, d->width, d->height, origin, au, av);
    }
}

// The same layers as the OpenGL path, in the same order, but drawn in soft_buffer and uploaded
// with their mip levels. The target must already be a texture of this size with all its levels.
static void soft_render_texture(Terrain *t, int x0, int z0, int S, unsigned target)
{
    int size = t->texture_size;
    // A whole RGB chain takes under 4 bytes a pixel of its base.
    static_assert((size_t)SOFT_TEXTURE_MAX * SOFT_TEXTURE_MAX * 4 <= sizeof(Terrain::soft_buffer));
    if (size < 1 || size > SOFT_TEXTURE_MAX)
        return;
    ComposeTarget dest = {t->soft_buffer, size, size, size * 3};
    memset(t->soft_buffer, 0, (size_t)size * size * 3);
    soft_tiles(t, dest, x0, z0, S);
    t->compose_quad_count += S * S;
    if (t->decals.items)
        soft_decals(t, dest, x0, z0, S);
    // Positions are vertices in 16.16 fixed point. One cell over 256 pixels steps (2 << 16) / 256
    // = 512, or 1/128 of a vertex a pixel. The start values fit an int while 2 x0 and 2 z0 stay
    // below 32768.
    compose_shade(dest, t->shading, t->side, (2 * x0) << 16, (2 * z0) << 16,
                  (int32_t)(((int64_t)2 * S << 16) / size));
    image_build_mips_rgb(t->soft_buffer, size, size);
    upload_levels(target, t->soft_buffer, size, size);
}

// Composes the S x S tilemap cells from (x0, z0) into target by the terrain's render method. A
// zero target, or a block that leaves the tilemap, is ignored and changes nothing.
void ground_render_texture(Terrain *t, int x0, int z0, int S, unsigned target)
{
    int n = terrain_tilemap_side(t);
    if (!target || x0 < 0 || z0 < 0 || S < 1 || x0 + S > n || z0 + S > n || !glcaps_have_context())
        return;
    if (t->render_method == TERRAIN_RENDER_SOFTWARE) {
        soft_render_texture(t, x0, z0, S, target);
        return;
    }
    int size = t->texture_size;
    // The viewport, the two matrices, the depth mask and the shader are not among the saved
    // groups, so a caller has to set its own viewport, matrices and shader afterwards.
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_TEXTURE_BIT | GL_CURRENT_BIT);
    shader_use(SHADER_FIXED);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    // Without a framebuffer object this is the lower left corner of the window itself, so
    // composing overwrites whatever the frame has there.
    glViewport(0, 0, size, size);
    int fbo = t->render_method == TERRAIN_RENDER_FBO;
    if (fbo) {
        pglBindFramebufferEXT(GL_FRAMEBUFFER_EXT, t->framebuffer);
        pglFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D,
                                   target, 0);
        // On failure the target keeps its old picture, and the state is put back as at the normal
        // end.
        GLenum status = pglCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
        if (status != GL_FRAMEBUFFER_COMPLETE_EXT) {
            msg_printf("Framebuffer error %x", (unsigned)status);
            pglBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
            glPopAttrib();
            glDisable(GL_DEPTH_TEST);
            glDepthMask(GL_TRUE);
            return;
        }
    }
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The half width of 0.5 at distance 0.5 grows to 1 at z = -1, so quads drawn there with x and
    // y in -1..1 fill the viewport exactly.
    glFrustum(-0.5, 0.5, -0.5, 0.5, 0.5, 2.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    // Opaque tiles cover the whole square, so no clear is needed. Decals blend over them, and the
    // shading comes last because it must multiply both.
    draw_tiles(t, x0, z0, S);
    if (t->decals.items)
        draw_decals(t, x0, z0, S);
    draw_shading(t, x0, z0, S);

    if (fbo) {
        // The texture must stop being the drawing target before its smaller levels are generated
        // from level 0.
        pglBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        glBindTexture(GL_TEXTURE_2D, target);
        pglGenerateMipmapEXT(GL_TEXTURE_2D);
    } else {
        glBindTexture(GL_TEXTURE_2D, target);
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, size, size);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glPopAttrib();
    // Set after the pop on purpose: whatever the caller had, it gets the depth test off and depth
    // writes on.
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
}

static void check_ati()
{
    if (s_ati_checked)
        return;
    s_ati_checked = 1;
    if (g_gl_renderer && strstr(g_gl_renderer, "ATI Radeon X1270")) {
        s_ati_workaround = 1;
        kora_log("Working around ATI Radeon X1270 bug\n");
    }
}

// The copy method reads the picture back from the window, so both sides must be at least a
// texture's. Without a window there is nothing to compare and it passes.
int ground_copy_fits(int texture_size)
{
    if (!g_window)
        return 1;
    int w = 0, h = 0;
    kora_window_client_size(g_window, &w, &h);
    return w >= texture_size && h >= texture_size;
}

// Switches the terrain to framebuffer composition. The method changes only once the object exists,
// so on a 0 return the terrain is as it was.
int ground_use_framebuffer(Terrain *t)
{
    if (!g_gl_has_fbo || !pglGenFramebuffersEXT || !glcaps_have_context())
        return 0;
    GLuint fb = 0;
    pglGenFramebuffersEXT(1, &fb);
    if (!fb)
        return 0;
    t->framebuffer = fb;
    t->render_method = TERRAIN_RENDER_FBO;
    msg_add_line("Terrain texture rendering with framebuffer objects");
    return 1;
}

// A window that shrank below a texture after load: composing by copy would
// read past it, so framebuffer objects take over when they can, else the
// textures wait for a larger window (the tiles were loaded as textures, not
// as the pixels the software method needs).
static int ground_can_compose(Terrain *t)
{
    if (t->render_method != TERRAIN_RENDER_COPY || ground_copy_fits(t->texture_size))
        return 1;
    if (!ground_use_framebuffer(t)) {
        if (!s_small_window_said)
            msg_printf("Window smaller than the %dx%d ground textures", t->texture_size,
                       t->texture_size);
        s_small_window_said = 1;
        return 0;
    }
    // Textures made for copying may have the nearest filter for want of mip levels. Framebuffer
    // composition generates the levels, so each existing texture gets its filter chosen anew.
    for (int level = 0; level < GROUND_RING_LEVELS; level++)
        for (auto &row : t->ring_textures[level])
            for (unsigned id : row)
                if (id)
                    ground_texture_filter(t, id);
    int g = terrain_level6_side(t);
    for (int i = 0; i < g * g; i++)
        if (t->level6_textures[i])
            ground_texture_filter(t, t->level6_textures[i]);
    return 1;
}

// Moves a level's tables with its window: textures keep their blocks, the
// entries shifted out become invalid.
static void ring_shift(Terrain *t, int level, int dx, int dz)
{
    // Works from copies, since writing in place would destroy entries that later ones still need.
    unsigned tex[4][4];
    int valid[4][4], stale[4][4];
    memcpy(tex, t->ring_textures[level], sizeof tex);
    memcpy(valid, t->ring_valid[level], sizeof valid);
    memcpy(stale, t->ring_stale[level], sizeof stale);
    for (int j = 0; j < 4; j++)
        for (int i = 0; i < 4; i++) {
            // Indices wrap round, so each texture object stays in the table exactly once and is
            // reused rather than created again. With dx = 1, column 0 takes old column 1, and
            // column 3 takes old column 0, whose picture is now of the wrong place and is marked
            // invalid.
            t->ring_textures[level][j][i] = tex[(j + dz) & 3][(i + dx) & 3];
            int sj = j + dz, si = i + dx;
            int inside = sj >= 0 && sj < 4 && si >= 0 && si < 4;
            t->ring_valid[level][j][i] = inside ? valid[sj][si] : 0;
            t->ring_stale[level][j][i] = inside ? stale[sj][si] : 0;
        }
}

// A field of order 6 has only two blocks a side at level 5: the window's
// entries beyond the field are never composed.
static int ring_entry_inside(const Terrain *t, int level, int j, int i)
{
    int ox, oz, blocks = terrain_tilemap_side(t) >> level;
    ground_ring_origin(t, level, t->camera_cell_x, t->camera_cell_z, &ox, &oz);
    return ox + i < blocks && oz + j < blocks;
}

// The block comes from the camera cell, so the cell and the shifted tables must already agree, as
// they do at this point in ground_update.
static void compose_ring(Terrain *t, int level, int j, int i)
{
    int ox, oz;
    ground_ring_origin(t, level, t->camera_cell_x, t->camera_cell_z, &ox, &oz);
    t->ring_valid[level][j][i] = 1;
    t->ring_stale[level][j][i] = 0;
    // Block indices become tilemap cells by the level's shift: block 5 of level 3 starts at cell
    // 40 and is 8 cells wide.
    ground_render_texture(t, (ox + i) << level, (oz + j) << level, 1 << level,
                          t->ring_textures[level][j][i]);
}

// Redraws every dirty level-6 block but at most one ring texture a call, which spreads the cost of
// camera movement over frames. The old window origins are taken before the camera cell changes,
// and the tables are shifted before any entry is chosen.
void ground_update(Terrain *t)
{
    if (!t->heights || !t->level6_textures || !glcaps_have_context())
        return;
    check_ati();
    int compose = ground_can_compose(t);
    int old_ox[GROUND_RING_LEVELS], old_oz[GROUND_RING_LEVELS];
    for (int level = 0; level < GROUND_RING_LEVELS; level++) {
        if (t->camera_cell_x == TERRAIN_CELL_UNSET)
            old_ox[level] = old_oz[level] = ORIGIN_UNSET;
        else
            ground_ring_origin(t, level, t->camera_cell_x, t->camera_cell_z, &old_ox[level],
                               &old_oz[level]);
    }
    // Counted from here so that the level-6 work of the frame shows too.
    t->compose_quad_count = 0;
    int g = terrain_level6_side(t);
    // While composing is impossible the dirty bits stay set, so the blocks are drawn once the
    // window is large enough.
    for (int i = 0; compose && i < g * g; i++)
        if (get_bit(t->level6_dirty, i)) {
            clear_bit(t->level6_dirty, i);
            ground_render_texture(t, GROUND_LEVEL6_CELLS * (i % g), GROUND_LEVEL6_CELLS * (i / g),
                                  GROUND_LEVEL6_CELLS, t->level6_textures[i]);
        }
    t->camera_cell_x = ground_camera_cell(t, t->camera_pos[0]);
    t->camera_cell_z = ground_camera_cell(t, t->camera_pos[2]);
    for (int level = GROUND_RING_LEVELS - 1; level >= 0; level--) {
        int ox, oz;
        ground_ring_origin(t, level, t->camera_cell_x, t->camera_cell_z, &ox, &oz);
        // Shifts even when nothing can be composed, so the tables keep matching the camera cell.
        // From an unset cell the distance is so large that all sixteen entries become invalid.
        if (ox != old_ox[level] || oz != old_oz[level])
            ring_shift(t, level, ox - old_ox[level], oz - old_oz[level]);
    }
    int reduction = ring_reduction();
    if (!compose || reduction >= GROUND_RING_LEVELS)
        return;
    // Missing textures first, coarse levels first; then the oldest stale one.
    for (int level = GROUND_RING_LEVELS - 1; level >= reduction; level--)
        for (int j = 0; j < 4; j++)
            for (int i = 0; i < 4; i++)
                if (!t->ring_valid[level][j][i] && ring_entry_inside(t, level, j, i)) {
                    compose_ring(t, level, j, i);
                    return;
                }
    int best = INT_MAX, best_level = -1, best_j = 0, best_i = 0;
    for (int level = reduction; level < GROUND_RING_LEVELS; level++)
        for (int j = 0; j < 4; j++)
            for (int i = 0; i < 4; i++) {
                int s = t->ring_stale[level][j][i];
                // The strict comparison gives equal stamps to the entry met first, which is the
                // finer level.
                if (s > 0 && s < best && ring_entry_inside(t, level, j, i)) {
                    best = s;
                    best_level = level;
                    best_j = j;
                    best_i = i;
                }
            }
    if (best_level >= 0)
        compose_ring(t, best_level, best_j, best_i);
}
