// ".shp" collision shapes: the input is a shape file under a new name each run
// (the cache keeps every shape that loads); a shape that loads holds its
// spheres, all finite.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "terrain/shape.h"
#include "tests/fuzz/fuzz_support.h"

static std::vector<std::string> seeds()
{
    std::vector<std::string> out;
    for (const char *name : {"haybale.shp", "tree.shp", "startgate.shp"})
        out.push_back(fuzz_read_file(fuzz_generated_data() + "/" + name));
    out.push_back("2\n0 0 0\n1 0.5 100 10\n1e30 -1e30 0 1e30 0 0 0\n");
    out.push_back("65536\n1 2 3 4 5 6 7\n");
    return out;
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz_init(argc, argv, seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int run;
    char name[64];
    snprintf(name, sizeof name, "@shp/%d.shp", run++);
    std::string path = fuzz_home() + (name + 1);
    if (!fuzz_write_file(path, data, size))
        return 0;
    Shape *s = shape_instance(name);
    remove(path.c_str());
    if (!s)
        return 0;
    if (s->count < 0 || s->count > SHAPE_SPHERE_MAX || strcmp(shape_get_name(s), name) != 0 ||
        !s->source || std::isnan(shape_get_radius(s)))
        abort();
    for (int i = 0; i < s->count; i++) {
        const ShapeSphere &p = s->spheres[i];
        const float v[7] = {p.center[0], p.center[1], p.center[2], p.radius,
                            p.friction,  p.spring,    p.damping};
        for (float x : v)
            if (!std::isfinite(x))
                abort();
    }
    free(s);
    return 0;
}
