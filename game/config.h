// The settings store: one static option record per user setting, drawn and
// edited by the menus, read and written by the config file "@config", changed
// by the command line and the console. Readers take the current value from
// the record whenever they need it; whoever changes a setting makes the
// follow-up calls (bike update, list rebuild) itself.
#pragma once
#include <cstdint>

#include "assets/mem.h"
#include "game/widget/option.h" // the record kinds and their setters

struct KoraWindow;

// ---- Shared choice lists ----
extern const char *const g_no_yes_choices[2];
constexpr int BIKE_CHOICE_COUNT = 21;
extern const char *const g_bike_choices[BIKE_CHOICE_COUNT];
// The graphics file prefix of each entry of g_bike_choices.
extern const char *const g_bike_graphics_prefixes[BIKE_CHOICE_COUNT];
// Old bike names and the models they stand for, exact match: applied to a
// saved "bike" and to every bike name before a bike is made.
constexpr int BIKE_ALIAS_COUNT = 4;
extern const char *const g_bike_aliases[BIKE_ALIAS_COUNT][2];
constexpr int GRID_CHOICE_COUNT = 5;
extern const char *const g_grid_choices[GRID_CHOICE_COUNT];
constexpr int GRID_SLOTS = 40;
// What race set-up puts in each start slot; the gate choices are the first five.
enum GridCode {
    GRID_EMPTY = 0,
    GRID_HUMAN = 1,
    GRID_ROBOT = 2,
    GRID_ROBOT_TWO_STROKE = 3,
    GRID_ROBOT_FOUR_STROKE = 4,
    GRID_NETWORK = 5,
    GRID_ROBOT_NUMBER = 1000 // + plate number: that robot
};

// ---- New Race ----
extern OptionChoice g_opt_record;  // "record", No/Yes
extern OptionChoice g_opt_skill;   // "skill", Novice/Amateur/Expert
extern OptionNumber g_opt_minutes; // "minutes", 0..60
extern OptionNumber g_opt_laps;    // "laps", 0..50
extern OptionChoice g_opt_slot[GRID_SLOTS]; // "slot00".."slot39": Gate 1..40, index = grid code
extern OptionChoice g_opt_track;   // no key; choices are the track long names

// ---- Time Trial ----
extern OptionNumber g_opt_ghost_fade_distance;
extern OptionChoice g_opt_time_trial_abort;

// ---- Playback Race ----
extern OptionChoice g_opt_playback_mode; // Playback Only / Race Against

// ---- Bike Setup ----
extern OptionChoice g_opt_bike;
extern OptionText g_opt_name;   // 63 characters, insert mode
extern OptionText g_opt_number; // 3 characters, overwrite mode
extern OptionChoice g_opt_rider_texture; // "Riding Gear"
extern OptionChoice g_opt_head_texture;  // "Helmet"
extern OptionChoice g_opt_bike_texture;  // "Bike Graphics"
extern OptionChoice g_opt_wheel_texture; // "Wheel Graphics"
extern OptionNumber g_opt_stability;
extern OptionNumber g_opt_auto_clutch_rpms;
extern OptionNumber g_opt_brake_torque;
extern OptionNumber g_opt_rear_brake_torque;
extern OptionNumber g_opt_max_dab_speed; // mph
extern OptionChoice g_opt_arcade;
extern OptionChoice g_opt_front_brake; // Normal/Antilock
extern OptionChoice g_opt_rear_brake;  // Normal/Antilock
extern OptionChoice g_opt_stop_wheelies; // No/Yes/Front Only
extern OptionChoice g_opt_auto_shift;
extern OptionChoice g_opt_auto_dab;
extern OptionChoice g_opt_sticky_dab;
extern OptionChoice g_opt_reverse_steering;
extern OptionChoice g_opt_lean_indicator;

// ---- Suspension and Gearing ----
extern OptionNumber g_opt_fork_compression_adjustment;
extern OptionNumber g_opt_fork_rebound_adjustment;
extern OptionNumber g_opt_fork_spring_rate_adjustment;
extern OptionNumber g_opt_fork_preload_adjustment;
extern OptionNumber g_opt_fork_oil_level_adjustment;
extern OptionNumber g_opt_shock_compression_adjustment;
extern OptionNumber g_opt_shock_rebound_adjustment;
extern OptionNumber g_opt_shock_spring_rate_adjustment;
extern OptionNumber g_opt_shock_preload_adjustment;
extern OptionNumber g_opt_front_sprocket_adjustment; // -2..2
extern OptionNumber g_opt_rear_sprocket_adjustment;  // -2..2
extern OptionNumber g_opt_rider_yspring;
extern OptionNumber g_opt_rider_ydamping;
extern OptionNumber g_opt_rider_zspring;
extern OptionNumber g_opt_rider_zdamping;
extern OptionNumber g_opt_rider_mass_distribution; // 0.33..0.5

// ---- Advanced Stability Setup (also set from "Stability" by the preset) ----
extern OptionNumber g_opt_leveling;
extern OptionNumber g_opt_roll_damping;
extern OptionNumber g_opt_roll_limit_angle; // degrees
extern OptionNumber g_opt_roll_limit_factor;
extern OptionNumber g_opt_steering_damping;
extern OptionNumber g_opt_steering_strength;
extern OptionNumber g_opt_max_steering_force;
extern OptionNumber g_opt_direct_steering;
extern OptionNumber g_opt_slow_damping_speed;
extern OptionNumber g_opt_slow_damping_factor;
extern OptionNumber g_opt_land_damping_falloff;
extern OptionNumber g_opt_land_damping_factor;

// ---- Graphics/Sound Setup ----
extern OptionChoice g_opt_video_mode; // rebuilt by start-up from the display modes
extern OptionChoice g_opt_hide_rider;
extern OptionChoice g_opt_rigid_camera;
extern OptionNumber g_opt_fov; // degrees
extern OptionNumber g_opt_first_person_height;
extern OptionNumber g_opt_first_person_angle;
extern OptionNumber g_opt_volume;

// ---- Advanced Graphics Setup ----
extern OptionNumber g_opt_ground_detail;
extern OptionNumber g_opt_ground_texture_detail;
extern OptionChoice g_opt_ground_texture_dim; // 32x32 .. 1024x1024
extern OptionChoice g_opt_ground_mipmaps;
extern OptionChoice g_opt_render_texture; // Software, Hardware/Copy, Hardware/Direct
extern OptionChoice g_opt_use_shader;
extern OptionNumber g_opt_model_detail;
extern OptionNumber g_opt_model_texture_detail;
extern OptionNumber g_opt_roost_density;
extern OptionChoice g_opt_lens_flare;
// Legacy "use_fbo": read from old config files, no menu item, never written.
extern OptionChoice g_opt_use_fbo;

// ---- Multiplayer ----
extern OptionText g_opt_server_name; // 127 characters, insert mode

// ---- Customize Controls, in screen order ----
enum BindingIndex {
    BIND_THROTTLE, BIND_FRONT_BRAKE, BIND_REAR_BRAKE, BIND_LEFT, BIND_RIGHT,
    BIND_CLUTCH, BIND_UPSHIFT, BIND_DOWNSHIFT, BIND_DAB, BIND_BACK_UP,
    BIND_LEAN_FORWARD, BIND_LEAN_BACKWARD, BIND_PAUSE, BIND_STEP, BIND_REWIND,
    BIND_SKIP, BIND_PREV, BIND_NEXT, BIND_CONSOLE, BIND_SCREENSHOT,
    BINDING_COUNT
};
extern KeyBinding g_key_bindings[BINDING_COUNT];
// The config key of each binding ("throttle_key" ...).
extern const char *const g_binding_keys[BINDING_COUNT];

// ---- Config-only values ----
extern int g_xres, g_yres; // windowed size
extern int g_draw_fps, g_draw_time, g_draw_ping, g_spy;
extern int g_billboard_optimize_lookahead;
constexpr int SERVER_HISTORY = 16;
constexpr int SERVER_NAME_MAX = 127;
extern char g_net_server_history[SERVER_HISTORY][SERVER_NAME_MAX + 1];
// For the command line and the window's resize.
void config_set_window_size(int width, int height);
void config_set_draw_fps(int on);
void config_set_draw_time(int on);
void config_set_draw_ping(int on);
// For the console: spy mode, and the billboard look-ahead held to
// 0..BILLBOARD_LOOKAHEAD_MAX.
constexpr int BILLBOARD_LOOKAHEAD_MAX = 64;
void config_set_spy(int on);
void config_set_billboard_lookahead(int n);
// Empties the server history.
void config_clear_server_history();

// ---- Graphics choice lists built from the data files ----
// Beside each choice list, the data-file names race set-up loads: entry 0 is
// NULL ("default", the bike's own look), the others "@" + data-file name.
// Both arrays hold const char * elements.
extern GrowArray g_rider_texture_files, g_rider_texture_names;
extern GrowArray g_head_texture_files, g_head_texture_names;
extern GrowArray g_bike_texture_files, g_bike_texture_names;
extern GrowArray g_wheel_texture_files, g_wheel_texture_names;

// ---- Setting from text ----
// Reads a number as "%f" (single precision, C locale, leading blanks, a
// trailing rest ignored); 0 when no number is read or it is not finite.
// end, when given, receives the first character after the number.
int config_parse_float(const char *text, float *out, const char **end = nullptr);
// Reads a decimal integer as "%d"; 0 when none is read or it overflows.
int config_parse_int(const char *text, int *out);

// Sets a binding from its config form: "(min,max)axis" or "[(k)]key".
int config_parse_binding(KeyBinding *binding, const char *value);
// A captured key (its name interned) or axis (the binding takes the open
// handle and the range) becomes the binding; the binding's own axis is
// closed unless it is the one taken.
void config_bind_key(KeyBinding *binding, const char *key_name, int key_code);
void config_bind_axis(KeyBinding *binding, const char *axis_name, AxisHandle *axis,
                      float range_min, float range_max);
// Start-up: every binding's key name looked up (-1 and a log line when
// unknown) and its axis opened. Shutdown: every binding's axis closed.
void config_open_bindings(KoraWindow *window);
void config_close_bindings();

// Points a choice at a list of count texts; an index outside it becomes 0.
void config_set_choice_list(OptionChoice *choice, const char *const *texts, int count);

// Rebuilds a graphics choice list and its file list from the data-file
// names "<prefix>*.png" (not "_norm.png" or "_spec.png").
void menu_list_graphics_variants(GrowArray *files, GrowArray *names, const char *prefix);
// Builds the four graphics lists and points their choice records at them.
void config_build_graphics_lists();
// Rebuilds "Bike Graphics" for the current bike and selects "default".
void config_rebuild_bike_graphics();
// The graphics prefix of the current "Bike" choice.
const char *config_bike_graphics_prefix();

// The stability preset: "Stability" turned into the twelve stability settings.
void config_apply_stability(int stability);

// Reads "@config" (a missing file leaves every default, silently).
void config_read();
// Writes "@config" through a temporary file; returns 1 when written.
int config_write();
// Parses one config line (key=value, any CR/LF already removed).
void config_apply_line(const char *line);

// Derives the runtime settings that follow the settings (ground and model
// detail, texture levels, roost density); the command line then overrides them.
void config_derive_runtime();

// Puts every setting back to its built-in default (tests and start-up).
void config_reset_defaults();
