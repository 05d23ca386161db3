/*
 * Holds the player's settings with their starting values and moves them between memory and the
 * "@config" text file. One table, CONFIG_ENTRIES, ties file keys to settings; config_read and
 * config_write both go through it, and a copy taken with its help before main lets
 * config_reset_defaults restore the starting values. The steps build on each other: defaults,
 * graphics lists, config_read, then config_derive_runtime, since a graphics name can be matched
 * only once its list holds it, and the derived values depend on what was read.
 */
#include "game/config.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assets/catalog.h"
#include "assets/file.h"
#include "assets/mem.h"
#include "terrain/statue.h"
#include "assets/model.h"
#include "assets/tex.h"
#include "platform/input.h"
#include "platform/log.h"
#include "sim/bike_settings.h"
#include "sim/roost.h"
#include "terrain/terrain.h"

// ---- Choice lists ----

const char *const g_no_yes_choices[2] = {"No", "Yes"};
const char *const g_grid_choices[GRID_CHOICE_COUNT] = {
    "Empty", "Human", "Robot", "Robot (2 stroke)", "Robot (4 stroke)"};
// g_bike_graphics_prefixes runs parallel to this list, so a bike added or moved here must be added
// or moved there. The config stores the text, not the index, so reordering does not disturb a
// saved config, but renaming an entry does unless g_bike_aliases gets a row for the earlier name.
const char *const g_bike_choices[BIKE_CHOICE_COUNT] = {
    "crf250(2009)", "kx250f(2009)", "rmz250(2009)", "yz250f(2009)",
    "crf250(2008)", "kx250f(2008)", "rmz250(2008)", "yz250f(2008)",
    "crf250(2007)", "kx250f(2007)", "rmz250(2007)", "yz250f(2007)",
    "yz250f_se(2006)", "cr125", "kx125", "rm125", "yz125",
    "rs50cr", "rs50kx", "rs50rm", "rs50yz"};
// Model years share one set of graphics, and the rs50 bikes use those of a 125: "rs50cr" at index
// 17 gives "cr125-".
const char *const g_bike_graphics_prefixes[BIKE_CHOICE_COUNT] = {
    "crf250-", "kx250f-", "rmz250-", "yz250f-",
    "crf250-", "kx250f-", "rmz250-", "yz250f-",
    "crf250-", "kx250f-", "rmz250-", "yz250f-",
    "yz250f_se-", "cr125-", "kx125-", "rm125-", "yz125-",
    "cr125-", "kx125-", "rm125-", "yz125-"};

static const char *const SKILL_CHOICES[] = {"Novice", "Amateur", "Expert"};
static const char *const PLAYBACK_CHOICES[] = {"Playback Only", "Race Against"};
static const char *const BRAKE_CHOICES[] = {"Normal", "Antilock"};
static const char *const STOP_WHEELIES_CHOICES[] = {"No", "Yes", "Front Only"};
// config_derive_runtime turns the index into a size with 32 << index, so index 2 is 128. The
// entries must keep doubling from 32, and the upper limit of 5 there must grow with the list.
static const char *const TEXTURE_DIM_CHOICES[] = {
    "32x32", "64x64", "128x128", "256x256", "512x512", "1024x1024"};
static const char *const RENDER_CHOICES[] = {"Software", "Hardware/Copy", "Hardware/Direct"};
// Start-up replaces these with the display modes; its list begins the same way.
static const char *const VIDEO_MODE_CHOICES[] = {"Default Fullscreen", "Windowed"};
// Until the data files are scanned, a graphics list holds only the built-in look.
static const char *const DEFAULT_GRAPHICS_CHOICES[] = {"default"};

const char *const g_bike_aliases[BIKE_ALIAS_COUNT][2] = {
    {"crf250", "crf250(2008)"}, {"kx250f", "kx250f(2008)"},
    {"rmz250", "rmz250(2008)"}, {"yz250f", "yz250f(2008)"}};

// N is deduced from the array, so the count cannot drift from the list. Being constexpr, this and
// the helpers below let the settings get their values without running code, before the s_defaults
// constructor reads them.
template <int N>
static constexpr OptionChoice choice(const char *label, const char *const (&list)[N], int index)
{
    return {label, list, N, index, UI_RECT_EMPTY};
}

static constexpr OptionChoice no_yes(const char *label, int index)
{
    return choice(label, g_no_yes_choices, index);
}

static constexpr OptionNumber number(const char *label, double value, double step,
                                     double min, double max)
{
    return {label, value, step, min, max, UI_RECT_EMPTY, 0, 0};
}

static constexpr KeyBinding binding(const char *label, const char *key_name)
{
    return {label, key_name, 0, nullptr, nullptr, 0.0f, 1.0f, UI_RECT_EMPTY};
}

// ---- New Race ----
OptionChoice g_opt_record = no_yes("Record Demo", 0);
OptionChoice g_opt_skill = choice("Robot Skill", SKILL_CHOICES, 0);
OptionNumber g_opt_minutes = number("Minutes", 0, 1, 0, 60);
OptionNumber g_opt_laps = number("Laps", 5, 1, 0, 50);

// A macro because #n pastes the gate number into the label literal. Gates count from 1 while
// g_opt_slot and the config keys count from 0: gate 20 is g_opt_slot[19] and "slot19". The codes
// index g_grid_choices, so the starting grid is a human at gate 20 with robots at 18, 19, 21, 22
// and 23.
#define GATE(n, code) {"Gate " #n, g_grid_choices, GRID_CHOICE_COUNT, code, UI_RECT_EMPTY}
OptionChoice g_opt_slot[GRID_SLOTS] = {
    GATE(1, 0), GATE(2, 0), GATE(3, 0), GATE(4, 0), GATE(5, 0),
    GATE(6, 0), GATE(7, 0), GATE(8, 0), GATE(9, 0), GATE(10, 0),
    GATE(11, 0), GATE(12, 0), GATE(13, 0), GATE(14, 0), GATE(15, 0),
    GATE(16, 0), GATE(17, 0), GATE(18, 2), GATE(19, 2), GATE(20, 1),
    GATE(21, 2), GATE(22, 2), GATE(23, 2), GATE(24, 0), GATE(25, 0),
    GATE(26, 0), GATE(27, 0), GATE(28, 0), GATE(29, 0), GATE(30, 0),
    GATE(31, 0), GATE(32, 0), GATE(33, 0), GATE(34, 0), GATE(35, 0),
    GATE(36, 0), GATE(37, 0), GATE(38, 0), GATE(39, 0), GATE(40, 0)};
#undef GATE

OptionChoice g_opt_track = {"Track", nullptr, 0, 0, UI_RECT_EMPTY};

// ---- Time Trial ----
OptionNumber g_opt_ghost_fade_distance = number("Ghost Fade Distance", 10, 1, 0, 40);
OptionChoice g_opt_time_trial_abort = no_yes("Backing Up Aborts Attempt", 1);

// ---- Playback Race ----
OptionChoice g_opt_playback_mode = choice("Playback Mode", PLAYBACK_CHOICES, 0);

// ---- Bike Setup ----
static char s_name_buffer[64] = "Dunrider";
static char s_number_buffer[4] = "999";
static char s_server_name_buffer[SERVER_NAME_MAX + 1] = "localhost";

OptionChoice g_opt_bike = choice("Bike", g_bike_choices, 0);
OptionText g_opt_name = {"Name", 63, s_name_buffer, 0, 1, UI_RECT_EMPTY};
OptionText g_opt_number = {"Number", 3, s_number_buffer, 0, 0, UI_RECT_EMPTY};
OptionChoice g_opt_rider_texture = choice("Riding Gear", DEFAULT_GRAPHICS_CHOICES, 0);
OptionChoice g_opt_head_texture = choice("Helmet", DEFAULT_GRAPHICS_CHOICES, 0);
OptionChoice g_opt_bike_texture = choice("Bike Graphics", DEFAULT_GRAPHICS_CHOICES, 0);
OptionChoice g_opt_wheel_texture = choice("Wheel Graphics", DEFAULT_GRAPHICS_CHOICES, 0);
OptionNumber g_opt_stability = number("Stability", 100, 1, 0, 100);
OptionNumber g_opt_auto_clutch_rpms = number("Auto Clutch RPMs", 5000, 100, 0, 5000);
OptionNumber g_opt_brake_torque = number("Braking Torque (Front)", 250, 10, 0, 500);
OptionNumber g_opt_rear_brake_torque = number("Braking Torque (Rear)", 250, 10, 0, 500);
OptionNumber g_opt_max_dab_speed = number("Max Dab Speed (MPH)", 20, 1, 10, 20);
OptionChoice g_opt_arcade = no_yes("Arcade Physics", 1);
OptionChoice g_opt_front_brake = choice("Front Brake", BRAKE_CHOICES, 1);
OptionChoice g_opt_rear_brake = choice("Rear Brake", BRAKE_CHOICES, 0);
OptionChoice g_opt_stop_wheelies = choice("Stop Wheelies", STOP_WHEELIES_CHOICES, 0);
OptionChoice g_opt_auto_shift = no_yes("Automatic Shifting", 1);
OptionChoice g_opt_auto_dab = no_yes("Dab When Stopped", 1);
OptionChoice g_opt_sticky_dab = no_yes("Sticky Sit/Dab", 0);
OptionChoice g_opt_reverse_steering = no_yes("Reversed Steering", 1);
OptionChoice g_opt_lean_indicator = no_yes("Lean Indicator", 1);

// ---- Suspension and Gearing ----
OptionNumber g_opt_fork_compression_adjustment = number("Fork Compression Damping", 50, 1, 0, 100);
OptionNumber g_opt_fork_rebound_adjustment = number("Fork Rebound Damping", 50, 1, 0, 100);
OptionNumber g_opt_fork_spring_rate_adjustment = number("Fork Spring Rate", 50, 1, 0, 100);
OptionNumber g_opt_fork_preload_adjustment = number("Fork Preload", 50, 1, 0, 100);
OptionNumber g_opt_fork_oil_level_adjustment = number("Fork Oil Level", 50, 1, 0, 100);
OptionNumber g_opt_shock_compression_adjustment = number("Shock Compression Damping", 50, 1, 0, 100);
OptionNumber g_opt_shock_rebound_adjustment = number("Shock Rebound Damping", 50, 1, 0, 100);
OptionNumber g_opt_shock_spring_rate_adjustment = number("Shock Spring Rate", 50, 1, 0, 100);
OptionNumber g_opt_shock_preload_adjustment = number("Shock Preload", 50, 1, 0, 100);
OptionNumber g_opt_front_sprocket_adjustment = number("Countershaft Sprocket", 0, 1, -2, 2);
OptionNumber g_opt_rear_sprocket_adjustment = number("Rear Sprocket", 0, 1, -2, 2);
OptionNumber g_opt_rider_yspring = number("Rider Vertical Spring", 50, 1, 0, 100);
OptionNumber g_opt_rider_ydamping = number("Rider Vertical Damping", 50, 1, 0, 100);
OptionNumber g_opt_rider_zspring = number("Rider Forward Spring", 50, 1, 0, 100);
OptionNumber g_opt_rider_zdamping = number("Rider Forward Damping", 50, 1, 0, 100);
OptionNumber g_opt_rider_mass_distribution = number("Rider Mass Distribution", 0.33, 0.01, 0.33, 0.5);

// ---- Advanced Stability Setup ----
OptionNumber g_opt_leveling = number("Leveling", 20, 1, 0, 100);
OptionNumber g_opt_roll_damping = number("Roll Damping", 60, 1, 0, 100);
OptionNumber g_opt_roll_limit_angle = number("Roll Limit Angle", 45, 1, 0, 180);
OptionNumber g_opt_roll_limit_factor = number("Roll Limit Factor", 10, 1, 0, 64);
OptionNumber g_opt_steering_damping = number("Steering Damping", 45, 1, 0, 100);
OptionNumber g_opt_steering_strength = number("Steering Strength", 75, 1, 0, 100);
OptionNumber g_opt_max_steering_force = number("Max Steering Force", 400, 5, 0, 1000);
OptionNumber g_opt_direct_steering = number("Direct Steering", 1, 0.125, 0, 1);
OptionNumber g_opt_slow_damping_speed = number("Slow Damping Speed", 40, 1, 0, 100);
OptionNumber g_opt_slow_damping_factor = number("Slow Damping Factor", 2, 0.25, 1, 10);
OptionNumber g_opt_land_damping_falloff = number("Landing Damping Falloff", 0.25, 0.0625, 0, 0.5);
OptionNumber g_opt_land_damping_factor = number("Landing Damping Factor", 2, 0.25, 1, 3);

// ---- Graphics/Sound Setup ----
OptionChoice g_opt_video_mode = choice("Video Mode", VIDEO_MODE_CHOICES, 0);
OptionChoice g_opt_hide_rider = no_yes("Hide 1st Person Rider", 0);
OptionChoice g_opt_rigid_camera = no_yes("Rigid 3rd person camera", 0);
OptionNumber g_opt_fov = number("Field Of View", 110, 1, 10, 170);
OptionNumber g_opt_first_person_height = number("1st Person Height", 0, 0.03125, 0, 1);
OptionNumber g_opt_first_person_angle = number("1st Person Angle", 0, 1, 0, 40);
OptionNumber g_opt_volume = number("Volume", 10, 1, 0, 10);

// ---- Advanced Graphics Setup ----
OptionNumber g_opt_ground_detail = number("Ground Geometric Detail", 50, 1, 0, 100);
OptionNumber g_opt_ground_texture_detail = number("Ground Texture Levels", 9, 1, 0, 10);
OptionChoice g_opt_ground_texture_dim = choice("Ground Texture Resolution", TEXTURE_DIM_CHOICES, 2);
OptionChoice g_opt_ground_mipmaps = no_yes("Enable Ground Mipmaps", 1);
OptionChoice g_opt_render_texture = choice("Terrain Rendering Method", RENDER_CHOICES, 2);
OptionChoice g_opt_use_shader = no_yes("Use Shader Programs", 1);
OptionNumber g_opt_model_detail = number("Model Geometric Detail", 50, 1, 0, 100);
OptionNumber g_opt_model_texture_detail = number("Model Texture Detail", 9, 1, 0, 10);
OptionNumber g_opt_roost_density = number("Roost Density", 250, 10, 0, 1000);
OptionChoice g_opt_lens_flare = no_yes("Enable Lens Flares", 1);
OptionChoice g_opt_use_fbo = no_yes("Use Framebuffer Objects", 1);

// ---- Multiplayer ----
// The default server is one run on this machine: a built-in remote host name
// would send every new player's traffic to whoever holds that name.
OptionText g_opt_server_name = {"Server", SERVER_NAME_MAX, s_server_name_buffer, 0, 1,
                                UI_RECT_EMPTY};

// ---- Customize Controls ----
KeyBinding g_key_bindings[BINDING_COUNT] = {
    binding("Throttle", "x"),        binding("Front Brake", "c"),
    binding("Rear Brake", "v"),      binding("Left", "left"),
    binding("Right", "right"),       binding("Clutch", "z"),
    binding("Upshift", "up"),        binding("Downshift", "down"),
    binding("Sit/Dab", "right ctrl"), binding("Back up", "b"),
    binding("Lean Forward", "n"),    binding("Lean Backward", "m"),
    binding("Pause", "pause"),       binding("Step", "."),
    binding("Rewind", "\\"),         binding("Skip", "/"),
    binding("Previous Bike", "["),   binding("Next Bike", "]"),
    binding("Chat", "t"),            binding("Screenshot", "s")};
// Parallel to g_key_bindings: index 18, for example, pairs "Chat" with "console_key". An entry
// inserted in one list alone would load and save keys under the wrong control.
const char *const g_binding_keys[BINDING_COUNT] = {
    "throttle_key", "front_brake_key", "rear_brake_key", "left_key", "right_key",
    "clutch_key", "upshift_key", "downshift_key", "dab_key", "back_up_key",
    "lean_forward_key", "lean_backward_key", "pause_key", "step_key", "rewind_key",
    "skip_key", "prev_key", "next_key", "console_key", "screenshot_key"};

// ---- Config-only values ----
int g_xres = 640, g_yres = 480;
int g_draw_fps = 0, g_draw_time = 0, g_draw_ping = 1, g_spy = 0;
int g_billboard_optimize_lookahead = 8;
char g_net_server_history[SERVER_HISTORY][SERVER_NAME_MAX + 1];

void config_set_window_size(int width, int height)
{
    g_xres = width;
    g_yres = height;
}

void config_set_draw_fps(int on)
{
    g_draw_fps = on;
}

void config_set_draw_time(int on)
{
    g_draw_time = on;
}

void config_set_draw_ping(int on)
{
    g_draw_ping = on;
}

void config_set_spy(int on)
{
    g_spy = on;
}

void config_set_billboard_lookahead(int n)
{
    g_billboard_optimize_lookahead = n < 0 ? 0 : n > BILLBOARD_LOOKAHEAD_MAX ? BILLBOARD_LOOKAHEAD_MAX : n;
}

void config_clear_server_history()
{
    memset(g_net_server_history, 0, sizeof g_net_server_history);
}

// Puts address at the front and moves the rest back one place, dropping the oldest. An empty
// address or one equal to the newest changes nothing; an address further down is not looked for
// and may then appear twice. The comparison stops at SERVER_NAME_MAX characters, the length the
// copy is cut to. The move comes before the copy, so address must not point into the history
// itself.
void config_push_server_history(const char *address)
{
    if (!address[0] || !strncmp(address, g_net_server_history[0], SERVER_NAME_MAX))
        return;
    memmove(g_net_server_history[1], g_net_server_history[0],
            sizeof g_net_server_history - sizeof g_net_server_history[0]);
    snprintf(g_net_server_history[0], sizeof g_net_server_history[0], "%s", address);
}

// Parallel pairs: entry i of a names array is the menu text for the file at entry i of its files
// array, so one choice index serves both.
GrowArray g_rider_texture_files, g_rider_texture_names;
GrowArray g_head_texture_files, g_head_texture_names;
GrowArray g_bike_texture_files, g_bike_texture_names;
GrowArray g_wheel_texture_files, g_wheel_texture_names;

// ---- The config file's keys, in the order the writer puts them ----

enum ConfigKind {
    CFG_INT,
    CFG_CHOICE,
    CFG_NUMBER,
    CFG_TEXT,
    CFG_BIKE,      // a choice that rebuilds Bike Graphics
    CFG_STABILITY, // a number that applies the preset
    CFG_SLOTS,     // "slot00".."slot39"
    CFG_HISTORY,   // "server_name_hist00".."server_name_hist15"
    CFG_BINDINGS,  // the twenty "*_key" bindings
    CFG_USE_FBO,   // legacy, read only
    CFG_IGNORED,   // legacy, read only
};

// The setting pointer carries no type: kind tells config_apply_line, config_text and Defaults what
// to cast it to, so the two must agree. A read_only entry is accepted when reading but not
// written.
struct ConfigEntry {
    const char *key;
    ConfigKind kind;
    void *setting;
    int read_only;
};

static constexpr ConfigEntry integer(const char *key, int *value)
{
    return {key, CFG_INT, value, 0};
}
// Overloaded on the record type, so the kind follows from the pointer and cannot disagree with it;
// rows with a special kind are written out by hand in the table.
static constexpr ConfigEntry entry(const char *key, OptionChoice *value)
{
    return {key, CFG_CHOICE, value, 0};
}
static constexpr ConfigEntry entry(const char *key, OptionNumber *value)
{
    return {key, CFG_NUMBER, value, 0};
}
static constexpr ConfigEntry entry(const char *key, OptionText *value)
{
    return {key, CFG_TEXT, value, 0};
}

// A saved file is read back in this order too, and two places depend on it. "bike" comes before
// "bike_texture" because a bike line resets Bike Graphics to "default", and "stability" comes
// before the twelve settings its preset overwrites. "*_key" is a placeholder: for that row
// find_entry compares against g_binding_keys.
static const ConfigEntry CONFIG_ENTRIES[] = {
    integer("xres", &g_xres),
    integer("yres", &g_yres),
    integer("draw_fps", &g_draw_fps),
    integer("draw_time", &g_draw_time),
    integer("draw_ping", &g_draw_ping),
    integer("spy", &g_spy),
    entry("record", &g_opt_record),
    entry("skill", &g_opt_skill),
    entry("minutes", &g_opt_minutes),
    entry("laps", &g_opt_laps),
    {"slot", CFG_SLOTS, g_opt_slot, 0},
    entry("ghost_fade_distance", &g_opt_ghost_fade_distance),
    entry("time_trial_abort", &g_opt_time_trial_abort),
    {"bike", CFG_BIKE, &g_opt_bike, 0},
    entry("name", &g_opt_name),
    entry("number", &g_opt_number),
    entry("rider_texture", &g_opt_rider_texture),
    entry("head_texture", &g_opt_head_texture),
    entry("bike_texture", &g_opt_bike_texture),
    entry("wheel_texture", &g_opt_wheel_texture),
    {"stability", CFG_STABILITY, &g_opt_stability, 0},
    entry("leveling", &g_opt_leveling),
    entry("roll_damping", &g_opt_roll_damping),
    entry("roll_limit_angle", &g_opt_roll_limit_angle),
    entry("roll_limit_factor", &g_opt_roll_limit_factor),
    entry("steering_damping", &g_opt_steering_damping),
    entry("steering_strength", &g_opt_steering_strength),
    entry("max_steering_force", &g_opt_max_steering_force),
    entry("direct_steering", &g_opt_direct_steering),
    entry("slow_damping_speed", &g_opt_slow_damping_speed),
    entry("slow_damping_factor", &g_opt_slow_damping_factor),
    entry("land_damping_falloff", &g_opt_land_damping_falloff),
    entry("land_damping_factor", &g_opt_land_damping_factor),
    entry("arcade", &g_opt_arcade),
    entry("front_brake", &g_opt_front_brake),
    entry("rear_brake", &g_opt_rear_brake),
    entry("stop_wheelies", &g_opt_stop_wheelies),
    entry("auto_shift", &g_opt_auto_shift),
    entry("auto_dab", &g_opt_auto_dab),
    entry("sticky_dab", &g_opt_sticky_dab),
    entry("reverse_steering", &g_opt_reverse_steering),
    entry("lean_indicator", &g_opt_lean_indicator),
    entry("auto_clutch_rpms", &g_opt_auto_clutch_rpms),
    entry("brake_torque", &g_opt_brake_torque),
    entry("rear_brake_torque", &g_opt_rear_brake_torque),
    entry("max_dab_speed", &g_opt_max_dab_speed),
    entry("front_sprocket_adjustment", &g_opt_front_sprocket_adjustment),
    entry("rear_sprocket_adjustment", &g_opt_rear_sprocket_adjustment),
    entry("fork_compression_adjustment", &g_opt_fork_compression_adjustment),
    entry("fork_rebound_adjustment", &g_opt_fork_rebound_adjustment),
    entry("fork_spring_rate_adjustment", &g_opt_fork_spring_rate_adjustment),
    entry("fork_preload_adjustment", &g_opt_fork_preload_adjustment),
    entry("fork_oil_level_adjustment", &g_opt_fork_oil_level_adjustment),
    entry("shock_compression_adjustment", &g_opt_shock_compression_adjustment),
    entry("shock_rebound_adjustment", &g_opt_shock_rebound_adjustment),
    entry("shock_spring_rate_adjustment", &g_opt_shock_spring_rate_adjustment),
    entry("shock_preload_adjustment", &g_opt_shock_preload_adjustment),
    entry("rider_yspring", &g_opt_rider_yspring),
    entry("rider_ydamping", &g_opt_rider_ydamping),
    entry("rider_zspring", &g_opt_rider_zspring),
    entry("rider_zdamping", &g_opt_rider_zdamping),
    entry("rider_mass_distribution", &g_opt_rider_mass_distribution),
    entry("video_mode", &g_opt_video_mode),
    entry("server_name", &g_opt_server_name),
    {"server_name_hist", CFG_HISTORY, g_net_server_history, 0},
    entry("ground_detail", &g_opt_ground_detail),
    entry("ground_texture_detail", &g_opt_ground_texture_detail),
    entry("ground_texture_dim", &g_opt_ground_texture_dim),
    entry("ground_mipmaps", &g_opt_ground_mipmaps),
    entry("render_texture", &g_opt_render_texture),
    entry("use_shader", &g_opt_use_shader),
    entry("roost_density", &g_opt_roost_density),
    entry("lens_flare", &g_opt_lens_flare),
    entry("hide_rider", &g_opt_hide_rider),
    entry("rigid_camera", &g_opt_rigid_camera),
    entry("model_detail", &g_opt_model_detail),
    entry("model_texture_detail", &g_opt_model_texture_detail),
    entry("fov", &g_opt_fov),
    entry("first_person_height", &g_opt_first_person_height),
    entry("first_person_angle", &g_opt_first_person_angle),
    entry("volume", &g_opt_volume),
    entry("playback_mode", &g_opt_playback_mode),
    integer("billboard_optimize_lookahead", &g_billboard_optimize_lookahead),
    {"*_key", CFG_BINDINGS, g_key_bindings, 0},
    {"use_fbo", CFG_USE_FBO, &g_opt_use_fbo, 1},
    {"ground_texture_distance", CFG_IGNORED, nullptr, 1},
};

// The twelve settings the stability preset writes, in its row order.
static OptionNumber *const STABILITY_RECORDS[STABILITY_SETTING_COUNT] = {
    &g_opt_leveling, &g_opt_roll_damping, &g_opt_roll_limit_angle,
    &g_opt_roll_limit_factor, &g_opt_steering_damping, &g_opt_steering_strength,
    &g_opt_direct_steering, &g_opt_max_steering_force, &g_opt_slow_damping_speed,
    &g_opt_slow_damping_factor, &g_opt_land_damping_falloff, &g_opt_land_damping_factor};

// ---- Numbers from text ----

int config_parse_float(const char *text, float *out, const char **end)
{
    return text && ui_parse_float(text, out, end) == 1;
}

// Leading blanks and one sign are allowed and text after the digits is ignored, so "12abc" gives
// 12, while "abc" and "- 5" fail. The result is written on success alone, which lets
// config_apply_line pass the live setting.
int config_parse_int(const char *text, int *out)
{
    if (!text)
        return 0;
    const char *p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        p++;
    int negative = 0;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    if (*p < '0' || *p > '9')
        return 0;
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        value = value * 10 + (*p - '0');
        // The limit is one above the largest int so that "-2147483648" gets through; the same
        // digits without a sign are refused after the loop. Leaving here also keeps a long row of
        // digits from overflowing value.
        if (value > 2147483648LL)
            return 0;
    }
    if (negative)
        value = -value;
    if (value > 2147483647LL)
        return 0;
    *out = (int)value;
    return 1;
}

// Reads three forms: "(k)x" and plain "x" bind the key x, and "(-1,1)stick" binds the axis "stick"
// with that range. Key code and handle are merely cleared here; config_open_bindings looks them up
// later. An open axis is not closed, so this must run while the bindings are closed.
int config_parse_binding(KeyBinding *b, const char *value)
{
    while (*value == ' ' || (*value >= '\t' && *value <= '\r'))
        value++;
    float lo = 0, hi = 1;
    int axis = 0;
    const char *close = strchr(value, ')');
    if (value[0] == '(' && close) {
        const char *p;
        // For "(k)x" no number follows the bracket, so axis stays 0 and the text is taken as a
        // key. For "(0,1)stick" the first read stops at the comma and the second gives the 1.
        int first = ui_parse_float(value + 1, &lo, &p);
        int second = 0;
        if (first == 1 && *p == ',')
            second = ui_parse_float(p + 1, &hi, nullptr);
        if (first < 0 || second < 0)
            return 0; // a range that is not finite: the binding stays
        axis = first == 1 && second == 1;
    }
    b->key_name = nullptr;
    b->key_code = 0;
    b->axis_name = nullptr;
    b->axis = nullptr;
    b->range_min = 0.0f;
    b->range_max = 1.0f;
    if (axis) {
        b->range_min = lo;
        b->range_max = hi;
        b->axis_name = mem_intern(close + 1);
    } else {
        if (!strncmp(value, "(k)", 3))
            value += 3;
        b->key_name = mem_intern(value);
    }
    return 1;
}

void config_bind_key(KeyBinding *b, const char *key_name, int key_code)
{
    b->key_name = mem_intern(key_name);
    b->key_code = key_code;
    b->axis_name = nullptr;
    kora_input_close_axis(b->axis);
    b->axis = nullptr;
}

void config_bind_axis(KeyBinding *b, const char *axis_name, AxisHandle *axis, float range_min,
                      float range_max)
{
    // Binding the same handle again, for instance with a new range, must not close it, or the
    // binding would keep a closed handle. From here on the binding owns the axis, which is closed
    // when it is replaced or in config_close_bindings.
    if (b->axis != axis)
        kora_input_close_axis(b->axis);
    b->key_name = nullptr;
    b->key_code = 0;
    b->axis_name = axis_name ? mem_intern(axis_name) : nullptr;
    b->axis = axis;
    b->range_min = range_min;
    b->range_max = range_max;
}

// Key codes are looked up afresh on each call, whereas an axis that is already open is kept. A key
// name the platform does not know is logged and ends with code -1, the same value a binding
// without a key gets; the name itself stays, so config_write still saves it.
void config_open_bindings(KoraWindow *window)
{
    for (KeyBinding &b : g_key_bindings) {
        b.key_code = -1;
        if (b.key_name && !kora_input_key_code(window, &b.key_code, b.key_name)) {
            b.key_code = -1;
            kora_log("Unknown key '%.900s' for %s\n", b.key_name, b.label);
        }
        if (b.axis_name && !b.axis)
            b.axis = kora_input_open_axis(window, b.axis_name);
    }
}

// Names and ranges are kept, so config_open_bindings can open the same axes again.
void config_close_bindings()
{
    for (KeyBinding &b : g_key_bindings) {
        kora_input_close_axis(b.axis);
        b.axis = nullptr;
    }
}

// ---- Graphics lists ----

static void grow_push(GrowArray *array, const char *text)
{
    if (!mem_array_push(array, &text))
        mem_fatal();
}

// Fills both arrays from the data file names. Entry 0 is the built-in look, a null file called
// "default". With prefix "rider_body-", the name "gear/rider_body-red.png" adds
// "@gear/rider_body-red.png" to files and "red" to names. The arrays are refilled in place and may
// move as they grow, so a choice that uses them must be pointed at them again afterwards, as
// point_choice_at does.
void menu_list_graphics_variants(GrowArray *files, GrowArray *names, const char *prefix)
{
    if (files->elem_size != (int)sizeof(const char *))
        mem_array_init(files, sizeof(const char *));
    if (names->elem_size != (int)sizeof(const char *))
        mem_array_init(names, sizeof(const char *));
    files->count = 0;
    names->count = 0;
    grow_push(files, nullptr);
    grow_push(names, mem_intern("default"));
    size_t prefix_length = strlen(prefix);
    std::string text;
    for (const char *const *it = catalog_names(); *it; it++) {
        const char *name = *it;
        std::string_view view(name);
        size_t n = view.size();
        if (!view.ends_with(".png") || view.ends_with("_norm.png") || view.ends_with("_spec.png"))
            continue;
        const char *slash = strrchr(name, '/');
        const char *base = slash ? slash + 1 : name;
        size_t base_length = n - (size_t)(base - name);
        // The length test covers the prefix and the four characters of ".png", so the subtraction
        // for the display name below cannot wrap below zero.
        if (base_length < prefix_length + 4 || strncmp(base, prefix, prefix_length))
            continue;
        text = "@";
        text += name;
        grow_push(files, mem_intern(text.c_str()));
        text.assign(base + prefix_length, base_length - prefix_length - 4);
        grow_push(names, mem_intern(text.c_str()));
    }
}

// The choice points at texts without copying it, so the list must live as long as the choice uses
// it. An index that no longer fits falls back to 0; one that still fits is kept, even if it now
// names something else.
void config_set_choice_list(OptionChoice *choice, const char *const *texts, int count)
{
    choice->choices = texts;
    choice->count = count;
    if (choice->index < 0 || choice->index >= choice->count)
        choice->index = 0;
}

static void point_choice_at(OptionChoice *choice, const GrowArray *names)
{
    config_set_choice_list(choice, (const char *const *)names->items, names->count);
}

const char *config_bike_graphics_prefix()
{
    int i = g_opt_bike.index;
    return i >= 0 && i < BIKE_CHOICE_COUNT ? g_bike_graphics_prefixes[i] : g_bike_graphics_prefixes[0];
}

void config_rebuild_bike_graphics()
{
    menu_list_graphics_variants(&g_bike_texture_files, &g_bike_texture_names,
                                config_bike_graphics_prefix());
    // The same position in another bike's list is a different look, so the index cannot be carried
    // over. config_build_graphics_lists, which does not change the bike, keeps it.
    g_opt_bike_texture.index = 0;
    point_choice_at(&g_opt_bike_texture, &g_bike_texture_names);
}

// Must run after the data files are scanned and before config_read: until then the lists hold
// "default" alone and a saved name would be rejected. It has to run again after
// config_reset_defaults, which puts the one-entry lists back.
void config_build_graphics_lists()
{
    menu_list_graphics_variants(&g_rider_texture_files, &g_rider_texture_names, "rider_body-");
    point_choice_at(&g_opt_rider_texture, &g_rider_texture_names);
    menu_list_graphics_variants(&g_head_texture_files, &g_head_texture_names, "rider_head-");
    point_choice_at(&g_opt_head_texture, &g_head_texture_names);
    menu_list_graphics_variants(&g_bike_texture_files, &g_bike_texture_names,
                                config_bike_graphics_prefix());
    point_choice_at(&g_opt_bike_texture, &g_bike_texture_names);
    menu_list_graphics_variants(&g_wheel_texture_files, &g_wheel_texture_names, "wheels-");
    point_choice_at(&g_opt_wheel_texture, &g_wheel_texture_names);
}

// ---- Stability preset ----

void config_apply_stability(int stability)
{
    float values[STABILITY_SETTING_COUNT];
    bike_settings_from_stability(stability, values);
    for (int i = 0; i < STABILITY_SETTING_COUNT; i++)
        STABILITY_RECORDS[i]->value = values[i];
}

// ---- Reading ----

static constexpr int CONFIG_LINE_SIZE = 1024; // 1023 bytes and the zero

// "NN" with two decimal digits below limit; -1 otherwise.
static int two_digit_index(const char *text, int limit)
{
    // "05" gives 5, while "5", "005" and, with limit 40, "40" give -1. The tests run left to right
    // and stop at the terminating zero, so a short text is not read past its end.
    if (text[0] < '0' || text[0] > '9' || text[1] < '0' || text[1] > '9' || text[2])
        return -1;
    int n = (text[0] - '0') * 10 + (text[1] - '0');
    return n < limit ? n : -1;
}

static void log_rejected(const char *key, const char *why)
{
    // The key only: a value may hold anything, and the log is not the place.
    kora_log("config: '%.100s' %s\n", key, why);
}

static void apply_number(OptionNumber *number, const char *key, const char *value)
{
    float v;
    if (!config_parse_float(value, &v)) {
        log_rejected(key, "is not a finite number; kept");
        return;
    }
    // The limits are narrowed to float like v, so that a value saved at a limit, such as 0.33,
    // compares equal to it and is not reported. The report does not stop the value: ui_number_set
    // still gets it.
    if (v < (float)number->min || v > (float)number->max)
        log_rejected(key, "out of range; clamped");
    ui_number_set(number, v);
}

static void apply_choice(OptionChoice *choice, const char *key, const char *value)
{
    if (!ui_choice_set_by_name(choice, value))
        log_rejected(key, "has no such choice; kept");
}

// A text setting that inserts takes what is typed at its end, as a player
// expects of a field that already holds a name; one that overwrites (a
// full number field) is typed over from its start.
static void text_cursor_for_typing(OptionText *text)
{
    text->cursor = text->insert_mode ? (int)strlen(text->buffer) : 0;
}

static void apply_text(OptionText *text, const char *key, const char *value)
{
    if (strlen(value) > (size_t)text->max_length)
        log_rejected(key, "too long; cut");
    ui_text_set(text, value);
    text_cursor_for_typing(text);
}

static void apply_bike(const char *value)
{
    for (const auto &alias : g_bike_aliases)
        if (!strcmp(value, alias[0]))
            value = alias[1];
    apply_choice(&g_opt_bike, "bike", value);
    // Done even when the name was rejected, so Bike Graphics returns to "default" after any "bike"
    // line.
    config_rebuild_bike_graphics();
}

// Finds the row for a key and, for the slot, history and binding rows, the position within the
// group. "slot07" gives the slot row and index 7; "laps" gives its own row and index -1, which the
// caller does not use. A key that starts like a group but has a bad number, such as "slot40", goes
// on through the other rows and ends as null.
static const ConfigEntry *find_entry(const char *key, int *index)
{
    *index = -1;
    for (const ConfigEntry &e : CONFIG_ENTRIES) {
        switch (e.kind) {
        case CFG_SLOTS:
            if (!strncmp(key, "slot", 4) && (*index = two_digit_index(key + 4, GRID_SLOTS)) >= 0)
                return &e;
            break;
        case CFG_HISTORY:
            if (!strncmp(key, "server_name_hist", 16) &&
                (*index = two_digit_index(key + 16, SERVER_HISTORY)) >= 0)
                return &e;
            break;
        case CFG_BINDINGS:
            for (int i = 0; i < BINDING_COUNT; i++) {
                if (!strcmp(key, g_binding_keys[i])) {
                    *index = i;
                    return &e;
                }
            }
            break;
        default:
            if (!strcmp(key, e.key))
                return &e;
        }
    }
    return nullptr;
}

// Splits at the first '=', so a value may contain more of them: "name=a=b" sets the name to "a=b".
// Blanks before the '=' stay part of the key and make it unknown. Trouble with one line is logged
// and goes no further, so a damaged line does not cost the rest of the file.
void config_apply_line(const char *line)
{
    const char *equals = strchr(line, '=');
    if (!equals) {
        if (line[0])
            kora_log("config: a line without '=' skipped\n");
        return;
    }
    std::string key(line, (size_t)(equals - line));
    const char *value = equals + 1;
    int index;
    float scratch;
    const ConfigEntry *e = find_entry(key.c_str(), &index);
    if (!e) {
        log_rejected(key.c_str(), "is not a setting; skipped");
        return;
    }
    switch (e->kind) {
    case CFG_INT:
        if (!config_parse_int(value, (int *)e->setting))
            log_rejected(e->key, "is not an integer; kept");
        break;
    case CFG_CHOICE:
        apply_choice((OptionChoice *)e->setting, e->key, value);
        break;
    case CFG_NUMBER:
        apply_number((OptionNumber *)e->setting, e->key, value);
        break;
    case CFG_TEXT:
        apply_text((OptionText *)e->setting, e->key, value);
        break;
    case CFG_BIKE:
        apply_bike(value);
        break;
    case CFG_STABILITY:
        // Only a value that was read sets the preset; the twelve keys after it
        // in the file then override it.
        apply_number(&g_opt_stability, e->key, value);
        // apply_number does not report success, so the text is read a second time as the test and
        // scratch is thrown away. The preset takes the stored value, so it follows what
        // ui_number_set made of the text.
        if (config_parse_float(value, &scratch))
            config_apply_stability((int)g_opt_stability.value);
        break;
    case CFG_SLOTS:
        apply_choice(&g_opt_slot[index], key.c_str(), value);
        break;
    case CFG_HISTORY:
        // The longest address the Server setting holds must come back whole.
        if (strlen(value) > (size_t)SERVER_NAME_MAX) {
            log_rejected(key.c_str(), "too long; ignored");
            break;
        }
        strcpy(g_net_server_history[index], value);
        break;
    case CFG_BINDINGS:
        if (!config_parse_binding(&g_key_bindings[index], value))
            log_rejected(key.c_str(), "has a range that is not finite; kept");
        break;
    case CFG_USE_FBO:
        // "Yes" selects "Hardware/Direct" (2) and "No" selects "Hardware/Copy" (1). config_text
        // does not write this key, so the choice lives on as "render_texture"; if a file holds
        // both keys, the later line wins.
        if (ui_choice_set_by_name(&g_opt_use_fbo, value))
            g_opt_render_texture.index = g_opt_use_fbo.index ? 2 : 1;
        else
            log_rejected(e->key, "has no such choice; kept");
        break;
    case CFG_IGNORED:
        break;
    }
}

// One line without its line feed; 0 at the end of the file. A line longer
// than the buffer is read to its end and reported through *overlong.
static int read_line(DataStream *s, char (&line)[CONFIG_LINE_SIZE], int *overlong)
{
    // A last line without a line feed still counts; 0 comes back only when not one byte is left.
    // An empty line gives an empty text and 1, so the reader goes on.
    int n = 0, c = file_getc(s);
    if (c < 0)
        return 0;
    *overlong = 0;
    for (; c >= 0 && c != '\n'; c = file_getc(s)) {
        // 1023 bytes fit; from the 1024th on the line is read but not stored, so the next call
        // begins at a true line start.
        if (n < CONFIG_LINE_SIZE - 1)
            line[n++] = (char)c;
        else
            *overlong = 1;
    }
    line[n] = 0;
    return 1;
}

// A file that cannot be opened leaves the settings as they are, so a first run goes on with the
// defaults. Keys absent from the file likewise keep their value, which is why the defaults have to
// be set before this call, not after it.
void config_read()
{
    DataStream *s = file_open("@config", "r");
    if (!s)
        return;
    char line[CONFIG_LINE_SIZE];
    int overlong, number = 0;
    while (read_line(s, line, &overlong)) {
        number++;
        if (overlong) {
            // Longer than any setting: skipped whole, so that no part of it is
            // taken for a line of its own.
            kora_log("config: line %d longer than %d bytes skipped\n", number,
                     CONFIG_LINE_SIZE - 1);
            continue;
        }
        size_t n = strlen(line);
        // A file with CR LF line ends would otherwise carry the CR into the value, and a choice
        // name would not match.
        while (n > 0 && line[n - 1] == '\r')
            line[--n] = 0;
        config_apply_line(line);
    }
    file_close(s);
}

// ---- Writing ----

// One "key=value" line. A value is cut at a line break: a file name or typed
// text holding one would otherwise add a line of its own to the file.
static void write_line(std::string &out, const char *key, const char *value)
{
    out += key;
    out += '=';
    out.append(value, strcspn(value, "\r\n"));
    out += '\n';
}

static void write_number(std::string &out, const char *key, double value)
{
    // Room for the longest finite double: a sign, 309 digits, the point and six decimals. Six
    // decimals also hold the menu's finest step, 0.03125, exactly.
    char text[512];
    snprintf(text, sizeof text, "%f", value);
    write_line(out, key, text);
}

// Key names get the "(k)" mark so that a name beginning with a bracket is not taken for a range
// when read back. An axis wins if both names are set. A binding with neither leaves no line, so a
// later read does not touch that control and it keeps what it had before.
static void write_binding(std::string &out, const char *key, const KeyBinding *b)
{
    std::string value;
    if (b->axis_name) {
        char range[512];
        snprintf(range, sizeof range, "(%f,%f)", (double)b->range_min, (double)b->range_max);
        value = range;
        value += b->axis_name;
    } else if (b->key_name) {
        value = "(k)";
        value += b->key_name;
    } else {
        return; // neither: nothing to keep
    }
    write_line(out, key, value.c_str());
}

// The whole file as text, in the writer's order.
static std::string config_text()
{
    std::string out;
    char key[32];
    // Choices are stored by their text, not their index, so a saved value still finds its entry
    // when a list changes order or, like the graphics lists, is built at run time.
    for (const ConfigEntry &e : CONFIG_ENTRIES) {
        if (e.read_only)
            continue;
        switch (e.kind) {
        case CFG_INT:
            write_line(out, e.key, std::to_string(*(int *)e.setting).c_str());
            break;
        case CFG_CHOICE:
        case CFG_BIKE:
            write_line(out, e.key, ui_choice_text((OptionChoice *)e.setting));
            break;
        case CFG_NUMBER:
        case CFG_STABILITY:
            write_number(out, e.key, ((OptionNumber *)e.setting)->value);
            break;
        case CFG_TEXT:
            write_line(out, e.key, ((OptionText *)e.setting)->buffer);
            break;
        case CFG_SLOTS:
            for (int i = 0; i < GRID_SLOTS; i++) {
                snprintf(key, sizeof key, "slot%02d", i);
                write_line(out, key, ui_choice_text(&g_opt_slot[i]));
            }
            break;
        case CFG_HISTORY:
            for (int i = 0; i < SERVER_HISTORY; i++) {
                snprintf(key, sizeof key, "server_name_hist%02d", i);
                write_line(out, key, g_net_server_history[i]);
            }
            break;
        case CFG_BINDINGS:
            for (int i = 0; i < BINDING_COUNT; i++)
                write_binding(out, g_binding_keys[i], &g_key_bindings[i]);
            break;
        case CFG_USE_FBO:
        case CFG_IGNORED:
            break;
        }
    }
    return out;
}

// The per-user folder that would not take the config may not take the log
// either: the player hears of it on standard error too.
static void config_write_failed(const char *why)
{
    kora_log("config: %s\n", why);
    fprintf(stderr, "config: %s\n", why);
}

// The whole text is built in memory first and handed over in one call, so trouble while building
// it does not touch the file. Returns the result of file_save, 0 when it failed.
int config_write()
{
    std::string text = config_text();
    int ok = file_save("@config", "w", text.data(), (int)text.size());
    if (!ok)
        config_write_failed("writing \"@config\" failed; the old file is kept");
    return ok;
}

// ---- Runtime settings ----

void config_derive_runtime()
{
    // The setting works inversely: 50 gives 0.0025 and 100 gives 0.00125.
    terrain_set_detail((float)(0.125 / g_opt_ground_detail.value));
    terrain_set_ground_texture_reduction(
        (int)std::clamp(10 - g_opt_ground_texture_detail.value, 0.0, 10.0));
    int dim = std::clamp(g_opt_ground_texture_dim.index, 0, 5);
    terrain_set_ground_texture_size(32 << dim);
    // Setting 50 gives scale 1 and 100 gives 0. Below 50 the scale passes 1 and is cubed, so it
    // climbs steeply: 25 gives 1.5 cubed, 3.375, and 0 gives 8.
    double s = 0.02 * std::clamp(100 - g_opt_model_detail.value, 0.0, 100.0);
    if (s > 1)
        s = s * s * s;
    model_set_lod_scale((float)s);
    // The bias falls in a straight line from 50 at a setting of 10 or less to 0 at 30 or more; 20
    // gives 25.
    model_set_lod_bias(
        (float)(50 - 50 * std::clamp((g_opt_model_detail.value - 10) * 0.05, 0.0, 1.0)));
    tex_set_model_texture_reduction(
        (int)std::clamp(10 - g_opt_model_texture_detail.value, 0.0, 10.0));
    statue_set_detail((float)g_opt_model_detail.value);
    roost_set_frequency((int)g_opt_roost_density.value);
}

// ---- Defaults ----

// A copy of every record of the config-key table (and of the track choice) as
// the program's initial data has it, taken before main runs, so that the
// defaults are written down only once, above.
namespace {
// The constructor reads the live settings, so s_defaults has to stay below their definitions in
// this source file, and no other static constructor may change a setting first. A new kind needs a
// case here as well as in config_apply_line and config_text.
struct Defaults {
    std::vector<std::pair<int *, int>> ints;
    std::vector<std::pair<OptionText *, std::string>> texts;
    std::vector<std::pair<OptionChoice *, OptionChoice>> choices;
    std::vector<std::pair<OptionNumber *, OptionNumber>> numbers;
    OptionChoice slots[GRID_SLOTS];
    OptionChoice track;
    KeyBinding bindings[BINDING_COUNT];

    Defaults()
    {
        for (const ConfigEntry &e : CONFIG_ENTRIES) {
            switch (e.kind) {
            case CFG_INT:
                ints.emplace_back((int *)e.setting, *(int *)e.setting);
                break;
            case CFG_TEXT:
                // The record holds just a pointer to its buffer, so the characters are copied into
                // a string; a copy of the record would point at text that later changes.
                texts.emplace_back((OptionText *)e.setting, ((OptionText *)e.setting)->buffer);
                break;
            case CFG_CHOICE:
            case CFG_BIKE:
            case CFG_USE_FBO:
                choices.emplace_back((OptionChoice *)e.setting, *(OptionChoice *)e.setting);
                break;
            case CFG_NUMBER:
            case CFG_STABILITY:
                numbers.emplace_back((OptionNumber *)e.setting, *(OptionNumber *)e.setting);
                break;
            case CFG_SLOTS:
                memcpy(slots, e.setting, sizeof slots);
                break;
            case CFG_BINDINGS:
                memcpy(bindings, e.setting, sizeof bindings);
                break;
            case CFG_HISTORY: // starts empty
            case CFG_IGNORED:
                break;
            }
        }
        track = g_opt_track;
    }
};
const Defaults s_defaults;
} // namespace

// Restores whole choice and number records, which also undoes lists set since the start: graphics,
// video mode and track choices point at their initial lists again and need refilling. Bindings are
// overwritten the same way without closing an axis handle, so config_close_bindings comes first
// when axes are open.
void config_reset_defaults()
{
    const Defaults &d = s_defaults;
    for (const auto &[record, value] : d.ints)
        *record = value;
    for (const auto &[record, text] : d.texts) {
        // Text goes back into the buffer the record already points at, which must have room for
        // max_length characters and the terminating zero.
        snprintf(record->buffer, (size_t)record->max_length + 1, "%s", text.c_str());
        text_cursor_for_typing(record);
        record->rect = UI_RECT_EMPTY;
    }
    for (const auto &[record, value] : d.choices)
        *record = value;
    for (const auto &[record, value] : d.numbers)
        *record = value;
    memcpy(g_opt_slot, d.slots, sizeof d.slots);
    g_opt_track = d.track;
    memcpy(g_key_bindings, d.bindings, sizeof d.bindings);
    config_clear_server_history();
}
