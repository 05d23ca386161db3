// Statues, the statue grid, the "statues" file and the drawing of statues.
#include "terrain/statue.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>

#include "assets/file.h"
#include "assets/glcaps.h"
#include "assets/model.h"
#include "assets/msg.h"
#include "assets/scan.h"
#include "assets/shader.h"
#include "assets/tex.h"
#include "assets/vec3.h"
#include "terrain/lighting.h"
#include "terrain/shape.h"
#include "terrain/terrain.h"
#include "terrain/track_files.h"

// Keeps the placed models in one list, reads and writes them as text lines, indexes their
// collision shapes in a grid and draws them in two passes. statue_init has to come before the
// first statue is added. Adding resolves the names to a model, textures and a private shape and
// seats the statue on the terrain, but leaves the grid alone, so new statues appear in queries
// only after statue_grid_insert or statue_grid_rebuild. Grid cells hold list indices, which is why
// removal rebuilds them. Drawing goes through the list in order and changes GL state only where
// neighbouring statues differ.
GrowArray g_statues;
// statue_write starts at this index; statues added before the mark stay out of the file.
int g_first_file_statue;
GrowArray g_statue_grid[STATUE_GRID][STATUE_GRID];
// Values up to 10 limit the drawing distance in statue_draw; above that, as with this default,
// there is no limit.
float g_statue_model_detail = 100.0f;
int g_statue_texture_switches;

void statue_reset_counters()
{
    g_statue_texture_switches = 0;
}

// ---------------------------------------------------------------------------
// Lists

void statue_grid_clear()
{
    for (auto &row : g_statue_grid)
        for (GrowArray &cell : row) {
            mem_array_free(&cell);
            mem_array_init(&cell, sizeof(int));
        }
}

void statue_init()
{
    // Frees the shapes of an earlier list first, so a second call does not leak them.
    statue_free();
    mem_array_init(&g_statues, sizeof(Statue));
    statue_grid_clear();
}

void statue_set_detail(float detail)
{
    g_statue_model_detail = detail;
}

void statue_mark_file_start()
{
    g_first_file_statue = g_statues.count;
}

void statue_free()
{
    for (int i = 0; i < g_statues.count; i++)
        free(((Statue *)mem_array_at(&g_statues, i))->shape);
    mem_array_free(&g_statues);
    for (auto &row : g_statue_grid)
        for (GrowArray &cell : row)
            mem_array_free(&cell);
    g_first_file_statue = 0;
}

// ---------------------------------------------------------------------------
// Creation

unsigned statue_texture_variant(const char *name, const char *tail, const char *suffix)
{
    size_t n = strlen(name), t = strlen(tail);
    if (t > n || strcmp(name + n - t, tail) != 0)
        return 0;
    char buffer[1100];
    // The >= keeps a byte for the terminator. A name that is too long counts as not found.
    if (n - t + strlen(suffix) >= sizeof buffer)
        return 0;
    // "bark.png" with tail ".png" and suffix "_norm.png" becomes "bark_norm.png".
    memcpy(buffer, name, n - t);
    strcpy(buffer + (n - t), suffix);
    return tex_load(buffer);
}

// The texture's own variants, then the model's: "_norm" or "_spec" maps.
static unsigned find_map(const char *texture, const char *model, const char *kind)
{
    static const char *const exts[3] = {".seq", ".png", ".ppm"};
    std::string_view name(texture);
    int repeat = name.ends_with("-repeat.png") || name.ends_with("-repeat.ppm") ||
                 name.ends_with("-repeat.seq");
    // For a repeating texture the tail starts at the last dash, so the kind goes before it:
    // "wall-repeat.png" leads to "wall_norm-repeat.seq", then the ".png" and ".ppm" forms. A
    // texture without a dot has no tail and goes straight to the model's variants.
    const char *tail = strrchr(texture, repeat ? '-' : '.');
    char suffix[64];
    if (tail)
        for (const char *ext : exts) {
            snprintf(suffix, sizeof suffix, "%s%s%s", kind, repeat ? "-repeat" : "", ext);
            if (unsigned id = statue_texture_variant(texture, tail, suffix))
                return id;
        }
    const char *model_tail = strrchr(model, '.');
    if (model_tail)
        for (const char *ext : exts) {
            snprintf(suffix, sizeof suffix, "%s%s", kind, ext);
            if (unsigned id = statue_texture_variant(model, model_tail, suffix))
                return id;
        }
    return 0;
}

// The maps found for a texture and model while one "statues" file is read:
// its hundreds of statues share a few such pairs, and each search tries
// a dozen names that are seldom there.
struct MapPair {
    const char *texture, *model; // interned
    unsigned normal, specular;
};
struct MapMemo {
    MapPair pairs[16];
    int count;
};

// The normal and specular maps, as far as the GL's texture units allow them.
static void find_maps(Statue *s, const char *texture, const char *model, MapMemo *memo)
{
    // Pairs without maps are remembered too, which saves the full run of failed lookups.
    // statue_add passes no memo and searches each time.
    for (int i = 0; memo && i < memo->count; i++) {
        const MapPair &p = memo->pairs[i];
        // Pointers are compared instead of text because both names come from mem_intern.
        if (p.texture == s->texture_name && p.model == s->model_name) {
            s->normal_map = p.normal;
            s->specular_map = p.specular;
            return;
        }
    }
    // With shaders the normal map is bound on the second texture unit and the specular map on the
    // third, so a GL with two units gets only the normal map. Without shaders both searches still
    // run.
    int shaders = g_gl_has_fragment_shader;
    if (!(shaders && g_gl_texture_units < 2))
        s->normal_map = find_map(texture, model, "_norm");
    if (!(shaders && g_gl_texture_units < 3))
        s->specular_map = find_map(texture, model, "_spec");
    // Nothing is evicted: once 16 pairs are stored, any further pair is searched again for each
    // statue.
    if (memo && memo->count < (int)std::size(memo->pairs))
        memo->pairs[memo->count++] = {s->texture_name, s->model_name, s->normal_map,
                                      s->specular_map};
}

// A name is opened only when it passes the confinement check; it is kept for
// saving either way.
static const char *safe_or_null(const char *name)
{
    return name && terrain_name_is_safe(name) ? name : NULL;
}

static int add_statue(float x, float height_offset, float z, float heading,
                      const char *model_name, const char *texture_name, const char *shape_name,
                      MapMemo *memo)
{
    Statue s = {};
    // A heading from STATUE_FACING_HEADING up also encodes a distance as a power of two: a heading
    // of 10, if it qualifies, means 1024. Zero marks a statue that keeps its own orientation.
    s.face_range = heading >= STATUE_FACING_HEADING ? std::exp2(heading) : 0.0f;
    s.model_name = model_name ? mem_intern(model_name) : NULL;
    s.texture_name = texture_name ? mem_intern(texture_name) : NULL;
    s.shape_name = shape_name ? mem_intern(shape_name) : NULL;
    const char *model = safe_or_null(model_name);
    const char *texture = safe_or_null(texture_name);
    const char *shape = safe_or_null(shape_name);
    if (model)
        s.model = model_load(model);
    // Without a loaded model the texture is not loaded either, but its interned name remains for
    // saving.
    if (s.model && texture) {
        s.texture = tex_load(texture);
        find_maps(&s, texture, model, memo);
    }
    if (shape) {
        // Each statue gets its own copy, which statue_remove and statue_free release.
        s.shape = shape_instance(shape);
        if (!s.shape)
            msg_printf("Warning: missing shape file %.900s", shape);
    }
    s.pos[0] = x;
    s.pos[2] = z;
    s.height_offset = height_offset;
    s.heading = heading;
    // Reads x, z, the height offset and the heading, so it comes after all four are set.
    statue_reseat(&s);
    // When the push fails the list has not taken over the shape, so it is freed here.
    if (!mem_array_push(&g_statues, &s))
        free(s.shape);
    return g_statues.count - 1;
}

int statue_add(float x, float height_offset, float z, float heading, const char *model_name,
               const char *texture_name, const char *shape_name)
{
    return add_statue(x, height_offset, z, heading, model_name, texture_name, shape_name, NULL);
}

void statue_reseat(Statue *s)
{
    // The height is derived from the terrain, so this has to run again for a statue whose ground
    // or position changes.
    s->pos[1] = terrain_height(g_terrain, s->pos[0], s->pos[2]) + s->height_offset;
    terrain_orient_object(s->rotation, s->pos[0], s->pos[2], s->heading);
}

void statue_tilt(Statue *s, float angle)
{
    float t[9];
    // Starting from a fresh terrain orientation keeps repeated calls from adding up; an angle of 0
    // gives the same rotation as statue_reseat.
    terrain_orient_object(t, s->pos[0], s->pos[2], s->heading);
    float c = std::cos(angle), sn = std::sin(angle);
    const float x[9] = {1, 0, 0, 0, c, sn, 0, -sn, c};
    // The tilt matrix is multiplied on the right, so it turns the statue about its own x axis:
    // column 0 stays, while columns 1 and 2 mix by the cosine and sine.
    for (int r = 0; r < 3; r++)
        for (int k = 0; k < 3; k++)
            s->rotation[r * 3 + k] =
                t[r * 3] * x[k] + t[r * 3 + 1] * x[3 + k] + t[r * 3 + 2] * x[6 + k];
}

// ---------------------------------------------------------------------------
// The file

static const char *null_name(const char *name)
{
    return strcmp(name, "null") == 0 ? NULL : name;
}

int statue_read(DataStream *s)
{
    // The width 1023 in the format leaves room for each terminator. Static buffers make the
    // function unfit for nested calls.
    static char model[1024], texture[1024], shape[1024];
    MapMemo memo = {};
    float v[4];
    int n = 0;
    // All seven fields must convert. The first record that does not fit ends the reading, and the
    // statues before it stay in the list.
    while (file_scanf(s, "[ %f %f %f ] %f %1023s %1023s %1023s ", &v[0], &v[1], &v[2], &v[3],
                      model, texture, shape) == 7) {
        if (!track_all_finite(v, 4))
            break;
        add_statue(v[0], v[1], v[2], v[3], null_name(model), null_name(texture), null_name(shape),
                   &memo);
        n++;
    }
    return n;
}

const char *statue_texture_name(const Statue *st)
{
    // The name as given comes first, so a texture that was refused or failed to load is still
    // saved under it.
    return st->texture_name ? st->texture_name : st->texture ? tex_name(st->texture) : NULL;
}

void statue_names(const Statue *st, const char **model, const char **texture,
                  const char **shape)
{
    *model = st->model_name ? st->model_name : st->model ? model_name(st->model) : NULL;
    *texture = statue_texture_name(st);
    *shape = st->shape_name ? st->shape_name : st->shape ? shape_get_name(st->shape) : NULL;
}

int statue_remove(int index)
{
    Statue *st = (Statue *)mem_array_at(&g_statues, index);
    if (!st)
        return 0;
    free(st->shape);
    mem_array_erase(&g_statues, index);
    // Erasing moves the later statues down by one, which makes their indices in the grid stale.
    statue_grid_rebuild();
    return 1;
}

static const char *or_null(const char *name)
{
    // A missing or empty name needs a placeholder word: with a field left out, the reader would
    // take the next record's text for it. null_name turns the word back into NULL.
    return name && *name ? name : "null";
}

int statue_write(DataStream *s)
{
    int ok = 1;
    for (int i = g_first_file_statue; i < g_statues.count; i++) {
        const Statue *st = (const Statue *)mem_array_at(&g_statues, i);
        const char *model, *texture, *shape;
        statue_names(st, &model, &texture, &shape);
        // Saves the height offset instead of pos[1], so a reload seats the statue on the ground
        // again. A failed line clears ok for good, though the loop goes on.
        ok &= file_printf(s, "[%f %f %f] %f %s %s %s\n", st->pos[0], st->height_offset, st->pos[2],
                          st->heading, or_null(model), or_null(texture), or_null(shape)) >= 0;
    }
    return ok;
}

int statue_save()
{
    return track_file_save("statues", statue_write);
}

// ---------------------------------------------------------------------------
// The grid

int statue_grid_cell(float p)
{
    float size = g_terrain->size;
    // Written as a negated comparison so that a NaN size is caught too.
    if (!(size > 0.0f) || !std::isfinite(p))
        return 0;
    // The eight columns cover the middle three quarters of the terrain, from size / 8 to 7 x size
    // / 8. For a size of 1024 a cell is 96 wide and the first starts at 128, so 500 gives 3.875
    // and cell 3.
    float c = std::floor(8.0f * (p / size - 0.125f) * 4.0f / 3.0f);
    // Positions outside the covered square fall into the edge cells, so statues and queries out
    // there still meet.
    return c < 0.0f ? 0 : c > 7.0f ? 7 : (int)c;
}

void statue_grid_insert(int index)
{
    const Statue *s = (const Statue *)mem_array_at(&g_statues, index);
    // Statues without a collision shape are left out, so queries return only those that have one.
    if (!s || !s->shape)
        return;
    float r = shape_get_radius(s->shape);
    // The square around the bounding radius may touch several cells, and the index goes into each
    // of them.
    int c0 = statue_grid_cell(s->pos[0] - r), c1 = statue_grid_cell(s->pos[0] + r);
    int r0 = statue_grid_cell(s->pos[2] - r), r1 = statue_grid_cell(s->pos[2] + r);
    for (int row = r0; row <= r1; row++)
        for (int col = c0; col <= c1; col++)
            mem_array_push(&g_statue_grid[row][col], &index);
}

void statue_grid_rebuild()
{
    statue_grid_clear();
    for (int i = 0; i < g_statues.count; i++)
        statue_grid_insert(i);
}

void statue_grid_query(float x, float z, float reach, GrowArray *out)
{
    // Only the count is reset; out must already be an initialised array of int.
    out->count = 0;
    int c0 = statue_grid_cell(x - reach), c1 = statue_grid_cell(x + reach);
    int r0 = statue_grid_cell(z - reach), r1 = statue_grid_cell(z + reach);
    for (int row = r0; row <= r1; row++)
        for (int col = c0; col <= c1; col++) {
            const GrowArray *cell = &g_statue_grid[row][col];
            for (int i = 0; i < cell->count; i++)
                mem_array_push(out, mem_array_at(cell, i));
        }
    int *items = (int *)out->items;
    if (out->count > 1) {
        // A statue spanning several cells arrives more than once, and unique drops only adjacent
        // repeats, so the sort is needed: 4, 2, 4 becomes 2, 4. Callers get ascending indices.
        std::sort(items, items + out->count);
        out->count = (int)(std::unique(items, items + out->count) - items);
    }
}

// ---------------------------------------------------------------------------
// Drawing

int statue_face_viewer(Statue *s, const float viewer[3])
{
    if (s->face_range == 0.0f)
        return 0;
    float d[3] = {viewer[0] - s->pos[0], viewer[1] - s->pos[1], viewer[2] - s->pos[2]};
    float dist2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    float f = s->face_range - g_lod_bias;
    // Turns the statue only when the scaled distance exceeds the biased range, compared as squares
    // to avoid a root. With range 1024, bias 0 and scale 1 that is beyond 1024 units. Closer in,
    // the rotation stays as it was last set, and a NaN distance also returns 0.
    if (!(f * f < g_lod_scale * g_lod_scale * dist2))
        return 0;
    float h = d[0] * d[0] + d[2] * d[2];
    // A viewer straight above or below gives no horizontal direction to normalize.
    if (!(h > 1e-12f) || !std::isfinite(h))
        return 0;
    // z points at the viewer in the horizontal plane, and x is y cross z, which keeps the frame
    // right-handed. They become the rotation's columns, with y upright whatever the slope.
    float x[3] = {d[2], 0.0f, -d[0]}, z[3] = {d[0], 0.0f, d[2]};
    vec3_normalize(x);
    vec3_normalize(z);
    const float y[3] = {0.0f, 1.0f, 0.0f};
    for (int row = 0; row < 3; row++) {
        s->rotation[row * 3 + 0] = x[row];
        s->rotation[row * 3 + 1] = y[row];
        s->rotation[row * 3 + 2] = z[row];
    }
    return 1;
}

void statue_draw(Statue *s, const float viewer[3], int reflective)
{
    if (!s->model)
        return;
    float d[3] = {viewer[0] - s->pos[0], viewer[1] - s->pos[1], viewer[2] - s->pos[2]};
    float dist2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    float detail = g_statue_model_detail;
    if (detail <= 10.0f) {
        // The reach grows with the square of the setting: 500 units at 5, 2000 at 10.
        float reach = 20.0f * detail * detail;
        if (dist2 > reach * reach)
            return;
    }
    glPushMatrix();
    glTranslatef(s->pos[0], s->pos[1], s->pos[2]);
    // May rewrite s->rotation, so it runs before the matrix is built from it.
    statue_face_viewer(s, viewer);
    const float *r = s->rotation;
    // The rotation is stored by rows and GL reads columns, hence the transposed order.
    GLfloat m[16] = {r[0], r[3], r[6], 0, r[1], r[4], r[7], 0, r[2], r[5], r[8], 0, 0, 0, 0, 1};
    glMultMatrixf(m);
    glColor4f(1, 1, 1, 1);
    if (reflective)
        model_draw_reflective(s->model, viewer, s->pos, s->rotation);
    else
        model_draw(s->model, viewer, s->pos, s->rotation);
    glPopMatrix();
}

static void active_unit(int unit)
{
    if (pglActiveTextureARB)
        pglActiveTextureARB(GL_TEXTURE0_ARB + unit);
}

// Binds a map on unit 1 or 2, switching that unit's texturing with it.
static void bind_map(int unit, unsigned texture)
{
    active_unit(unit);
    if (texture) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture);
    } else {
        glDisable(GL_TEXTURE_2D);
    }
    // Back to unit 0, because the passes bind their base textures on whichever unit is active.
    active_unit(0);
    g_statue_texture_switches++;
}

// Draws the statues that have a model and a texture, under light 0. It leaves blending and
// texturing enabled, and the environment shader selected when shaders are in use; reflective_pass
// starts from that state.
static void lit_pass(const float viewer[3], int shaders)
{
    if (shaders)
        shader_use(SHADER_LIT);
    const GLfloat white[4] = {1, 1, 1, 1};
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, white);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // These mirror what is bound, so a run of statues sharing textures costs no GL calls. Zero
    // matches no loaded texture and forces the first bind.
    unsigned bound = 0, normal = 0, specular = 0;
    int units_used = 0;
    for (int i = 0; i < g_statues.count; i++) {
        Statue *s = (Statue *)mem_array_at(&g_statues, i);
        if (!s->model || !s->texture)
            continue;
        if (s->texture != bound) {
            glBindTexture(GL_TEXTURE_2D, s->texture);
            bound = s->texture;
            g_statue_texture_switches++;
        }
        if (shaders) {
            int changed = 0;
            if (s->normal_map != normal) {
                bind_map(1, s->normal_map);
                normal = s->normal_map;
                changed = 1;
            }
            if (s->specular_map != specular) {
                bind_map(2, s->specular_map);
                specular = s->specular_map;
                changed = 1;
            }
            units_used |= changed;
            // The program is switched only when a map changes; statues ahead of the first mapped
            // one use SHADER_LIT.
            if (changed)
                shader_use(specular ? SHADER_NORM_SPEC_LIT : SHADER_NORM_LIT);
        }
        statue_draw(s, viewer, 0);
    }
    // Switches both extra units off so that their maps do not carry over into later drawing.
    if (units_used) {
        bind_map(2, 0);
        bind_map(1, 0);
    }
    if (shaders)
        shader_use(SHADER_ENV);
    glDisable(GL_LIGHTING);
}

static void reflective_pass(const float viewer[3], int shaders)
{
    // Adds the sky reflection on top of the colours lit_pass has drawn, so it has to come second.
    glBlendFunc(GL_ONE, GL_ONE);
    glBindTexture(GL_TEXTURE_2D, g_lighting.sky_env);
    g_statue_texture_switches++;
    unsigned normal = 0;
    for (int i = 0; i < g_statues.count; i++) {
        Statue *s = (Statue *)mem_array_at(&g_statues, i);
        if (!s->model || !s->texture || !model_has_reflective(s->model))
            continue;
        // Starts from no normal map and SHADER_ENV, as lit_pass left them, and changes both
        // together.
        if (shaders && s->normal_map != normal) {
            bind_map(1, s->normal_map);
            normal = s->normal_map;
            shader_use(normal ? SHADER_NORM_ENV : SHADER_ENV);
        }
        statue_draw(s, viewer, 1);
    }
    if (normal)
        bind_map(1, 0);
    // Ends the blending that lit_pass enabled.
    glDisable(GL_BLEND);
    if (shaders)
        shader_use(SHADER_FIXED);
}

void statue_draw_all(const float viewer[3])
{
    if (!glcaps_have_context())
        return;
    // Both passes use the fixed pipeline unless the lit program exists as well as fragment shader
    // support.
    int shaders = g_gl_has_fragment_shader && shader_program(SHADER_LIT) != 0;
    lit_pass(viewer, shaders);
    reflective_pass(viewer, shaders);
}
