#include "game/app.h"

#include <GL/gl.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "assets/catalog.h"
#include "assets/file.h"
#include "assets/font.h"
#include "assets/glcaps.h"
#include "assets/msg.h"
#include "assets/path.h"
#include "assets/shader.h"
#include "assets/tex.h"
#include "game/capture.h"
#include "game/cmdline.h"
#include "game/config.h"
#include "game/frame.h"
#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/gl.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/window.h"
#include "sim/world.h"
#include "terrain/simd.h"

const char **g_demo_paths;
const char **g_demo_names;
int g_demo_count;

VideoModeSize *g_video_mode_sizes;
int g_video_mode_opened;
int g_flat_shading;
int g_gl_fbo_available, g_gl_shaders_available;
unsigned g_tex_tach, g_tex_shifter, g_tex_pitboard, g_tex_title;

static const char **s_video_mode_texts;
static char *s_video_mode_text_block;

// The first frame may take a while: the window can still be mapping.
constexpr int FIRST_FRAME_TRIES = 162;

// ---- Signals ----

// A scan of the data folders in progress ends at once too, so a quit during
// start-up is not kept waiting.
static void on_quit_signal(int)
{
    g_quit = 1;
    catalog_interrupt();
}

void app_install_signal_handlers()
{
    struct sigaction action = {};
    action.sa_handler = on_quit_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A capture reader that goes away makes the write fail instead of
    // killing the program before it saves its settings.
    signal(SIGPIPE, SIG_IGN);
}

// ---- Video modes ----

void app_build_video_modes(const DisplayMode *modes)
{
    free(s_video_mode_texts);
    free(s_video_mode_text_block);
    free(g_video_mode_sizes);
    int listed = 0;
    while (modes && modes[listed].width)
        listed++;
    int n = 2 + listed;
    constexpr int TEXT = 24;
    s_video_mode_texts = (const char **)mem_alloc(n * sizeof(char *));
    s_video_mode_text_block = (char *)mem_alloc((size_t)n * TEXT);
    g_video_mode_sizes = (VideoModeSize *)mem_alloc(n * sizeof(VideoModeSize));
    s_video_mode_texts[0] = "Default Fullscreen";
    s_video_mode_texts[1] = "Windowed";
    g_video_mode_sizes[0] = g_video_mode_sizes[1] = {0, 0};
    int count = 2;
    for (int i = 0; i < listed; i++) {
        if (modes[i].bits != modes[0].bits)
            continue;
        char *text = s_video_mode_text_block + (size_t)count * TEXT;
        snprintf(text, TEXT, "%dx%d", modes[i].width, modes[i].height);
        s_video_mode_texts[count] = text;
        g_video_mode_sizes[count] = {modes[i].width, modes[i].height};
        count++;
    }
    g_opt_video_mode.choices = s_video_mode_texts;
    g_opt_video_mode.count = count;
    if (g_opt_video_mode.index >= count)
        g_opt_video_mode.index = 0;
}

// ---- Track and demo lists ----

static int ascii_lower(int c)
{
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

// 1 when a sorts before b ignoring case; a prefix sorts first.
static int name_before(const char *a, const char *b)
{
    for (;; a++, b++) {
        int ca = ascii_lower((unsigned char)*a), cb = ascii_lower((unsigned char)*b);
        if (ca != cb)
            return ca < cb;
        if (!ca)
            return 0;
    }
}

// The first line of the track's "desc"; the directory name without one.
static const char *track_long_name(const char *dir)
{
    // Long enough for any menu; a runaway line is cut, not read whole.
    constexpr int LONG_NAME_MAX = 255;
    char name[1024];
    int n = snprintf(name, sizeof name, "@%s/desc", dir);
    if (n <= 0 || n >= (int)sizeof name)
        return dir;
    DataStream *s = file_open(name, "rb");
    if (!s)
        return dir;
    char text[LONG_NAME_MAX + 1];
    int len = 0, c;
    while (len < LONG_NAME_MAX && (c = file_getc(s)) > 0 && c != '\r' && c != '\n')
        text[len++] = (char)c;
    text[len] = 0;
    file_close(s);
    return mem_intern(text);
}

// An empty list with room for a pick of the catalogue names.
static const char **name_list_for(const char *const *names)
{
    int n = 0;
    while (names && names[n])
        n++;
    return (const char **)mem_alloc((n + 1) * sizeof(char *));
}

static void free_track_list()
{
    free(g_track_dirs);
    free(g_track_names);
    g_track_dirs = g_track_names = nullptr;
    g_track_count = 0;
}

int app_build_track_list()
{
    free_track_list();
    const char *const *names = catalog_names();
    g_track_dirs = name_list_for(names);
    g_track_names = name_list_for(names);
    for (int i = 0; names && names[i]; i++) {
        const char *name = names[i];
        std::string_view view(name);
        if (!view.ends_with("/terrain.hf") && !view.ends_with("/terrain.hf.gz"))
            continue;
        std::string dir(name, strrchr(name, '/') - name);
        const char *interned = mem_intern(dir.c_str());
        // A directory holding both forms of the height field is one track.
        int seen = 0;
        for (int j = 0; j < g_track_count && !seen; j++)
            seen = g_track_dirs[j] == interned;
        if (seen)
            continue;
        g_track_dirs[g_track_count] = interned;
        g_track_names[g_track_count] = track_long_name(interned);
        g_track_count++;
    }
    // An exchange sort, so names equal but for case keep the order it leaves.
    for (int i = 0; i < g_track_count; i++)
        for (int j = i + 1; j < g_track_count; j++)
            if (name_before(g_track_names[j], g_track_names[i])) {
                std::swap(g_track_names[i], g_track_names[j]);
                std::swap(g_track_dirs[i], g_track_dirs[j]);
            }
    if (g_verbose)
        for (int i = 0; i < g_track_count; i++)
            kora_log("%s -> %s\n", g_track_dirs[i], g_track_names[i]);
    return g_track_count;
}

int app_build_demo_list()
{
    free(g_demo_paths);
    free(g_demo_names);
    g_demo_count = 0;
    const char *const *names = catalog_names();
    g_demo_paths = name_list_for(names);
    g_demo_names = name_list_for(names);
    for (int i = 0; names && names[i]; i++) {
        const char *name = names[i];
        if (strncmp(name, "demos/", 6) || !std::string_view(name).ends_with(".vddemo"))
            continue;
        const char *start = strrchr(name, '/') + 1;
        const char *dot = strrchr(start, '.');
        std::string shown(start, dot ? dot - start : strlen(start));
        g_demo_paths[g_demo_count] = mem_intern(name);
        g_demo_names[g_demo_count] = mem_intern(shown.c_str());
        if (g_verbose)
            kora_log("%s -> %s\n", g_demo_paths[g_demo_count], g_demo_names[g_demo_count]);
        g_demo_count++;
    }
    return g_demo_count;
}

// ---- Start-up ----

static const char *s_start_track;

static void bind_inputs()
{
    g_cursor_x_axis = kora_input_open_axis(g_window, "cursor-x");
    g_cursor_y_axis = kora_input_open_axis(g_window, "cursor-y");
    for (KeyBinding &b : g_key_bindings) {
        b.key_code = -1;
        if (b.key_name && !kora_input_key_code(g_window, &b.key_code, b.key_name)) {
            b.key_code = -1;
            kora_log("Unknown key '%.900s' for %s\n", b.key_name, b.label);
        }
        if (b.axis_name && !b.axis)
            b.axis = kora_input_open_axis(g_window, b.axis_name);
    }
    for (ControlInput *row = g_controls; row->binding; row++)
        row->value = 0;
    for (int i = 0; i < MENU_KEY_COUNT; i++)
        if (!kora_input_key_code(g_window, &g_menu_keys[i], g_menu_key_names[i]))
            g_menu_keys[i] = -1;
}

// Everything of the first frame; 0 when no frame came or it could not end.
static int first_frame()
{
    KoraFrame *frame = nullptr;
    for (int i = 0; i < FIRST_FRAME_TRIES && !g_quit; i++) {
        if ((frame = kora_gl_begin_frame(g_window)))
            break;
        kora_time_sleep(0, 62500);
    }
    if (!frame)
        return 0;
    glcaps_probe();
    kora_log("GL_VENDOR: %s\n", g_gl_vendor);
    kora_log("GL_RENDERER: %s\n", g_gl_renderer);
    kora_log("GL_VERSION: %s\n", g_gl_version);
    kora_log("GL_EXTENSIONS: %s\n", g_gl_extensions);
    g_gl_fbo_available = g_gl_has_fbo;
    g_gl_shaders_available = g_gl_has_fragment_shader;
    glcaps_apply_settings(g_opt_use_shader.index, g_opt_ground_mipmaps.index);
    if (g_opt_use_shader.index && g_gl_has_fragment_shader)
        shader_init();
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(50 / 255.0f, 0.6f, 0.8f, 0);
    glEnable(GL_CULL_FACE);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (g_flat_shading)
        glShadeModel(GL_FLAT);
    font_load_all();
    g_tex_tach = tex_load("!@tach.png");
    g_tex_shifter = tex_load("!@shifter.png");
    g_tex_pitboard = tex_load("!@pitboard.png");
    g_tex_title = tex_load("!@title.ppm");
    return kora_gl_end_frame(g_window);
}

static int open_window()
{
    int mode = g_opt_video_mode.index;
    int windowed = mode == VIDEO_MODE_WINDOWED;
    int width = windowed ? g_xres : g_video_mode_sizes[mode].width;
    int height = windowed ? g_yres : g_video_mode_sizes[mode].height;
    // Only the low byte carries the colour depth; a stray "--depth" must not
    // turn on other flags.
    int flags = (g_window_depth & 0xff) | (windowed ? 0 : WINDOW_FLAG_FULLSCREEN);
    g_window = kora_gl_open_window("Vendril", width, height, flags, 0, 16, 0, 0);
    g_video_mode_opened = mode;
    return g_window != nullptr;
}

static int open_audio()
{
    if (g_record_audio_name) {
        if (!capture_open_audio())
            return 0;
        g_audio = kora_audio_open_readback(g_window, RECORD_AUDIO_RATE, RECORD_AUDIO_FRAMES);
    } else if (!g_nosound) {
        g_audio = kora_audio_open(g_window);
    }
    return 1;
}

// A quit signal before the window opens ends the start there (a scan of the
// data folders cut short leaves the lists incomplete); nothing was changed,
// so nothing is saved.
static int start_interrupted()
{
    if (g_quit)
        kora_log("Start-up interrupted\n");
    return g_quit;
}

int app_startup(int argc, char **argv)
{
    app_install_signal_handlers();
    memcpy(g_controls, g_control_table, sizeof g_controls);
    cmdline_reset();
    // Standard output is already binary here: video frames go out unchanged.

    if (!path_check_data_set()) {
        kora_message_box("Problem starting Vendril", "Can't find game data\n");
        return 0;
    }
    memset(g_net_server_history, 0, sizeof g_net_server_history);
    msg_reset();

    app_build_video_modes(kora_display_modes());
    simd_detect();
    config_apply_stability((int)g_opt_stability.value);
    config_build_graphics_lists();
    config_read();
    // Clearing the demo rider table and the engine streams: with demos and
    // the engine sound.
    track_files_set_dir(nullptr);
    g_track_name = nullptr;
    config_derive_runtime();

    int status = cmdline_parse(argc, argv, stderr);
    if (status != CMDLINE_CONTINUE)
        return status;
    // g_cmdline_server to the race-server client and g_cmdline_demo to the
    // demo player: with those.

    int tracks = app_build_track_list();
    if (start_interrupted())
        return 0;
    if (!tracks) {
        fprintf(stderr, "No tracks found\n");
        return 1;
    }
    app_build_demo_list();
    // The Playback Race list's first page and series_load_all: with the menu
    // screens and the points series.

    g_opt_track.choices = g_track_names;
    g_opt_track.count = g_track_count;
    if (g_opt_track.index >= g_track_count)
        g_opt_track.index = 0;
    const char *wanted = g_cmdline_track ? g_cmdline_track : "rabbithill";
    for (int i = 0; i < g_track_count; i++)
        if (!strcmp(g_track_dirs[i], wanted))
            ui_choice_set_by_name(&g_opt_track, g_track_names[i]);
    s_start_track = g_cmdline_track ? track_list_find(g_cmdline_track) : nullptr;
    if (g_cmdline_track && !s_start_track)
        msg_printf("No track \"%.900s\"", g_cmdline_track);

    if (start_interrupted())
        return 0;
    if (!open_window())
        return 1;
    if (!open_audio()) {
        kora_gl_close_window(g_window);
        return 1;
    }
    if (!first_frame())
        return APP_SHUTDOWN;
    bind_inputs();
    // The statue collision pass's scratch lists: with that pass.
    if (!world_create()) {
        kora_message_box("Error", "The physics library failed to start");
        return APP_SHUTDOWN;
    }
    // The named demo opened for its track, the 40 rider slots emptied (slot
    // 0 a robot without a demo), race_setup of s_start_track, and the main
    // menu unless joining a server: with demos, race set-up and the menus.
    g_screen_width = g_xres;
    g_screen_height = g_yres;
    frame_start(&g_frame, &g_frame_system_host);
    return APP_RUN;
}

// ---- Shutdown ----

void app_shutdown()
{
    // The disconnect message to the server, the series standings and the
    // robots' lines: with the race-server client, the series and the robots.
    world_destroy_contact_group();
    // Freeing the 40 rider slots' bikes and engine streams, then closing the
    // demo played and stopping the recording: with the race state and demos.
    track_free();
    world_destroy();
    kora_input_close_axis(g_cursor_x_axis);
    kora_input_close_axis(g_cursor_y_axis);
    g_cursor_x_axis = g_cursor_y_axis = nullptr;
    for (KeyBinding &b : g_key_bindings) {
        kora_input_close_axis(b.axis);
        b.axis = nullptr;
    }
    if (g_binding_capture)
        frame_capture_end();
    if (g_audio)
        kora_audio_close(g_audio);
    capture_close_audio();
    kora_gl_close_window(g_window);
    g_window = nullptr;
    // Freeing the engine sound tables: with the engine sound.
    config_write();
    // udp_cleanup: with the socket layer.
}

int app_main(int argc, char **argv)
{
    int status = app_startup(argc, argv);
    if (status >= 0)
        return status;
    if (status == APP_RUN)
        frame_loop(&g_frame);
    app_shutdown();
    return 0;
}
