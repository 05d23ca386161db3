#include "game/frame.h"

#include <GL/gl.h>
#include <cmath>
#include <cstring>

#include "assets/font.h"
#include "assets/msg.h"
#include "editor/editor.h"
#include "game/app.h"
#include "game/camera.h"
#include "game/capture.h"
#include "game/cmdline.h"
#include "game/config.h"
#include "game/console.h"
#include "game/demo.h"
#include "game/hud.h"
#include "game/net.h"
#include "game/race.h"
#include "game/race_setup.h"
#include "game/scene.h"
#include "game/tick.h"
#include "game/menu.h"
#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/gl.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/window.h"
#include "sim/bike.h"
#include "sim/bike_controls.h"
#include "sim/collide.h"
#include "sim/engine_synth.h"
#include "sim/world.h"
#include "terrain/gates.h"
#include "terrain/mesh.h"
#include "terrain/terrain.h"
#include "terrain/track_files.h"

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

volatile sig_atomic_t g_quit;
int g_watched_slot;
int g_menu_screen = -1, g_menu_item, g_menu_latch;
AxisHandle *g_cursor_x_axis, *g_cursor_y_axis;

KeyBinding *g_binding_capture;
GrowArray g_capture_axis_names;
GrowArray g_capture_axes;

int g_frame_hist[FRAME_HIST_BUCKETS];
double g_frame_advance_min = 1.0, g_frame_advance_max = 0.0;

FrameState g_frame;

void frame_request_quit()
{
    g_quit = 1;
}

void frame_watch_slot(int slot)
{
    g_watched_slot = slot;
}

// ---- Inputs ----

void frame_reset_controls()
{
    memcpy(g_controls, g_control_table, sizeof g_controls);
}

void frame_bind_inputs()
{
    g_cursor_x_axis = kora_input_open_axis(g_window, "cursor-x");
    g_cursor_y_axis = kora_input_open_axis(g_window, "cursor-y");
    config_open_bindings(g_window);
    for (ControlInput *row = g_controls; row->binding; row++)
        row->value = 0;
    ui_bind_menu_keys(g_window);
}

void frame_unbind_inputs()
{
    kora_input_close_axis(g_cursor_x_axis);
    kora_input_close_axis(g_cursor_y_axis);
    g_cursor_x_axis = g_cursor_y_axis = nullptr;
    config_close_bindings();
}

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

void frame_clear_hist()
{
    memset(g_frame_hist, 0, sizeof g_frame_hist);
}

static int hist_bucket(double dt)
{
    for (int b = 0; b < FRAME_HIST_BUCKETS - 1; b++)
        if (dt < std::ldexp(SIM_STEP, b))
            return b;
    return FRAME_HIST_BUCKETS - 1;
}

// A socket to a race server is open.
static int online()
{
    return g_net_socket != -1;
}

double frame_advance(FrameState *f)
{
    const FrameHost *h = f->host;
    double now = h->now();
    double dt = now - f->last_frame;
    g_frame_hist[hist_bucket(dt)]++;

    if (!online() && g_lock_fps > 0) {
        // A film frame rate: real time is waited for, the game sees exactly 1/F.
        double period = 1.0 / g_lock_fps;
        h->sleep(period - (now - f->last_frame));
        now = h->now();
        dt = period;
    } else if (!online() && g_warp) {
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
    // Online the game's clock is drawn toward the server's.
    if (online())
        dt = net_stretch_advance(dt);
    f->target_time += dt;
    msg_advance_clock(dt);
    f->last_frame = now;
    return dt;
}

void frame_reset_advance_range()
{
    g_frame_advance_min = 1.0;
    g_frame_advance_max = 0.0;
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

// ---- The watched rider ----

static Bike *watched_bike()
{
    return g_watched_slot >= 0 && g_watched_slot < RACE_SLOTS ? g_race.riders[g_watched_slot]
                                                               : nullptr;
}

static int watched_is_local()
{
    return g_watched_slot >= 0 && g_watched_slot < RACE_SLOTS &&
           g_race.driver[g_watched_slot] == DRIVER_LOCAL;
}

// Previous (-1) or Next Bike (+1): one place along the race order; a slot
// not in it counts as after the last place. Only a rider this player does
// not drive may be left, unless it only watches or spies.
static void watch_along_order(int step)
{
    if (!g_race.order_count)
        return;
    int place = g_race.order_count;
    for (int i = 0; i < g_race.order_count; i++)
        if (g_race.order[i].slot == g_watched_slot)
            place = i;
    place += step;
    place = place < 0 ? 0 : place >= g_race.order_count ? g_race.order_count - 1 : place;
    if (!watched_is_local() || (online() && g_net_grid_slot == NET_NONE) || g_spy)
        frame_watch_slot(g_race.order[place].slot);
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
        if (const char *name = kora_input_key_name(g_window, code))
            config_bind_key(b, name, code);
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
    config_bind_axis(b, name, *slot, best_value > 0 ? 0.0625f : -0.0625f,
                     best_value > 0 ? 0.9375f : -0.9375f);
    *slot = nullptr; // now the binding's, not closed with the watch list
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
        // With no menu open Esc opens the main menu (menu_handle_key: with
        // the menu screens). With one open it closes it and the press goes on
        // to the game keys.
        if (g_menu_screen >= 0) {
            g_menu_screen = -1;
            g_menu_item = 0;
        }
    }
    if (g_menu_screen >= 0) {
        // The open screen takes the press (menu_handle_key: with the menu
        // screens); nothing else sees the event.
        if (pressed && g_menu_screen == SCREEN_CONSOLE && !g_menu_latch)
            console_handle_key(code);
        if (!g_track_dir)
            f->camera = CAMERA_NONE;
        return;
    }
    if (pressed && f->camera != CAMERA_EDITOR && binding_is(BIND_CONSOLE, code))
        console_open();
    if (f->camera == CAMERA_NONE)
        return;
    // In the editor view the editor has the first look at every event.
    if (f->camera == CAMERA_EDITOR && editor_input(code, pressed))
        return;
    if (!pressed)
        return;
    if (binding_is(BIND_PAUSE, code) && !g_net_server)
        f->paused = !f->paused;
    if (binding_is(BIND_STEP, code) && f->paused)
        sim_tick();
    if (code == 9)
        frame_switch_camera(f);
    if (binding_is(BIND_REWIND, code))
        demo_seek(-1.0);
    if (binding_is(BIND_SKIP, code))
        demo_seek(1.0);
    if (binding_is(BIND_PREV, code))
        watch_along_order(-1);
    if (binding_is(BIND_NEXT, code))
        watch_along_order(1);
    if (binding_is(BIND_SCREENSHOT, code) && f->camera != CAMERA_EDITOR)
        capture_request_screenshot();
}

// ---- One step ----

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

    // Offline, an open menu freezes the player's own race.
    if (!online() && g_menu_screen >= 0 && watched_is_local())
        return 1;
    if (f->camera == CAMERA_EDITOR) {
        editor_update();
        // Offline the editor view holds the race; online it runs on.
        if (!online())
            return 1;
    } else if (g_menu_screen < 0 && f->camera != CAMERA_NONE) {
        if (watched_is_local()) {
            if (g_time_trial && g_opt_time_trial_abort.index && f->controls[CTRL_BACK_UP] > 0.5f)
                race_time_trial_reset();
            if (Bike *b = watched_bike())
                frame_controls_to_bike(f, b);
        } else if (f->camera == CAMERA_CHASE) {
            camera_chase_controls(f->controls);
        } else if (f->camera == CAMERA_TRACKSIDE) {
            camera_trackside_step(f->controls, watched_bike(), f->paused);
        }
    }
    // An online race never pauses.
    if (online())
        f->paused = 0;
    net_tick();
    if (!g_track_dir)
        f->camera = CAMERA_NONE;
    if (!f->paused && f->camera != CAMERA_NONE && (!online() || g_net_server_tick > 0)) {
        sim_tick();
        capture_audio_block();
    }
    return 1;
}

void frame_controls_to_bike(FrameState *f, Bike *b)
{
    const float *c = f->controls;
    bike_set_steer(b, g_opt_reverse_steering.index ? -c[CTRL_STEER] : c[CTRL_STEER]);
    bike_set_front_brake(b, c[CTRL_FRONT_BRAKE]);
    bike_set_rear_brake(b, c[CTRL_REAR_BRAKE]);
    bike_set_throttle(b, c[CTRL_THROTTLE]);
    bike_set_dab(b, frame_dab_value(f, c[CTRL_DAB], g_opt_sticky_dab.index));
    bike_set_back_up(b, c[CTRL_BACK_UP]);
    bike_set_lean(b, c[CTRL_LEAN]);
    bike_set_clutch(b, frame_clutch_value(bike_get_clutch(b), c[CTRL_CLUTCH]));
    bike_shift(b, frame_shift_value(c[CTRL_SHIFT]));
}

// ---- Drawing ----

// ---- Camera modes ----

CameraMode frame_tab_camera(CameraMode mode, int editor)
{
    switch (mode) {
    case CAMERA_RIDER:
        return editor ? CAMERA_EDITOR : CAMERA_CHASE;
    case CAMERA_EDITOR:
        return CAMERA_CHASE;
    case CAMERA_CHASE:
        return CAMERA_TRACKSIDE;
    case CAMERA_NONE:
        return CAMERA_NONE;
    default:
        return CAMERA_RIDER;
    }
}

void frame_lift_bikes_clear()
{
    for (Bike *b : g_race.riders) {
        if (!b)
            continue;
        bike_translate(b, 0, 0.125f, 0);
        // Bounded like the placing at the start: a bike buried deeper than
        // that stays where the last step left it.
        for (int i = 0; i < RACE_LIFT_TRIES && bike_collide_terrain(b); i++) {
            bike_translate(b, 0, 0.25f, 0);
            dJointGroupEmpty(g_contact_group);
        }
        bike_translate(b, 0, -0.125f, 0);
    }
    if (g_contact_group)
        dJointGroupEmpty(g_contact_group);
}

void frame_leave_editor()
{
    terrain_refresh_all(g_terrain);
    frame_lift_bikes_clear();
}

void frame_switch_camera(FrameState *f)
{
    CameraMode next = frame_tab_camera(f->camera, g_editor_enabled && editor_active());
    if (f->camera == CAMERA_EDITOR && next != CAMERA_EDITOR)
        frame_leave_editor();
    f->camera = next;
}

static void correct_camera(FrameState *f)
{
    if (g_track_dir && f->camera == CAMERA_NONE)
        f->camera = CAMERA_RIDER;
    // A track load that refused the editor leaves no editor view.
    if (f->camera == CAMERA_EDITOR && !editor_active())
        f->camera = CAMERA_RIDER;
    // The player's own rider is seen from the saddle, the chase camera or the
    // editor, never from the trackside.
    if (watched_is_local() && f->camera != CAMERA_EDITOR && f->camera != CAMERA_RIDER &&
        f->camera != CAMERA_CHASE)
        f->camera = CAMERA_RIDER;
    if (!watched_bike())
        f->camera = CAMERA_TRACKSIDE;
    if (!g_track_dir)
        f->camera = CAMERA_NONE;
}

void frame_draw_view(FrameState *f, int w, int h)
{
    correct_camera(f);
    // A window of no area has no picture to draw.
    if (!scene_set_projection(w, h))
        return;
    Bike *b = watched_bike();
    int gauges = 0;
    switch (f->camera) {
    case CAMERA_RIDER:
        camera_render_onboard(b, g_watched_slot);
        gauges = 1;
        break;
    case CAMERA_CHASE:
        camera_render_chase(b, watched_is_local());
        gauges = 1;
        break;
    case CAMERA_TRACKSIDE:
        camera_render_trackside();
        break;
    case CAMERA_EDITOR:
        editor_draw();
        break;
    case CAMERA_NONE:
        menu_draw_loading("");
        break;
    }
    if (g_hidden_hud)
        return;
    if (gauges)
        hud_draw_gauges(g_watched_slot);
    hud_draw_overlay(g_watched_slot);
}

int frame_draw(FrameState *f)
{
    correct_camera(f);
    KoraFrame *frame = kora_gl_begin_frame(g_window);
    if (!frame)
        return 1;
    int w = frame->width, h = frame->height;
    ui_set_screen_size(w, h);
    if (g_video_mode_opened == VIDEO_MODE_WINDOWED)
        config_set_window_size(w, h);
    // Every frame starts from the clear colour, so a capture never shows
    // what an earlier frame left behind.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    frame_draw_view(f, w, h);
    if (!f->paused && f->camera != CAMERA_NONE)
        capture_video_frame(w, h);
    if (f->paused && !g_hidden_pause) {
        ui_begin_text_frame(30);
        glTranslatef(0, -1, 0);
        font_draw_text_centred_shadow(1, 1, 1, 1, 0, w * 30.0f / h, "Paused");
        ui_end_frame();
    }
    // A rider without a place on the grid rides through the others.
    if (online() && watched_is_local() && g_net_grid_slot == NET_NONE) {
        ui_begin_text_frame(30);
        glTranslatef(0, -28, 0);
        font_draw_text_centred_shadow(1, 1, 1, 1, 0, w * 30.0f / h,
                                      "Warmup mode - collisions disabled");
        ui_end_frame();
    }
    menu_draw();
    capture_screenshot(w, h);
    if (g_glfinish)
        glFinish();
    return kora_gl_end_frame(g_window);
}

// ---- The loop ----

static void read_pointer(FrameState *f)
{
    ui_set_pointer(g_cursor_x_axis ? kora_input_read_axis(g_cursor_x_axis) : 0,
                   g_cursor_y_axis ? kora_input_read_axis(g_cursor_y_axis) : 0);
    // With a menu open the pointer drags (KEY_CODE_MENU_DRAG) or hit-tests
    // the open screen's items: with the menu screens.
    f->frame_mouse_x = g_mouse_x;
    f->frame_mouse_y = g_mouse_y;
    g_menu_latch = 0;
}

void frame_end_pass(FrameState *f)
{
    if (f->camera == CAMERA_NONE)
        return;
    // "--warp" races on and on: once the leader is through the final lap the
    // grid moves one slot on and the next race starts.
    if (g_warp && !online() && g_race.order_count > 0 &&
        frame_leader_laps(g_race.order[0].gates, g_gates.first_lap_count,
                          g_gates.normal_lap_count) >= g_race.final_lap) {
        race_rotate_grid(1);
        race_setup(g_grid, 0, g_opt_record.index, (int)(g_opt_minutes.value * 60 / SIM_STEP),
                   (int)g_opt_laps.value, g_opt_skill.index);
    }
    terrain_refresh_step(g_terrain);
    msg_age();
}

// Every rider's engine heard, quieter behind a menu and silent over the
// player's own frozen race, a pause or the editor.
static void engine_sounds(const FrameState *f)
{
    float gain = 1;
    if (f->paused || f->camera == CAMERA_EDITOR)
        gain = 0;
    else if (g_menu_screen >= 0)
        gain = watched_is_local() ? 0 : 0.25f;
    float volume = (float)(g_opt_volume.value * gain * 0.1);
    for (int slot = 0; slot < RACE_SLOTS; slot++)
        if (g_race.riders[slot] && g_engine_synths[slot].stream)
            engine_sound_update(g_race.riders[slot], &g_engine_synths[slot], slot, volume);
    kora_audio_update(g_audio);
}

void frame_loop(FrameState *f)
{
    while (!g_quit) {
        if (!frame_draw(f))
            break;
        if (g_audio)
            engine_sounds(f);
        frame_advance(f);
        read_pointer(f);
        while (frame_step(f)) {
        }
        frame_end_pass(f);
    }
}
