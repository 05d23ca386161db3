// The bike's part models, skins, maps, shapes and number plate.
#include "sim/bike_parts.h"

#include <GL/gl.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "assets/catalog.h"
#include "assets/glcaps.h"
#include "assets/mem.h"
#include "assets/model.h"
#include "assets/msg.h"
#include "assets/path.h"
#include "assets/tex.h"
#include "sim/bike.h"
#include "terrain/shape.h"

namespace {

// The size includes the closing zero byte, so an empty string still gets a block of one byte. The
// caller owns the block and releases it with free().
char *copy_string(const std::string &s)
{
    char *out = (char *)mem_alloc(s.size() + 1);
    memcpy(out, s.c_str(), s.size() + 1);
    return out;
}

// Models of a group, in load order, with their warn flags.
struct PartSlot {
    // Address of the pointer inside the Bike, so loading a slot stores the model straight into the
    // bike.
    Model **model;
    const char *name;
    // 0 marks a part whose failure to load goes unreported, such as the rider plate; 1 prints a
    // warning line.
    int warn;
};

// One skin group: its skin, the model's skin name, its parts, and the part
// whose absence sends the group back to the model's skin set.
struct SkinGroup {
    BikeSkin *skin;
    const char *model_skin;
    PartSlot parts[6];
    // Number of slots of parts in use; the loaders stop here, and the slots after it are left
    // null.
    int count;
};

// Ties each skin of the bike to the parts drawn with it. The order is bike, wheels, rider, head,
// and the given names in bike_load_resources are indexed in the same order, so both must change
// together. The groups hold pointers into the bike and the model and are only good while those
// stay in place.
void make_groups(Bike *w, const BikeModel *m, SkinGroup out[4])
{
    out[0] = {&w->bike_skin, m->bike_skin,
              {{&w->frame_model, m->frame_model, 1},
               {&w->side_plates_model, m->side_plates_model, 1},
               {&w->fork_upper_model, m->fork_upper_model, 1},
               {&w->front_plate_model, m->front_plate_model, 1},
               {&w->fork_lower_model, m->fork_lower_model, 1},
               {&w->swingarm_model, m->swingarm_model, 1}},
              6};
    out[1] = {&w->wheels_skin, m->wheels_skin,
              {{&w->front_wheel_model, m->front_wheel_model, 1},
               {&w->rear_wheel_model, m->rear_wheel_model, 1}},
              2};
    out[2] = {&w->rider_skin, m->rider_skin,
              {{&w->rider_plate_model, m->rider_plate_model, 0},
               {&w->rider_body_model, m->rider_body_model, 1},
               {&w->rider_body_fp_model, m->rider_body_fp_model, 0}},
              3};
    out[3] = {&w->head_skin, m->head_skin, {{&w->head_model, m->head_model, 1}}, 1};
}

// Picks variants by the skin name the group holds at this moment, so that name must be settled
// first. A second call overwrites every part pointer of the group, including parts that had
// loaded.
void load_group_models(SkinGroup *g)
{
    for (int i = 0; i < g->count; i++)
        *g->parts[i].model = bike_load_part_model(g->parts[i].name, g->skin->name, g->parts[i].warn);
}

// A group falls back to the model's skin set when its texture or a part it
// cannot be drawn without is missing.
int group_incomplete(const Bike *b, const SkinGroup *g)
{
    if (!g->skin->texture)
        return 1;
    if (g->skin == &b->bike_skin)
        return !b->frame_model;
    if (g->skin == &b->wheels_skin)
        return !b->front_wheel_model || !b->rear_wheel_model;
    if (g->skin == &b->rider_skin)
        return !b->rider_body_model;
    return !b->head_model;
}

// Looks for maps under the skin's own name first, then under a shared name. With model skin
// "@crf250.png" and skin "@crf250-red-team.png" the shared name is "@crf250-red.foo"; when the
// skin selects no variant, it is the model's skin itself.
void load_maps(SkinGroup *g)
{
    BikeSkin *s = g->skin;
    if (!s->name)
        return;
    // The ending ".foo" is never opened: load_companion needs an extension to cut off and puts the
    // map endings in its place.
    char *second = bike_skin_variant_name(g->model_skin, s->name, ".foo");
    const char *other = second ? second : g->model_skin;
    s->normal_map = bike_load_normal_map(s->name, other);
    s->specular_map = bike_load_specular_map(s->name, other);
    free(second);
}

void load_shapes(Bike *b, const BikeModel *m)
{
    Shape **const targets[7] = {&b->frame_shape,       &b->fork_upper_shape, &b->fork_lower_shape,
                                &b->swingarm_shape,    &b->rider_shape,      &b->front_wheel_shape,
                                &b->rear_wheel_shape};
    const char *const names[7] = {m->frame_shape,    m->fork_upper_shape, m->fork_lower_shape,
                                  m->swingarm_shape, m->rider_shape,      m->front_wheel_shape,
                                  m->rear_wheel_shape};
    for (int i = 0; i < 7; i++)
        *targets[i] = names[i] ? shape_instance(names[i]) : nullptr;
}

void make_plate(Bike *b, const char *number)
{
    const char *text = number ? number : "";
    // Cuts a longer number to BIKE_NUMBER_MAX characters; the closing zero then needs one more
    // byte in b->number.
    size_t n = strnlen(text, BIKE_NUMBER_MAX);
    memcpy(b->number, text, n);
    b->number[n] = 0;
    // The growth of the counter across the call is the plate's share, kept so that
    // bike_free_resources can subtract the same amount.
    int64_t before = g_tex_bytes;
    b->plate_texture = tex_create_text(b->number, 128, 128);
    b->plate_texture_bytes = g_tex_bytes - before;
}

// The first companion of a name that loads: its extension replaced by each
// of the three endings in turn.
unsigned load_companion(const char *name, const char *const endings[3])
{
    const char *dot = name ? strrchr(name, '.') : nullptr;
    if (!dot)
        return 0;
    for (int i = 0; i < 3; i++) {
        // The tail passed is the name's own ending, so the replacement always matches: "@a.png"
        // with "_norm.seq" gives "@a_norm.seq".
        char *candidate = bike_replace_suffix(name, dot, endings[i]);
        unsigned t = candidate ? tex_load(candidate) : 0;
        free(candidate);
        if (t)
            return t;
    }
    return 0;
}

unsigned load_map(const char *skin, const char *second, const char *const endings[3], int units)
{
    // The unit count matters only with fragment shaders; without them the maps are looked up
    // whatever the count.
    if (g_gl_has_fragment_shader && g_gl_texture_units < units)
        return 0;
    unsigned t = load_companion(skin, endings);
    return t ? t : load_companion(second, endings);
}

} // namespace

// Returns the caller's own pointer, not a copy, which is why the accepted names are interned
// before the bike keeps them. The catalogue is asked without the leading '@'.
const char *bike_skin_accept(const char *name)
{
    if (!name || name[0] != '@' || strstr(name, "..") || !path_name_is_safe(name))
        return nullptr;
    int gzip = 0;
    return catalog_find(name + 1, &gzip) ? name : nullptr;
}

void bike_load_resources(Bike *b, const BikeModel *m, const char *number, const char *rider_skin,
                         const char *head_skin, const char *bike_skin, const char *wheels_skin)
{
    load_shapes(b, m);
    SkinGroup groups[4];
    make_groups(b, m, groups);
    // Group order, which differs from the parameter order: the rider and head skins come first in
    // the parameters but last here.
    const char *given[4] = {bike_skin_accept(bike_skin), bike_skin_accept(wheels_skin),
                            bike_skin_accept(rider_skin), bike_skin_accept(head_skin)};
    if (!glcaps_have_context()) {
        // Nothing to draw with: keep the names the bike would be drawn by.
        for (int i = 0; i < 4; i++)
            groups[i].skin->name = mem_intern(given[i] ? given[i] : groups[i].model_skin);
        make_plate(b, number);
        return;
    }
    // A missing or refused name leaves the texture at 0, which makes group_incomplete send that
    // group to the model's own skin below.
    for (int i = 0; i < 4; i++) {
        BikeSkin *s = groups[i].skin;
        s->name = given[i] ? mem_intern(given[i]) : nullptr;
        s->texture = s->name ? tex_load(s->name) : 0;
    }
    for (SkinGroup &g : groups)
        load_group_models(&g);
    // The fallback swaps the whole group, so a skin's texture is never mixed with parts chosen for
    // another skin. If a wheel variant is missing, both wheels and their texture are loaded again
    // under the model's skin name.
    for (SkinGroup &g : groups) {
        if (!group_incomplete(b, &g))
            continue;
        g.skin->name = mem_intern(g.model_skin);
        g.skin->texture = tex_load(g.skin->name);
        load_group_models(&g);
    }
    make_plate(b, number);
    // Must follow the fallback, since the maps are searched by the skin name that was finally
    // chosen.
    for (SkinGroup &g : groups)
        load_maps(&g);
}

// Leaves the part models and skin textures alone. Pointers and the plate's texture name are
// cleared, so a second call finds nothing to release.
void bike_free_resources(Bike *b)
{
    Shape **const shapes[7] = {&b->frame_shape,    &b->fork_upper_shape, &b->fork_lower_shape,
                               &b->swingarm_shape, &b->rider_shape,      &b->front_wheel_shape,
                               &b->rear_wheel_shape};
    for (Shape **s : shapes) {
        free(*s);
        *s = nullptr;
    }
    if (b->plate_texture && glcaps_have_context()) {
        glDeleteTextures(1, &b->plate_texture);
        // What the plate added when it was made: the texture manager has no
        // release call for a texture outside its caches.
        g_tex_bytes -= b->plate_texture_bytes;
    }
    b->plate_texture = 0;
    b->plate_texture_bytes = 0;
}

char *bike_replace_suffix(const char *name, const char *tail, const char *suffix)
{
    size_t n = strlen(name), t = strlen(tail);
    // The length test comes first, because a tail longer than the name would put the comparison
    // before the start of the string.
    if (t > n || memcmp(name + n - t, tail, t) != 0)
        return nullptr;
    return copy_string(std::string(name, n - t) + suffix);
}

char *bike_skin_variant_name(const char *model_name, const char *skin_name, const char *suffix)
{
    if (!model_name || !skin_name)
        return nullptr;
    const char *dot = strrchr(model_name, '.');
    // A slash after the last dot means the dot belongs to a folder name, so the model name has no
    // extension.
    if (!dot || strchr(dot, '/'))
        return nullptr;
    const char *slash = strrchr(skin_name, '/');
    // Only the file name is searched, so dashes in folders don't count:
    // "@my-skins/crf250-red-team.png" gives "-red".
    const char *file = slash ? slash + 1 : skin_name;
    const char *first = strchr(file, '-');
    const char *second = first ? strchr(first + 1, '-') : nullptr;
    if (!second)
        return nullptr;
    std::string out(model_name, (size_t)(dot - model_name));
    // Copies from the first dash up to, but not including, the second. Two dashes in a row add a
    // lone "-".
    out.append(first, (size_t)(second - first));
    out += suffix;
    return copy_string(out);
}

// Once the skin selects a variant, the plain model is not tried here: a missing variant gives
// NULL, and group_incomplete decides whether the group falls back.
Model *bike_load_part_model(const char *model_name, const char *skin_name, int warn)
{
    if (!model_name)
        return nullptr;
    char *variant = skin_name ? bike_skin_variant_name(model_name, skin_name, ".zm") : nullptr;
    if (!variant) {
        Model *m = model_load(model_name);
        if (!m && warn)
            msg_printf("Warning: Can't load %.900s", model_name);
        return m;
    }
    Model *m = model_load(variant);
    const char *slash = strrchr(skin_name, '/');
    if (!m && slash) {
        // The skin's own folder may hold its variant.
        const char *vslash = strrchr(variant, '/');
        // Strips the variant's folder, or just its '@', before the skin's folder goes in front.
        // For "@crf250_frame.zm" and "@skins/crf250-red-team.png", "@crf250_frame-red.zm" is tried
        // first, then "@skins/crf250_frame-red.zm".
        const char *file = vslash ? vslash + 1 : variant[0] == '@' ? variant + 1 : variant;
        std::string there = std::string(skin_name, (size_t)(slash + 1 - skin_name)) + file;
        m = model_load(there.c_str());
        if (!m && warn)
            msg_printf("Warning: Can't load %.450s or %.450s", variant, there.c_str());
    } else if (!m && warn) {
        msg_printf("Warning: Can't load %.900s", variant);
    }
    // Freed only now because the warnings above still print it.
    free(variant);
    return m;
}

// All three endings of the skin's name come before any of the second name's:
// "@crf250-red-team_norm.ppm" is tried before "@crf250-red_norm.seq".
unsigned bike_load_normal_map(const char *skin_name, const char *second_name)
{
    static const char *const endings[3] = {"_norm.seq", "_norm.png", "_norm.ppm"};
    return load_map(skin_name, second_name, endings, 2);
}

// Needs one texture unit more than the normal map, so with shaders and exactly two units the
// normal map can load while this returns 0.
unsigned bike_load_specular_map(const char *skin_name, const char *second_name)
{
    static const char *const endings[3] = {"_spec.seq", "_spec.png", "_spec.ppm"};
    return load_map(skin_name, second_name, endings, 3);
}
