// A whole load of the generated "rabbithill", headless and with GL, reduced
// to one fingerprint per part of what it leaves behind: the records, the
// arrays they point at, the models and shapes, and every GL texture's
// parameters and pixels, level by level. The expected values were taken from
// the loader as it was before its speed work; a change to the data set or to
// what a load makes changes them on purpose, and the failure prints the new
// ones.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "assets/glcaps.h"
#include "assets/image.h"
#include "assets/model.h"
#include "assets/ripemd160.h"
#include "assets/tex.h"
#include "game/app.h"
#include "game/config.h"
#include "game/track.h"
#include "platform/gl.h"
#include "platform/window.h"
#include "terrain/billboard.h"
#include "terrain/gates.h"
#include "terrain/lighting.h"
#include "terrain/shape.h"
#include "terrain/statue.h"
#include "terrain/terrain.h"
#include "tests/support/datadirs.h"
#include "tests/support/gl_window.h"

// Frames swapped while a load runs: the link wraps kora_gl_end_frame (by its
// mangled name).
static int s_frames;
// With the linker's --wrap option, references to the mangled symbol go to __wrap_ plus that name,
// and __real_ plus that name reaches the real function. Both names hold the mangling already, so
// extern "C" keeps the compiler from mangling them again. If the function's signature changes, its
// mangled name changes too, and both names here must follow.
extern "C" int __real__Z17kora_gl_end_frameP10KoraWindow(KoraWindow *window);
extern "C" int __wrap__Z17kora_gl_end_frameP10KoraWindow(KoraWindow *window)
{
    s_frames++;
    // The call still goes through, so a counted frame is also really swapped.
    return __real__Z17kora_gl_end_frameP10KoraWindow(window);
}

namespace {

// A running RIPEMD-160 over whatever is fed in, in feeding order. value() hashes an object's raw
// bytes, so anything holding a pointer or a GL id has to be taken apart, or have that member
// cleared, before it goes in.
struct Digest {
    Ripemd160State s;
    Digest() { ripemd160_init(&s); }
    void bytes(const void *p, size_t n) { ripemd160_update(&s, p, n); }
    template <typename T> void value(const T &v) { bytes(&v, sizeof v); }
    template <typename T> void array(const T *p, size_t n)
    {
        // The presence flag goes in first, so a null array differs from one of no elements. The
        // length n is not hashed; only the elements are.
        value(p != nullptr);
        if (p)
            bytes(p, n * sizeof *p);
    }
    void text(const char *t)
    {
        value(t != nullptr);
        // The closing zero is hashed as well, which keeps neighbouring texts apart: "ab" then "c"
        // does not give the same bytes as "a" then "bc".
        if (t)
            bytes(t, strlen(t) + 1);
    }
    std::string hex()
    {
        // This finishes the hash state, so hex() is the last call on a Digest and is made once.
        ripemd160_final(&s);
        // Eight digest bytes make 16 hex digits, plus the closing zero. Each snprintf below writes
        // two digits and a zero that the next one overwrites.
        char out[17];
        for (int i = 0; i < 8; i++)
            snprintf(out + 2 * i, 3, "%02x", s.digest[i]);
        return out;
    }
};

// Reads the texture back from GL: its parameters first, then each level's layout and pixels. It
// changes GL state, leaving no 2D texture bound and a pack alignment of 1.
void digest_texture_object(Digest &d, GLuint id)
{
    glBindTexture(GL_TEXTURE_2D, id);
    for (GLenum p : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_MIN_FILTER,
                     GL_TEXTURE_MAG_FILTER, GL_GENERATE_MIPMAP_SGIS, GL_TEXTURE_MAX_LEVEL}) {
        GLint v = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, p, &v);
        d.value(v);
    }
    GLfloat border[4] = {};
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    d.value(border);
    std::vector<unsigned char> pixels;
    // Rows have to come back without padding, since the buffer is sized as width * height * 4. An
    // alignment of 8, for instance, would pad each row of an odd width and write past its end.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (int level = 0; level < 16; level++) {
        GLint v[6] = {};
        const GLenum q[6] = {GL_TEXTURE_WIDTH,     GL_TEXTURE_HEIGHT,     GL_TEXTURE_INTERNAL_FORMAT,
                             GL_TEXTURE_RED_SIZE, GL_TEXTURE_ALPHA_SIZE, GL_TEXTURE_LUMINANCE_SIZE};
        for (int i = 0; i < 6; i++)
            glGetTexLevelParameteriv(GL_TEXTURE_2D, level, q[i], &v[i]);
        // A level that was never defined reports width 0, which ends the chain. A full chain from
        // 256 by 256 has levels 0 to 8 and stops here at level 9.
        if (v[0] == 0)
            break;
        // Size, internal format and channel sizes are hashed along with the pixels, because the
        // read-back converts every format to RGBA bytes and would hide a change of format.
        d.value(v);
        pixels.assign((size_t)v[0] * v[1] * 4, 0);
        glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        d.bytes(pixels.data(), pixels.size());
    }
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Records name textures by what they hold and by the order they are first
// met, so that two loads compare whatever ids GL hands out.
struct TextureRefs {
    // Texture id to its place in the order of first meeting, counted from 0.
    std::map<GLuint, int> order;
    // Texture id to the hex digest of its parameters and pixels, kept so that a texture met many
    // times is read back from GL once.
    std::map<GLuint, std::string> content;
    void add(Digest &d, GLuint id)
    {
        // The map's size is taken before the insertion, so ids 7, 12, 7 get the numbers 0, 1, 0.
        // One TextureRefs serves a whole load, so a texture newly met in an early part shifts the
        // numbers in later parts, and those fingerprints change too.
        auto [it, fresh] = order.try_emplace(id, (int)order.size());
        d.value(it->second);
        if (fresh) {
            Digest c;
            // Id 0, or any id without a GL context, gets the digest of no input, so headless loads
            // still record where textures are referred to.
            if (id && glcaps_have_context())
                digest_texture_object(c, id);
            content[id] = c.hex();
        }
        d.text(content[id].c_str());
        d.text(tex_name(id));
    }
    void add(Digest &d, std::initializer_list<GLuint> ids)
    {
        for (GLuint id : ids)
            add(d, id);
    }
    // Takes a fixed array of ids whole, zeros included, so an empty slot counts as well as a
    // filled one.
    template <size_t N> void add(Digest &d, const unsigned (&ids)[N])
    {
        for (GLuint id : ids)
            add(d, id);
    }
};

// Every texture object of the process in id order, with its cache name.
std::string digest_all_textures()
{
    Digest d;
    if (!glcaps_have_context())
        return d.hex();
    // A newly generated id serves only as the upper bound of the walk; it is deleted again
    // afterwards.
    GLuint next = 0;
    glGenTextures(1, &next);
    for (GLuint id = 1; id < next; id++) {
        // Ids that were deleted, or generated but never bound, are not texture objects and are
        // passed over.
        if (!glIsTexture(id))
            continue;
        // The raw id goes in here, unlike in TextureRefs, so this digest can differ between two
        // loads that are otherwise equal.
        d.value(id);
        d.text(tex_name(id));
        digest_texture_object(d, id);
    }
    glDeleteTextures(1, &next);
    // Catches an error raised by the read-backs above, or one still pending from before them.
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    return d.hex();
}

void digest_model(Digest &d, const Model *m)
{
    d.value(m != nullptr);
    // Two chains are walked: lod_next from one level of detail to the next, and within each level,
    // next from part to part.
    for (; m; m = m->lod_next) {
        d.text(model_name(m));
        d.value(m->lod_distance);
        for (const Model *p = m; p; p = p->next) {
            d.text(p->name);
            d.value(p->reflective);
            // Only whether there is a list is hashed, since its number is GL's choice.
            d.value(p->display_list != 0);
            d.value(p->vertex_count);
            d.value(p->triangle_count);
            d.value(p->bone_count);
            d.value(p->specular);
            d.value(p->shininess);
            // A part with bones holds its positions, normals and tangents twice over: 100 vertices
            // make 600 floats instead of 300. Its weights are one per vertex and bone.
            size_t v = (size_t)p->vertex_count, rest = p->bone_count > 0 ? 2 : 1;
            d.array(p->positions, v * 3 * rest);
            d.array(p->normals, v * 3 * rest);
            d.array(p->tangents, v * 3 * rest);
            d.array(p->texcoords, v * 2);
            d.array(p->weights, v * (size_t)p->bone_count);
            d.array(p->triangles, (size_t)p->triangle_count * 3);
        }
    }
}

void digest_shape(Digest &d, const Shape *s)
{
    d.value(s != nullptr);
    if (!s)
        return;
    d.text(s->name);
    d.value(s->count);
    d.array(s->spheres, (size_t)s->count);
    d.value(s->radius);
}

// Elements are hashed as raw bytes, so this suits only arrays whose elements hold no pointers or
// texture ids. Arrays that do, such as decals and statues, are walked member by member by their
// callers.
void digest_grow_array(Digest &d, const GrowArray &a)
{
    d.value(a.count);
    for (int i = 0; i < a.count; i++)
        d.bytes(mem_array_at(&a, i), (size_t)a.elem_size);
}

// Splits the terrain into six digests, so that a mismatch points at the part that changed.
// Textures go through the caller's refs, which makes the order of the refs.add calls part of the
// result.
std::map<std::string, std::string> terrain_parts(const Terrain *t, TextureRefs &refs)
{
    std::map<std::string, std::string> out;
    size_t side = (size_t)t->side, nodes = (size_t)terrain_node_count(t);
    size_t n = (size_t)terrain_tilemap_side(t), g = (size_t)terrain_level6_side(t);
    size_t ld = (size_t)t->low_detail_count;
    Digest heights, lod, ground, tiles, decals, rest;
    heights.array(t->heights, side * side);
    lod.array(t->lod_values, nodes);
    lod.array(t->lod_values_next, nodes);
    // One bit per node, rounded up to whole bytes: 10 nodes take 2. The two dirty maps below are
    // sized the same way.
    lod.array(t->node_active, (nodes + 7) / 8);
    for (int32_t v : {t->lod_request, t->lod_done, t->lod_budget, t->lod_level, t->lod_x, t->lod_z,
                      t->lod_phase, t->lod_row})
        lod.value(v);
    lod.value(t->lod_max_error);
    ground.array(t->shading, side * side * 3);
    ground.array(t->shadows, side * side);
    ground.array(t->tilemap, n * n);
    ground.array(t->low_detail_dirty, (ld * ld + 7) / 8);
    ground.array(t->level6_dirty, (g * g + 7) / 8);
    for (size_t i = 0; t->low_detail_textures && i < ld * ld; i++)
        refs.add(ground, t->low_detail_textures[i]);
    for (size_t i = 0; t->level6_textures && i < g * g; i++)
        refs.add(ground, t->level6_textures[i]);
    for (const auto &level : t->ring_textures)
        for (const auto &row : level)
            refs.add(ground, row);
    ground.value(t->ring_valid);
    ground.value(t->ring_stale);
    ground.value(t->low_detail_scale);
    ground.value(t->low_detail_count);
    ground.value(t->low_detail_next);
    tiles.value(t->tile_count);
    // Every slot is hashed, not just the first tile_count, so anything left in an unused slot
    // shows up too.
    for (int i = 0; i < TERRAIN_TILE_MAX; i++) {
        tiles.text(t->tile_names[i]);
        refs.add(tiles, t->tile_textures[i]);
        tiles.value(t->tile_width[i]);
        tiles.value(t->tile_height[i]);
        tiles.value(t->tile_transition[i]);
        size_t bytes =
            t->tile_pixels[i] ? image_chain_bytes(t->tile_width[i], t->tile_height[i], 4) : 0;
        tiles.array(t->tile_pixels[i], bytes);
    }
    tiles.value(t->friction_coef);
    tiles.value(t->friction_key);
    tiles.value(t->roll_coef);
    tiles.value(t->roll_key);
    for (const auto &types : t->roost_types)
        for (RoostType r : types) {
            refs.add(tiles, r.texture);
            r.texture = 0;
            tiles.value(r);
        }
    decals.value(t->decals.count);
    for (int i = 0; i < t->decals.count; i++) {
        const Decal *e = (const Decal *)mem_array_at(&t->decals, i);
        decals.text(e->name);
        decals.value(e->width);
        decals.value(e->height);
        refs.add(decals, e->texture);
        for (float f : {e->x, e->z, e->angle, e->size, e->aspect, e->sin_angle, e->cos_angle})
            decals.value(f);
        size_t bytes = e->pixels ? image_chain_bytes(e->width, e->height, 4) : 0;
        decals.array(e->pixels, bytes);
    }
    for (const auto &row : t->decal_grid)
        for (const GrowArray &cell : row)
            digest_grow_array(decals, cell);
    // The framebuffer is reduced to whether there is one, because its id may vary.
    for (int32_t v : {t->texture_size, t->render_method, (int32_t)(t->framebuffer != 0), t->order,
                      t->side, t->camera_cell_x, t->camera_cell_z, t->frame_count, t->modified,
                      t->frozen})
        rest.value(v);
    for (float f : {t->size, t->cell_size, t->tile_size, t->detail, t->max_height, t->min_height})
        rest.value(f);
    rest.text(t->dir);
    out["terrain heights"] = heights.hex();
    out["terrain lod"] = lod.hex();
    out["terrain ground"] = ground.hex();
    out["terrain tiles"] = tiles.hex();
    out["terrain decals"] = decals.hex();
    out["terrain rest"] = rest.hex();
    return out;
}

// What a load of "rabbithill" leaves, part by part.
std::map<std::string, std::string> load_fingerprint()
{
    // Static because g_track_dirs goes on pointing at it after this function returns.
    static const char *list[1] = {"rabbithill"};
    g_track_dirs = list;
    g_track_count = 1;
    g_track_dir = list[0];
    // Cold caches, as after a race set-up that changes the track.
    g_tex_generation++;
    // The generations are raised before the purges, so that what earlier loads cached counts as
    // old and is dropped.
    g_model_generation++;
    tex_purge();
    model_purge();
    // Read after the purges, so the difference taken at the end is what this load added, not what
    // the purges freed.
    int64_t bytes_before = g_tex_bytes;
    s_frames = 0;
    EXPECT_EQ(track_load(), 1);
    TextureRefs refs;
    std::map<std::string, std::string> out = terrain_parts(g_terrain, refs);
    out["frames"] = std::to_string(s_frames);
    {
        Digest d;
        d.bytes(g_track_hash, sizeof g_track_hash);
        out["track digest"] = d.hex();
    }
    Digest statues, models, shapes;
    statues.value(g_first_file_statue);
    statues.value(g_statues.count);
    for (int i = 0; i < g_statues.count; i++) {
        const Statue *s = (const Statue *)mem_array_at(&g_statues, i);
        refs.add(statues, {s->texture, s->normal_map, s->specular_map});
        statues.value(s->pos);
        statues.value(s->height_offset);
        statues.value(s->heading);
        statues.value(s->rotation);
        statues.value(s->face_range);
        statues.value(s->contact_tick);
        statues.text(s->model_name);
        statues.text(s->texture_name);
        statues.text(s->shape_name);
        // A model or shape shared by several statues is hashed once for each of them, so these two
        // digests also depend on the statues' number and order.
        digest_model(models, s->model);
        digest_shape(shapes, s->shape);
    }
    for (const auto &row : g_statue_grid)
        for (const GrowArray &cell : row)
            digest_grow_array(statues, cell);
    out["statues"] = statues.hex();
    out["statue models"] = models.hex();
    out["statue shapes"] = shapes.hex();

    Digest boards;
    boards.value(g_first_file_billboard);
    boards.value(g_billboards.count);
    for (int i = 0; i < g_billboards.count; i++) {
        const Billboard *b = (const Billboard *)mem_array_at(&g_billboards, i);
        boards.value(b->pos);
        for (float f : {b->size, b->height_offset, b->width})
            boards.value(f);
        boards.value(b->sort_key);
        refs.add(boards, b->texture);
        boards.value(b->tint);
        boards.text(b->name);
    }
    digest_grow_array(boards, g_billboard_order);
    out["billboards"] = boards.hex();

    Digest flaggers;
    flaggers.value(g_flaggers.count);
    for (int i = 0; i < g_flaggers.count; i++) {
        const Flagger *f = (const Flagger *)mem_array_at(&g_flaggers, i);
        flaggers.value(f->billboard);
        refs.add(flaggers, {f->normal_texture, f->warning_texture});
        flaggers.value(f->checkpoints);
    }
    const StartFlagger &sf = g_start_flagger;
    flaggers.value(sf.billboard);
    refs.add(flaggers, sf.boards);
    flaggers.value(sf.walk_start);
    flaggers.value(sf.walk_end);
    flaggers.value(sf.walk_duration);
    flaggers.value(g_finish_flagger.billboard);
    refs.add(flaggers, g_finish_flagger.lap_cards);
    out["flaggers"] = flaggers.hex();

    Digest gates;
    gates.array(g_gates.checkpoints, (size_t)g_gates.checkpoint_count);
    gates.array(g_gates.lap_gates, (size_t)(g_gates.first_lap_count + g_gates.normal_lap_count));
    for (int32_t v : {g_gates.checkpoint_count, g_gates.first_lap_count, g_gates.normal_lap_count,
                      g_gates.first_lap_segments, g_gates.normal_lap_segments, g_gates.start_count})
        gates.value(v);
    gates.value(g_gates.start_pos);
    gates.value(g_gates.start_heading);
    gates.value(g_gates.start_statue);
    out["gates"] = gates.hex();

    Digest light;
    // Worked on as a copy: the texture ids go through refs and are then zeroed, which lets the
    // rest be hashed as one block without GL's ids. The flares below are treated the same way.
    Lighting l = g_lighting;
    refs.add(light, l.sky_textures);
    refs.add(light, l.sky_env);
    memset(l.sky_textures, 0, sizeof l.sky_textures);
    l.sky_env = 0;
    light.value(l);
    light.value(g_flares.count);
    for (int i = 0; i < g_flares.count; i++) {
        Flare f = *(const Flare *)mem_array_at(&g_flares, i);
        refs.add(light, f.element_texture);
        memset(f.element_texture, 0, sizeof f.element_texture);
        light.value(f);
    }
    refs.add(light, g_map_texture);
    out["lighting and map"] = light.hex();

    out["textures"] = digest_all_textures();
    out["texture bytes"] = std::to_string(g_tex_bytes - bytes_before);
    return out;
}

void expect_fingerprint(const std::map<std::string, std::string> &got,
                        const std::map<std::string, std::string> &want)
{
    // The map is sorted by part, so the text comes out in the order and form of the expected
    // tables and can be pasted over them.
    std::string all;
    for (const auto &[part, value] : got)
        all += "        {\"" + part + "\", \"" + value + "\"},\n";
    EXPECT_EQ(got, want) << "this load's fingerprint:\n" << all;
}

TEST(TrackFingerprint, HeadlessLoadOfTheDefaultTrackIsUnchanged)
{
    DataDirs dirs{VD_TEST_DATA_DIR};
    // With a context, texture contents would enter the digests and the table below would not
    // match.
    ASSERT_FALSE(glcaps_have_context());
    std::map<std::string, std::string> got = load_fingerprint();
    track_free();
    expect_fingerprint(got, {
        {"billboards", "47873d2499e9432e"},
        {"flaggers", "ee1ec50bcf014ba7"},
        {"frames", "0"},
        {"gates", "32c2a0b9ba92bc3a"},
        {"lighting and map", "d660c35356422d9f"},
        {"statue models", "cfb2ea335cf85001"},
        {"statue shapes", "18ff1f805290e56c"},
        {"statues", "98f114cb41d58d96"},
        {"terrain decals", "ead738996b6897e3"},
        {"terrain ground", "07df010c8170ade9"},
        {"terrain heights", "2f31090fc7bb8690"},
        {"terrain lod", "81d52c2f96cc4ee3"},
        {"terrain rest", "f1c6eb90a65d0272"},
        {"terrain tiles", "14d7041844529f58"},
        {"texture bytes", "0"},
        {"textures", "9c1185a5c5e9fc54"},
        {"track digest", "22d9de700b6e6525"},
    });
}

// As start-up's first frame leaves GL before any track loads: its textures
// are of generation 0, which no purge drops, whatever this process ran before.
int open_game_window()
{
    // Set before the first frame, so that the textures it makes get this generation.
    g_tex_generation = 0;
    g_window = gl_test_window(640, 480);
    return g_window && app_first_frame();
}

TEST(TrackFingerprint, GlLoadOfTheDefaultTrackIsUnchangedAndDrawsOneFrame)
{
    DataDirs dirs{VD_TEST_DATA_DIR};
    if (!open_game_window()) {
        g_window = nullptr;
        GTEST_SKIP() << "no display";
    }
    std::map<std::string, std::string> got = load_fingerprint();
    track_free();
    // Loading again leaves the same.
    std::map<std::string, std::string> again = load_fingerprint();
    track_free();
    g_window = nullptr;
    EXPECT_EQ(got["frames"], "1");
    // Gates, statue shapes, track digest and the terrain's heights, lod and decals have the same
    // values here as in the headless table; a change to one of them normally means updating both.
    expect_fingerprint(got, {
        {"billboards", "e73f43202eeefc10"},
        {"flaggers", "4cf58cb49dfcc4c1"},
        {"frames", "1"},
        {"gates", "32c2a0b9ba92bc3a"},
        {"lighting and map", "5309b6ead6ce2784"},
        {"statue models", "2e3e1b8f761efbaf"},
        {"statue shapes", "18ff1f805290e56c"},
        {"statues", "6504cf958ba1f604"},
        {"terrain decals", "ead738996b6897e3"},
        {"terrain ground", "2f87c9a59e767b3e"},
        {"terrain heights", "2f31090fc7bb8690"},
        {"terrain lod", "81d52c2f96cc4ee3"},
        {"terrain rest", "8f753b36d7019e19"},
        {"terrain tiles", "af1cb8b9e0cfa352"},
        {"texture bytes", "10988084"},
        {"textures", "67f444e5d65152d1"},
        {"track digest", "22d9de700b6e6525"},
    });
    // Only the objects' ids may differ.
    got.erase("textures");
    // This part hashes raw ids; the others number textures by first meeting and so must agree
    // exactly.
    again.erase("textures");
    EXPECT_EQ(again, got);
}

} // namespace

// The loading frame goes on screen once the ground is read: a load whose
// ground fails shows it all the same, once, and leaves the window's frame.
TEST(TrackFingerprint, AFailedGroundLoadShowsItsLoadingFrameOnce)
{
    DataDirs dirs;
    // One byte stands in for the height file, which makes the ground fail to load.
    ASSERT_TRUE(dirs.put_data("bad/terrain.hf", "x"));
    if (!(g_window = gl_test_window(320, 240))) {
        GTEST_SKIP() << "no display";
    }
    static const char *list[1] = {"bad"};
    g_track_dirs = list;
    g_track_count = 1;
    g_track_dir = list[0];
    s_frames = 0;
    EXPECT_EQ(track_load(), 0);
    // Exactly one swap: the failed load neither skips the loading frame nor shows it again on its
    // way out.
    EXPECT_EQ(s_frames, 1);
    g_track_dirs = nullptr;
    g_track_count = 0;
    g_window = nullptr;
}
