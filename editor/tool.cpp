// The tools of the modes: the height brushes, snapping and the gradient
// placement and profile drags, and the object, tile and decal tools.
#include "editor/tool.h"

#include "editor/billboards.h"
#include "editor/decals.h"
#include "editor/editor.h"
#include "editor/gates.h"
#include "editor/gradient_tool.h"
#include "editor/sculpt.h"
#include "editor/statues.h"
#include "editor/tiles.h"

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
    {editor_gate_press, editor_gate_drag, nullptr, editor_gate_key},           // "Timing Gate"
    {editor_billboard_press, editor_billboard_drag, nullptr, editor_billboard_key}, // "Billboards"
    {editor_statue_press, editor_statue_drag, nullptr, editor_statue_key},     // "Statues"
    {nullptr, editor_tile_drag, nullptr, nullptr},                             // "Tilemap Edit"
    {editor_decal_press, editor_decal_drag, nullptr, editor_decal_key},        // "Decals"
};
static_assert(sizeof g_editor_tools / sizeof g_editor_tools[0] == EDITOR_MODE_COUNT);
