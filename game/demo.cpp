// Demo recording, playback and seeking.
#include "game/demo.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "assets/file.h"
#include "assets/mem.h"
#include "assets/msg.h"
#include "assets/path.h"
#include "game/cmdline.h"
#include "game/net.h"
#include "game/snapshot.h"
#include "game/tick.h"
#include "game/track.h"
#include "platform/log.h"
#include "sim/bike.h"
#include "sim/bike_controls.h"
#include "sim/bike_parts.h"
#include "sim/engine_synth.h"
#include "sim/riderstate.h"
#include "sim/roost.h"

DataStream *g_demo_play_file;
const char *g_demo_track;
int g_demo_version;
int g_demo_rider_count;
int g_demo_data_offset;
DemoRider g_demo_riders[RACE_SLOTS];
DataStream *g_demo_record_file;
const char *g_demo_play_name;
char g_demo_new_name[DEMO_LINE_SIZE];

static char s_play_name[DEMO_LINE_SIZE];
// The recorded riders' bike names.
static char s_bike_names[RACE_SLOTS][DEMO_NAME_MAX + 1];

// The tick the playback's frame 0 was shown at; -1 before it is read.
static int s_play_first_tick = -1;

// The recording: its file name, the slots it records in order, and the last
// record of each (kept for a rider whose bike went away).
static std::string s_record_name;
static int s_record_slots[RACE_SLOTS];
static int s_record_count;
static uint8_t s_record_last[RACE_SLOTS][RIDERSTATE_SIZE];

static const char DEFAULT_DEMO[] = "@demos/default.vddemo";
// A seek asks at most this far either way.
constexpr double SEEK_SECONDS_MAX = 24 * 3600;

static int online()
{
    return g_net_socket != -1;
}

// "@" + the track's folder + "/" + name, for the time trial's two laps.
static std::string trial_demo(const char *name)
{
    return std::string("@") + (g_track_dir ? g_track_dir : "") + "/" + name;
}

// A name as the message line shows it.
static const char *shown(const std::string &name)
{
    return name.c_str() + (name[0] == '@');
}

void demo_set_play_name(const char *name)
{
    g_demo_play_name = nullptr;
    if (!name)
        return;
    if (strlen(name) >= sizeof s_play_name) {
        msg_printf("Demo name too long: '%.900s'\n", name);
        return;
    }
    snprintf(s_play_name, sizeof s_play_name, "%s", name);
    g_demo_play_name = s_play_name;
}

int demo_set_new_name(const char *name)
{
    if (!name || !name[0] || strlen(name) >= sizeof g_demo_new_name - 8 || strchr(name, '/') ||
        !path_name_is_safe((std::string("@demos/") + name).c_str()))
        return 0;
    snprintf(g_demo_new_name, sizeof g_demo_new_name, "%s", name);
    return 1;
}

static void clear_riders()
{
    g_demo_track = nullptr;
    g_demo_rider_count = 0;
    memset(g_demo_riders, 0, sizeof g_demo_riders);
}

void demo_reset()
{
    demo_play_close();
    demo_record_stop();
    clear_riders();
    g_demo_play_name = nullptr;
    g_demo_new_name[0] = 0;
}

// ---- Recording ----

static int is_recorded(int slot)
{
    if (!g_race.riders[slot])
        return 0;
    DriverKind driver = g_race.driver[slot];
    if (!online())
        return driver != DRIVER_REMOTE;
    return g_net_grid_slot != NET_NONE || driver != DRIVER_LOCAL;
}

// A name as a header field: "" when none, or when it would break the line.
static const char *field(const char *name)
{
    return name && !strpbrk(name, "|\r\n") ? name : "";
}

static void write_rider(DataStream *s, int slot)
{
    const char *names[5], *number;
    if (online()) {
        const NetRiderInfo *r = &g_net_riders[slot];
        const char *given[5] = {r->bike, r->gear, r->bike_graphics, r->wheel_graphics, r->helmet};
        memcpy(names, given, sizeof names);
        number = r->number;
    } else {
        const Bike *b = g_race.riders[slot];
        const char *own[5] = {bike_get_model_name(b), bike_get_rider_texture(b),
                              bike_get_bike_texture(b), bike_get_wheel_texture(b),
                              bike_get_head_texture(b)};
        memcpy(names, own, sizeof names);
        number = bike_get_number(b);
    }
    file_printf(s, "%s|%s|%s|%s|%s\n%s\n", field(names[0]), field(names[1]), field(names[2]),
                field(names[3]), field(names[4]), field(number));
}

void demo_record_start()
{
    demo_record_stop();
    if (!g_track_dir)
        return;
    s_record_name = g_time_trial ? trial_demo("lastlap.vddemo") : DEFAULT_DEMO;
    DataStream *s = file_open_atomic(s_record_name.c_str(), "wb");
    if (!s) {
        msg_printf("Can't record demo '%.900s'\n", shown(s_record_name));
        return;
    }
    s_record_count = 0;
    for (int slot = 0; slot < RACE_SLOTS; slot++)
        if (is_recorded(slot)) {
            s_record_slots[s_record_count] = slot;
            riderstate_pack(g_race.riders[slot], s_record_last[s_record_count]);
            s_record_count++;
        }
    file_printf(s, "VD05 %d %d %d %d\n%s\n", s_record_count, g_race.time_limit, g_race.laps,
                g_race.start_tick, g_track_dir);
    for (int i = 0; i < s_record_count; i++)
        write_rider(s, s_record_slots[i]);
    g_demo_record_file = s;
    if (!file_flush(s))
        demo_record_stop();
}

void demo_record_frame()
{
    DataStream *s = g_demo_record_file;
    if (!s || (online() && g_race.tick < NET_HISTORY_DELAY))
        return;
    uint8_t frame[RACE_SLOTS * RIDERSTATE_SIZE];
    for (int i = 0; i < s_record_count; i++) {
        int slot = s_record_slots[i];
        Bike *b = g_race.riders[slot];
        if (online())
            net_history_sample(slot, b, s_record_last[i], g_race.tick - NET_HISTORY_DELAY);
        else if (b)
            riderstate_pack(b, s_record_last[i]);
        memcpy(frame + i * RIDERSTATE_SIZE, s_record_last[i], RIDERSTATE_SIZE);
    }
    int n = s_record_count * RIDERSTATE_SIZE;
    if ((n && file_write(s, frame, n) != n) || !file_flush(s))
        demo_record_stop();
}

int demo_record_stop()
{
    DataStream *s = g_demo_record_file;
    if (!s)
        return 0;
    g_demo_record_file = nullptr;
    if (!file_close(s)) {
        msg_printf("Can't write demo '%.900s': not saved\n", shown(s_record_name));
        return 0;
    }
    if (!g_demo_new_name[0] || s_record_name != DEFAULT_DEMO)
        return 1;
    std::string to = std::string("@demos/") + g_demo_new_name;
    if (!file_rename(DEFAULT_DEMO, to.c_str()))
        msg_printf("Can't rename demo to '%.900s'\n", shown(to));
    g_demo_new_name[0] = 0;
    return 1;
}

const char *demo_record_final_name()
{
    static std::string final_name;
    if (!g_demo_record_file)
        return nullptr;
    final_name = s_record_name;
    if (s_record_name == DEFAULT_DEMO && g_demo_new_name[0]) {
        // The rename at the stop goes to the per-user folder and replaces nothing.
        std::string to = std::string("@demos/") + g_demo_new_name;
        char *target = path_in_folder(0, to.c_str());
        struct stat st;
        if (target && stat(target, &st) != 0)
            final_name = to;
        free(target);
    }
    return final_name.c_str() + 1;
}

// ---- The time trial's laps ----

// Copied in blocks through a temporary, so a failed copy leaves the old one
// whole.
void demo_keep_fastest_lap()
{
    DataStream *in = file_open(trial_demo("lastlap.vddemo").c_str(), "rb");
    if (!in)
        return;
    DataStream *out = file_open_atomic(trial_demo("fastlap.vddemo").c_str(), "wb");
    if (!out) {
        file_close(in);
        msg_add_line("Can't open 'fastlap.vddemo'\n");
        return;
    }
    char block[1024];
    int n;
    while ((n = file_read(in, block, sizeof block)) > 0)
        if (file_write(out, block, n) != n)
            break;
    file_close(in);
    if (!file_close(out))
        msg_add_line("Can't write 'fastlap.vddemo'\n");
}

int demo_fastest_lap_stored()
{
    DataStream *s = file_open(trial_demo("fastlap.vddemo").c_str(), "rb");
    file_close(s);
    return s != nullptr;
}

// ---- Reading the header ----

// One header line without its line feed (nor a CR before it); 0 when it is
// missing, holds a NUL or does not end within the line size.
static int read_line(DataStream *s, char line[DEMO_LINE_SIZE])
{
    if (!file_gets(s, line, DEMO_LINE_SIZE))
        return 0;
    size_t n = strlen(line);
    if (!n || line[n - 1] != '\n')
        return 0;
    line[--n] = 0;
    if (n && line[n - 1] == '\r')
        line[--n] = 0;
    return 1;
}

// The next number of line 1 into *out: 1 read, 0 none there (the field is
// missing), -1 outside lo..hi.
static int read_number(const char **p, long lo, long hi, int *out)
{
    char *end;
    errno = 0;
    long v = strtol(*p, &end, 10);
    if (end == *p)
        return 0;
    *p = end;
    if (errno || v < lo || v > hi)
        return -1;
    *out = (int)v;
    return 1;
}

static int printable(const char *text)
{
    for (const unsigned char *c = (const unsigned char *)text; *c; c++)
        if (*c < 0x20 || *c > 0x7e)
            return 0;
    return 1;
}

struct DemoHeader {
    int version, count, time_limit, laps, start_tick;
};

static const char *parse_first_line(const char *line, DemoHeader *h)
{
    if (strncmp(line, "VD", 2))
        return "not a demo";
    const char *p = line + 2;
    h->laps = 0;
    h->start_tick = DEMO_DEFAULT_START_TICK;
    int *fields[5] = {&h->version, &h->count, &h->time_limit, &h->laps, &h->start_tick};
    const long hi[5] = {INT_MAX, RACE_SLOTS, RACE_TIME_LIMIT_MAX, RACE_LAPS_MAX,
                        RACE_TIME_LIMIT_MAX};
    int got = 0;
    for (; got < 5; got++) {
        int r = read_number(&p, 0, hi[got], fields[got]);
        if (r < 0)
            return "a number out of range";
        if (!r)
            break;
    }
    if (got < 3)
        return "too few numbers";
    if (!riderstate_record_size(h->version))
        return "unknown version";
    return nullptr;
}

// A skin name the bike may use (confined, in the data), interned; else
// dropped (NULL): nothing else is kept of names from outside.
static const char *header_skin(const char *name)
{
    if (!name[0])
        return nullptr;
    const char *kept = bike_skin_accept(name);
    if (!kept)
        kora_log("Demo skin '%.900s' dropped\n", name);
    return kept ? mem_intern(kept) : nullptr;
}

// Rider i's line and number line; the reason when refused.
static const char *parse_rider(int i, const char *line, const char *number)
{
    // Up to five names; text after a fifth '|' is ignored.
    char names[5][DEMO_NAME_MAX + 1] = {};
    const char *p = line;
    for (int k = 0; k < 5 && p; k++) {
        const char *bar = strchr(p, '|');
        size_t n = bar ? (size_t)(bar - p) : strlen(p);
        if (n > DEMO_NAME_MAX)
            return "a rider name too long";
        memcpy(names[k], p, n);
        if (!printable(names[k]))
            return "a rider name not printable";
        p = bar ? bar + 1 : nullptr;
    }
    DemoRider *r = &g_demo_riders[i];
    // The model name is only matched against the built-in models.
    memcpy(s_bike_names[i], names[0], sizeof s_bike_names[i]);
    r->bike = s_bike_names[i][0] ? s_bike_names[i] : nullptr;
    r->gear = header_skin(names[1]);
    r->bike_graphics = header_skin(names[2]);
    r->wheel_graphics = header_skin(names[3]);
    r->helmet = header_skin(names[4]);
    int n = 0;
    while (n < DEMO_NUMBER_MAX && number[n] >= 0x20 && number[n] <= 0x7e) {
        r->number[n] = number[n];
        n++;
    }
    r->number[n] = 0;
    return nullptr;
}

// Reads the header into the playback state; the reason when it is refused.
static const char *read_header(DataStream *s, DemoHeader *h)
{
    char line[DEMO_LINE_SIZE], number[DEMO_LINE_SIZE];
    if (!read_line(s, line))
        return "no first line";
    if (const char *why = parse_first_line(line, h))
        return why;
    if (!read_line(s, line))
        return "no track line";
    g_demo_track = track_list_find(line);
    if (!g_demo_track)
        return "not one of the tracks";
    for (int i = 0; i < h->count; i++) {
        if (!read_line(s, line) || !read_line(s, number))
            return "a rider's lines missing";
        if (const char *why = parse_rider(i, line, number))
            return why;
    }
    return nullptr;
}

// ---- Playback ----

void demo_play_close()
{
    file_close(g_demo_play_file);
    g_demo_play_file = nullptr;
}

int demo_play_open()
{
    demo_play_close();
    clear_riders();
    std::string name = g_demo_play_name  ? g_demo_play_name
                       : g_time_trial    ? trial_demo("fastlap.vddemo")
                                         : DEFAULT_DEMO;
    DataStream *s = file_open(name.c_str(), "rb");
    if (!s) {
        // Only a demo asked for by name is missed; the defaults may not be there yet.
        if (g_demo_play_name)
            msg_printf("Can't open demo '%.900s'\n", shown(name));
        return 0;
    }
    DemoHeader h;
    const char *why = read_header(s, &h);
    if (why) {
        msg_printf("Bad demo '%.900s': %s\n", shown(name), why);
        file_close(s);
        clear_riders();
        return 0;
    }
    g_demo_play_file = s;
    g_demo_version = h.version;
    g_demo_rider_count = h.count;
    g_demo_data_offset = s->position - (s->pushback >= 0 ? 1 : 0);
    s_play_first_tick = -1;
    race_set_format(h.time_limit, h.laps, h.start_tick);
    return 1;
}

void demo_play_frame()
{
    DataStream *s = g_demo_play_file;
    if (!s)
        return;
    if (s_play_first_tick < 0)
        s_play_first_tick = g_race.tick;
    const int size = riderstate_record_size(g_demo_version);
    uint8_t record[RIDERSTATE_SIZE];
    int n = g_demo_rider_count;
    for (int slot = 0; slot < RACE_SLOTS && n > 0; slot++) {
        Bike *b = g_race.riders[slot];
        if (!b || g_race.driver[slot] != DRIVER_REMOTE)
            continue;
        n--;
        int applied = file_read(s, record, size) == size &&
                      riderstate_unpack(b, record, size, g_demo_version, 1);
        engine_synth_set_playback_gain(&g_engine_synths[slot], applied ? 1.0f : 0.0f);
    }
    for (; n > 0; n--)
        file_read(s, record, size);
}

int demo_is_replay()
{
    if (!g_demo_play_file)
        return 0;
    for (int slot = 0; slot < RACE_SLOTS; slot++)
        if (g_race.riders[slot] && g_race.driver[slot] != DRIVER_REMOTE)
            return 0;
    return 1;
}

// Puts the stream at the start of a frame; 0, the stream where it was, when
// the frame is not whole in the file.
static int seek_frame(long long frame)
{
    DataStream *s = g_demo_play_file;
    long long bytes = (long long)g_demo_rider_count * riderstate_record_size(g_demo_version);
    long long at = g_demo_data_offset + frame * bytes;
    if (frame < 0 || at + bytes > INT_MAX)
        return 0;
    // A plain file's stream may seek past its end: its last byte must read.
    int was = s->position - (s->pushback >= 0 ? 1 : 0);
    char last;
    if (bytes && (!file_seek(s, (int)(at + bytes - 1)) || file_read(s, &last, 1) != 1)) {
        file_seek(s, was);
        return 0;
    }
    return file_seek(s, (int)at);
}

// Every gate crossed from the tick on is taken back: a crossing dated t was
// seen in the frame of tick t + 1.
static void rewind_gates_to(int tick)
{
    for (Bike *b : g_race.riders) {
        if (!b)
            continue;
        for (int g = race_gates_passed(b); g > 0; g--) {
            int t = race_gate_tick(b, g - 1);
            if (t >= 0 && t < tick)
                break;
            race_rewind_gates(b, g - 1);
        }
    }
    race_reopen_results();
    race_update_standings();
}

// The race simulated up to the tick, without roost.
static void simulate_to(long long target)
{
    int roost = g_roost_frequency;
    roost_set_frequency(0);
    while (g_race.tick < target && demo_is_replay())
        sim_tick();
    roost_set_frequency(roost);
}

void demo_seek(double seconds)
{
    if (!demo_is_replay() || g_demo_record_file || s_play_first_tick < 0 ||
        !std::isfinite(seconds))
        return;
    seconds = std::fmax(-SEEK_SECONDS_MAX, std::fmin(seconds, SEEK_SECONDS_MAX));
    long long target = g_race.tick + (long long)(seconds / SIM_STEP);
    if (g_accurate_skip && seconds > 0) {
        simulate_to(target);
        return;
    }
    // The tick shows its own frame: the frame before it goes first, so the
    // velocities come from two poses one tick apart.
    if (target < s_play_first_tick + 1)
        target = s_play_first_tick + 1;
    long long frame = target - s_play_first_tick;
    const int from = g_race.tick;
    // The frame asked for must be there; then the stream goes to the first
    // frame to read.
    if (target > INT_MAX || !seek_frame(frame))
        return;
    if (target > from && seek_frame(from - s_play_first_tick + 1)) {
        // Forward, every frame passed is shown to the gate step in turn, as
        // the tick does: before the clock reaches the frame's tick.
        for (int t = from; t < target; t++) {
            sim_play_demo_frame();
            race_set_tick(t + 1);
        }
    } else {
        seek_frame(frame - 1);
        race_set_tick((int)target);
        demo_play_frame();
        demo_play_frame();
        if (target < from)
            rewind_gates_to((int)target);
    }
    sim_settle_start_gates();
}
