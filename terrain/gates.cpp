// The "timing_gates" file: start gates, checkpoints and lap lists.
#include "terrain/gates.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "assets/file.h"
#include "assets/mem.h"
#include "assets/msg.h"
#include "assets/scan.h"
#include "platform/log.h"
#include "terrain/statue.h"
#include "terrain/terrain.h"
#include "terrain/track_files.h"

// Reads a track's start gates, checkpoints and two lap lists into g_gates, lets the editor insert
// and remove checkpoints, and writes everything back. A course goes live only if it passes
// validation; otherwise it is set aside, and gates_write falls back to it while no live course
// exists. Both lap lists lie in one array, the first lap before the normal lap. An entry is a
// checkpoint index, plus GATE_NO_SEGMENT when it does not count as a segment, so a change of
// checkpoints must renumber the entries and recount the segments.
TimingGates g_gates;

// A course as read, kept when validation rejects it, so that saving the
// track writes it back rather than losing it.
static struct {
    // Owned here: gates_read hands its buffer over on rejection and gates_free releases it.
    Checkpoint *checkpoints;
    int count;
    int32_t laps[2][LAP_ENTRY_MAX];
    int lap_count[2];
} s_rejected;

// The live course only: the start gates and a rejected course stay.
static void gates_free_course()
{
    free(g_gates.checkpoints);
    free(g_gates.lap_gates);
    // Cleared so that freeing again does nothing and gates_add_checkpoint knows that it has to
    // allocate.
    g_gates.checkpoints = NULL;
    g_gates.lap_gates = NULL;
    g_gates.checkpoint_count = 0;
    g_gates.first_lap_count = g_gates.normal_lap_count = 0;
    g_gates.first_lap_segments = g_gates.normal_lap_segments = 0;
}

void gates_free()
{
    gates_free_course();
    free(s_rejected.checkpoints);
    s_rejected.checkpoints = NULL;
    s_rejected.count = s_rejected.lap_count[0] = s_rejected.lap_count[1] = 0;
    g_gates.start_count = 0;
}

static int read_word(DataStream *s, char word[81])
{
    // A failed read leaves an empty word rather than the previous keyword.
    word[0] = 0;
    return file_scanf(s, " %80s", word) == 1;
}

static float wrap_heading(float h)
{
    const double pi = 3.14159265358979323846;
    // A heading already in range is returned untouched, so it gains no rounding error.
    if (h >= -pi && h <= pi)
        return h;
    // Counts in whole turns from -pi and keeps the fraction: heading 4 gives t = 1.1366, and
    // 0.1366 of a turn less pi is -2.2832, which is 4 - 2 pi.
    double t = (h + pi) / (2 * pi);
    return (float)((t - std::floor(t)) * 2 * pi - pi);
}

static void read_start_gates(DataStream *s)
{
    float v[4];
    // The count is tested first, so no record is consumed when the table is full. The next keyword
    // does not match '[' and ends the loop.
    while (g_gates.start_count < START_GATE_MAX &&
           file_scanf(s, " [ %f %f %f ] %f ", &v[0], &v[1], &v[2], &v[3]) == 4) {
        if (!track_all_finite(v, 4))
            break;
        int n = g_gates.start_count;
        float h = wrap_heading(v[3]);
        memcpy(g_gates.start_pos[n], v, sizeof(float) * 3);
        g_gates.start_heading[n] = h;
        // The statue stands 3 units back along the heading, at z - 3 for heading 0, while
        // start_pos keeps the position as read.
        g_gates.start_statue[n] = statue_add(v[0] - 3.0f * std::sin(h), v[1], v[2] - 3.0f * std::cos(h),
                                             h, "@startgate.zm", "@startgate.ppm", "@startgate.shp");
        g_gates.start_count = n + 1;
    }
}

static int read_checkpoints(DataStream *s, Checkpoint *out)
{
    int n = 0;
    while (n < CHECKPOINT_MAX) {
        float v[7];
        if (file_scanf(s, "%f [ %f %f %f ] [ %f %f %f ] ", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                       &v[6]) != 7)
            break;
        if (!track_all_finite(v, 7))
            break;
        // Zeroed first, because the file has no value for some fields, hazard among them.
        Checkpoint c = {};
        c.width = v[0];
        memcpy(c.pos, v + 1, sizeof c.pos);
        memcpy(c.dir, v + 4, sizeof c.dir);
        out[n++] = c;
    }
    return n;
}

// Reads up to 256 integers; *segments gets those below GATE_NO_SEGMENT.
static int read_entries(DataStream *s, int32_t *out, int *segments)
{
    int n = 0;
    *segments = 0;
    int v;
    // The list has no end mark: the first word that is not an integer, normally the next keyword,
    // stops it.
    while (n < LAP_ENTRY_MAX && file_scanf(s, "%d", &v) == 1) {
        out[n++] = v;
        if (v < GATE_NO_SEGMENT)
            (*segments)++;
    }
    return n;
}

static int32_t normalise_entry(int32_t e, int count)
{
    // Limits an entry to the checkpoints there are: with 10 of them, index 12 becomes 9 and keeps
    // its flag, and a negative entry becomes 0. No entry crosses GATE_NO_SEGMENT this way, so the
    // segment counts from read_entries still hold.
    if (e < 0)
        return 0;
    int32_t flag = e >= GATE_NO_SEGMENT ? GATE_NO_SEGMENT : 0;
    int32_t index = e % GATE_NO_SEGMENT;
    int32_t last = count > 0 ? count - 1 : 0;
    return flag + (index > last ? last : index);
}

void gates_read(DataStream *s)
{
    // Everything old goes first, so each early return below leaves no course from the previous
    // track.
    gates_free();
    char word[81];
    if (!read_word(s, word))
        return;
    if (strcmp(word, "startinggate:") == 0) {
        read_start_gates(s);
        if (!read_word(s, word))
            return;
    }
    if (strcmp(word, "checkpoints:") != 0)
        return;
    // Allocated at full size, because the block itself becomes the live list and
    // gates_add_checkpoint inserts into it without growing it.
    Checkpoint *cps = (Checkpoint *)mem_alloc(sizeof(Checkpoint) * CHECKPOINT_MAX);
    int count = read_checkpoints(s, cps);
    int32_t laps[2][LAP_ENTRY_MAX];
    int lap_count[2] = {0, 0}, segments[2] = {0, 0};
    if (read_word(s, word) && strcmp(word, "firstlap:") == 0) {
        lap_count[0] = read_entries(s, laps[0], &segments[0]);
        if (read_word(s, word) && strcmp(word, "normallap:") == 0)
            lap_count[1] = read_entries(s, laps[1], &segments[1]);
    }
    // A live course needs a checkpoint and, in both lap lists, at least one entry that counts as a
    // segment.
    if (count < 1 || lap_count[0] < 1 || lap_count[1] < 1 || segments[0] < 1 || segments[1] < 1) {
        s_rejected.checkpoints = cps;
        s_rejected.count = count;
        // The entries are kept as read, before normalise_entry, so that saving does not alter
        // them.
        memcpy(s_rejected.laps, laps, sizeof laps);
        memcpy(s_rejected.lap_count, lap_count, sizeof lap_count);
        return;
    }
    int total = lap_count[0] + lap_count[1];
    g_gates.lap_gates = (int32_t *)mem_alloc(sizeof(int32_t) * total);
    for (int i = 0; i < lap_count[0]; i++)
        g_gates.lap_gates[i] = normalise_entry(laps[0][i], count);
    for (int i = 0; i < lap_count[1]; i++)
        g_gates.lap_gates[lap_count[0] + i] = normalise_entry(laps[1][i], count);
    g_gates.checkpoints = cps;
    g_gates.checkpoint_count = count;
    g_gates.first_lap_count = lap_count[0];
    g_gates.normal_lap_count = lap_count[1];
    g_gates.first_lap_segments = segments[0];
    g_gates.normal_lap_segments = segments[1];
    if (g_verbose)
        kora_log("Found %d timing gates, first lap has %d gates, normal lap has %d\n", count,
                 lap_count[0], lap_count[1]);
}

void gates_load(const char *path)
{
    // Done before the file is opened, so a track without one does not keep the gates of the last.
    gates_free();
    DataStream *s = file_open(path, "rb");
    if (!s)
        return;
    gates_read(s);
    file_close(s);
}

// ---- The editor's course changes ----

struct LapLists {
    // A working copy of both lists: the editor functions build the new lists here and leave
    // g_gates alone until they are sure to succeed.
    int32_t entries[2][LAP_ENTRY_MAX];
    int count[2];
};

static LapLists current_laps()
{
    LapLists l = {};
    l.count[0] = g_gates.first_lap_count;
    l.count[1] = g_gates.normal_lap_count;
    for (int k = 0; k < 2; k++)
        memcpy(l.entries[k], g_gates.lap_gates + (k ? l.count[0] : 0), sizeof(int32_t) * l.count[k]);
    return l;
}

// Makes the lists the live ones with their segment counts.
static void set_laps(const LapLists &l)
{
    int total = l.count[0] + l.count[1];
    // The old array can go before the copy because the lists passed in are held by value and do
    // not point into it.
    free(g_gates.lap_gates);
    g_gates.lap_gates = (int32_t *)mem_alloc(sizeof(int32_t) * (total > 0 ? total : 1));
    memcpy(g_gates.lap_gates, l.entries[0], sizeof(int32_t) * l.count[0]);
    memcpy(g_gates.lap_gates + l.count[0], l.entries[1], sizeof(int32_t) * l.count[1]);
    g_gates.first_lap_count = l.count[0];
    g_gates.normal_lap_count = l.count[1];
    int segments[2] = {0, 0};
    for (int k = 0; k < 2; k++)
        for (int i = 0; i < l.count[k]; i++)
            segments[k] += l.entries[k][i] < GATE_NO_SEGMENT;
    g_gates.first_lap_segments = segments[0];
    g_gates.normal_lap_segments = segments[1];
}

int gates_add_checkpoint(const Checkpoint *c, int after)
{
    int count = g_gates.checkpoint_count;
    if (count >= CHECKPOINT_MAX)
        return -1;
    // gates_write prefers a live course, so starting one while a rejected course is held would
    // lose that course at the next save.
    if (count == 0 && (s_rejected.count > 0 || s_rejected.lap_count[0] > 0 ||
                       s_rejected.lap_count[1] > 0))
        return -1;
    if (!g_gates.checkpoints)
        g_gates.checkpoints = (Checkpoint *)mem_alloc(sizeof(Checkpoint) * CHECKPOINT_MAX);
    // Any position outside the list means the end. With no checkpoints yet, after becomes -1 and
    // the new index 0.
    if (after < 0 || after >= count)
        after = count - 1;
    int index = after + 1;
    // Without a live course there is no lap array to copy from, so the lists start empty.
    LapLists old = count > 0 ? current_laps() : LapLists{}, laps = {};
    for (int k = 0; k < 2; k++) {
        int placed = 0;
        for (int i = 0; i < old.count[k]; i++) {
            int32_t e = old.entries[k][i], flag = e >= GATE_NO_SEGMENT ? GATE_NO_SEGMENT : 0;
            int32_t at = e - flag;
            // Old indices from the new one on move up by one. Inserting after 1 turns 0, 1, 2 into
            // 0, 1, GATE_NO_SEGMENT + 2, 3. The length is tested before each store, as a list may
            // already be full.
            if (laps.count[k] < LAP_ENTRY_MAX)
                laps.entries[k][laps.count[k]++] = flag + (at >= index ? at + 1 : at);
            // Compared with the old number, so the new gate follows each place where the lap
            // passes its predecessor. It is flagged and leaves the number of segments as it was.
            if (at == after && laps.count[k] < LAP_ENTRY_MAX) {
                laps.entries[k][laps.count[k]++] = GATE_NO_SEGMENT + index;
                // Stays 0 when this lap does not pass the predecessor; the gate then goes to the
                // end of the list.
                placed = 1;
            }
        }
        // A new course starts its line segments at its one gate.
        if (!placed && laps.count[k] < LAP_ENTRY_MAX)
            laps.entries[k][laps.count[k]++] = (count == 0 ? 0 : GATE_NO_SEGMENT) + index;
    }
    Checkpoint *cps = g_gates.checkpoints;
    // The ranges overlap, hence memmove. The block has room for CHECKPOINT_MAX and count was found
    // to be below that.
    memmove(cps + index + 1, cps + index, sizeof(Checkpoint) * (count - index));
    cps[index] = *c;
    // Starts at 0 as for a checkpoint read from the file, whatever the caller's copy holds.
    cps[index].hazard = 0;
    g_gates.checkpoint_count = count + 1;
    set_laps(laps);
    return index;
}

int gates_remove_checkpoint(int index)
{
    int count = g_gates.checkpoint_count;
    if (index < 0 || index >= count)
        return 0;
    // Without its last checkpoint the course could not pass validation, so all of it goes; the
    // start gates stay.
    if (count == 1) {
        gates_free_course();
        return 1;
    }
    LapLists old = current_laps(), laps = {};
    for (int k = 0; k < 2; k++) {
        int segments = 0;
        for (int i = 0; i < old.count[k]; i++) {
            int32_t e = old.entries[k][i], flag = e >= GATE_NO_SEGMENT ? GATE_NO_SEGMENT : 0;
            int32_t at = e - flag;
            // Every pass through the gate is dropped and higher indices close the gap: removing 1
            // from 0, 1, 2, 3 leaves 0, 1, 2.
            if (at == index)
                continue;
            laps.entries[k][laps.count[k]++] = flag + (at > index ? at - 1 : at);
            segments += !flag;
        }
        // A lap made up of this gate alone would become empty, so the removal is refused. Nothing
        // live has been changed at this point.
        if (laps.count[k] == 0)
            return 0;
        // All remaining entries are flagged here, so taking the flag off the first one gives the
        // lap the segment that gates_read demands.
        if (segments == 0)
            laps.entries[k][0] -= GATE_NO_SEGMENT;
    }
    Checkpoint *cps = g_gates.checkpoints;
    memmove(cps + index, cps + index + 1, sizeof(Checkpoint) * (count - index - 1));
    g_gates.checkpoint_count = count - 1;
    set_laps(laps);
    return 1;
}

static int write_entries(DataStream *s, const char *keyword, const int32_t *entries, int n)
{
    if (n <= 0)
        return 1;
    int ok = file_printf(s, "%s\n", keyword) >= 0;
    // A failed write does not stop the loop; it clears ok, which no later success sets again.
    for (int i = 0; i < n; i++)
        ok &= file_printf(s, "%d ", entries[i]) >= 0;
    return ok & (file_printf(s, "\n") >= 0);
}

int gates_write(DataStream *s)
{
    int ok = 1;
    if (g_gates.start_count > 0) {
        ok &= file_printf(s, "startinggate:\n") >= 0;
        for (int i = 0; i < g_gates.start_count; i++) {
            const float *p = g_gates.start_pos[i];
            ok &= file_printf(s, "[%f %f %f] %f\n", p[0], p[1], p[2], g_gates.start_heading[i]) >= 0;
        }
    }
    // The live course, else the one validation rejected, as it was read.
    const Checkpoint *cps = g_gates.checkpoints;
    int count = g_gates.checkpoint_count;
    const int32_t *first = g_gates.lap_gates, *normal = NULL;
    int first_count = g_gates.first_lap_count, normal_count = g_gates.normal_lap_count;
    if (count > 0) {
        // Set only for a live course, since lap_gates is NULL without one.
        normal = g_gates.lap_gates + first_count;
    } else {
        cps = s_rejected.checkpoints;
        count = s_rejected.count;
        first = s_rejected.laps[0];
        normal = s_rejected.laps[1];
        first_count = s_rejected.lap_count[0];
        normal_count = s_rejected.lap_count[1];
    }
    // Lap lists without checkpoints still need this keyword, because gates_read gives up when it
    // is not there.
    if (count > 0 || first_count > 0 || normal_count > 0) {
        ok &= file_printf(s, "checkpoints:\n") >= 0;
        for (int i = 0; i < count; i++) {
            const Checkpoint *c = &cps[i];
            ok &= file_printf(s, "%f [%f %f %f] [%f %f %f]\n", c->width, c->pos[0], c->pos[1],
                              c->pos[2], c->dir[0], c->dir[1], c->dir[2]) >= 0;
        }
    }
    ok &= write_entries(s, "firstlap:", first, first_count);
    ok &= write_entries(s, "normallap:", normal, normal_count);
    return ok;
}

int gates_save()
{
    return track_file_save("timing_gates", gates_write);
}
