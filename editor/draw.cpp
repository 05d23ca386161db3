// The editor view: the ground from straight above with the statues, the
// overlays of the current mode, then the panel.
#include "editor/draw.h"

#include <GL/gl.h>
#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "assets/font.h"
#include "assets/glcaps.h"
#include "assets/model.h"
#include "assets/shader.h"
#include "editor/decals.h"
#include "editor/editor.h"
#include "editor/gradient.h"
#include "editor/panel.h"
#include "editor/view.h"
#include "terrain/billboard.h"
#include "terrain/decal.h"
#include "terrain/gates.h"
#include "terrain/ground.h"
#include "terrain/lighting.h"
#include "terrain/mesh.h"
#include "terrain/statue.h"
#include "terrain/terrain.h"

// Draws one frame of the editor: editor_draw updates the ground textures around the pointer, sets
// a flat view from above, then paints ground, statues, the current mode's overlays and last the
// panel. The overlays are built from rings, circles and arrows in the y = 0 plane, and those meant
// to be grabbed are scaled by editor_pick_size. They depend on the order of the frame:
// draw_statues leaves the depth test at GL_ALWAYS, so glyphs at height 0 still show over higher
// ground and later ones cover earlier ones. The GL state and both matrices are saved around the
// track drawing and put back before the panel.
constexpr float PI = 3.14159265358979f;
constexpr int CIRCLE_SEGMENTS = 64;
// The ground texture reduction of the view outside "Decals": coarse.
constexpr int EDITOR_GROUND_REDUCTION = 6;
// PI / 32, so the half circle of a gate takes 32 steps.
constexpr float GATE_ARC_STEP = 0.09817477f;
constexpr float GATE_NUMBER_SCALE = 25;
// Half the side of the box asked of decal_query around the pointer, and the radius to which its
// result is then cut.
constexpr float DECAL_REACH = 100;
// Heights in the profile graph use the same scale as the ground, so the band shows heights from 0
// to 100 feet.
constexpr float PROFILE_BAND_HEIGHT = 100;

static const float BLACK[3] = {0, 0, 0}, GREY[3] = {0.5f, 0.5f, 0.5f}, WHITE[3] = {1, 1, 1},
                   BLUE[3] = {0, 0, 1};

static void colour(const float c[3], float alpha = 1)
{
    glColor4f(c[0], c[1], c[2], alpha);
}

// ---- Glyphs ----

void editor_draw_ring(float x, float z, float radius, float width)
{
    // The width is split evenly about the radius: radius 0.5 and width 0.375 give edges at 0.3125
    // and 0.6875.
    float r0 = radius - width * 0.5f, r1 = radius + width * 0.5f;
    glBegin(GL_QUAD_STRIP);
    // The last step repeats the first pair of points to close the strip: 65 pairs make 64 quads. A
    // line loop closes itself, so editor_draw_circle stops one earlier.
    for (int i = 0; i <= CIRCLE_SEGMENTS; i++) {
        float a = i * (2 * PI / CIRCLE_SEGMENTS), c = std::cos(a), s = std::sin(a);
        glVertex3f(x + r0 * c, 0, z + r0 * s);
        glVertex3f(x + r1 * c, 0, z + r1 * s);
    }
    glEnd();
}

void editor_draw_circle(float x, float z, float radius)
{
    glBegin(GL_LINE_LOOP);
    for (int i = 0; i < CIRCLE_SEGMENTS; i++) {
        float a = i * (2 * PI / CIRCLE_SEGMENTS);
        glVertex3f(x + radius * std::cos(a), 0, z + radius * std::sin(a));
    }
    glEnd();
}

// With a = 0.5 and b = 4 the rings sit at z = 0 and z = -4, the shaft runs from -0.5 to -3.5, and
// the head widens back from its point at -3.5 to a base at -3.
void editor_draw_arrow(float a, float b, float c)
{
    editor_draw_ring(0, 0, a, c);
    editor_draw_ring(0, -b, a, c);
    float w = c * 0.5f;
    // The shaft between the rings, then the head just short of the tip ring.
    glBegin(GL_QUADS);
    glVertex3f(-w, 0, -a);
    glVertex3f(w, 0, -a);
    glVertex3f(w, 0, a - b);
    glVertex3f(-w, 0, a - b);
    glEnd();
    glBegin(GL_TRIANGLES);
    glVertex3f(-a, 0, 2 * a - b);
    glVertex3f(a, 0, 2 * a - b);
    glVertex3f(0, 0, a - b);
    glEnd();
}

// An arrow turned by a heading about +y (its tip at the heading's handle),
// scaled by the pick size.
static void heading_arrow(const float pos[3], float heading, const float outer[3],
                          const float inner[3], float p)
{
    glPushMatrix();
    glTranslatef(pos[0], 0, pos[2]);
    // Heading 0 points along -z, up on the screen; a heading of PI / 2 turns the tip to -x, which
    // is left.
    glRotatef(heading * (180 / PI), 0, 1, 0);
    glScalef(p, p, p);
    colour(outer);
    editor_draw_arrow(0.5f, 4, 0.375f);
    colour(inner);
    // The narrower arrow goes over the first and leaves a border of the outer colour on rings and
    // shaft. The head does not depend on the width, so it ends up wholly in the inner colour.
    editor_draw_arrow(0.5f, 4, 0.25f);
    glPopMatrix();
}

// A handle: a ring of p / 2 in the outer colour with a thinner one over it.
static void handle(float x, float z, const float outer[3], const float inner[3], float p,
                   float alpha = 1)
{
    colour(outer, alpha);
    editor_draw_ring(x, z, p * 0.5f, p * 0.375f);
    colour(inner, alpha);
    editor_draw_ring(x, z, p * 0.5f, p * 0.25f);
}

// ---- Overlays ----

static void draw_gates(float p)
{
    for (int g = 0; g < g_gates.checkpoint_count; g++) {
        const Checkpoint &c = g_gates.checkpoints[g];
        int selected = g == g_editor.selected_gate;
        float dx = c.dir[0], dz = c.dir[2], len = std::hypot(dx, dz);
        // A gate without a horizontal direction is drawn facing +x instead of dividing by zero.
        float ux = len > 0 ? dx / len : 1, uz = len > 0 ? dz / len : 0;
        float a = std::atan2(uz, ux);
        colour(selected ? WHITE : BLACK);
        glBegin(GL_LINE_STRIP);
        // Half a circle of radius width, centred on the gate's direction. The small excess in the
        // limit keeps the last point when the summed steps land slightly past the end.
        for (float t = a - PI / 2; t <= a + PI / 2 + 1e-4f; t += GATE_ARC_STEP)
            glVertex3f(c.pos[0] + c.width * std::cos(t), 0, c.pos[2] + c.width * std::sin(t));
        glEnd();
        // One handle at the gate's centre and one in the middle of the arc, where direction and
        // width can be read together.
        for (float k : {0.0f, 1.0f})
            handle(c.pos[0] + ux * c.width * k, c.pos[2] + uz * c.width * k,
                   selected ? BLACK : GREY, selected ? WHITE : BLACK, p);
    }
    // A second pass, so that no arc or handle of a later gate covers a number.
    for (int g = 0; g < g_gates.checkpoint_count; g++) {
        const Checkpoint &c = g_gates.checkpoints[g];
        char text[16];
        snprintf(text, sizeof text, "%d", g);
        glPushMatrix();
        glTranslatef(c.pos[0], 0, c.pos[2]);
        // Lays the upright text flat with its top toward -z, which is up on the screen.
        glRotatef(-90, 1, 0, 0);
        glScalef(GATE_NUMBER_SCALE, GATE_NUMBER_SCALE, 1);
        font_draw_text_white(text);
        glPopMatrix();
        // Lines and handles drawn after the text must not be textured.
        glDisable(GL_TEXTURE_2D);
    }
}

void editor_draw_gradient(int index)
{
    const Gradient *g = (const Gradient *)mem_array_at(&g_editor.gradients, index);
    if (!g)
        return;
    float p = editor_pick_size(), m = p * 0.5f;
    int selected = index == g_editor.selected_gradient;
    // Full opacity marks the selected gradient in placement mode; elsewhere even the selected one
    // is faint, so that it does not hide the graph or the brush.
    float alpha = selected && g_editor.mode == EDITOR_GRADIENT_PLACEMENT ? 1 : 0.25f;
    colour(WHITE, alpha);
    glBegin(GL_LINES);
    glVertex3f(g->x0, 0, g->z0);
    glVertex3f(g->x1, 0, g->z1);
    // A cross through the start, reaching two pick sizes each way, tells it from the far end.
    glVertex3f(g->x0 - 4 * m, 0, g->z0);
    glVertex3f(g->x0 + 4 * m, 0, g->z0);
    glVertex3f(g->x0, 0, g->z0 - 4 * m);
    glVertex3f(g->x0, 0, g->z0 + 4 * m);
    glEnd();
    for (int end = 0; end < 2; end++) {
        float x = end ? g->x1 : g->x0, z = end ? g->z1 : g->z0;
        colour(BLACK, alpha);
        editor_draw_ring(x, z, m, 0.75f * m);
        colour(WHITE, alpha);
        editor_draw_ring(x, z, m, 0.5f * m);
    }
    if (!selected)
        return;
    // The circle shows the reach of a radial gradient, through its far end. While a profile point
    // is being edited it shows that point's distance from the start instead.
    float radius = std::hypot(g->x1 - g->x0, g->z1 - g->z0);
    const ProfilePoint *pt = editor_selected_profile_point();
    if (g_editor.mode == EDITOR_GRADIENT_EDIT && pt)
        radius = pt->distance;
    colour(WHITE, alpha);
    editor_draw_circle(g->x0, g->z0, radius);
}

// Lines of the profile graph every `step` feet over the band, at one opacity.
static void profile_grid(const Gradient *g, float first, float last, float step, float alpha)
{
    glColor4f(0, 0, 0, alpha);
    glBegin(GL_LINES);
    // Rounded rather than cut, so a quotient just under a whole number loses no line: step 10
    // gives 11 lines, step 2.5 gives 41.
    int lines = (int)std::lround(PROFILE_BAND_HEIGHT / step);
    for (int k = 0; k <= lines; k++) {
        float z = g->z0 - k * step;
        glVertex3f(g->x0 + first, 0, z);
        glVertex3f(g->x0 + last, 0, z);
    }
    // Upright lines stand at whole multiples of the step counted from distance 0, not from the
    // first point: first = 3 with step 10 starts at 10.
    for (float d = std::ceil(first / step) * step; d <= last; d += step) {
        glVertex3f(g->x0 + d, 0, g->z0);
        glVertex3f(g->x0 + d, 0, g->z0 - PROFILE_BAND_HEIGHT);
    }
    glEnd();
}

// The graph lies on the map itself: distance runs along +x from the gradient's start whatever way
// the gradient points, and height runs toward -z. A height of 20 at distance 50 is drawn at (x0 +
// 50, z0 - 20).
static void draw_profile_graph(float p)
{
    const Gradient *g = editor_selected_gradient();
    int n = editor_profile_count();
    // With no points there is no first or last one to read below.
    if (!g || n < 1)
        return;
    float first = editor_profile_point(0)->distance, last = editor_profile_point(n - 1)->distance;
    glColor4f(1, 1, 1, 0.25f);
    glBegin(GL_QUADS);
    glVertex3f(g->x0 + first, 0, g->z0);
    glVertex3f(g->x0 + last, 0, g->z0);
    glVertex3f(g->x0 + last, 0, g->z0 - PROFILE_BAND_HEIGHT);
    glVertex3f(g->x0 + first, 0, g->z0 - PROFILE_BAND_HEIGHT);
    glEnd();
    profile_grid(g, first, last, 10, 0.25f);
    profile_grid(g, first, last, 2.5f, 0.0625f);
    colour(BLACK);
    glBegin(GL_LINE_STRIP);
    for (int k = 0; k < n; k++) {
        const ProfilePoint *a = editor_profile_point(k);
        glVertex3f(g->x0 + a->distance, 0, g->z0 - a->height);
        const ProfilePoint *b = editor_profile_point(k + 1);
        // The last point has no segment after it, and a straight segment needs no more than its
        // two ends.
        if (!b || editor_profile_type(k) != SEGMENT_CURVE)
            continue;
        float run = b->distance - a->distance;
        // A curve gets a vertex every quarter foot strictly inside the segment; a run of 1 gives
        // 0.25, 0.5 and 0.75. The next point closes it, and a run of 0 never reaches the division.
        for (float s = 0.25f; s < run; s += 0.25f)
            glVertex3f(g->x0 + a->distance + s, 0,
                       g->z0 - editor_profile_hermite(k, s / run));
    }
    glEnd();
    // Handles come after the line so that they lie on top of it.
    for (int k = 0; k < n; k++) {
        const ProfilePoint *a = editor_profile_point(k);
        handle(g->x0 + a->distance, g->z0 - a->height, BLACK,
               k == g_editor.selected_point ? WHITE : GREY, p);
    }
}

// The circle has the billboard's drawn width, width * size, as its diameter. The first colour
// serves the circle and the inner ring, the second the outer ring.
void editor_draw_billboard_marker(const Billboard *b, const float first[3], const float second[3])
{
    float p = editor_pick_size();
    colour(first);
    editor_draw_circle(b->pos[0], b->pos[2], b->width * b->size * 0.5f);
    handle(b->pos[0], b->pos[2], second, first, p);
}

static void draw_billboards()
{
    // The entries before g_first_file_billboard belong to the particles and get no marker.
    for (int i = g_first_file_billboard; i < g_billboards.count; i++)
        editor_draw_billboard_marker((const Billboard *)mem_array_at(&g_billboards, i), BLACK,
                                     GREY);
    // Drawn again on top in blue, so it stays visible where markers overlap.
    if (const Billboard *b = editor_selected_billboard())
        editor_draw_billboard_marker(b, BLUE, BLACK);
}

static void draw_statue_arrows(float p)
{
    for (int i = 0; i < g_statues.count; i++) {
        const Statue *s = (const Statue *)mem_array_at(&g_statues, i);
        int selected = i == g_editor.selected_statue;
        heading_arrow(s->pos, s->heading, selected ? BLACK : GREY, selected ? WHITE : BLACK, p);
    }
}

void editor_draw_decals()
{
    Terrain *t = g_editor.terrain;
    float m[2];
    if (!t->decals.items || !editor_mouse_map(m))
        return;
    float p = editor_pick_size();
    const Decal *sel = editor_selected_decal();
    // The filter needs a selected decal to compare with; without one every decal in reach is
    // shown.
    int same_only = g_editor_widgets.hide_different.index == 1 && sel;
    const GrowArray *list = decal_query(t, m[0] - DECAL_REACH, m[1] - DECAL_REACH,
                                        m[0] + DECAL_REACH, m[1] + DECAL_REACH);
    for (int k = 0; k < list->count; k++) {
        int i = *(const int *)mem_array_at(list, k);
        const Decal *d = (const Decal *)mem_array_at(&t->decals, i);
        // The query covers a square, this cuts it to a circle: a decal 80 feet off in both x and z
        // is 113 feet away and is dropped.
        if (!d || std::hypot(d->x - m[0], d->z - m[1]) > DECAL_REACH)
            continue;
        if (same_only && !editor_decal_same_kind(d, sel))
            continue;
        const float pos[3] = {d->x, 0, d->z};
        int selected = i == g_editor.selected_decal;
        heading_arrow(pos, d->angle, selected ? BLACK : GREY, selected ? WHITE : BLACK, p);
    }
}

void editor_draw_snap_cell()
{
    const Terrain *t = g_editor.terrain;
    float m[2];
    if (!editor_mouse_map(m) || !(t->cell_size > 0))
        return;
    float s = t->cell_size;
    // The cell doubles until it is at least the strength: cell size 1 and strength 6 give 8. The
    // count bounds the loop for a huge strength.
    for (int k = 0; k < 32 && s < g_editor_widgets.strength.value; k++)
        s *= 2;
    // Cells are aligned to the map's origin, so with s = 8 a pointer at 13 marks 8 to 16.
    float x0 = std::floor(m[0] / s) * s, z0 = std::floor(m[1] / s) * s;
    colour(WHITE);
    glBegin(GL_LINE_LOOP);
    glVertex3f(x0, 0, z0);
    glVertex3f(x0 + s, 0, z0);
    glVertex3f(x0 + s, 0, z0 + s);
    glVertex3f(x0, 0, z0 + s);
    glEnd();
}

static void draw_brush()
{
    float m[2], outer, inner;
    if (!editor_mouse_map(m))
        return;
    editor_brush_radii(&outer, &inner);
    colour(WHITE);
    // At focus 0 the inner circle is left out and the outer one stands alone.
    if (g_editor_widgets.focus.value > 0)
        editor_draw_circle(m[0], m[1], inner);
    editor_draw_circle(m[0], m[1], outer);
}

static void draw_all_gradients()
{
    for (int i = 0; i < g_editor.gradients.count; i++)
        editor_draw_gradient(i);
}

static void draw_mode_overlays()
{
    float p = editor_pick_size();
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_CULL_FACE);
    // The faint gradients and the graph's grid depend on blending; without it their alpha has no
    // effect.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    switch (g_editor.mode) {
    case EDITOR_TIMING_GATE:
        draw_gates(p);
        break;
    case EDITOR_GRADIENT_PLACEMENT:
        draw_all_gradients();
        break;
    case EDITOR_GRADIENT_EDIT:
        draw_all_gradients();
        draw_profile_graph(p);
        break;
    case EDITOR_BILLBOARDS:
        draw_billboards();
        break;
    case EDITOR_STATUES:
        draw_statue_arrows(p);
        break;
    case EDITOR_DECALS:
        editor_draw_decals();
        break;
    case EDITOR_SNAP:
        editor_draw_snap_cell();
        break;
    default:
        // The gradient painting modes show the brush and the gradients they work from. The range
        // test needs their mode numbers to stay consecutive.
        if (g_editor.mode >= EDITOR_GRADIENT_LINEAR_PAINT &&
            g_editor.mode <= EDITOR_GRADIENT_RADIAL_ADD)
            draw_all_gradients();
        draw_brush();
        break;
    }
}

// ---- Statues ----

static void placement_matrix(const float pos[3], const float r[9])
{
    // Row-major rotation into GL's column-major order, with the position.
    const GLfloat m[16] = {r[0], r[3], r[6], 0, r[1], r[4], r[7], 0,
                           r[2], r[5], r[8], 0, pos[0], pos[1], pos[2], 1};
    glMultMatrixf(m);
}

void editor_draw_statues()
{
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glColor4f(0, 0, 0, 1);
    for (int i = 0; i < g_statues.count; i++) {
        const Statue *s = (const Statue *)mem_array_at(&g_statues, i);
        if (!s->model)
            continue;
        glPushMatrix();
        placement_matrix(s->pos, s->rotation);
        // A model is a chain of parts, and all of them share the statue's one placement.
        for (const Model *part = s->model; part; part = part->next)
            model_draw_wireframe(part);
        glPopMatrix();
    }
}

static void draw_statues(const Terrain *t)
{
    const Lighting &l = g_lighting;
    // A fourth component of 0 makes the light directional. GL transforms it by the current model
    // view, so set_view must have run before.
    const GLfloat position[4] = {l.sun_vector[0], l.sun_vector[1], l.sun_vector[2], 0};
    const GLfloat diffuse[4] = {l.sun_color[0], l.sun_color[1], l.sun_color[2], 1};
    const GLfloat ambient[4] = {l.ambient[0], l.ambient[1], l.ambient[2], 1};
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    // Equal depth passes too, so the models drawn after the black wireframes can cover lines lying
    // on their own surface.
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.75f);
    editor_draw_statues();
    const float viewer[3] = {g_editor.view_x, t->max_height + editor_view_height(),
                             g_editor.view_z};
    statue_draw_all(viewer);
    // The overlays colour with glColor, so the fixed pipeline and unlit drawing must be back
    // before they start.
    shader_use(SHADER_FIXED);
    glDisable(GL_LIGHTING);
    glDisable(GL_ALPHA_TEST);
    glDepthFunc(GL_ALWAYS);
}

void editor_draw_tile_preview(unsigned texture)
{
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Replace mode shows the texture's own colours whatever glColor was left set.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glBegin(GL_QUADS);
    // The first texture row goes to y = 1 and the last to y = 0; the caller's transform places and
    // sizes this unit square.
    glTexCoord2f(0, 1);
    glVertex2f(0, 0);
    glTexCoord2f(1, 1);
    glVertex2f(1, 0);
    glTexCoord2f(1, 0);
    glVertex2f(1, 1);
    glTexCoord2f(0, 0);
    glVertex2f(0, 1);
    glEnd();
    glDisable(GL_TEXTURE_2D);
}

// ---- The frame ----

static void set_view(const Terrain *t, int w, int h)
{
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Half a unit of height at distance 1; the model view scales the track to it.
    float aspect = (float)w / (float)h;
    glOrtho(-aspect, aspect, -1, 1, -1000, 1000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    if (g_gl_has_fragment_shader) {
        static const float IDENTITY[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        shader_set_env_matrix(IDENTITY);
    }
    // Turns +y toward the viewer and +z down the screen, so a larger z is lower in the view.
    glRotatef(90, 1, 0, 0);
    // At zoom 0 the whole track fills the height of 2 units; each further step of 1 doubles the
    // scale, so zoom 1 shows half the track's side.
    float scale = std::exp2((float)g_editor_widgets.zoom.value) * 2 / t->size;
    glScalef(scale, scale, scale);
    glTranslatef(-g_editor.view_x, 0, -g_editor.view_z);
}

static void draw_ground(Terrain *t)
{
    // The reduction is a global setting, so the coarse value is set for this one draw and the
    // former one restored.
    int saved = g_ground_texture_reduction;
    if (g_editor.mode != EDITOR_DECALS)
        terrain_set_ground_texture_reduction(EDITOR_GROUND_REDUCTION);
    terrain_mesh_draw(t);
    terrain_set_ground_texture_reduction(saved);
}

void editor_draw()
{
    Terrain *t = g_editor.terrain;
    if (!g_editor.active || !t)
        return;
    int w = g_screen_width, h = g_screen_height;
    // An empty window has to stop here as well, since set_view divides by the height.
    if (!glcaps_have_context() || h <= 0 || w <= 0) {
        editor_draw_panel();
        return;
    }
    float m[2];
    if (!editor_mouse_map(m))
        m[0] = g_editor.view_x, m[1] = g_editor.view_z;
    // The ground textures refine around the pointer.
    t->camera_pos[0] = m[0];
    t->camera_pos[1] = 0;
    t->camera_pos[2] = m[1];
    t->camera_dir[0] = t->camera_dir[1] = t->camera_dir[2] = 0;
    // In "Decals" draw_ground keeps the unchanged texture reduction, and the ground gets four
    // updates a frame instead of one.
    int updates = g_editor.mode == EDITOR_DECALS ? 4 : 1;
    for (int i = 0; i < updates; i++)
        ground_update(t);

    // The attribute stack does not hold matrices, so projection and model view are pushed on their
    // own stacks and popped in the same frame.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    set_view(t, w, h);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    // glClear obeys the depth mask; with writes off the old depths would remain.
    glDepthMask(GL_TRUE);
    glDisable(GL_CULL_FACE);
    glDisable(GL_FOG);
    glDisable(GL_LIGHTING);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    draw_ground(t);
    draw_statues(t);
    draw_mode_overlays();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
    editor_draw_panel();
}
