// The track's course from its "timing_gates" file: the start grid's gates
// (each with a start-gate statue in front), the checkpoints and the lap lists.
#pragma once
#include <cstdint>

struct DataStream;

constexpr int CHECKPOINT_MAX = 256;
constexpr int START_GATE_MAX = 40;
constexpr int LAP_ENTRY_MAX = 256;
// Added to a lap entry: that checkpoint does not start a robot line segment.
constexpr int GATE_NO_SEGMENT = 100000;
// Robot line slots per line segment.
constexpr int GATE_LINE_SLOTS = 45;

struct Checkpoint {
    float pos[3];    // centre
    float dir[3];    // driving direction through the gate, as written
    float width;     // reach from the centre
    int32_t hazard;  // the scene's, each frame
};
static_assert(sizeof(Checkpoint) == 32);

struct TimingGates {
    Checkpoint *checkpoints;   // NULL without a course
    int32_t checkpoint_count;  // 0 when the track has no usable course
    int32_t *lap_gates;        // first-lap entries, then normal-lap entries
    int32_t first_lap_count;
    int32_t normal_lap_count;
    int32_t first_lap_segments;
    int32_t normal_lap_segments;
    float start_pos[START_GATE_MAX][3];
    float start_heading[START_GATE_MAX]; // in [-pi, pi]
    int32_t start_statue[START_GATE_MAX];
    int32_t start_count;
};

extern TimingGates g_gates;

// Robot line segments of the course, first lap and normal lap together: the
// robots' line table holds this many x GATE_LINE_SLOTS lines and the lap
// plans this many x 3 entries. 0 without a course.
inline int gates_line_segment_count()
{
    return g_gates.checkpoint_count ? g_gates.first_lap_segments + g_gates.normal_lap_segments : 0;
}

// Frees the course and forgets the start gates (the statues belong to the
// statue list). Also the start of every load.
void gates_free();
// Reads the file at path (a data-file name); a missing file leaves no gates.
// Start gates become statues through statue_add.
void gates_load(const char *path);
// The same from an open stream (left open).
void gates_read(DataStream *s);
// The editor's course changes. Adding puts the checkpoint after checkpoint
// `after` (-1 or out of range: after the last) and into each lap list after
// every entry of that checkpoint (else at the list's end), as a checkpoint
// starting no line segment; on a track without a course it makes one of
// that gate alone. Later indices move up. The new index, or -1 when the
// course is full or a course that was read but rejected is kept for saving.
int gates_add_checkpoint(const Checkpoint *c, int after);
// Removes the checkpoint and its lap entries, later indices moving down; a
// lap list that loses its last segment start gets its first entry as one.
// Removing the last checkpoint leaves no course. 0 (nothing changed) when
// the index is not a checkpoint or a lap list would be left empty while
// other checkpoints remain.
int gates_remove_checkpoint(int index);
// Writes the sections to the stream; 1 when every write succeeded. A course
// that was read but rejected is written back as it was read.
int gates_write(DataStream *s);
// Writes "@" + g_track_dir + "/timing_gates" through a temporary renamed into
// place; 1 on success, else "Can't open 'timing_gates'\n" on the message line.
int gates_save();
