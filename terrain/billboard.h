// Billboards: camera-facing sprites placed on the track, also the sprites of
// the roost particles and of the flaggers, and the track's "billboards" file.
#pragma once
#include <cstdint>

#include "assets/mem.h"

struct DataStream;

// The roost particles' sprites come first in g_billboards.
constexpr int BILLBOARD_ROOST_COUNT = 2000;

struct Billboard {
    float pos[3];          // y = ground height + height_offset when made
    float size;
    float height_offset;
    float width;           // width factor of the sprite
    uint32_t sort_key;     // the scene's, each frame
    unsigned texture;      // 0 hides the billboard
    uint8_t tint[4];       // r, g, b, a
    // Ours beyond the shared layout: the texture name as read (tint taken
    // off), interned, NULL when none; kept even when the texture failed to
    // load so that saving writes it back; saving prefers it to the texture's
    // own name, so code that gives a billboard another texture sets it too.
    const char *name;
};

extern GrowArray g_billboards;      // of Billboard
extern GrowArray g_billboard_order; // of int, two zeroed entries per billboard (the scene's)
extern int g_first_file_billboard;  // first billboard read from "billboards"

// Makes both lists empty with room for 16 (track load).
void billboard_init();
// Frees both lists (track free).
void billboard_free();
// The billboards added from now on are the file's (g_first_file_billboard);
// track load calls it after the roost and flagger sprites.
void billboard_mark_file_start();

// Appends a billboard at (x, ground + height_offset, z); name may be NULL
// (hidden) and may begin with a tint "#rrggbb#". The texture is loaded only
// when the rest of the name passes terrain_name_is_safe (it is kept for saving
// either way). Returns its index.
int billboard_add(float x, float height_offset, float z, float size, float width,
                  const char *name);
// Removes billboard index with its two sort entries; the later ones move
// down by one. 1 when it was there.
int billboard_remove(int index);
// The billboard's texture name as saving writes it: as given, else the
// texture's own; NULL when it has neither.
const char *billboard_name(const Billboard *b);
// Reads "billboards" records from the stream with billboard_add until one
// does not match; returns the number read.
int billboard_read(DataStream *s);
// Writes the file's billboards (from g_first_file_billboard on, each with a
// name) to the stream; 1 when every write succeeded.
int billboard_write(DataStream *s);
// Writes "@" + g_track_dir + "/billboards" through a temporary renamed into
// place; 1 on success, else "Can't open 'billboards'\n" on the message line.
int billboard_save();
