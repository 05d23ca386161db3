// Points series against real files: ".series" files good and malformed, the
// "_standings" file read, written and reset across a reload, round and
// series points with ties, the finishing order turned into positions, the
// start grids, and the series of the generated data set.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "assets/msg.h"
#include "game/app.h"
#include "game/config.h"
#include "game/series.h"
#include "game/track.h"
#include "tests/support/datadirs.h"
#include "tests/support/tmpdir.h"

namespace {

// The log goes to a file of this program's own.
TmpDir s_log_dir;
const int s_log_env = setenv("KORA_LOGFILE", s_log_dir.at("lastlog.txt").c_str(), 1);

// Forty numbers, the given ones first.
std::string forty(std::initializer_list<int> given = {})
{
    std::string line;
    int i = 0;
    for (int v : given) {
        line += std::to_string(v) + " ";
        i++;
    }
    for (; i < 40; i++)
        line += "0 ";
    return line + "\n";
}

std::string event(const std::string &name, const std::string &track, bool closes = true,
                  const char *minutes_laps = "0 5")
{
    return name + " " + track + " " + minutes_laps + "\n" + forty({25, 22, 20, 18}) +
           (closes ? forty({50, 40, 30, 20}) : forty());
}

// A data folder with two tracks (the list needs only their names).
struct SeriesData {
    DataDirs dirs;
    SeriesData()
    {
        dirs.put_data("rabbithill/terrain.hf", "x");
        dirs.put_data("dunes/terrain.hf", "x");
        series_free_all();
    }
    ~SeriesData() { series_free_all(); }
    // The catalogue is made afresh with the files put so far.
    void load()
    {
        path_reset();
        track_list_build();
        series_load_all();
    }
    std::string standings(const std::string &series) const
    {
        return tmp_read_file(dirs.home + series + "_standings");
    }
};

std::string last_message()
{
    return g_msg_lines[(g_msg_next + MSG_LINES - 1) % MSG_LINES];
}

// " 20 21 ..." for n robots.
std::string plates(int n)
{
    std::string p;
    for (int i = 0; i < n; i++)
        p += " " + std::to_string(20 + i);
    return p;
}

TEST(SeriesFiles, GoodAndMalformedSeriesFiles)
{
    const std::string two_events =
        event("\"Moto 1\"", "rabbithill", false) + event("Moto2", "dunes", true, "3 0");
    struct Case {
        const char *name;
        std::string text;
        int kept;
    } cases[] = {
        {"two events", "\"Spring Cup\"\n2 Amateur\n20 31\n2\n" + two_events, 1},
        {"one-word title, unknown skill", "Cup 1 Pro 20 0", 1},
        {"empty quoted title", "\"\" 0 Novice 0", 1},
        {"39 robots", "T 39 Expert" + plates(39) + " 0", 1},
        {"40 robots", "T 40 Expert" + plates(40) + " 0", 0},
        {"negative robots", "T -1 Novice 0", 0},
        {"plate 999", "T 1 Novice 999 0", 1},
        {"plate 1000", "T 1 Novice 1000 0", 0},
        {"negative plate", "T 1 Novice -5 0", 0},
        {"1001 events", "T 0 Novice 1001", 0},
        {"negative events", "T 0 Novice -1", 0},
        // A count that promises far more than the file holds fails at the
        // first missing event, without room made for all of them.
        {"1000 events promised, one there", "T 0 Novice 1000\n" + event("E", "rabbithill"), 0},
        {"track not installed", "T 0 Novice 1\n" + event("E", "nowhere"), 0},
        {"39 race points", "T 0 Novice 1\nE rabbithill 0 5\n" +
                               std::string(forty()).substr(2) + forty(), 0},
        {"negative minutes", "T 0 Novice 1\n" + event("E", "rabbithill", true, "-1 5"), 0},
        {"1001 laps", "T 0 Novice 1\n" + event("E", "rabbithill", true, "0 1001"), 0},
        {"unterminated title", "\"Cup 0 Novice 0", 0},
        {"ends after the plates", "T 2 Novice 20 31", 0},
        {"empty", "", 0},
        {"binary", std::string("\x01\x02\xff\0\x7f", 5), 0},
        {"trailing text", "T 0 Novice 1\n" + event("E", "rabbithill") + "more words", 1},
    };
    for (const Case &c : cases) {
        SeriesData d;
        ASSERT_TRUE(d.dirs.put_data("c.series", c.text));
        d.load();
        EXPECT_EQ(g_series_count, c.kept) << c.name;
        if (!c.kept) {
            EXPECT_EQ(last_message().rfind("Series \"c.series\" left out", 0), 0u)
                << c.name << ": " << last_message();
        }
    }

    // What the good file holds.
    SeriesData d;
    d.dirs.put_data("b.series", "x 0 Novice 0");
    d.dirs.put_data("a.series", cases[0].text);
    d.dirs.put_data("c.series", "bad");
    d.load();
    ASSERT_EQ(g_series_count, 2) << "a bad file leaves the others";
    const SeriesRecord &s = g_series_list[0];
    EXPECT_STREQ(s.title, "Spring Cup");
    EXPECT_STREQ(s.standings_path, "@a.series_standings");
    EXPECT_EQ(s.skill, 1);
    ASSERT_EQ(s.robot_count, 2);
    EXPECT_EQ(s.robot_plates[1], 31);
    ASSERT_EQ(s.event_count, 2);
    EXPECT_STREQ(s.events[0].name, "Moto 1");
    EXPECT_STREQ(g_track_dirs[s.events[1].track], "dunes");
    EXPECT_EQ(s.events[1].minutes, 3);
    EXPECT_EQ(s.events[1].laps, 0);
    EXPECT_EQ(s.events[0].race_points[1], 22);
    EXPECT_EQ(s.events[0].round_points[0], 0);
    EXPECT_EQ(s.events[1].round_points[2], 30);
    EXPECT_EQ(s.completed, 0);
    EXPECT_STREQ(g_series_list[1].title, "x");
    EXPECT_EQ(g_series_list[1].skill, 0);
    EXPECT_STREQ(g_series_rows[1].label, "x");
    EXPECT_EQ(g_series_rows[2].label, nullptr);
}

// Two robots (plates 20, 31) and the player; three events, each a round.
const std::string THREE_ROUNDS = "T 2 Novice 20 31 3\n" + event("A", "rabbithill") +
                                 event("B", "rabbithill") + event("C", "rabbithill");

TEST(SeriesFiles, StandingsLinesCountOnlyWhileValid)
{
    struct Case {
        const char *name;
        std::string standings;
        int completed;
    } cases[] = {
        {"none", "", 0},
        {"two lines", "1 2 3 \n3 2 1 \n", 2},
        {"no line feed at the end", "1 2 3 \n3 2 1", 2},
        {"CR LF", "1 2 3\r\n3 1 2\r\n", 2},
        {"short last line", "1 2 3 \n1 2\n", 1},
        {"a value of 0", "1 2 3 \n0 2 1 \n", 1},
        {"a value past N + 1", "1 2 4 \n", 0},
        {"unclassified N + 1", "3 3 3 \n", 1},
        {"too many values", "1 2 3 4 \n2 1 3 \n", 0},
        {"a word", "1 two 3 \n", 0},
        {"a blank line stops", "1 2 3 \n\n3 2 1 \n", 1},
        {"more lines than events", "1 2 3\n1 2 3\n1 2 3\n1 2 3\n1 2 3\n", 3},
        {"a huge value", "1 2 99999999999999999999\n", 0},
        {"an endless line", std::string(5000, '1'), 0},
    };
    for (const Case &c : cases) {
        SeriesData d;
        d.dirs.put_data("s.series", THREE_ROUNDS);
        if (!c.standings.empty())
            d.dirs.put_home("s.series_standings", c.standings);
        d.load();
        ASSERT_EQ(g_series_count, 1);
        EXPECT_EQ(g_series_list[0].completed, c.completed) << c.name;
    }
    // The values are the positions + 1.
    SeriesData d;
    d.dirs.put_data("s.series", THREE_ROUNDS);
    d.dirs.put_home("s.series_standings", "3 1 2 \n");
    d.load();
    const SeriesEvent &e = g_series_list[0].events[0];
    EXPECT_EQ(e.positions[0], 2);
    EXPECT_EQ(e.positions[1], 0);
    EXPECT_EQ(e.positions[2], 1);
}

// Round 1 is two motos, round 2 one race. Robots A (20) and B (31), player P.
const std::string MOTOS = "T 2 Novice 20 31 4\n" + event("R1M1", "rabbithill", false) +
                          event("R1M2", "rabbithill") + event("R2", "rabbithill") +
                          event("R3", "rabbithill");

TEST(SeriesPoints, RoundsAndTotalsBreakTiesByTheLatestRank)
{
    SeriesData d;
    d.dirs.put_data("m.series", MOTOS);
    // Moto 1: A, B, P. Moto 2: P, B, A. Sums A 45, B 44, P 45: A and P tie and
    // the closing moto's better position (P) ranks first. Round 2: B, A, P.
    d.dirs.put_home("m.series_standings", "1 2 3 \n3 2 1 \n2 1 3 \n");
    d.load();
    ASSERT_EQ(g_series_count, 1);
    SeriesRecord &s = g_series_list[0];
    ASSERT_EQ(s.completed, 3);
    EXPECT_EQ(s.events[1].round_ranks[2], 0);
    EXPECT_EQ(s.events[1].round_ranks[0], 1);
    EXPECT_EQ(s.events[1].round_ranks[1], 2);
    EXPECT_EQ(s.events[2].round_ranks[1], 0) << "round 2 starts level";

    int closing[4];
    ASSERT_EQ(series_rounds(&s, closing), 3);
    EXPECT_EQ(closing[0], 1);
    SeriesTotal rows[SERIES_PARTICIPANTS];
    // After round 1: P 50, A 40, B 30.
    ASSERT_EQ(series_totals(&s, closing, 1, rows), 3);
    EXPECT_EQ(rows[0].participant, 2);
    EXPECT_EQ(rows[0].total, 50);
    EXPECT_EQ(rows[2].participant, 1);
    // After round 2 everyone has 80: the latest round's rank decides (B, A, P).
    series_totals(&s, closing, 3, rows);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(rows[i].total, 80) << i;
    EXPECT_EQ(rows[0].participant, 1);
    EXPECT_EQ(rows[1].participant, 0);
    EXPECT_EQ(rows[2].participant, 2);

    struct Cell {
        int round, participant;
        const char *text;
    } cells[] = {
        {0, 2, "50 (3-1)"}, {0, 0, "40 (1-3)"}, {1, 1, "50 (1)"}, {2, 0, "-"},
    };
    char text[64];
    for (const Cell &c : cells) {
        series_round_text(&s, closing, c.round, c.participant, text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.round << " " << c.participant;
    }
    // With only the first moto run the round shows its position and a dash.
    s.completed = 1;
    series_compute_round_ranks(&s);
    series_round_text(&s, closing, 0, 1, text, sizeof text);
    EXPECT_STREQ(text, "- (2-)");
}

TEST(SeriesPoints, FinishingOrderBecomesPositions)
{
    SeriesData d;
    d.dirs.put_data("o.series", "T 3 Novice 20 31 20 1\n" + event("E", "rabbithill"));
    d.load();
    ASSERT_EQ(g_series_count, 1);
    const SeriesRecord &s = g_series_list[0];
    int p[SERIES_PARTICIPANTS];
    // The player rides number 20, like two robots: the player's entry is the
    // player's, and each robot entry takes the first unplaced robot with it.
    SeriesFinish order[] = {
        {"31", 0, 0}, {"20", 1, 1}, {"20", 0, 0}, {"7", 0, 0}, {"20", 0, 0}, {"31", 0, 0}};
    series_positions_from_order(&s, order, 6, p);
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[3], 1) << "the player";
    EXPECT_EQ(p[0], 2);
    EXPECT_EQ(p[2], 3) << "the second robot with plate 20";
    // An unclassified player takes no place, and no robot takes the player's.
    SeriesFinish cut[] = {{"20", 1, 0}, {"31", 0, 0}};
    series_positions_from_order(&s, cut, 2, p);
    EXPECT_EQ(p[3], 3);
    EXPECT_EQ(p[0], 3);
    EXPECT_EQ(p[1], 0);
}

TEST(SeriesPoints, RecordedResultsAndResetSurviveAReload)
{
    SeriesData d;
    d.dirs.put_data("m.series", MOTOS);
    d.load();
    ASSERT_EQ(g_series_count, 1);
    int first[SERIES_PARTICIPANTS] = {0, 1, 2};
    int second[SERIES_PARTICIPANTS] = {2, 1, 0};
    ASSERT_TRUE(series_record_event(&g_series_list[0], first));
    ASSERT_TRUE(series_record_event(&g_series_list[0], second));
    EXPECT_EQ(d.standings("m.series"), "1 2 3 \n3 2 1 \n");

    // Entering an event and closing it with the race's order.
    g_series_entered = 0;
    g_series_event_entered = 2;
    SeriesFinish order[] = {{"31", 0, 0}, {"999", 1, 1}};
    EXPECT_TRUE(series_close_event(order, 2));
    EXPECT_EQ(g_series_entered, -1);
    EXPECT_EQ(d.standings("m.series"), "1 2 3 \n3 2 1 \n3 1 2 \n");
    // An entry that is no longer the next event records nothing.
    g_series_entered = 0;
    g_series_event_entered = 1;
    EXPECT_FALSE(series_close_event(order, 2));
    EXPECT_EQ(g_series_entered, -1);

    d.load();
    ASSERT_EQ(g_series_list[0].completed, 3);
    EXPECT_EQ(g_series_list[0].events[1].round_ranks[2], 0);

    ASSERT_TRUE(series_reset_points(0));
    EXPECT_EQ(d.standings("m.series"), "") << "the emptied file is written";
    EXPECT_TRUE(std::filesystem::exists(d.dirs.home + "m.series_standings"));
    d.load();
    EXPECT_EQ(g_series_list[0].completed, 0);
    EXPECT_FALSE(series_reset_points(1)) << "no such series";

    // A standings file that cannot be replaced keeps what it had.
    std::filesystem::remove(d.dirs.home + "m.series_standings");
    std::filesystem::create_directories(d.dirs.home + "m.series_standings/in_the_way");
    EXPECT_FALSE(series_record_event(&g_series_list[0], first));
    EXPECT_NE(last_message().find("m.series_standings"), std::string::npos) << last_message();
    EXPECT_TRUE(std::filesystem::is_directory(d.dirs.home + "m.series_standings"));
}

TEST(SeriesEvents, GridsLineUpByPlateThenLastFinishersFirst)
{
    SeriesData d;
    std::string fifteen = "T 15 Novice";
    for (int i = 0; i < 15; i++)
        fifteen += " " + std::to_string(40 + i); // plates 40..54
    d.dirs.put_data("a.series", "T 2 Novice 20 31 3\n" + event("A", "rabbithill") +
                                    event("B", "rabbithill") + event("C", "rabbithill"));
    d.dirs.put_data("b.series", fifteen + " 2\n" + event("A", "rabbithill") +
                                    event("B", "rabbithill"));
    // In a: A unclassified, B first, the player unclassified.
    d.dirs.put_home("a.series_standings", "3 1 3 \n");
    std::string last = "";
    for (int p = 0; p < 16; p++)
        last += std::to_string(p + 1) + " "; // robots in plate order, the player last
    d.dirs.put_home("b.series_standings", last + "\n");
    d.load();
    ASSERT_EQ(g_series_count, 2);

    int grid[SERIES_PARTICIPANTS];
    SeriesRecord &a = g_series_list[0];
    a.completed = 0;
    EXPECT_EQ(series_event_grid(&a, grid), 0);
    EXPECT_EQ(grid[0], GRID_ROBOT_NUMBER + 20);
    EXPECT_EQ(grid[1], GRID_ROBOT_NUMBER + 31);
    EXPECT_EQ(grid[2], GRID_HUMAN);
    EXPECT_EQ(grid[3], GRID_EMPTY);

    // Up to 14 robots every second slot from 6: the unclassified first (robots
    // before the player), the winner last.
    a.completed = 1;
    EXPECT_EQ(series_event_grid(&a, grid), 1);
    EXPECT_EQ(grid[6], GRID_ROBOT_NUMBER + 20);
    EXPECT_EQ(grid[8], GRID_HUMAN);
    EXPECT_EQ(grid[10], GRID_ROBOT_NUMBER + 31);
    int used = 0;
    for (int code : grid)
        used += code != GRID_EMPTY;
    EXPECT_EQ(used, 3);

    // More robots: from the middle of the gate outward.
    SeriesRecord &b = g_series_list[1];
    ASSERT_EQ(b.completed, 1);
    series_event_grid(&b, grid);
    EXPECT_EQ(grid[10], GRID_HUMAN) << "the last finisher";
    EXPECT_EQ(grid[9], GRID_ROBOT_NUMBER + 54);
    EXPECT_EQ(grid[11], GRID_ROBOT_NUMBER + 53);
    EXPECT_EQ(grid[8], GRID_ROBOT_NUMBER + 52);
    EXPECT_EQ(grid[2], GRID_ROBOT_NUMBER + 40) << "the winner, sixteenth slot of the table";

    b.completed = 2;
    EXPECT_EQ(series_event_grid(&b, grid), -1) << "no event left";
    g_series_selected = 1;
    EXPECT_EQ(series_start_event(), 0);
}

TEST(SeriesFiles, GeneratedDataSetHasRabbitHillSeries)
{
    DataDirs dirs(VD_TEST_DATA_DIR);
    ASSERT_GT(track_list_build(), 0);
    series_load_all();
    ASSERT_GE(g_series_count, 1);
    int events_on_rabbithill = 0, rounds_of_motos = 0;
    for (int i = 0; i < g_series_count; i++) {
        const SeriesRecord &s = g_series_list[i];
        EXPECT_GT(s.robot_count, 0) << s.title;
        for (int e = 0; e < s.event_count; e++) {
            events_on_rabbithill += !strcmp(g_track_dirs[s.events[e].track], "rabbithill");
            rounds_of_motos += e > 0 && s.events[e].round_points[0] &&
                               !s.events[e - 1].round_points[0];
        }
    }
    EXPECT_GE(events_on_rabbithill, 3);
    EXPECT_GE(rounds_of_motos, 1);
    series_free_all();
}

} // namespace
