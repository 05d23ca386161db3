// Writers of the default data set. Each takes the output folder and returns
// 1 on success, 0 after printing why on standard error.
#pragma once
#include <string>
#include <vector>

// One member of a ".saf" archive.
struct MkdataMember {
    std::string name;  // "/"-separated; a name ending ".gz" holds gzip bytes
    std::string bytes;
};

// Writes a file whole, making its folders; 1 on success, else says why.
int mkdata_write_file(const std::string &path, const std::string &bytes);

// The bytes of a ".saf" archive: the index lines "<size> <name>", the "-"
// line, then the members back to back.
std::string mkdata_archive_bytes(const std::vector<MkdataMember> &members);
int mkdata_write_archive(const std::string &path, const std::vector<MkdataMember> &members);

// A gzip member of the bytes with fixed settings (no time, no name).
std::string mkdata_gzip(const std::string &bytes);

// The bytes of a binary PPM ("P6", maximum 255) of top-down RGB rows.
std::string mkdata_ppm_bytes(int w, int h, const std::vector<unsigned char> &rgb);
// Writes top-down RGBA rows as PNG; 1 on success, else says why.
int mkdata_write_png_rgba(const std::string &path, const unsigned char *rgba, int w, int h);

// One sphere of a ".shp" collision shape, in the object's frame (feet).
struct MkdataSphere {
    float x, y, z, r;
};
// The ".shp" text of the spheres, all with one friction, spring and damping.
std::string mkdata_shape_text(const std::vector<MkdataSphere> &spheres, float friction,
                              float spring, float damping);

// Distance from (px, py) to the segment from (ax, ay) to (bx, by).
double mkdata_segment_distance(double px, double py, double ax, double ay, double bx, double by);

// The marker archive "zzzz.saf" whose digest identifies the game data.
int mkdata_write_marker(const std::string &out);

// The default lighting's sun, not of unit length: where the sky box shows it
// and the direction "rabbithill"'s lighting lights from and flares at.
constexpr double MKDATA_SUN_VECTOR[3] = {0.45, 1.0, 0.35};

// Sky box and environment map, the lens flare sprites, roost sprite,
// "banner.z6" and "flag.seq".
int mkdata_write_images(const std::string &out);

// "font.png", "numbers.png" and "numbers-condensed.png".
int mkdata_write_fonts(const std::string &out);

// The HUD's "tach.png", "shifter.png", "pitboard.png" and the "title.ppm".
int mkdata_write_hud(const std::string &out);

// ".zm" models: start gate, hay bale, tree with its "_lod" siblings, banner.
int mkdata_write_models(const std::string &out);

// The default track "rabbithill": ground files, tiles, lighting, "desc".
int mkdata_write_track(const std::string &out);

// The bikes' resources: part models with their variants, skins with their
// variants and normal and specular maps, the rider's skinned body and head,
// and the seven sphere sets of frame, forks, swingarm, wheels and rider.
int mkdata_write_bikes(const std::string &out);

// The objects of "rabbithill" (after its ground is written): "timing_gates",
// "statues", "billboards", "flaggers", "map.png", and the start gate's,
// bales', trees' and banners' textures, shapes and the sprites they use.
int mkdata_write_track_objects(const std::string &out);

// Engine sounds: "default250f.braap", "default125.braap", "default50.braap"
// and the sound tables and sample files under "sounds/" they name.
int mkdata_write_sounds(const std::string &out);

// The points series on "rabbithill": "series/*.series".
int mkdata_write_series(const std::string &out);
