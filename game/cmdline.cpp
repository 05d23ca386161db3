/*
 * Walks the arguments once and turns options into setter calls on the modules that own the values,
 * or into the globals defined here. cmdline_match recognises and consumes one option, the Parse
 * wrapper adds number reading and a failure status, and cmdline_parse strings the tests into one
 * long else-if chain. Order matters: cmdline_reset belongs before the config is read, and the
 * parse after config_derive_runtime, which would otherwise write over the detail and texture
 * overrides. The text globals point straight into argv, so argv has to outlive them.
 */
#include "game/cmdline.h"

#include <algorithm>
#include <cstring>

#include "assets/model.h"
#include "assets/msg.h"
#include "assets/path.h"
#include "assets/tex.h"
#include "game/app.h"
#include "game/camera.h"
#include "game/capture.h"
#include "game/config.h"
#include "sim/lines.h"
#include "sim/roost.h"
#include "terrain/simd.h"
#include "terrain/terrain.h"

int g_practice_robots;
int g_accurate_skip;
int g_rotate_lineup;
double g_net_fake_lag;
int g_net_fake_loss;
int g_print_orientation;
int g_render_stats;
int g_editor_enabled;

int g_nosound;
int g_warp;
float g_lock_fps;
int g_hidden_pause;
int g_hidden_hud;
int g_window_depth = 16;
int g_glfinish;

const char *g_cmdline_track;
const char *g_cmdline_server;
const char *g_cmdline_password;
const char *g_cmdline_demo;

// The window size, the draw switches and the detail and texture values are left alone here:
// config_reset_defaults and config_derive_runtime give those their starting values. A new option
// that neither of them covers needs a line in this list, or a second start-up in one process would
// inherit the value of the run before.
void cmdline_reset()
{
    g_practice_robots = 0;
    g_accurate_skip = 0;
    g_rotate_lineup = 0;
    g_net_fake_lag = 0.0;
    g_net_fake_loss = 0;
    g_print_orientation = 0;
    g_render_stats = 0;
    g_nosound = 0;
    g_warp = 0;
    g_lock_fps = 0.0f;
    capture_set_audio_name(nullptr);
    capture_set_video(0);
    g_hidden_pause = 0;
    g_hidden_hud = 0;
    g_window_depth = 16;
    g_glfinish = 0;
    camera_set_chase_center(CAMERA_CHASE_CENTER_DEFAULT);
    g_cmdline_track = nullptr;
    g_cmdline_server = nullptr;
    g_cmdline_password = nullptr;
    g_cmdline_demo = nullptr;
    msg_set_verbose(0);
    model_set_no_vertex_arrays(0);
    app_set_flat_shading(0);
    g_editor_enabled = 0;
    roost_set_erode(0.0f);
    lines_set_learning(1);
}

int cmdline_match(CmdlineArgs *args, const char *name, const char **value)
{
    if (args->end_of_options || args->remaining <= 0)
        return 0;
    const char *arg = args->pos[0];
    if (!value) {
        if (strcmp(arg, name))
            return 0;
        args->pos++;
        args->remaining--;
        return 1;
    }
    // Flag tests return before this point, so "--" falls past them and is consumed by the first
    // value option in the chain. With end_of_options set, every later match refuses, and the
    // argument after it lands in the positional branch on the same pass.
    if (!strcmp(arg, "--")) {
        args->end_of_options = 1;
        args->pos++;
        args->remaining--;
        return 0;
    }
    if (!strcmp(arg, name)) {
        *value = args->remaining > 1 ? args->pos[1] : "";
        // As the last argument an option has no value to take: "--track" at the end consumes one
        // place instead of two, so remaining cannot go negative.
        int taken = args->remaining > 1 ? 2 : 1;
        args->pos += taken;
        args->remaining -= taken;
        return 1;
    }
    size_t n = strlen(name);
    // With "--width=800" n is 7 and arg[7] is '=', which leaves "800"; without the '=' test a
    // longer option that starts with the same letters would match too.
    if (!strncmp(arg, name, n) && arg[n] == '=') {
        *value = arg + n + 1;
        args->pos++;
        args->remaining--;
        return 1;
    }
    return 0;
}

// A plain text-to-integer conversion: no error, 0 when no number, and a
// number beyond the int range gives the nearest int.
static int loose_int(const char *text)
{
    int v;
    if (config_parse_int(text, &v))
        return v;
    const char *p = text + strspn(text, " \t\n\v\f\r");
    int negative = *p == '-';
    if (*p == '+' || *p == '-')
        p++;
    if (*p < '0' || *p > '9')
        return 0;
    // config_parse_int refused text that does begin with a digit, so the number was out of range:
    // "99999999999" gives 2147483647 and "-99999999999" gives -2147483648. The lower limit is
    // written as a subtraction because 2147483648 does not fit an int.
    return negative ? -2147483647 - 1 : 2147483647;
}

namespace {

// One parse: the iterator and where messages go. A number option whose value
// does not read records the failure and matches nothing more, so its effect
// is never applied and the loop ends with its status.
struct Parse {
    CmdlineArgs args;
    FILE *err;
    int failed; // status to end with, or CMDLINE_CONTINUE

    int going() const { return failed == CMDLINE_CONTINUE; }

    // The 0 lets int_option and float_option hand the result on as "no match". Once failed is set,
    // going() makes every later test in the chain refuse, and the check at the end of the pass
    // returns the status.
    int bad(const char *option)
    {
        fprintf(err, "Bad arg for %s\n", option);
        failed = 1;
        return 0;
    }

    int flag(const char *name) { return going() && cmdline_match(&args, name, nullptr); }

    int text(const char *name, const char **out)
    {
        return going() && cmdline_match(&args, name, out);
    }

    // "%d" options: 1 when the option matched and its value read.
    int int_option(const char *name, int *out)
    {
        const char *value;
        if (!text(name, &value))
            return 0;
        return config_parse_int(value, out) ? 1 : bad(name);
    }

    // "%f" options; values that are not finite are refused like text.
    int float_option(const char *name, float *out)
    {
        const char *value;
        if (!text(name, &value))
            return 0;
        return config_parse_float(value, out) ? 1 : bad(name);
    }
};

} // namespace

// "%f,%f,%f": three finite numbers, each comma right after a number.
static int parse_chase_center(const char *value, float out[3])
{
    float v[3];
    const char *p = value;
    for (int i = 0; i < 3; i++) {
        if (i > 0 && *p++ != ',')
            return 0;
        if (!config_parse_float(p, &v[i], &p))
            return 0;
    }
    // Copied once all three have been read, so a bad value leaves out untouched. Text after the
    // third number is not looked at.
    memcpy(out, v, sizeof v);
    return 1;
}

// An empty text value (the option was the last argument) is taken as not given.
static const char *text_or_null(const char *value)
{
    return value && value[0] ? value : nullptr;
}

int cmdline_parse(int argc, char **argv, FILE *err)
{
    // argc may be 0, with no program name to skip; then nothing remains and argv is not advanced.
    Parse p = {{argc > 0 ? argc - 1 : 0, argv + (argc > 0 ? 1 : 0), 0}, err, CMDLINE_CONTINUE};
    const char *value;
    int i;
    float f;

    // Each pass consumes at least one argument or returns, which is what ends the loop. The
    // branches share value, i and f, and each of these is good only in a branch whose own test
    // filled it.
    while (p.args.remaining > 0) {
        if (p.flag("--fugly")) {
            app_set_flat_shading(1);
        } else if (p.flag("--nosound")) {
            g_nosound = 1;
        } else if (p.flag("--novertexarrays")) {
            model_set_no_vertex_arrays(1);
        } else if (p.flag("--nolearn")) {
            lines_set_learning(0);
        } else if (p.flag("--nommx")) {
            simd_disable();
        } else if (p.flag("--debug")) {
            msg_set_verbose(1);
        } else if (p.flag("--super-debug")) {
            msg_set_verbose(2);
        } else if (p.flag("--practice")) {
            g_practice_robots = 1;
        } else if (p.flag("--warp")) {
            g_warp = 1;
        } else if (p.int_option("--texture-detail", &i)) {
            // The ground follows the model textures here, so "--ground-texture-detail" has to come
            // after this option to differ from it.
            tex_set_model_texture_reduction(std::clamp(i, 0, 4));
            terrain_set_ground_texture_reduction(std::clamp(i, 0, 4));
        } else if (p.int_option("--ground-texture-detail", &i)) {
            terrain_set_ground_texture_reduction(std::clamp(i, 0, 4));
        } else if (p.int_option("--roostfrequency", &i)) {
            roost_set_frequency(std::clamp(i, 0, 1000));
        } else if (p.float_option("--erode", &f)) {
            roost_set_erode(std::clamp(f, 0.0f, 1.0f));
        } else if (p.float_option("--detail", &f)) {
            terrain_set_detail(f);
        } else if (p.float_option("--max-detail-distance", &f)) {
            // Accepted for old scripts; the terrain no longer has such a limit.
        } else if (p.float_option("--lod-scale", &f)) {
            model_set_lod_scale(std::clamp(f, 0.000001f, 1000000.0f));
        } else if (p.float_option("--lod-bias", &f)) {
            model_set_lod_bias(f);
        } else if (p.float_option("--lock-fps", &f)) {
            g_lock_fps = f;
        } else if (p.float_option("--fake-lag", &f)) {
            // Given in milliseconds: 250 becomes 0.25 s, and anything past 1000 is held at 1 s.
            g_net_fake_lag = std::clamp(f * 0.001f, 0.0f, 1.0f);
        } else if (p.int_option("--fake-loss", &i)) {
            g_net_fake_loss = std::clamp(i, 0, 100);
        } else if (p.text("--record-audio", &value)) {
            capture_set_audio_name(text_or_null(value));
        } else if (p.flag("--record-video")) {
            capture_set_video(1);
        } else if (p.text("--rotate-lineup", &value)) {
            // Taken modulo the grid, so a negative count rotates the other way
            // and never indexes outside it.
            if (config_parse_int(value, &i))
                g_rotate_lineup = ((i % GRID_SLOTS) + GRID_SLOTS) % GRID_SLOTS;
        } else if (p.flag("--editor")) {
            g_editor_enabled = 1;
        } else if (p.flag("--hidden-pause")) {
            g_hidden_pause = 1;
        } else if (p.flag("--hidden-hud")) {
            g_hidden_hud = 1;
        } else if (p.text("--bikes", &value)) {
            fprintf(err, "--bikes doesn't do anything anymore\n");
        } else if (p.text("--width", &value)) {
            // Text that is not a number leaves the size as it was. The setter takes both
            // dimensions, so the other one is passed back unchanged.
            if (config_parse_int(value, &i))
                config_set_window_size(i, g_yres);
        } else if (p.text("--height", &value)) {
            if (config_parse_int(value, &i))
                config_set_window_size(g_xres, i);
        } else if (p.text("--depth", &value)) {
            g_window_depth = loose_int(value);
        } else if (p.text("--draw-fps", &value)) {
            config_set_draw_fps(loose_int(value));
        } else if (p.text("--draw-time", &value)) {
            config_set_draw_time(loose_int(value));
        } else if (p.text("--draw-ping", &value)) {
            config_set_draw_ping(loose_int(value));
        } else if (p.text("--draw-render-stats", &value)) {
            g_render_stats = loose_int(value);
        } else if (p.flag("--accurate-skip")) {
            g_accurate_skip = 1;
        } else if (p.text("--track", &value)) {
            g_cmdline_track = text_or_null(value);
        } else if (p.text("--connect", &value)) {
            if (!strncmp(value, "vendril:", 8))
                value += 8;
            g_cmdline_server = text_or_null(value);
        } else if (p.text("--password", &value)) {
            g_cmdline_password = text_or_null(value);
        } else if (p.text("--chase-center", &value)) {
            float centre[3];
            // The matcher sees this value as plain text, so the failure is recorded here by hand
            // instead of in an option reader.
            if (!parse_chase_center(value, centre) || !camera_set_chase_center(centre))
                p.bad("--chase-center");
        } else if (p.flag("--open-home")) {
            // Ends the parse at once; arguments after this one are not read.
            path_open_home_folder();
            return 0;
        } else if (p.flag("--glfinish")) {
            g_glfinish = 1;
        } else if (p.flag("--print-orientation")) {
            g_print_orientation = 1;
        } else if (p.going() && p.args.remaining > 0) {
            // Positional: after "--" anything is a file, before it a dash is an error.
            const char *arg = p.args.pos[0];
            if (arg[0] == '-' && !p.args.end_of_options) {
                fprintf(err, "bad option '%s'\n", arg);
                return 1;
            }
            if (g_cmdline_demo) {
                fprintf(err, "Too many files!\n");
                return 1;
            }
            g_cmdline_demo = arg;
            p.args.pos++;
            p.args.remaining--;
        }
        if (p.failed != CMDLINE_CONTINUE)
            return p.failed;
    }
    // A server to join has its own races: no start-up track.
    if (g_cmdline_server)
        g_cmdline_track = nullptr;
    return CMDLINE_CONTINUE;
}
