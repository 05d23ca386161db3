// The robot line library: slots, offers and statistics, the victim rule,
// pruning and the "ct03" lines files.
#include "sim/lines.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "assets/file.h"
#include "assets/msg.h"
#include "assets/scan.h"
#include "platform/log.h"
#include "sim/world.h"
#include "terrain/track_files.h"

// Keeps recorded lines in blocks of LINE_SLOTS per course segment, scores them by how robots fare
// on them, and drops weak ones to make room. lines_library_create sizes the library from the gates
// and must run before lines are loaded or offered. lines_offer places recordings, lines_credit and
// lines_charge update a line found by its id, and robot_line_expected_time turns those counts into
// the score that offers and victims are judged by. Each filled slot owns its points, so a slot is
// emptied through lines_empty_slot before it is filled again.
RobotLine *g_line_library;
int g_line_segments;
int *g_lap_plans;
// Last id given out. It is raised before use, so ids start at 1 and 0 can mark an empty slot.
int g_line_id_counter;
const char *const g_lines_file_names[LINE_SKILLS] = {"lines_novice", "lines_amateur", "lines_expert"};
int g_lines_skill = -1;
int g_learn_lines = 1;

// This many segments at the front belong to the first lap, the rest of g_line_segments to one
// normal lap.
int g_line_first_lap_segments;

void lines_set_learning(int on)
{
    g_learn_lines = on;
}

void lines_set_skill(int skill)
{
    g_lines_skill = skill >= 0 && skill < LINE_SKILLS ? skill : -1;
}

// ---------------------------------------------------------------------------
// Slots

static void reset_slot(RobotLine *line)
{
    // The old pointer is dropped without free, so this is for fresh memory or a slot just freed.
    // last_picked_tick is left alone and outlives the line.
    line->points = NULL;
    line->point_count = 0;
    line->recorded_ticks = line->recorded_ticks2 = LINE_NO_TIME;
    line->tests = 0;
    line->best_ticks = line->best_ticks2 = LINE_NO_TIME;
    line->sum_ticks = line->sum_ticks2 = 0;
    line->failures = 0;
    line->id = 0;
}

void lines_empty_slot(RobotLine *line)
{
    free(line->points);
    reset_slot(line);
}

void lines_library_free()
{
    // Has to come first: it frees the points of the slots and needs the library pointer and
    // segment count still set.
    lines_library_reset();
    free(g_line_library);
    free(g_lap_plans);
    g_line_library = NULL;
    g_lap_plans = NULL;
    g_line_segments = 0;
    g_line_first_lap_segments = 0;
}

void lines_library_create()
{
    lines_library_free();
    int segments = gates_line_segment_count();
    if (segments <= 0)
        return;
    g_line_first_lap_segments = g_gates.first_lap_segments;
    g_line_segments = segments;
    g_line_library = (RobotLine *)mem_alloc(sizeof(RobotLine) * LINE_SLOTS * segments);
    g_lap_plans = (int *)mem_alloc(sizeof(int) * 3 * segments);
    memset(g_lap_plans, 0, sizeof(int) * 3 * segments);
    for (int i = 0; i < LINE_SLOTS * segments; i++) {
        reset_slot(&g_line_library[i]);
        g_line_library[i].last_picked_tick = LINE_NEVER_PICKED;
    }
    g_line_id_counter = 0;
}

void lines_library_reset()
{
    for (int i = 0; i < LINE_SLOTS * g_line_segments; i++)
        lines_empty_slot(&g_line_library[i]);
}

void lines_clear_picks()
{
    for (int i = 0; i < LINE_SLOTS * g_line_segments; i++)
        g_line_library[i].last_picked_tick = LINE_NEVER_PICKED;
}

// Marks the picked slot and also those whose lines end within 3 ft of its end (9 is that distance
// squared), so lines leaving the segment at the same place count as picked together.
void lines_note_pick(int index, int slot, int tick)
{
    RobotLine *seg = lines_segment(index);
    if (!seg || slot < 0 || slot >= LINE_SLOTS)
        return;
    RobotLine *picked = &seg[slot];
    picked->last_picked_tick = tick;
    if (picked->point_count <= 0)
        return;
    const LinePoint &end = picked->points[picked->point_count - 1];
    for (int i = 0; i < LINE_SLOTS; i++) {
        const RobotLine &l = seg[i];
        if (l.point_count <= 0)
            continue;
        const LinePoint &e = l.points[l.point_count - 1];
        float dx = e.x - end.x, dy = e.y - end.y, dz = e.z - end.z;
        if (dx * dx + dy * dy + dz * dz < 9)
            seg[i].last_picked_tick = tick;
    }
}

static int segment_starts(const int32_t *entries, int n)
{
    int count = 0;
    for (int i = 0; i < n; i++)
        count += entries[i] < GATE_NO_SEGMENT;
    return count;
}

// Counts the segments started by the first c crossings: first lap, whole normal laps, then the
// part lap. With 5 crossings and 3 segments in the first lap, 6 and 4 in a normal one, c = 13
// leaves 8 and gives 3 + 4 + the starts among the first 2 normal-lap entries. The number keeps
// growing with the laps; lines_library_segment folds it.
int robot_segment_of_crossing(int c)
{
    const TimingGates &g = g_gates;
    if (c <= 0 || g.checkpoint_count <= 0)
        return 0;
    int f = g.first_lap_count, p = g.normal_lap_count;
    if (c <= f)
        return segment_starts(g.lap_gates, c);
    long long rest = c - f;
    long long s = g.first_lap_segments + rest / p * g.normal_lap_segments +
                  segment_starts(g.lap_gates + f, (int)(rest % p));
    return s > INT32_MAX ? INT32_MAX : (int)s;
}

// First-lap segments map to themselves, later ones wrap round the normal lap: with 3 first and 4
// normal, segment 9 is 3 + 6 % 4 = 5.
int lines_library_segment(int segment)
{
    int first = g_line_first_lap_segments, normal = g_line_segments - first;
    if (segment < first || normal <= 0)
        return segment;
    return first + (segment - first) % normal;
}

RobotLine *lines_segment(int index)
{
    if (!g_line_library || index < 0 || index >= g_line_segments)
        return NULL;
    return g_line_library + (size_t)index * LINE_SLOTS;
}

RobotLine *lines_find(int index, int id)
{
    RobotLine *seg = lines_segment(index);
    // Empty slots carry id 0, so a search for 0 would return one of them.
    if (!seg || id == 0)
        return NULL;
    for (int i = 0; i < LINE_SLOTS; i++)
        if (seg[i].id == id)
            return &seg[i];
    return NULL;
}

void lines_store_line(int index, int slot, const LinePoint *points, int count,
                      int32_t recorded_ticks)
{
    RobotLine *seg = lines_segment(index);
    if (!seg || slot < 0 || slot >= LINE_SLOTS || count < 0)
        return;
    RobotLine *l = &seg[slot];
    // Frees the slot's points before the copy, so points must not be the slot's own array. It also
    // sets recorded_ticks2 to LINE_NO_TIME; lines_offer fills that in afterwards.
    lines_empty_slot(l);
    if (count == 0)
        return;
    l->points = (LinePoint *)mem_alloc(sizeof(LinePoint) * count);
    memcpy(l->points, points, sizeof(LinePoint) * count);
    l->point_count = count;
    l->recorded_ticks = recorded_ticks;
    l->id = ++g_line_id_counter;
}

// Starts from slot 0 even when it is empty, so a segment without lines yields an empty slot rather
// than NULL; callers have to check point_count.
const RobotLine *lines_best_line(int index)
{
    const RobotLine *seg = lines_segment(index);
    if (!seg)
        return NULL;
    int best = 0;
    for (int i = 1; i < LINE_SLOTS; i++)
        if (seg[i].point_count > 0 && seg[i].recorded_ticks < seg[best].recorded_ticks)
            best = i;
    return &seg[best];
}

// ---------------------------------------------------------------------------
// Expected times and the victim

static int clamp_int(long long v)
{
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : (int)v;
}

// A tested line gets its mean plus LINE_FAIL_TICKS times its failed share: a sum of 3000 over 4
// tests with 1 failure gives 750 plus a fifth of LINE_FAIL_TICKS. An untested one gets its
// recorded time plus a quarter, 800 becoming 1000, and one full charge if it has failed. The sums
// are 64-bit and clamped at the end, so large times do not wrap.
int robot_line_expected_time(const RobotLine *l)
{
    long long e;
    if (l->tests > 0) {
        e = (long long)l->sum_ticks2 / l->tests +
            (long long)l->failures * LINE_FAIL_TICKS / ((long long)l->tests + l->failures);
    } else {
        e = (long long)l->recorded_ticks2 * 5 / 4;
        if (l->failures > 0)
            e += LINE_FAIL_TICKS;
    }
    return clamp_int(e);
}

static float distance2(const LinePoint &a, const LinePoint &b)
{
    float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// 1 when no other line of the segment starts within 2 ft of this one.
static int starts_alone(const RobotLine *first, int slot)
{
    for (int i = 0; i < LINE_SLOTS; i++)
        if (i != slot && first[i].point_count > 0 &&
            distance2(first[i].points[0], first[slot].points[0]) < 4)
            return 0;
    return 1;
}

// Picks the highest expected time, the lowest slot on a tie. A lone starter's time is cut by a
// quarter, so 1000 counts as 750 and outlasts a 900 line. While at most half the slots hold lines
// with more tests than failures, those are passed over. Returns -1 when the slots are empty or
// hold only such protected lines, which callers must handle.
int robot_line_victim(const RobotLine *first)
{
    long long e[LINE_SLOTS];
    int spared = 0;
    for (int i = 0; i < LINE_SLOTS; i++) {
        e[i] = robot_line_expected_time(&first[i]);
        // A line that starts where no other does is worth keeping.
        if (first[i].point_count > 0 && starts_alone(first, i))
            e[i] = e[i] * 3 / 4;
        if (first[i].tests > first[i].failures)
            spared++;
    }
    int protect = spared <= LINE_SLOTS / 2;
    int victim = -1;
    for (int i = 0; i < LINE_SLOTS; i++) {
        if (first[i].point_count == 0 || (protect && first[i].tests > first[i].failures))
            continue;
        if (victim < 0 || e[i] > e[victim])
            victim = i;
    }
    return victim;
}

// ---------------------------------------------------------------------------
// Offers and robot statistics

static int same_points(const RobotLine *line, const LinePoint *points, int count)
{
    // The counts must match first; then a point may differ by 1/16 in speed and 1/16 ft in place,
    // 0.00390625 being 1/16 squared.
    if (line->point_count != count)
        return 0;
    for (int i = 0; i < count; i++)
        if (std::fabs(line->points[i].speed - points[i].speed) > 0.0625f ||
            distance2(line->points[i], points[i]) > 0.00390625f)
            return 0;
    return 1;
}

static double mean_seconds(int sum, int tests)
{
    return tests > 0 ? (double)(sum / tests) * SIM_STEP : 0.0;
}

// Refuses a duplicate of a stored line, then takes an empty slot if there is one; only in a full
// segment does the recording compete with the line robot_line_victim names.
LineOffer lines_offer(int index, const LinePoint *points, int count, int ticks, int ticks2)
{
    RobotLine *seg = lines_segment(index);
    if (!seg || count < 1 || count > LINE_POINTS_MAX)
        return LINE_NOT_OFFERED;
    for (int i = 0; i < LINE_SLOTS; i++)
        if (same_points(&seg[i], points, count)) {
            if (g_verbose)
                kora_log("auto pilot: %d rejected (duplicate)\n", index);
            return LINE_DUPLICATE;
        }
    int slot = -1;
    for (int i = 0; i < LINE_SLOTS && slot < 0; i++)
        if (seg[i].point_count == 0)
            slot = i;
    if (slot < 0)
        slot = robot_line_victim(seg);
    if (slot < 0)
        return LINE_NOT_OFFERED;
    // The newcomer is untested and so scored at 5/4 of its time, as in robot_line_expected_time:
    // against a line expected at 900, 800 counts as 1000 and is refused, 700 counts as 875 and
    // gets in.
    RobotLine *l = &seg[slot];
    // An empty slot takes any recording.
    if (l->point_count > 0 && robot_line_expected_time(l) < (long long)ticks2 * 5 / 4) {
        if (g_verbose)
            kora_log("auto pilot: %d rejected (too slow)\n", index);
        return LINE_TOO_SLOW;
    }
    if (g_verbose)
        kora_log("auto pilot: evicting %d (times: %.2f %.2f tested (%d %d): %.2f %.2f repl: %f %f)\n",
                 index, l->recorded_ticks * SIM_STEP, l->recorded_ticks2 * SIM_STEP, l->tests,
                 l->failures, mean_seconds(l->sum_ticks, l->tests),
                 mean_seconds(l->sum_ticks2, l->tests), ticks * SIM_STEP, ticks2 * SIM_STEP);
    lines_store_line(index, slot, points, count, ticks);
    l->recorded_ticks2 = ticks2;
    return LINE_ACCEPTED;
}

// The line is named by id because its slot may have been given to another since; then nothing is
// found and the result is dropped. The sums stop at INT32_MAX instead of wrapping.
void lines_credit(int index, int id, int ticks, int ticks2)
{
    RobotLine *l = lines_find(index, id);
    if (!l)
        return;
    l->tests++;
    if (ticks < l->best_ticks)
        l->best_ticks = ticks;
    if (ticks2 < l->best_ticks2)
        l->best_ticks2 = ticks2;
    l->sum_ticks = clamp_int((long long)l->sum_ticks + ticks);
    l->sum_ticks2 = clamp_int((long long)l->sum_ticks2 + ticks2);
}

void lines_charge(int index, int id)
{
    RobotLine *l = lines_find(index, id);
    if (l && l->failures < INT32_MAX)
        l->failures++;
}

// ---------------------------------------------------------------------------
// Pruning

int lines_paths_cross(const float a[3], const float b[3], const float c[3], const float d[3])
{
    double ux = (double)b[0] - a[0], uz = (double)b[2] - a[2];
    // The signs of sc and sd tell on which side of the endless line through a and b the points c
    // and d lie. For a (0,0), b (2,0), c (1,1), d (1,-1) they are 2 and -2, so the sides differ; a
    // point on the line gives 0 and does not count.
    double sc = ux * ((double)c[2] - a[2]) - uz * ((double)c[0] - a[0]);
    double sd = ux * ((double)d[2] - a[2]) - uz * ((double)d[0] - a[0]);
    return (sc > 0 && sd < 0) || (sc < 0 && sd > 0);
}

struct Box {
    float x0, z0, x1, z1;
};

static Box line_box(const RobotLine *l)
{
    Box b = {l->points[0].x, l->points[0].z, l->points[0].x, l->points[0].z};
    for (int i = 1; i < l->point_count; i++) {
        b.x0 = std::fmin(b.x0, l->points[i].x);
        b.x1 = std::fmax(b.x1, l->points[i].x);
        b.z0 = std::fmin(b.z0, l->points[i].z);
        b.z1 = std::fmax(b.z1, l->points[i].z);
    }
    return b;
}

// 1 when some step of one line crosses some step of the other in the x/z plane.
static int lines_cross(const RobotLine *n, const RobotLine *p)
{
    Box bn = line_box(n), bp = line_box(p);
    if (bn.x1 < bp.x0 || bp.x1 < bn.x0 || bn.z1 < bp.z0 || bp.z1 < bn.z0)
        return 0;
    for (int i = 0; i + 1 < n->point_count; i++) {
        const float *a = &n->points[i].x, *b = &n->points[i + 1].x;
        for (int j = 0; j + 1 < p->point_count; j++) {
            const float *c = &p->points[j].x, *d = &p->points[j + 1].x;
            // Both ways are needed: the first call alone would also accept a step that passes
            // beyond the ends of a-b.
            if (lines_paths_cross(a, b, c, d) && lines_paths_cross(c, d, a, b))
                return 1;
        }
    }
    return 0;
}

// Among lines crossed equally often, which goes: n in place of the choice c.
static int prune_prefers(const RobotLine *n, const RobotLine *c)
{
    if (n->tests > 0 && c->tests == 0)
        return 1;
    if (n->tests > 0 && c->tests > 0)
        return n->sum_ticks2 / n->tests < c->sum_ticks2 / c->tests;
    if (n->tests == 0 && c->tests == 0)
        return n->recorded_ticks2 < c->recorded_ticks2;
    return 0;
}

// Empties up to two slots: a line with the most crossings, then the victim among what is left.
// robot_line_victim runs after the first removal because its protection depends on the lines still
// there.
static void prune_segment(RobotLine *seg)
{
    int crossed[LINE_SLOTS] = {};
    for (int i = 0; i < LINE_SLOTS; i++)
        for (int j = i + 1; j < LINE_SLOTS; j++)
            if (seg[i].point_count >= 2 && seg[j].point_count >= 2 && lines_cross(&seg[i], &seg[j])) {
                crossed[i]++;
                crossed[j]++;
            }
    int choice = -1;
    for (int i = 0; i < LINE_SLOTS; i++) {
        if (crossed[i] <= 0)
            continue;
        if (choice < 0 || crossed[i] > crossed[choice] ||
            (crossed[i] == crossed[choice] && prune_prefers(&seg[i], &seg[choice])))
            choice = i;
    }
    if (choice >= 0)
        lines_empty_slot(&seg[choice]);
    int victim = robot_line_victim(seg);
    if (victim >= 0)
        lines_empty_slot(&seg[victim]);
}

// Thins only first-lap segments with at most one empty slot. A slot emptied here takes a later
// recording without a contest over times.
void lines_prune()
{
    for (int index = 0; index < g_line_first_lap_segments; index++) {
        RobotLine *seg = lines_segment(index);
        if (!seg)
            return;
        int count = 0;
        for (int i = 0; i < LINE_SLOTS; i++)
            count += seg[i].point_count > 0;
        if (count >= LINE_SLOTS - 1)
            prune_segment(seg);
    }
}

// ---------------------------------------------------------------------------
// Lines files

static int library_is_empty()
{
    for (int i = 0; i < LINE_SLOTS * g_line_segments; i++)
        if (g_line_library[i].point_count > 0)
            return 0;
    return 1;
}

// Empty slots are left out, so slot numbers are not kept, nor are ids and pick times. The nine
// numbers must stay in the order lines_read_line expects. After a failed print the rest is still
// attempted.
int lines_write_stream(DataStream *s)
{
    int ok = file_printf(s, "ct03 %d\n", g_line_segments) >= 0;
    for (int index = 0; index < g_line_segments; index++) {
        const RobotLine *seg = lines_segment(index);
        int count = 0;
        for (int i = 0; i < LINE_SLOTS; i++)
            count += seg[i].point_count > 0;
        ok &= file_printf(s, "%d\n", count) >= 0;
        for (int i = 0; i < LINE_SLOTS; i++) {
            const RobotLine *l = &seg[i];
            if (l->point_count <= 0)
                continue;
            ok &= file_printf(s, "%d %d %d %d %d %d %d %d %d\n", l->point_count, l->recorded_ticks,
                              l->recorded_ticks2, l->tests, l->best_ticks, l->best_ticks2,
                              l->sum_ticks, l->sum_ticks2, l->failures) >= 0;
            for (int k = 0; k < l->point_count; k++) {
                const LinePoint &p = l->points[k];
                ok &= file_printf(s, "[%f %f %f] %f %f\n", p.x, p.y, p.z, p.speed, p.lean_angle) >= 0;
            }
        }
    }
    return ok;
}

// Returns 1 when there is nothing to save, so that this does not look like a failure to the
// caller.
int lines_write(const char *name)
{
    // No "ct03 0" or a file of empty segments over lines that may be good.
    if (!g_learn_lines || !g_line_library || library_is_empty())
        return 1;
    return track_file_save(name, lines_write_stream);
}

static int clamp_range(int v, int lo, int hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// Statistics from a file: counts never negative, sums and counts kept small
// enough for the sums a race adds, the mean time per test kept.
static void rescale_statistics(RobotLine *l)
{
    l->tests = l->tests < 0 ? 0 : l->tests;
    l->failures = l->failures < 0 ? 0 : l->failures;
    l->sum_ticks = l->sum_ticks < 0 ? 0 : l->sum_ticks;
    l->sum_ticks2 = l->sum_ticks2 < 0 ? 0 : l->sum_ticks2;
    // A pass halves tests and scales the sums by the mean, losing part ticks: 1005 over 10 becomes
    // 500 over 5. A single test cannot be halved, so a huge sum on it would keep the loop going
    // for ever without the limit on passes; the clamps below then settle it.
    for (int pass = 0; pass < 17 && (l->sum_ticks2 > LINE_SUM_MAX || l->tests > LINE_TESTS_MAX ||
                                     l->failures > LINE_TESTS_MAX);
         pass++) {
        int half = l->tests / 2;
        if (half != 0) {
            l->sum_ticks = l->sum_ticks / l->tests * half;
            l->sum_ticks2 = l->sum_ticks2 / l->tests * half;
            l->tests = half;
        }
        l->failures /= 2;
    }
    l->sum_ticks = clamp_range(l->sum_ticks, 0, LINE_SUM_MAX);
    l->sum_ticks2 = clamp_range(l->sum_ticks2, 0, LINE_SUM_MAX);
    l->tests = clamp_range(l->tests, 0, LINE_TESTS_MAX);
    l->failures = clamp_range(l->failures, 0, LINE_TESTS_MAX);
}

static int point_is_sane(const LinePoint &p)
{
    // The test is a negated <= so that NaN, for which the comparison is false, is refused as well.
    for (float v : {p.x, p.y, p.z, p.speed, p.lean_angle})
        if (!(std::fabs(v) <= LINE_VALUE_MAX))
            return 0;
    return 1;
}

// With slot NULL the line is read and discarded, which keeps the stream in step. A slot is emptied
// first and filled only once the whole line has scanned, so a bad line leaves it empty. After a 0
// the stream may stand in mid-line, and reading should stop.
int lines_read_line(DataStream *s, RobotLine *slot)
{
    if (slot)
        lines_empty_slot(slot);
    int v[9];
    if (file_scanf(s, " %d %d %d %d %d %d %d %d %d ", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                   &v[6], &v[7], &v[8]) != 9)
        return 0;
    int count = v[0];
    if (count < 0 || count > LINE_POINTS_MAX)
        return 0;
    // The points are taken in as they scan, so a count the file does not
    // hold allocates nothing.
    GrowArray points;
    mem_array_init(&points, sizeof(LinePoint));
    for (int i = 0; i < count; i++) {
        LinePoint p;
        if (file_scanf(s, " [ %f %f %f ] %f %f ", &p.x, &p.y, &p.z, &p.speed, &p.lean_angle) != 5 ||
            !point_is_sane(p) || !mem_array_push(&points, &p)) {
            mem_array_free(&points);
            return 0;
        }
    }
    if (slot && count > 0) {
        slot->points = (LinePoint *)mem_alloc(sizeof(LinePoint) * count);
        memcpy(slot->points, points.items, sizeof(LinePoint) * count);
        slot->point_count = count;
        slot->recorded_ticks = v[1];
        slot->recorded_ticks2 = v[2];
        slot->tests = v[3];
        slot->best_ticks = v[4];
        slot->best_ticks2 = v[5];
        slot->sum_ticks = v[6];
        slot->sum_ticks2 = v[7];
        slot->failures = v[8];
        slot->id = ++g_line_id_counter;
        rescale_statistics(slot);
    }
    mem_array_free(&points);
    return 1;
}

// The file must hold as many segments as the course, or nothing is taken. On a bad entry the lines
// read so far stay. Slots beyond a segment's count are not touched, so a load that should replace
// everything needs a new or reset library.
void lines_read_stream(DataStream *s, const char *name)
{
    int segments = 0;
    if (file_scanf(s, "ct03 %d ", &segments) != 1) {
        msg_printf("'%.900s' is not a lines file", name);
        return;
    }
    if (segments != g_line_segments) {
        kora_log("'%s' holds %d line segments, the course %d: not read\n", name, segments,
                 g_line_segments);
        return;
    }
    for (int index = 0; index < g_line_segments; index++) {
        int count = 0;
        if (file_scanf(s, " %d ", &count) != 1 || count < 0) {
            msg_printf("Bad lines file '%.900s' at segment %d: the rest is skipped", name, index);
            return;
        }
        if (g_verbose)
            kora_log("%d: %d\n", index, count);
        RobotLine *seg = lines_segment(index);
        for (int k = 0; k < count; k++)
            if (!lines_read_line(s, k < LINE_SLOTS ? &seg[k] : NULL)) {
                msg_printf("Bad lines file '%.900s' at segment %d: the rest is skipped", name, index);
                return;
            }
    }
}

void lines_read(const char *name)
{
    if (!g_line_library || !g_track_dir)
        return;
    char path[1024];
    if (snprintf(path, sizeof path, "@%s/%s", g_track_dir, name) >= (int)sizeof path)
        return;
    DataStream *s = file_open(path, "rb");
    if (!s)
        return;
    lines_read_stream(s, name);
    file_close(s);
}

int lines_save()
{
    return g_lines_skill < 0 ? 1 : lines_write(g_lines_file_names[g_lines_skill]);
}

// The skill is set first because it also picks the file that lines_save writes; one out of range
// becomes -1 and reads nothing.
void lines_load(int skill)
{
    lines_set_skill(skill);
    if (g_lines_skill >= 0)
        lines_read(g_lines_file_names[g_lines_skill]);
}
