#include "game/app.h"

#include <GL/gl.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "assets/catalog.h"
#include "assets/font.h"
#include "assets/glcaps.h"
#include "assets/msg.h"
#include "assets/path.h"
#include "assets/shader.h"
#include "assets/tex.h"
#include "game/capture.h"
#include "game/cmdline.h"
#include "game/config.h"
#include "game/demo.h"
#include "game/frame.h"
#include "game/menu.h"
#include "game/net.h"
#include "game/race_setup.h"
#include "game/series.h"
#include "game/track.h"
#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/gl.h"
#include "platform/log.h"
#include "platform/window.h"
#include "sim/engine_synth.h"
#include "sim/lines.h"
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

void app_set_flat_shading(int on)
{
    g_flat_shading = on;
}

static const char **s_video_mode_texts;
static char *s_video_mode_text_block;

// The first frame may take a while: the window can still be mapping.
constexpr int FIRST_FRAME_TRIES = 162;

// ---- Signals ----

// A scan of the data folders in progress ends at once too, so a quit during
// start-up is not kept waiting.
static void on_quit_signal(int)
{
    frame_request_quit();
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
    config_set_choice_list(&g_opt_video_mode, s_video_mode_texts, count);
}

// ---- Demo list ----

int app_build_demo_list()
{
    free(g_demo_paths);
    free(g_demo_names);
    g_demo_count = 0;
    // Read afresh, so a demo saved since start-up is listed too, and the race
    // being recorded under the name it will have: choosing it ends the
    // recording before the playback opens it.
    g_demo_paths = catalog_list_now("demos/", ".vddemo", demo_record_final_name());
    while (g_demo_paths[g_demo_count])
        g_demo_count++;
    g_demo_names = (const char **)mem_alloc((g_demo_count + 1) * sizeof(char *));
    for (int i = 0; i < g_demo_count; i++) {
        const char *start = strrchr(g_demo_paths[i], '/') + 1;
        const char *dot = strrchr(start, '.');
        std::string shown(start, dot ? dot - start : strlen(start));
        g_demo_names[i] = mem_intern(shown.c_str());
        if (g_verbose)
            kora_log("%s -> %s\n", g_demo_paths[i], g_demo_names[i]);
    }
    g_demo_names[g_demo_count] = NULL;
    return g_demo_count;
}

// ---- Start-up ----

static const char *s_start_track;

int app_first_frame()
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
    kora_window_set_main(kora_gl_open_window("Vendril", width, height, flags, 0, 16, 0, 0));
    g_video_mode_opened = mode;
    return g_window != nullptr;
}

void app_switch_video_mode(int mode)
{
    if (!g_window || !g_video_mode_sizes || mode < 0 || mode >= g_opt_video_mode.count)
        return;
    if (mode == VIDEO_MODE_WINDOWED)
        kora_window_set_video_mode(g_window, g_xres, g_yres, 0);
    else
        kora_window_set_video_mode(g_window, g_video_mode_sizes[mode].width,
                                   g_video_mode_sizes[mode].height, WINDOW_FLAG_FULLSCREEN);
    g_video_mode_opened = mode;
}

static int open_audio()
{
    if (g_record_audio_name) {
        if (!capture_open_audio())
            return 0;
        kora_audio_set_main(
            kora_audio_open_readback(g_window, RECORD_AUDIO_RATE, RECORD_AUDIO_FRAMES));
    } else if (!g_nosound) {
        kora_audio_set_main(kora_audio_open(g_window));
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
    frame_reset_controls();
    cmdline_reset();
    // Standard output is already binary here: video frames go out unchanged.

    if (!path_check_data_set()) {
        kora_message_box("Problem starting Vendril", "Can't find game data\n");
        return 0;
    }
    config_clear_server_history();
    msg_reset();

    app_build_video_modes(kora_display_modes());
    simd_detect();
    config_apply_stability((int)g_opt_stability.value);
    config_build_graphics_lists();
    config_read();
    // The engine streams start empty.
    demo_reset();
    track_clear_current();
    config_derive_runtime();

    int status = cmdline_parse(argc, argv, stderr);
    if (status != CMDLINE_CONTINUE)
        return status;
    net_set_password(g_cmdline_password);
    if (g_cmdline_server)
        net_connect(g_cmdline_server);
    demo_set_play_name(g_cmdline_demo);

    int tracks = track_list_build();
    if (start_interrupted())
        return 0;
    if (!tracks) {
        fprintf(stderr, "No tracks found\n");
        return 1;
    }
    app_build_demo_list();
    menu_playback_set_page(0);
    series_load_all();

    config_set_choice_list(&g_opt_track, g_track_names, g_track_count);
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
    if (!app_first_frame())
        return APP_SHUTDOWN;
    frame_bind_inputs();
    // The statue collision pass's scratch lists: with that pass.
    if (!world_create()) {
        kora_message_box("Error", "The physics library failed to start");
        return APP_SHUTDOWN;
    }
    // A demo named on the command line is played on its own track; race
    // set-up opens it again.
    int playback = g_demo_play_name && demo_play_open();
    if (playback)
        s_start_track = g_demo_track;
    demo_play_close();
    race_free_all_riders();
    // Without a demo one robot rides behind the main menu.
    race_clear_grid(!playback);
    if (s_start_track) {
        // Cleared so that race set-up loads the track.
        track_clear_current();
        race_setup(g_grid, playback, 0, 0, 1000, g_opt_skill.index);
    }
    demo_set_play_name(nullptr);
    // Joining a server goes straight to its race.
    menu_open(g_cmdline_server ? SCREEN_NONE : SCREEN_MAIN);
    ui_set_screen_size(g_xres, g_yres);
    frame_start(&g_frame, &g_frame_system_host);
    return APP_RUN;
}

// ---- Shutdown ----

void app_shutdown()
{
    net_leave();
    series_write_standings();
    lines_save();
    world_destroy_contact_group();
    race_free_all_riders();
    demo_play_close();
    demo_record_stop();
    track_free();
    world_destroy();
    frame_unbind_inputs();
    if (g_binding_capture)
        frame_capture_end();
    if (g_audio)
        kora_audio_close(g_audio);
    capture_close_audio();
    kora_gl_close_window(g_window);
    engine_sound_free_tables();
    config_write();
    udp_cleanup();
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
