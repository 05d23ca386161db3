// The tools of the modes. The height brushes, snapping and the gradient
// placement and profile drags, and the object, tile and decal tools, are
// entered here as they are built.
#include "editor/tool.h"

#include "editor/billboards.h"
#include "editor/decals.h"
#include "editor/editor.h"
#include "editor/gates.h"
#include "editor/statues.h"
#include "editor/tiles.h"

const EditorTool g_editor_tools[16] = {
    {},  // "Raise"
    {},  // "Lower"
    {},  // "Smooth"
    {},  // "Smudge"
    {},  // "Snap"
    {},  // "Gradient Linear Paint"
    {},  // "Gradient Linear Add"
    {},  // "Gradient Radial Paint"
    {},  // "Gradient Radial Add"
    {},  // "Gradient Placement"
    {},  // "Gradient Edit"
    {editor_gate_press, editor_gate_drag, nullptr, editor_gate_key},           // "Timing Gate"
    {editor_billboard_press, editor_billboard_drag, nullptr, editor_billboard_key}, // "Billboards"
    {editor_statue_press, editor_statue_drag, nullptr, editor_statue_key},     // "Statues"
    {nullptr, editor_tile_drag, nullptr, nullptr},                             // "Tilemap Edit"
    {editor_decal_press, editor_decal_drag, nullptr, editor_decal_key},        // "Decals"
};
static_assert(sizeof g_editor_tools / sizeof g_editor_tools[0] == EDITOR_MODE_COUNT);
