/*
 * Reads points series from data files, keeps each one's results in a text file beside it, and
 * turns finishing orders into round ranks, totals and the next start grid. Loading fills
 * g_series_list, and each kept series then takes in its standings. An entered event is closed
 * through series_write_standings, which builds the finishing order, maps it to participants,
 * stores it at index completed, recomputes the ranks and saves. The completed count drives nearly
 * everything: it is the number of valid results and also the index of the next event. Positions
 * and ranks are zero-based in memory and one-based in files and on screen.
 */
#include "game/series.h"

#include <GL/gl.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "assets/catalog.h"
#include "assets/file.h"
#include "assets/font.h"
#include "assets/glcaps.h"
#include "assets/mem.h"
#include "assets/msg.h"
#include "assets/scan.h"
#include "assets/sort.h"
#include "game/config.h"
#include "game/frame.h"
#include "game/menu.h"
#include "game/net.h"
#include "game/race.h"
#include "game/race_setup.h"
#include "game/track.h"
#include "sim/bike_controls.h"
#include "platform/log.h"

// Owned here together with each record's events array; series_free_all releases both. The titles
// and paths inside are interned and are not freed with it.
SeriesRecord *g_series_list;
int g_series_count;
int g_series_selected;
// The event index is compared with the series' completed count when the race ends, so a result is
// taken just when both still agree.
int g_series_entered = -1, g_series_event_entered = -1;
MenuButton g_series_rows[SERIES_ROWS];
int g_series_page;
// The order must match enum SeriesButton, because the drawing code compares the loop index with
// SERIES_ENTER and with g_menu_item.
MenuButton g_series_buttons[SERIES_BUTTON_COUNT] = {
    {"Back to Points Series List", UI_RECT_EMPTY},
    {"Enter Next Event", UI_RECT_EMPTY},
    {"Practice Next Event", UI_RECT_EMPTY},
    {"Reset Points", UI_RECT_EMPTY},
};

// The index of a word is the skill value stored in the record, so the order matters.
static const char *const SKILL_WORDS[] = {"Novice", "Amateur", "Expert"};

// The scan formats below spell this limit out as 1023; change them together, or a long text can
// overrun the buffers.
constexpr int TEXT_MAX = 1023;

// ---- Reading a ".series" file ----

// A text between double quotes or, failing that, a single word.
static int read_text_field(DataStream *s, char (&out)[TEXT_MAX + 1])
{
    // One scanned character and its terminator.
    char quote[2];
    out[0] = 0;
    if (file_scanf(s, " %1[\"]", quote) == 1) {
        file_scanf(s, "%1023[^\"]", out); // an empty text reads nothing
        return file_scanf(s, "%1[\"]", quote) == 1;
    }
    // Without an opening quote the text ends at the first blank, so a name of several words has to
    // be quoted.
    return file_scanf(s, "%1023s", out) == 1;
}

static int read_ints(DataStream *s, int *out, int n)
{
    // With n = 0 nothing is read and the call succeeds, which is how a series without robots
    // passes.
    for (int i = 0; i < n; i++)
        if (file_scanf(s, "%d", &out[i]) != 1)
            return 0;
    return 1;
}

static int track_index(const char *dir)
{
    // The match is exact, including case, and the first equal directory wins.
    for (int i = 0; i < g_track_count; i++)
        if (!strcmp(g_track_dirs[i], dir))
            return i;
    return -1;
}

// Says why a series is left out; 0 for the caller to return.
static int refuse(const char *name, const char *why)
{
    msg_printf("Series \"%.200s\" left out: %s", name, why);
    return 0;
}

// Reads name, track, minutes and laps, then both points tables. The number counts from 1 and
// serves the messages alone.
static int read_event(DataStream *s, SeriesEvent *e, const char *name, int number)
{
    char text[TEXT_MAX + 1];
    if (!read_text_field(s, text))
        return refuse(name, "an event has no name");
    // Interned because text is a local buffer that the track name overwrites next.
    e->name = mem_intern(text);
    if (!read_text_field(s, text))
        return refuse(name, "an event has no track");
    e->track = track_index(text);
    if (e->track < 0) {
        msg_printf("Series \"%.200s\" left out: event %d's track \"%.200s\" is not installed",
                   name, number, text);
        return 0;
    }
    if (g_verbose)
        kora_log("  event %s (%s)\n", text, e->name);
    // Both tables hold all 40 entries however few robots the series has, so a lookup by any
    // position or rank up to N finds a value that was read.
    if (file_scanf(s, "%d %d", &e->minutes, &e->laps) != 2 ||
        !read_ints(s, e->race_points, SERIES_PARTICIPANTS) ||
        !read_ints(s, e->round_points, SERIES_PARTICIPANTS)) {
        msg_printf("Series \"%.200s\" left out: event %d does not read whole", name, number);
        return 0;
    }
    if (e->minutes < 0 || e->minutes > SERIES_MINUTES_MAX || e->laps < 0 ||
        e->laps > SERIES_LAPS_MAX) {
        msg_printf("Series \"%.200s\" left out: event %d's minutes or laps are out of range",
                   name, number);
        return 0;
    }
    for (int p = 0; p < SERIES_PARTICIPANTS; p++)
        e->positions[p] = e->round_ranks[p] = 0;
    if (g_verbose)
        kora_log("  event %s (%s)\n", g_track_dirs[e->track], e->name);
    return 1;
}

// The events one at a time, so a file that claims many but holds few fails
// at its first missing event instead of asking for room for them all.
static int read_events(DataStream *s, SeriesRecord *out, const char *name, int count)
{
    GrowArray events;
    mem_array_init(&events, sizeof(SeriesEvent));
    for (int i = 0; i < count; i++) {
        SeriesEvent e = {};
        // On failure the events gathered so far are freed here, since the record has not taken
        // them over yet.
        if (!read_event(s, &e, name, i + 1)) {
            mem_array_free(&events);
            return 0;
        }
        if (!mem_array_push(&events, &e))
            mem_fatal();
    }
    // The record takes over the array without a copy, and only once every event has been read;
    // series_free_all frees it later.
    out->events = (SeriesEvent *)events.items;
    out->event_count = count;
    return 1;
}

// Reads the fields in file order: title, robot count and skill, plates, event count, events. The
// events come last, so no later step can fail while the record already owns their array.
static int read_series(DataStream *s, const char *name, SeriesRecord *out)
{
    char text[TEXT_MAX + 1];
    if (!read_text_field(s, text))
        return refuse(name, "no title");
    out->title = mem_intern(text);
    if (g_verbose)
        kora_log("series %s (%s)\n", name, out->title);
    int robots;
    if (file_scanf(s, "%d %1023s", &robots, text) != 2)
        return refuse(name, "no robot count and skill");
    // Checked before the plates are read, because robots is the number of values written into the
    // fixed robot_plates array.
    if (robots < 0 || robots > SERIES_ROBOT_MAX)
        return refuse(name, "the robot count is not 0..39");
    out->robot_count = robots;
    // A word that matches none of the three, including one in another case, leaves the skill at 2,
    // Expert.
    out->skill = 2;
    for (int i = 0; i < 3; i++)
        if (!strcmp(text, SKILL_WORDS[i]))
            out->skill = i;
    if (!read_ints(s, out->robot_plates, robots))
        return refuse(name, "the robot plates do not read");
    for (int i = 0; i < robots; i++)
        if (out->robot_plates[i] < 0 || out->robot_plates[i] > SERIES_PLATE_MAX)
            return refuse(name, "a robot plate is not 0..999");
    int count;
    if (file_scanf(s, "%d", &count) != 1)
        return refuse(name, "no event count");
    if (count < 0 || count > SERIES_EVENT_MAX)
        return refuse(name, "the event count is not 0..1000");
    return read_events(s, out, name, count);
}

int series_read(const char *name, SeriesRecord *out)
{
    *out = SeriesRecord{};
    std::string path = std::string("@") + name;
    DataStream *s = file_open(path.c_str(), "rb");
    if (!s)
        return refuse(name, "it does not open");
    // The result is held so that the file is closed on success and failure alike.
    int ok = read_series(s, name, out);
    file_close(s);
    if (!ok) {
        *out = SeriesRecord{};
        return 0;
    }
    // Set only for a kept series; a series called a.series gets "@a.series_standings".
    out->standings_path = mem_intern((path + "_standings").c_str());
    return 1;
}

// ---- Standings ----

static int participants(const SeriesRecord *s)
{
    // The robots and the player. With robot_count at most 39 this never exceeds the size of the
    // per-participant arrays.
    return s->robot_count + 1;
}

// One line of N + 1 values 1..N+1 (blanks around them), as positions.
static int parse_standings_line(const char *line, int n, int *positions)
{
    // For three participants "2 1 3" gives positions 1, 0, 2. The highest value, n, becomes
    // position N, not classified, and may occur several times, so duplicates are accepted.
    const char *p = line;
    for (int i = 0; i < n; i++) {
        while (*p == ' ' || *p == '\t')
            p++;
        if (*p < '0' || *p > '9')
            return 0;
        long v = 0;
        // Stopping once v passes n keeps v from overflowing on a long digit run. With n = 3,
        // "12345" stops at v = 12 with a digit still ahead and is refused.
        while (*p >= '0' && *p <= '9' && v <= n)
            v = v * 10 + (*p++ - '0');
        if (*p >= '0' && *p <= '9')
            return 0; // more digits than any value may have
        if (v < 1 || v > n)
            return 0;
        positions[i] = (int)v - 1;
    }
    while (*p == ' ' || *p == '\t' || *p == '\r')
        p++;
    // Anything else after the last value, such as one number too many, makes the line invalid.
    return *p == '\n' || *p == 0;
}

void series_read_standings(SeriesRecord *s)
{
    // Without a file, or with a bad first line, the series stands at its first event.
    s->completed = 0;
    DataStream *f = file_open(s->standings_path, "rb");
    if (f) {
        int n = participants(s);
        // The longest valid line: 40 values of at most two digits and a blank.
        char line[256];
        // Parsed into a local array first, so a line that fails halfway leaves the event's own
        // positions untouched.
        int positions[SERIES_PARTICIPANTS];
        while (s->completed < s->event_count && file_gets(f, line, sizeof line)) {
            size_t len = strlen(line);
            // A last line without a newline is still accepted if it parses, and reading then
            // stops. An unended line that fills the buffer was cut short and is refused.
            int whole = len > 0 && line[len - 1] == '\n';
            if (!whole && len == sizeof line - 1)
                break; // a line too long to be valid
            if (!parse_standings_line(line, n, positions))
                break;
            SeriesEvent *e = &s->events[s->completed];
            memcpy(e->positions, positions, sizeof(int) * (size_t)n);
            s->completed++;
            if (!whole)
                break;
        }
        file_close(f);
    }
    // Run even when no file opened; the ranks are not stored in the file and have to be derived
    // from the positions.
    series_compute_round_ranks(s);
}

int series_save_standings(const SeriesRecord *s)
{
    std::string text;
    char number[16];
    for (int e = 0; e < s->completed; e++) {
        for (int p = 0; p < participants(s); p++) {
            // Adds the 1 that parse_standings_line takes off again: positions 1, 0, 2 are written
            // as "2 1 3 ".
            snprintf(number, sizeof number, "%d ", s->events[e].positions[p] + 1);
            text += number;
        }
        text += "\n";
    }
    // With no completed events this writes an empty text, which reads back as a series not yet
    // begun.
    int ok = file_save(s->standings_path, "wb", text.data(), (int)text.size());
    // The + 1 skips the leading "@" of the path.
    if (!ok)
        msg_printf("Can't write \"%.200s\"; the old standings are kept", s->standings_path + 1);
    return ok;
}

// ---- Loading the list ----

void series_free_all()
{
    for (int i = 0; i < g_series_count; i++)
        free(g_series_list[i].events);
    free(g_series_list);
    g_series_list = nullptr;
    g_series_count = 0;
    g_series_selected = 0;
    g_series_entered = g_series_event_entered = -1;
    // Must follow the reset of the count: with no series left, the rows get null labels and the
    // freed list is not read.
    series_set_page(0);
}

void series_load_all()
{
    series_free_all();
    const char *const *names = catalog_names();
    int found = 0;
    // The first pass counts candidates so that the list is allocated once, large enough even if
    // every file is kept.
    for (int i = 0; names && names[i]; i++)
        found += std::string_view(names[i]).ends_with(".series");
    if (found)
        g_series_list = (SeriesRecord *)mem_alloc(sizeof(SeriesRecord) * (size_t)found);
    for (int i = 0; names && names[i]; i++) {
        if (!std::string_view(names[i]).ends_with(".series"))
            continue;
        // The count grows only after a successful read, so a refused series leaves its slot to the
        // next file and the list has no gaps.
        SeriesRecord *s = &g_series_list[g_series_count];
        if (!series_read(names[i], s))
            continue;
        series_read_standings(s);
        g_series_count++;
    }
    // Files were found but none was kept, so the list goes back to null.
    if (!g_series_count) {
        free(g_series_list);
        g_series_list = nullptr;
    }
    series_set_page(0);
}

// ---- Points ----

void series_compute_round_ranks(SeriesRecord *s)
{
    int n = participants(s);
    long long sum[SERIES_PARTICIPANTS] = {};
    for (int i = 0; i < s->completed; i++) {
        SeriesEvent *e = &s->events[i];
        // The closing event's own race points are added before the round is decided, so it counts
        // as a moto of its round.
        for (int p = 0; p < n; p++)
            sum[p] += e->race_points[e->positions[p]];
        // Not a closing event; the sums carry on into the next one.
        if (e->round_points[0] == 0)
            continue;
        int taken[SERIES_PARTICIPANTS] = {};
        for (int rank = 0; rank < n; rank++) {
            int best = -1;
            for (int p = 0; p < n; p++) {
                if (taken[p])
                    continue;
                // Two participants who swap first and second place over two motos worth 25 and 22
                // both have 47, and the winner of the closing one gets rank 0. If the positions
                // are equal too, the lower participant index stays ahead.
                if (best < 0 || sum[p] > sum[best] ||
                    (sum[p] == sum[best] && e->positions[p] < e->positions[best]))
                    best = p;
            }
            e->round_ranks[best] = rank;
            taken[best] = 1;
        }
        // The next round starts level.
        for (int p = 0; p < n; p++)
            sum[p] = 0;
    }
}

void series_positions_from_order(const SeriesRecord *s, const SeriesFinish *order, int count,
                                 int positions[SERIES_PARTICIPANTS])
{
    // N, the player's index, doubles as the mark for "not placed yet" that the tests below look
    // for.
    int n = s->robot_count;
    for (int p = 0; p < SERIES_PARTICIPANTS; p++)
        positions[p] = n;
    // Counts places given, not entries read, so riders outside the series leave no gap. With
    // plates 12 and 7 and the order "7", "50", player, "12", robot 1 gets 0, the player 1 and
    // robot 0 gets 2.
    int c = 0;
    char plate[16];
    for (int i = 0; i < count; i++) {
        const SeriesFinish *f = &order[i];
        if (f->local) {
            // The player's own entry never stands for a robot.
            if (f->classified && positions[n] == n)
                positions[n] = c++;
            continue;
        }
        for (int r = 0; r < n && f->number; r++) {
            snprintf(plate, sizeof plate, "%d", s->robot_plates[r]);
            // Compared as text, so "07" does not match plate 7. When two robots share a plate, the
            // first entry goes to the earlier robot and the next entry to the other.
            if (positions[r] == n && !strcmp(plate, f->number)) {
                positions[r] = c++;
                break;
            }
        }
    }
}

int series_record_event(SeriesRecord *s, const int positions[SERIES_PARTICIPANTS])
{
    if (s->completed >= s->event_count)
        return 0;
    SeriesEvent *e = &s->events[s->completed];
    int n = participants(s);
    // Anything outside 0..N is stored as N, which keeps the points lookups in range and the saved
    // line readable.
    for (int p = 0; p < n; p++)
        e->positions[p] = positions[p] >= 0 && positions[p] < n ? positions[p] : n - 1;
    // Counted before the ranks are computed, since they cover only events below completed. The
    // result stays in memory even if the write then fails.
    s->completed++;
    series_compute_round_ranks(s);
    return series_save_standings(s);
}

int series_close_event(const SeriesFinish *order, int count)
{
    int written = 0;
    if (g_series_entered >= 0 && g_series_entered < g_series_count) {
        SeriesRecord *s = &g_series_list[g_series_entered];
        // If the series has moved on or been reset since it was entered, the result is dropped:
        // event 2 entered and points reset gives 0 against 2.
        if (s->completed == g_series_event_entered) {
            int positions[SERIES_PARTICIPANTS];
            series_positions_from_order(s, order, count, positions);
            written = series_record_event(s, positions);
        }
    }
    // Cleared whether or not anything was recorded, so a second call for the same race does
    // nothing.
    g_series_entered = g_series_event_entered = -1;
    return written;
}

// The finishing order of the race that ends: the final classification when
// it has been made, else the live standings, where the player counts only
// after finishing without a cut section.
static int race_finishing_order(SeriesFinish order[RACE_SLOTS])
{
    const RaceOrderEntry *entries = g_race_results_final ? g_race_results : g_race.order;
    int count = g_race_results_final ? g_race_results_count : g_race.order_count;
    int n = 0;
    for (int i = 0; i < count && n < RACE_SLOTS; i++) {
        int slot = entries[i].slot;
        Bike *b = slot >= 0 && slot < RACE_SLOTS ? g_race.riders[slot] : nullptr;
        if (!b)
            continue;
        int local = g_race.driver[slot] == DRIVER_LOCAL;
        // On the live standings robots come out as 0 here, which does no harm:
        // series_positions_from_order looks at this flag for the local entry alone.
        int classified = g_race_results_final ||
                         (local && race_rider_finished(b) && race_cut_penalty(b) == 0);
        order[n++] = {bike_get_number(b), local, classified};
    }
    return n;
}

void series_write_standings()
{
    if (g_series_entered < 0)
        return;
    SeriesFinish order[RACE_SLOTS];
    int n = race_finishing_order(order);
    series_close_event(order, n);
}

int series_reset_points(int series)
{
    if (series < 0 || series >= g_series_count)
        return 0;
    SeriesRecord *s = &g_series_list[series];
    // The old positions stay in the events but are no longer read, because every use of them stops
    // at completed.
    s->completed = 0;
    series_compute_round_ranks(s);
    return series_save_standings(s);
}

// ---- Events ----

int series_event_grid(const SeriesRecord *s, int grid[SERIES_PARTICIPANTS])
{
    for (int i = 0; i < SERIES_PARTICIPANTS; i++)
        grid[i] = GRID_EMPTY;
    if (s->completed >= s->event_count)
        return -1;
    int n = s->robot_count;
    // Turns a participant index into a grid code: a robot by its plate, the player as GRID_HUMAN.
    auto code = [&](int p) { return p < n ? GRID_ROBOT_NUMBER + s->robot_plates[p] : GRID_HUMAN; };
    if (s->completed == 0) {
        for (int p = 0; p <= n; p++)
            grid[p] = code(p);
        return 0;
    }
    // The last finishers of the previous event get the first slots.
    static constexpr int WIDE[SERIES_PARTICIPANTS] = {
        10, 9, 11, 8, 12, 7, 13, 6, 14, 5, 15, 4, 16, 3, 17, 2, 18, 1, 19, 0,
        20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39};
    const SeriesEvent *previous = &s->events[s->completed - 1];
    int next = 0;
    // Walks the positions from last to first. Several participants can share position N, so the
    // inner loop does not stop at the first match but places them all in participant order.
    for (int q = n; q >= 0; q--)
        for (int p = 0; p <= n; p++)
            if (previous->positions[p] == q) {
                // Up to 15 participants take every second slot from 6 to at most 34; larger fields
                // follow WIDE, which starts at slot 10 and spreads to both sides. With previous
                // positions 1, 0, 2 the player gets slot 6, robot 0 slot 8 and robot 1 slot 10.
                int slot = n <= 14 ? 6 + 2 * next : WIDE[next];
                grid[slot] = code(p);
                next++;
            }
    return s->completed;
}

int series_start_event()
{
    if (g_series_selected < 0 || g_series_selected >= g_series_count)
        return 0;
    const SeriesRecord *s = &g_series_list[g_series_selected];
    int grid[SERIES_PARTICIPANTS];
    int e = series_event_grid(s, grid);
    if (e < 0)
        return 0;
    const SeriesEvent *event = &s->events[e];
    // The event's track replaces the one chosen in the options, and this is done before the race
    // is set up.
    g_opt_track.index = event->track;
    net_leave();
    return race_setup(grid, 0, g_opt_record.index, (int)(event->minutes * 60 / SIM_STEP),
                      event->laps, s->skill);
}

// ---- The list ----

int series_page_count()
{
    // Rounds up: 21 series give (21 + 19) / 20 = 2 pages. No series gives 0, raised to 1 so that
    // page 0 exists.
    int pages = (g_series_count + SERIES_ROWS - 1) / SERIES_ROWS;
    return pages > 0 ? pages : 1;
}

void series_set_page(int page)
{
    int last = series_page_count() - 1;
    g_series_page = page < 0 ? 0 : page > last ? last : page;
    for (int r = 0; r < SERIES_ROWS; r++) {
        int i = g_series_page * SERIES_ROWS + r;
        // The label borrows the interned title; rows past the last series get null.
        g_series_rows[r].label = i < g_series_count ? g_series_list[i].title : nullptr;
        ui_rect_clear(&g_series_rows[r].rect);
    }
}

// ---- Standings ----

int series_rounds(const SeriesRecord *s, int *closing)
{
    // Events 0 to 4 whose first round points are 0, 0, 25, 0, 25 give closing 2 and 4. Events
    // after the last closing one belong to no round.
    int rounds = 0;
    for (int e = 0; e < s->event_count; e++)
        if (s->events[e].round_points[0] != 0)
            closing[rounds++] = e;
    return rounds;
}

int series_compare_totals(const void *a, const void *b)
{
    const SeriesTotal *x = (const SeriesTotal *)a, *y = (const SeriesTotal *)b;
    if (x->total != y->total)
        return x->total < y->total ? 1 : -1;
    if (x->last_rank != y->last_rank)
        return x->last_rank > y->last_rank ? 1 : -1;
    // Makes the order complete, so tied rows come out the same way each time whatever the sort
    // does with equal elements.
    return (x->participant > y->participant) - (x->participant < y->participant);
}

int series_totals(const SeriesRecord *s, const int *closing, int rounds,
                  SeriesTotal out[SERIES_PARTICIPANTS])
{
    int n = participants(s);
    // The starting last_rank of 40 is worse than any real rank, which runs to 39 at most.
    for (int p = 0; p < n; p++)
        out[p] = {p, 0, SERIES_PARTICIPANTS};
    // The closing indices ascend, so the first round not yet completed ends the count.
    for (int r = 0; r < rounds && closing[r] < s->completed; r++) {
        const SeriesEvent *e = &s->events[closing[r]];
        for (int p = 0; p < n; p++) {
            out[p].total += e->round_points[e->round_ranks[p]];
            out[p].last_rank = e->round_ranks[p];
        }
    }
    sort_heap(out, (size_t)n, sizeof(SeriesTotal), series_compare_totals);
    return n;
}

void series_round_text(const SeriesRecord *s, const int *closing, int round, int participant,
                       char *out, size_t size)
{
    int end = closing[round];
    // A round begins right after the previous closing event. With closing 2 and 4, round 1 has end
    // 4 and first 3, hence one moto before its closing event.
    int first = round > 0 ? closing[round - 1] + 1 : 0;
    int motos = end - first; // events of the round before its closing one
    auto pos = [&](int e) { return s->events[e].positions[participant] + 1; };
    if (end < s->completed) {
        const SeriesEvent *e = &s->events[end];
        int points = e->round_points[e->round_ranks[participant]];
        // A completed round shows its round points, then the finishing positions while there are
        // at most three of them, as in "25 (1-2)". Other round lengths show the round rank
        // instead.
        if (motos == 1)
            snprintf(out, size, "%d (%d-%d)", points, pos(first), pos(end));
        else if (motos == 2)
            snprintf(out, size, "%d (%d-%d-%d)", points, pos(first), pos(first + 1), pos(end));
        else
            snprintf(out, size, "%d (%d)", points, e->round_ranks[participant] + 1);
    } else if ((motos == 1 || motos == 2) && s->completed == first + 1) {
        snprintf(out, size, "- (%d-)", pos(first));
    } else if (motos == 2 && s->completed == first + 2) {
        snprintf(out, size, "- (%d-%d-)", pos(first), pos(first + 1));
    } else {
        // Covers rounds not begun, and running rounds with more than two events before the closing
        // one.
        snprintf(out, size, "-");
    }
}

// ---- The standings screen ----

constexpr float STANDINGS_ROW = 1.25f;
constexpr int BLOCK_ROUNDS = 8;
constexpr UiColour STANDINGS_BOX = {0, 0, 0, 0.5f};
constexpr UiColour STANDINGS_BAND = {1, 1, 1, 0.25f};

static void draw_centred(UiColour c, float left, float right, const char *text)
{
    font_draw_text_centred(c.r, c.g, c.b, c.a, left, right, text);
}

// One block of up to eight rounds from `first`: headings, then a row per
// participant by the totals after the block's last round. Returns its height.
static float draw_block(const SeriesRecord *s, const int *closing, int rounds, int first)
{
    constexpr UiColour WHITE = {1, 1, 1, 1};
    constexpr UiColour PLAYER = {0.75f, 0.75f, 1, 1};
    // One past the block's last round; the final block may hold fewer than eight.
    int last = first + BLOCK_ROUNDS < rounds ? first + BLOCK_ROUNDS : rounds;
    SeriesTotal rows[SERIES_PARTICIPANTS];
    // Counted from the first round of the series, not from the start of the block, so each later
    // block shows running totals and may order its rows differently.
    int n = series_totals(s, closing, last, rows);
    ui_fill_rect(STANDINGS_BOX, 0, (float)-n, 57, 1);
    draw_centred(WHITE, 0, 3, "No.");
    draw_centred(WHITE, 3, 6, "Total");
    char text[64];
    for (int r = first; r < last; r++) {
        snprintf(text, sizeof text, "Rd %d", r + 1);
        float x = 6 + 6.0f * (float)(r - first);
        draw_centred(WHITE, x, x + 6, text);
    }
    for (int i = 0; i < n; i++) {
        // Each row moves the origin down one unit, and the translation after the loop takes all n
        // steps back so that the caller can advance by the returned height.
        glTranslatef(0, -1, 0);
        if (i % 2)
            ui_fill_rect(STANDINGS_BAND, 0, 0, 57, 1);
        int p = rows[i].participant;
        if (p == s->robot_count) {
            draw_centred(PLAYER, 0, 3, "999");
        } else {
            snprintf(text, sizeof text, "%d", s->robot_plates[p]);
            draw_centred(WHITE, 0, 3, text);
        }
        for (int r = first; r < last; r++) {
            series_round_text(s, closing, r, p, text, sizeof text);
            float x = 6 + 6.0f * (float)(r - first);
            draw_centred(WHITE, x, x + 6, text);
        }
        snprintf(text, sizeof text, "%lld", rows[i].total);
        draw_centred(WHITE, 3, 6, text);
    }
    glTranslatef(0, (float)n, 0);
    return (float)(n + 1);
}

void series_draw_standings()
{
    // The selection is checked before the list is indexed, and nothing is drawn without a GL
    // context.
    if (g_series_selected < 0 || g_series_selected >= g_series_count || !glcaps_have_context())
        return;
    const SeriesRecord *s = &g_series_list[g_series_selected];
    UiFactors f;
    UiPen pen = ui_begin_menu_frame(32, 0, 0, &f);
    ui_pen_translate(&pen, 1.0f / 3, -STANDINGS_ROW);
    ui_draw_label(s->title, UI_LABEL_TEXT, UI_LABEL_BOX, 15, 0);
    for (int i = 0; i < SERIES_BUTTON_COUNT; i++) {
        ui_pen_translate(&pen, 0, -STANDINGS_ROW);
        if (i == SERIES_ENTER)
            menu_draw_go_button(&g_series_buttons[i], g_menu_item == i, pen, f, 15);
        else
            ui_draw_button(&g_series_buttons[i], g_menu_item == i, pen, f, 15, 0.5f);
    }
    ui_pen_translate(&pen, 2.333334f, -2);
    char text[1024];
    if (s->completed >= s->event_count)
        snprintf(text, sizeof text, "%.900s Final Standings", s->title);
    else
        snprintf(text, sizeof text, "Next Event: %.900s", s->events[s->completed].name);
    ui_fill_rect(STANDINGS_BOX, 0, 0, 38, 1);
    draw_centred(UI_LABEL_TEXT, 0, 38, text);

    // The extra entry keeps the request above zero bytes for a series without events.
    int *closing = (int *)mem_alloc(sizeof(int) * (size_t)(s->event_count + 1));
    int rounds = series_rounds(s, closing);
    glTranslatef(0, -1.5f, 0);
    // At two thirds, the 57 units of a block come to 38, the width of the heading bar above.
    glScalef(2.0f / 3, 2.0f / 3, 1);
    int first = 0;
    // Runs at least once, so a series without rounds still shows its numbers and totals. Seventeen
    // rounds make blocks starting at 0, 8 and 16.
    do {
        float height = draw_block(s, closing, rounds, first);
        glTranslatef(0, -(height + 0.5f), 0);
        first += BLOCK_ROUNDS;
    } while (first < rounds);
    free(closing);
    ui_end_frame();
}
