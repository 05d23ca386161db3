// Ground tile materials: the "tileinfo" and "texturelist" parsers and the
// transition codes derived from the tiles' image names.
#include "terrain/tile.h"

#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "assets/file.h"
#include "assets/mem.h"
#include "assets/msg.h"
#include "assets/tex.h"
#include "terrain/terrain.h"
#include "terrain/track_files.h"

// Builds a terrain's ground materials from text. Both parsers fill one scratch TileMaterial, and
// material_store appends it to the parallel per-tile arrays of the Terrain, indexed by tile_count.
// Bad parameters are reported and skipped or replaced, so the parse itself goes on. Transition
// codes come last, in finish_tiles, because an image name may refer to a tile defined further
// down. The render method must be set before parsing, since track_load_image picks pixels or a
// texture by it.
constexpr float KEY_MIN = 1.0f / 1048576.0f; // 2^-20
constexpr float TICK = 1.0f / 128.0f;        // one simulation step

// The angles are pi/2 and pi/16 radians. Values are in stored units, so the alpha fade of -2 per
// step is what "fade_a=-256" would give.
void tile_roost_defaults(RoostType *r)
{
    *r = RoostType{};
    r->texture = tex_load(TILE_ROOST_TEXTURE);
    r->count = 10.0f;
    r->dig = 1.0f;
    r->slip_threshold = 4.0f;
    r->slow_angle = 1.5707963267948966f;
    r->fast_angle = 0.19634954084936207f;
    r->slow_speed = 0.0f;
    r->fast_speed = 64.0f;
    r->size = 0.25f;
    r->grow = 4.0f;
    r->drag = 0.5f;
    r->vscale = 1.0f;
    r->randomize = 15.0f;
    r->color[0] = r->color[1] = r->color[2] = r->color[3] = 255;
    r->fade[3] = -2;
}

// Pointers are dropped without freeing, because after material_store the Terrain holds the same
// pixels.
static void material_reset(TileMaterial *m)
{
    m->texture = 0;
    m->pixels = NULL;
    m->width = m->height = 0;
    for (int i = 0; i < TILE_POINT_MAX; i++) {
        m->friction_coef[i] = 1.0f;
        m->friction_key[i] = 0.0f;
        m->roll_coef[i][0] = 5.0f;
        m->roll_coef[i][1] = 15.0f;
        m->roll_key[i] = 0.0f;
    }
    // Point 0 gets key 1 although the counts are 0, so a tile with no friction or roll_resist line
    // still carries one usable point. The first such line overwrites it.
    m->friction_key[0] = 1.0f;
    m->roll_key[0] = 1.0f;
    m->friction_count = m->roll_count = m->roost_count = 0;
    for (int i = 0; i < TILE_ROOST_MAX; i++)
        tile_roost_defaults(&m->roost[i]);
    m->name = "";
}

// The image name kept for the transition codes: no leading '@' and no folder.
// The slash goes too: kept with it, the second material of "tiles/a-b-0011"
// could never match "/b.png", and every transition in a folder would be -256.
static const char *kept_name(const char *name)
{
    if (name[0] == '@')
        name++;
    const char *slash = strrchr(name, '/');
    // Interned because the argument lies in a parser's stack buffer, while tile_names keeps the
    // pointer after the parse.
    return mem_intern(slash ? slash + 1 : name);
}

// Loads a tile image by the render method; the name is kept whatever happens.
static void material_image(Terrain *t, TileMaterial *m, const char *name)
{
    m->name = kept_name(name);
    track_load_image(t, name, &m->pixels, &m->width, &m->height, &m->texture);
}

// Insertion by swapping each position with every later point of smaller key.
static void sort_points(float *keys, float *coefs, int stride, int n)
{
    for (int i = 0; i < n; i++)
        for (int j = i + 1; j < n; j++)
            if (keys[j] < keys[i]) {
                float k = keys[i];
                keys[i] = keys[j];
                keys[j] = k;
                for (int c = 0; c < stride; c++) {
                    float v = coefs[i * stride + c];
                    coefs[i * stride + c] = coefs[j * stride + c];
                    coefs[j * stride + c] = v;
                }
            }
}

// Only the points in use are sorted; including the rest would bring their zero keys to the front.
// The arrays are then copied whole and the counts are not, so unused entries must hold their reset
// values. There is no bound check here: callers make sure that tile_count is below
// TERRAIN_TILE_MAX.
static void material_store(Terrain *t, TileMaterial *m)
{
    sort_points(m->friction_key, m->friction_coef, 1, m->friction_count);
    sort_points(m->roll_key, &m->roll_coef[0][0], 2, m->roll_count);
    int i = t->tile_count++;
    memcpy(t->friction_coef[i], m->friction_coef, sizeof m->friction_coef);
    memcpy(t->friction_key[i], m->friction_key, sizeof m->friction_key);
    memcpy(t->roll_coef[i], m->roll_coef, sizeof m->roll_coef);
    memcpy(t->roll_key[i], m->roll_key, sizeof m->roll_key);
    memcpy(t->roost_types[i], m->roost, sizeof m->roost);
    t->tile_textures[i] = m->texture;
    t->tile_pixels[i] = m->pixels;
    t->tile_width[i] = m->width;
    t->tile_height[i] = m->height;
    t->tile_names[i] = m->name;
}

// A rejected line uses up no point. A negative coefficient becomes 0, and the key is raised to at
// least KEY_MIN, which keeps a real point distinct from an unused one with key 0.
static void add_friction(TileMaterial *m, const char *arg)
{
    float coef, key;
    if (sscanf(arg, "%f %f", &coef, &key) != 2 || !std::isfinite(coef) || !std::isfinite(key)) {
        msg_add_line("tileinfo warning: bad friction parameters\n");
        return;
    }
    if (m->friction_count >= TILE_POINT_MAX) {
        msg_add_line("tileinfo warning: too many friction points\n");
        return;
    }
    int i = m->friction_count++;
    m->friction_coef[i] = coef > 0.0f ? coef : 0.0f;
    m->friction_key[i] = key >= KEY_MIN ? key : KEY_MIN;
}

// Same rules as add_friction, with two coefficients to a key.
static void add_roll(TileMaterial *m, const char *arg)
{
    float a, b, key;
    if (sscanf(arg, "%f %f %f", &a, &b, &key) != 3 || !std::isfinite(a) || !std::isfinite(b) ||
        !std::isfinite(key)) {
        msg_add_line("tileinfo warning: bad roll_resist parameters\n");
        return;
    }
    if (m->roll_count >= TILE_POINT_MAX) {
        msg_add_line("tileinfo warning: too many roll_resist points\n");
        return;
    }
    int i = m->roll_count++;
    m->roll_coef[i][0] = a > 0.0f ? a : 0.0f;
    m->roll_coef[i][1] = b > 0.0f ? b : 0.0f;
    m->roll_key[i] = key >= KEY_MIN ? key : KEY_MIN;
}

enum RoostField { RF_FLOAT, RF_COLOR, RF_FADE, RF_SPLASH, RF_TEXTURE };

struct RoostParam {
    const char *name;
    RoostField kind;
    int offset; // byte offset of the float field, or the channel index
};

// The key in the file is the field's own name. The field must be a float, because roost_param
// writes through the offset as one.
#define RP_FLOAT(f) {#f, RF_FLOAT, (int)offsetof(RoostType, f)}
static const RoostParam ROOST_PARAMS[] = {
    {"texture", RF_TEXTURE, 0},  {"splash", RF_SPLASH, 0}, RP_FLOAT(count),
    RP_FLOAT(dig),               RP_FLOAT(slip_threshold), RP_FLOAT(slow_angle),
    RP_FLOAT(fast_angle),        RP_FLOAT(slow_speed),     RP_FLOAT(fast_speed),
    RP_FLOAT(size),              RP_FLOAT(grow),           RP_FLOAT(drag),
    RP_FLOAT(vscale),            RP_FLOAT(randomize),      {"r", RF_COLOR, 0},
    {"g", RF_COLOR, 1},          {"b", RF_COLOR, 2},       {"a", RF_COLOR, 3},
    {"fade_r", RF_FADE, 0},      {"fade_g", RF_FADE, 1},   {"fade_b", RF_FADE, 2},
    {"fade_a", RF_FADE, 3},
};
#undef RP_FLOAT

// An integer the way a C cast of an in-range float gives it, held to low..high
// so that a byte field never wraps.
static int trunc_clamp(double v, int low, int high)
{
    if (v >= (double)high)
        return high;
    if (v <= (double)low)
        return low;
    return (int)v;
}

static void roost_param(RoostType *r, const char *word)
{
    for (const RoostParam &p : ROOST_PARAMS) {
        size_t n = strlen(p.name);
        // The '=' must follow at once, so "randomize=3" is not taken for "r".
        if (strncmp(word, p.name, n) || word[n] != '=')
            continue;
        const char *value = word + n + 1;
        if (p.kind == RF_TEXTURE) {
            r->texture = track_load_texture(value);
            return;
        }
        char *end;
        double v = strtod(value, &end);
        int good = end != value && std::isfinite(v);
        // An unreadable number is stored as 0 with a warning; the default is not kept. For splash
        // it silently means off.
        if (!good)
            v = 0.0;
        if (p.kind == RF_SPLASH) {
            if (v != 0.0)
                r->type = 2;
            return;
        }
        if (!good)
            msg_printf("tileinfo warning: bad %s\n", p.name);
        // Fades are given per second and stored per step, cut toward zero: -256 becomes -2, while
        // 100 gives 0.78 and so 0.
        if (p.kind == RF_FLOAT)
            *(float *)((char *)r + p.offset) = (float)v;
        else if (p.kind == RF_COLOR)
            r->color[p.offset] = (uint8_t)trunc_clamp(v, 0, 255);
        else
            r->fade[p.offset] = (int8_t)trunc_clamp(v * TICK, INT8_MIN, INT8_MAX);
        return;
    }
    msg_printf("tileinfo warning: unknown roost parameter '%.40s'\n", word);
}

// Cuts the argument into words at blanks; double quotes keep blanks in a word.
static void add_roost(TileMaterial *m, const char *arg)
{
    if (m->roost_count >= TILE_ROOST_MAX) {
        msg_add_line("tileinfo warning: too many roost types\n");
        return;
    }
    RoostType *r = &m->roost[m->roost_count++];
    // Set before the words are read, so that a nonzero splash can still change it to 2.
    r->type = 1;
    char word[1024];
    const char *p = arg;
    for (;;) {
        while (*p == ' ' || *p == '\t')
            p++;
        if (!*p)
            break;
        size_t n = 0;
        int quoted = 0;
        // The quotes themselves are dropped: texture="my dust.png" count=5 gives the words
        // texture=my dust.png and count=5. An unclosed quote runs to the end of the line, and
        // characters past 1023 in a word are discarded.
        for (; *p && (quoted || (*p != ' ' && *p != '\t')); p++) {
            if (*p == '"')
                quoted = !quoted;
            else if (n + 1 < sizeof word)
                word[n++] = *p;
        }
        word[n] = '\0';
        roost_param(r, word);
    }
}

// A name whose first part matches no tile makes the tile its own base with mask 0: tile 3 gets 3
// << 16 | 3 << 8. The code -256 is stored as it is.
static void set_transitions(Terrain *t)
{
    for (int i = 0; i < t->tile_count; i++) {
        int code = tileinfo_transition_code(t->tile_names[i], t->tile_names, t->tile_count);
        t->tile_transition[i] = code == -1 ? (i << 16 | i << 8) : code;
    }
}

static void finish_tiles(Terrain *t, TileMaterial *m)
{
    // Every tilemap byte needs a material: a file without tiles gets a plain one.
    if (t->tile_count == 0) {
        msg_add_line("tileinfo warning: no tiles defined\n");
        material_reset(m);
        material_store(t, m);
    }
    set_transitions(t);
}

// Settings gather in the scratch material until "addtile" stores it and starts afresh, so lines
// after the last "addtile" define no tile. Reading stops once the table is full.
int tileinfo_parse(Terrain *t, DataStream *s)
{
    TileMaterial m;
    material_reset(&m);
    t->tile_count = 0;
    char line[1024];
    while (t->tile_count < TERRAIN_TILE_MAX && file_gets(s, line, sizeof line)) {
        char *arg;
        char *key = track_files_split_line(line, &arg, 1);
        if (!key)
            continue;
        if (!strcmp(key, "texture"))
            material_image(t, &m, arg);
        else if (!strcmp(key, "friction"))
            add_friction(&m, arg);
        else if (!strcmp(key, "roll_resist"))
            add_roll(&m, arg);
        else if (!strcmp(key, "roost"))
            add_roost(&m, arg);
        else if (!strcmp(key, "addtile")) {
            material_store(t, &m);
            material_reset(&m);
        } else
            msg_printf("tileinfo warning: Unknown identifier '%.950s'\n", key);
    }
    finish_tiles(t, &m);
    return 1;
}

// One tile to a line: three optional numbers (friction, then two roll coefficients), then the
// image name. The single points keep key 1 from material_reset.
int tileinfo_parse_texturelist(Terrain *t, DataStream *s)
{
    TileMaterial m;
    t->tile_count = 0;
    char line[1023];
    while (t->tile_count < TERRAIN_TILE_MAX && file_gets(s, line, sizeof line)) {
        char *p = line;
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
            p++;
        if (!*p)
            continue;
        float f = 1.0f, a = 5.0f, b = 15.0f;
        int used = 0;
        // %n is not counted in the result, hence 3. For "0.9 4 12 dirt.png" it gives 9, the offset
        // of the name.
        if (sscanf(p, "%f %f %f %n", &f, &a, &b, &used) == 3 && used > 0 && std::isfinite(f) &&
            std::isfinite(a) && std::isfinite(b))
            p += used;
        else
            f = 1.0f, a = 5.0f, b = 15.0f;
        p[strcspn(p, "\r\n")] = '\0';
        char name[1100];
        snprintf(name, sizeof name, "@%s", p);
        material_reset(&m);
        material_image(t, &m, name);
        m.friction_coef[0] = f;
        m.roll_coef[0][0] = a;
        m.roll_coef[0][1] = b;
        m.friction_count = m.roll_count = 1;
        m.roost[0].type = 1;
        m.roost_count = 1;
        material_store(t, &m);
    }
    finish_tiles(t, &m);
    return 1;
}

// The first tile whose kept name is exactly `part` followed by '.'.
static int find_tile(const char *part, size_t n, const char *const *names, int count)
{
    for (int i = 0; i < count; i++)
        if (names[i] && !strncmp(names[i], part, n) && names[i][n] == '.')
            return i;
    return -1;
}

// Packs base tile, second tile and a four-bit mask. With "grass.png" as tile 0 and "dirt.png" as
// tile 1, "dirt-grass-0110.png" gives 1 << 16 | 0 << 8 | 6 = 65542. Returns -1 when the first part
// names no tile, and -256 when it does but no second tile is found.
int tileinfo_transition_code(const char *name, const char *const *names, int count)
{
    const char *dash = strchr(name, '-');
    // Without a dash the part includes the extension, so a plain "grass.png" looks for
    // "grass.png." and normally ends as -1.
    size_t n = dash ? (size_t)(dash - name) : strlen(name);
    int a = find_tile(name, n, names, count);
    if (a < 0)
        return -1;
    if (!dash)
        return -256;
    const char *rest = dash + 1;
    // A variant of the base tile, such as "dirt-alt2.png", uses the base on both sides with mask
    // 0.
    if (!strncmp(rest, "alt", 3) && rest[3] >= '0' && rest[3] <= '9')
        return a << 16 | a << 8;
    dash = strchr(rest, '-');
    n = dash ? (size_t)(dash - rest) : strlen(rest);
    int b = find_tile(rest, n, names, count);
    if (b < 0)
        return -256;
    int mask = 0;
    if (dash) {
        const char *bits = dash + 1;
        int i = 0;
        // The first digit ends up as the highest bit, so 0011 is 3. Fewer than four binary digits
        // void the mask but keep both tiles.
        for (; i < 4 && (bits[i] == '0' || bits[i] == '1'); i++)
            mask = mask << 1 | (bits[i] - '0');
        if (i < 4)
            mask = 0;
    }
    return a << 16 | b << 8 | mask;
}
