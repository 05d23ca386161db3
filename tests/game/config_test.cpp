// The settings store against real config files in a temporary per-user
// folder: the file a fresh install writes, a changed config surviving a write
// and a read, malformed and edge-case lines, the graphics lists built from the
// data files, a failed write, and the runtime settings derived at start-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "assets/file.h"
#include "assets/model.h"
#include "assets/path.h"
#include "assets/tex.h"
#include "game/config.h"
#include "game/widget/ui.h"
#include "platform/log.h"
#include "sim/roost.h"
#include "terrain/terrain.h"
#include "tests/support/child.h"
#include "tests/support/datadirs.h"
#include "tests/support/filesize_limit.h"
#include "tests/support/tmpdir.h"

namespace {

// The runtime settings as the program starts, before anything derives them.
struct RuntimeValues {
    // Each initialiser copies a global at the moment the object is built, so the time of its
    // construction decides what is recorded.
    float terrain_detail = g_terrain_detail;
    int ground_texture_size = g_ground_texture_size;
    int ground_texture_reduction = g_ground_texture_reduction;
    int model_texture_reduction = g_model_texture_reduction;
    float lod_scale = g_lod_scale;
    float lod_bias = g_lod_bias;
    int roost_frequency = g_roost_frequency;
};
// Built while the program's static objects are set up, before any test can derive new values.
// RuntimeSettingsDeriveFromTheSettings compares it with what a default config derives.
const RuntimeValues s_initial_runtime;

// The log goes to a file of this test program's own, read back by the tests.
TmpDir s_log_dir;
// Objects in one source file are built from top to bottom, so the folder exists before its path is
// formed, and the path before the variable below uses it.
const std::string s_log_path = s_log_dir.at("lastlog.txt");
// The variable exists only to make setenv run before the first test, since the log's place has to
// be known before the log is opened.
const int s_log_env = setenv("KORA_LOGFILE", s_log_path.c_str(), 1);

// The log only grows over the whole run, so a test notes its size first and then looks at the text
// after that point. The mark written by each call does not contain "config:", so it cannot be
// taken for a report.
std::string log_text()
{
    kora_log("-\n"); // opens the log on the first call
    return tmp_read_file(s_log_path);
}

// The exact file a save gives from the defaults with the preset for stability 100 applied. It is
// compared byte for byte, so a new key, another order or a changed default has to be entered here
// as well. The test with killed saves uses it too, as the only content a finished save may leave.
const char GOLDEN_DEFAULT_CONFIG[] =
    "xres=640\n"
    "yres=480\n"
    "draw_fps=0\n"
    "draw_time=0\n"
    "draw_ping=1\n"
    "spy=0\n"
    "record=No\n"
    "skill=Novice\n"
    "minutes=0.000000\n"
    "laps=5.000000\n"
    "slot00=Empty\n"
    "slot01=Empty\n"
    "slot02=Empty\n"
    "slot03=Empty\n"
    "slot04=Empty\n"
    "slot05=Empty\n"
    "slot06=Empty\n"
    "slot07=Empty\n"
    "slot08=Empty\n"
    "slot09=Empty\n"
    "slot10=Empty\n"
    "slot11=Empty\n"
    "slot12=Empty\n"
    "slot13=Empty\n"
    "slot14=Empty\n"
    "slot15=Empty\n"
    "slot16=Empty\n"
    "slot17=Robot\n"
    "slot18=Robot\n"
    "slot19=Human\n"
    "slot20=Robot\n"
    "slot21=Robot\n"
    "slot22=Robot\n"
    "slot23=Empty\n"
    "slot24=Empty\n"
    "slot25=Empty\n"
    "slot26=Empty\n"
    "slot27=Empty\n"
    "slot28=Empty\n"
    "slot29=Empty\n"
    "slot30=Empty\n"
    "slot31=Empty\n"
    "slot32=Empty\n"
    "slot33=Empty\n"
    "slot34=Empty\n"
    "slot35=Empty\n"
    "slot36=Empty\n"
    "slot37=Empty\n"
    "slot38=Empty\n"
    "slot39=Empty\n"
    "ghost_fade_distance=10.000000\n"
    "time_trial_abort=Yes\n"
    "bike=crf250(2009)\n"
    "name=Dunrider\n"
    "number=999\n"
    "rider_texture=default\n"
    "head_texture=default\n"
    "bike_texture=default\n"
    "wheel_texture=default\n"
    "stability=100.000000\n"
    "leveling=20.000000\n"
    "roll_damping=80.000000\n"
    "roll_limit_angle=35.000000\n"
    "roll_limit_factor=32.000000\n"
    "steering_damping=45.000000\n"
    "steering_strength=75.000000\n"
    "max_steering_force=400.000000\n"
    "direct_steering=0.000000\n"
    "slow_damping_speed=40.000000\n"
    "slow_damping_factor=2.000000\n"
    "land_damping_falloff=0.250000\n"
    "land_damping_factor=2.000000\n"
    "arcade=Yes\n"
    "front_brake=Antilock\n"
    "rear_brake=Normal\n"
    "stop_wheelies=No\n"
    "auto_shift=Yes\n"
    "auto_dab=Yes\n"
    "sticky_dab=No\n"
    "reverse_steering=Yes\n"
    "lean_indicator=Yes\n"
    "auto_clutch_rpms=5000.000000\n"
    "brake_torque=250.000000\n"
    "rear_brake_torque=250.000000\n"
    "max_dab_speed=20.000000\n"
    "front_sprocket_adjustment=0.000000\n"
    "rear_sprocket_adjustment=0.000000\n"
    "fork_compression_adjustment=50.000000\n"
    "fork_rebound_adjustment=50.000000\n"
    "fork_spring_rate_adjustment=50.000000\n"
    "fork_preload_adjustment=50.000000\n"
    "fork_oil_level_adjustment=50.000000\n"
    "shock_compression_adjustment=50.000000\n"
    "shock_rebound_adjustment=50.000000\n"
    "shock_spring_rate_adjustment=50.000000\n"
    "shock_preload_adjustment=50.000000\n"
    "rider_yspring=50.000000\n"
    "rider_ydamping=50.000000\n"
    "rider_zspring=50.000000\n"
    "rider_zdamping=50.000000\n"
    "rider_mass_distribution=0.330000\n"
    "video_mode=Default Fullscreen\n"
    "server_name=localhost\n"
    "server_name_hist00=\n"
    "server_name_hist01=\n"
    "server_name_hist02=\n"
    "server_name_hist03=\n"
    "server_name_hist04=\n"
    "server_name_hist05=\n"
    "server_name_hist06=\n"
    "server_name_hist07=\n"
    "server_name_hist08=\n"
    "server_name_hist09=\n"
    "server_name_hist10=\n"
    "server_name_hist11=\n"
    "server_name_hist12=\n"
    "server_name_hist13=\n"
    "server_name_hist14=\n"
    "server_name_hist15=\n"
    "ground_detail=50.000000\n"
    "ground_texture_detail=9.000000\n"
    "ground_texture_dim=128x128\n"
    "ground_mipmaps=Yes\n"
    "render_texture=Hardware/Direct\n"
    "use_shader=Yes\n"
    "roost_density=250.000000\n"
    "lens_flare=Yes\n"
    "hide_rider=No\n"
    "rigid_camera=No\n"
    "model_detail=50.000000\n"
    "model_texture_detail=9.000000\n"
    "fov=110.000000\n"
    "first_person_height=0.000000\n"
    "first_person_angle=0.000000\n"
    "volume=10.000000\n"
    "playback_mode=Playback Only\n"
    "billboard_optimize_lookahead=8\n"
    "throttle_key=(k)x\n"
    "front_brake_key=(k)c\n"
    "rear_brake_key=(k)v\n"
    "left_key=(k)left\n"
    "right_key=(k)right\n"
    "clutch_key=(k)z\n"
    "upshift_key=(k)up\n"
    "downshift_key=(k)down\n"
    "dab_key=(k)right ctrl\n"
    "back_up_key=(k)b\n"
    "lean_forward_key=(k)n\n"
    "lean_backward_key=(k)m\n"
    "pause_key=(k)pause\n"
    "step_key=(k).\n"
    "rewind_key=(k)\\\n"
    "skip_key=(k)/\n"
    "prev_key=(k)[\n"
    "next_key=(k)]\n"
    "console_key=(k)t\n"
    "screenshot_key=(k)s\n";


// Each test gets folders of its own. The settings themselves are global, so they go back to their
// defaults on both sides of each test.
class Config : public ::testing::Test {
protected:
    DataDirs dirs;

    void SetUp() override
    {
        config_reset_defaults();
        // A save needs the folder to exist: FailedWriteKeepsTheOldFile shows that it reports
        // failure when a plain file stands in its place.
        std::filesystem::create_directories(dirs.home);
    }
    void TearDown() override { config_reset_defaults(); }

    // Start-up's order: the preset, the graphics lists, the file, the derived values.
    static void start_up()
    {
        // The preset sets several damping and steering values at once, so it has to come before
        // the file; later it would wipe out the single keys the file sets.
        config_apply_stability((int)g_opt_stability.value);
        // The lists must be filled before the file is read, because a texture is accepted only if
        // its name is in the list.
        config_build_graphics_lists();
        config_read();
        // Last, since the runtime values are computed from settings the file may have changed.
        config_derive_runtime();
    }
    std::string written()
    {
        // An EXPECT and not an ASSERT, because an ASSERT returns without a value and so cannot be
        // used in a function that returns a string.
        EXPECT_EQ(config_write(), 1);
        return tmp_read_file(dirs.home + "config");
    }
    // Start-up on a config file of this text, then the file written back.
    std::string read_back(const std::string &config)
    {
        // The settings are not reset here, so a caller that wants only the file's effect resets
        // them first.
        dirs.put_home("config", config);
        start_up();
        return written();
    }
    std::vector<std::string> home_files()
    {
        // A folder lists its entries in no fixed order, so a test that may find more than one name
        // sorts them.
        std::vector<std::string> names;
        for (const auto &e : std::filesystem::directory_iterator(dirs.home))
            names.push_back(e.path().filename().string());
        return names;
    }
};

TEST_F(Config, FreshFolderGetsTheDefaultFileWithTheStabilityPresetApplied)
{
    start_up();
    EXPECT_EQ(written(), GOLDEN_DEFAULT_CONFIG);
    // The config stands alone, so the save left no temporary file beside it.
    EXPECT_EQ(home_files(), std::vector<std::string>{"config"});

    // Reading it back changes nothing.
    config_reset_defaults();
    EXPECT_EQ(read_back(GOLDEN_DEFAULT_CONFIG), GOLDEN_DEFAULT_CONFIG);
    // A default text takes typing at its end.
    ui_text_key(&g_opt_name, 'X');
    // The letter lands after the last one, so setting the default also put the cursor at the end
    // of the text.
    EXPECT_STREQ(g_opt_name.buffer, "DunriderX");
}

TEST_F(Config, ChangedConfigSurvivesWriteAndRead)
{
    // The pictures must be there before start-up, which builds the lists of choices from them.
    // Empty files will do, as only their names count.
    dirs.put_data("bikes/kx250f-blue.png", "");
    dirs.put_data("riders/rider_body-red.png", "");
    start_up();
    // The longest server name, used below for the name and for one history entry, to show that
    // neither loses its last character.
    const std::string longest(SERVER_NAME_MAX, 'h');

    g_xres = 1024;
    g_spy = 1;
    g_opt_record.index = 1;
    g_opt_laps.value = 2.5;
    g_opt_slot[0].index = 4;
    g_opt_slot[19].index = 0;
    // The bike textures offered belong to the chosen bike, so the bike comes first, then the
    // rebuilt list, and only then can "blue" be found.
    ASSERT_TRUE(ui_choice_set_by_name(&g_opt_bike, "kx250f(2009)"));
    config_rebuild_bike_graphics();
    ASSERT_TRUE(ui_choice_set_by_name(&g_opt_bike_texture, "blue"));
    ASSERT_TRUE(ui_choice_set_by_name(&g_opt_rider_texture, "red"));
    ui_text_set(&g_opt_name, "Someone Else");
    ui_text_set(&g_opt_number, "7");
    ui_text_set(&g_opt_server_name, longest.c_str());
    snprintf(g_net_server_history[3], sizeof g_net_server_history[3], "%s", longest.c_str());
    // Only the number is changed and the preset is not applied, so the other values still are
    // those of stability 100. Reading the file back then applies the preset for 50 first, and the
    // single keys have to put the old values back.
    g_opt_stability.value = 50;
    g_opt_roll_damping.value = 12;
    g_opt_rider_mass_distribution.value = 0.45;
    g_opt_render_texture.index = 0;
    ASSERT_TRUE(config_parse_binding(&g_key_bindings[BIND_THROTTLE], "(0.25,-1)joystick 1 axis 2"));
    ASSERT_TRUE(config_parse_binding(&g_key_bindings[BIND_PAUSE], "p"));
    const std::string first = written();
    // Without this the second file could match merely because the settings were still in memory.
    config_reset_defaults();
    const std::string second = read_back(first);
    // Comparing whole files covers every key that is saved, including those the checks below do
    // not name.
    EXPECT_EQ(second, first);

    // The values themselves came back, the stability keys over the preset.
    EXPECT_EQ(g_xres, 1024);
    // A value between whole steps must come back as it was, not rounded.
    EXPECT_EQ(g_opt_laps.value, 2.5);
    EXPECT_STREQ(ui_choice_text(&g_opt_slot[0]), "Robot (4 stroke)");
    EXPECT_STREQ(ui_choice_text(&g_opt_bike), "kx250f(2009)");
    EXPECT_STREQ(ui_choice_text(&g_opt_bike_texture), "blue");
    EXPECT_STREQ(ui_choice_text(&g_opt_rider_texture), "red");
    EXPECT_STREQ(g_opt_name.buffer, "Someone Else");
    // Typing goes to the end of a read text, as of a default one.
    ui_text_key(&g_opt_name, '!');
    EXPECT_STREQ(g_opt_name.buffer, "Someone Else!");
    EXPECT_EQ(g_opt_server_name.buffer, longest);
    EXPECT_EQ(g_net_server_history[3], longest);
    EXPECT_EQ(g_opt_roll_damping.value, 12);
    // The preset for 50 would give 42.5, so 35 shows that the file's own line came after it and
    // won.
    EXPECT_EQ(g_opt_roll_limit_angle.value, 35);
    EXPECT_STREQ(ui_choice_text(&g_opt_render_texture), "Software");
    const KeyBinding &t = g_key_bindings[BIND_THROTTLE];
    // Binding an axis clears the key, so a control holds one or the other.
    EXPECT_EQ(t.key_name, nullptr);
    EXPECT_STREQ(t.axis_name, "joystick 1 axis 2");
    // The range may run downward: it starts at 0.25 and ends at -1, and both ends keep their
    // order.
    EXPECT_EQ(t.range_min, 0.25f);
    EXPECT_EQ(t.range_max, -1.0f);
    // Ranges are written with six decimals, so numbers typed in a short form come back longer.
    EXPECT_NE(first.find("throttle_key=(0.250000,-1.000000)joystick 1 axis 2\n"), std::string::npos);
    // A bare name is taken as a key and written with the "(k)" mark.
    EXPECT_NE(first.find("pause_key=(k)p\n"), std::string::npos);
    EXPECT_EQ(home_files(), std::vector<std::string>{"config"});
}

// One row of the table below: a config file, and what start-up and a save make of it.
struct LineCase {
    const char *name;
    std::string file;                  // the whole config file
    // Whole lines without their line feed, which must be found in the written file in any place.
    std::vector<std::string> expected; // lines the file written back holds
    // False is checked as strictly as true: an accepted line must not be reported.
    bool logs;                         // a line of it is reported as malformed
};

std::string repeat(char c, int n) { return std::string(n, c); }

// Each file is read from fresh defaults and written back. A refused line shows as the default in
// the output, a clamped one as the nearest limit: laps=99 becomes 50, while laps=many stays at 5.
TEST_F(Config, LinesAreAppliedClampedOrRefused)
{
    // Some rows sit right at a limit. "name=" and 1018 letters make 1023 bytes, so a reader that
    // took the rest for a new line would set xres to 800. A stability of 10.9 is saved as it is,
    // but the preset uses 10: roll_damping is 45 on the line from 40 at 0 to 65 at 50, where 10.9
    // would give 45.45.
    const std::vector<LineCase> cases = {
        // Numbers: clamped, not snapped; anything not finite is refused.
        {"clamped", "laps=99\n", {"laps=50.000000"}, true},
        {"not snapped", "laps=2.5\n", {"laps=2.500000"}, false},
        {"below range", "max_dab_speed=-4\n", {"max_dab_speed=10.000000"}, true},
        {"text for number", "laps=many\n", {"laps=5.000000"}, true},
        {"nan", "laps=nan\n", {"laps=5.000000"}, true},
        {"infinity", "fov=-infinity\n", {"fov=110.000000"}, true},
        {"beyond float", "volume=1e39\n", {"volume=10.000000"}, true},
        {"number then rest", "minutes=7 minutes\n", {"minutes=7.000000"}, false},
        {"integer", "xres=800\r\n", {"xres=800"}, false},
        {"bad integer", "yres=tall\n", {"yres=480"}, true},
        {"integer overflow", "xres=99999999999\n", {"xres=640"}, true},
        // Keys: exact, known, with checked indexes.
        {"unknown key", "colour=red\n", {"xres=640"}, true},
        {"blank before =", "xres =800\n", {"xres=640"}, true},
        {"no =", "xres\n", {"xres=640"}, true},
        {"slot", "slot05=Robot\n", {"slot05=Robot"}, false},
        {"slot past grid", "slot40=Robot\n", {"slot39=Empty"}, true},
        {"slot negative", "slot-1=Robot\n", {"slot00=Empty"}, true},
        {"slot one digit", "slot5=Robot\n", {"slot05=Empty"}, true},
        {"history past list", "server_name_hist16=a\n", {"server_name_hist15="}, true},
        {"later line wins", "laps=3\nlaps=7\n", {"laps=7.000000"}, false},
        // Choices: exact text only.
        {"choice case", "skill=expert\n", {"skill=Novice"}, true},
        {"choice", "skill=Expert\n", {"skill=Expert"}, false},
        // Texts: cut at their length; history longer than an address ignored.
        {"name cut", "name=" + repeat('n', 80) + "\n", {"name=" + repeat('n', 63)}, true},
        {"longest history", "server_name_hist02=" + repeat('h', 127) + "\n",
         {"server_name_hist02=" + repeat('h', 127)}, false},
        {"history too long", "server_name_hist02=" + repeat('h', 128) + "\n",
         {"server_name_hist02="}, true},
        // A line beyond the reader's 1023 bytes goes whole; its tail is no setting.
        {"overlong line", "name=" + repeat('a', 1018) + "xres=800\nlaps=4\n",
         {"name=Dunrider", "xres=640", "laps=4.000000"}, true},
        {"overlong with a zero byte",
         "name=ab" + std::string(1, '\0') + repeat('x', 1100) + "xres=800\nlaps=4\n",
         {"name=Dunrider", "xres=640", "laps=4.000000"}, true},
        {"last line without line feed", "laps=4", {"laps=4.000000"}, false},
        // Bindings.
        {"key binding", "throttle_key=a\n", {"throttle_key=(k)a"}, false},
        {"key binding (k)", "throttle_key=  (k)right shift\n", {"throttle_key=(k)right shift"}, false},
        {"axis binding", "left_key=(0,-1)stick\n", {"left_key=(0.000000,-1.000000)stick"}, false},
        {"axis without name", "left_key=(1,0.5)\n", {"left_key=(1.000000,0.500000)"}, false},
        {"axis range nan", "left_key=(nan,1)stick\n", {"left_key=(k)left"}, true},
        // Bike names: old names, and Bike Graphics rebuilt for the bike.
        {"old bike name", "bike=yz250f\n", {"bike=yz250f(2008)", "bike_texture=default"}, false},
        {"unknown bike", "bike=vespa\n", {"bike=crf250(2009)"}, true},
        // The stability preset and the keys after it.
        {"stability 50",
         "stability=50\n",
         {"roll_damping=65.000000", "roll_limit_angle=42.500000", "roll_limit_factor=21.000000",
          "slow_damping_factor=1.750000", "land_damping_falloff=0.250000",
          "land_damping_factor=2.000000", "direct_steering=1.000000"},
         false},
        {"stability 0",
         "stability=0\n",
         {"roll_damping=40.000000", "roll_limit_angle=90.000000", "roll_limit_factor=0.000000",
          "slow_damping_factor=1.000000", "land_damping_falloff=0.000000",
          "land_damping_factor=1.000000"},
         false},
        {"stability 10",
         "stability=10.9\n",
         {"stability=10.900000", "roll_damping=45.000000", "roll_limit_angle=67.500000",
          "roll_limit_factor=2.500000", "land_damping_falloff=0.062500",
          "land_damping_factor=1.250000"},
         false},
        {"key after stability wins", "stability=50\nroll_damping=99\n", {"roll_damping=99.000000"}, false},
        {"stability after key wins", "roll_damping=99\nstability=50\n", {"roll_damping=65.000000"}, false},
        {"stability nan", "stability=nan\n", {"stability=100.000000", "roll_damping=80.000000"}, true},
        // Legacy keys.
        {"use_fbo No", "use_fbo=No\n", {"render_texture=Hardware/Copy"}, false},
        {"use_fbo then method", "use_fbo=No\nrender_texture=Software\n", {"render_texture=Software"}, false},
        {"ground_texture_distance", "ground_texture_distance=5\n", {"ground_detail=50.000000"}, false},
    };
    for (const LineCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one fixture, so each must start without the settings of the row before.
        config_reset_defaults();
        size_t log_before = log_text().size();
        std::string out = read_back(c.file);
        // A line feed is put before the output so that its first line can match too. With one on
        // each side, only whole lines count, and laps=5 is not found inside laps=50.
        for (const std::string &line : c.expected)
            EXPECT_NE(("\n" + out).find("\n" + line + "\n"), std::string::npos) << line;
        std::string logged = log_text().substr(log_before);
        // Equality tests both ways: a bad line has to be logged and a good one must not be.
        EXPECT_EQ(logged.find("config:") != std::string::npos, c.logs) << logged;
    }
}

TEST_F(Config, LoggedRefusalsNameTheKeyButNeverTheValue)
{
    size_t log_before = log_text().size();
    // The first line has a key the config does not know and the second a text that is cut, so two
    // different kinds of report are looked at.
    read_back("password=hunter2secret\nname=" + repeat('q', 70) + "\n");
    std::string logged = log_text().substr(log_before);
    EXPECT_NE(logged.find("'password'"), std::string::npos) << logged;
    EXPECT_NE(logged.find("'name'"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("hunter2secret"), std::string::npos) << logged;
    // Four letters are enough to catch even a shortened copy of the long name.
    EXPECT_EQ(logged.find("qqqq"), std::string::npos) << logged;
}

TEST_F(Config, GraphicsListsComeFromTheDataFileNames)
{
    // Three of these are rider textures: red, blue and one with an empty name. The rest must be
    // left out: the _norm and _spec companions, another file type, a longer name in front, a path
    // that goes on after the prefix, and the bikes.
    for (const char *name : {"riders/rider_body-red.png", "riders/rider_body-red_norm.png",
                             "riders/rider_body-red_spec.png", "rider_body-blue.png",
                             "riders/rider_body-.png", "riders/rider_body-old.jpg",
                             "riders/my_rider_body-x.png", "rider_body-/z.png",
                             "bikes/crf250-works.png", "bikes/kx250f-green.png"})
        dirs.put_data(name, "");
    start_up();

    auto texts = [](const GrowArray &a) {
        std::vector<std::string> out;
        for (int i = 0; i < a.count; i++) {
            const char *s = *(const char **)mem_array_at(&a, i);
            out.push_back(s ? s : "<none>");
        }
        return out;
    };
    // Catalogue order: the names sorted.
    EXPECT_EQ(texts(g_rider_texture_names), (std::vector<std::string>{"default", "blue", "", "red"}));
    // Names and files run in step, so one index serves both. The order is that of the whole paths:
    // '_' sorts before 's', so rider_body-blue.png comes ahead of all that lies in riders/.
    EXPECT_EQ(texts(g_rider_texture_files),
              (std::vector<std::string>{"<none>", "@rider_body-blue.png", "@riders/rider_body-.png",
                                        "@riders/rider_body-red.png"}));
    EXPECT_EQ(g_opt_rider_texture.count, 4);
    // Only the pictures of the chosen bike are listed: the default is a crf250, so the green
    // kx250f is absent.
    EXPECT_EQ(texts(g_bike_texture_names), (std::vector<std::string>{"default", "works"}));
    EXPECT_EQ(texts(g_head_texture_names), (std::vector<std::string>{"default"}));

    // A saved graphics choice follows its bike; a choice no longer there keeps "default".
    config_reset_defaults();
    // The bike's line comes first, so its list has been rebuilt by the time "green" is looked up.
    std::string out = read_back("bike=kx250f(2008)\nbike_texture=green\nrider_texture=gone\n");
    EXPECT_NE(out.find("\nbike_texture=green\n"), std::string::npos);
    EXPECT_NE(out.find("\nrider_texture=default\n"), std::string::npos);
    config_reset_defaults();
    // The other way round, "green" is looked up among the pictures of the default bike, is
    // refused, and is not tried again once the bike changes.
    out = read_back("bike_texture=green\nbike=kx250f(2008)\n");
    EXPECT_NE(out.find("\nbike_texture=default\n"), std::string::npos);
}

TEST_F(Config, TextsWithLineBreaksCannotAddLines)
{
    start_up();
    // Set directly in memory, as a config file could not bring in such a text: its second line
    // would be read as a line of its own.
    ui_text_set(&g_opt_name, "Rider\nxres=1");
    std::string out = written();
    // The text is written only up to the line break.
    EXPECT_NE(out.find("\nname=Rider\n"), std::string::npos);
    EXPECT_EQ(out.find("xres=1\n"), std::string::npos);
}

// In a fresh process, so that its log is short enough to be written under
// the limit: start-up on the old file, then a write that hits a full disk.
// Case 1: the log cannot be written either (its folder is a file).
int full_disk_child(int index, const char *dir)
{
    const std::string d = dir;
    // For index 1 the path leads through a plain file, so the log cannot be created there.
    setenv("KORA_LOGFILE", (d + (index ? "/in_the_way/child_log.txt" : "/child_log.txt")).c_str(), 1);
    // Messages on standard error go to a file the parent reads. The status 2 tells a failure of
    // this preparation from a failed check, which gives 1.
    if (!freopen((d + "/child_stderr.txt").c_str(), "w", stderr))
        return 2;
    config_apply_stability((int)g_opt_stability.value);
    config_read();
    int written;
    {
        // The default config is longer than 1000 bytes, so the write breaks off partway. The
        // braces end the limit as soon as the save has returned.
        FileSizeLimit full(1000);
        written = config_write();
    }
    // Success needs both the reported failure and laps at 3, which shows that the old file had
    // really been read before the save was tried.
    return written == 0 && g_opt_laps.value == 3 ? 0 : 1;
}
// Makes the function known under the name that child_run is given in the test below.
ChildMain full_disk_child_main("full_disk", full_disk_child);

TEST_F(Config, FailedWriteKeepsTheOldFileAndIsLoggedAndSaidOnStandardError)
{
    const std::string old_file = "laps=3\n";
    dirs.put_home("config", old_file);
    // This file is what blocks the log's path in the second round.
    ASSERT_TRUE(tmp_write_text(dirs.root.at("in_the_way"), "a file"));
    const std::string log = dirs.root.at("child_log.txt");
    for (int log_fails : {0, 1}) {
        SCOPED_TRACE(log_fails ? "the log cannot be written" : "the log works");
        // The child is given the same two folder variables, so it reads and writes this test's
        // config and not another.
        ASSERT_EQ(child_run("full_disk", log_fails, dirs.root.path,
                            {{"XDG_DATA_HOME", getenv("XDG_DATA_HOME")},
                             {"VD_HOME", getenv("VD_HOME")}}),
                  0);
        // The old file must be untouched, to the byte, after a save that broke off.
        EXPECT_EQ(tmp_read_file(dirs.home + "config"), old_file);
        EXPECT_EQ(home_files(), std::vector<std::string>{"config"});
        // Expected in both rounds, so the message reaches standard error whether or not the log
        // can be written.
        EXPECT_NE(tmp_read_file(dirs.root.at("child_stderr.txt")).find("config: writing"),
                  std::string::npos);
    }
    // This log is from the first round, as the second could not write one.
    EXPECT_NE(tmp_read_file(log).find("config: writing"), std::string::npos) << tmp_read_file(log);

    // No per-user folder to write into: reported, nothing written.
    std::filesystem::remove_all(dirs.home);
    // The folder's path ends in a slash, which is taken off so that a plain file can have the same
    // name.
    tmp_write_text(dirs.home.substr(0, dirs.home.size() - 1), "a file in the way");
    size_t log_before = log_text().size();
    EXPECT_EQ(config_write(), 0);
    EXPECT_NE(log_text().substr(log_before).find("config:"), std::string::npos);
}

// Saves the defaults over and over, saying when the first one is in place,
// until the test kills it.
int save_loop_child(int, const char *dir)
{
    setenv("KORA_LOGFILE", (std::string(dir) + "/loop_log.txt").c_str(), 1);
    config_apply_stability((int)g_opt_stability.value);
    config_build_graphics_lists();
    // The mark is written only after a first save has succeeded. From then on the config holds the
    // defaults and not the test's laps=3, which is what the parent relies on after each kill.
    if (!config_write() || !tmp_write_text(std::string(dir) + "/ready", "1"))
        return 1;
    // There is no way out of this loop: if the child ends by itself, the parent counts it as a
    // failure.
    for (;;)
        config_write();
}
ChildMain save_loop_child_main("save_loop", save_loop_child);

TEST_F(Config, KilledSavesLeaveOneTemporaryThatTheNextStartOrSaveRemoves)
{
    // The temporary has one fixed name, so killed saves cannot pile up files.
    const std::string temp = std::string("config") + FILE_TEMP_SUFFIX;
    dirs.put_home("config", "laps=3\n");
    // Counts the rounds that end with a temporary in place, to know whether any kill fell inside a
    // save.
    int left = 0;
    const std::vector<ChildEnv> env = {{"XDG_DATA_HOME", getenv("XDG_DATA_HOME")},
                                       {"VD_HOME", getenv("VD_HOME")}};
    // The last argument grows by 173 with each round, from 0 to 2595, so that the kills strike at
    // different points of a save.
    for (int i = 0; i < 16; i++) {
        SCOPED_TRACE(i);
        // Killed somewhere in a save.
        ASSERT_TRUE(child_kill_when_ready("save_loop", dirs.root.path, env, 173 * i))
            << "the child did not start or ended by itself";
        // Never more than one temporary, and the config always whole.
        std::vector<std::string> files = home_files();
        // After sorting, "config" comes first, as it is the beginning of the temporary's name.
        std::sort(files.begin(), files.end());
        if (files.size() == 2 && files[1] == temp)
            left++;
        else
            EXPECT_EQ(files, std::vector<std::string>{"config"});
        // Whatever the moment of the kill, the config must be a complete file, so a new one can
        // only take its place once it is whole.
        EXPECT_EQ(tmp_read_file(dirs.home + "config"), GOLDEN_DEFAULT_CONFIG);
    }
    // Whether or not a kill struck mid-save, a start meets a leftover.
    if (!left)
        ASSERT_TRUE(dirs.put_home(temp, "half a confi"));
    path_reset();
    start_up();
    // Nothing has been saved since the last kill, so it is start-up alone that removed the
    // leftover.
    EXPECT_EQ(home_files(), std::vector<std::string>{"config"});

    // And a save reuses one and leaves none.
    ASSERT_TRUE(dirs.put_home(temp, std::string(5000, 'x')));
    // The planted temporary, at 5000 bytes, is longer than the whole default file, so old bytes
    // left behind the new text would show here.
    EXPECT_EQ(written(), GOLDEN_DEFAULT_CONFIG);
    EXPECT_EQ(home_files(), std::vector<std::string>{"config"});
}

TEST_F(Config, MissingFileLeavesDefaultsSilently)
{
    size_t log_before = log_text().size();
    start_up();
    // Looks for the bare word, so that no message about a config is let through, whatever its
    // wording.
    EXPECT_EQ(log_text().substr(log_before).find("config"), std::string::npos);
    EXPECT_EQ(g_opt_laps.value, 5);
    EXPECT_EQ(g_opt_roll_damping.value, 80); // the preset of stability 100
}

TEST_F(Config, SettersClampAndKeepTheCursorInTheText)
{
    // The limits are 0.33 and 0.5. The first has no exact binary form, so its float and double
    // values differ and the checks can tell which was stored.
    OptionNumber n = {"n", 5, 1, 0.33, 0.5, UI_RECT_EMPTY, 0, 0};
    // A number out of range is still accepted: it is clamped and the call returns 1. Only one that
    // is not finite or does not read returns 0.
    EXPECT_EQ(ui_number_set(&n, 1e300), 1);
    EXPECT_EQ(n.value, (double)0.5f);
    EXPECT_EQ(ui_number_set(&n, 0.0), 1);
    EXPECT_EQ(n.value, (double)0.33f); // compared and stored in single precision
    EXPECT_EQ(ui_number_set(&n, NAN), 0);
    EXPECT_EQ(ui_number_set_from_text(&n, "inf"), 0);
    EXPECT_EQ(ui_number_set_from_text(&n, ""), 0);
    // Three refused values in a row have left the last accepted one alone.
    EXPECT_EQ(n.value, (double)0.33f);

    // The end of the default "Dunrider"; in a text of three letters this cursor would lie beyond
    // the end.
    g_opt_name.cursor = 8;
    ui_text_set(&g_opt_name, "Abc");
    EXPECT_STREQ(g_opt_name.buffer, "Abc");
    EXPECT_EQ(g_opt_name.cursor, 3);

    // A choice with no list at all, to show that both functions check the count before they touch
    // the names.
    OptionChoice empty = {"e", nullptr, 0, 0, UI_RECT_EMPTY};
    EXPECT_EQ(ui_choice_set_by_name(&empty, ""), 0);
    EXPECT_STREQ(ui_choice_text(&empty), "");
}

TEST_F(Config, RuntimeSettingsDeriveFromTheSettings)
{
    // The values the program starts with are those of a default config.
    config_derive_runtime();
    // Compared exactly, not within a tolerance, so a change to a default setting must be matched
    // by the runtime variable's own starting value.
    EXPECT_EQ(s_initial_runtime.terrain_detail, g_terrain_detail);
    EXPECT_EQ(s_initial_runtime.ground_texture_size, g_ground_texture_size);
    EXPECT_EQ(s_initial_runtime.ground_texture_reduction, g_ground_texture_reduction);
    EXPECT_EQ(s_initial_runtime.model_texture_reduction, g_model_texture_reduction);
    EXPECT_EQ(s_initial_runtime.lod_scale, g_lod_scale);
    EXPECT_EQ(s_initial_runtime.lod_bias, g_lod_bias);
    EXPECT_EQ(s_initial_runtime.roost_frequency, g_roost_frequency);

    // A config text followed by the runtime values expected from it; keys that are not named keep
    // their defaults.
    struct Case {
        std::string config;
        float terrain_detail, lod_scale, lod_bias;
        int texture_size, ground_reduction, model_reduction, roost;
    };
    // The numbers fit simple rules. Terrain detail is 0.125 / ground_detail: 25 gives 0.005. Up to
    // 50 the LOD scale is 8 * (1 - d / 100)³, so 20 gives 8 * 0.512 = 4.096; from there it is (100
    // - d) / 50, so 80 gives 0.4. A ground texture detail of 3.5 gives 10 - 3.5 = 6.5, cut to 6,
    // and a roost density of 255.5 is cut to 255.
    const Case cases[] = {
        {"", 0.0025f, 1, 0, 128, 1, 1, 250},
        {"ground_detail=25\nground_texture_detail=0\nground_texture_dim=1024x1024\n",
         0.005f, 1, 0, 1024, 10, 1, 250},
        {"model_detail=0\nmodel_texture_detail=10\n", 0.0025f, 8, 50, 128, 1, 0, 250},
        {"model_detail=20\nroost_density=255.5\n", 0.0025f, 4.096f, 25, 128, 1, 1, 255},
        {"model_detail=100\nground_texture_dim=32x32\n", 0.0025f, 0, 0, 32, 1, 1, 250},
        {"model_detail=80\nground_texture_detail=3.5\n", 0.0025f, 0.4f, 0, 128, 6, 1, 250},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.config);
        config_reset_defaults();
        // Used for its start-up, which derives the runtime values; the text it returns is not
        // needed.
        read_back(c.config);
        EXPECT_FLOAT_EQ(g_terrain_detail, c.terrain_detail);
        EXPECT_FLOAT_EQ(g_lod_scale, c.lod_scale);
        EXPECT_FLOAT_EQ(g_lod_bias, c.lod_bias);
        EXPECT_EQ(g_ground_texture_size, c.texture_size);
        EXPECT_EQ(g_ground_texture_reduction, c.ground_reduction);
        EXPECT_EQ(g_model_texture_reduction, c.model_reduction);
        EXPECT_EQ(g_roost_frequency, c.roost);
    }
}

} // namespace
