// The default data set's points series, both on "rabbithill" against fixed
// robot fields: a championship of three rounds of two motos each, the round
// decided by the motos' points as in motocross, and a trophy of single races
// for the 125 two-strokes.
#include <string>
#include <vector>

#include "tools/mkdata/mkdata.h"

namespace {

constexpr int PLACES = 40;

// Race points by finishing place: 25, 22, 20, 18, 16 and one less a place
// down to 1 for 20th; nothing after.
const std::vector<int> MOTO_POINTS = {25, 22, 20, 18, 16, 15, 14, 13, 12, 11,
                                      10, 9,  8,  7,  6,  5,  4,  3,  2,  1};
// Round points by round rank: double the winner's moto points, then down.
const std::vector<int> ROUND_POINTS = {50, 44, 40, 36, 32, 30, 28, 26, 24, 22,
                                       20, 18, 16, 14, 12, 10, 8,  6,  4,  2};

// Forty numbers on one line, the given ones first.
std::string points_line(const std::vector<int> &points)
{
    std::string line;
    for (int i = 0; i < PLACES; i++) {
        line += std::to_string(i < (int)points.size() ? points[i] : 0);
        line += i + 1 < PLACES ? " " : "\n";
    }
    return line;
}

struct Event {
    const char *name;
    int minutes, laps;
    bool closes_round;
};

std::string series_text(const char *title, const char *skill, const std::vector<int> &plates,
                        const std::vector<Event> &events)
{
    std::string text = std::string("\"") + title + "\"\n";
    text += std::to_string(plates.size()) + " " + skill + "\n";
    for (size_t i = 0; i < plates.size(); i++)
        text += std::to_string(plates[i]) + (i + 1 < plates.size() ? " " : "\n");
    text += std::to_string(events.size()) + "\n";
    for (const Event &e : events) {
        text += std::string("\"") + e.name + "\" rabbithill " + std::to_string(e.minutes) + " " +
                std::to_string(e.laps) + "\n";
        text += points_line(MOTO_POINTS);
        text += points_line(e.closes_round ? ROUND_POINTS : std::vector<int>());
    }
    return text;
}

} // namespace

int mkdata_write_series(const std::string &out)
{
    // Plates of the robot roster: 20-39 ride 125s, 40-99 250 four-strokes.
    std::string championship = series_text(
        "Rabbit Hill Championship", "Amateur", {21, 34, 42, 47, 55, 63, 71, 86, 93},
        {{"Round 1, Moto 1", 0, 5, false},
         {"Round 1, Moto 2", 0, 5, true},
         {"Round 2, Moto 1", 0, 6, false},
         {"Round 2, Moto 2", 0, 6, true},
         {"Round 3, Moto 1", 0, 7, false},
         {"Round 3, Moto 2", 0, 7, true}});
    std::string trophy = series_text(
        "Two-Stroke Trophy", "Novice", {22, 27, 31, 36, 38},
        {{"Opener", 0, 4, true},
         {"Ten Minutes", 10, 0, true},
         {"Final", 0, 6, true}});
    int ok = mkdata_write_file(out + "/series/rabbit_hill_championship.series", championship);
    ok = mkdata_write_file(out + "/series/two_stroke_trophy.series", trophy) && ok;
    return ok;
}
