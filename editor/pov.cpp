// POV-Ray export: the statues' meshes and their union, the billboards as macro
// calls, the ground as a height field over its own height image.
#include "editor/pov.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "assets/file.h"
#include "assets/mem.h"
#include "assets/model.h"
#include "assets/msg.h"
#include "assets/path.h"
#include "terrain/billboard.h"
#include "terrain/statue.h"
#include "terrain/terrain.h"
#include "terrain/track_files.h"

static const char POV_FILE[] = "track.pov";
// POV-Ray's parser refuses longer identifiers and strings.
constexpr int POV_TOKEN_MAX = 255;
// Room for the longest file name a track file can give, and more.
constexpr int POV_IDENT_BUFFER = 2048;
// Model identifiers start with this: POV-Ray's keywords are all lower case,
// so a model named like one ("box.zm") still gets an identifier of its own.
static const char POV_MODEL_PREFIX[] = "Model_";

// One declared model: the first statue's model of each name.
struct PovModel {
    const Model *model;
    char ident[POV_TOKEN_MAX + 1];
};

enum { POV_IMAGE_NONE, POV_IMAGE_PNG, POV_IMAGE_PPM };

// A statue texture name as checked once per export.
struct PovTexture {
    const char *name;
    int kind;           // POV_IMAGE_*
};

static struct {
    float min, max;     // the height range of this export
    GrowArray models;   // of PovModel, in first-statue order
    GrowArray textures; // of PovTexture
} s_pov;

// ---------------------------------------------------------------------------
// Identifiers

static int is_ascii_digit(char c)
{
    return c >= '0' && c <= '9';
}

static int is_ascii_alnum(char c)
{
    return is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

static int is_printable(char c)
{
    return (unsigned char)c >= 0x20 && (unsigned char)c <= 0x7e;
}

// The identifier of a file name into out, cut to size - 1 characters (size >= 2).
static void pov_make_ident(const char *name, char *out, int size)
{
    if (name[0] == '@')
        name++;
    const char *start = strrchr(name, '/');
    if (!start)
        start = name;
    const char *end = strrchr(start, '.');
    if (!end)
        end = start + strlen(start);
    int n = 0;
    if (start < end && is_ascii_digit(*start))
        out[n++] = '_';
    for (const char *p = start; p < end && n < size - 1; p++)
        out[n++] = is_ascii_alnum(*p) ? *p : '_';
    // An empty identifier would not parse.
    if (n == 0)
        out[n++] = '_';
    out[n] = 0;
}

void pov_write_ident(DataStream *s, const char *name)
{
    char ident[POV_IDENT_BUFFER];
    pov_make_ident(name, ident, sizeof ident);
    file_puts(s, ident);
}

static int pov_ident_taken(const char *ident)
{
    for (int i = 0; i < s_pov.models.count; i++)
        if (!strcmp(((const PovModel *)mem_array_at(&s_pov.models, i))->ident, ident))
            return 1;
    // The billboard macros keep their plain names; a model must not take one.
    char macro[POV_IDENT_BUFFER];
    for (int i = BILLBOARD_ROOST_COUNT; i < g_billboards.count; i++) {
        const char *name = billboard_name((const Billboard *)mem_array_at(&g_billboards, i));
        if (!name || !*name)
            continue;
        pov_make_ident(name, macro, sizeof macro);
        if (!strcmp(macro, ident))
            return 1;
    }
    return 0;
}

// The prefixed identifier of a model name, with "_2", "_3", ... added until
// it is one no other declaration uses.
static void pov_model_ident(const char *name, char *out)
{
    // Room left for the largest suffix within the parser's limit.
    char stem[POV_TOKEN_MAX - 11];
    const int prefix = (int)sizeof POV_MODEL_PREFIX - 1;
    memcpy(stem, POV_MODEL_PREFIX, prefix);
    pov_make_ident(name, stem + prefix, (int)sizeof stem - prefix);
    snprintf(out, POV_TOKEN_MAX + 1, "%s", stem);
    for (int k = 2; pov_ident_taken(out); k++)
        snprintf(out, POV_TOKEN_MAX + 1, "%s_%d", stem, k);
}

// ---------------------------------------------------------------------------
// Statues

static int pov_part_has_mesh(const Model *part)
{
    return part->vertex_count > 0 && part->triangle_count > 0;
}

static int pov_mesh_parts(const Model *model)
{
    int n = 0;
    for (const Model *p = model; p; p = p->next)
        n += pov_part_has_mesh(p);
    return n;
}

// The declared model of a statue; NULL for a statue with no model or a model
// with nothing to draw.
static const PovModel *pov_find_model(const Statue *st)
{
    if (!st->model || !pov_mesh_parts(st->model))
        return NULL;
    const char *name = model_name(st->model);
    for (int i = 0; i < s_pov.models.count; i++) {
        const PovModel *m = (const PovModel *)mem_array_at(&s_pov.models, i);
        if (!strcmp(model_name(m->model), name))
            return m;
    }
    return NULL;
}

static void pov_collect_models()
{
    for (int i = 0; i < g_statues.count; i++) {
        const Statue *st = (const Statue *)mem_array_at(&g_statues, i);
        if (!st->model || !pov_mesh_parts(st->model) || pov_find_model(st))
            continue;
        PovModel m = {};
        m.model = st->model;
        pov_model_ident(model_name(st->model), m.ident);
        mem_array_push(&s_pov.models, &m);
    }
}

// One model's parts that have a mesh: a lone mesh2, several as one union.
static void pov_write_model(DataStream *s, const PovModel *m)
{
    int parts = pov_mesh_parts(m->model);
    file_printf(s, "#declare %s = ", m->ident);
    if (parts > 1)
        file_puts(s, "union {\n");
    for (const Model *p = m->model; p; p = p->next)
        if (pov_part_has_mesh(p))
            model_write_pov_mesh2(p, s);
    if (parts > 1)
        file_puts(s, "}\n");
}

// The file name POV-Ray reads for a texture name: without the texture
// manager's leading '!' and the data-file '@'.
static const char *pov_texture_file(const char *name)
{
    if (name[0] == '!')
        name++;
    return name[0] == '@' ? name + 1 : name;
}

// 1 when the name can stand between quotes in a POV-Ray string and be opened.
static int pov_texture_name_ok(const char *name)
{
    for (const char *p = name; *p; p++)
        if (*p == '"' || *p == '\\' || !is_printable(*p))
            return 0;
    const char *opened = name[0] == '!' ? name + 1 : name;
    return strlen(pov_texture_file(name)) <= POV_TOKEN_MAX && path_name_is_safe(opened);
}

// The image kind of a texture by its content; only a loose file (not gzip, not
// an archive member) is one POV-Ray can read.
static int pov_sniff_image(const char *name)
{
    static const unsigned char PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    DataStream *f = file_open(name[0] == '!' ? name + 1 : name, "rb");
    if (!f)
        return POV_IMAGE_NONE;
    unsigned char head[8] = {};
    int n = file_read(f, head, sizeof head);
    int loose = !f->gzip && f->base == 0;
    file_close(f);
    if (!loose)
        return POV_IMAGE_NONE;
    if (n == 8 && !memcmp(head, PNG_SIGNATURE, 8))
        return POV_IMAGE_PNG;
    int blank = head[2] == ' ' || head[2] == '\t' || head[2] == '\n' || head[2] == '\r';
    if (n >= 3 && head[0] == 'P' && (head[1] == '3' || head[1] == '6') && blank)
        return POV_IMAGE_PPM;
    return POV_IMAGE_NONE;
}

// The name with every byte outside printable ASCII shown as '?'.
static void pov_printable(const char *name, char *out, int size)
{
    int n = 0;
    for (; name[n] && n < size - 1; n++)
        out[n] = is_printable(name[n]) ? name[n] : '?';
    out[n] = 0;
}

// The image kind of a statue texture, checked and reported once per name.
static int pov_texture_kind(const char *name)
{
    for (int i = 0; i < s_pov.textures.count; i++) {
        const PovTexture *t = (const PovTexture *)mem_array_at(&s_pov.textures, i);
        if (!strcmp(t->name, name))
            return t->kind;
    }
    PovTexture t = {name, POV_IMAGE_NONE};
    char shown[100];
    pov_printable(name, shown, sizeof shown);
    if (!pov_texture_name_ok(name))
        msg_printf("Texture '%s' left out of '%s': unusable name", shown, POV_FILE);
    else if (!(t.kind = pov_sniff_image(name)))
        msg_printf("Texture '%s' left out of '%s': not PNG or PPM", shown, POV_FILE);
    mem_array_push(&s_pov.textures, &t);
    return t.kind;
}

static void pov_write_statue(DataStream *s, const Statue *st, const PovModel *m)
{
    file_printf(s, "\tobject {\n\t\t%s\n", m->ident);
    const char *texture = statue_texture_name(st);
    int kind = texture && *texture ? pov_texture_kind(texture) : POV_IMAGE_NONE;
    if (kind)
        file_printf(s, "\t\ttexture { uv_mapping pigment { image_map { %s \"%s\"} } scale <1,-1,1> }\n",
                    kind == POV_IMAGE_PPM ? "ppm" : "png", pov_texture_file(texture));
    const float *r = st->rotation;
    file_printf(s, "\t\tmatrix <%f,%f,%f,%f,%f,%f,%f,%f,%f,0,0,0>\n", r[0], r[3], r[6], r[1], r[4],
                r[7], r[2], r[5], r[8]);
    file_printf(s, "\t\ttranslate <%f,%f,%f>\n", st->pos[0], st->pos[1], st->pos[2]);
    file_puts(s, "\t}\n");
}

static void pov_write_statues(DataStream *s)
{
    if (!g_statues.count)
        return;
    for (int i = 0; i < s_pov.models.count; i++)
        pov_write_model(s, (const PovModel *)mem_array_at(&s_pov.models, i));
    file_puts(s, "#declare statues = union {\n");
    for (int i = 0; i < g_statues.count; i++) {
        const Statue *st = (const Statue *)mem_array_at(&g_statues, i);
        if (const PovModel *m = pov_find_model(st))
            pov_write_statue(s, st, m);
    }
    file_puts(s, "}\n");
}

// ---------------------------------------------------------------------------
// Billboards and ground

static void pov_write_billboards(DataStream *s)
{
    file_puts(s, "#declare billboards = union {\n");
    // The roost particles' sprites come first; they are never part of the scene.
    for (int i = BILLBOARD_ROOST_COUNT; i < g_billboards.count; i++) {
        const Billboard *b = (const Billboard *)mem_array_at(&g_billboards, i);
        const char *name = billboard_name(b);
        if (!name || !*name)
            continue;
        file_puts(s, "object {\n\t");
        pov_write_ident(s, name);
        file_printf(s, "()\n\ttranslate <%f,%f,%f>\n", b->pos[0], b->pos[1], b->pos[2]);
        file_puts(s, "}\n");
    }
    file_puts(s, "}\n");
}

static void pov_write_ground(DataStream *s)
{
    float size = g_terrain->size;
    file_puts(s, "#declare ground = ");
    file_printf(s, "height_field {\n\tpng \"%s\"\n", POV_HEIGHT_IMAGE);
    file_printf(s, "\tscale <1, 1, -1>\n\ttranslate <0, 0, 1>\n\tscale <%f,%f,%f>\n", size,
                s_pov.max - s_pov.min, size);
    file_printf(s, "\ttranslate <0,%f,0>\n}\n", s_pov.min);
}

// Both files go in place together or not at all, so an export never pairs
// a scene with another export's height image.
enum { POV_SAVE_SCENE, POV_SAVE_HEIGHTS, POV_SAVE_FILES };

static int pov_save()
{
    char dir[1024];
    if (!g_track_dir || snprintf(dir, sizeof dir, "@%s", g_track_dir) >= (int)sizeof dir) {
        msg_printf("Can't open '%s'\n", POV_FILE);
        return 0;
    }
    TrackFileSet set = {dir, POV_SAVE_FILES, {POV_FILE, POV_HEIGHT_IMAGE}, {}, 0};
    int failed = track_file_set_open(&set);
    if (failed >= 0) {
        msg_printf("Can't open '%s'\n", set.names[failed]);
        return 0;
    }
    DataStream *scene = set.files[POV_SAVE_SCENE];
    pov_write_statues(scene);
    pov_write_billboards(scene);
    pov_write_ground(scene);
    failed = scene->failed || !file_flush(scene) ? POV_SAVE_SCENE : -1;
    if (failed < 0 && !terrain_write_height_png(g_terrain, set.files[POV_SAVE_HEIGHTS]->temp_path,
                                                s_pov.min, s_pov.max))
        failed = POV_SAVE_HEIGHTS;
    if (failed >= 0) {
        track_file_set_discard(&set);
    } else {
        static const int ORDER[POV_SAVE_FILES] = {POV_SAVE_HEIGHTS, POV_SAVE_SCENE};
        failed = track_file_set_commit(&set, ORDER, POV_SAVE_FILES);
    }
    if (failed >= 0)
        msg_printf("Can't write '%s'\n", set.names[failed]);
    return failed < 0;
}

int pov_export()
{
    if (!g_terrain || !g_terrain->heights) {
        msg_printf("Can't open '%s'\n", POV_FILE);
        return 0;
    }
    // From the heights as they are now, saved or not.
    terrain_height_range(g_terrain, &s_pov.min, &s_pov.max);
    mem_array_init(&s_pov.models, sizeof(PovModel));
    mem_array_init(&s_pov.textures, sizeof(PovTexture));
    pov_collect_models();
    int ok = pov_save();
    mem_array_free(&s_pov.models);
    mem_array_free(&s_pov.textures);
    return ok;
}
