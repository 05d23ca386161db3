// The tools of the modes. The height brushes, snapping and the gradient
// placement and profile drags, and the object, tile and decal tools, are
// entered here as they are built.
#include "editor/tool.h"

#include "editor/editor.h"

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
    {},  // "Timing Gate"
    {},  // "Billboards"
    {},  // "Statues"
    {},  // "Tilemap Edit"
    {},  // "Decals"
};
static_assert(sizeof g_editor_tools / sizeof g_editor_tools[0] == EDITOR_MODE_COUNT);
