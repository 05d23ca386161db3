// Collision shapes read from ".shp" files, cached by name.
#include "terrain/shape.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "assets/file.h"
#include "assets/mem.h"
#include "assets/scan.h"
#include "terrain/terrain.h"
#include "terrain/track_files.h"

// Holds one parsed block per file name and hands out byte copies of it. shape_load searches the
// list and reads the file only when no name matches; shape_instance then duplicates the cached
// block and points the copy's inner pointers at its own storage. The list stores pointers, so a
// cached shape keeps its address as the list grows and an instance's source can refer to it.
static GrowArray s_shapes; // of Shape *

static size_t shape_bytes(int count, size_t name_len)
{
    // The final 1 is the name's terminator. With 64-bit pointers a Shape takes 40 bytes, so two
    // spheres and "a.shp" need 40 + 56 + 5 + 1 = 102.
    return sizeof(Shape) + (size_t)count * sizeof(ShapeSphere) + name_len + 1;
}

// Points a block's spheres and name at its own storage.
static void shape_link(Shape *s)
{
    s->spheres = (ShapeSphere *)(s + 1);
    // The name's place depends on count, so count must be set before linking.
    s->name = (const char *)(s->spheres + s->count);
}

static float bounding_radius(const Shape *s)
{
    float r = 0.0f;
    for (int i = 0; i < s->count; i++) {
        const ShapeSphere &p = s->spheres[i];
        float d = std::sqrt(p.center[0] * p.center[0] + p.center[1] * p.center[1] +
                            p.center[2] * p.center[2]);
        r = std::fmax(r, d + p.radius);
    }
    return r;
}

static Shape *shape_read(const char *name)
{
    if (!terrain_name_is_safe(name))
        return NULL;
    DataStream *f = file_open(name, "rb");
    if (!f)
        return NULL;
    int count;
    if (file_scanf(f, "%d", &count) != 1 || count < 0 || count > SHAPE_SPHERE_MAX) {
        file_close(f);
        return NULL;
    }
    size_t name_len = strlen(name);
    Shape *s = (Shape *)mem_alloc(shape_bytes(count, name_len));
    s->count = count;
    s->source = NULL;
    shape_link(s);
    memcpy((char *)s->name, name, name_len + 1);
    for (int i = 0; i < count; i++) {
        ShapeSphere &p = s->spheres[i];
        float *v[7] = {&p.center[0], &p.center[1], &p.center[2], &p.radius,
                       &p.friction,  &p.spring,    &p.damping};
        int ok = file_scanf(f, "%f %f %f", v[0], v[1], v[2]) == 3 &&
                 file_scanf(f, "%f %f %f %f", v[3], v[4], v[5], v[6]) == 4;
        for (int k = 0; ok && k < 7; k++)
            ok = std::isfinite(*v[k]);
        // One bad or non-finite number rejects the whole file; a single free() is enough because
        // spheres and name lie inside the block.
        if (!ok) {
            free(s);
            file_close(f);
            return NULL;
        }
    }
    file_close(f);
    s->radius = bounding_radius(s);
    return s;
}

Shape *shape_load(const char *name)
{
    if (!name)
        return NULL;
    if (!s_shapes.items)
        mem_array_init(&s_shapes, sizeof(Shape *));
    for (int i = 0; i < s_shapes.count; i++) {
        Shape *s = *(Shape **)mem_array_at(&s_shapes, i);
        if (!strcmp(s->name, name))
            return s;
    }
    Shape *s = shape_read(name);
    if (s)
        mem_array_push(&s_shapes, &s);
    return s;
}

Shape *shape_instance(const char *name)
{
    Shape *cached = shape_load(name);
    if (!cached)
        return NULL;
    size_t name_len = strlen(cached->name);
    size_t bytes = shape_bytes(cached->count, name_len);
    Shape *copy = (Shape *)mem_alloc(bytes);
    memcpy(copy, cached, bytes);
    // The copied pointers still lead into the cached block until this call.
    shape_link(copy);
    copy->source = cached;
    return copy;
}

const char *shape_get_name(const Shape *shape)
{
    return shape->name;
}

float shape_get_radius(const Shape *shape)
{
    return shape->radius;
}
