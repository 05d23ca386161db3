// Program start-up and shutdown: the data-set check, settings, command line,
// track and demo lists, window, audio, first frame, input bindings and the
// physics world; then the frame loop; then everything torn down in order.
#pragma once

struct DisplayMode;

// The demo list: data-file names under "demos/" ending ".vddemo" and their
// display names (the part between the last '/' and the last '.').
extern const char **g_demo_paths;
extern const char **g_demo_names;
extern int g_demo_count;

// Parallel to the "Video Mode" choices: 0 x 0 for "Default Fullscreen" and
// "Windowed", else the mode's size.
struct VideoModeSize {
    int width, height;
};
constexpr int VIDEO_MODE_WINDOWED = 1;
extern VideoModeSize *g_video_mode_sizes;
// The "Video Mode" choice the window was opened with.
extern int g_video_mode_opened;
// "Switch To Selected Mode Now": the window takes that "Video Mode" choice
// ("Windowed" at the config's size, a mode fullscreen at its size).
void app_switch_video_mode(int mode);

// Framebuffer-object and fragment-shader support as probed, before the
// settings could clear the capability flags.
extern int g_gl_fbo_available, g_gl_shaders_available;

// "--fugly": flat shading.
extern int g_flat_shading;
void app_set_flat_shading(int on);

// Loaded in the first frame for the HUD and the menus; 0 when missing.
extern unsigned g_tex_tach, g_tex_shifter, g_tex_pitboard, g_tex_title;

// app_startup's results when the program goes on: run the frame loop, or go
// straight to the shutdown (no first frame came).
constexpr int APP_RUN = -1;
constexpr int APP_SHUTDOWN = -2;

// Everything of start-up's first frame in g_window: the GL capabilities and
// their settings, shaders, fonts, the HUD and title textures. 0 when no frame
// came or it could not end.
int app_first_frame();
// Start-up in its fixed order. APP_RUN, APP_SHUTDOWN, or the status the
// program ends with (everything opened so far closed again).
int app_startup(int argc, char **argv);
// Shutdown in its fixed order; the settings are written.
void app_shutdown();
// The whole program: start-up, the frame loop, shutdown. The exit status.
int app_main(int argc, char **argv);

// SIGINT and SIGTERM set the quit flag, so the normal shutdown runs; before
// the window opens they end the start-up (status 0, nothing saved), cutting a
// scan of the data folders short.
void app_install_signal_handlers();

// Fills the "Video Mode" choices and g_video_mode_sizes: "Default
// Fullscreen", "Windowed", then "%dx%d" per mode (list ending in an all-zero
// entry) of the first mode's colour depth.
void app_build_video_modes(const DisplayMode *modes);
// Builds the demo list: every "demos/...vddemo" of the data, as the folders
// hold them now (start-up, and each opening of the Playback Race screen).
// Returns the count.
int app_build_demo_list();
