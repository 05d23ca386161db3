// The editor's widget panel: background, the widgets of the mode, the cursor
// readout and the status line.
#include "editor/panel.h"

#include <GL/gl.h>
#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "assets/glcaps.h"
#include "editor/draw.h"
#include "editor/editor.h"
#include "editor/gradient.h"
#include "editor/heights.h"
#include "editor/view.h"
#include "terrain/billboard.h"
#include "terrain/terrain.h"

// The panel's frame: 64 units span the window height.
constexpr float PANEL_LINES = 64;
constexpr float PANEL_X = 0.5f;      // left edge of every widget
constexpr float PANEL_WIDTH = 20;    // widget width
constexpr float PANEL_PITCH = 1.5f;  // from one slot to the next
constexpr float PANEL_HALF_LINE = 0.75f;
constexpr float PANEL_SPLIT = 0.5f;  // label share of sliders and choices
constexpr float PANEL_SHADE_RIGHT = 21, PANEL_SHADE_EDGE = 0.25f;
constexpr float PANEL_PREVIEW = 4;   // the tile preview's side
constexpr int PANEL_PREVIEW_SLOTS = 3;

// Passed by reference through the helpers: the pen steps down a slot after each widget, so the
// order of calls is the layout on screen. The factors turn frame units into window pixels, with y
// negated because the frame's y grows upward.
struct Panel {
    UiPen pen;
    UiFactors factors;
    int hovered;
};

static EditorWidgets &W = g_editor_widgets;

static void next_slot(Panel &p, float extra = 0)
{
    ui_pen_translate(&p.pen, 0, -PANEL_PITCH - extra);
}

// A nonzero current draws the button highlighted as if hovered; the mode buttons use it to mark
// the active mode.
static void button(Panel &p, MenuButton *b, int id, int current = 0)
{
    ui_draw_button(b, p.hovered == id || current, p.pen, p.factors, PANEL_WIDTH, 0.5f);
    next_slot(p);
}

static void slider(Panel &p, OptionNumber *n, int id)
{
    ui_draw_slider(n, p.hovered == id, p.pen, p.factors, PANEL_WIDTH, 1, PANEL_SPLIT);
    next_slot(p);
}

static void choice(Panel &p, OptionChoice *c, int id)
{
    ui_draw_choice(c, p.hovered == id, p.pen, p.factors, PANEL_WIDTH, 0.5f, PANEL_SPLIT);
    next_slot(p);
}

// Labels get no id and no rectangle here, so they cannot show as hovered, yet they use up a slot
// like the widgets.
static void label(Panel &p, const char *text)
{
    ui_draw_label(text, UI_LABEL_TEXT, UI_LABEL_BOX, PANEL_WIDTH, 0);
    next_slot(p);
}

// Must run before the widgets are drawn: a rectangle left from the previous mode would still catch
// the pointer in the hit test. A widget shown only in some modes belongs in this list; those shown
// in every mode are left out because each frame draws them again.
static void clear_mode_widgets()
{
    for (UiRect *r : {&W.billboard_spacing.rect, &W.height.rect, &W.new_gradient.rect,
                      &W.copy_gradient.rect, &W.segment_type.rect, &W.granularity.rect,
                      &W.from_terrain.rect, &W.flatten.rect, &W.tile.rect,
                      &W.decal_spacing.rect, &W.orientation.rect, &W.hide_different.rect})
        ui_rect_clear(r);
}

// The shade behind the widgets, its right edge fading out.
static void draw_background()
{
    if (!glcaps_have_context())
        return;
    // The frame's origin lies one unit below the window top, so y runs from 1 down to 1 - 64 = -63
    // to cover the full height; the fade ends at x 21.25.
    const float top = 1, bottom = 1 - PANEL_LINES, edge = PANEL_SHADE_RIGHT + PANEL_SHADE_EDGE;
    ui_fill_rect({0, 0, 0, 0.5f}, 0, bottom, PANEL_SHADE_RIGHT, top);
    glBegin(GL_QUADS);
    glColor4f(0, 0, 0, 0.5f);
    glVertex2f(PANEL_SHADE_RIGHT, bottom);
    glColor4f(0, 0, 0, 0);
    glVertex2f(edge, bottom);
    glVertex2f(edge, top);
    glColor4f(0, 0, 0, 0.5f);
    glVertex2f(PANEL_SHADE_RIGHT, top);
    glEnd();
}

static void billboard_widgets(Panel &p)
{
    slider(p, &W.billboard_spacing, EDW_BILLBOARD_SPACING);
    slider(p, &W.height, EDW_HEIGHT);
    const Billboard *b = editor_selected_billboard();
    const char *name = b ? billboard_name(b) : nullptr;
    label(p, name ? name : "[none]");
}

static void placement_widgets(Panel &p)
{
    button(p, &W.new_gradient, EDW_NEW_GRADIENT);
    button(p, &W.copy_gradient, EDW_COPY_GRADIENT);
    if (const Gradient *g = editor_selected_gradient()) {
        char text[64];
        float dx = g->x1 - g->x0, dz = g->z1 - g->z0;
        // Measured on the map plane without height: an axis of 30 by 40 ft reads 50.00.
        snprintf(text, sizeof text, "Length: %.2f", std::sqrt(dx * dx + dz * dz));
        label(p, text);
    }
}

static void profile_widgets(Panel &p)
{
    choice(p, &W.segment_type, EDW_SEGMENT_TYPE);
    slider(p, &W.granularity, EDW_GRANULARITY);
    ui_pen_translate(&p.pen, 0, -PANEL_HALF_LINE);
    button(p, &W.from_terrain, EDW_FROM_TERRAIN);
    button(p, &W.flatten, EDW_FLATTEN);
    if (const ProfilePoint *pt = editor_selected_profile_point()) {
        char text[64];
        snprintf(text, sizeof text, "Slope: %.3f",
                 editor_profile_point_slope(g_editor.selected_point));
        label(p, text);
        // The buffer is reused, so the slope label has to be drawn before this line overwrites it.
        snprintf(text, sizeof text, "Height: %.2f", pt->height);
        label(p, text);
    }
}

static void tile_widgets(Panel &p)
{
    slider(p, &W.tile, EDW_TILE);
    const Terrain *t = g_editor.terrain;
    // The slider's value can be fractional; rounding picks the nearest tile, 2.6 giving 3, and the
    // range test below guards the texture index.
    int tile = (int)std::lround(W.tile.value);
    if (glcaps_have_context() && t && tile >= 0 && tile < t->tile_count) {
        // The square hangs from the slot's top edge.
        glPushMatrix();
        // The translation comes before the scale so that it counts in frame units: the square runs
        // from y -3 to 1.
        glTranslatef(0, 1 - PANEL_PREVIEW, 0);
        glScalef(PANEL_PREVIEW, PANEL_PREVIEW, 1);
        editor_draw_tile_preview(t->tile_textures[tile]);
        glPopMatrix();
    }
    // Taken even when no preview is drawn, so the readout keeps its place; 3 slots of 1.5 give 4.5
    // units for the 4-unit square.
    for (int i = 0; i < PANEL_PREVIEW_SLOTS; i++)
        next_slot(p);
}

static void decal_widgets(Panel &p)
{
    slider(p, &W.decal_spacing, EDW_DECAL_SPACING);
    choice(p, &W.orientation, EDW_ORIENTATION);
    choice(p, &W.hide_different, EDW_HIDE_DIFFERENT);
}

static void readout(Panel &p)
{
    char text[128] = "";
    float m[2];
    // Without a map point the text stays empty, but its label still takes a slot, so the status
    // line below does not jump.
    if (editor_mouse_map(m))
        snprintf(text, sizeof text, "%.2f %.2f %.2f", m[0],
                 editor_height_at(g_editor.terrain, m[0], m[1]), m[1]);
    label(p, text);
    label(p, g_editor.status ? g_editor.status : "");
}

void editor_draw_panel()
{
    const EditorState &e = g_editor;
    // Pixels per frame unit: a window 960 high gives 15, and the dummy rectangle is then 300 wide.
    float unit = g_screen_height / PANEL_LINES;
    W.dummy.rect = {0, 0, (int32_t)(PANEL_WIDTH * unit), g_screen_height};
    clear_mode_widgets();
    ui_begin_text_frame(PANEL_LINES);
    draw_background();
    // The text frame's origin is one unit below the top.
    Panel p = {{0, -1}, {unit, -unit}, e.hovered};
    ui_pen_translate(&p.pen, PANEL_X, 0);
    // The ids must run in mode order from EDW_MODE, as the hovered id is compared with EDW_MODE +
    // m.
    for (int m = 0; m < EDITOR_MODE_COUNT; m++)
        button(p, &W.modes[m], EDW_MODE + m, m == e.mode);
    choice(p, &W.submode, EDW_SUBMODE);
    button(p, &W.save, EDW_SAVE);
    slider(p, &W.zoom, EDW_ZOOM);
    slider(p, &W.strength, EDW_STRENGTH);
    slider(p, &W.focus, EDW_FOCUS);
    slider(p, &W.radius, EDW_RADIUS);
    float outer, inner;
    editor_brush_radii(&outer, &inner);
    char text[96];
    snprintf(text, sizeof text, "Actual Radius: %.2f (%.2f)", outer, inner);
    label(p, text);
    switch (e.mode) {
    case EDITOR_BILLBOARDS:
        billboard_widgets(p);
        break;
    case EDITOR_GRADIENT_PLACEMENT:
        placement_widgets(p);
        break;
    case EDITOR_GRADIENT_EDIT:
        profile_widgets(p);
        break;
    case EDITOR_TILEMAP:
        tile_widgets(p);
        break;
    case EDITOR_DECALS:
        decal_widgets(p);
        break;
    default:
        break;
    }
    readout(p);
    ui_end_frame();
}
