// Demo files: a race recorded tick by tick and played back. A ".vddemo" file
// is a text header (the race's format, its track and every recorded rider's
// bike and looks) and then one frame per tick: the packed state of every
// recorded rider in slot order. Race set-up starts the recording and opens
// the playback, the tick appends and applies a frame after each step, and
// the Rewind and Skip keys seek. Time trials record each lap into the
// track's "lastlap.vddemo" and play the fastest, "fastlap.vddemo", as the
// ghost.
//
// Header lines: "VD05 %d %d %d %d" (rider count, time limit in ticks, laps,
// start tick), the track directory, then per rider
// "bike|gear|bike graphics|wheel graphics|helmet" and its number. Version 4
// files, with 26-byte records, are read too.
#pragma once
#include "game/race.h"

struct DataStream;

constexpr int DEMO_VERSION = 5;
// A header line, its line feed included, fits in this many bytes.
constexpr int DEMO_LINE_SIZE = 1024;
// Longest bike or texture name a header may give.
constexpr int DEMO_NAME_MAX = 127;
// Characters of a rider's number that are kept.
constexpr int DEMO_NUMBER_MAX = 3;
// A header without a start tick: 14 s.
constexpr int DEMO_DEFAULT_START_TICK = 1792;

// A recorded rider: the bike model name (held until the next demo opens),
// the four texture names (interned; NULL = the model's own) and the plate
// number.
struct DemoRider {
    const char *bike, *gear, *helmet, *bike_graphics, *wheel_graphics;
    char number[DEMO_NUMBER_MAX + 1];
};

// The demo being played: its stream (NULL when none), track (an entry of the
// track list), version, recorded riders and the byte offset of its first
// frame. Written by demo_play_open and demo_play_close only.
extern DataStream *g_demo_play_file;
extern const char *g_demo_track;
extern int g_demo_version;
extern int g_demo_rider_count;
extern int g_demo_data_offset;
extern DemoRider g_demo_riders[RACE_SLOTS];

// The demo being recorded; NULL when none.
extern DataStream *g_demo_record_file;

// The demo chosen for playback (the command line, the Playback Race screen);
// NULL plays the default. The name is copied; one too long for a path is
// refused (NULL) on the message line.
extern const char *g_demo_play_name;
void demo_set_play_name(const char *name);

// The name the race being recorded gets when its recording stops ("namedemo"
// in the console): "@demos/default.vddemo" is then renamed to "@demos/" +
// this. Empty = none.
extern char g_demo_new_name[DEMO_LINE_SIZE];
// 0 (nothing changed) when the name is empty, too long, or not a plain file
// name the per-user "demos" folder may hold.
int demo_set_new_name(const char *name);

// Start-up: no riders, no track, no streams.
void demo_reset();

// Opens the recording: "lastlap.vddemo" in the track's folder in a time
// trial, else "@demos/default.vddemo"; the header names every recorded
// rider. Offline the recorded riders are the bikes driven here (local and
// robots), online with a grid slot every bike, online without one the
// remote riders and robots. A file that cannot be opened means no recording,
// said on the message line.
void demo_record_start();
// Appends one frame and flushes it. Offline each recorded rider is packed
// live; online each is taken from its snapshot history 127 ticks back (no
// frame at all during the first 127 ticks). A write that fails (a full
// disk) ends the recording with a message line, the old file kept.
void demo_record_frame();
// Ends the recording; the file takes its place only when every byte was
// written. A name given with demo_set_new_name renames a race's recording.
// 1 when a recording was put in place; 0 when none was running or it failed.
int demo_record_stop();

// The data name (no "@") the running recording has once it stops: the name
// given with demo_set_new_name when no demo holds it yet, else the file
// being written. NULL when nothing is recorded.
const char *demo_record_final_name();

// The time trial's fastest lap: whether the track's folder holds one, and
// the lap just recorded ("lastlap.vddemo") made it, the old one kept when
// the copy fails (said on the message line).
int demo_fastest_lap_stored();
void demo_keep_fastest_lap();

// Opens and reads the header of g_demo_play_name, else in a time trial the
// track's "fastlap.vddemo", else "@demos/default.vddemo". The header is
// outside input: the track must be one of the track list, the rider count at
// most the 40 slots, every name bounded and printable, skin names that fail
// the confinement check or are not in the data are dropped (the model's own
// skin). On success g_race takes the file's time limit, laps and start tick;
// 1. Else 0 with nothing open, the reason on the message line.
int demo_play_open();
// Closes the playback stream; the recorded riders stay listed.
void demo_play_close();
// One frame to the bikes driven remotely, in slot order: each complete
// record poses its bike and lets its engine be heard; past the end of the
// file the engine falls silent. Records of riders without such a bike are
// skipped.
void demo_play_frame();
// 1 while a demo plays with no bike driven here (pure playback): only then
// can it seek, and its race leaves "@results.txt" alone.
int demo_is_replay();
// Jumps pure playback (nothing recorded) by a signed number of seconds and
// lands on the asked tick, showing that tick's frame. Forward with
// "--accurate-skip" the race is simulated up to it (no roost meanwhile);
// otherwise backward the gate logs are rewound to the new tick, and forward
// the frames in between are passed through the gate step, so the gates
// passed are crossed when they were, not missed. A target past the end of
// the file changes nothing.
void demo_seek(double seconds);
