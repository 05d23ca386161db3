// The terrain files of a track directory: load, save and free of the Terrain
// record.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "assets/file.h"
#include "assets/glcaps.h"
#include "assets/image.h"
#include "assets/msg.h"
#include "assets/path.h"
#include "assets/prefetch.h"
#include "assets/ripemd160.h"
#include "assets/scan.h"
#include "assets/task.h"
#include "assets/tex.h"
#include "platform/log.h"
#include "terrain/decal.h"
#include "terrain/ground.h"
#include "terrain/mesh.h"
#include "terrain/terrain.h"
#include "terrain/track_files.h"

constexpr float SAMPLE_STEP = 1.5259022e-05f; // 1 / 65535
// Largest cell size a header may give: the field stays well inside float range.
constexpr float CELL_SIZE_MAX = 1.0e4f;

float g_terrain_detail = 0.0025f;   // 0.125 / ground detail 50
int g_ground_texture_size = 128;    // "128x128"
int g_ground_texture_reduction = 1; // 10 - 9 levels

void terrain_set_detail(float detail)
{
    g_terrain_detail = detail;
}

void terrain_set_ground_texture_size(int texels)
{
    g_ground_texture_size = texels;
}

void terrain_set_ground_texture_reduction(int levels)
{
    g_ground_texture_reduction = levels;
}

void track_load_image(const Terrain *t, const char *name, unsigned char **pixels, int32_t *width,
                      int32_t *height, unsigned *texture)
{
    *pixels = NULL;
    *width = *height = 0;
    *texture = 0;
    if (!name[0] || !terrain_name_is_safe(name))
        return;
    if (t->render_method != TERRAIN_RENDER_SOFTWARE) {
        *texture = tex_load(name);
        return;
    }
    unsigned char *chain;
    int w, h;
    if (image_load(name, &chain, &w, &h)) {
        *pixels = chain;
        *width = w;
        *height = h;
    }
}

static void *zero_alloc(size_t n)
{
    void *p = mem_alloc(n);
    memset(p, 0, n);
    return p;
}

static inline void set_bit(unsigned char *bits, int i)
{
    bits[i >> 3] |= (unsigned char)(1 << (i & 7));
}

// Everything owned cleared, the camera cell unset.
static void terrain_clear(Terrain *t)
{
    t->heights = t->lod_values = t->lod_values_next = NULL;
    t->low_detail_textures = NULL;
    t->shading = t->shadows = t->tilemap = NULL;
    t->node_active = t->low_detail_dirty = t->level6_dirty = NULL;
    t->level6_textures = NULL;
    memset(t->tile_textures, 0, sizeof t->tile_textures);
    memset(t->tile_pixels, 0, sizeof t->tile_pixels);
    memset(&t->decals, 0, sizeof t->decals);
    memset(t->decal_grid, 0, sizeof t->decal_grid);
    memset(&t->decal_query_list, 0, sizeof t->decal_query_list);
    memset(&t->decal_merge_list, 0, sizeof t->decal_merge_list);
    memset(t->ring_textures, 0, sizeof t->ring_textures);
    t->frame_count = t->modified = t->frozen = 0;
    t->render_method = 0;
    t->framebuffer = 0;
    t->camera_cell_x = t->camera_cell_z = TERRAIN_CELL_UNSET;
    t->texture_size = 128;
    t->tile_count = 0;
    t->low_detail_count = 0;
    t->dir = NULL;
    for (int i = 0; i < TERRAIN_TILE_MAX; i++)
        t->tile_names[i] = "";
}

static int order_ok(int order, float cell)
{
    return order >= TERRAIN_ORDER_MIN && order <= TERRAIN_ORDER_MAX && std::isfinite(cell) &&
           cell > 0.0f && cell <= CELL_SIZE_MAX;
}

// Sizes from the order, and the tables every record has whatever the method.
static void terrain_alloc(Terrain *t, int order, float cell, float min, float max)
{
    t->order = order;
    t->cell_size = cell;
    t->side = (2 << order) + 1;
    t->tile_size = 2.0f * cell;
    t->size = (float)(2 << order) * cell;
    t->detail = g_terrain_detail;
    t->lod_request = 1;
    t->lod_level = order; // a LOD pass starts at the finest level
    t->lod_done = t->lod_budget = t->lod_x = t->lod_z = 0;
    t->lod_phase = t->lod_row = 0;
    t->lod_max_error = 0.0f;
    // Stale marks take the frame count, and 0 would mean fresh.
    t->frame_count = 1;
    t->min_height = min;
    t->max_height = max;
    size_t side = (size_t)t->side, nodes = (size_t)terrain_node_count(t);
    size_t n = (size_t)1 << order, g = (size_t)terrain_level6_side(t);
    t->node_active = (unsigned char *)zero_alloc((nodes + 7) / 8);
    t->heights = (float *)zero_alloc(side * side * sizeof(float));
    t->lod_values = (float *)zero_alloc(nodes * sizeof(float));
    t->lod_values_next = (float *)zero_alloc(nodes * sizeof(float));
    t->shading = (unsigned char *)zero_alloc(side * side * 3);
    t->shadows = (unsigned char *)zero_alloc(side * side);
    t->tilemap = (unsigned char *)zero_alloc(n * n);
    t->level6_textures = (unsigned *)zero_alloc(g * g * sizeof(unsigned));
    t->level6_dirty = (unsigned char *)zero_alloc((g * g + 7) / 8);
    // The first ground update renders every level-6 texture.
    for (size_t i = 0; i < g * g; i++)
        set_bit(t->level6_dirty, (int)i);
}

int terrain_create(Terrain *t, int order, float cell_size, const char *dir)
{
    terrain_clear(t);
    if (!order_ok(order, cell_size) || !dir)
        return 0;
    terrain_alloc(t, order, cell_size, 0.0f, 0.0f);
    memset(t->shading, 128, (size_t)t->side * t->side * 3);
    t->render_method = TERRAIN_RENDER_SOFTWARE;
    t->dir = mem_intern(dir);
    return 1;
}

static void delete_textures(unsigned *ids, size_t n)
{
    if (ids && n && glcaps_have_context())
        glDeleteTextures((GLsizei)n, ids);
}

void terrain_free(Terrain *t)
{
    int gl = glcaps_have_context();
    if (t->framebuffer && gl && pglDeleteFramebuffersEXT)
        pglDeleteFramebuffersEXT(1, &t->framebuffer);
    mem_array_free(&t->decals);
    mem_array_free(&t->decal_query_list);
    mem_array_free(&t->decal_merge_list);
    for (auto &row : t->decal_grid)
        for (GrowArray &cell : row)
            mem_array_free(&cell);
    delete_textures(&t->ring_textures[0][0][0], 6 * 4 * 4);
    if (t->order >= TERRAIN_ORDER_MIN && t->level6_textures) {
        size_t g = (size_t)terrain_level6_side(t);
        delete_textures(t->level6_textures, g * g);
    }
    free(t->level6_textures);
    free(t->shadows);
    free(t->low_detail_dirty);
    free(t->level6_dirty);
    delete_textures(t->low_detail_textures, (size_t)t->low_detail_count * t->low_detail_count);
    free(t->low_detail_textures);
    free(t->tilemap);
    free(t->shading);
    free(t->heights);
    free(t->node_active);
    free(t->lod_values);
    free(t->lod_values_next);
    terrain_clear(t);
}

// The header, bounded before anything is sized by it; a range
// that overflows would make every height infinite or NaN, also one that
// overflows only once scaled by a sample (range x 65535 before the step).
static int read_header(DataStream *s, int *order, float *cell, float *min, float *max)
{
    if (file_scanf(s, "%d %f %f %f ", order, cell, min, max) == 4 && order_ok(*order, *cell) &&
        std::isfinite((*max - *min) * 65535.0f))
        return 1;
    msg_add_line("Bad height field parameters");
    msg_add_line("Error reading heights");
    return 0;
}

// heights[i] = min + range x samples[i] / 65535, four at a time where the
// lanes do the same float operations in the same order.
static void heights_from_samples(float *heights, const uint16_t *samples, size_t count,
                                 float min, float range)
{
    size_t i = 0;
#if defined(__SSE2__)
    const __m128 lo = _mm_set1_ps(min), scale = _mm_set1_ps(range), step = _mm_set1_ps(SAMPLE_STEP);
    const __m128i zero = _mm_setzero_si128();
    for (; i + 8 <= count; i += 8) {
        __m128i v = _mm_loadu_si128((const __m128i *)(samples + i));
        __m128 a = _mm_cvtepi32_ps(_mm_unpacklo_epi16(v, zero));
        __m128 b = _mm_cvtepi32_ps(_mm_unpackhi_epi16(v, zero));
        _mm_storeu_ps(heights + i, _mm_add_ps(lo, _mm_mul_ps(_mm_mul_ps(scale, a), step)));
        _mm_storeu_ps(heights + i + 4, _mm_add_ps(lo, _mm_mul_ps(_mm_mul_ps(scale, b), step)));
    }
#endif
    for (; i < count; i++)
        heights[i] = min + range * (float)samples[i] * SAMPLE_STEP;
}

// The image's samples over the field's: a smaller image repeats its last row
// and column. Takes the image.
static void fit_samples(uint16_t *samples, size_t side, uint16_t *png, int w, int h)
{
    for (size_t r = 0; r < side; r++) {
        const uint16_t *from = png + std::min(r, (size_t)h - 1) * w;
        size_t n = std::min(side, (size_t)w);
        memcpy(samples + r * side, from, n * 2);
        for (size_t c = n; c < side; c++)
            samples[r * side + c] = from[w - 1];
    }
    free(png);
}

// The heights from the decode of "terrain.png" queued ahead; 0, with nothing
// written, when that decode failed. It logs nothing, so it runs beside the
// rest of the load.
static int heights_from_prefetch(Terrain *t, const char *path)
{
    uint16_t *png;
    int w, h;
    if (!prefetch_take_gray16(path, &png, &w, &h))
        return 0;
    size_t side = (size_t)t->side, count = side * side;
    uint16_t *samples = (uint16_t *)mem_alloc(count * 2);
    fit_samples(samples, side, png, w, h);
    heights_from_samples(t->heights, samples, count, t->min_height,
                         t->max_height - t->min_height);
    free(samples);
    return 1;
}

// The samples inline after ':' or from "terrain.png"; missing inline
// bytes read as end-of-file bytes (all ones).
static void read_heights(Terrain *t, DataStream *s, int inline_samples, const char *dir)
{
    size_t side = (size_t)t->side, count = side * side;
    uint16_t *samples = (uint16_t *)mem_alloc(count * 2);
    if (inline_samples) {
        unsigned char *bytes = (unsigned char *)samples;
        memset(bytes, 0xFF, count * 2);
        size_t done = 0;
        while (done < count * 2) {
            int chunk = (int)std::min<size_t>(count * 2 - done, 1 << 20);
            int got = file_read(s, bytes + done, chunk);
            if (got <= 0)
                break;
            done += (size_t)got;
        }
        for (size_t i = 0; i < count; i++)
            samples[i] = (uint16_t)(bytes[2 * i] | bytes[2 * i + 1] << 8);
    } else {
        memset(samples, 0, count * 2);
        char *path = track_file_path(dir, "terrain.png");
        uint16_t *png;
        int w, h;
        if (image_read_png_gray16(path, &png, &w, &h))
            fit_samples(samples, side, png, w, h);
        free(path);
    }
    heights_from_samples(t->heights, samples, count, t->min_height,
                         t->max_height - t->min_height);
    if (g_verbose >= 2) {
        Ripemd160State st;
        ripemd160_init(&st);
        for (size_t i = 0; i < count; i++) {
            unsigned char b[2] = {(unsigned char)(samples[i] & 0xFF), (unsigned char)(samples[i] >> 8)};
            ripemd160_update(&st, b, 2);
        }
        ripemd160_final(&st);
        char hex[41];
        for (int i = 0; i < 20; i++)
            snprintf(hex + 2 * i, 3, "%02x", st.digest[i]);
        kora_log("%s\n", hex);
    }
    free(samples);
}

// How ground textures will be composed. Composing by copy reads the back
// buffer, so a window smaller than a texture takes framebuffer objects or,
// without them, the software method, which works in any window.
static void choose_method(Terrain *t, int method)
{
    int gl = glcaps_have_context();
    t->texture_size = std::min(g_ground_texture_size, 256);
    if (method == TERRAIN_RENDER_FBO && ground_use_framebuffer(t)) {
        t->texture_size = g_ground_texture_size;
        return;
    }
    if (method == TERRAIN_RENDER_COPY && gl && !ground_copy_fits(t->texture_size)) {
        if (ground_use_framebuffer(t))
            return;
        method = TERRAIN_RENDER_SOFTWARE;
    }
    if (method == TERRAIN_RENDER_COPY) {
        t->render_method = TERRAIN_RENDER_COPY;
        msg_add_line("Terrain texture rendering with CopyTexSubImage");
    } else {
        t->render_method = TERRAIN_RENDER_SOFTWARE;
        msg_add_line("Terrain texture rendering with TexSubImage");
    }
}

// The shading: "shadingx2.ppm" as kept, else "shading.ppm" halved.
static int read_shading(Terrain *t, const char *dir)
{
    int halve = 0;
    DataStream *s = track_open_file(dir, "shadingx2.ppm", "rb", 0);
    if (!s) {
        halve = 1;
        s = track_open_file(dir, "shading.ppm", "rb", 1);
        if (!s)
            return 0;
    }
    unsigned char *pixels = NULL;
    int w = 0, h = 0;
    int ok = image_read_rgb_base(s, &pixels, &w, &h);
    file_close(s);
    if (!ok) {
        msg_add_line("Error reading shading");
        return 0;
    }
    if (w != t->side || h != t->side) {
        msg_printf("Bad shading dimensions (%dx%d)", w, h);
        free(pixels);
        return 0;
    }
    size_t n = (size_t)w * h * 3;
    if (halve)
        for (size_t i = 0; i < n; i++)
            t->shading[i] = pixels[i] >> 1;
    else
        memcpy(t->shading, pixels, n);
    free(pixels);
    return 1;
}

// The tile materials: "tileinfo", else the older "texturelist".
static int read_tiles(Terrain *t, const char *dir)
{
    DataStream *s = track_open_file(dir, "tileinfo", "rb", 0);
    if (s) {
        tileinfo_parse(t, s);
    } else {
        s = track_open_file(dir, "texturelist", "rb", 1);
        if (!s)
            return 0;
        tileinfo_parse_texturelist(t, s);
    }
    file_close(s);
    return 1;
}

// The tilemap: a short file leaves tile 0 in the cells it does not reach.
static int read_tilemap(Terrain *t, const char *dir)
{
    DataStream *s = track_open_file(dir, "tilemap", "rb", 1);
    if (!s)
        return 0;
    size_t n = (size_t)1 << t->order;
    file_read(s, t->tilemap, (int)(n * n));
    file_close(s);
    int last = t->tile_count - 1;
    for (size_t i = 0; i < n * n; i++)
        if (t->tilemap[i] > last)
            t->tilemap[i] = (unsigned char)last;
    return 1;
}

// The low-detail tables and textures: T x T shading tiles of the hardware
// methods.
static void alloc_low_detail(Terrain *t)
{
    int verts = 2 << t->order;
    int n = (verts / 64 + 6) / 7;
    t->low_detail_count = n;
    t->low_detail_textures = (unsigned *)zero_alloc((size_t)n * n * sizeof(unsigned));
    t->low_detail_dirty = (unsigned char *)zero_alloc(((size_t)n * n + 7) / 8);
    if (g_verbose)
        kora_log("%dx%d low detail textures needed for %dx%d field\n", n, n, verts, verts);
    ground_create_low_detail(t);
    t->low_detail_scale = ground_low_detail_scale(t);
    t->low_detail_next = 0;
    if (g_verbose)
        kora_log("%lu bytes texture memory used after low detail ground textures\n",
                 (unsigned long)g_tex_bytes);
}

// The shadows: the file stores light, the record keeps shadow.
static int read_shadows(Terrain *t, const char *dir)
{
    DataStream *s = track_open_file(dir, "shadows.pgm", "rb", 0);
    if (!s)
        return 1;
    unsigned char *pixels = NULL;
    int w = 0, h = 0;
    int ok = image_read_pgm(s, &pixels, &w, &h);
    file_close(s);
    if (!ok) {
        msg_add_line("Error reading shadows");
        return 0;
    }
    if (w != t->side || h != t->side) {
        msg_printf("Bad shadow dimensions (%dx%d)", w, h);
        free(pixels);
        return 0;
    }
    for (size_t i = 0; i < (size_t)w * h; i++)
        t->shadows[i] = (unsigned char)(255 - pixels[i]);
    free(pixels);
    return 1;
}

// Checkerboards in every ring entry, brighter for finer levels, and black
// level-6 textures, all composed by the first updates.
static void make_placeholders(Terrain *t)
{
    for (int level = 0; level < GROUND_RING_LEVELS; level++)
        ground_placeholder_textures(t, 64 >> level, (1530 - 255 * level) / 6,
                                    &t->ring_textures[level][0][0], 16);
    int g = terrain_level6_side(t);
    ground_placeholder_textures(t, 16, 0, t->level6_textures, g * g);
}

// A decal read from the file stays within reach of the field, so that every
// index made from it fits and the work of drawing it stays bounded.
static void bound_decal(const Terrain *t, Decal *d)
{
    float reach = t->size;
    d->x = std::clamp(d->x, -reach, 2.0f * reach);
    d->z = std::clamp(d->z, -reach, 2.0f * reach);
    d->size = std::clamp(d->size, -2.0f * reach, 2.0f * reach);
    d->aspect = std::clamp(d->aspect, -64.0f, 64.0f);
}

// The decals. A decal keeps its name even when its image cannot be loaded,
// so that saving writes it back; it then has neither pixels nor texture.
static void read_decals(Terrain *t, const char *dir)
{
    DataStream *s = track_open_file(dir, "decals", "rb", 0);
    if (!s)
        return;
    decal_init(t);
    char name[1024];
    Decal d;
    while (file_scanf(s, "[ %f %f ] %f %f %f %1023s ", &d.x, &d.z, &d.angle, &d.size, &d.aspect,
                      name) == 6) {
        if (!std::isfinite(d.x) || !std::isfinite(d.z) || !std::isfinite(d.angle) ||
            !std::isfinite(d.size) || !std::isfinite(d.aspect))
            break;
        bound_decal(t, &d);
        d.name = mem_intern(name);
        track_load_image(t, name, &d.pixels, &d.width, &d.height, &d.texture);
        d.sin_angle = std::sin(d.angle);
        d.cos_angle = std::cos(d.angle);
        mem_array_push(&t->decals, &d);
    }
    file_close(s);
    for (int i = 0; i < t->decals.count; i++)
        decal_grid_add(t, i);
}

// Waits for the heights made beside the load; reads them here when their
// decode ahead failed, so that the reader reports it.
static void finish_heights(Terrain *t, Task *heights, int ahead, const int *made,
                           const char *dir)
{
    heights->finish();
    if (ahead && !*made) {
        read_heights(t, nullptr, 0, dir);
        terrain_mesh_update_lod(t, TERRAIN_LOD_UNLIMITED);
    }
}

int terrain_load(Terrain *t, const char *dir, int method)
{
    // The heights, when their decode was queued ahead, and the level-of-detail
    // pass, which reads only them and writes only its own fields, are made
    // beside the rest of the load, which reads neither. With the heights'
    // digest logged they are read here, in the log's order.
    Task heights;
    int ahead = 0, made = 0;
    char *png_path = nullptr;
    terrain_clear(t);
    DataStream *s = track_open_file(dir, "terrain.hf", "rb", 1);
    if (!s)
        return 0;
    int order;
    float cell, min, max;
    if (!read_header(s, &order, &cell, &min, &max)) {
        file_close(s);
        return 0;
    }
    int next = file_getc(s);
    terrain_alloc(t, order, cell, min, max);
    t->dir = mem_intern(dir);
    if (next != ':' && g_verbose < 2) {
        png_path = track_file_path(dir, "terrain.png");
        ahead = prefetch_queued_gray16(png_path);
    }
    if (ahead) {
        heights.start([t, png_path, &made] {
            made = heights_from_prefetch(t, png_path);
            if (made)
                terrain_mesh_update_lod(t, TERRAIN_LOD_UNLIMITED);
        });
    } else {
        read_heights(t, s, next == ':', dir);
        heights.start([t] { terrain_mesh_update_lod(t, TERRAIN_LOD_UNLIMITED); });
    }
    file_close(s);

    choose_method(t, method);
    if (!read_shading(t, dir))
        goto fail;
    if (g_verbose)
        kora_log("%lu bytes texture memory used before ground tiles loaded\n",
                 (unsigned long)g_tex_bytes);
    if (!read_tiles(t, dir))
        goto fail;
    if (g_verbose)
        kora_log("%lu bytes texture memory used after ground tiles loaded\n",
                 (unsigned long)g_tex_bytes);
    if (!read_tilemap(t, dir))
        goto fail;
    if (t->render_method != TERRAIN_RENDER_SOFTWARE)
        alloc_low_detail(t);
    if (!read_shadows(t, dir))
        goto fail;
    make_placeholders(t);
    read_decals(t, dir);
    finish_heights(t, &heights, ahead, &made, dir);
    free(png_path);
    return 1;
fail:
    heights.finish();
    free(png_path);
    terrain_free(t);
    return 0;
}

// The files of one save, all written to temporaries before any is put in place.
enum { SAVE_HF, SAVE_PNG, SAVE_SHADING, SAVE_SHADINGX2, SAVE_TILEMAP, SAVE_DECALS, SAVE_FILES };
static_assert(SAVE_FILES == TERRAIN_SAVE_FILES);
static const char *const SAVE_NAMES[SAVE_FILES] = {
    "terrain.hf", "terrain.png", "shading.ppm", "shadingx2.ppm", "tilemap", "decals",
};

void terrain_height_range(const Terrain *t, float *min, float *max)
{
    size_t count = (size_t)t->side * t->side;
    float lo = t->heights[0], hi = t->heights[0];
    for (size_t i = 1; i < count; i++) {
        lo = std::fmin(lo, t->heights[i]);
        hi = std::fmax(hi, t->heights[i]);
    }
    *min = lo;
    *max = hi;
}

int terrain_write_height_png(const Terrain *t, const char *path, float min, float max)
{
    size_t count = (size_t)t->side * t->side;
    uint16_t *samples = (uint16_t *)mem_alloc(count * 2);
    float range = max - min;
    for (size_t i = 0; i < count; i++)
        samples[i] = range > 0.0f
                         ? (uint16_t)(int)((t->heights[i] - min) / range * 65535.0f + 0.5f)
                         : 0;
    int ok = image_write_png_gray16(path, samples, t->side, t->side);
    free(samples);
    return ok;
}

static int write_ppm(Terrain *t, DataStream *s, int doubled)
{
    size_t n = (size_t)t->side * t->side * 3;
    if (file_printf(s, "P6\n%d %d\n255\n", t->side, t->side) < 0)
        return 0;
    if (!doubled)
        return file_write(s, t->shading, (int)n) == (int)n;
    unsigned char *bytes = (unsigned char *)mem_alloc(n);
    for (size_t i = 0; i < n; i++)
        bytes[i] = t->shading[i] >= 128 ? 255 : (unsigned char)(t->shading[i] * 2);
    int ok = file_write(s, bytes, (int)n) == (int)n;
    free(bytes);
    return ok;
}

static int write_decals(Terrain *t, DataStream *s)
{
    for (int i = 0; i < t->decals.count; i++) {
        const Decal *d = (const Decal *)mem_array_at(&t->decals, i);
        if (file_printf(s, "[%f %f] %f %f %f %s\n", d->x, d->z, d->angle, d->size, d->aspect,
                        d->name ? d->name : "") < 0)
            return 0;
    }
    return 1;
}

int terrain_save_names(const Terrain *t, const char **names)
{
    int n = t->decals.items ? SAVE_FILES : SAVE_DECALS;
    for (int i = 0; i < n; i++)
        names[i] = SAVE_NAMES[i];
    return n;
}

int terrain_write_files(Terrain *t, DataStream *const *files)
{
    float min, max;
    terrain_height_range(t, &min, &max);
    t->min_height = min;
    t->max_height = max;
    size_t n = (size_t)1 << t->order;
    int ok[SAVE_FILES] = {};
    ok[SAVE_HF] = file_printf(files[SAVE_HF], "%d %f %f %f\n", t->order, t->cell_size, min, max) > 0;
    // The image goes into the temporary of its own safe write, so it is put in
    // place together with the others.
    ok[SAVE_PNG] = terrain_write_height_png(t, files[SAVE_PNG]->temp_path, min, max);
    ok[SAVE_SHADING] = write_ppm(t, files[SAVE_SHADING], 1);
    ok[SAVE_SHADINGX2] = write_ppm(t, files[SAVE_SHADINGX2], 0);
    ok[SAVE_TILEMAP] = file_write(files[SAVE_TILEMAP], t->tilemap, (int)(n * n)) == (int)(n * n);
    ok[SAVE_DECALS] = t->decals.items ? write_decals(t, files[SAVE_DECALS]) : 1;
    int count = t->decals.items ? SAVE_FILES : SAVE_DECALS;
    for (int i = 0; i < count; i++)
        if (!ok[i] || !file_flush(files[i]) || files[i]->failed)
            return i;
    return -1;
}

// The order the written temporaries are put in place: the header last, so a
// save cut short is never read as a new header over old samples.
static const int COMMIT_ORDER[SAVE_FILES] = {
    SAVE_PNG, SAVE_SHADING, SAVE_SHADINGX2, SAVE_TILEMAP, SAVE_DECALS, SAVE_HF,
};

int terrain_save(Terrain *t)
{
    if (!t->heights || !t->dir)
        return 0;
    TrackFileSet set = {t->dir, 0, {}, {}, 0};
    set.count = terrain_save_names(t, set.names);
    int failed = track_file_set_open(&set);
    if (failed >= 0) {
        msg_printf("Can't open '%s'", SAVE_NAMES[failed]);
        return 0;
    }
    failed = terrain_write_files(t, set.files);
    if (failed >= 0) {
        msg_printf("Error writing '%s'", SAVE_NAMES[failed]);
        track_file_set_discard(&set);
        return 0;
    }
    failed = track_file_set_commit(&set, COMMIT_ORDER, SAVE_FILES);
    if (failed < 0)
        return 1;
    msg_printf("Error writing '%s'", SAVE_NAMES[failed]);
    return 0;
}
