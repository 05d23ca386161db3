// A points series: the input up to its first NUL byte is a ".series" file,
// the rest its "_standings", both in the per-user folder, over the generated
// data set's track list. A kept series has every count, plate, track and
// position within its range, ranks each completed round as a permutation,
// draws its standings cells, and reads back the standings it writes.
#include <cstdlib>
#include <cstring>
#include <string>

#include "game/app.h"
#include "game/config.h"
#include "game/series.h"
#include "game/track.h"
#include "tests/fuzz/fuzz_support.h"

// Splits each input at its first NUL into a series file and a standings file, reads both into one
// SeriesRecord and aborts when a rule is broken. Control runs from the reads to check(), then
// use(), then a save and re-read that must give the same positions. check() has to come first,
// because use() and the comparison loops index by the counts it bounds. An input that
// series_read() rejects ends the run quietly.
static std::string with_standings(const std::string &series, const std::string &standings)
{
    // The separator is built as a one-character string because appending the literal "\0" would
    // stop at its terminator and add nothing.
    return series + std::string(1, '\0') + standings;
}

static std::vector<std::string> seeds()
{
    std::string zeros;
    for (int i = 0; i < 40; i++)
        zeros += "0 ";
    return {
        with_standings(
            fuzz_read_file(fuzz_generated_data() + "/series/rabbit_hill_championship.series"),
            "1 2 3 4 5 6 7 8 9 10 \n10 9 8 7 6 5 4 3 2 1 \n2 2 2 2 2 2 2 2 2 2\n"),
        with_standings(
            fuzz_read_file(fuzz_generated_data() + "/series/two_stroke_trophy.series"),
            "6 5 4 3 2 1 \n1 2 3 4\n"),
        with_standings("\"Cup\" 2 Expert 20 31 2\nA rabbithill 0 5 " + zeros + "5 " + zeros +
                           "\n\"B b\" rabbithill 3 0 9 " + zeros + zeros,
                       "3 3 3 \n1 2 3\n"),
        "T 40 Novice 1 2\n",
        with_standings("\"unterminated 1000 Novice 1001", "0 1 2\n99999999999 1\n"),
    };
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz_init(argc, argv, seeds, fuzz_generated_data());
    // Needs the data folder that fuzz_init has just set, and must precede the first input, since
    // check() holds each event's track against g_track_count.
    if (!track_list_build())
        abort();
    return 0;
}

// Every completed round's ranks are 0..N, each once.
static void check_ranks(const SeriesRecord &s)
{
    int n = s.robot_count + 1;
    for (int e = 0; e < s.completed; e++) {
        if (!s.events[e].round_points[0])
            continue;
        int seen[SERIES_PARTICIPANTS] = {};
        for (int p = 0; p < n; p++) {
            int r = s.events[e].round_ranks[p];
            // The range test comes first so that r is a valid index when seen[r]++ runs; the old
            // value is non-zero on a repeat. With n = 3, ranks 0, 2, 2 abort at the third.
            if (r < 0 || r >= n || seen[r]++)
                abort();
        }
    }
}

static void check(const SeriesRecord &s)
{
    int n = s.robot_count + 1;
    if (s.robot_count < 0 || s.robot_count > SERIES_ROBOT_MAX || s.event_count < 0 ||
        s.event_count > SERIES_EVENT_MAX || s.completed < 0 || s.completed > s.event_count ||
        s.skill < 0 || s.skill > 2 || !s.title || !s.standings_path)
        abort();
    for (int i = 0; i < s.robot_count; i++)
        if (s.robot_plates[i] < 0 || s.robot_plates[i] > SERIES_PLATE_MAX)
            abort();
    for (int e = 0; e < s.event_count; e++) {
        const SeriesEvent &ev = s.events[e];
        if (ev.track < 0 || ev.track >= g_track_count || ev.minutes < 0 ||
            ev.minutes > SERIES_MINUTES_MAX || ev.laps < 0 || ev.laps > SERIES_LAPS_MAX ||
            !ev.name)
            abort();
        // The test on e sits in the loop condition, so rounds not yet completed have no positions
        // checked.
        for (int p = 0; e < s.completed && p < n; p++)
            if (ev.positions[p] < 0 || ev.positions[p] > s.robot_count)
                abort();
    }
    check_ranks(s);
}

// The standings screen's cells and the next start grid, for every round.
static void use(const SeriesRecord &s)
{
    int *closing = (int *)malloc(sizeof(int) * (size_t)(s.event_count + 1));
    int rounds = series_rounds(&s, closing);
    SeriesTotal rows[SERIES_PARTICIPANTS];
    char text[64];
    // Totals are also asked for at r == rounds, one past the last round, while cell text is drawn
    // only for r < rounds.
    for (int r = 0; r <= rounds; r++) {
        if (series_totals(&s, closing, r, rows) != s.robot_count + 1)
            abort();
        for (int p = 0; r < rounds && p <= s.robot_count; p++)
            series_round_text(&s, closing, r, p, text, sizeof text);
    }
    free(closing);
    int grid[SERIES_PARTICIPANTS];
    int next = series_event_grid(&s, grid);
    // With 2 of 3 events completed the next is index 2; with 3 of 3 it is -1.
    if (next != (s.completed < s.event_count ? s.completed : -1))
        abort();
    int humans = 0;
    for (int code : grid)
        humans += code == GRID_HUMAN;
    if (next >= 0 && humans != 1)
        abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const uint8_t *nul = (const uint8_t *)memchr(data, 0, size);
    size_t series_size = nul ? (size_t)(nul - data) : size;
    if (!fuzz_write_input("@in.series", data, series_size))
        return 0;
    // One less for the NUL itself: 10 bytes with the NUL at index 6 give 6 series bytes and 3
    // standings bytes.
    size_t rest = nul ? size - series_size - 1 : 0;
    // Written even when empty, so standings left by the previous input cannot be read with this
    // series.
    if (!fuzz_write_file(fuzz_home() + "in.series_standings", nul ? nul + 1 : data, rest))
        return 0;
    SeriesRecord s;
    if (!series_read("in.series", &s))
        return 0;
    series_read_standings(&s);
    check(s);
    use(s);
    // What is written reads back the same.
    int completed = s.completed;
    // Copied out because the second read goes into the same record.
    std::string before;
    for (int e = 0; e < completed; e++)
        before.append((const char *)s.events[e].positions, sizeof(int) * (size_t)(s.robot_count + 1));
    if (!series_save_standings(&s))
        abort();
    series_read_standings(&s);
    std::string after;
    for (int e = 0; e < s.completed; e++)
        after.append((const char *)s.events[e].positions, sizeof(int) * (size_t)(s.robot_count + 1));
    if (s.completed != completed || after != before)
        abort();
    free(s.events);
    return 0;
}
