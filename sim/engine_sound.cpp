// Engine sound descriptions: the built-in ones, ".braap" files, sound tables
// and the sample files behind them.
#include "sim/engine_sound.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "assets/file.h"
#include "assets/mem.h"
#include "assets/msg.h"
#include "assets/path.h"
#include "assets/scalar.h"
#include "assets/scan.h"
#include "sim/bike_controls.h"
#include "sim/engine_synth.h"

// Builds the records that a synthesiser plays from. A record starts as a copy of a built-in one
// and is then overwritten line by line from a description file; its "soundtable" line loads a
// table, whose cells load sample files. Tables hang on one global list and samples sit in one
// cache, both kept until the release at the end, so records borrow their table and cells borrow
// their samples. A table that fails to load leaves the record's earlier one in place, so there is
// still something to play.
const float g_speed_of_sound = 1140.63f;

SoundTable *g_sound_tables;
EngineSound g_engine_default_four_stroke;
EngineSound g_engine_default_125;
EngineSound g_engine_default_50;

// Sample files (and the built-in cycles), kept by interned name.
struct SampleFile {
    const char *name;
    float *samples;
    int count;
};
// Owns the sample memory. Table cells and playing voices hold bare pointers into it, so entries
// are not dropped one by one but released together.
static GrowArray g_sample_files;
static int g_builtins_made;

static constexpr int BUILTIN_CYCLE = 1024;
static constexpr float FOUR_STROKE_PIPE[3] = {5.0f, 0.9182071685791016f, -0.85f};
static constexpr float TWO_STROKE_PIPE[3] = {1.75f, 0.3f, -0.75f};

// ---- Pipe ----

int engine_set_pipe(EngineSound *d, float l1, float l2, float gain, int first, int last)
{
    // Tested before anything is written, so a refused call leaves the taps as they were. Clamping
    // alone would let an infinite length through as the longest pipe.
    if (!std::isfinite(l1) || !std::isfinite(l2) || !std::isfinite(gain))
        return 0;
    l1 = clampf(l1, 0, ENGINE_PIPE_MAX);
    l2 = clampf(l2, 0, ENGINE_PIPE_MAX);
    gain = clampf(gain, -1, 1);
    // Taps outside f..e keep the delay and gain they had; a caller that wants them silent has to
    // clear them first, as read_stream does.
    int f = first < 0 ? 0 : first > ENGINE_PIPE_TAPS - 1 ? ENGINE_PIPE_TAPS - 1 : first;
    int e = last < f ? f : last > ENGINE_PIPE_TAPS - 1 ? ENGINE_PIPE_TAPS - 1 : last;
    // With the shortening held to l1, the shortest path is l1 - m, which cannot fall below 0.
    float m = l1 < l2 ? l1 : l2;
    // Samples per foot, there and back: 2 / 1140.63 * 44100 is about 77.3. The 400 ft limit gives
    // about 30930 samples, still below 0x8000.
    float per_foot = 2.0f / g_speed_of_sound * ENGINE_SYNTH_RATE;
    // A single tap takes the full length and gain. In the loop below r would be 0 and k * k / (r *
    // r) would divide zero by zero.
    if (f == e) {
        d->tap_gain[f] = gain;
        d->tap_delay[f] = 0x8000 - (int)(l1 * per_foot);
        return 1;
    }
    // The first tap hears the whole pipe, the last one l1 - m.
    float r = (float)(e - f);
    for (int i = f; i <= e; i++) {
        float k = (float)(i - f);
        // For a pipe of 5 and 0.918 over 16 taps, r is 15: k = 0 gives 5 ft, and k = 15 takes off
        // (15 + 1) * 0.918 / 16 = 0.918, leaving 4.082 ft. The square term spaces the later taps
        // wider apart, so the echoes are not evenly spread.
        float path = l1 - (k + k * k / (r * r)) * m / (r + 1);
        // The shares add up to the total gain: -0.85 over 16 taps is about -0.053 per tap.
        d->tap_gain[i] = gain / (r + 1);
        // 5 ft is 386 whole samples, stored as 32768 - 386 = 32382.
        d->tap_delay[i] = 0x8000 - (int)(path * per_foot);
    }
    return 1;
}

// ---- Sample files ----

static SampleFile *sample_find(const char *interned)
{
    for (int i = 0; i < g_sample_files.count; i++) {
        SampleFile *f = (SampleFile *)mem_array_at(&g_sample_files, i);
        // Compares pointers, not text, so the argument has to come from mem_intern; an equal
        // string from elsewhere would not be found.
        if (f->name == interned)
            return f;
    }
    return NULL;
}

// Takes over samples: they belong to the cache afterwards, and are freed here when the push fails,
// so the caller must not free them in either case.
static SampleFile *sample_add(const char *name, float *samples, int count)
{
    if (!g_sample_files.elem_size)
        mem_array_init(&g_sample_files, sizeof(SampleFile));
    SampleFile f = {mem_intern(name), samples, count};
    if (!mem_array_push(&g_sample_files, &f)) {
        free(samples);
        return NULL;
    }
    return (SampleFile *)mem_array_at(&g_sample_files, g_sample_files.count - 1);
}

// Little-endian signed 16-bit samples to the end of the file, at most
// SAMPLE_FILE_MAX of them; NULL when it does not open or holds none.
static SampleFile *sample_load(const char *name)
{
    // Cells naming the same file share one copy. Failures are not remembered, so a missing file is
    // tried again at its next mention.
    SampleFile *cached = sample_find(mem_intern(name));
    if (cached)
        return cached;
    DataStream *s = file_open(name, "rb");
    if (!s)
        return NULL;
    std::vector<unsigned char> bytes;
    const size_t limit = (size_t)SAMPLE_FILE_MAX * 2;
    unsigned char chunk[16384];
    int got;
    // Stops soon after passing the limit, so a huge file is not read to its end just to be
    // refused.
    while (bytes.size() <= limit && (got = file_read(s, chunk, sizeof chunk)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    file_close(s);
    int count = (int)(bytes.size() / 2);
    // A file that is too long is refused whole, not cut. The extra 1 lets an odd last byte
    // through: 4194303 bytes still give 2097151 samples, and the halving above drops that byte.
    if (count < 1 || bytes.size() > limit + 1)
        return NULL;
    float *samples = (float *)mem_alloc(sizeof(float) * count);
    // The cast to int16_t restores the sign: bytes 00 80 make 0x8000, which is -32768 and so -1.0.
    // The range is -1 up to just under 1.
    for (int i = 0; i < count; i++)
        samples[i] = (int16_t)(bytes[2 * i] | bytes[2 * i + 1] << 8) * (1.0f / 32768);
    return sample_add(name, samples, count);
}

// ---- Tables ----

static SoundTable *table_new(const char *name, int rows, int columns)
{
    size_t cells = sizeof(SoundCell) * rows * columns;
    size_t size = sizeof(SoundTable) + cells + strlen(name) + 1;
    SoundTable *t = (SoundTable *)mem_alloc(size);
    // The zeroed cells have NULL offsets, which lets table_free take a table that was only partly
    // read.
    memset(t, 0, size);
    t->cells = (SoundCell *)(t + 1);
    t->name = (char *)t->cells + cells;
    strcpy(t->name, name);
    t->rows = rows;
    t->columns = columns;
    return t;
}

// Frees what the table owns, the offset lists and its single block. The samples stay, since other
// cells may share them.
static void table_free(SoundTable *t)
{
    for (int i = 0; i < t->rows * t->columns; i++)
        free(t->cells[i].offsets);
    free(t);
}

static SoundTable *table_find(const char *name)
{
    for (SoundTable *t = g_sound_tables; t; t = t->next)
        if (!strcmp(t->name, name))
            return t;
    return NULL;
}

// A name from a description as the "@" name it is opened under; 0 when it
// does not fit or fails the confinement check.
static int outside_name(const char *name, char *out, size_t size)
{
    // snprintf returns the length it wanted, so a result of size or more means the name was cut
    // and must not be opened.
    int n = snprintf(out, size, "%s%s", name[0] == '@' ? "" : "@", name);
    return n > 0 && (size_t)n < size && path_name_is_safe(out);
}

// Keys of a row or column: finite and strictly ascending.
static int read_keys(DataStream *s, SoundTable *t, int count, int of_rows)
{
    float previous = 0;
    for (int i = 0; i < count; i++) {
        float key;
        // Equal keys fail as well as descending ones: 1000 1000 ends the read. Distinct keys give
        // neighbours a gap to divide by.
        if (file_scanf(s, "%f", &key) != 1 || (i > 0 && !(key > previous)))
            return 0;
        previous = key;
        for (int j = 0; j < (of_rows ? t->columns : t->rows); j++) {
            // The key is copied to each cell of its row or column, so the lookup can walk the
            // first column for RPM and the first row for load.
            if (of_rows)
                t->cells[i * t->columns + j].rpm_key = key;
            else
                t->cells[j * t->columns + i].load_key = key;
        }
    }
    return 1;
}

// One cell: grain offsets to -1, the period and the sample file.
static int read_cell(DataStream *s, SoundCell *cell, int row, int column)
{
    GrowArray offsets;
    mem_array_init(&offsets, sizeof(int));
    int v, bad = 0;
    while (file_scanf(s, "%d", &v) == 1 && v != -1) {
        // A negative offset is only noted here, so that the list is still freed at the one exit
        // below.
        bad |= v < 0;
        mem_array_push(&offsets, &v);
    }
    float period;
    char name[1024], opened[1024];
    int ok = 0;
    // Written as !(period >= 1) so that NaN fails too. A fractional period is cut to a whole
    // number further down.
    if (file_scanf(s, "%f %1023s", &period, name) != 2 || bad || !(period >= 1) ||
        period > SAMPLE_FILE_MAX) {
        msg_printf("(%d, %d) Bad remap entry", row, column);
    } else {
        SampleFile *f = outside_name(name, opened, sizeof opened) ? sample_load(opened) : NULL;
        if (!f) {
            msg_printf("(%d, %d) Error reading '%.512s'", row, column, name);
        } else if ((int)period > f->count) {
            // With more cycles than samples, some cycles would have no sample of their own.
            msg_printf("(%d, %d) Bad remap entry", row, column);
        } else {
            cell->samples = f->samples;
            cell->count = f->count;
            cell->period = (int)period;
            ok = 1;
        }
    }
    if (ok && offsets.count) {
        cell->offset_count = offsets.count;
        cell->offsets = (int *)mem_alloc(sizeof(int) * offsets.count);
        // Wraps each offset into the recorded cycles: with a period of 4, offset 6 becomes 2.
        for (int i = 0; i < offsets.count; i++)
            cell->offsets[i] = *(int *)mem_array_at(&offsets, i) % cell->period;
    }
    mem_array_free(&offsets);
    return ok;
}

static SoundTable *table_read(DataStream *s, const char *name)
{
    int rows, columns;
    // The bounds come before the allocation, whose size is a product of both numbers.
    if (file_scanf(s, " SOUNDTABLE %d %d", &rows, &columns) != 2 || rows < 1 ||
        rows > SOUND_TABLE_SIZE_MAX || columns < 1 || columns > SOUND_TABLE_SIZE_MAX)
        return NULL;
    SoundTable *t = table_new(name, rows, columns);
    // The file holds the row keys, then the column keys, then the cells row by row. The first
    // failure stops the reading, as later numbers would be taken for the wrong thing.
    int ok = read_keys(s, t, rows, 1) && read_keys(s, t, columns, 0);
    for (int r = 0; ok && r < rows; r++)
        for (int c = 0; ok && c < columns; c++)
            ok = read_cell(s, &t->cells[r * columns + c], r, c);
    if (!ok) {
        table_free(t);
        return NULL;
    }
    return t;
}

SoundTable *engine_sound_table(const char *name)
{
    char opened[1024];
    SoundTable *t = NULL;
    if (outside_name(name, opened, sizeof opened)) {
        // The list is searched under the "@" name, so the same table asked for with and without
        // the "@" is loaded once.
        t = table_find(opened);
        if (t)
            return t;
        DataStream *s = file_open(opened, "rb");
        if (s) {
            t = table_read(s, opened);
            file_close(s);
        }
    }
    if (!t) {
        msg_printf("Error reading '%.512s'", name);
        return NULL;
    }
    // Linked in only after a complete read, so the list holds no partly filled table.
    t->next = g_sound_tables;
    g_sound_tables = t;
    return t;
}

// ---- Built-in descriptions ----

// One engine cycle at load 1 of the built-in four-stroke or two-stroke.
static float builtin_wave(int four_stroke, int k)
{
    double x = k / 1023.0;
    // A decaying burst fills the first quarter of the cycle: for the two-stroke, x = 0.0625 gives
    // sin(pi / 2) * 0.75 = 0.75, and from x = 0.25 on there is silence.
    double burst = x < 0.25 ? (1 - 4 * x) : 0;
    if (!four_stroke)
        return (float)(std::sin(8 * M_PI * x) * burst);
    // The offset 0.5246 puts the rectified sine near 0.5 at both x = 0 and x = 1, so this part
    // starts and ends close to zero and repeats without a click.
    return (float)((std::fabs(std::sin(3 * M_PI * x + 0.5246)) - 0.5) * 0.5 +
                   std::sin(16 * M_PI * x) * burst);
}

// One row (RPM key 0), two columns (load 0 and 1): the load-0 cycle is the
// load-1 cycle at a quarter of its level.
static SoundTable *builtin_table(const char *name, int four_stroke)
{
    SoundTable *t = table_new(name, 1, 2);
    for (int c = 0; c < 2; c++) {
        float *samples = (float *)mem_alloc(sizeof(float) * BUILTIN_CYCLE);
        for (int k = 0; k < BUILTIN_CYCLE; k++)
            samples[k] = builtin_wave(four_stroke, k) * (c ? 1.0f : 0.25f);
        char cell_name[64];
        snprintf(cell_name, sizeof cell_name, "%s/%d", name, c);
        // Hands the samples to the cache, which frees them with the loaded ones.
        sample_add(cell_name, samples, BUILTIN_CYCLE);
        SoundCell &cell = t->cells[c];
        cell.samples = samples;
        cell.count = BUILTIN_CYCLE;
        cell.period = 1;
        cell.load_key = (float)c;
    }
    t->next = g_sound_tables;
    g_sound_tables = t;
    return t;
}

static void builtin_description(EngineSound *d, SoundTable *t, float firings, float low,
                                float high, const float pipe[3])
{
    memset(d, 0, sizeof *d);
    d->table = t;
    d->firings = firings;
    d->low_torque = low;
    d->high_torque = high;
    d->min_rpm = 1000;
    // The counts must not be 0, because fire takes the cycle counter modulo both. One bias of 0
    // and one scale of 1 leave the RPM unchanged.
    d->bias_count = d->scale_count = 1;
    d->scale[0] = 1;
    engine_set_pipe(d, pipe[0], pipe[1], pipe[2], 0, ENGINE_PIPE_TAPS - 1);
}

void engine_sound_builtins()
{
    if (g_builtins_made)
        return;
    g_builtins_made = 1;
    SoundTable *four = builtin_table("default_four_stroke", 1);
    SoundTable *two = builtin_table("default_two_stroke", 0);
    builtin_description(&g_engine_default_four_stroke, four, 0.5f, -2.5f, 2.5f, FOUR_STROKE_PIPE);
    builtin_description(&g_engine_default_125, two, 1.0f, -3.5f, 3.5f, TWO_STROKE_PIPE);
    // Shares the 125's table and differs in the torque range: at a torque of 1.5 this one is at
    // load 1, the 125 at (1.5 + 3.5) / 7 = 0.71.
    builtin_description(&g_engine_default_50, two, 1.0f, -3.5f, 1.5f, TWO_STROKE_PIPE);
}

const EngineSound *engine_sound_default(const char *engine_class)
{
    // Has to come first: after a release the global records still point at freed tables until they
    // are made again.
    engine_sound_builtins();
    if (engine_class && !strcmp(engine_class, "50"))
        return &g_engine_default_50;
    if (engine_class && !strcmp(engine_class, "125"))
        return &g_engine_default_125;
    return &g_engine_default_four_stroke;
}

// ---- ".braap" files ----

// The line's rest after a key that is followed by a blank or the end; NULL
// when the line does not start with that key.
static const char *after_word(const char *p, const char *key)
{
    size_t n = strlen(key);
    // The character after the key is tested so that "bias 5" matches and "biased 5" does not.
    if (strncmp(p, key, n) || (p[n] && p[n] != ' ' && p[n] != '\t'))
        return NULL;
    return p + n;
}

// Finite numbers read with strtod, up to ENGINE_CYCLE_VALUES; their count.
static int read_values(const char *p, float *out)
{
    int n = 0;
    while (n < ENGINE_CYCLE_VALUES) {
        char *end;
        double v = strtod(p, &end);
        // The list ends at the first thing that is no finite float; the values before it are kept.
        if (end == p || !std::isfinite((float)v))
            break;
        out[n++] = (float)v;
        p = end;
    }
    return n;
}

static void read_float(const char *line, const char *format, float *out, const char *file)
{
    float v;
    // A line without this key is passed over silently, which is how read_line can try one line
    // against three formats.
    if (sscanf(line, format, &v) != 1)
        return;
    if (std::isfinite(v))
        *out = v;
    else
        msg_printf("Bad value in '%.512s': %.100s", file, line);
}

static void read_line(EngineSound *d, char *line, const char *file)
{
    char *hash = strchr(line, '#');
    if (hash)
        *hash = 0;
    size_t n = strlen(line);
    // The trailing blanks have to go because "soundtable" takes the whole rest of the line as a
    // file name, where a carriage return would become part of the name.
    while (n && (line[n - 1] == '\n' || line[n - 1] == '\r' || line[n - 1] == ' ' ||
                 line[n - 1] == '\t'))
        line[--n] = 0;
    const char *p = line;
    while (*p == ' ' || *p == '\t')
        p++;
    const char *rest;
    if (!strncmp(p, "pipe", 4)) {
        // Missing values take the four-stroke pipe whatever the engine class: "pipe 8" means 8,
        // 0.918, -0.85 over taps 0 to 15.
        float v[3] = {FOUR_STROKE_PIPE[0], FOUR_STROKE_PIPE[1], FOUR_STROKE_PIPE[2]};
        int first = 0, last = ENGINE_PIPE_TAPS - 1;
        sscanf(p, "pipe %f %f %f %d %d", &v[0], &v[1], &v[2], &first, &last);
        if (!engine_set_pipe(d, v[0], v[1], v[2], first, last))
            msg_printf("Bad value in '%.512s': %.100s", file, p);
    } else if ((rest = after_word(p, "bias"))) {
        // A key without numbers leaves the count at 0 for now; read_stream puts a neutral entry
        // back once the file is done.
        d->bias_count = read_values(rest, d->bias);
    } else if ((rest = after_word(p, "scale"))) {
        d->scale_count = read_values(rest, d->scale);
    } else if ((rest = after_word(p, "soundtable"))) {
        while (*rest == ' ' || *rest == '\t')
            rest++;
        SoundTable *t = engine_sound_table(rest);
        if (t)
            d->table = t;
    } else {
        read_float(p, "minrpm %f", &d->min_rpm, file);
        read_float(p, "lowtorque %f", &d->low_torque, file);
        read_float(p, "hightorque %f", &d->high_torque, file);
    }
}

static int read_stream(EngineSound *d, DataStream *s, const char *name)
{
    float low = d->low_torque, high = d->high_torque;
    // Silences the 16 taps taken over from the built-in record. A file without a "pipe" line
    // therefore has no echo, and one naming a few taps leaves the others quiet.
    engine_set_pipe(d, 1.0f, 1.0f, 0.0f, 0, ENGINE_PIPE_TAPS - 1);
    char line[1025], rest[256];
    while (file_gets(s, line, sizeof line)) {
        // The rest of an overlong line is no line of its own.
        if (!strchr(line, '\n'))
            while (file_gets(s, rest, sizeof rest) && !strchr(rest, '\n')) {
            }
        read_line(d, line, name);
    }
    file_close(s);
    if (!d->scale_count) {
        d->scale[0] = 1;
        d->scale_count = 1;
    }
    if (!d->bias_count) {
        d->bias[0] = 0;
        d->bias_count = 1;
    }
    // Both limits go back together, even if the file set just one of them, so the load computed
    // from their difference keeps a positive span.
    if (!(d->low_torque < d->high_torque)) {
        msg_printf("Low torque not below high torque in '%.512s'", name);
        d->low_torque = low;
        d->high_torque = high;
    }
    return 1;
}

// One ".braap" file over the description; 0 when it does not open.
static int engine_sound_read(EngineSound *d, const char *name)
{
    DataStream *s = path_name_is_safe(name) ? file_open(name, "rb") : NULL;
    return s ? read_stream(d, s, name) : 0;
}

// The class's own description file; NULL for a class without one.
static const char *class_file(const char *engine_class)
{
    if (!engine_class)
        return NULL;
    if (!strcmp(engine_class, "50"))
        return "@default50.braap";
    if (!strcmp(engine_class, "125"))
        return "@default125.braap";
    if (!strcmp(engine_class, "250f"))
        return "@default250f.braap";
    return NULL;
}

// The graphics name's own files: the extension replaced by ".braap", then
// the file part cut at each of its "-" from the last.
static int read_for_name(EngineSound *d, const char *name)
{
    char candidate[1024];
    const char *slash = strrchr(name, '/');
    size_t file_at = slash ? (size_t)(slash - name) + 1 : 0;
    // Looks for the dot in the file part alone, so a dot in a directory name is not taken for an
    // extension.
    const char *dot = strrchr(name + file_at, '.');
    size_t stem = dot ? (size_t)(dot - name) : strlen(name);
    // One test is enough, since the stem only gets shorter from here.
    if (stem + sizeof ".braap" > sizeof candidate)
        return 0;
    for (;;) {
        memcpy(candidate, name, stem);
        strcpy(candidate + stem, ".braap");
        // "skins/red-a-b.tga" tries red-a-b.braap, red-a.braap and red.braap in "skins/". The
        // first that opens ends the search, whatever it contains.
        if (engine_sound_read(d, candidate))
            return 1;
        candidate[stem] = 0;
        char *dash = strrchr(candidate + file_at, '-');
        if (!dash)
            return 0;
        stem = (size_t)(dash - candidate);
    }
}

void engine_sound_describe(EngineSound *d, const char *engine_class, const char *name)
{
    *d = *engine_sound_default(engine_class);
    // The bike's own file replaces the class file and is not layered over it; what it leaves out
    // comes from the built-in record copied above.
    if (name && read_for_name(d, name))
        return;
    const char *file = class_file(engine_class);
    if (file)
        engine_sound_read(d, file);
}

void engine_sound_load(EngineSynth *synth, const Bike *bike, const char *name)
{
    const char *graphics = name ? name : bike_get_bike_texture(bike);
    engine_synth_start(synth, bike_get_engine_class(bike), graphics);
}

// ---- Console ----

int engine_sound_pipe_command(EngineSound *d, const char *engine_class, const char *args)
{
    // The defaults here depend on the class, unlike those of a "pipe" line in a file: four-stroke
    // for "250f", two-stroke for the others and NULL.
    const float *pipe =
        engine_class && !strcmp(engine_class, "250f") ? FOUR_STROKE_PIPE : TWO_STROKE_PIPE;
    float v[3] = {pipe[0], pipe[1], pipe[2]};
    int first = 0, last = ENGINE_PIPE_TAPS - 1;
    if (args)
        sscanf(args, "%f %f %f %d %d", &v[0], &v[1], &v[2], &first, &last);
    // Changes the live record without clearing it first, so taps outside first..last go on
    // sounding as before.
    return engine_set_pipe(d, v[0], v[1], v[2], first, last);
}

// ---- Release ----

void engine_sound_free_tables()
{
    while (g_sound_tables) {
        SoundTable *t = g_sound_tables;
        g_sound_tables = t->next;
        table_free(t);
    }
    // Running voices point straight at these samples, so a synthesiser has to be started anew
    // before it is run again.
    for (int i = 0; i < g_sample_files.count; i++)
        free(((SampleFile *)mem_array_at(&g_sample_files, i))->samples);
    mem_array_free(&g_sample_files);
    // Lets the next engine_sound_default rebuild the built-in tables freed above.
    g_builtins_made = 0;
}
