// The 3D view: projection, the scene in its fixed order, billboards in depth
// order with their texture batching, fading ghosts, the robot lines, lens
// flares, and the flaggers' boards.
#include "game/scene.h"

#include <GL/gl.h>

#include <cmath>
#include <cstring>

#include "assets/camera.h"
#include "assets/glcaps.h"
#include "assets/mem.h"
#include "assets/model.h"
#include "assets/msg.h"
#include "assets/shader.h"
#include "assets/texanim.h"
#include "assets/vec3.h"
#include "game/app.h"
#include "game/config.h"
#include "game/net.h"
#include "game/race.h"
#include "game/track.h"
#include "game/widget/ui.h"
#include "sim/bike.h"
#include "sim/bike_controls.h"
#include "sim/bike_draw.h"
#include "sim/lines.h"
#include "sim/robot_gate.h"
#include "terrain/billboard.h"
#include "terrain/gates.h"
#include "terrain/ground.h"
#include "terrain/lighting.h"
#include "terrain/mesh.h"
#include "terrain/statue.h"
#include "terrain/terrain.h"

// Draws one frame of the race with OpenGL and holds the calculations that drawing rests on.
// scene_render leads: it brings the flaggers' boards up to date, stores the camera, updates the
// ground, then paints the sky before the eye's translation and the rest of the world after it,
// with later steps relying on GL state left by earlier ones. Riders that should fade are put aside
// by draw_riders and blended in after the billboards. The flares come last because they test the
// colours and depths of the picture drawn so far. The half extents stored by scene_set_projection
// serve both the frustum and the flare placement.
float g_view_half_width = 1, g_view_half_height = 0.75f;
int g_scene_billboards_drawn;
int g_scene_texture_switches;

static SceneStageHook s_stage_hook;

void scene_set_stage_hook(SceneStageHook hook)
{
    s_stage_hook = hook;
}

static void stage(SceneStage s)
{
    if (s_stage_hook)
        s_stage_hook(s);
}

// NaN fails the first comparison and so comes out as 0.
static float clamp01(float x)
{
    return x > 0 ? (x < 1 ? x : 1) : 0;
}

// ---- Projection ----

int scene_projection_extents(int w, int h, float fov, float *hw, float *hh)
{
    if (w <= 0 || h <= 0)
        return 0;
    // t is the half width of a 4:3 picture at distance 1. With fov 90 it is 1: a 1600 x 900
    // picture gets hh 0.75 and hw 1.333, while a 1280 x 1024 one, narrower than 4:3, keeps hw 1
    // and grows hh to 0.8.
    float t = std::tan(fov * (float)M_PI / 360.0f);
    if ((float)w / (float)h > 4.0f / 3.0f) {
        *hh = t * 0.75f;
        *hw = *hh * (float)w / (float)h;
    } else {
        *hw = t;
        *hh = *hw * (float)h / (float)w;
    }
    return 1;
}

int scene_set_projection(int w, int h)
{
    float hw, hh;
    if (!scene_projection_extents(w, h, (float)g_opt_fov.value, &hw, &hh))
        return 0;
    // The extents are stored before the context check, so code that lays out with them works
    // without GL too.
    g_view_half_width = hw;
    g_view_half_height = hh;
    if (!glcaps_have_context())
        return 1;
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // glFrustum takes its sides on the near plane, so the extents at distance 1 are scaled by
    // SCENE_NEAR.
    glFrustum(-hw * SCENE_NEAR, hw * SCENE_NEAR, -hh * SCENE_NEAR, hh * SCENE_NEAR, SCENE_NEAR,
              SCENE_FAR);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    return 1;
}

// Inverts the frustum's depth mapping: 1250 / (5000 - 4999.75 d) is the distance in feet, from
// which the near plane is taken off before scaling. d = 0 gives 0.25 ft and so 0, d = 1 gives 5000
// ft and so about 1, yet d = 0.5 is still only about 0.5 ft. SCENE_NEAR and SCENE_FAR are worked
// in as literals; a change to either must be carried over here and into scene_flare_visibility.
float scene_depth_to_distance(float d)
{
    return (-1250.0f / (4999.75f * d - 5000.0f) - 0.25f) * 0.00020001f;
}

// ---- Flaggers and hazards ----

static Billboard *billboard_at(int index)
{
    return index >= 0 ? (Billboard *)mem_array_at(&g_billboards, index) : nullptr;
}

// A board change: the old board's animation stops, the new one starts now.
static void show_board(Billboard *b, unsigned texture)
{
    // The wanted board is passed in on every update; leaving when it is already up keeps its
    // animation running instead of starting it over.
    if (!b || b->texture == texture)
        return;
    tex_anim_stop(b->texture);
    tex_anim_start(texture, g_race.tick);
    b->texture = texture;
}

static void start_flagger()
{
    const StartFlagger &sf = g_start_flagger;
    Billboard *b = billboard_at(sf.billboard);
    if (!b)
        return;
    float t = (float)(g_race.tick * SIM_STEP);
    // The schedule counts from the whole second at or before the ready tick. With ready at 5.6 s
    // and a walk of 2 s, r is 5: the flagger stands at walk_start until 6 s and reaches walk_end
    // at 8 s.
    float r = std::floor((float)(g_race.ready_tick * SIM_STEP));
    float walk = sf.walk_duration > 0 ? sf.walk_duration : 1.0f;
    float f = clamp01((t - (r + 1)) / walk);
    float p[3];
    for (int i = 0; i < 3; i++)
        p[i] = sf.walk_start[i] + (sf.walk_end[i] - sf.walk_start[i]) * f;
    b->pos[0] = p[0];
    // The interpolated height is an offset above the ground at the flagger's current x and z, so
    // the walk follows the terrain.
    b->pos[1] = p[1] + terrain_height(g_terrain, p[0], p[2]);
    b->pos[2] = p[2];
    // In the same example the boards change at 5.1, 5.4, 6 and 8 s; board 3 is up for the walk and
    // board 4 stays afterwards.
    int board = t < r + 0.1f ? 0 : t < r + 0.4f ? 1 : t < r + 1 ? 2 : t < r + walk + 1 ? 3 : 4;
    show_board(b, sf.boards[board]);
}

static void finish_flagger()
{
    const FinishFlagger &ff = g_finish_flagger;
    Billboard *b = billboard_at(ff.billboard);
    if (!b)
        return;
    int gates = g_race.order_count > 0 ? g_race.order[0].gates : 0;
    int first = g_gates.first_lap_count, per_lap = g_gates.normal_lap_count;
    // Counts laps for the first entry of the race order, one gate early: with first 10 and per_lap
    // 8, 9 gates already give 1 and 17 give 2, while 8 give 0. The per_lap test guards the
    // division.
    int laps = gates + 1 >= first && per_lap > 0 ? (gates + 1 - first) / per_lap + 1 : 0;
    // The tests run from the last card down, so the later one wins when laps coincide: with
    // final_lap 2 and halfway_lap 1, one lap shows card 2, not card 1.
    int card = laps >= g_race.final_lap       ? 3
               : laps == g_race.final_lap - 1 ? 2
               : laps == g_race.halfway_lap   ? 1
                                              : 0;
    show_board(b, ff.lap_cards[card]);
}

// Rebuilds the flags from nothing on each call, so a checkpoint is released once no fallen rider
// points at it. The flags must be complete before the flagger loop reads them: a flagger can watch
// several checkpoints, and one hazard among them is enough for the warning.
static void hazards()
{
    Checkpoint *cp = g_gates.checkpoints;
    int n = g_gates.checkpoint_count;
    for (int i = 0; i < n; i++)
        cp[i].hazard = 0;
    for (int i = 0; i < g_race.order_count; i++) {
        const RaceOrderEntry &e = g_race.order[i];
        const Bike *b = g_race.riders[e.slot];
        if (!b || !bike_is_down(b))
            continue;
        // The lap rule of the gate step: the first lap's entries, then the
        // normal lap's over and over; never past the lists.
        int c = robot_gate_entry(e.gates) % GATE_NO_SEGMENT;
        if (c >= 0 && c < n)
            cp[c].hazard = 1;
    }
    for (int i = 0; i < g_flaggers.count; i++) {
        const Flagger *f = (const Flagger *)mem_array_at(&g_flaggers, i);
        int warn = 0;
        for (int c : f->checkpoints)
            warn |= c >= 0 && c < n && cp[c].hazard;
        show_board(billboard_at(f->billboard), warn ? f->warning_texture : f->normal_texture);
    }
}

void scene_update_flaggers()
{
    // Without checkpoints or a first lap no board changes, and the start flagger does not walk
    // either.
    if (g_gates.checkpoint_count <= 0 || g_gates.first_lap_count <= 0)
        return;
    start_flagger();
    finish_flagger();
    hazards();
}

// ---- Billboards ----

uint32_t scene_depth_key(float along)
{
    // Keys step by 1/1024 ft, and the offset of 2^24 leaves room for positions down to -16384 ft:
    // along 0 gives 16777216, along -10 gives 16766976. The sum is done in double because a float
    // cannot hold every whole number above 2^24.
    double k = std::floor((double)along * 1024.0 + 16777216.0);
    // The negated test takes in NaN as well as values under the range. NaN gets the largest key,
    // which cannot be below the eye's, so the sort leaves it out.
    if (!(k >= 0))
        return std::isnan(k) ? UINT32_MAX : 0;
    return k >= 4294967295.0 ? UINT32_MAX : (uint32_t)k;
}

int scene_sort_billboards(Billboard *bb, int count, const float axis[3], const float eye[3],
                          int *order, int *scratch)
{
    // The axis points back toward the viewer, so a smaller key lies farther ahead: keys below the
    // eye's are in front of it, and ascending order is farthest first.
    uint32_t eye_key = scene_depth_key(vec3_dot(axis, eye));
    int n = 0;
    for (int i = 0; i < count; i++) {
        Billboard *b = &bb[i];
        if (!b->texture || !b->tint[3])
            continue;
        float along = vec3_dot(axis, b->pos);
        // A roost particle is keyed by its far edge, so it sorts behind the
        // rider it flies off.
        if (i < BILLBOARD_ROOST_COUNT)
            along += b->width * b->size;
        b->sort_key = scene_depth_key(along);
        if (b->sort_key < eye_key)
            order[n++] = i;
    }
    // Four stable counting passes, lowest byte first; an even number of
    // passes ends in order.
    int *from = order, *to = scratch;
    for (int shift = 0; shift < 32; shift += 8) {
        // Counts go to byte + 1, so after the running sum start[d] is the first output position
        // for byte d. Bytes 5, 2, 5 give start[2] = 0 and start[5] = 1: the 2 lands at 0 and the
        // 5s at 1 and 2 in their old order. Keeping that order is what lets a later pass preserve
        // the work done on the lower bytes.
        int start[257] = {};
        for (int i = 0; i < n; i++)
            start[((bb[from[i]].sort_key >> shift) & 255) + 1]++;
        for (int d = 0; d < 256; d++)
            start[d + 1] += start[d];
        for (int i = 0; i < n; i++)
            to[start[(bb[from[i]].sort_key >> shift) & 255]++] = from[i];
        int *t = from;
        from = to;
        to = t;
    }
    return n;
}

void scene_billboard_side(const float R[9], float side[3])
{
    // World up crossed with the view's backward axis, which points right in the picture; with y
    // held at 0, billboards stay upright when the camera rolls. Looking straight down, R[2] and
    // R[8] are both 0 and cannot be normalised, so the view's x axis takes over, and world x if
    // that fails too.
    side[0] = R[8], side[1] = 0, side[2] = -R[2];
    if (vec3_normalize(side))
        return;
    side[0] = R[0], side[1] = 0, side[2] = R[6];
    if (!vec3_normalize(side))
        side[0] = 1, side[2] = 0;
}

// A billboard's two bottom ends relative to the eye.
static void billboard_ends(const Billboard *b, const float side[3], const float eye[3],
                           float e1[3], float e2[3])
{
    float hw = b->width * b->size * 0.5f;
    for (int k = 0; k < 3; k++) {
        e1[k] = b->pos[k] - side[k] * hw - eye[k];
        e2[k] = b->pos[k] + side[k] * hw - eye[k];
    }
}

int scene_billboards_overlap(const Billboard *a, const Billboard *b, const float side[3],
                             const float eye[3])
{
    float a1[3], a2[3], b1[3], b2[3];
    billboard_ends(a, side, eye, a1, a2);
    billboard_ends(b, side, eye, b1, b2);
    // Each expression is negative when its first point lies to the right of its second as seen
    // from the eye, so both hold when the two share some horizontal angle. Looking along -z, a
    // from x -1 to 1 at z -10 and b from 0 to 2 at z -5 give -25 and -5, hence 1. Neither depth
    // nor height is compared, and edges that only touch give 0.
    return b2[0] * a1[2] - b2[2] * a1[0] < 0 && a2[0] * b1[2] - a2[2] * b1[0] < 0;
}

// Moving an entry forward draws it earlier, which matters only where it covers something it jumps
// over; hence the overlap test against every entry between. With lookahead 4, textures A B C A
// become A A B C if the last overlaps neither B nor C. The next round starts at the moved entry,
// so a run of one texture can keep growing.
void scene_batch_billboards(const Billboard *bb, int *order, int n, int lookahead,
                            const float side[3], const float eye[3])
{
    int N = lookahead < 0 ? 0 : lookahead > SCENE_LOOKAHEAD_MAX ? SCENE_LOOKAHEAD_MAX : lookahead;
    if (N <= 1)
        return;
    for (int l = 0; l + 2 < n; l++) {
        unsigned texture = bb[order[l]].texture;
        int m = 1;
        while (m < N && l + m < n && bb[order[l + m]].texture != texture)
            m++;
        // m is 1 when the neighbour already matches, and reaches N or the list's end when no match
        // was found; in these cases nothing moves.
        if (m == 1 || m >= N || l + m >= n)
            continue;
        const Billboard *candidate = &bb[order[l + m]];
        int blocked = 0;
        for (int k = l + 1; k < l + m && !blocked; k++)
            blocked = scene_billboards_overlap(candidate, &bb[order[k]], side, eye);
        if (blocked)
            continue;
        int moved = order[l + m];
        memmove(&order[l + 2], &order[l + 1], sizeof(int) * (size_t)(m - 1));
        order[l + 1] = moved;
    }
}

static void draw_billboards(const float eye[3], const float R[9])
{
    int count = g_billboards.count;
    // The order array serves twice: its first count entries take the sorted list, the next count
    // are the radix sort's scratch. When it is too short for both, no billboard is drawn.
    if (count <= 0 || g_billboard_order.count < 2 * count)
        return;
    Billboard *bb = (Billboard *)g_billboards.items;
    int *order = (int *)g_billboard_order.items;
    const float axis[3] = {R[2], R[5], R[8]};
    int n = scene_sort_billboards(bb, count, axis, eye, order, order + count);
    float side[3];
    scene_billboard_side(R, side);
    scene_batch_billboards(bb, order, n, g_billboard_optimize_lookahead, side, eye);

    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_CULL_FACE);
    // Depth is still tested, so nearer solid things hide billboards, but it is not written: the
    // sorted order does the layering, and a transparent corner would otherwise cut away what is
    // drawn after it.
    glDepthMask(GL_FALSE);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // The sort skips texture 0, so the first billboard always binds its own.
    unsigned bound = 0;
    for (int i = 0; i < n; i++) {
        const Billboard *b = &bb[order[i]];
        if (b->texture != bound) {
            glBindTexture(GL_TEXTURE_2D, b->texture);
            bound = b->texture;
            g_scene_texture_switches++;
        }
        // pos is the middle of the bottom edge, size the height, and width a factor on it: width
        // 0.5 and size 8 make a quad 4 ft wide and 8 ft tall.
        float hw = b->width * b->size * 0.5f;
        float x0 = b->pos[0] - side[0] * hw, z0 = b->pos[2] - side[2] * hw;
        float x1 = b->pos[0] + side[0] * hw, z1 = b->pos[2] + side[2] * hw;
        float y0 = b->pos[1], y1 = b->pos[1] + b->size;
        glColor4ub(b->tint[0], b->tint[1], b->tint[2], b->tint[3]);
        glBegin(GL_QUADS);
        glTexCoord2f(0, 1);
        glVertex3f(x0, y0, z0);
        glTexCoord2f(1, 1);
        glVertex3f(x1, y0, z1);
        glTexCoord2f(1, 0);
        glVertex3f(x1, y1, z1);
        glTexCoord2f(0, 0);
        glVertex3f(x0, y1, z0);
        glEnd();
    }
    g_scene_billboards_drawn += n;
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
}

// ---- Sky ----

// Each face's point at face coordinates (a, b), a left to right and b
// bottom to top as seen from inside: north, east, south, west, up (its top
// edge meeting the north face's).
static void sky_point(int face, float a, float b, float out[3])
{
    const float d[5][3] = {{a, b, -1}, {1, b, a}, {-a, b, 1}, {-1, b, -a}, {a, 1, -b}};
    vec3_copy(out, d[face]);
}

// Drawn before the eye's translation: the box stays around the eye.
static void draw_sky()
{
    // Every face is seen from inside; the up face's layout turns its winding.
    GLboolean cull = glIsEnabled(GL_CULL_FACE);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    glColor4f(1, 1, 1, 1);
    // Stopping 1/128 short of the texture's edges keeps linear filtering from reaching across the
    // border, for textures of 64 texels or more a side.
    constexpr float lo = 1.0f / 128, hi = 127.0f / 128;
    const float corners[4][4] = {{lo, lo, -1, 1}, {lo, hi, -1, -1}, {hi, hi, 1, -1}, {hi, lo, 1, 1}};
    for (int face = 0; face < 5; face++) {
        glBindTexture(GL_TEXTURE_2D, g_lighting.sky_textures[face]);
        glBegin(GL_QUADS);
        for (const float *c : corners) {
            float p[3];
            sky_point(face, c[2], c[3], p);
            glTexCoord2f(c[0], c[1]);
            // A corner of the box is 2886 times the square root of 3, about 4999 ft, away and just
            // inside SCENE_FAR; a larger box could lose its corners to the far plane.
            glVertex3f(p[0] * SCENE_SKY_HALF, p[1] * SCENE_SKY_HALF, p[2] * SCENE_SKY_HALF);
        }
        glEnd();
    }
    if (cull)
        glEnable(GL_CULL_FACE);
}

// ---- Riders ----

float scene_ghost_fade(float d, float D)
{
    if (!(D > 0))
        return 1;
    // With D = 20 the fade runs from 10 to 20 ft, so d = 15 gives 0.5.
    return clamp01((d - D * 0.5f) / (D - D * 0.5f));
}

static int online()
{
    return g_net_socket != -1;
}

static float frame_distance(const Bike *a, const Bike *b)
{
    const dReal *p = dBodyGetPosition(a->bodies[BODY_FRAME]);
    const dReal *q = dBodyGetPosition(b->bodies[BODY_FRAME]);
    double dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
    return (float)std::sqrt(dx * dx + dy * dy + dz * dz);
}

struct FadedRider {
    int slot, view;
    float fade;
};

// Draws the riders that show whole and returns those that fade.
static int draw_riders(const float eye[3], int watched, FadedRider faded[RACE_SLOTS])
{
    // The fade is measured from the first slot driven locally; when there is none, nobody fades.
    const Bike *local = nullptr;
    for (int slot = 0; slot < RACE_SLOTS && !local; slot++)
        if (g_race.riders[slot] && g_race.driver[slot] == DRIVER_LOCAL)
            local = g_race.riders[slot];
    float D = (float)g_opt_ghost_fade_distance.value;
    int n = 0;
    for (int slot = 0; slot < RACE_SLOTS; slot++) {
        const Bike *b = g_race.riders[slot];
        if (!b)
            continue;
        int view = slot != watched ? BIKE_VIEW_OUTSIDE
                   : g_opt_hide_rider.index ? BIKE_VIEW_EYES
                                            : BIKE_VIEW_FIRST_PERSON;
        int remote = g_race.driver[slot] == DRIVER_REMOTE;
        float fade = 1;
        // Online, remote riders are dropped when silent but not faded; the distance fade applies
        // to remote slots of an offline race.
        if (online()) {
            // A peer not heard from for a second is not drawn.
            if (remote && slot != g_net_client_id &&
                (g_race.tick - g_net_rider_tick[slot]) * SIM_STEP >= 1.0)
                continue;
        } else if (local && remote) {
            fade = scene_ghost_fade(frame_distance(b, local), D);
        }
        if (fade < 1) {
            // The array has one place per slot, so n cannot run past it. A fade of 0 is listed
            // too.
            faded[n++] = {slot, view, fade};
            continue;
        }
        bike_draw(b, view, eye);
    }
    return n;
}

static void draw_faded_riders(const float eye[3], const FadedRider *faded, int n)
{
    for (int i = 0; i < n; i++) {
        bike_draw_set_fade(faded[i].fade);
        bike_draw(g_race.riders[faded[i].slot], faded[i].view, eye);
        // The fade outlasts the call that sets it, so it goes back to 1 before anything else draws
        // a bike.
        bike_draw_set_fade(1);
    }
    // The robot lines and flares that follow are drawn with fixed-function calls, so no bike
    // shader may stay in use.
    if (g_gl_has_fragment_shader)
        shader_use(SHADER_FIXED);
}

// ---- Robot lines ----

static void draw_robot_lines(const float eye[3])
{
    if (!g_line_library)
        return;
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
    // One strip a slot through its first-lap segments.
    int segments = g_line_first_lap_segments < g_line_segments ? g_line_first_lap_segments
                                                                : g_line_segments;
    for (int slot = 0; slot < LINE_SLOTS; slot++) {
        glBegin(GL_LINE_STRIP);
        for (int s = 0; s < segments; s++) {
            // The library holds LINE_SLOTS lines per segment, so one slot's segments lie
            // LINE_SLOTS apart. The strip is not ended between them, which joins the end of one to
            // the start of the next.
            const RobotLine &line = g_line_library[s * LINE_SLOTS + slot];
            for (int i = 0; line.points && i < line.point_count; i++) {
                const LinePoint &p = line.points[i];
                float d[3] = {p.x - eye[0], p.y - eye[1], p.z - eye[2]};
                // Opacity falls with the square of the distance: 0.9 at 10 ft, and the floor of
                // 1/16 from about 30.6 ft on, so distant lines stay faintly visible.
                float a = 1 - 0.001f * vec3_dot(d, d);
                glColor4f(1, 1, 1, a < 0.0625f ? 0.0625f : a > 1 ? 1 : a);
                glVertex3f(p.x, p.y, p.z);
            }
        }
        glEnd();
    }
    glDepthMask(GL_TRUE);
}

// ---- Lens flares ----

int scene_flare_screen(const Flare *f, const float eye[3], const float R[9], float wh, float hh,
                       float v[3], float s[2])
{
    float p[3];
    // A vector flare gives a direction, so it does not shift as the eye moves.
    if (f->is_vector)
        vec3_copy(p, f->where);
    else
        vec3_sub(p, f->where, eye);
    for (int i = 0; i < 3; i++)
        v[i] = R[i] * p[0] + R[3 + i] * p[1] + R[6 + i] * p[2];
    float x = v[0], y = v[1], z = v[2];
    // In front of the eye z is negative, so these tests mean |x| <= wh * |z| and |y| <= hh * |z|.
    // The first two added give z <= 0, which keeps out points behind the eye; NaN fails as well.
    // With extents 1 and 0.75, v (2, 1, -4) passes and gives the screen position (0.5, 0.25).
    if (!(x - wh * z >= 0 && -x - wh * z >= 0 && y - hh * z >= 0 && -y - hh * z >= 0))
        return 0;
    if (!(z < 0))
        return 0; // on the eye itself: no direction
    s[0] = -x / z;
    s[1] = -y / z;
    return 1;
}

float scene_flare_edge_fade(const float s[2], float wh, float hh)
{
    // With extents 1 and 0.75 the border m is about 0.0234, so a point 0.0117 inside the top edge
    // fades to half. Of the two directions the smaller fade counts.
    float m = (wh < hh ? wh : hh) / 32;
    if (!(m > 0))
        return 0;
    auto along = [m](float c, float half) {
        float rise = (c + half) / m, fall = (half - c) / m;
        return clamp01(rise < fall ? rise : fall);
    };
    float fx = along(s[0], wh), fy = along(s[1], hh);
    return fx < fy ? fx : fy;
}

float scene_flare_visibility(const Flare *f, const float eye[3], const float R[9], int width,
                             int height, float wh, float hh, ScenePixelRead read)
{
    float v[3], s[2];
    if (!scene_flare_screen(f, eye, R, wh, hh, v, s))
        return 0;
    // Maps -wh..wh to 0..width: at width 800 and wh 1, s[0] = 0.5 is column 600. A point right on
    // the right or top edge lands on width or height, outside the frame, and counts as not
    // visible.
    long px = std::lround(width * clamp01((s[0] + wh) / (2 * wh)));
    long py = std::lround(height * clamp01((s[1] + hh) / (2 * hh)));
    if (px < 0 || px >= width || py < 0 || py >= height)
        return 0;
    unsigned char rgb[3];
    // The colour is read alone first, so depth is fetched only for a pixel whose three channels
    // are all at least 224.
    if (!read((int)px, (int)py, rgb, nullptr) || rgb[0] <= 223 || rgb[1] <= 223 || rgb[2] <= 223)
        return 0;
    float depth;
    if (!read((int)px, (int)py, rgb, &depth))
        return 0;
    // Both sides of the comparison use scene_depth_to_distance's scale. A point flare has its own
    // depth along the view; a vector flare is taken as 0.4, about 2000 ft out, so a surface nearer
    // than that at its pixel hides it.
    float own = f->is_vector ? 0.4f : clamp01((-v[2] - 0.25f) * 0.00020001f);
    if (!(own <= scene_depth_to_distance(depth)))
        return 0;
    return scene_flare_edge_fade(s, wh, hh);
}

static int read_frame_pixel(int x, int y, unsigned char rgb[3], float *depth)
{
    glReadPixels(x, y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    if (depth)
        glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, depth);
    return 1;
}

void scene_draw_lens_flares(const float eye[3], const float R[9])
{
    if (g_flares.count <= 0 || !g_opt_lens_flare.index || !glcaps_have_context())
        return;
    float wh = g_view_half_width, hh = g_view_half_height;
    int any = 0;
    // All visibilities are read before the first quad is drawn: flares brighten the frame, and a
    // later reading could test their light instead of the scene.
    for (int i = 0; i < g_flares.count; i++) {
        Flare *f = (Flare *)mem_array_at(&g_flares, i);
        f->visibility = scene_flare_visibility(f, eye, R, g_screen_width, g_screen_height, wh, hh,
                                               read_frame_pixel);
        any |= f->visibility > 0;
    }
    if (!any)
        return;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDepthMask(GL_FALSE);
    for (int i = 0; i < g_flares.count; i++) {
        const Flare *f = (const Flare *)mem_array_at(&g_flares, i);
        if (!(f->visibility > 0))
            continue;
        float v[3], s[2];
        scene_flare_screen(f, eye, R, wh, hh, v, s);
        for (int e = 0; e < f->element_count && e < FLARE_ELEMENT_MAX; e++) {
            float c = f->element_place[e][0], k = f->element_place[e][1];
            // k moves an element along the line from the picture's centre through the flare, c
            // across that line. With s (0.4, 0.2) and c = 0, k = 1 lies on the flare and k = -0.5
            // at (-0.2, -0.1), beyond the centre.
            float cx = k * s[0] + c * s[1], cy = k * s[1] - c * s[0];
            float size = f->element_size[e];
            const float *col = f->element_color[e];
            glBindTexture(GL_TEXTURE_2D, f->element_texture[e]);
            glColor4f(f->visibility * col[0], f->visibility * col[1], f->visibility * col[2], 1);
            glBegin(GL_QUADS);
            glTexCoord2f(0, 1);
            // Screen positions are measured at distance 1, hence z = -1. This needs an identity
            // modelview and a depth comparison that passes, both set by scene_render just before
            // the call.
            glVertex3f(cx - size, cy + size, -1);
            glTexCoord2f(0, 0);
            glVertex3f(cx - size, cy - size, -1);
            glTexCoord2f(1, 0);
            glVertex3f(cx + size, cy - size, -1);
            glTexCoord2f(1, 1);
            glVertex3f(cx + size, cy + size, -1);
            glEnd();
        }
    }
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
}

// ---- The scene ----

static void reset_counters()
{
    model_reset_counters();
    statue_reset_counters();
    shader_reset_counters();
    g_scene_billboards_drawn = 0;
    g_scene_texture_switches = 0;
}

// Rᵀ as the modelview: world to view.
static void load_view_rotation(const float R[9])
{
    // glLoadMatrixf reads columns, so handing over R's rows in order loads the transpose, which
    // for a rotation is its inverse.
    const GLfloat m[16] = {R[0], R[1], R[2], 0, R[3], R[4], R[5], 0,
                           R[6], R[7], R[8], 0, 0,    0,    0,    1};
    glLoadMatrixf(m);
}

// Must run after the view rotation is loaded, because OpenGL transforms a light's position by the
// modelview current at the call. The sun's w of 0 makes it a direction, so the eye's translation
// does not affect it.
static void lights()
{
    const Lighting &l = g_lighting;
    const GLfloat sun[4] = {l.sun_vector[0], l.sun_vector[1], l.sun_vector[2], 0};
    const GLfloat ambient[4] = {l.ambient[0], l.ambient[1], l.ambient[2], 1};
    const GLfloat colour[4] = {l.sun_color[0], l.sun_color[1], l.sun_color[2], 1};
    const GLfloat global[4] = {l.global_ambient[0], l.global_ambient[1], l.global_ambient[2], 1};
    glLightfv(GL_LIGHT0, GL_POSITION, sun);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, colour);
    glLightfv(GL_LIGHT0, GL_SPECULAR, colour);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
    glDepthFunc(GL_LEQUAL);
    // This drops pixels with alpha under 0.75 while riders and statues are drawn; scene_render
    // turns it off before the billboards, whose lower alphas have to reach the blending.
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GEQUAL, 0.75f);
}

void scene_render(const float eye[3], const float R[9], int watched)
{
    if (!glcaps_have_context() || g_screen_width <= 0 || g_screen_height <= 0)
        return;
    stage(SCENE_STAGE_BEGIN);
    reset_counters();
    // Board changes come before tex_anim_update, so a board put up now takes part in this frame's
    // animation step.
    scene_update_flaggers();
    tex_anim_update(g_race.tick);

    memcpy(g_camera.position, eye, sizeof g_camera.position);
    memcpy(g_camera.rotation, R, sizeof g_camera.rotation);
    // The ground's camera has to be in place before ground_update; its direction is the negated
    // third column of R. g_terrain is used without a test, so a terrain must exist by now.
    memcpy(g_terrain->camera_pos, eye, sizeof g_terrain->camera_pos);
    for (int i = 0; i < 3; i++)
        g_terrain->camera_dir[i] = -R[3 * i + 2];
    ground_update(g_terrain);
    stage(SCENE_STAGE_GROUND_COMPOSE);

    scene_set_projection(g_screen_width, g_screen_height);
    load_view_rotation(R);
    if (g_gl_has_fragment_shader)
        shader_set_env_matrix(R);

    glEnable(GL_DEPTH_TEST);
    // The sky needs no depth comparison; lights() brings in GL_LEQUAL for the riders. The depth
    // mask must be on before glClear, which otherwise leaves the depth buffer as it was.
    glDepthFunc(GL_ALWAYS);
    glDepthMask(GL_TRUE);
    if (g_flat_shading) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    } else {
        // Colour is not cleared here, so a pixel that neither the sky's five faces nor a later
        // step covers keeps its old contents.
        glClear(GL_DEPTH_BUFFER_BIT);
        draw_sky();
    }
    // Fog is switched on only after the sky, which would otherwise be fogged at the distance of
    // its box.
    int fog = g_lighting.fog_density > 0;
    if (fog)
        glEnable(GL_FOG);
    glTranslatef(-eye[0], -eye[1], -eye[2]);
    terrain_mesh_draw(g_terrain);
    stage(SCENE_STAGE_TERRAIN);

    lights();
    FadedRider faded[RACE_SLOTS];
    int fading = draw_riders(eye, watched, faded);
    stage(SCENE_STAGE_RIDERS);
    statue_draw_all(eye);
    glDisable(GL_ALPHA_TEST);
    stage(SCENE_STAGE_STATUES);
    draw_billboards(eye, R);
    stage(SCENE_STAGE_BILLBOARDS);
    // Blending mixes with what is already in the frame, so these riders wait until the things that
    // may show through them are drawn.
    draw_faded_riders(eye, faded, fading);
    if (g_verbose == 2)
        draw_robot_lines(eye);

    if (fog)
        glDisable(GL_FOG);
    glLoadIdentity();
    glDepthFunc(GL_ALWAYS);
    scene_draw_lens_flares(eye, R);
    // draw_billboards leaves blending on, and scene_draw_lens_flares can return before touching
    // it, so it is turned off here for whatever draws next.
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);
    stage(SCENE_STAGE_END);
}
