// The track list; track load and free: the files of a track directory in their fixed order,
// the roost sprites, the flaggers, the map picture and the track digest.
#include "game/track.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "assets/catalog.h"
#include "assets/file.h"
#include "assets/glcaps.h"
#include "assets/msg.h"
#include "assets/prefetch.h"
#include "assets/ripemd160.h"
#include "assets/scan.h"
#include "assets/task.h"
#include "assets/tex.h"
#include "editor/editor.h"
#include "game/cmdline.h"
#include "game/config.h"
#include "game/menu.h"
#include "platform/gl.h"
#include "platform/log.h"
#include "platform/window.h"
#include "sim/lines.h"
#include "terrain/billboard.h"
#include "terrain/gates.h"
#include "terrain/lighting.h"
#include "terrain/shape.h"
#include "terrain/statue.h"
#include "terrain/terrain.h"
#include "terrain/tile.h"
#include "terrain/track_files.h"

const char **g_track_dirs;
const char **g_track_names;
int g_track_count;
const char *g_track_name;
uint8_t g_track_hash[20];
unsigned g_map_texture;
GrowArray g_flaggers;
StartFlagger g_start_flagger;
FinishFlagger g_finish_flagger;

// ---------------------------------------------------------------------------
// The track list

const char *track_list_find(const char *dir)
{
    if (!dir)
        return NULL;
    for (int i = 0; i < g_track_count; i++)
        if (g_track_dirs[i] && strcmp(g_track_dirs[i], dir) == 0)
            return g_track_dirs[i];
    return NULL;
}

int track_set_dir(const char *dir)
{
    if (!dir) {
        track_files_set_dir(NULL);
        return 1;
    }
    const char *listed = track_list_find(dir);
    if (!listed) {
        msg_printf("Unknown track '%.900s'", dir);
        return 0;
    }
    track_files_set_dir(listed);
    return 1;
}

static int ascii_lower(int c)
{
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

// 1 when a sorts before b ignoring case; a prefix sorts first.
static int name_before(const char *a, const char *b)
{
    for (;; a++, b++) {
        int ca = ascii_lower((unsigned char)*a), cb = ascii_lower((unsigned char)*b);
        if (ca != cb)
            return ca < cb;
        if (!ca)
            return 0;
    }
}

// The first line of the track's "desc"; the directory name without one.
static const char *track_long_name(const char *dir)
{
    // Long enough for any menu; a runaway line is cut, not read whole.
    constexpr int LONG_NAME_MAX = 255;
    char name[1024];
    int n = snprintf(name, sizeof name, "@%s/desc", dir);
    if (n <= 0 || n >= (int)sizeof name)
        return dir;
    DataStream *s = file_open(name, "rb");
    if (!s)
        return dir;
    char text[LONG_NAME_MAX + 1];
    int len = 0, c;
    while (len < LONG_NAME_MAX && (c = file_getc(s)) > 0 && c != '\r' && c != '\n')
        text[len++] = (char)c;
    text[len] = 0;
    file_close(s);
    return mem_intern(text);
}

static void free_track_list()
{
    free(g_track_dirs);
    free(g_track_names);
    g_track_dirs = g_track_names = nullptr;
    g_track_count = 0;
}

int track_list_build()
{
    free_track_list();
    const char *const *names = catalog_names();
    g_track_dirs = catalog_alloc_name_list();
    g_track_names = catalog_alloc_name_list();
    for (int i = 0; names && names[i]; i++) {
        const char *name = names[i];
        std::string_view view(name);
        if (!view.ends_with("/terrain.hf") && !view.ends_with("/terrain.hf.gz"))
            continue;
        std::string dir(name, strrchr(name, '/') - name);
        const char *interned = mem_intern(dir.c_str());
        // A directory holding both forms of the height field is one track.
        int seen = 0;
        for (int j = 0; j < g_track_count && !seen; j++)
            seen = g_track_dirs[j] == interned;
        if (seen)
            continue;
        g_track_dirs[g_track_count] = interned;
        g_track_names[g_track_count] = track_long_name(interned);
        g_track_count++;
    }
    // An exchange sort, so names equal but for case keep the order it leaves.
    for (int i = 0; i < g_track_count; i++)
        for (int j = i + 1; j < g_track_count; j++)
            if (name_before(g_track_names[j], g_track_names[i])) {
                std::swap(g_track_names[i], g_track_names[j]);
                std::swap(g_track_dirs[i], g_track_dirs[j]);
            }
    if (g_verbose)
        for (int i = 0; i < g_track_count; i++)
            kora_log("%s -> %s\n", g_track_dirs[i], g_track_names[i]);
    return g_track_count;
}

void track_clear_current()
{
    track_files_set_dir(NULL);
    g_track_name = NULL;
}

static const char *listed_name(const char *dir)
{
    for (int i = 0; i < g_track_count; i++)
        if (g_track_dirs[i] == dir)
            return g_track_names ? g_track_names[i] : dir;
    return dir;
}

// ---------------------------------------------------------------------------
// Files of the track directory

static DataStream *open_track_file(const char *name)
{
    char path[1024];
    if (snprintf(path, sizeof path, "@%s/%s", g_track_dir, name) >= (int)sizeof path)
        return NULL;
    return file_open(path, "rb");
}

static void digest_stream(Ripemd160State *digest, DataStream *s)
{
    unsigned char block[16384];
    int n;
    while ((n = file_read(s, block, sizeof block)) > 0)
        ripemd160_update(digest, block, (size_t)n);
}

// Appends a track file's whole content; a missing file adds nothing.
static void read_track_file(std::string *bytes, const char *name)
{
    if (DataStream *s = open_track_file(name)) {
        char block[16384];
        int n;
        while ((n = file_read(s, block, sizeof block)) > 0)
            bytes->append(block, (size_t)n);
        file_close(s);
    }
}

// Adds a track file's whole content; a missing file adds nothing.
static void digest_track_file(Ripemd160State *digest, const char *name)
{
    if (DataStream *s = open_track_file(name)) {
        digest_stream(digest, s);
        file_close(s);
    }
}

// Adds each statue's distinct shape file once, in statue order.
static void digest_shapes(Ripemd160State *digest)
{
    GrowArray seen;
    mem_array_init(&seen, sizeof(const char *));
    for (int i = 0; i < g_statues.count; i++) {
        const Statue *st = (const Statue *)mem_array_at(&g_statues, i);
        if (!st->shape)
            continue;
        const char *name = mem_intern(shape_get_name(st->shape));
        int done = 0;
        for (int j = 0; j < seen.count && !done; j++)
            done = *(const char **)mem_array_at(&seen, j) == name;
        if (done)
            continue;
        DataStream *s = file_open(name, "rb");
        if (!s)
            continue;
        digest_stream(digest, s);
        file_close(s);
        mem_array_push(&seen, &name);
    }
    mem_array_free(&seen);
}

static void verbose_bytes(const char *after)
{
    if (g_verbose)
        kora_log("%lu bytes texture memory used after %s creation\n", (unsigned long)g_tex_bytes,
                 after);
}

// The PNG images the flaggers and billboards name, and the default roost's,
// all outside the track's folder (each queued once by the prefetch).
static void prefetch_named_images()
{
    std::string text;
    read_track_file(&text, "flaggers");
    text += '\n';
    read_track_file(&text, "billboards");
    prefetch_image(TILE_ROOST_TEXTURE);
    size_t at = 0;
    while ((at = text.find_first_not_of(" \t\r\n", at)) != std::string::npos) {
        size_t end = std::min(text.find_first_of(" \t\r\n", at), text.size());
        std::string name = text.substr(at, end - at);
        at = end;
        if (name[0] == '@' && std::string_view(name).ends_with(".png") &&
            terrain_name_is_safe(name.c_str()))
            prefetch_image(name.c_str());
    }
}

// The images of the track's own folder go to the decoders ahead of the load:
// the height samples first, the longest decode, then the tiles and the map;
// then those named by its objects.
static void prefetch_track_images(const char *dir)
{
    std::string prefix = std::string(dir) + "/";
    prefetch_gray16(("@" + prefix + "terrain.png").c_str());
    const char *const *names = catalog_names();
    for (int i = 0; names && names[i]; i++) {
        std::string_view name(names[i]);
        if (!name.starts_with(prefix) || !name.ends_with(".png") ||
            name.find('/', prefix.size()) != std::string_view::npos ||
            name.substr(prefix.size()) == "terrain.png")
            continue;
        prefetch_image(("@" + std::string(name)).c_str());
    }
    prefetch_named_images();
    lighting_prefetch(("@" + prefix + "lighting").c_str());
}

// ---------------------------------------------------------------------------
// Flaggers

static int add_flagger_billboard(const float p[3], float size, float width, const char *name)
{
    const char *safe = terrain_name_is_safe(name) ? name : NULL;
    return billboard_add(p[0], p[1], p[2], size, width, safe);
}

// Reads count names; 1 when all were there.
static int read_names(DataStream *s, char names[][1024], int count)
{
    for (int i = 0; i < count; i++)
        if (file_scanf(s, " %1023s ", names[i]) != 1)
            return 0;
    return 1;
}

static int clamp_checkpoint(int c)
{
    if (c < -1)
        return -1;
    int last = g_gates.checkpoint_count - 1;
    return c > last ? last : c;
}

void flaggers_read(DataStream *s)
{
    static char names[FLAGGER_BOARDS][1024];
    g_start_flagger = StartFlagger{};
    g_start_flagger.billboard = -1;
    g_start_flagger.walk_duration = 1.0f;
    g_finish_flagger = FinishFlagger{};
    g_finish_flagger.billboard = -1;
    if (!s)
        return;
    float v[9];
    if (file_scanf(s, " [ %f %f %f ] [ %f %f %f ] %f %f %f ", &v[0], &v[1], &v[2], &v[3], &v[4],
                   &v[5], &v[6], &v[7], &v[8]) != 9 ||
        !track_all_finite(v, 9) || !read_names(s, names, FLAGGER_BOARDS))
        return;
    StartFlagger *sf = &g_start_flagger;
    memcpy(sf->walk_start, v, sizeof sf->walk_start);
    memcpy(sf->walk_end, v + 3, sizeof sf->walk_end);
    // A walk of no time would divide by zero: it takes a second.
    sf->walk_duration = v[8] > 0 ? v[8] : 1.0f;
    for (int i = 0; i < FLAGGER_BOARDS; i++)
        sf->boards[i] = track_load_texture(names[i]);
    sf->billboard = add_flagger_billboard(sf->walk_start, v[6], v[7], names[0]);

    if (file_scanf(s, " [ %f %f %f ] %f %f ", &v[0], &v[1], &v[2], &v[3], &v[4]) != 5 ||
        !track_all_finite(v, 5) || !read_names(s, names, FLAGGER_LAP_CARDS))
        return;
    for (int i = 0; i < FLAGGER_LAP_CARDS; i++)
        g_finish_flagger.lap_cards[i] = track_load_texture(names[i]);
    g_finish_flagger.billboard = add_flagger_billboard(v, v[3], v[4], names[0]);

    int c[FLAGGER_WATCHED];
    while (file_scanf(s, " [ %f %f %f ] %f %f %d %d %d %d", &v[0], &v[1], &v[2], &v[3], &v[4], &c[0],
                      &c[1], &c[2], &c[3]) == 9 &&
           track_all_finite(v, 5) && read_names(s, names, 2)) {
        Flagger f = {};
        for (int i = 0; i < FLAGGER_WATCHED; i++)
            f.checkpoints[i] = clamp_checkpoint(c[i]);
        f.normal_texture = track_load_texture(names[0]);
        f.warning_texture = track_load_texture(names[1]);
        f.billboard = add_flagger_billboard(v, v[3], v[4], names[0]);
        mem_array_push(&g_flaggers, &f);
    }
}

// ---------------------------------------------------------------------------
// Load and free

// Draws a status frame and leaves it open (the window's frame held); 0 when
// no frame can be drawn, the text then going to the log.
static int status_draw(const char *text)
{
    KoraFrame *frame = g_window && glcaps_have_context() ? kora_gl_begin_frame(g_window) : nullptr;
    if (!frame) {
        kora_log("%s\n", text);
        return 0;
    }
    ui_set_screen_size(frame->width, frame->height);
    menu_draw_loading(text);
    return 1;
}

void track_draw_status(const char *text)
{
    if (status_draw(text))
        kora_gl_end_frame(g_window);
}

// The load's "Loading track..." frame goes to the GL at once and on screen
// once the ground is read: swapping at once would keep the load waiting while
// a software renderer's threads draw it beside the decoders.
struct StatusFrame {
    int open;
    explicit StatusFrame(const char *text) : open(status_draw(text))
    {
        if (open)
            glFlush();
    }
    void show()
    {
        if (open)
            kora_gl_end_frame(g_window);
        open = 0;
    }
    ~StatusFrame() { show(); }
};

static void lists_init()
{
    billboard_init();
    statue_init();
    mem_array_free(&g_flaggers);
    mem_array_init(&g_flaggers, sizeof(Flagger));
}

static void lists_free()
{
    lines_library_free();
    gates_free();
    statue_free();
    lighting_free();
    billboard_free();
    mem_array_free(&g_flaggers);
}

int track_load()
{
    const char *dir = track_list_find(g_track_dir);
    if (!dir) {
        if (g_track_dir)
            msg_printf("Unknown track '%.900s'", g_track_dir);
        track_clear_current();
        return 0;
    }
    track_files_set_dir(dir);
    g_track_name = listed_name(dir);
    statue_set_detail((float)g_opt_model_detail.value);

    // Nothing the load reads is written while it runs: a texture name that
    // did not open is not tried again until it ends, and the track's images
    // are decoded ahead.
    struct LoadScope {
        explicit LoadScope(const char *dir)
        {
            tex_misses_begin();
            prefetch_track_images(dir);
        }
        ~LoadScope()
        {
            prefetch_end();
            tex_misses_end();
        }
    } scope(dir);
    Ripemd160State digest;
    ripemd160_init(&digest);
    lists_init();
    StatusFrame status("Loading track...");
    // The ground files, the most of the digest's bytes, are read and hashed
    // beside the terrain load, which writes none of them.
    Task hashing;
    hashing.start([&digest] {
        std::string ground;
        for (const char *name : {"terrain.hf", "terrain.png", "texturelist", "tilemap", "tileinfo"})
            read_track_file(&ground, name);
        ripemd160_update(&digest, ground.data(), ground.size());
    });

    char path[1024];
    snprintf(path, sizeof path, "@%s", dir);
    if (g_verbose)
        kora_log("Loading '%s'\n", path);
    if (!terrain_load(g_terrain, path, g_opt_render_texture.index + 1)) {
        hashing.finish(); // it reads the track's name, cleared here
        lists_free();
        track_clear_current();
        return 0;
    }
    status.show();
    if (g_verbose)
        kora_log("%lu bytes texture memory used after hf creation\n", (unsigned long)g_tex_bytes);

    hashing.finish();
    digest_track_file(&digest, "timing_gates");
    snprintf(path, sizeof path, "@%s/timing_gates", dir);
    gates_load(path);
    lines_library_create();

    for (int i = 0; i < BILLBOARD_ROOST_COUNT; i++)
        billboard_add(0, 0, 0, 1, 1, NULL);

    DataStream *s = open_track_file("flaggers");
    flaggers_read(s);
    file_close(s);
    verbose_bytes("flagger");

    statue_mark_file_start();
    billboard_mark_file_start();
    if ((s = open_track_file("billboards"))) {
        billboard_read(s);
        file_close(s);
    }
    verbose_bytes("billboard");

    digest_track_file(&digest, "statues");
    if ((s = open_track_file("statues"))) {
        statue_read(s);
        file_close(s);
    }
    verbose_bytes("statue");

    snprintf(path, sizeof path, "@%s/lighting", dir);
    lighting_load(path);
    snprintf(path, sizeof path, "@%s/map.png", dir);
    g_map_texture = tex_load(path);
    statue_grid_rebuild();
    if (g_editor_enabled)
        editor_init(g_terrain);
    digest_shapes(&digest);
    ripemd160_final(&digest);
    memcpy(g_track_hash, digest.digest, sizeof g_track_hash);
    return 1;
}

void track_free()
{
    kora_log("Deallocating track\n");
    if (g_editor_enabled)
        editor_free();
    lists_free();
    terrain_free(g_terrain);
    kora_log("Finished deallocating track\n");
}
