// The ".shp" writer: the sphere count, then one line per sphere.
#include <cstdio>

#include "tools/mkdata/mkdata.h"

std::string mkdata_shape_text(const std::vector<MkdataSphere> &spheres, float friction,
                              float spring, float damping)
{
    std::string t = std::to_string(spheres.size()) + "\n";
    for (const MkdataSphere &s : spheres) {
        char line[256];
        snprintf(line, sizeof line, "%f %f %f %f %f %f %f\n", s.x, s.y, s.z, s.r, friction, spring,
                 damping);
        t += line;
    }
    return t;
}
