// Where the tools of the editor's modes plug in: per mode the action of a
// press of the edit button on the map, of each editor_update while it is
// held, of its release, and of the mode's own keys. The core runs the undo
// snapshots, the step counter and the drag state around them.
#pragma once

struct EditorTool {
    // The edit button pressed over the map (drag state already 1).
    void (*press)();
    // Every editor_update while the button is held; paces itself with
    // editor_tool_due.
    void (*drag)();
    // The button released after a tool drag, after the core's own release
    // steps.
    void (*release)();
    // A typed character in this mode; 1 when it is one of the mode's keys.
    int (*key)(int code);
};

// Indexed by EditorMode; a NULL action does nothing.
extern const EditorTool g_editor_tools[16];
