// Points series: championships of events on given tracks against a fixed set
// of robots chosen by plate number, read from the ".series" data files, with
// the player's results kept beside each in a "_standings" file in the
// per-user folder. Events group into rounds of motos; race points decide a
// round, round points add up to the series standings.
#pragma once
#include <cstddef>

#include "game/widget/ui.h" // MenuButton

// Participants: the robots in file order (0 .. N-1), then the player (N).
constexpr int SERIES_PARTICIPANTS = 40;
constexpr int SERIES_ROBOT_MAX = SERIES_PARTICIPANTS - 1;
constexpr int SERIES_EVENT_MAX = 1000;
constexpr int SERIES_PLATE_MAX = 999;
// Minutes and laps of an event; a race of more is no series event.
constexpr int SERIES_MINUTES_MAX = 1000;
constexpr int SERIES_LAPS_MAX = 1000;
// Rows of the Points Series list screen.
constexpr int SERIES_ROWS = 20;

struct SeriesEvent {
    const char *name; // interned
    int track;        // index into the track list
    int minutes, laps;
    int race_points[SERIES_PARTICIPANTS];  // by finishing position
    int round_points[SERIES_PARTICIPANTS]; // by round rank; [0] != 0 closes a round
    int positions[SERIES_PARTICIPANTS];    // by participant; N = not classified
    int round_ranks[SERIES_PARTICIPANTS];  // by participant, at a round-closing event
};

struct SeriesRecord {
    const char *title;          // interned
    const char *standings_path; // "@" + series file name + "_standings", interned
    int event_count;
    SeriesEvent *events;
    int completed;              // events with recorded results
    int skill;                  // 0 Novice, 1 Amateur, 2 Expert
    int robot_count;            // N, 0..39
    int robot_plates[SERIES_PARTICIPANTS];
};

extern SeriesRecord *g_series_list; // NULL when none
extern int g_series_count;
extern int g_series_selected;       // shown on the standings screen
// The series and event whose results the race end records; -1 = none.
extern int g_series_entered, g_series_event_entered;
// The Points Series list: 20 rows (label NULL = none) and its page.
extern MenuButton g_series_rows[SERIES_ROWS];
extern int g_series_page;

// The standings screen's items in order.
enum SeriesButton {
    SERIES_BACK, SERIES_ENTER, SERIES_PRACTICE, SERIES_RESET, SERIES_BUTTON_COUNT
};
extern MenuButton g_series_buttons[SERIES_BUTTON_COUNT];

// ---- Files ----

// Reads every ".series" file of the catalogue (after the track list is
// built) with its standings; a file that does not read whole is left out
// with a message. Selects series 0, enters none, shows page 0.
void series_load_all();
// Frees the list; no series afterwards.
void series_free_all();
// Reads one ".series" data file into the record (nothing kept on failure,
// with the reason on the message line). 1 when the series is kept.
int series_read(const char *name, SeriesRecord *out);
// Reads the record's "_standings": at most one line per event of N + 1
// values 1..N+1, stopping at the first line that is not one; completed = the
// lines taken. The round ranks are recomputed.
void series_read_standings(SeriesRecord *s);
// Writes the completed events' lines through the safe write. 1 when written.
int series_save_standings(const SeriesRecord *s);

// ---- Points ----

// The round ranks of every completed round-closing event, from running sums
// of race points (ties: the better position in the closing event).
void series_compute_round_ranks(SeriesRecord *s);

// One entry of a race's finishing order, as the race end hands it over: the
// rider's number text, whether this player drives it, and for that entry
// whether the player is classified.
struct SeriesFinish {
    const char *number;
    int local;
    int classified;
};
// Finishing positions by participant from the order: the player's entry
// (when classified) and each robot whose plate ("%d") equals an entry's
// number, first unplaced robot first, take the next position; the rest stay
// N (not classified).
void series_positions_from_order(const SeriesRecord *s, const SeriesFinish *order, int count,
                                 int positions[SERIES_PARTICIPANTS]);
// Stores the positions as the next event's result, recomputes the round
// ranks and writes the standings. 1 when written.
int series_record_event(SeriesRecord *s, const int positions[SERIES_PARTICIPANTS]);
// Closes the entered event with the race's finishing order (when it is still
// the series' next event) and enters none. 1 when a result was written.
int series_close_event(const SeriesFinish *order, int count);
// Before every race set-up, when a series event's race ends, and at
// shutdown: records the entered event, if any.
void series_write_standings();
// Reset Points: the series starts again from its first event, and the
// emptied standings file is written. 1 when written.
int series_reset_points(int series);

// ---- Events ----

// The next event's start grid: the first event lines the robots up by plate
// and the player after them; later events start the last finishers of the
// previous event first. The event's index, or -1 when none is left.
int series_event_grid(const SeriesRecord *s, int grid[SERIES_PARTICIPANTS]);
// Sets up the selected series' next event. 1 when a race was set up, 0 when
// no event is left or the race could not be set up.
int series_start_event();

// ---- The list and the standings screen ----

// Fills the list rows with the titles of the given page (clamped).
void series_set_page(int page);
// Pages of the list: the series count / 20 rounded up, at least 1.
int series_page_count();

// Rounds of a series: the indices of its round-closing events, in order.
// Returns the count; closing holds event_count entries.
int series_rounds(const SeriesRecord *s, int *closing);
// A standings row: total round points after a number of rounds and the rank
// in the latest counted round (participants without one sort last).
struct SeriesTotal {
    int participant;
    long long total;
    int last_rank;
};
// Totals after the first `rounds` rounds (of those completed), sorted by
// series_compare_totals. Returns N + 1.
int series_totals(const SeriesRecord *s, const int *closing, int rounds,
                  SeriesTotal out[SERIES_PARTICIPANTS]);
// Total descending, then last rank ascending, then participant order.
int series_compare_totals(const void *a, const void *b);
// The standings cell of a participant in a round: "%d (%d)", the moto
// positions, "- (%d-)" while its motos run, "-" before it.
void series_round_text(const SeriesRecord *s, const int *closing, int round, int participant,
                       char *out, size_t size);
// The standings screen (screen 5), over the menu background.
void series_draw_standings();
