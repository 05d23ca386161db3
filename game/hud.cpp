// The HUD: gauges in the 3D view and the 2D overlay.
#include "game/hud.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "assets/font.h"
#include "assets/glcaps.h"
#include "assets/model.h"
#include "assets/msg.h"
#include "assets/shader.h"
#include "game/app.h"
#include "game/cmdline.h"
#include "game/config.h"
#include "game/frame.h"
#include "game/net.h"
#include "game/race.h"
#include "game/scene.h"
#include "game/series.h"
#include "game/tick.h"
#include "game/track.h"
#include "game/widget/ui.h"
#include "sim/bike.h"
#include "sim/bike_controls.h"
#include "sim/engine.h"
#include "terrain/gates.h"
#include "terrain/statue.h"
#include "terrain/terrain.h"

// Turns the race state into the on-screen display, in two independent passes. hud_draw_gauges
// draws instruments in the 3D view for one rider slot, saving the GL state first and restoring it
// last, and hud_draw_overlay writes the results board and text lines in a text frame of its own.
// The text functions below them make no GL calls: they read the race order, gate times and lap
// counts and fill buffers of the caller. Times are kept in simulation ticks and become seconds
// when formatted. Drawing helpers rely on the matrix, blending and texturing state their caller
// has set, so the order of calls matters.
constexpr float PI = (float)M_PI;

static float clamp01(float x)
{
    return x > 0 ? (x < 1 ? x : 1) : 0;
}

// The one range check between a slot number and the rider array. The result is also null for a
// slot in range that has no bike, so callers test the pointer and not the slot.
static Bike *slot_bike(int slot)
{
    return slot >= 0 && slot < RACE_SLOTS ? g_race.riders[slot] : nullptr;
}

// ---- Texts ----

void hud_format_race_length(char *out, int size)
{
    // The time limit is held in simulation steps and the laps are counted on top of it. Without a
    // time limit the lap count alone sets the length, even when it is 0.
    int T = g_race.time_limit, n = g_race.laps;
    if (T <= 0) {
        snprintf(out, (size_t)size, "%d laps", n);
        return;
    }
    // Adding 0.5 before the cut to int rounds to the nearest minute, so a limit a few steps short
    // of 10 minutes still reads 10.
    int m = (int)(T * SIM_STEP / 60 + 0.5);
    if (n > 0)
        snprintf(out, (size_t)size, "%d minutes + %d laps", m, n);
    else
        snprintf(out, (size_t)size, "%d minutes", m);
}

// Works at 128 ticks a second and cuts instead of rounding, so a time is not shown before it is
// reached. 10000 ticks give 781 tenths, printed as 1:18.1. Zero and negative ticks print 0:00.0.
void hud_format_tenths(char *out, int size, int ticks)
{
    long long tenths = ticks > 0 ? (long long)ticks * 10 / 128 : 0;
    snprintf(out, (size_t)size, "%d:%02d.%d", (int)(tenths / 600), (int)(tenths / 10 % 60),
             (int)(tenths % 10));
}

void hud_format_millis(char *out, int size, int ticks)
{
    // Widened before the multiplication, because ticks * 1000 would overflow an int after about
    // 2.1 million ticks, some four and a half hours. 10000 ticks give 78125 ms, printed as
    // 1:18.125.
    long long ms = ticks > 0 ? (long long)ticks * 1000 / 128 : 0;
    snprintf(out, (size_t)size, "%d:%02d.%03d", (int)(ms / 60000), (int)(ms / 1000 % 60),
             (int)(ms % 1000));
}

// The leader is measured against second place and everyone else against the rider one place ahead.
// The result is the other's time minus one's own, so a lead comes out positive and a deficit
// negative. It is 0 when there is nobody to compare with or a gate time is missing.
int hud_gap_ticks(int index)
{
    int n = g_race.order_count;
    if (index < 0 || index >= n || n < 2)
        return 0;
    const RaceOrderEntry &own = g_race.order[index];
    const RaceOrderEntry &other = g_race.order[index == 0 ? 1 : index - 1];
    // With equal gate counts both ticks belong to the same gate and can be subtracted directly.
    if (own.gates == other.gates)
        return other.tick - own.tick;
    const Bike *a = g_race.riders[own.slot], *b = g_race.riders[other.slot];
    if (!a || !b)
        return 0;
    // Otherwise the riders are compared at the last gate both have passed. Gates are numbered from
    // 0, so counts of 12 and 15 give gate 11.
    int gate = (own.gates < other.gates ? own.gates : other.gates) - 1;
    int t_own = race_gate_tick(a, gate), t_other = race_gate_tick(b, gate);
    if (t_own <= 0 || t_other <= 0)
        return 0;
    return t_other - t_own;
}

// Lists riders ahead in the order who are on the track just behind the watched rider, about to lap
// them. Each is judged by how long after the watched rider they crossed the same gate. Returns the
// length of the text, 0 when there is nothing to show.
int hud_lapping_text(int slot, char *out, int size)
{
    int len = 0;
    out[0] = 0;
    const Bike *own = slot_bike(slot);
    int F = g_gates.first_lap_count, P = g_gates.normal_lap_count;
    // The lap length P is a divisor below, so a course without lap gates leaves here.
    if (!own || g_race.order_count < 2 || P <= 0)
        return 0;
    int place = -1;
    for (int i = 0; i < g_race.order_count; i++)
        if (g_race.order[i].slot == slot)
            place = i;
    if (place < 0)
        return 0;
    const RaceOrderEntry &me = g_race.order[place];
    // Nobody is reported until the watched rider has passed the gates of the first lap.
    if (me.gates < F)
        return 0;
    for (int i = 0; i < place; i++) {
        const RaceOrderEntry &o = g_race.order[i];
        const Bike *other = g_race.riders[o.slot];
        // A rider with the same gate count is racing for position, not lapping.
        if (!other || o.gates <= me.gates)
            continue;
        // The watched rider's crossing of the gate the other passed last.
        long long k = (long long)(o.gates - 1) - (long long)P * ((o.gates - me.gates - 1) / P + 1);
        int t = k >= 0 ? race_gate_tick(own, (int)k) : -1;
        // Skips a rider who was at the gate before the watched one, and a crossing more than 15
        // seconds older than the watched rider's latest, which says little about where the two are
        // now.
        if (t < 0 || o.tick < t || (me.tick - t) * SIM_STEP > 15)
            continue;
        float g = (float)((o.tick - t) * SIM_STEP);
        // Keeps riders up to 3 seconds behind. An exact tie is dropped too.
        if (!(g <= 3 && g > 0))
            continue;
        int n = snprintf(out + len, (size_t)(size - len), " %.5s (%.1f) ", bike_get_number(other),
                         g);
        if (n < 0 || n >= size - len)
            break; // full: the banner keeps the riders that fit
        len += n;
    }
    return len;
}

// Formats one line of the results board. prev is the entry printed on the row above, not simply
// the one before it in the list, and is NULL for the first row, whose gap is then 0.
void hud_result_row(const RaceOrderEntry *e, const RaceOrderEntry *prev, HudResultRow *row)
{
    const Bike *b = g_race.riders[e->slot];
    snprintf(row->number, sizeof row->number, "%3s", b ? bike_get_number(b) : "");
    snprintf(row->laps, sizeof row->laps, "L%d", race_laps_of_gates(e->gates));
    double gap = prev ? (e->tick - prev->tick) * SIM_STEP : 0;
    snprintf(row->gap, sizeof row->gap, "%7.3f", gap);
    // Lap 0 means no best lap yet. The lap time is then not asked for and the row shows 0:00.000
    // and (0).
    int best = b ? race_best_lap(b) : 0;
    hud_format_millis(row->best, sizeof row->best, best ? race_lap_ticks(b, best) : 0);
    snprintf(row->best_lap, sizeof row->best_lap, "(%d)", best);
}

// A penalty is recognised by comparison: the entry holds the corrected result, while the bike
// keeps its real crossings. An entry later than the last real crossing has had time added. Returns
// 1 with the text, or 0 with an empty string.
int hud_penalty_text(const RaceOrderEntry *e, char *out, int size)
{
    out[0] = 0;
    const Bike *b = g_race.riders[e->slot];
    if (!b)
        return 0;
    int last = race_last_crossing(b);
    if (e->tick <= last)
        return 0;
    int len = snprintf(out, (size_t)size, "%3s penalized ", bike_get_number(b));
    int P = g_gates.normal_lap_count;
    // Gates really passed minus gates credited gives the laps taken away. With 20 gates a lap, 60
    // passed and 40 credited make 1 lap.
    int laps = P > 0 ? (race_gates_passed(b) - e->gates) / P : 0;
    // snprintf returns the length it wanted, which can exceed the buffer. The check keeps size -
    // len positive before it is converted to size_t.
    if (laps > 0 && len >= 0 && len < size)
        len += snprintf(out + len, (size_t)(size - len), "%d %s ", laps, laps == 1 ? "lap" : "laps");
    if (len >= 0 && len < size)
        snprintf(out + len, (size_t)(size - len), "%.2f seconds for cutting track",
                 (e->tick - last) * SIM_STEP);
    return 1;
}

// ---- Drawing helpers ----

static void textured_quad(unsigned texture, float x0, float y0, float x1, float y1, float u0,
                          float v0, float u1, float v1)
{
    glBindTexture(GL_TEXTURE_2D, texture);
    glBegin(GL_QUADS);
    glTexCoord2f(u0, v0);
    glVertex2f(x0, y0);
    glTexCoord2f(u0, v1);
    glVertex2f(x0, y1);
    glTexCoord2f(u1, v1);
    glVertex2f(x1, y1);
    glTexCoord2f(u1, v0);
    glVertex2f(x1, y0);
    glEnd();
}

// Called before each group of textured parts, since flat shapes switch texturing off and leave
// their own colour behind. GL_MODULATE multiplies the texture by the current colour, so it must be
// white again.
static void textures_blended()
{
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4f(1, 1, 1, 1);
}

// Draws a ring section around the origin, shaded from c0 at the inner edge to c1 at the outer.
// Angles are in radians, 0 pointing up and growing clockwise, because the sine goes to x and the
// cosine to y.
void hud_draw_arc_band(float from, float to, float inner, float outer, const float c0[4],
                       const float c1[4])
{
    // The number of segments follows the angle: a quarter circle gives k = 15, hence 16 segments
    // from 17 vertex pairs. A zero angle still makes one segment, so the divisor k + 1 is at least
    // 1.
    int k = (int)(std::fabs(from - to) * 9.8676065f);
    glBegin(GL_QUAD_STRIP);
    for (int i = 0; i < k + 2; i++) {
        float a = from + (to - from) * (float)i / (float)(k + 1);
        float s = std::sin(a), c = std::cos(a);
        glColor4fv(c0);
        glVertex2f(inner * s, inner * c);
        glColor4fv(c1);
        glVertex2f(outer * s, outer * c);
    }
    glEnd();
}

// The sideways angle in radians between the bike's up axis and the ground normal under it. The
// normal is turned into the frame's coordinates and its component along the bike is dropped, so
// riding straight up a slope does not count as leaning.
float hud_ground_lean(const Bike *b)
{
    dBodyID frame = b->bodies[BODY_FRAME];
    const dReal *p = dBodyGetPosition(frame), *r = dBodyGetRotation(frame);
    float n[3];
    terrain_normal(g_terrain, (float)p[0], (float)p[2], n);
    // Into the frame's coordinates: the rotation's transpose.
    float x = (float)(r[0] * n[0] + r[4] * n[1] + r[8] * n[2]);
    float y = (float)(r[1] * n[0] + r[5] * n[1] + r[9] * n[2]);
    // Taking x against y makes 0 mean square to the ground: x = 0.5 and y = 0.866 give about 0.52
    // radians, or 30 degrees. A result that is not finite becomes 0, as it would spoil the
    // vertices and the segment count.
    float e = std::atan2(x, y);
    return std::isfinite(e) ? e : 0;
}

void hud_draw_lean_indicator(const Bike *b)
{
    float e = hud_ground_lean(b);
    glPushMatrix();
    glTranslatef(0, 0, -1);
    float s = g_view_half_height * 0.93361005f;
    glScalef(s, s, 1);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // The band turns from black to red beyond 0.628 radians, 36 degrees. It fades in from a
    // transparent inner edge to a quarter opaque at the rim.
    float c = std::fabs(e) > 0.6283185f ? 1.0f : 0.0f;
    const float inner[4] = {c, 0, 0, 0}, outer[4] = {c, 0, 0, 0.25f};
    // The band starts at the horizontal and grows upward by the lean, on the left for a positive
    // angle and on the right for a negative one. Its size is therefore the angle itself.
    if (e >= 0)
        hud_draw_arc_band(e - PI / 2, -PI / 2, 0.5f, 1, inner, outer);
    else
        hud_draw_arc_band(PI / 2, e + PI / 2, 0.5f, 1, inner, outer);
    glPopMatrix();
}

// ---- Gauges ----

static void tachometer(const Bike *b, float w, float h)
{
    glPushMatrix();
    // The gauges lie in the plane one unit ahead of the eye, where w and h are half the view's
    // width and height. This puts the origin in the lower right corner, and the later shift by
    // (-1, 1) brings the whole dial into view.
    glTranslatef(w, -h, -1);
    float s = h * 0.23340251f;
    glScalef(s, s, 1);
    glTranslatef(-1, 1, 0);
    textures_blended();
    textured_quad(g_tex_tach, -1, 1, 1, -1, 0, 0, 1, 1);

    glPushMatrix();
    float rpm = bike_get_rpm(b);
    // The needle's angle in turns, clockwise from straight up. 0 rpm gives -0.375, or 135 degrees
    // to the left, and 8000 rpm gives 0. A value that is not finite rests the needle at the 0
    // mark.
    glRotatef((std::isfinite(rpm) ? rpm * 0.000046875f - 0.375f : -0.375f) * 360, 0, 0, -1);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glColor4f(0.75f, 0, 0, 1);
    glBegin(GL_TRIANGLES);
    glVertex2f(0, 0.75f);
    glVertex2f(-0.1f, 0.25f);
    glVertex2f(0.1f, 0.25f);
    glEnd();
    glPopMatrix();

    int g = bike_get_gear(b);
    g = g < 0 ? 0 : g;
    // The shifter texture is a grid of 3 x 3 pictures, numbered along the rows. Gear 4 takes
    // column 1 of row 1, so u and v are both 1/3. Negative gears use picture 0, and the remainders
    // keep u and v inside the grid.
    float u = (float)(g % 3) / 3, v = (float)(g / 3 % 3) / 3;
    textures_blended();
    const float third = 1.0f / 3;
    textured_quad(g_tex_shifter, -third, third, third, -third, u, v, u + third, v + third);
    glPopMatrix();
}

static void pit_board(int slot, const Bike *b, float w, float h)
{
    glPushMatrix();
    glTranslatef(-w, -h, -1);
    float s = h * 0.62271790f;
    glScalef(s, s, 1);
    textures_blended();
    // Just the used middle band of the texture is drawn. Each v is 1 - y, which keeps the
    // picture's proportions in the unit square.
    textured_quad(g_tex_pitboard, 0, 0.8125f, 1, 0.125f, 0, 0.1875f, 1, 0.875f);

    // From here the pen moves in text lines: the scale makes one unit a line, and each shift
    // builds on those before it. Inserting a line moves all that follow.
    glTranslatef(0.37109375f, 0.6796875f, 0);
    glScalef(0.0703125f, 0.0703125f, 1);
    font_draw_text(0, 0, 0, 1, bike_get_number(b));
    glTranslatef(0, -2, 0);
    glScalef(1.25f, 1.25f, 1);
    // Stays -1 for a rider who is not in the order. The board then reads P0 and the gap is left
    // out.
    int place = -1;
    for (int i = 0; i < g_race.order_count; i++)
        if (g_race.order[i].slot == slot)
            place = i;
    char text[64];
    if (g_time_trial)
        snprintf(text, sizeof text, "P%d", place + 1);
    else
        snprintf(text, sizeof text, "L%d P%d", race_lap_progress(b) + 1, place + 1);
    font_draw_text(0, 0, 0, 1, text);
    glTranslatef(0, -1, 0);
    if (g_race.order_count >= 2 && place >= 0) {
        snprintf(text, sizeof text, "%+.1f ", hud_gap_ticks(place) * SIM_STEP);
        font_draw_text(0, 0, 0, 1, text);
    }
    glTranslatef(-2, -1, 0);
    // A last lap time is asked for once two laps of progress are made. A time of 0 drops the line,
    // and since the pen moves on after a drawn line alone, the best time then takes its place.
    int last = g_time_trial ? g_time_trial_last
               : race_lap_progress(b) >= 2 ? race_lap_ticks(b, -1)
                                           : 0;
    int best_lap = race_best_lap(b);
    int best = g_time_trial ? g_time_trial_best : best_lap ? race_lap_ticks(b, best_lap) : 0;
    char time[32];
    if (last > 0) {
        hud_format_tenths(time, sizeof time, last);
        snprintf(text, sizeof text, "Last - %s ", time);
        font_draw_text(0, 0, 0, 1, text);
        glTranslatef(0, -1, 0);
    }
    if (best > 0) {
        hud_format_tenths(time, sizeof time, best);
        snprintf(text, sizeof text, "Best - %s", time);
        font_draw_text(0, 0, 0, 1, text);
    }
    glPopMatrix();
}

static void lapping_banner(int slot, float w, float h)
{
    char text[1024];
    if (!hud_lapping_text(slot, text, sizeof text))
        return;
    glPushMatrix();
    glTranslatef(-w, -h, -1);
    float s = h * 0.06666667f;
    glScalef(s, s, 1);
    // The full view width in banner units. The scale has already been applied, so it must be
    // divided out for the strip to reach both edges.
    float width = 2 * w / s;
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(0, 0.5f, 1, 0.5f);
    glBegin(GL_QUADS);
    glVertex2f(0, 0);
    glVertex2f(width, 0);
    glVertex2f(width, 1);
    glVertex2f(0, 1);
    glEnd();
    font_draw_text_centred(1, 1, 1, 1, 0, width, text);
    glPopMatrix();
}

// Emits four bare vertices, so the caller must have a GL_QUADS batch open. Positions are in the
// map plane, where y is 0 and the course spans 0 to 1.
static void map_square(float x, float z, float half)
{
    glVertex3f(x - half, 0, z - half);
    glVertex3f(x - half, 0, z + half);
    glVertex3f(x + half, 0, z + half);
    glVertex3f(x + half, 0, z - half);
}

// The watched rider's arrow in the map plane: the tip ahead along its
// heading.
static void map_arrow(const Bike *b, float scale)
{
    dBodyID frame = b->bodies[BODY_FRAME];
    const dReal *p = dBodyGetPosition(frame), *r = dBodyGetRotation(frame);
    // The bike faces along its negative z axis, here flattened to the ground. A bike pointing
    // straight up or down has no heading left, so a fixed one is used instead of dividing by zero.
    float fx = -(float)r[2], fz = -(float)r[10], len = std::sqrt(fx * fx + fz * fz);
    if (!(len > 1e-6f))
        fx = 0, fz = -1, len = 1;
    fx /= len, fz /= len;
    float cx = (float)p[0] * scale, cz = (float)p[2] * scale;
    // Local (a, c): c runs backward, a to the right of the heading.
    auto vertex = [&](float a, float c) {
        glVertex3f(cx - fz * a - fx * c, 0, cz + fx * a - fz * c);
    };
    // Two triangles with a common tip: the wide one is the head, the narrow one reaches further
    // back as the tail.
    auto arrow = [&](float tip, float wide, float wide_back, float narrow, float narrow_back) {
        glBegin(GL_TRIANGLES);
        vertex(0, -tip);
        vertex(-wide, wide_back);
        vertex(wide, wide_back);
        vertex(0, -tip);
        vertex(-narrow, narrow_back);
        vertex(narrow, narrow_back);
        glEnd();
    };
    glColor4f(0, 0, 0, 1);
    // The black arrow is 0.0117 larger on each side than the red one drawn over it, which leaves
    // an outline.
    arrow(0.03515625f, 0.03515625f, 0.03515625f, 0.0234375f, 0.05859375f);
    glColor4f(1, 0, 0, 1);
    arrow(0.0234375f, 0.0234375f, 0.0234375f, 0.01171875f, 0.046875f);
}

static void mini_map(int slot, float w, float h)
{
    // The size is a divisor below. The negated test also turns away a size that is not a number.
    if (!g_map_texture || !(g_terrain->size > 0))
        return;
    glPushMatrix();
    glTranslatef(w, h, -1);
    float s = h * 0.46680503f;
    glScalef(s, s, s);
    glTranslatef(-1, 0, 0);
    // Tips the map plane up to face the viewer: world x runs right and world z runs down the
    // screen from the map's upper left corner.
    glRotatef(90, 1, 0, 0);
    textures_blended();
    glBindTexture(GL_TEXTURE_2D, g_map_texture);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex3f(0, 0, 0);
    glTexCoord2f(0, 1);
    glVertex3f(0, 0, 1);
    glTexCoord2f(1, 1);
    glVertex3f(1, 0, 1);
    glTexCoord2f(1, 0);
    glVertex3f(1, 0, 0);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    float scale = 1 / g_terrain->size;
    glColor4f(0, 0, 0, 1);
    glBegin(GL_QUADS);
    // A black square twice as wide goes under each marker as its border. All of these come first,
    // so no border covers a neighbour's marker.
    for (const Bike *b : g_race.riders)
        if (b) {
            const dReal *p = dBodyGetPosition(b->bodies[BODY_FRAME]);
            map_square((float)p[0] * scale, (float)p[2] * scale, 1.0f / 64);
        }
    // Goes from last place to first. With the depth test off, later squares cover earlier ones, so
    // the leader stays visible in a crowd. Finished riders are dark grey, the leader green until
    // finished, the rest white.
    for (int i = g_race.order_count - 1; i >= 0; i--) {
        Bike *b = g_race.riders[g_race.order[i].slot];
        if (!b)
            continue;
        if (race_rider_finished(b))
            glColor4f(0.25f, 0.25f, 0.25f, 1);
        else if (i == 0)
            glColor4f(0, 1, 0, 1);
        else
            glColor4f(1, 1, 1, 1);
        const dReal *p = dBodyGetPosition(b->bodies[BODY_FRAME]);
        map_square((float)p[0] * scale, (float)p[2] * scale, 1.0f / 128);
    }
    glEnd();
    if (const Bike *b = slot_bike(slot))
        map_arrow(b, scale);
    glPopMatrix();
}

static void race_length_banner()
{
    float t = (float)(g_race.tick * SIM_STEP);
    if (!(t < 3))
        return;
    glPushMatrix();
    glTranslatef(0, 0, -1);
    glScalef(0.1f, 0.1f, 1);
    // Full strength for the first 2 seconds, then fading out over the third: at 2.5 seconds the
    // alpha is 0.5.
    float a = clamp01(3 - t);
    const char *event = nullptr;
    // Both series indexes are checked before use, the event against its own series' count. Without
    // a valid event name the banner falls back to the track name and race length.
    if (g_series_entered >= 0 && g_series_entered < g_series_count) {
        const SeriesRecord &s = g_series_list[g_series_entered];
        if (g_series_event_entered >= 0 && g_series_event_entered < s.event_count)
            event = s.events[g_series_event_entered].name;
    }
    if (event) {
        font_draw_text_centred(1, 1, 1, a, -10, 10, event);
    } else {
        font_draw_text_centred(1, 1, 1, a, -10, 10, g_track_name ? g_track_name : "");
        char text[64];
        hud_format_race_length(text, sizeof text);
        glTranslatef(0, -1, 0);
        font_draw_text_centred(1, 1, 1, a, -10, 10, text);
    }
    glPopMatrix();
}

void hud_draw_gauges(int slot)
{
    const Bike *b = slot_bike(slot);
    if (!b || !glcaps_have_context())
        return;
    float w = g_view_half_width, h = g_view_half_height;
    // Covers the enables, blend function, colour, texture binding and depth settings changed
    // below. The shader choice is not part of these attributes, so it stays at SHADER_FIXED
    // afterwards.
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT | GL_TEXTURE_BIT |
                 GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glDisable(GL_CULL_FACE);
    glDisable(GL_ALPHA_TEST);
    if (g_gl_has_fragment_shader)
        shader_use(SHADER_FIXED);
    // Drawn back to front without a depth test, so a later gauge covers an earlier one: the
    // lapping strip runs over the lower edge of the tachometer and the pit board.
    tachometer(b, w, h);
    pit_board(slot, b, w, h);
    lapping_banner(slot, w, h);
    if (g_opt_lean_indicator.index)
        hud_draw_lean_indicator(b);
    mini_map(slot, w, h);
    race_length_banner();
    glPopMatrix();
    glPopAttrib();
}

// ---- Overlay ----

// The results board; 1 when drawn.
static int results_board(int slot)
{
    int final = g_race_results_final;
    const RaceOrderEntry *list = final ? g_race_results : g_race.order;
    int count = final ? g_race_results_count : g_race.order_count;
    if (count <= 0)
        return 0;
    Bike *first = g_race.riders[list[0].slot];
    if (!first || !race_rider_finished(first))
        return 0;

    // Finishers are counted ahead of the drawing because the backdrop has to lie under the rows.
    // It spans the title, half a line of headings and one line a rider: 3 finishers put its lower
    // edge at -3.5.
    int rows = 0;
    for (int i = 0; i < count; i++)
        if (Bike *b = g_race.riders[list[i].slot])
            rows += race_rider_finished(b);
    glPushMatrix();
    glTranslatef(0.25f, -0.25f, 0);
    ui_fill_rect({0, 0, 0, 0.25f}, 0, 1, 17, -0.5f - (float)rows);
    font_draw_text_centred_shadow(1, 1, 1, 1, 0, 17, final ? "Final Results" : "Unofficial Results");
    glPushMatrix();
    glTranslatef(0, -0.5f, 0);
    glScalef(0.5f, 0.5f, 1);
    // Column limits in half-size units: the last one, 34, is the board's width of 17. The row
    // fields below use full-size units, so the Lap heading's right end of 8.5 matches 4.25 there.
    const struct {
        const char *text;
        float from, to;
    } heads[] = {{"No.", 0, 4}, {"Lap", 4, 8.5f}, {"Gap", 8.5f, 19}, {"Best Time", 19, 29},
                 {"BLap", 29, 34}};
    for (const auto &c : heads)
        font_draw_text_centred_shadow(1, 1, 1, 1, c.from, c.to, c.text);
    glPopMatrix();
    glTranslatef(0, -0.5f, 0);
    const RaceOrderEntry *prev = nullptr;
    int row = 0;
    for (int i = 0; i < count; i++) {
        Bike *b = g_race.riders[list[i].slot];
        if (!b || !race_rider_finished(b))
            continue;
        glTranslatef(0, -1, 0);
        if (row++ & 1)
            ui_fill_rect({1, 1, 1, 0.25f}, 0, 0, 17, 1);
        HudResultRow r;
        hud_result_row(&list[i], prev, &r);
        // Set for printed rows alone, so the next gap is measured from the finisher shown above.
        prev = &list[i];
        float c = list[i].slot == slot ? 1.0f : 0.75f;
        const char *fields[5] = {r.number, r.laps, r.gap, r.best, r.best_lap};
        const float right[5] = {2, 4.25f, 9, 14.5f, 17};
        for (int k = 0; k < 5; k++)
            font_draw_text_right_shadow(c, c, c, 1, right[k], fields[k]);
    }
    if (final) {
        glTranslatef(0, -1, 0);
        char time[32], text[64];
        // The race time is that of the first entry, counted from the start tick and not from tick
        // 0.
        hud_format_millis(time, sizeof time, g_race_results[0].tick - g_race.start_tick);
        snprintf(text, sizeof text, "Total Race Time: %s", time);
        font_draw_text_shadow(0.75f, 0.75f, 0.75f, 1, text);
        glScalef(0.5f, 0.5f, 1);
        for (int i = 0; i < g_race_results_count; i++) {
            char line[160];
            if (!hud_penalty_text(&g_race_results[i], line, sizeof line))
                continue;
            glTranslatef(0, -1, 0);
            font_draw_text_shadow(1, 0, 0, 1, line);
        }
    }
    glPopMatrix();
    return 1;
}

// One text line at the pen, the pen a line lower after it.
static void overlay_line(const char *text)
{
    font_draw_text_white_shadow(text);
    glTranslatef(0, -1, 0);
}

// The render statistics' maxima since "renderstats" last cleared them.
static int s_render_max[6];

void hud_clear_render_stats()
{
    for (int &m : s_render_max)
        m = 0;
}

static void render_stats()
{
    int *max = s_render_max;
    const int now[6] = {g_terrain->ground_polygon_count, g_model_triangles_drawn,
                        g_scene_billboards_drawn, g_terrain->compose_quad_count,
                        g_scene_texture_switches + g_statue_texture_switches, g_shader_switches};
    const char *const names[6] = {"Ground polygons", "Model polygons", "Billboards", "Decals",
                                  "Texture Changes", "Shader Changes"};
    // Maxima are updated as the lines are drawn, so peaks reached while the statistics are hidden
    // are not recorded.
    for (int i = 0; i < 6; i++) {
        if (now[i] > max[i])
            max[i] = now[i];
        char text[96];
        snprintf(text, sizeof text, "%s - %d max=%d", names[i], now[i], max[i]);
        overlay_line(text);
    }
}

void hud_draw_overlay(int slot)
{
    if (!glcaps_have_context())
        return;
    ui_begin_text_frame(50);
    // The board ends at 17.25 with its margin, so the lines below start to the right of it. It
    // restores the pen itself, which leaves them at the top.
    if (results_board(slot))
        glTranslatef(17.5f, 0, 0);
    char text[96];
    if (g_draw_fps && g_frame_advance_max > 0) {
        // Uses the longest advance since the previous overlay, so this is the lowest rate seen:
        // 0.016 seconds shows 62. The check for a value above 0 prevents a division by zero.
        snprintf(text, sizeof text, "FPS - %d", (int)(1 / g_frame_advance_max));
        overlay_line(text);
    }
    // Done even when the rate is hidden, so the range covers just the frames since the last
    // overlay whenever the display is switched on.
    frame_reset_advance_range();
    if (g_draw_time) {
        char time[32];
        hud_format_tenths(time, sizeof time, g_race.tick - g_race.start_tick);
        snprintf(text, sizeof text, "Time - %s ", time);
        overlay_line(text);
    }
    // The client number indexes the lag table, so it is checked against both ends, and a socket of
    // -1 means no connection. Lag and tick offset are turned from steps into milliseconds.
    if (g_draw_ping && g_net_socket != -1 && g_net_client_id >= 0 && g_net_client_id < NET_SLOTS) {
        snprintf(text, sizeof text, "Ping - %dms (%dms offset)",
                 (int)(g_net_rider_lag[g_net_client_id] * SIM_STEP * 1000),
                 (int)((g_net_server_tick - g_race.tick) * SIM_STEP * 1000));
        overlay_line(text);
    }
    if (g_render_stats)
        render_stats();
    for (int i = 0; i < g_msg_visible; i++)
        overlay_line(g_msg_lines[((g_msg_next - g_msg_visible + i) % MSG_LINES + MSG_LINES) %
                                 MSG_LINES]);
    ui_end_frame();
}
