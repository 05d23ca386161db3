// Race set-up in its fixed order, the robot roster and the time-trial reset.
#include "game/race_setup.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "assets/mem.h"
#include "assets/model.h"
#include "assets/msg.h"
#include "assets/mt.h"
#include "assets/tex.h"
#include "game/bike_setup.h"
#include "game/camera.h"
#include "game/cmdline.h"
#include "game/config.h"
#include "game/demo.h"
#include "game/frame.h"
#include "game/net.h"
#include "game/series.h"
#include "game/tick.h"
#include "game/track.h"
#include "platform/log.h"
#include "sim/bike.h"
#include "sim/bike_controls.h"
#include "sim/collide.h"
#include "sim/engine_sound.h"
#include "sim/engine_synth.h"
#include "sim/lap_plan.h"
#include "sim/lines.h"
#include "sim/robot.h"
#include "sim/roost.h"
#include "terrain/gates.h"
#include "terrain/terrain.h"

// One rider code per slot, indexed by slot number. race_setup takes its grid through a pointer
// argument, so storing codes here changes no race until this array is handed to it.
int g_grid[RACE_SLOTS];

// Each row holds the number, the personality, the bike, then the rider, head, bike and wheel
// textures; a null texture goes on to bike_create as null. Two columns are also matched as text by
// robot_matches: the bike name must hold "125" or "250" for the stroke codes to find the row, and
// the number must be plain decimal without leading zeros for a request by number.
const RobotEntry g_robot_roster[ROBOT_ROSTER_SIZE] = {
    {"20", "zarvo", "kx125", "@rider_body-alt1.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"21", "zarvo", "kx125", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"22", "zarvo", "kx125", "@rider_body-alt3.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"23", "zarvo", "kx125", "@rider_body-alt1.png", nullptr, "@kx125-alt1.png", "@wheels-alt1.png"},
    {"24", "zarvo", "kx125", "@rider_body-alt1.png", nullptr, nullptr, nullptr},
    {"25", "zarvo", "yz125", "@rider_body-alt2.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"26", "zarvo", "yz125", "@rider_body-alt3.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"27", "zarvo", "yz125", "@rider_body-alt1.png", "@rider_head-alt2.png", "@yz125-alt1.png", "@wheels-alt1.png"},
    {"28", "zarvo", "yz125", "@rider_body-alt1.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"29", "zarvo", "yz125", "@rider_body-alt2.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"30", "zarvo", "cr125", "@rider_body-alt3.png", nullptr, nullptr, nullptr},
    {"31", "zarvo", "cr125", "@rider_body-alt1.png", "@rider_head-alt1.png", "@cr125-alt1.png", "@wheels-alt1.png"},
    {"32", "zarvo", "cr125", "@rider_body-alt1.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"33", "zarvo", "cr125", "@rider_body-alt2.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"34", "zarvo", "cr125", "@rider_body-alt3.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"35", "zarvo", "rm125", "@rider_body-alt1.png", nullptr, "@rm125-alt1.png", "@wheels-alt1.png"},
    {"36", "zarvo", "rm125", "@rider_body-alt1.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"37", "zarvo", "rm125", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"38", "zarvo", "rm125", "@rider_body-alt3.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"39", "zarvo", "rm125", nullptr, "@rider_head-alt1.png", nullptr, nullptr},
    {"40", "pelk", "crf250", "@rider_body-alt1.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"41", "pelk", "crf250", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"42", "pelk", "crf250", "@rider_body-alt3.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"43", "pelk", "crf250", nullptr, nullptr, nullptr, nullptr},
    {"44", "pelk", "crf250", "@rider_body-alt1.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"45", "pelk", "kx250f", "@rider_body-alt2.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"46", "pelk", "kx250f", "@rider_body-alt3.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"47", "pelk", "kx250f", nullptr, "@rider_head-alt1.png", nullptr, nullptr},
    {"48", "pelk", "kx250f", "@rider_body-alt1.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"49", "pelk", "kx250f", "@rider_body-alt2.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"50", "pelk", "rmz250", "@rider_body-alt3.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"51", "pelk", "rmz250", nullptr, nullptr, nullptr, nullptr},
    {"52", "pelk", "rmz250", "@rider_body-alt1.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"53", "pelk", "rmz250", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"54", "pelk", "yz250f", "@rider_body-alt3.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"55", "pelk", "yz250f", nullptr, "@rider_head-alt1.png", nullptr, nullptr},
    {"56", "pelk", "yz250f", "@rider_body-alt1.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"57", "pelk", "yz250f", "@rider_body-alt2.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"58", "pelk", "yz250f", "@rider_body-alt3.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"59", "pelk", "yz250f_se(2006)", nullptr, nullptr, nullptr, nullptr},
    {"60", "zarvo", "crf250", "@rider_body-alt1.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"61", "zarvo", "crf250", "@rider_body-alt2.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"62", "zarvo", "crf250", "@rider_body-alt3.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"63", "zarvo", "crf250", nullptr, "@rider_head-alt1.png", nullptr, nullptr},
    {"64", "zarvo", "crf250", "@rider_body-alt1.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"65", "zarvo", "kx250f", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"66", "zarvo", "kx250f", "@rider_body-alt3.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"67", "zarvo", "kx250f", nullptr, nullptr, nullptr, nullptr},
    {"68", "zarvo", "kx250f", "@rider_body-alt1.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"69", "zarvo", "kx250f", "@rider_body-alt2.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"70", "zarvo", "rmz250", "@rider_body-alt3.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"71", "zarvo", "rmz250", nullptr, "@rider_head-alt1.png", nullptr, nullptr},
    {"72", "zarvo", "rmz250", "@rider_body-alt1.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"73", "zarvo", "rmz250", "@rider_body-alt2.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"74", "zarvo", "rmz250", "@rider_body-alt3.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"75", "zarvo", "yz250f", nullptr, nullptr, nullptr, nullptr},
    {"76", "zarvo", "yz250f", "@rider_body-alt1.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"77", "zarvo", "yz250f", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"78", "zarvo", "yz250f", "@rider_body-alt3.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"79", "zarvo", "yz250f_se(2006)", nullptr, nullptr, nullptr, nullptr},
    {"80", "dorn", "crf250", "@rider_body-alt1.png", "@rider_head-alt1.png", "@crf250-alt1.png", "@wheels-alt1.png"},
    {"81", "dorn", "crf250", "@rider_body-alt2.png", "@rider_head-alt2.png", "@crf250-alt2.png", "@wheels-alt2.png"},
    {"82", "dorn", "crf250", "@rider_body-alt1.png", "@rider_head-alt1.png", "@crf250-alt1.png", "@wheels-alt1.png"},
    {"83", "dorn", "crf250", "@rider_body-alt2.png", "@rider_head-alt2.png", "@crf250-alt2.png", "@wheels-alt2.png"},
    {"84", "dorn", "crf250", "@rider_body-alt1.png", "@rider_head-alt1.png", "@crf250-alt1.png", "@wheels-alt1.png"},
    {"85", "dorn", "kx250f", "@rider_body-alt1.png", "@rider_head-alt1.png", "@kx250f-alt1.png", "@wheels-alt1.png"},
    {"86", "dorn", "kx250f", "@rider_body-alt2.png", "@rider_head-alt2.png", "@kx250f-alt2.png", "@wheels-alt2.png"},
    {"87", "dorn", "kx250f", "@rider_body-alt1.png", "@rider_head-alt1.png", "@kx250f-alt1.png", "@wheels-alt1.png"},
    {"88", "dorn", "kx250f", "@rider_body-alt2.png", "@rider_head-alt2.png", "@kx250f-alt2.png", "@wheels-alt2.png"},
    {"89", "dorn", "kx250f", "@rider_body-alt1.png", "@rider_head-alt1.png", "@kx250f-alt1.png", "@wheels-alt1.png"},
    {"90", "dorn", "yz250f", "@rider_body-alt1.png", "@rider_head-alt1.png", "@yz250f-alt1.png", "@wheels-alt1.png"},
    {"91", "dorn", "yz250f", "@rider_body-alt2.png", "@rider_head-alt2.png", "@yz250f-alt2.png", "@wheels-alt2.png"},
    {"92", "dorn", "yz250f", "@rider_body-alt1.png", "@rider_head-alt1.png", "@yz250f-alt1.png", "@wheels-alt1.png"},
    {"93", "dorn", "yz250f", "@rider_body-alt2.png", "@rider_head-alt2.png", "@yz250f-alt2.png", "@wheels-alt2.png"},
    {"94", "dorn", "yz250f", "@rider_body-alt1.png", "@rider_head-alt1.png", "@yz250f-alt1.png", "@wheels-alt1.png"},
    {"95", "dorn", "rmz250", "@rider_body-alt1.png", "@rider_head-alt1.png", "@rmz250-alt1.png", "@wheels-alt1.png"},
    {"96", "dorn", "rmz250", "@rider_body-alt2.png", "@rider_head-alt2.png", "@rmz250-alt2.png", "@wheels-alt2.png"},
    {"97", "dorn", "rmz250", "@rider_body-alt1.png", "@rider_head-alt1.png", "@rmz250-alt1.png", "@wheels-alt1.png"},
    {"98", "dorn", "rmz250", "@rider_body-alt2.png", "@rider_head-alt2.png", "@rmz250-alt2.png", "@wheels-alt2.png"},
    {"99", "dorn", "rmz250", "@rider_body-alt1.png", "@rider_head-alt1.png", "@rmz250-alt1.png", "@wheels-alt1.png"},
};

// The roster in the order of this race's draw, and the next row to take.
static int s_roster_order[ROBOT_ROSTER_SIZE];
// Rows of s_roster_order before this index are taken in this race, those from it on are still
// free. It moves on in make_rider once a robot's bike exists, not in pick_robot.
static int s_roster_next;
// The next recorded rider of the demo being played to take an empty slot.
static int s_demo_next;

// A start-up race in a time trial begins this far in: 300 s.
constexpr int TIME_TRIAL_START_TICK = 38400;

// ---- The grid ----

void race_set_grid(const int codes[RACE_SLOTS])
{
    // The size must come from g_grid: the parameter is a pointer despite its array form, so its
    // own sizeof would copy just a few bytes. Source and target must not overlap, which is why
    // race_rotate_grid builds its result in a separate array.
    memcpy(g_grid, codes, sizeof g_grid);
}

// Empties the whole grid first, so a robot put in slot 0 is then its single rider.
void race_clear_grid(int robot_in_first)
{
    for (int &code : g_grid)
        code = GRID_EMPTY;
    if (robot_in_first)
        g_grid[0] = GRID_ROBOT;
}

// The code of slot i moves to slot i + by, wrapping at the end. The double modulo brings a
// negative or large shift into 0..39 first: -1 becomes 39, so slot 0 goes to slot 39 and slot 1 to
// slot 0.
void race_rotate_grid(int by)
{
    by = ((by % RACE_SLOTS) + RACE_SLOTS) % RACE_SLOTS;
    // Rotating in place would overwrite codes that are still to be moved.
    int moved[RACE_SLOTS];
    for (int i = 0; i < RACE_SLOTS; i++)
        moved[(i + by) % RACE_SLOTS] = g_grid[i];
    race_set_grid(moved);
}

// Exact, case-sensitive match, first hit wins, and the result is not looked up again. A name
// without an alias, null included, comes back as the same pointer, so the caller gets no copy to
// free.
const char *race_bike_alias(const char *name)
{
    for (const auto &alias : g_bike_aliases)
        if (name && !strcmp(name, alias[0]))
            return alias[1];
    return name;
}

// ---- Placing ----

static float nearest_vertex_height(float x, float z)
{
    const Terrain *t = g_terrain;
    // Without usable ground the height is 0. The negated comparison also turns away a cell size
    // that is not a number, and it keeps the divisions below from dividing by zero.
    if (!t->heights || t->side <= 0 || !(t->cell_size > 0))
        return 0;
    // Rounds to the nearest vertex instead of cutting down to the cell: with a cell size of 8, x =
    // 30 gives 3.75 and so column 4. A place off the ground takes the height of an edge vertex.
    int column = terrain_clamp_index((int)std::lround(x / t->cell_size), t->side);
    int row = terrain_clamp_index((int)std::lround(z / t->cell_size), t->side);
    // The heights lie row by row, z choosing the row. The cast makes the product a size_t, so a
    // large side cannot overflow int.
    return t->heights[(size_t)row * t->side + column];
}

// Sets the bike down at the height of the nearest vertex and lifts it in steps of 0.25 until it no
// longer touches the terrain. One vertex is just an estimate, since the ground under the rest of
// the bike may be higher.
void race_place_bike(Bike *b, float x, float z, float heading)
{
    // One bad value drops the whole place, heading included, because a NaN passed to the physics
    // bodies would spread through the simulation.
    if (!std::isfinite(x) || !std::isfinite(z) || !std::isfinite(heading)) {
        kora_log("Bike %d placed at the middle: its grid place is not a number\n", b->slot);
        x = z = g_terrain->size * 0.5f;
        heading = 0;
    }
    float height = nearest_vertex_height(x, z);
    // Every try starts again from the reset pose, so turns and moves do not add up from one try to
    // the next. If all tries touch, the bike stays at the last height tried, (RACE_LIFT_TRIES - 1)
    // * 0.25 above the vertex.
    for (int i = 0; i < RACE_LIFT_TRIES; i++, height += 0.25f) {
        bike_reset(b);
        bike_rotate(b, 0, 1, 0, heading);
        bike_translate(b, x, height, z);
        if (!bike_collide_terrain(b))
            break;
    }
}

// The grid place of slot p: rows behind the start gates, else a line across
// the middle of the ground.
static void grid_place(int p, float *x, float *z, float *heading)
{
    int gates = g_gates.start_count;
    // Slots fill the gates from first to last, then begin another row 10 units further back. With
    // 30 gates, slot 34 gets gate 4 in row 1, 10.625 units from the gate; row 0 stands 0.625 from
    // it. Adding (sin, cos) of the heading moves backwards, as the bike faces the opposite way.
    // Without gates the slots stand 5 units apart in x, starting at the middle.
    if (gates > 0) {
        int g = p % gates, row = p / gates;
        *heading = g_gates.start_heading[g];
        *x = g_gates.start_pos[g][0] + std::sin(*heading) * (row + 0.0625f) * 10;
        *z = g_gates.start_pos[g][2] + std::cos(*heading) * (row + 0.0625f) * 10;
        return;
    }
    *x = p * 5 + g_terrain->size * 0.5f;
    *z = g_terrain->size * 0.5f;
    *heading = 0;
}

// ---- Riders ----

// A rider's description: who drives, the bike and its looks.
struct RiderChoice {
    DriverKind driver;
    // The strings are borrowed from the options, the server's rider table, the demo or the roster.
    // A choice is meant to be used at once, as make_rider does, and not kept.
    const char *bike, *number;
    const char *rider_texture, *head_texture, *bike_texture, *wheel_texture;
    const char *personality; // robots only
};

// The array holds string pointers, so the element found is a pointer to a pointer. An index
// without an entry gives null, which stands for no chosen texture.
static const char *chosen_file(const GrowArray *files, const OptionChoice *choice)
{
    const char *const *name = (const char *const *)mem_array_at(files, choice->index);
    return name ? *name : nullptr;
}

static RiderChoice player_choice()
{
    return {DRIVER_LOCAL,
            ui_choice_text(&g_opt_bike),
            g_opt_number.buffer,
            chosen_file(&g_rider_texture_files, &g_opt_rider_texture),
            chosen_file(&g_head_texture_files, &g_opt_head_texture),
            chosen_file(&g_bike_texture_files, &g_opt_bike_texture),
            chosen_file(&g_wheel_texture_files, &g_opt_wheel_texture),
            nullptr};
}

// Also serves this player in a network race: bike, number and looks then come from the server's
// table and not from the local options. The slot is not checked here and must be within the table.
static RiderChoice server_choice(int slot, DriverKind driver)
{
    const NetRiderInfo *r = &g_net_riders[slot];
    return {driver, r->bike, r->number, r->gear, r->helmet, r->bike_graphics, r->wheel_graphics,
            nullptr};
}

// The same seed gives the same order. race_setup later draws the gate delay from this generator
// too, so the seeding here affects both.
static void shuffle_roster(uint32_t seed)
{
    for (int i = 0; i < ROBOT_ROSTER_SIZE; i++)
        s_roster_order[i] = i;
    s_roster_next = 0;
    mt_seed(seed);
    // The partner j lies in 0..i-1, below i itself, so each step really swaps and no row ends at
    // its own roster index. The loop stops at 1 because i = 0 would be a modulo by zero.
    for (int i = ROBOT_ROSTER_SIZE - 1; i >= 1; i--) {
        int j = (int)((mt_next() >> 16) % (uint32_t)i);
        int t = s_roster_order[i];
        s_roster_order[i] = s_roster_order[j];
        s_roster_order[j] = t;
    }
}

// Expects a robot code other than GRID_ROBOT, which pick_robot handles before calling. Any code
// that is not a stroke code is read as a number request: GRID_ROBOT_NUMBER + 57 matches the row
// numbered "57".
static int robot_matches(const RobotEntry *r, int code)
{
    if (code == GRID_ROBOT_TWO_STROKE)
        return strstr(r->bike, "125") != nullptr;
    if (code == GRID_ROBOT_FOUR_STROKE)
        return strstr(r->bike, "250") != nullptr;
    char plate[16];
    snprintf(plate, sizeof plate, "%d", code - GRID_ROBOT_NUMBER);
    return !strcmp(r->number, plate);
}

// The roster row for a robot code: the next of the draw, or the last-drawn
// row that fits the code moved up to be the next.
static const RobotEntry *pick_robot(int code)
{
    if (s_roster_next >= ROBOT_ROSTER_SIZE)
        return nullptr;
    // The search runs from the end of the draw down to just after the next row. A hit is swapped
    // with the next row, so the displaced row stays available: with 3 next and a fit at 70, the
    // two trade places. When nothing later fits, for instance because the wanted number already
    // rides, the next row of the draw is used whatever the code asked for.
    if (code != GRID_ROBOT) {
        for (int k = ROBOT_ROSTER_SIZE - 1; k > s_roster_next; k--) {
            if (robot_matches(&g_robot_roster[s_roster_order[k]], code)) {
                int t = s_roster_order[k];
                s_roster_order[k] = s_roster_order[s_roster_next];
                s_roster_order[s_roster_next] = t;
                break;
            }
        }
    }
    // Does not mark the row as taken, so asking again before make_rider advances s_roster_next can
    // give the same row.
    return &g_robot_roster[s_roster_order[s_roster_next]];
}

static int is_robot_code(int code)
{
    return code == GRID_ROBOT || code == GRID_ROBOT_TWO_STROKE ||
           code == GRID_ROBOT_FOUR_STROKE || code >= GRID_ROBOT_NUMBER;
}

// Who rides the slot; 0 when it stays empty.
static int choose_rider(int slot, int code, int network, RiderChoice *out)
{
    if (code == GRID_HUMAN) {
        *out = network ? server_choice(slot, DRIVER_LOCAL) : player_choice();
        return 1;
    }
    if (is_robot_code(code)) {
        const RobotEntry *r = pick_robot(code);
        if (!r)
            return 0;
        *out = {DRIVER_ROBOT,    r->bike,         r->number,        r->rider_texture,
                r->head_texture, r->bike_texture, r->wheel_texture, r->personality};
        return 1;
    }
    if (code == GRID_NETWORK) {
        *out = server_choice(slot, DRIVER_REMOTE);
        return 1;
    }
    // An empty slot takes the next recorded rider of the demo being played.
    // Codes 6 to 999 nothing produces: empty too.
    if (code != GRID_EMPTY || !g_demo_play_file || s_demo_next >= g_demo_rider_count)
        return 0;
    // A recorded rider is used up here even if its bike then cannot be created, unlike a roster
    // row. Slots are filled in rising order, so recorded riders keep their order across the empty
    // slots.
    const DemoRider *r = &g_demo_riders[s_demo_next++];
    *out = {DRIVER_REMOTE, r->bike,           r->number,         r->gear,
            r->helmet,     r->bike_graphics, r->wheel_graphics, nullptr};
    return 1;
}

// Fills one slot completely: choice, bike, sound, place, then enabled or disabled state. If no
// rider is chosen or the bike cannot be created, the slot stays empty and set-up goes on with the
// next.
static void make_rider(int slot, int code, int network)
{
    RiderChoice c;
    if (!choose_rider(slot, code, network, &c))
        return;
    Bike *b = bike_create(race_bike_alias(c.bike), slot, c.number, c.rider_texture,
                          c.head_texture, c.bike_texture, c.wheel_texture);
    if (!b)
        return;
    race_set_rider(slot, b, c.driver);
    engine_sound_load(&g_engine_synths[slot], b, nullptr);
    float x, z, heading;
    // In a network race, everyone but this player is put in a row along one edge, 25 units apart:
    // slot 3 stands at x = 100, z = 25. Only this player's bike gets a real grid place.
    if (network && code != GRID_HUMAN) {
        x = 25 + 25.0f * slot;
        z = 25;
        heading = 0;
    } else {
        // The grid place the server assigned comes first, the client number is the fallback. It
        // can differ from the slot the bike occupies in g_race.
        int own = g_net_grid_slot != NET_NONE ? g_net_grid_slot : g_net_client_id;
        grid_place(network ? own : slot, &x, &z, &heading);
    }
    race_place_bike(b, x, z, heading);
    // Read back from the body after placing, because race_place_bike may have lifted the bike or
    // moved it to the middle. The values are converted one by one since dReal can be double.
    if (c.driver == DRIVER_LOCAL) {
        const dReal *p = dBodyGetPosition(bike_get_frame_body(b));
        const float at[3] = {(float)p[0], (float)p[1], (float)p[2]};
        sim_set_start_position(at);
        sim_clear_false_start();
    }
    if (c.driver == DRIVER_REMOTE)
        bike_disable(b);
    else
        bike_enable(b);
    if (c.driver == DRIVER_ROBOT) {
        robot_set_personality(b, g_practice_robots ? "tester" : c.personality);
        // Counted only now, so a robot whose bike failed to load leaves its row to the next robot
        // slot.
        s_roster_next++;
    }
}

// ---- Set-up ----

// The track this race runs on: the demo's, the server's, or the Track choice.
// With playback the demo is opened here, and its format becomes the race's.
static const char *wanted_track(int network, int playback)
{
    // Must be reset before make_rider runs, or recorded riders would be skipped after an earlier
    // playback.
    s_demo_next = 0;
    // If the demo cannot be opened, the choice falls through to the server's track or the Track
    // option instead of failing.
    if (playback && demo_play_open())
        return g_demo_track;
    if (network)
        return g_net_track_name;
    int i = g_opt_track.index;
    // An index outside the track list gives null, which load_track reports as a track that cannot
    // be loaded.
    return i >= 0 && i < g_track_count ? g_track_dirs[i] : nullptr;
}

// Loads the track when it is not the one in memory (or a network race finds
// its ground deformed). 0 when it cannot be loaded.
static int load_track(const char *want, int network)
{
    int same = g_track_dir && want && !strcmp(g_track_dir, want);
    // A local race on the same track keeps the ground as the last race left it. A network race
    // reloads deformed ground, so that it starts from the track's own.
    if (!same || (network && g_terrain->modified)) {
        if (g_track_dir)
            track_free();
        track_clear_current();
        tex_new_generation();
        model_new_generation();
        if (!want || !track_set_dir(want) || !track_load()) {
            // Reached for a missing name as well as a failed load. The message limits the name to
            // 900 characters.
            track_clear_current();
            msg_printf("Can't load track '%.900s'\n", want ? want : "");
            return 0;
        }
    }
    // Every client of a network race keeps the server's ground.
    terrain_set_frozen(g_terrain, network);
    return 1;
}

// The grid codes of this race into codes[]; the watched slot follows the
// first human, or the first rider.
static void lay_out_grid(const int *grid, int playback, int codes[RACE_SLOTS])
{
    if (grid) {
        // Works on a copy, so the changes below do not reach the caller's grid. The size is
        // spelled out because codes is a pointer here.
        memcpy(codes, grid, RACE_SLOTS * sizeof(int));
    } else {
        for (int i = 0; i < RACE_SLOTS; i++)
            codes[i] = i ? GRID_EMPTY : GRID_HUMAN;
    }
    int first = -1;
    for (int i = 0; i < RACE_SLOTS && first < 0; i++)
        if (codes[i] != GRID_EMPTY)
            first = i;
    // During playback an empty grid is left empty, since its slots are to take the recorded
    // riders. Otherwise slot 0 gets a robot, and race_setup settles the watched slot at its end.
    if (first < 0 && !playback)
        codes[0] = GRID_ROBOT; // nobody asked for: one robot rides
    else
        frame_watch_slot(first < 0 ? 0 : first);
    // One human is kept, the first, and watching moves to that slot even if another rider comes
    // earlier. With humans in 3 and 7, slot 3 is watched and slot 7 becomes empty.
    int human = 0;
    for (int i = 0; i < RACE_SLOTS; i++) {
        if (codes[i] != GRID_HUMAN)
            continue;
        if (human)
            codes[i] = GRID_EMPTY;
        else
            frame_watch_slot(i);
        human = 1;
    }
}

// Returns 1 when the race is ready. 0 means the track could not be loaded; by then the old riders
// are freed and demos closed, so the previous race cannot be resumed. A null grid asks for a time
// trial.
int race_setup(const int *grid, int playback, int record, int time_limit, int laps, int skill)
{
    // A network race is recognised by the address of the grid, not its contents: a copy of
    // g_net_participants would be set up as a local race.
    const int network = grid && grid == g_net_participants;
    series_write_standings();
    track_draw_status("Resetting...");
    // Seeded with the tick at which the previous race stood, so this must come before the tick is
    // cleared below.
    shuffle_roster((uint32_t)g_race.tick);

    track_draw_status("Remembering lines...");
    lines_save();
    lines_library_reset();
    demo_play_close();
    demo_record_stop();

    track_draw_status("Cleaning up...");
    race_free_all_riders();
    sim_clear_false_start();

    g_race.tick = 0;
    g_race.ready_tick = RACE_READY_TICK;
    // u is at least 0 and below 1. The gate drops 13 to 15 s into the race: u = 0 gives tick 1664,
    // u = 0.5 gives 1792, always after the ready signal at 640. A network race takes the server's
    // delay instead.
    double u = (mt_next() & 0x7fffffff) / 2147483648.0;
    int start = network ? g_net_start_delay : (int)((13 + 2 * u) / SIM_STEP);
    // Must precede wanted_track, which may open a demo whose format replaces this one.
    race_set_format(time_limit, laps, start);
    sim_set_time_trial(grid == nullptr);

    if (!load_track(wanted_track(network, playback), network))
        return 0;

    int codes[RACE_SLOTS];
    lay_out_grid(grid, playback, codes);
    // Comes after the track load because the clock is shared with the terrain, which has to be the
    // one of this race. A time trial starts far beyond any gate drop drawn above.
    race_set_tick(grid ? 0 : TIME_TRIAL_START_TICK);

    lines_load(skill);
    track_draw_status("Analyzing lines...");
    lines_prune();
    robot_build_lap_plans();

    track_draw_status("Loading bikes...");
    // Rising slot order decides who gets which roster row and which recorded rider.
    for (int slot = 0; slot < RACE_SLOTS; slot++)
        make_rider(slot, codes[slot], network);
    if (record)
        demo_record_start();
    roost_reset();
    lines_clear_picks();

    msg_printf("%d MB texture memory used\n", (int)(g_tex_bytes >> 20));
    // Purging waits until the track and all bikes have loaded, so what they share with the
    // previous race is not dropped and read again.
    tex_purge();
    model_purge();

    // Tests the stored format and not the parameter, since a demo may have replaced it.
    if (g_race.time_limit > 0) {
        g_race.halfway_lap = g_race.final_lap = RACE_LAP_UNDECIDED;
    } else {
        g_race.final_lap = g_race.laps;
        // Rounds up: 5 laps give halfway lap 3, 4 laps give 2, and a single lap gives 1.
        g_race.halfway_lap = (g_race.laps + 1) / 2;
    }
    sim_raise_start_gates();
    if (g_time_trial)
        race_time_trial_reset();
    demo_record_frame();
    demo_play_frame();

    // The final classification freezes the standings, so they must be reopened before the update
    // can list the new riders.
    race_reopen_results();
    race_update_standings();
    int watched_slot = g_watched_slot >= 0 && g_watched_slot < RACE_SLOTS ? g_watched_slot : 0;
    // If the watched slot has no bike, the leader is watched. Without any riders the slot is kept
    // and watched is null below.
    if (!g_race.riders[watched_slot] && g_race.order_count > 0)
        watched_slot = g_race.order[0].slot;
    frame_watch_slot(watched_slot);
    // Contact joints left over from set-up would otherwise act on the bikes in the first physics
    // step.
    dJointGroupEmpty(g_contact_group);
    Bike *watched = g_race.riders[watched_slot];
    if (watched && g_race.driver[watched_slot] == DRIVER_LOCAL)
        bike_apply_settings(watched);
    camera_trackside_place(watched);
    return 1;
}

// Puts the rider of slot 0 just before the lap line for a flying lap. The demos are closed and the
// other slots freed even when there is no bike or no complete course and the function then returns
// early.
void race_time_trial_reset()
{
    demo_play_close();
    demo_record_stop();
    for (int slot = 1; slot < RACE_SLOTS; slot++)
        race_free_rider(slot);
    Bike *b = g_race.riders[0];
    if (!b || g_gates.checkpoint_count <= 0 || g_gates.first_lap_count <= 0 ||
        g_gates.normal_lap_count <= 0)
        return;
    // With 12 first-lap gates, 0 to 11, the gate used is 10, one before the last. With one or two
    // it is gate 0.
    const int first = g_gates.first_lap_count, per_lap = g_gates.normal_lap_count;
    // The gate before the lap line.
    int g = first - 2 > 0 ? first - 2 : 0;
    int entry = g < first ? g_gates.lap_gates[g] : g_gates.lap_gates[first + (g - first) % per_lap];
    // Entries from GATE_NO_SEGMENT up carry that value as an added mark; taking it off leaves the
    // checkpoint index.
    if (entry >= GATE_NO_SEGMENT)
        entry -= GATE_NO_SEGMENT;
    // With an index outside the checkpoints, the bike and its gate log stay as they are.
    if (entry < 0 || entry >= g_gates.checkpoint_count)
        return;
    const Checkpoint *c = &g_gates.checkpoints[entry];
    // Both components are negated because a bike at heading h faces (-sin h, -cos h): a checkpoint
    // direction of (0, -1) in x and z gives heading 0.
    race_place_bike(b, c->pos[0], c->pos[2], std::atan2(-c->dir[0], -c->dir[2]));
    dJointGroupEmpty(g_contact_group);
    // With g gates passed, gate g, where the bike now stands, is the next to be crossed. The
    // standings are made from the gate logs, so their update has to follow this.
    race_rewind_gates(b, g);
    sim_clear_last_lap();
    race_update_standings();
}
