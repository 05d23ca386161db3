// The ground files of a track: a small valid track (order 6) lies in the
// per-user folder; the input's first byte picks one of its files and the load
// method, the rest of the input takes that file's place for one load.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "assets/image.h"
#include "terrain/terrain.h"
#include "tests/fuzz/fuzz_support.h"

static const char TRACK[] = "@trk";

// The files an input may stand in for. A file the base track lacks is added
// for the one load; "texturelist" is read only when "tileinfo" is missing.
struct TrackFile {
    const char *name;
    const char *hidden; // a file of the base track taken away meanwhile
};
static const TrackFile FILES[] = {
    {"terrain.hf", nullptr}, {"terrain.png", nullptr}, {"shading.ppm", nullptr},
    {"shadingx2.ppm", nullptr}, {"tileinfo", nullptr}, {"texturelist", "tileinfo"},
    {"tilemap", nullptr}, {"shadows.pgm", nullptr}, {"decals", nullptr},
};
static const int FILE_COUNT = (int)(sizeof FILES / sizeof FILES[0]);

static std::string track_path(const char *name)
{
    return fuzz_home() + "trk/" + name;
}

// The base track: saved by the terrain code itself, a tile list and a tile
// image beside it; "shadingx2.ppm" removed so that "shading.ppm" is read.
static void write_base_track()
{
    Terrain *t = g_terrain;
    if (!terrain_create(t, 6, 4.0f, TRACK))
        abort();
    for (int i = 0; i < t->side * t->side; i++)
        t->heights[i] = (float)(i % t->side) * 0.25f - 3.0f;
    t->min_height = -3.0f;
    t->max_height = 29.0f;
    for (int i = 0; i < 64 * 64; i++)
        t->tilemap[i] = (unsigned char)(i % 3);
    if (!terrain_save(t))
        abort();
    terrain_free(t);
    remove(track_path("shadingx2.ppm").c_str());
    unsigned char pixels[8 * 8 * 4];
    for (int i = 0; i < (int)sizeof pixels; i++)
        pixels[i] = (unsigned char)(i * 7);
    image_write_png_rgba((fuzz_home() + "tile.png").c_str(), pixels, 8, 8);
    fuzz_write_file(track_path("tileinfo"),
                    "texture @tile.png\nfriction 1.2 0.5\nroll_resist 4 12 0.5\naddtile\n"
                    "texture @tile-alt1.png\nroost count=4 \"texture=@tile.png\" r=200\naddtile\n"
                    "texture @tile-tile-0101.png\naddtile\n");
}

static std::string base(const char *name)
{
    return fuzz_read_file(track_path(name));
}

static std::vector<std::string> seeds()
{
    write_base_track();
    std::string pgm = "P5\n129 129\n255\n";
    for (int i = 0; i < 129 * 129; i++)
        pgm += (char)(i % 256);
    const std::string files[FILE_COUNT] = {
        base("terrain.hf"), base("terrain.png"), base("shading.ppm"), base("shading.ppm"),
        base("tileinfo"), "1 5 15 tile.png\n0.5 2 3 tile-alt1.png\n\n  tile.png\n",
        base("tilemap"), pgm, "[ 10 20 ] 0.5 8 1.5 @tile.png\n[ 300 -4 ] 3 100 0.2 ../x.png\n",
    };
    std::vector<std::string> out;
    for (int i = 0; i < FILE_COUNT; i++)
        out.push_back(std::string(1, (char)i) + files[i]);
    // The heights inline after ':', a few samples given and the rest missing;
    // and the hardware table sizes (second load method).
    out.push_back(std::string(1, 0) + "6 2.5 -10 40:\x01\x02\xff\xff\x00\x80");
    out.push_back(std::string(1, FILE_COUNT + 8) + files[8]);
    return out;
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz_init(argc, argv, seeds);
    if (!fuzz_read_file(track_path("terrain.hf")).size())
        write_base_track(); // no corpus named: the seeds were not written
    return 0;
}

static void check_loaded(const Terrain *t)
{
    if (t->tile_count < 1 || t->tile_count > TERRAIN_TILE_MAX || t->side != (2 << t->order) + 1)
        abort();
    int n = 1 << t->order;
    for (int i = 0; i < n * n; i++)
        if (t->tilemap[i] >= t->tile_count)
            abort();
    for (int i = 0; i < t->side * t->side; i++)
        if (!std::isfinite(t->heights[i]))
            abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    if (fuzz_declares_huge_image(data, size, FUZZ_IMAGE_PIXELS_MAX))
        return 0; // the shading and shadow images
    const TrackFile &f = FILES[data[0] % FILE_COUNT];
    int method = data[0] / FILE_COUNT % 2 ? TERRAIN_RENDER_COPY : TERRAIN_RENDER_SOFTWARE;
    std::string path = track_path(f.name), kept = fuzz_read_file(path), hidden_bytes;
    if (f.hidden) {
        hidden_bytes = base(f.hidden);
        remove(track_path(f.hidden).c_str());
    }
    if (!fuzz_write_file(path, data + 1, size - 1))
        abort();
    if (terrain_load(g_terrain, TRACK, method)) {
        check_loaded(g_terrain);
        terrain_free(g_terrain);
    }
    // The base track back as it was.
    if (kept.empty())
        remove(path.c_str());
    else
        fuzz_write_file(path, kept);
    if (f.hidden)
        fuzz_write_file(track_path(f.hidden), hidden_bytes);
    return 0;
}
