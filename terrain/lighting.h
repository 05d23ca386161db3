// A track's "lighting" file: sun, ambient light, sky box, environment
// texture, lens flares and fog.
#pragma once
#include <cstdint>

#include "assets/mem.h"

constexpr int FLARE_ELEMENT_MAX = 8;

struct Lighting {
    float sun_vector[3];      // unit length after a successful read
    float sun_color[3];
    float ambient[3];
    float global_ambient[3];
    unsigned sky_textures[5]; // north, east, south, west, up
    unsigned sky_env;
    float fog_color[4] = {1, 1, 1, 1}; // kept from track to track
    float fog_density;
};

struct Flare {
    float where[3];           // a world point, or a direction when is_vector
    uint32_t scene_words[2];  // the scene's
    float element_place[FLARE_ELEMENT_MAX][2];
    float element_color[FLARE_ELEMENT_MAX][3];
    float element_size[FLARE_ELEMENT_MAX];
    unsigned element_texture[FLARE_ELEMENT_MAX];
    int32_t element_count;
    int32_t is_vector;
    float visibility;         // the scene's: 0..1, this frame
};
static_assert(sizeof(Flare) == 256);

extern Lighting g_lighting;
extern GrowArray g_flares;    // of Flare

// Resets the defaults and reads the file at path (a data-file name). Without
// the file the sun stays (1, 1, 1) unnormalised, there are no sky textures and
// the GL fog is left as it was.
void lighting_load(const char *path);
// Queues the decodes of the textures a load of the file will read: those its
// statements name and the default skies of those they do not (nothing
// without the file).
void lighting_prefetch(const char *path);
// Releases g_flares (track free).
void lighting_free();
