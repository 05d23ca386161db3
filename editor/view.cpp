// The editor's map projection and the sizes that follow from its scale.
#include "editor/view.h"

#include <cmath>

#include "editor/editor.h"
#include "game/widget/ui.h"
#include "terrain/terrain.h"

// Derives the map scale from terrain size and zoom, each zoom step halving the feet shown; the
// pointer mapping, pick size and brush radii all build on it.
float editor_view_height()
{
    const Terrain *t = g_editor.terrain;
    if (!t)
        return 0;
    return t->size / std::exp2((float)g_editor_widgets.zoom.value);
}

float editor_feet_per_pixel()
{
    return g_screen_height > 0 ? editor_view_height() / (float)g_screen_height : 0.0f;
}

int editor_screen_to_map(float out[2], float sx, float sy)
{
    int w = g_screen_width, h = g_screen_height;
    if (h <= 0 || !g_editor.terrain)
        return 0;
    float feet = editor_view_height();
    // Both axes divide by the height, so pixels stay square: with 300 feet over 600 pixels, 100
    // pixels right of centre is 50 feet.
    out[0] = (sx - w * 0.5f) / (float)h * feet + g_editor.view_x;
    out[1] = (sy - h * 0.5f) / (float)h * feet + g_editor.view_z;
    return 1;
}

int editor_mouse_map(float out[2])
{
    return editor_screen_to_map(out, (float)g_mouse_x, (float)g_mouse_y);
}

float editor_pick_size()
{
    // A 50-foot view gives 0.5, raised to 1.
    float p = editor_view_height() * 0.01f;
    return p > 1.0f ? p : 1.0f;
}

void editor_brush_radii(float *outer, float *inner)
{
    *outer = (float)g_editor_widgets.radius.value * editor_feet_per_pixel();
    *inner = *outer * (float)g_editor_widgets.focus.value;
}
