// The track's "lighting" file: sun, ambient light, sky, flares and fog.
#include "terrain/lighting.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "assets/file.h"
#include "assets/glcaps.h"
#include "assets/msg.h"
#include "assets/prefetch.h"
#include "assets/tex.h"
#include "terrain/terrain.h"
#include "terrain/track_files.h"

// Turns a track's text statements into g_lighting and g_flares, line by line. Loading and looking
// ahead share one parser, and a LightingRead tells it where results go and whether textures are
// loaded or merely queued. The look ahead writes to its own records, so it leaves the current
// track's lighting alone. In both passes a texture slot still 0 after parsing stands for "not
// supplied" and gets the default sky. Sun normalisation and GL fog wait until the whole file is
// read, since a later statement can replace an earlier one.
static constexpr float DEFAULT_SUN[3] = {1, 1, 1};
static constexpr float DEFAULT_COLOR[3] = {1, 1, 1};
static constexpr float DEFAULT_AMBIENT[3] = {0.5f, 0.5f, 0.5f};
static constexpr float DEFAULT_GLOBAL[3] = {0.2f, 0.2f, 0.2f};

Lighting g_lighting = {
    {1, 1, 1}, {1, 1, 1}, {0.5f, 0.5f, 0.5f}, {0.2f, 0.2f, 0.2f}, {}, 0, {1, 1, 1, 1}, 0.0f,
};
GrowArray g_flares;

// Entry i of both arrays belongs to Lighting::sky_textures[i], so the three must keep the same
// order.
static const char *const SKY_KEYS[5] = {"sky_n", "sky_e", "sky_s", "sky_w", "sky_u"};
static const char *const SKY_DEFAULTS[5] = {
    "@sky-n.ppm", "@sky-e.ppm", "@sky-s.ppm", "@sky-w.ppm", "@sky-u.ppm",
};
static const char *const SKY_ENV_DEFAULT = "@sky-env.ppm";

static void flare_clear(Flare *f)
{
    memset(f, 0, sizeof *f);
    for (int i = 0; i < FLARE_ELEMENT_MAX; i++) {
        f->element_color[i][0] = f->element_color[i][1] = f->element_color[i][2] = 1.0f;
        f->element_size[i] = 1.0f;
    }
}

// Stores the values of " [ %f %f %f ] " that scan and are finite.
static void read_vector(const char *arg, float out[3])
{
    // Components that fail to scan keep their old value: " [ 2 3" sets the first two and leaves
    // the third. On empty input sscanf returns -1 and the loop does not run.
    float v[3];
    int n = sscanf(arg, " [ %f %f %f ] ", &v[0], &v[1], &v[2]);
    for (int i = 0; i < n && i < 3; i++)
        if (std::isfinite(v[i]))
            out[i] = v[i];
}

// Where a reading goes: the load's, or a look ahead that only queues the
// decodes of the textures named (into its own records, saying nothing).
struct LightingRead {
    Lighting *lighting;
    GrowArray *flares;
    int ahead; // the look ahead, not the load
};

// The load's texture; the look ahead queues the name and answers 1, as if it
// had loaded.
static unsigned read_texture(const LightingRead &r, const char *name)
{
    if (!r.ahead)
        return track_load_texture(name);
    // The name comes straight from the track file, so empty or refused names are not queued. The
    // slot still counts as filled.
    if (name[0] && terrain_name_is_safe(name))
        prefetch_image(name);
    return 1;
}

// One statement; 0 ends the reading (unknown keyword).
static int read_statement(char *line, Flare *building, const LightingRead &r)
{
    char *arg;
    char *key = track_files_split_line(line, &arg, 0);
    if (!key)
        return 1;

    Lighting &l = *r.lighting;
    if (!strcmp(key, "sun_vector"))
        read_vector(arg, l.sun_vector);
    else if (!strcmp(key, "sun_color"))
        read_vector(arg, l.sun_color);
    else if (!strcmp(key, "ambient"))
        read_vector(arg, l.ambient);
    else if (!strcmp(key, "global_ambient"))
        read_vector(arg, l.global_ambient);
    else if (!strcmp(key, "sky_env"))
        l.sky_env = read_texture(r, arg);
    else if (!strcmp(key, "flare_element")) {
        float v[6];
        char name[1024];
        // All seven fields must scan: place (2), colour (3), size and texture name. %s stops at
        // white space, so a name cannot contain blanks. With FLARE_ELEMENT_MAX elements already
        // held, further ones are dropped before their texture is read.
        if (sscanf(arg, " [ %f %f ] [ %f %f %f ] %f %1023s", &v[0], &v[1], &v[2], &v[3], &v[4],
                   &v[5], name) == 7 &&
            track_all_finite(v, 6) && building->element_count < FLARE_ELEMENT_MAX) {
            int e = building->element_count++;
            building->element_place[e][0] = v[0];
            building->element_place[e][1] = v[1];
            memcpy(building->element_color[e], v + 2, sizeof(float) * 3);
            building->element_size[e] = v[5];
            building->element_texture[e] = read_texture(r, name);
        }
    } else if (!strcmp(key, "flare_point") || !strcmp(key, "flare_vector")) {
        // This statement closes a flare: the flare_element lines before it belong to it, and
        // building is then cleared for the next. Elements with no such line after them are
        // discarded.
        read_vector(arg, building->where);
        // Index 6 is the first letter after "flare_": 'v' for a vector, 'p' for a point.
        building->is_vector = key[6] == 'v';
        mem_array_push(r.flares, building);
        flare_clear(building);
    } else if (!strcmp(key, "fog")) {
        float v[4];
        // All or nothing: a partial or non-finite statement changes neither colour nor density.
        // The colour's fourth component is never written here.
        if (sscanf(arg, " [ %f %f %f ] %f ", &v[0], &v[1], &v[2], &v[3]) == 4 && track_all_finite(v, 4)) {
            memcpy(l.fog_color, v, sizeof(float) * 3);
            l.fog_density = v[3];
        }
    } else {
        for (int i = 0; i < 5; i++)
            if (!strcmp(key, SKY_KEYS[i])) {
                l.sky_textures[i] = read_texture(r, arg);
                return 1;
            }
        if (!r.ahead)
            msg_printf("Error reading lighting: Unknown identifier '%.950s'\n", key);
        return 0;
    }
    return 1;
}

// Reads the statements up to the first unknown one.
static void read_statements(DataStream *s, const LightingRead &r)
{
    Flare building;
    flare_clear(&building);
    char line[1024];
    while (file_gets(s, line, sizeof line))
        if (!read_statement(line, &building, r))
            break;
}

void lighting_free()
{
    mem_array_free(&g_flares);
}

void lighting_prefetch(const char *path)
{
    DataStream *s = file_open(path, "rb");
    if (!s)
        return;
    Lighting seen = {};
    GrowArray flares;
    mem_array_init(&flares, sizeof(Flare));
    read_statements(s, {&seen, &flares, 1});
    file_close(s);
    mem_array_free(&flares);
    // Slots named in the file hold read_texture's 1, so just the others queue their default.
    for (int i = 0; i < 5; i++)
        if (!seen.sky_textures[i])
            prefetch_image(SKY_DEFAULTS[i]);
    if (!seen.sky_env)
        prefetch_image(SKY_ENV_DEFAULT);
}

void lighting_load(const char *path)
{
    lighting_free();
    mem_array_init(&g_flares, sizeof(Flare));
    Lighting &l = g_lighting;
    memcpy(l.sun_vector, DEFAULT_SUN, sizeof DEFAULT_SUN);
    memcpy(l.sun_color, DEFAULT_COLOR, sizeof DEFAULT_COLOR);
    memcpy(l.ambient, DEFAULT_AMBIENT, sizeof DEFAULT_AMBIENT);
    memcpy(l.global_ambient, DEFAULT_GLOBAL, sizeof DEFAULT_GLOBAL);
    memset(l.sky_textures, 0, sizeof l.sky_textures);
    l.sky_env = 0;
    l.fog_density = 0.0f;

    DataStream *s = file_open(path, "rb");
    // Returning here leaves g_flares initialised but empty.
    if (!s)
        return;
    read_statements(s, {&l, &g_flares, 0});
    file_close(s);

    // A file without sun_vector still has (1, 1, 1) here, which becomes about 0.577 per component.
    // A length that overflows to infinity leaves the vector as read.
    float len = std::sqrt(l.sun_vector[0] * l.sun_vector[0] + l.sun_vector[1] * l.sun_vector[1] +
                          l.sun_vector[2] * l.sun_vector[2]);
    // A zero sun stays zero: no direct light, no NaN.
    if (len > 0.0f && std::isfinite(len))
        for (int i = 0; i < 3; i++)
            l.sun_vector[i] /= len;
    for (int i = 0; i < 5; i++)
        if (!l.sky_textures[i])
            l.sky_textures[i] = tex_load(SKY_DEFAULTS[i]);
    if (!l.sky_env)
        l.sky_env = tex_load(SKY_ENV_DEFAULT);
    if (glcaps_have_context()) {
        // GL_EXP fades by e^(-density x distance), so the default density 0 gives no fog.
        glFogi(GL_FOG_MODE, GL_EXP);
        glFogf(GL_FOG_DENSITY, l.fog_density);
        glFogfv(GL_FOG_COLOR, l.fog_color);
    }
}
