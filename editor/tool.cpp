// The tools of the modes. The height brushes, snapping and the gradient
// placement and profile drags, and the object, tile and decal tools, are
// entered here as they are built.
#include "editor/tool.h"

#include "editor/editor.h"
#include "editor/gradient_tool.h"
#include "editor/sculpt.h"

const EditorTool g_editor_tools[16] = {
    {nullptr, editor_brush_drag, nullptr, nullptr},                     // "Raise"
    {nullptr, editor_brush_drag, nullptr, nullptr},                     // "Lower"
    {nullptr, editor_brush_drag, nullptr, nullptr},                     // "Smooth"
    {editor_smudge_press, editor_brush_drag, nullptr, nullptr},         // "Smudge"
    {nullptr, editor_snap_drag, nullptr, nullptr},                      // "Snap"
    {nullptr, editor_brush_drag, nullptr, nullptr},                     // "Gradient Linear Paint"
    {nullptr, editor_brush_drag, nullptr, nullptr},                     // "Gradient Linear Add"
    {nullptr, editor_brush_drag, nullptr, nullptr},                     // "Gradient Radial Paint"
    {nullptr, editor_brush_drag, nullptr, nullptr},                     // "Gradient Radial Add"
    {editor_placement_press, editor_placement_drag, nullptr, nullptr},  // "Gradient Placement"
    {editor_profile_press, editor_profile_drag, nullptr, nullptr},      // "Gradient Edit"
    {},  // "Timing Gate"
    {},  // "Billboards"
    {},  // "Statues"
    {},  // "Tilemap Edit"
    {},  // "Decals"
};
static_assert(sizeof g_editor_tools / sizeof g_editor_tools[0] == EDITOR_MODE_COUNT);
