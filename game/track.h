// The track list; track load and free: the track directory's files brought into memory in a
// fixed order, the flaggers, the map picture and the track digest.
#pragma once
#include <cstdint>

#include "assets/mem.h"
#include "terrain/track_files.h" // g_track_dir

struct DataStream;

// The track list of start-up: parallel arrays of g_track_count directory
// names (data-file names up to their last '/') and long names.
// track_list_build fills them once; g_track_dir only ever points at an entry
// of g_track_dirs.
extern const char **g_track_dirs;
extern const char **g_track_names;
extern int g_track_count;

extern const char *g_track_name;  // long name of the loaded track, NULL when none
extern uint8_t g_track_hash[20];  // RIPEMD-160 of the track files
extern unsigned g_map_texture;    // "map.png", 0 = none

constexpr int FLAGGER_BOARDS = 5;
constexpr int FLAGGER_LAP_CARDS = 4;
constexpr int FLAGGER_WATCHED = 4;

// A course flagger: shows its warning texture while one of its checkpoints
// has a rider down.
struct Flagger {
    int32_t billboard;
    unsigned normal_texture, warning_texture;
    int32_t checkpoints[FLAGGER_WATCHED]; // -1 = none
};

struct StartFlagger {
    int32_t billboard;                  // -1 = none
    unsigned boards[FLAGGER_BOARDS];
    float walk_start[3], walk_end[3];   // x, height offset, z
    float walk_duration;
};

struct FinishFlagger {
    int32_t billboard;                  // -1 = none
    unsigned lap_cards[FLAGGER_LAP_CARDS];
};

extern GrowArray g_flaggers;        // of Flagger
extern StartFlagger g_start_flagger;
extern FinishFlagger g_finish_flagger;

// Builds the track list from the catalogue ("/terrain.hf" and
// "/terrain.hf.gz" names; long names from "desc"; sorted by long name
// ignoring case). Returns the count.
int track_list_build();
// The list entry equal to dir, NULL when dir is not a listed track.
const char *track_list_find(const char *dir);
// Sets g_track_dir to the listed track dir (NULL clears it); a dir that is not
// in the track list is refused with a message line and leaves g_track_dir
// as it was. 1 when set.
int track_set_dir(const char *dir);

// No current track: g_track_dir and g_track_name NULL.
void track_clear_current();

// One frame saying what is going on (track load, race set-up), drawn only
// with a window and GL context.
void track_draw_status(const char *text);

// Loads the track g_track_dir names; 1 on success, 0 (no track, g_track_dir
// and g_track_name NULL) when it is not a listed track or its terrain fails.
int track_load();
// Releases everything track_load made; g_track_dir is left to the caller.
void track_free();

// Resets both flaggers and reads the "flaggers" records from the stream
// (course flaggers appended to g_flaggers); stops at the first item that
// does not match.
void flaggers_read(DataStream *s);
