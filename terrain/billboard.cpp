// Billboards and the "billboards" file.
#include "terrain/billboard.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "assets/file.h"
#include "assets/msg.h"
#include "assets/scan.h"
#include "assets/tex.h"
#include "terrain/terrain.h"
#include "terrain/track_files.h"

// Keeps all billboards in one growing list beside a list of ints that holds two sort entries for
// each of them, and reads and writes the part that belongs to the track's file. Track loading
// calls billboard_init, adds its own sprites, marks the file start and then reads; everything from
// the mark on is what billboard_write considers. An index is a position in the list, so a removal
// shifts the later ones.
GrowArray g_billboards;
GrowArray g_billboard_order;
int g_first_file_billboard;

void billboard_init()
{
    mem_array_free(&g_billboards);
    mem_array_free(&g_billboard_order);
    mem_array_init(&g_billboards, sizeof(Billboard));
    mem_array_init(&g_billboard_order, sizeof(int));
    g_first_file_billboard = 0;
}

void billboard_mark_file_start()
{
    g_first_file_billboard = g_billboards.count;
}

void billboard_free()
{
    mem_array_free(&g_billboards);
    mem_array_free(&g_billboard_order);
    g_first_file_billboard = 0;
}

static int is_hex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// "#rrggbb#name": the tint and the rest of the name; 0 when there is none.
static int parse_tint(const char *name, uint8_t tint[4], const char **rest)
{
    // More than 7 characters means that index 7 can be read; "#ff8000#" just passes and leaves an
    // empty rest.
    if (strlen(name) <= 7 || name[0] != '#' || name[7] != '#')
        return 0;
    for (int i = 1; i <= 6; i++)
        if (!is_hex(name[i]))
            return 0;
    // strtoul stops at the second '#': "#ff8000#sign" gives 0xff8000, so the tint is 255, 128, 0.
    // Alpha is not written and stays the caller's.
    unsigned v = (unsigned)strtoul(name + 1, NULL, 16);
    tint[0] = (uint8_t)(v >> 16);
    tint[1] = (uint8_t)(v >> 8);
    tint[2] = (uint8_t)v;
    *rest = name + 8;
    return 1;
}

int billboard_add(float x, float height_offset, float z, float size, float width,
                  const char *name)
{
    Billboard b = {};
    b.tint[0] = b.tint[1] = b.tint[2] = b.tint[3] = 255;
    if (name) {
        parse_tint(name, b.tint, &name);
        // Opened only when safe; the name is kept either way for saving. A
        // tint alone names no file.
        b.name = mem_intern(name);
        if (name[0] && terrain_name_is_safe(name))
            b.texture = tex_load(name);
    }
    b.pos[0] = x;
    // The ground is sampled once, here. The offset is kept as well because billboard_write saves
    // it instead of pos[1].
    b.pos[1] = terrain_height(g_terrain, x, z) + height_offset;
    b.pos[2] = z;
    b.size = size;
    b.height_offset = height_offset;
    b.width = width;
    int zero = 0;
    // The sort entries go in first, so no billboard enters the list without its pair.
    if (mem_array_push(&g_billboard_order, &zero) && mem_array_push(&g_billboard_order, &zero))
        mem_array_push(&g_billboards, &b);
    return g_billboards.count - 1;
}

int billboard_remove(int index)
{
    if (!mem_array_at(&g_billboards, index))
        return 0;
    mem_array_erase(&g_billboards, index);
    // The sort entries are the scene's scratch, two per billboard.
    mem_array_pop(&g_billboard_order);
    mem_array_pop(&g_billboard_order);
    return 1;
}

int billboard_read(DataStream *s)
{
    static char name[1024];
    int n = 0;
    float v[5];
    while (file_scanf(s, "[ %f %f %f ] %f %f %1023s ", &v[0], &v[1], &v[2], &v[3], &v[4], name) == 6) {
        // A value that is not finite ends the reading; its record and those after it are not
        // added.
        if (!track_all_finite(v, 5))
            break;
        billboard_add(v[0], v[1], v[2], v[3], v[4], name);
        n++;
    }
    return n;
}

const char *billboard_name(const Billboard *b)
{
    if (b->name)
        return b->name;
    return b->texture ? tex_name(b->texture) : NULL;
}

int billboard_write(DataStream *s)
{
    int ok = 1;
    for (int i = g_first_file_billboard; i < g_billboards.count; i++) {
        const Billboard *b = (const Billboard *)mem_array_at(&g_billboards, i);
        const char *name = billboard_name(b);
        // The reader needs a sixth field, so a billboard without a name is left out, as is one
        // whose name was a tint alone.
        if (!name || !*name)
            continue;
        ok &= file_printf(s, "[%f %f %f] %f %f ", b->pos[0], b->height_offset, b->pos[2], b->size,
                          b->width) >= 0;
        // White is what billboard_add starts from, so it needs no prefix. 255, 128, 0 is written
        // as "#ff8000#", which parse_tint reads back.
        if (b->tint[0] != 255 || b->tint[1] != 255 || b->tint[2] != 255)
            ok &= file_printf(s, "#%02x%02x%02x#%s\n", b->tint[0], b->tint[1], b->tint[2], name) >= 0;
        else
            ok &= file_printf(s, "%s\n", name) >= 0;
    }
    return ok;
}

int billboard_save()
{
    return track_file_save("billboards", billboard_write);
}
