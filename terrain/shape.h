// Collision shapes: sets of spheres read from ".shp" files, one cached copy
// per file name for the whole run, private instances for their users.
#pragma once
#include <cstdint>

struct ShapeSphere {
    float center[3];  // in the object's frame, feet
    float radius;
    float friction;
    float spring;     // spring constant
    float damping;
};
static_assert(sizeof(ShapeSphere) == 28);

// One allocation: the record, the spheres, then the name.
struct Shape {
    const char *name;     // the file name as given
    int32_t count;
    ShapeSphere *spheres;
    Shape *source;        // NULL in a cached shape; the cached shape in an instance
    float radius;         // largest |centre| + radius; 0 without spheres
};

// Largest sphere count a ".shp" may give.
constexpr int SHAPE_SPHERE_MAX = 65536;

// The cached shape of a file name, or NULL (missing or malformed file, nothing
// reported). Failed loads are not cached.
Shape *shape_load(const char *name);
// A private copy, released by the caller with one free(); NULL as above.
Shape *shape_instance(const char *name);
const char *shape_get_name(const Shape *shape);
float shape_get_radius(const Shape *shape);
