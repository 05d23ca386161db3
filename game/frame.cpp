#include "game/frame.h"

#include <GL/gl.h>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "assets/msg.h"
#include "assets/runtime.h"
#include "game/app.h"
#include "game/cmdline.h"
#include "game/config.h"
#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/window.h"
#include "sim/world.h"
#include "terrain/mesh.h"
#include "terrain/statue.h" // g_track_dir
#include "terrain/terrain.h"

// ---- The control table ----

const ControlInput g_control_table[CONTROL_ROWS + 1] = {
    {&g_key_bindings[BIND_LEFT], CTRL_STEER, 1, 0},
    {&g_key_bindings[BIND_RIGHT], CTRL_STEER, -1, 0},
    {&g_key_bindings[BIND_THROTTLE], CTRL_THROTTLE, 1, 0},
    {&g_key_bindings[BIND_FRONT_BRAKE], CTRL_FRONT_BRAKE, 1, 0},
    {&g_key_bindings[BIND_REAR_BRAKE], CTRL_REAR_BRAKE, 1, 0},
    {&g_key_bindings[BIND_UPSHIFT], CTRL_SHIFT, 1, 0},
    {&g_key_bindings[BIND_DOWNSHIFT], CTRL_SHIFT, -1, 0},
    {&g_key_bindings[BIND_CLUTCH], CTRL_CLUTCH, 1, 0},
    {&g_key_bindings[BIND_DAB], CTRL_DAB, 1, 0},
    {&g_key_bindings[BIND_BACK_UP], CTRL_BACK_UP, 1, 0},
    {&g_key_bindings[BIND_LEAN_FORWARD], CTRL_LEAN, -1, 0},
    {&g_key_bindings[BIND_LEAN_BACKWARD], CTRL_LEAN, 1, 0},
    {nullptr, CTRL_STEER, 0, 0},
};
ControlInput g_controls[CONTROL_ROWS + 1];

const char *const g_menu_key_names[MENU_KEY_COUNT] = {
    "up",  "down",  "left",        "right",        "enter",   "keypad enter",
    "esc", "pause", "cursor-left", "cursor-right", "page up", "page down"};
int g_menu_keys[MENU_KEY_COUNT] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

volatile sig_atomic_t g_quit;
int g_watched_slot;
int g_menu_screen = -1, g_menu_item, g_menu_latch;
int g_screen_width, g_screen_height;
int g_mouse_x, g_mouse_y;
AxisHandle *g_cursor_x_axis, *g_cursor_y_axis;

KeyBinding *g_binding_capture;
GrowArray g_capture_axis_names;
GrowArray g_capture_axes;

int g_frame_hist[FRAME_HIST_BUCKETS];
double g_frame_advance_min = 1.0, g_frame_advance_max = 0.0;

FrameState g_frame;

// ---- The system host ----

static double system_now()
{
    int s, us;
    kora_time_now(&s, &us);
    return s + us * 1e-6;
}

static void system_sleep(double seconds)
{
    if (seconds <= 0)
        return;
    int s = (int)seconds;
    kora_time_sleep(s, (int)((seconds - s) * 1e6));
}

static int system_next_event(double until, int *code, int *pressed)
{
    if (!g_window)
        return 0;
    if (until < 0)
        return kora_input_next_event(g_window, code, pressed);
    double s = std::floor(until);
    return kora_input_next_event_until(g_window, code, pressed, (int)s,
                                       (int)((until - s) * 1e6));
}

const FrameHost g_frame_system_host = {system_now, system_sleep, system_next_event};

void frame_start(FrameState *f, const FrameHost *host)
{
    *f = FrameState{};
    f->host = host;
    f->camera = CAMERA_RIDER;
    f->step_menu = g_menu_screen;
    f->last_frame = host->now();
}

// ---- Pacing ----

static int hist_bucket(double dt)
{
    for (int b = 0; b < FRAME_HIST_BUCKETS - 1; b++)
        if (dt < std::ldexp(SIM_STEP, b))
            return b;
    return FRAME_HIST_BUCKETS - 1;
}

double frame_advance(FrameState *f)
{
    const FrameHost *h = f->host;
    double now = h->now();
    double dt = now - f->last_frame;
    g_frame_hist[hist_bucket(dt)]++;

    // Until the race-server client exists every race is offline.
    if (g_lock_fps > 0) {
        // A film frame rate: real time is waited for, the game sees exactly 1/F.
        double period = 1.0 / g_lock_fps;
        h->sleep(period - (now - f->last_frame));
        now = h->now();
        dt = period;
    } else if (g_warp) {
        dt = FRAME_WARP_STEPS * SIM_STEP;
    } else {
        while (dt < SIM_STEP) {
            h->sleep(SIM_STEP - dt);
            now = h->now();
            dt = now - f->last_frame;
        }
        if (dt > FRAME_ADVANCE_MAX)
            dt = FRAME_ADVANCE_MAX;
    }
    if (dt < g_frame_advance_min)
        g_frame_advance_min = dt;
    if (dt > g_frame_advance_max)
        g_frame_advance_max = dt;
    // The online stretch toward the server's clock joins here with the
    // race-server client (net_tick).
    f->target_time += dt;
    g_game_time += dt;
    f->last_frame = now;
    return dt;
}

// ---- Input mapping ----

float frame_axis_value(const KeyBinding *binding, int raw)
{
    float v = raw / 32768.0f;
    float lo = binding->range_min, hi = binding->range_max;
    // A range of no width (possible from a hand-edited config) is a switch at
    // its start, never a division by zero.
    if (hi == lo)
        return (hi >= 0 ? v >= lo : v <= lo) ? 1.0f : 0.0f;
    float x = (v - lo) / (hi - lo);
    return x < 0 ? 0.0f : x > 1 ? 1.0f : x;
}

float frame_dab_value(FrameState *f, float dab_control, int sticky)
{
    float prev = f->prev_dab;
    f->prev_dab = dab_control;
    if (!sticky)
        return dab_control;
    if (prev < 0.5f && dab_control >= 0.5f)
        f->dab_latch = !f->dab_latch;
    return f->dab_latch ? 1.0f : 0.0f;
}

float frame_clutch_value(float current, float clutch_control)
{
    float target = 1.0f - clutch_control * 8.0f / 7.0f;
    target = target < 0 ? 0.0f : target > 1 ? 1.0f : target;
    // Engaging takes a quarter second from fully released; releasing is instant.
    if (current < target) {
        float next = current + (float)(SIM_STEP * 4);
        return next < target ? next : target;
    }
    return target;
}

int frame_shift_value(float shift_control)
{
    return shift_control > 0.5f ? 1 : shift_control < -0.5f ? -1 : 0;
}

int frame_leader_laps(int gates, int first_lap, int per_lap)
{
    if (gates < first_lap)
        return 0;
    if (per_lap <= 0)
        return 1;
    return (gates - first_lap) / per_lap + 1;
}

void frame_capture_end()
{
    for (int i = 0; i < g_capture_axes.count; i++)
        kora_input_close_axis(*(AxisHandle **)mem_array_at(&g_capture_axes, i));
    mem_array_free(&g_capture_axes);
    mem_array_free(&g_capture_axis_names);
    g_binding_capture = nullptr;
    if (g_verbose)
        kora_log("Done watching pots\n");
}

static int binding_is(int index, int code)
{
    const KeyBinding *b = &g_key_bindings[index];
    return b->key_name && b->key_code == code;
}

// A press while a binding is being captured: Esc cancels, a named key
// becomes the binding's key; the capture ends either way.
static void capture_key(int code)
{
    KeyBinding *b = g_binding_capture;
    if (code != g_menu_keys[MENU_KEY_ESC]) {
        if (const char *name = kora_input_key_name(g_window, code)) {
            b->key_name = mem_intern(name);
            b->key_code = code;
            b->axis_name = nullptr;
            kora_input_close_axis(b->axis);
            b->axis = nullptr;
        }
    }
    frame_capture_end();
}

// A watched axis moved more than half way takes the binding.
static void capture_axis()
{
    int best = -1;
    float best_value = 0;
    for (int i = 0; i < g_capture_axes.count; i++) {
        AxisHandle *axis = *(AxisHandle **)mem_array_at(&g_capture_axes, i);
        if (!axis)
            continue;
        float v = kora_input_read_axis(axis) / 32768.0f;
        if (best < 0 || std::fabs(v) > std::fabs(best_value)) {
            best = i;
            best_value = v;
        }
    }
    if (best < 0 || !(std::fabs(best_value) > 0.5f))
        return;
    KeyBinding *b = g_binding_capture;
    AxisHandle **slot = (AxisHandle **)mem_array_at(&g_capture_axes, best);
    const char *name = best < g_capture_axis_names.count
                           ? *(const char **)mem_array_at(&g_capture_axis_names, best)
                           : nullptr;
    if (b->axis != *slot)
        kora_input_close_axis(b->axis);
    b->key_name = nullptr;
    b->key_code = 0;
    b->axis_name = name ? mem_intern(name) : nullptr;
    b->axis = *slot;
    *slot = nullptr; // now the binding's, not closed with the watch list
    b->range_min = best_value > 0 ? 0.0625f : -0.0625f;
    b->range_max = best_value > 0 ? 0.9375f : -0.9375f;
    frame_capture_end();
}

static void dispatch_event(FrameState *f, int code, int pressed)
{
    // The window's close request ends the run the way Quit does.
    if (code == KEY_CODE_CLOSE) {
        if (pressed)
            g_quit = 1;
        return;
    }
    if (g_menu_screen != f->step_menu) {
        f->step_menu = g_menu_screen;
        g_menu_latch = 1;
    }
    for (ControlInput *row = g_controls; row->binding; row++)
        if (row->binding->key_name && row->binding->key_code == code)
            row->value = pressed ? 1.0f : 0.0f;
    if (code == g_menu_keys[MENU_KEY_CURSOR_LEFT])
        f->left_held = pressed;
    if (g_binding_capture && pressed) {
        capture_key(code);
        return;
    }
    if (pressed && code == g_menu_keys[MENU_KEY_ESC]) {
        // With no menu open, Esc opens the main menu once the menu screens
        // exist (menu_handle_key). With one open it closes it and the press
        // goes on to the game keys.
        if (g_menu_screen >= 0) {
            g_menu_screen = -1;
            g_menu_item = 0;
        }
    }
    if (g_menu_screen >= 0) {
        // The open screen takes the press (menu_handle_key); nothing else
        // sees the event.
        if (!g_track_dir)
            f->camera = CAMERA_NONE;
        return;
    }
    // The Chat binding opens the chat screen here once the console exists.
    if (f->camera == CAMERA_NONE)
        return;
    // In the editor view editor_input is offered the event first.
    if (!pressed)
        return;
    // Offline only: until the race-server client exists every race is.
    if (binding_is(BIND_PAUSE, code))
        f->paused = !f->paused;
    // Step (one sim_tick while paused), Tab (the camera modes), Rewind and
    // Skip (demo_seek), Previous and Next Bike (the race order) join here
    // with the simulation tick, cameras, demos and race state.
    if (binding_is(BIND_SCREENSHOT, code) && f->camera != CAMERA_EDITOR)
        app_screenshot();
}

// ---- One step ----

static void record_audio_block()
{
    if (!g_record_audio_file || !g_audio)
        return;
    const uint8_t *block = kora_audio_read_back(g_audio);
    if (!block)
        return;
    size_t n = (size_t)RECORD_AUDIO_FRAMES * 2;
    if (fwrite(block, 1, n, g_record_audio_file) != n) {
        msg_add_line("Audio capture failed; recording stopped");
        fclose(g_record_audio_file);
        g_record_audio_file = nullptr;
    }
}

int frame_step(FrameState *f)
{
    if (!(f->sim_time < f->target_time))
        return 0;
    f->sim_time += SIM_STEP;
    double now = f->last_frame;
    double t = now - (f->target_time - f->sim_time);

    memset(f->controls, 0, sizeof f->controls);
    f->step_menu = g_menu_screen;
    int code, pressed;
    // Events stamped after this step's moment belong to a later step; the
    // frame's last step takes whatever is queued.
    while (f->host->next_event(t < now ? t : -1.0, &code, &pressed))
        dispatch_event(f, code, pressed);

    if (g_binding_capture)
        capture_axis();
    for (ControlInput *row = g_controls; row->binding; row++)
        if (row->binding->axis)
            row->value = frame_axis_value(row->binding, kora_input_read_axis(row->binding->axis));
    for (ControlInput *row = g_controls; row->binding; row++)
        f->controls[row->control] += row->scale * row->value;

    // Waiting for the race state (g_race): offline, an open menu with a local
    // watched rider freezes the race here.
    if (f->camera == CAMERA_EDITOR) {
        // editor_update runs here with the editor. Offline the editor view
        // holds the race; online (with the race-server client) the pause
        // flag is cleared and the step goes on to net_tick.
        return 1;
    }
    // Waiting for the race state too: the watched local bike takes the
    // controls (its setters, with frame_dab_value, frame_clutch_value and
    // frame_shift_value) or the chase and trackside cameras do; then net_tick.
    if (!f->paused && f->camera != CAMERA_NONE) {
        // sim_tick runs here with the simulation tick.
        record_audio_block();
    }
    return 1;
}

// ---- Drawing ----

unsigned char *frame_read_back_rgb(int width, int height)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    unsigned char *pixels = (unsigned char *)malloc((size_t)width * height * 3);
    if (!pixels)
        return nullptr;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    return pixels;
}

int frame_write_video_frame(FILE *out, int width, int height)
{
    unsigned char *pixels = frame_read_back_rgb(width, height);
    if (!pixels)
        return 0;
    size_t row = (size_t)width * 3;
    int ok = fprintf(out, "P6\n%d %d\n255\n", width, height) > 0;
    for (int y = height - 1; ok && y >= 0; y--)
        ok = fwrite(pixels + (size_t)y * row, 1, row, out) == row;
    ok = ok && fflush(out) == 0;
    free(pixels);
    return ok ? 1 : -1;
}

static void correct_camera(FrameState *f)
{
    if (g_track_dir && f->camera == CAMERA_NONE)
        f->camera = CAMERA_RIDER;
    // The watched rider's corrections (local: rider, chase or editor view; no
    // bike: trackside) join here with the race state.
    if (!g_track_dir)
        f->camera = CAMERA_NONE;
}

int frame_draw(FrameState *f)
{
    correct_camera(f);
    KoraFrame *frame = kora_gl_begin_frame(g_window);
    if (!frame)
        return 1;
    int w = frame->width, h = frame->height;
    g_screen_width = w;
    g_screen_height = h;
    if (g_video_mode_opened == VIDEO_MODE_WINDOWED) {
        g_xres = w;
        g_yres = h;
    }
    // Every frame starts from the clear colour, so a capture never shows
    // what an earlier frame left behind.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Here the scene's projection and the camera mode's view go (rider,
    // chase and trackside views through scene_render with the HUD gauges and
    // overlay, editor_draw, or menu_draw_loading without a track).
    // A frame without pixel memory is skipped; a reader that went away
    // stops the recording instead of failing every frame.
    if (g_record_video && !f->paused && f->camera != CAMERA_NONE &&
        frame_write_video_frame(stdout, w, h) < 0) {
        msg_add_line("Video capture failed; recording stopped");
        g_record_video = 0;
    }
    // Then "Paused" in the widget kit's text frame, and menu_draw.
    app_screenshot_capture(w, h);
    if (g_glfinish)
        glFinish();
    return kora_gl_end_frame(g_window);
}

// ---- The loop ----

static void read_pointer(FrameState *f)
{
    g_mouse_x = g_cursor_x_axis ? kora_input_read_axis(g_cursor_x_axis) : 0;
    g_mouse_y = g_cursor_y_axis ? kora_input_read_axis(g_cursor_y_axis) : 0;
    // With a menu open the pointer drags (KEY_CODE_MENU_DRAG) or hit-tests
    // the open screen's items here once the menu screens exist.
    f->frame_mouse_x = g_mouse_x;
    f->frame_mouse_y = g_mouse_y;
    g_menu_latch = 0;
}

void frame_end_pass(FrameState *f)
{
    // The "--warp" restart (frame_leader_laps of the leader, then race_setup
    // with the grid moved on) joins here with the race state.
    if (f->camera == CAMERA_NONE)
        return;
    terrain_refresh_step(g_terrain);
    if (g_game_time > g_msg_hide_time && g_msg_visible > 0) {
        g_msg_visible--;
        g_msg_hide_time = g_game_time + MSG_HIDE_STEP;
    }
}

void frame_loop(FrameState *f)
{
    while (!g_quit) {
        if (!frame_draw(f))
            break;
        // engine_sound_update for every rider slot joins here with the engine
        // sound synthesis.
        if (g_audio)
            kora_audio_update(g_audio);
        frame_advance(f);
        read_pointer(f);
        while (frame_step(f)) {
        }
        frame_end_pass(f);
    }
}
