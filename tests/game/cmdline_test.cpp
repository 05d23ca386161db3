// The command line: every option's effect, the exit statuses and messages,
// and the order config file -> derived runtime settings -> command line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "assets/model.h"
#include "assets/msg.h"
#include "assets/tex.h"
#include "game/app.h"
#include "game/capture.h"
#include "game/camera.h"
#include "game/cmdline.h"
#include "game/config.h"
#include "sim/lines.h"
#include "sim/roost.h"
#include "terrain/terrain.h"
#include "tests/support/datadirs.h"

namespace {

// What one run of the parser gives back directly; its other results are the global settings, which
// the tests read afterwards.
struct ParseResult {
    int status;
    std::string err; // what went to standard error
};

// Parses the arguments after a program name, from fresh defaults.
ParseResult parse(std::vector<std::string> args)
{
    // Options write straight into global settings, so all three groups are put back first: the
    // saved settings, the values derived from them, and those only the command line sets. The
    // derived ones must follow the defaults they are computed from.
    config_reset_defaults();
    config_derive_runtime();
    cmdline_reset();
    // Static, because the parsed settings keep pointing at these strings after this function
    // returns. The next call replaces them, so a test must look at its text values before it
    // parses again.
    static std::vector<std::string> kept; // the values point into argv for the run
    kept = std::move(args);
    // The parser expects a program name at index 0. It goes in before the pointers are collected,
    // as inserting later would move the strings they point at.
    kept.insert(kept.begin(), "vendril");
    std::vector<char *> argv;
    for (std::string &a : kept)
        argv.push_back(a.data());
    // The closing null pointer is not counted in the number passed below.
    argv.push_back(nullptr);
    char *text = nullptr;
    size_t size = 0;
    // Messages go to a stream in memory instead of the real standard error, so that their exact
    // text can be compared.
    FILE *err = open_memstream(&text, &size);
    int status = cmdline_parse((int)kept.size(), argv.data(), err);
    // The buffer and its size are final only once the stream is closed, so they are read after
    // this.
    fclose(err);
    ParseResult r = {status, std::string(text, size)};
    // The buffer belongs to the caller of open_memstream; the result holds its own copy by now.
    free(text);
    return r;
}

// Gives an unset value a readable text, so that a failed comparison shows what was there.
const char *str(const char *s) { return s ? s : "<null>"; }

struct Case {
    std::vector<std::string> args;
    // CMDLINE_CONTINUE when the program should go on, otherwise the exit status.
    int status;
    std::string err;
    // Left null where the status and message say enough; the loop skips it then.
    std::function<void()> check; // runs after the parse
};

// Each row is one full command line, parsed from fresh defaults. Where a row expects a number, it
// follows from a limit or a rule: --rotate-lineup wraps at 40, for example, so -81 becomes -81 +
// 120 = 39 and 83 becomes 3.
TEST(Cmdline, OptionsStatusesAndMessages)
{
    const int GO = CMDLINE_CONTINUE;
    const std::vector<Case> cases = {
        {{}, GO, "", [] { EXPECT_EQ(g_cmdline_demo, nullptr); }},
        // Flags.
        {{"--fugly", "--nosound", "--novertexarrays", "--nolearn", "--practice", "--warp",
          "--record-video", "--editor", "--hidden-pause", "--hidden-hud", "--accurate-skip",
          "--glfinish", "--print-orientation", "--nommx"},
         GO, "",
         [] {
             // Each of the twelve flags counts 1, so a sum of 12 means that none was missed.
             // --nommx is accepted too but has nothing to add here.
             EXPECT_EQ(g_flat_shading + g_nosound + g_no_vertex_arrays + g_practice_robots +
                           g_warp + g_record_video + g_editor_enabled + g_hidden_pause +
                           g_hidden_hud + g_accurate_skip + g_glfinish + g_print_orientation,
                       12);
             // Checked apart, because this option clears a setting that starts at 1.
             EXPECT_EQ(g_learn_lines, 0);
         }},
        {{"--debug"}, GO, "", [] { EXPECT_EQ(g_verbose, 1); }},
        {{"--debug", "--super-debug"}, GO, "", [] { EXPECT_EQ(g_verbose, 2); }},
        // Each parse starts from the defaults: the flags above are all gone.
        {{}, GO, "",
         [] {
             EXPECT_EQ(g_verbose + g_flat_shading + g_no_vertex_arrays + g_editor_enabled, 0);
             EXPECT_EQ(g_learn_lines, 1);
         }},
        {{"--fugly=1"}, 1, "bad option '--fugly=1'\n", [] { EXPECT_EQ(g_flat_shading, 0); }},
        {{"-x"}, 1, "bad option '-x'\n", nullptr},
        {{"--warp", "--no-such-option", "--fugly"}, 1, "bad option '--no-such-option'\n",
         [] { EXPECT_EQ(g_flat_shading, 0); }},
        // Values: next argument, whatever it is, or after "=".
        {{"--track", "--warp"}, GO, "",
         [] {
             // An option that wants a value takes the next argument even if it looks like an
             // option, so --warp is the track's name here and its own flag stays off.
             EXPECT_STREQ(str(g_cmdline_track), "--warp");
             EXPECT_EQ(g_warp, 0);
         }},
        {{"--track=hills/big"}, GO, "", [] { EXPECT_STREQ(str(g_cmdline_track), "hills/big"); }},
        {{"--track"}, GO, "", [] { EXPECT_EQ(g_cmdline_track, nullptr); }},
        // Clamps.
        {{"--texture-detail", "9"}, GO, "",
         [] {
             // The one option sets both reductions, and 9 is cut to the upper limit of 4 for each.
             EXPECT_EQ(g_model_texture_reduction, 4);
             EXPECT_EQ(g_ground_texture_reduction, 4);
         }},
        {{"--texture-detail=3", "--ground-texture-detail=-2"}, GO, "",
         [] {
             // Options act in the order given: the first sets both reductions to 3, then the
             // second replaces only the ground's, with -2 raised to 0.
             EXPECT_EQ(g_model_texture_reduction, 3);
             EXPECT_EQ(g_ground_texture_reduction, 0);
         }},
        {{"--roostfrequency=5000"}, GO, "", [] { EXPECT_EQ(g_roost_frequency, 1000); }},
        {{"--lod-scale=0"}, GO, "", [] { EXPECT_EQ(g_lod_scale, 0.000001f); }},
        {{"--lod-bias=-7.5", "--detail=0.5"}, GO, "",
         [] {
             EXPECT_EQ(g_lod_bias, -7.5f);
             EXPECT_EQ(g_terrain_detail, 0.5f);
         }},
        {{"--erode=3"}, GO, "", [] { EXPECT_EQ(g_erode, 1.0f); }},
        {{"--fake-loss=-3"}, GO, "", [] { EXPECT_EQ(g_net_fake_loss, 0); }},
        {{"--fake-loss=250"}, GO, "", [] { EXPECT_EQ(g_net_fake_loss, 100); }},
        {{"--fake-lag=250"}, GO, "", [] { EXPECT_DOUBLE_EQ(g_net_fake_lag, 0.25f); }},
        {{"--fake-lag=5000"}, GO, "", [] { EXPECT_EQ(g_net_fake_lag, 1.0); }},
        {{"--lock-fps=30", "--max-detail-distance=900"}, GO, "",
         [] { EXPECT_EQ(g_lock_fps, 30.0f); }},
        // Numbers that do not read, or read as nothing finite.
        {{"--texture-detail"}, 1, "Bad arg for --texture-detail\n", nullptr},
        {{"--texture-detail=high"}, 1, "Bad arg for --texture-detail\n", nullptr},
        {{"--texture-detail=99999999999"}, 1, "Bad arg for --texture-detail\n", nullptr},
        {{"--ground-texture-detail="}, 1, "Bad arg for --ground-texture-detail\n", nullptr},
        {{"--roostfrequency", "x"}, 1, "Bad arg for --roostfrequency\n", nullptr},
        {{"--erode=nan"}, 1, "Bad arg for --erode\n", [] { EXPECT_EQ(g_erode, 0.0f); }},
        {{"--detail=inf"}, 1, "Bad arg for --detail\n", nullptr},
        {{"--max-detail-distance=far"}, 1, "Bad arg for --max-detail-distance\n", nullptr},
        {{"--lod-scale=-infinity"}, 1, "Bad arg for --lod-scale\n", nullptr},
        {{"--lod-bias=1e39"}, 1, "Bad arg for --lod-bias\n", nullptr},
        {{"--lock-fps=NAN"}, 1, "Bad arg for --lock-fps\n", nullptr},
        {{"--fake-lag", "--"}, 1, "Bad arg for --fake-lag\n", nullptr},
        {{"--fake-loss=lots"}, 1, "Bad arg for --fake-loss\n", nullptr},
        // Chase centre: three finite numbers.
        {{"--chase-center=1,-2.5,3"}, GO, "",
         [] {
             EXPECT_EQ(g_chase_center[0], 1.0f);
             EXPECT_EQ(g_chase_center[1], -2.5f);
             EXPECT_EQ(g_chase_center[2], 3.0f);
         }},
        {{"--chase-center", "1,2"}, 1, "Bad arg for --chase-center\n",
         [] { EXPECT_EQ(g_chase_center[1], 2.52f); }},
        {{"--chase-center=1,nan,3"}, 1, "Bad arg for --chase-center\n", nullptr},
        {{"--chase-center=1;2;3"}, 1, "Bad arg for --chase-center\n", nullptr},
        // Window size keeps its value when no number reads; plain integers never fail.
        {{"--width=800", "--height", "tall"}, GO, "",
         [] {
             // The unreadable height is passed over without an error, so the default 480 stays
             // while the width given beside it is taken.
             EXPECT_EQ(g_xres, 800);
             EXPECT_EQ(g_yres, 480);
         }},
        {{"--depth=32", "--draw-fps=1", "--draw-time", "1", "--draw-ping=no",
          "--draw-render-stats=1"},
         GO, "",
         [] {
             EXPECT_EQ(g_window_depth, 32);
             EXPECT_EQ(g_draw_fps, 1);
             EXPECT_EQ(g_draw_time, 1);
             // This one starts at 1, so the 0 shows that a text with no number in it reads as 0
             // instead of being ignored.
             EXPECT_EQ(g_draw_ping, 0);
             EXPECT_EQ(g_render_stats, 1);
         }},
        {{"--depth=99999999999"}, GO, "", [] { EXPECT_EQ(g_window_depth, 2147483647); }},
        // The grid rotation is taken with a true modulo.
        {{"--rotate-lineup=-1"}, GO, "", [] { EXPECT_EQ(g_rotate_lineup, 39); }},
        {{"--rotate-lineup=-81"}, GO, "", [] { EXPECT_EQ(g_rotate_lineup, 39); }},
        {{"--rotate-lineup=83"}, GO, "", [] { EXPECT_EQ(g_rotate_lineup, 3); }},
        {{"--rotate-lineup=5", "--rotate-lineup=x"}, GO, "", [] { EXPECT_EQ(g_rotate_lineup, 5); }},
        // Files: at most one demo; "--" makes everything after it a file.
        {{"race.vddemo"}, GO, "", [] { EXPECT_STREQ(str(g_cmdline_demo), "race.vddemo"); }},
        {{"--", "-x.vddemo"}, GO, "", [] { EXPECT_STREQ(str(g_cmdline_demo), "-x.vddemo"); }},
        {{"--"}, GO, "", [] { EXPECT_EQ(g_cmdline_demo, nullptr); }},
        {{"--", "--fugly"}, GO, "",
         [] {
             // After "--" even the name of a known option is only a file name, and its flag stays
             // off.
             EXPECT_STREQ(str(g_cmdline_demo), "--fugly");
             EXPECT_EQ(g_flat_shading, 0);
         }},
        {{"a.vddemo", "b.vddemo"}, 1, "Too many files!\n", nullptr},
        {{"--", "a.vddemo", "--", }, 1, "Too many files!\n", nullptr},
        // Network: one server however it is written; joining drops the start track.
        {{"--connect", "vendril:race.example:19800", "--track", "rabbithill"}, GO, "",
         [] {
             // The leading "vendril:" is dropped, while the host and port are kept as one text.
             EXPECT_STREQ(str(g_cmdline_server), "race.example:19800");
             // The track is dropped although it is given after the server, so the outcome does not
             // hang on the order of the two.
             EXPECT_EQ(g_cmdline_track, nullptr);
         }},
        {{"--connect=race.example:19800"}, GO, "",
         [] { EXPECT_STREQ(str(g_cmdline_server), "race.example:19800"); }},
        {{"--connect"}, GO, "", [] { EXPECT_EQ(g_cmdline_server, nullptr); }},
        {{"--password", "s3cret"}, GO, "", [] { EXPECT_STREQ(str(g_cmdline_password), "s3cret"); }},
        // Capture: both recorded, start-up lets capture win over --nosound.
        {{"--record-audio", "out.raw", "--nosound"}, GO, "",
         [] {
             // The parser keeps both wishes side by side and settles nothing between them.
             EXPECT_STREQ(str(g_record_audio_name), "out.raw");
             EXPECT_EQ(g_nosound, 1);
         }},
        {{"--bikes", "4", "--warp"}, GO, "--bikes doesn't do anything anymore\n",
         [] { EXPECT_EQ(g_warp, 1); }},
    };
    for (const Case &c : cases) {
        std::string line;
        // The trace carries the whole command line, as a failure inside the loop would otherwise
        // not tell which row it came from.
        for (const std::string &a : c.args)
            line += a + " ";
        SCOPED_TRACE(line);
        ParseResult r = parse(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        // This must run before the next parse, which resets the globals and replaces the strings
        // the checks look at.
        if (c.check)
            c.check();
    }
}

TEST(Cmdline, MatchTakesFlagsExactlyAndValuesBothWays)
{
    // Arrays rather than literals, since argv holds pointers to writable characters.
    char a0[] = "--name", a1[] = "v", a2[] = "--name=w", a3[] = "--named", a4[] = "--";
    char *argv[] = {a0, a1, a2, a3, a4, a1};
    // Six arguments remain and options have not ended. There is no program name in this list, so
    // matching starts at the first entry.
    CmdlineArgs args = {6, argv, 0};
    const char *value = nullptr;
    // The separate form uses up two arguments, the name and its value.
    EXPECT_EQ(cmdline_match(&args, "--name", &value), 1);
    EXPECT_STREQ(value, "v");
    // The "=" form uses up only one.
    EXPECT_EQ(cmdline_match(&args, "--name", &value), 1);
    EXPECT_STREQ(value, "w");
    // A miss leaves the argument where it is, which is why the next call can still match it.
    EXPECT_EQ(cmdline_match(&args, "--name", nullptr), 0); // "--named" is no "--name"
    EXPECT_EQ(cmdline_match(&args, "--named", nullptr), 1);
    EXPECT_EQ(cmdline_match(&args, "--name", &value), 0); // "--" consumed, options end
    EXPECT_EQ(args.end_of_options, 1);
    // Only the closing "v" is left: the "--" was used up although the call reported no match.
    EXPECT_EQ(args.remaining, 1);
    // Once options have ended nothing matches, not even an argument with exactly the wanted text.
    EXPECT_EQ(cmdline_match(&args, "v", nullptr), 0);
}

// The bad option after --open-home would give status 1 and a message if parsing went on; status 0
// and an empty text show that it stopped.
TEST(Cmdline, OpenHomeEndsAtOnceWithoutLookingFurther)
{
    DataDirs dirs;
    // No file browser runs here: the search path holds none.
    const char *old_path = getenv("PATH");
    // Copied, because the pointer from getenv may no longer hold once setenv has changed the
    // variable.
    std::string saved = old_path ? old_path : "";
    setenv("PATH", dirs.root.at("nothing").c_str(), 1);
    ParseResult r = parse({"--open-home", "--fugly", "--bad-option"});
    // Put back before the checks, so that even a failed one leaves the search path as it was for
    // the tests that follow.
    setenv("PATH", saved.c_str(), 1);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(g_flat_shading, 0);
    // The per-user folder has to exist by now, since it is what the option is meant to show.
    EXPECT_TRUE(std::filesystem::is_directory(dirs.home));
}

// A setting from the config file reaches the runtime value, and the command
// line, parsed after, wins; the password never reaches the file.
TEST(Cmdline, OverridesTheConfigFileAndLeavesNoPasswordInIt)
{
    DataDirs dirs;
    // The folder must be there before a config file can be put into it.
    std::filesystem::create_directories(dirs.home);
    dirs.put_home("config", "model_texture_detail=5\nground_texture_detail=4\nroost_density=40\n"
                            "xres=1024\n");
    config_reset_defaults();
    cmdline_reset();
    // The same order as at start-up: the stability preset comes before the file, so that single
    // keys in the file can replace parts of it, and the runtime values are derived last.
    config_apply_stability((int)g_opt_stability.value);
    config_read();
    config_derive_runtime();
    // The settings count detail and the runtime counts reduction, so 10 is the turning point: a
    // detail of 5 gives 10 - 5 = 5 and one of 4 gives 10 - 4 = 6.
    EXPECT_EQ(g_model_texture_reduction, 5);
    EXPECT_EQ(g_ground_texture_reduction, 6);
    EXPECT_EQ(g_roost_frequency, 40);

    char a0[] = "vendril", a1[] = "--ground-texture-detail=2", a2[] = "--width=1280",
         a3[] = "--password=hunter2", a4[] = "--connect=vendril:race.example";
    char *argv[] = {a0, a1, a2, a3, a4, nullptr};
    // The count of 5 leaves out the closing null pointer. Nothing may be derived from the config
    // after this call, or the command line's values would be overwritten.
    ASSERT_EQ(cmdline_parse(5, argv, stderr), CMDLINE_CONTINUE);
    // Not named on the command line, so the value from the file stays.
    EXPECT_EQ(g_model_texture_reduction, 5);
    // Here the option holds the reduction itself, so its 2 replaces the 6 derived from the file.
    EXPECT_EQ(g_ground_texture_reduction, 2);
    EXPECT_EQ(g_roost_frequency, 40);

    ASSERT_EQ(config_write(), 1);
    std::string saved = tmp_read_file(dirs.home + "config");
    // The line breaks on both sides make this match a whole line and not the end of some other
    // key.
    EXPECT_NE(saved.find("\nyres=480\n"), std::string::npos);
    // Searching backward from position 0 can match only there, so this asks whether the file
    // begins with the line.
    EXPECT_EQ(saved.rfind("xres=1280\n", 0), 0u); // the window size is a setting
    EXPECT_EQ(saved.find("hunter2"), std::string::npos);
    EXPECT_EQ(saved.find("race.example"), std::string::npos);
    // The argument arrays are local to this test, so the command-line settings that point into
    // them are cleared before it ends.
    config_reset_defaults();
    cmdline_reset();
}

} // namespace
