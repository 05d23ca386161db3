// Demo files from outside: the input is a ".vddemo" played over the
// generated data set's track list into three remote riders on a small
// ground. A header is refused whole, or gives a version of 4 or 5, a listed
// track, at most 40 riders and bounded printable names with confined skins;
// its frames, played, rewound and skipped, keep every bike finite, and the
// seeks land on the asked tick or leave it.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "assets/path.h"
#include "game/demo.h"
#include "game/race.h"
#include "game/track.h"
#include "sim/bike.h"
#include "sim/bike_parts.h"
#include "sim/riderstate.h"
#include "sim/world.h"
#include "terrain/terrain.h"
#include "tests/fuzz/fuzz_support.h"

constexpr int RIDERS = 3;
static Bike *s_bikes[RIDERS];

static void place_all()
{
    for (int i = 0; i < RIDERS; i++) {
        bike_reset(s_bikes[i]);
        bike_translate(s_bikes[i], 60 + 20 * i, 6, 140);
    }
}

// The world, a sloping ground and three bikes in remote slots.
static void setup()
{
    if (s_bikes[0])
        return;
    if (!world_create() || !terrain_create(g_terrain, 7, 2.0f, "."))
        abort();
    for (int r = 0; r < g_terrain->side; r++)
        for (int c = 0; c < g_terrain->side; c++)
            g_terrain->heights[r * g_terrain->side + c] = c * 0.05f + 3 * std::sin(r * 0.1f);
    terrain_height_range(g_terrain, &g_terrain->min_height, &g_terrain->max_height);
    const char *models[RIDERS] = {"kx250f(2009)", "cr125", "yz125"};
    for (int i = 0; i < RIDERS; i++) {
        s_bikes[i] = bike_create(models[i], i, "1", nullptr, nullptr, nullptr, nullptr);
        race_set_rider(i, s_bikes[i], DRIVER_REMOTE);
    }
    place_all();
}

// A demo of the bikes standing, then rolling off, `frames` long.
static std::string demo_of(int version, int riders, int frames, const std::string &names)
{
    std::string out = "VD0" + std::to_string(version) + " " + std::to_string(riders) +
                      " 0 3 1792\nrabbithill\n";
    for (int i = 0; i < riders; i++)
        out += names + "\n" + std::to_string(i + 1) + "\n";
    place_all();
    for (int t = 0; t < frames; t++) {
        for (int i = 0; i < riders; i++) {
            Bike *b = s_bikes[i % RIDERS];
            bike_translate(b, 0.3f, 0, 0.1f * i);
            uint8_t r[RIDERSTATE_SIZE];
            riderstate_pack(b, r);
            std::string rec((const char *)r, RIDERSTATE_SIZE);
            out += version == 5 ? rec : rec.substr(0, 20) + '\x80' + rec.substr(34, 5);
        }
    }
    return out;
}

static std::vector<std::string> seeds()
{
    setup();
    return {
        demo_of(5, 3, 300, "kx125|@rider_body-alt1.png|@kx125-alt1.png|@wheels-alt1.png|"
                           "@rider_head-alt1.png"),
        demo_of(4, 4, 200, "cr125|||"),
        demo_of(5, 1, 140, "yz125"),
        "VD05 2 0\nrabbithill\nkx125|@../x.png|/etc/passwd|||tail\n1234\n\n\n",
        "VD05 40 0 1 0\nrabbithill\n",
        "VD04 1 99999999999 2\nrabbithill\nkx125\n1\n",
    };
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz_init(argc, argv, seeds, fuzz_generated_data());
    if (!track_list_build())
        abort();
    setup();
    return 0;
}

static void check_name(const char *name, int skin)
{
    if (!name)
        return;
    size_t n = strlen(name);
    if (!n || n > DEMO_NAME_MAX)
        abort();
    for (size_t i = 0; i < n; i++)
        if (name[i] < 0x20 || name[i] > 0x7e)
            abort();
    if (skin && (!path_name_is_safe(name) || bike_skin_accept(name) != name))
        abort();
}

static void check_header()
{
    if ((g_demo_version != 4 && g_demo_version != 5) || g_demo_rider_count < 0 ||
        g_demo_rider_count > RACE_SLOTS || !track_list_find(g_demo_track) ||
        g_race.time_limit < 0 || g_race.time_limit > RACE_TIME_LIMIT_MAX || g_race.laps < 0 ||
        g_race.laps > RACE_LAPS_MAX || g_race.start_tick < 0 ||
        g_race.start_tick > RACE_TIME_LIMIT_MAX)
        abort();
    for (int i = 0; i < g_demo_rider_count; i++) {
        const DemoRider &r = g_demo_riders[i];
        check_name(r.bike, 0);
        for (const char *skin : {r.gear, r.helmet, r.bike_graphics, r.wheel_graphics})
            check_name(skin, 1);
        if (strlen(r.number) > DEMO_NUMBER_MAX)
            abort();
    }
}

static void check_bikes()
{
    for (Bike *b : s_bikes)
        for (dBodyID body : b->bodies) {
            const dReal *p = dBodyGetPosition(body), *v = dBodyGetLinearVel(body);
            for (int k = 0; k < 3; k++)
                if (!std::isfinite(p[k]) || !std::isfinite(v[k]))
                    abort();
        }
}

// A seek lands where it was asked or, refused, leaves the tick alone.
static void seek(double seconds)
{
    int from = g_race.tick;
    demo_seek(seconds);
    int asked = from + (int)(seconds * 128);
    if (g_race.tick != from && g_race.tick != asked && g_race.tick != 1)
        abort();
    check_bikes();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!fuzz_write_input("@in.vddemo", data, size))
        return 0;
    place_all();
    race_set_tick(0);
    demo_set_play_name("@in.vddemo");
    if (!demo_play_open()) {
        if (g_demo_play_file || g_demo_rider_count || g_demo_track)
            abort();
        return 0;
    }
    check_header();
    for (int t = 0; t < 300; t++) {
        if (t)
            race_set_tick(t);
        demo_play_frame();
    }
    check_bikes();
    seek(-1.0);
    seek(1.0);
    seek(1.0);
    seek(-2.5);
    demo_play_close();
    return 0;
}
