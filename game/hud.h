// The HUD over the 3D view: the gauges of the watched rider (tachometer with
// needle and gear, pit board, the banner of riders about to lap it, the lean
// indicator, the mini map, the race-length banner of the first seconds),
// placed in the view at distance 1 and sized by the picture's height; then
// the 2D overlay (results board, frame rate, race time, render statistics,
// message lines).
#pragma once

struct Bike;
struct RaceOrderEntry;

// After scene_render, with its projection: the gauges of the slot's bike.
void hud_draw_gauges(int slot);
// In a text frame of 50 lines.
void hud_draw_overlay(int slot);
// The render statistics' maxima start again (the console's "renderstats").
void hud_clear_render_stats();

// The bike's lean against the ground under it as an arc at the view's
// centre, red beyond 36 degrees.
void hud_draw_lean_indicator(const Bike *bike);
// The bike's lean against the ground under it, radians (0 square to it).
float hud_ground_lean(const Bike *bike);
// A band between two radii from one angle to another (0 up, clockwise
// positive), coloured from inner to outer; colours RGBA.
void hud_draw_arc_band(float from, float to, float inner, float outer, const float inner_colour[4],
                       const float outer_colour[4]);

// "%d laps", "%d minutes + %d laps" or "%d minutes" for g_race's time limit
// and laps.
void hud_format_race_length(char *out, int size);
// Tenths of a time in ticks: "%d:%02d.%d"; milliseconds "%d:%02d.%03d".
void hud_format_tenths(char *out, int size, int ticks);
void hud_format_millis(char *out, int size, int ticks);

// The gap of live standings entry index in ticks: with the entry before it
// (after it for the leader), the other's tick minus its own at the last gate
// both passed; 0 when either tick there is not positive or there is no
// other entry.
int hud_gap_ticks(int index);
// The banner text of the riders ahead in the standings who are about to lap
// the slot's rider: " %.5s (%.1f) " each; its length (0: no banner).
int hud_lapping_text(int slot, char *out, int size);

// A results board row: number, laps, gap behind the entry before it (prev
// NULL for the first), best lap time and its number.
struct HudResultRow {
    char number[8], laps[16], gap[24], best[24], best_lap[16];
};
void hud_result_row(const RaceOrderEntry *entry, const RaceOrderEntry *prev, HudResultRow *row);
// The penalty line of a classified entry; 0 (out empty) when it has none.
int hud_penalty_text(const RaceOrderEntry *entry, char *out, int size);
