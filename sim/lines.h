// The robot line library: the lines riders took, learnt and kept per track.
// The course's gates cut a lap into line segments; each segment of the
// library keeps up to LINE_SLOTS recorded lines with the statistics of the
// robots that rode them. The library lives from track load to track free and
// is kept per robot skill in a lines file of the track.
#pragma once
#include <cstdint>

#include "assets/mem.h"
#include "sim/robot_state.h"
#include "terrain/gates.h"

struct DataStream;

constexpr int LINE_SLOTS = GATE_LINE_SLOTS;
// Times are ticks; this one is "no time".
constexpr int LINE_NO_TIME = 1000000;
// What a failed run costs: 5 s in ticks.
constexpr int LINE_FAIL_TICKS = 640;
// Riders' paths are sampled every this many ticks.
constexpr int LINE_SAMPLE_TICKS = 32;
// last_picked_tick of a slot no robot has picked in this race.
constexpr int LINE_NEVER_PICKED = -1000000;
constexpr int LINE_SKILLS = 3;
// Bounds on what a lines file may hold: points of one line (17 minutes of
// one segment) and the size of any coordinate, speed or lean.
constexpr int LINE_POINTS_MAX = 4096;
constexpr float LINE_VALUE_MAX = 1e6f;
// Statistics are kept below these; bigger ones are halved when read.
constexpr int LINE_TESTS_MAX = 65535;
constexpr int LINE_SUM_MAX = 100000000;

struct RobotLine {
    LinePoint *points;       // owned by the slot
    int32_t point_count;     // 0 = empty slot
    int32_t recorded_ticks;  // the recording rider's time for the line's segment
    int32_t recorded_ticks2; // ... for its segment and the next
    int32_t tests;           // robot runs credited
    int32_t best_ticks, best_ticks2;
    int32_t sum_ticks, sum_ticks2;
    int32_t failures;        // robot runs charged as failed
    int32_t last_picked_tick; // written by the robots
    int32_t id;              // unique while the library lives; 0 = none
};

// g_line_segments x LINE_SLOTS lines, segment by segment; NULL without a
// course. The segments are the first lap's, then one normal lap's.
extern RobotLine *g_line_library;
extern int g_line_segments;
extern int g_line_first_lap_segments; // of them the first lap's
// Three plans of g_line_segments line ids (cost modes 0, 1, 2): the planned
// line of each library segment, 0 = none.
extern int *g_lap_plans;
extern int g_line_id_counter; // the last id given
extern const char *const g_lines_file_names[LINE_SKILLS];
// The skill whose lines are in memory; -1 = none.
extern int g_lines_skill;

// 0 with "--nolearn": the learnt lines are not written back.
extern int g_learn_lines;
void lines_set_learning(int on);
void lines_set_skill(int skill);

// The library and plans for the course in g_gates, every slot empty and the
// ids starting again; none without a course. Track load calls it after the
// gates, track free calls lines_library_free.
void lines_library_create();
void lines_library_free();
// Every slot emptied (race set-up, before reading the next skill's lines).
void lines_library_reset();
// Every slot's last_picked_tick back to LINE_NEVER_PICKED (race set-up).
void lines_clear_picks();
// A robot picked the slot's line at the tick: so it is marked, and so is
// every line of the segment that ends within 3 ft of where it ends, since
// the next robot along should rather take another way.
void lines_note_pick(int index, int slot, int tick);

// The line segment a rider rides while its next crossing is c: the segment
// starts among the crossings before c (0 for c <= 0), laps repeating the
// normal-lap list.
int robot_segment_of_crossing(int crossing);
// The library index of line segment s: the first lap's segments as they
// are, every later lap's folded onto the one normal lap.
int lines_library_segment(int segment);
// The first slot of library segment index, NULL outside the library.
RobotLine *lines_segment(int index);
// The slot of that segment holding the id; NULL for id 0 or none.
RobotLine *lines_find(int index, int id);
// Frees the line's points and gives the slot its reset values (the pick
// tick is kept).
void lines_empty_slot(RobotLine *line);
// Puts a copy of the points into a slot (old points freed) as a new line
// with its recorded time and a new id; ignored outside the library.
void lines_store_line(int index, int slot, const LinePoint *points, int count,
                      int32_t recorded_ticks);
// The slot of the segment with the least recorded time among its lines,
// slot 0 (even empty) when none is quicker; NULL outside the library.
const RobotLine *lines_best_line(int index);

// Ticks a line is expected to take over its segment and the next.
int robot_line_expected_time(const RobotLine *line);
// The slot 0..44 of the segment whose line goes when a new one comes in;
// -1 when none may go.
int robot_line_victim(const RobotLine *first);
// 1 when c and d lie on different sides of the line through a and b (x/z).
int lines_paths_cross(const float a[3], const float b[3], const float c[3], const float d[3]);

// What became of an offered recording.
enum LineOffer {
    LINE_ACCEPTED,
    LINE_DUPLICATE,
    LINE_TOO_SLOW,
    LINE_NOT_OFFERED, // no library segment, or no slot may go
};
// Offers a rider's recording of library segment index with its one- and
// two-segment times; an accepted copy gets a new id.
LineOffer lines_offer(int index, const LinePoint *points, int count, int ticks, int ticks2);
// A robot run on the line of that id: credited with its times, or charged
// as a failure. A 0 id or one no longer in the segment changes nothing.
void lines_credit(int index, int id, int ticks, int ticks2);
void lines_charge(int index, int id);

// Writes the library as "@" + track directory + "/" + name through a
// temporary renamed into place. Nothing is written with "--nolearn", without
// a library or when every slot is empty. 0 when a write failed (said on the
// message line).
int lines_write(const char *name);
// The lines file text of the library; 1 when every write succeeded.
int lines_write_stream(DataStream *s);
// Reads "@" + track directory + "/" + name into the emptied library; a
// missing file leaves it empty.
void lines_read(const char *name);
// Race set-up and shutdown: the lines file of the skill in memory written
// (nothing while none is); and the skill's file read after the library was
// emptied (an unknown skill reads none and leaves no skill in memory).
int lines_save();
void lines_load(int skill);
// The same from an open stream; name is for the messages. A file for another
// number of segments is ignored; a malformed one is read up to its first bad
// line, the rest skipped with a message.
void lines_read_stream(DataStream *s, const char *name);
// One line record into slot (NULL: read and dropped). 0 when it is malformed;
// the slot is then left empty.
int lines_read_line(DataStream *s, RobotLine *slot);
// In each full first-lap segment, the line most crossed by the others goes,
// and then the victim.
void lines_prune();
