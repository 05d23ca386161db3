// Statues: models standing on the ground, solid through a collision shape,
// the 8 x 8 statue grid the bike collision pass searches, the track's
// "statues" file and the drawing of statues.
#pragma once
#include <cstdint>

#include "assets/mem.h"

struct DataStream;
struct Model;
struct Shape;

constexpr int STATUE_GRID = 8;
// Headings from here up mark a statue that turns to face the viewer.
constexpr float STATUE_FACING_HEADING = 3.25f;

struct Statue {
    Model *model;          // NULL when none
    Shape *shape;          // private instance, NULL when none
    unsigned texture, normal_map, specular_map;
    float pos[3];          // y = ground height + height_offset
    float height_offset;
    float heading;         // radians; >= 3.25 faces the viewer, <= -2 pi stays upright
    float rotation[9];     // row-major
    float face_range;      // 2^heading when facing, else 0
    int32_t contact_tick;  // tick of the last bike contact
    // Ours beyond the shared layout: the names as given, interned, NULL for
    // none; kept even when loading failed so that saving writes them back.
    // Saving prefers them to the loaded objects' own names, so code that
    // gives a statue another model, texture or shape sets the name with it.
    const char *model_name;
    const char *texture_name;
    const char *shape_name;
};

extern GrowArray g_statues;          // of Statue
extern int g_first_file_statue;      // statues before it are start gates
// Cells of ascending statue indices, [row by z][column by x], covering the
// middle three quarters of the terrain; the border cells take the rest.
extern GrowArray g_statue_grid[STATUE_GRID][STATUE_GRID];

// "Model Geometric Detail" (0..100) as the culling reads it: at 10 or less a
// statue farther than 20 x detail^2 ft is not drawn. The game copies the
// setting here; the default culls nothing.
extern float g_statue_model_detail;
void statue_set_detail(float detail);
// Texture changes of the statue drawing this frame (the HUD's statistics);
// the scene resets it.
extern int g_statue_texture_switches;
// A new frame's counting (the scene, before it draws).
void statue_reset_counters();

// Makes the statue list and the 64 cells empty with room for 16 (track load).
void statue_init();
// The statues added from now on are the file's (g_first_file_statue), those
// before them start gates; track load calls it before the "statues" file.
void statue_mark_file_start();
// Frees every statue's shape instance, the list and the cells (track free).
void statue_free();

// Appends a statue; each name may be NULL. A name is opened only when it
// passes terrain_name_is_safe, and kept for saving either way. Returns its
// index.
int statue_add(float x, float height_offset, float z, float heading, const char *model_name,
               const char *texture_name, const char *shape_name);
// Reads "statues" records from the stream with statue_add ("null" = none)
// until one does not match; returns the number read.
int statue_read(DataStream *s);
// The colour texture's name as saving writes it: as given, else the
// texture's own; NULL when none.
const char *statue_texture_name(const Statue *statue);
// The model, colour texture and shape names as saving writes them; NULL
// for each the statue has none of.
void statue_names(const Statue *statue, const char **model, const char **texture,
                  const char **shape);
// Frees statue index's shape instance and removes it from the list, the
// later ones moving down by one, then rebuilds the grid. 1 when it was there.
int statue_remove(int index);
// Writes the file's statues (from g_first_file_statue on); 1 when every
// write succeeded.
int statue_write(DataStream *s);
// Writes "@" + g_track_dir + "/statues" through a temporary renamed into
// place; 1 on success, else "Can't open 'statues'\n" on the message line.
int statue_save();
// Puts the statue back on the ground at its place and heading.
void statue_reseat(Statue *statue);
// Stands the statue on the ground at its place and heading, then turned by
// angle radians about its own x axis (a start gate swinging down).
void statue_tilt(Statue *statue, float angle);
// When name ends with tail, the texture of name with that tail replaced by
// suffix; else or when it does not load, 0.
unsigned statue_texture_variant(const char *name, const char *tail, const char *suffix);

// Grid cell (0..7) of a coordinate on g_terrain.
int statue_grid_cell(float p);
void statue_grid_insert(int index);
void statue_grid_clear();
void statue_grid_rebuild();
// The statues of every cell that the square (x, z) +- reach touches, in
// ascending order without repeats, into out (int; emptied first).
void statue_grid_query(float x, float z, float reach, GrowArray *out);

// A facing statue whose face range the level-of-detail scale reaches at
// this distance turns its z axis horizontally toward the viewer; seen from
// straight above it keeps its last turn. 1 when it turned.
int statue_face_viewer(Statue *statue, const float viewer[3]);
// Draws one statue (normal parts, or reflective parts in the reflective
// pass); turns a facing statue toward the viewer.
void statue_draw(Statue *statue, const float viewer[3], int reflective);
// Both passes over every statue; the caller has the scene's view set.
void statue_draw_all(const float viewer[3]);
