// Ground tile materials from a track's "tileinfo" (or the older "texturelist"):
// image, friction and rolling-resistance points, dirt-roost kinds, and the
// transition codes the editor's tile painting reads.
#pragma once
#include <cstdint>

struct DataStream;
struct Terrain;

constexpr int TILE_POINT_MAX = 8;
constexpr int TILE_ROOST_MAX = 4;
constexpr const char *TILE_ROOST_TEXTURE = "@roost.png"; // of every default roost kind

// One kind of dirt roost thrown up from a tile. type 0 marks an empty slot.
struct RoostType {
    int32_t type;          // 0 none, 1 declared, 2 splash
    unsigned texture;      // default "@roost.png"
    float count;
    float dig;
    float slip_threshold;
    float slow_angle;      // radians
    float fast_angle;
    float slow_speed;
    float fast_speed;
    float size;
    float grow;
    float drag;
    float vscale;
    float randomize;
    uint8_t color[4];      // r, g, b, a
    int8_t fade[4];        // per tick
};
static_assert(sizeof(RoostType) == 64);

// One tile as the parser builds it before "addtile" stores it into the
// Terrain tile tables.
struct TileMaterial {
    unsigned texture;
    unsigned char *pixels; // RGBA mip chain (software method), owned by the image cache
    int32_t width, height;
    float friction_coef[TILE_POINT_MAX], friction_key[TILE_POINT_MAX];
    float roll_coef[TILE_POINT_MAX][2], roll_key[TILE_POINT_MAX];
    RoostType roost[TILE_ROOST_MAX];
    int friction_count, roll_count, roost_count;
    const char *name;      // image name as read, interned; "" when none
};

// The default roost kind (type 0, texture "@roost.png" when a context exists).
void tile_roost_defaults(RoostType *r);

// Reads "tileinfo" into the tile tables of t (its render_method picks pixels or
// textures) and sets tile_count, tile_names and tile_transition. Always 1.
// A file that defines no tile leaves one plain default tile, so every tilemap
// byte has a material.
int tileinfo_parse(Terrain *t, DataStream *s);
// The "texturelist" fallback: one tile per non-empty line. Always 1.
int tileinfo_parse_texturelist(Terrain *t, DataStream *s);
// Transition code of an image name over the kept tile names: A << 16 | B << 8
// | mask; -1 when the name is no transition or variant name; -256 when its
// first material is known and its second is not.
int tileinfo_transition_code(const char *name, const char *const *names, int count);
