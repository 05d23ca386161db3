// The track editor: a top-down editing view of the loaded track, there only
// when the program was started with "--editor". It keeps the editor's state
// record, its widgets, the sixteen modes, the key and mouse dispatch, the
// widget actions and the editor's start and end; the undo ring, saving,
// "edinfo", the height queries, the gradients, the view and the drawing live
// in the other editor modules, the tools of each mode plug in through
// editor/tool.h.
#pragma once
#include <cstdint>

#include "assets/mem.h"
#include "game/widget/ui.h"

struct Billboard;
struct Decal;
struct Statue;
struct Terrain;

// ---- Modes ----

constexpr int EDITOR_MODE_COUNT = 16;
enum EditorMode {
    EDITOR_RAISE,
    EDITOR_LOWER,
    EDITOR_SMOOTH,
    EDITOR_SMUDGE,
    EDITOR_SNAP,
    EDITOR_GRADIENT_LINEAR_PAINT,
    EDITOR_GRADIENT_LINEAR_ADD,
    EDITOR_GRADIENT_RADIAL_PAINT,
    EDITOR_GRADIENT_RADIAL_ADD,
    EDITOR_GRADIENT_PLACEMENT,
    EDITOR_GRADIENT_EDIT,
    EDITOR_TIMING_GATE,
    EDITOR_BILLBOARDS,
    EDITOR_STATUES,
    EDITOR_TILEMAP,
    EDITOR_DECALS,
};
// The height modes, whose presses and releases take undo snapshots.
inline int editor_mode_is_height(int mode) { return mode >= EDITOR_RAISE && mode <= EDITOR_SNAP; }

struct EditorModeInfo {
    const char *label; // the mode button's text
    int key;           // the typed character that selects it, 0 = none
};
extern const EditorModeInfo g_editor_modes[EDITOR_MODE_COUNT];

// ---- The state record ----

constexpr int UNDO_LEVELS = 8;
// One terrain state: the vertex shading colours (N x N x 3) and heights.
struct UndoLevel {
    unsigned char *colours;
    float *heights;
};

// A height profile point: distance along the gradient's axis, height (feet).
struct ProfilePoint {
    float distance, height;
};
constexpr uint8_t SEGMENT_LINE = 0;
constexpr uint8_t SEGMENT_CURVE = 1;
// A gradient: an axis on the map and a profile along it. types holds one
// byte per point, the type of the segment from that point to the next; the
// two arrays always have the same count and the distances increase.
struct Gradient {
    float x0, z0, x1, z1;
    GrowArray points; // of ProfilePoint
    GrowArray types;  // of uint8_t
};

// Drag state: a tool drag with the edit button, or this bit with the id of
// the widget the drag began on.
constexpr int EDITOR_DRAG_TOOL = 1;
constexpr int EDITOR_DRAG_WIDGET = 0x10000;
constexpr int EDITOR_STATUS_SIZE = 112;

struct EditorState {
    int32_t hovered;                        // widget id under the pointer, -1 none
    char status_buffer[EDITOR_STATUS_SIZE]; // the last key message or save failure
    int32_t last_mouse_x, last_mouse_y;     // pointer at the last hover test
    Terrain *terrain;
    float *working;            // N x N: the heights as at the last undo snapshot
    int32_t modified;          // heights changed since the last snapshot or undo
    float view_x, view_z;      // view centre, map feet
    int32_t drag;              // 0, EDITOR_DRAG_TOOL, or EDITOR_DRAG_WIDGET | id
    int32_t pan_held;
    uint32_t tool_steps;       // editor_update calls during a drag
    float pan_x, pan_y;        // pointer at the last pan step
    int32_t mode;              // EditorMode
    int32_t selected_gate;     // -1 none
    int32_t drag_part;         // 0 nothing, 1 the object, 2 its end or handle
    float smudge_x, smudge_z;
    GrowArray gradients;       // of Gradient
    int32_t selected_point;    // -1 none
    int32_t selected_gradient; // -1 none
    int32_t selected_billboard;
    int32_t last_billboard;    // last placed billboard, -1 none
    int32_t selected_statue;
    int32_t selected_decal;
    UndoLevel undo[UNDO_LEVELS];
    int32_t undo_next;         // the slot the next snapshot writes
    int32_t undo_count;        // valid slots, 0..8
    const char *status;        // the status line's text
    // Ours beyond the shared layout.
    int32_t active;            // editor_init succeeded and editor_free has not run
    int32_t unsaved;           // edits since the load or the last save
    int32_t saved_once;        // a save of this session went through
    const char *dir;           // the track directory it was started on
};
extern EditorState g_editor;

// The fixed status texts.
extern const char EDITOR_OK[], EDITOR_SAVED[], EDITOR_POV[], EDITOR_UNDONE[],
    EDITOR_NO_MORE_UNDO[], EDITOR_UPDATE_NEEDED[], EDITOR_NO_GRADIENT[];

// ---- Widgets ----

enum EditorWidgetId {
    EDW_MODE = 0, // 0..15: the mode buttons
    EDW_SUBMODE = EDITOR_MODE_COUNT,
    EDW_SAVE,
    EDW_ZOOM,
    EDW_STRENGTH,
    EDW_FOCUS,
    EDW_RADIUS,
    EDW_BILLBOARD_SPACING,
    EDW_HEIGHT,
    EDW_NEW_GRADIENT,
    EDW_COPY_GRADIENT,
    EDW_SEGMENT_TYPE,
    EDW_GRANULARITY,
    EDW_FROM_TERRAIN,
    EDW_FLATTEN,
    EDW_TILE,
    EDW_DECAL_SPACING,
    EDW_ORIENTATION,
    EDW_HIDE_DIFFERENT,
    EDW_DUMMY, // the whole panel: a click on its background never reaches the map
    EDW_COUNT
};

enum EditorSubMode { SUBMODE_ASSIGN, SUBMODE_RAISE_ONLY, SUBMODE_LOWER_ONLY };
enum EditorOrientation {
    ORIENT_COPY,
    ORIENT_RANDOM,
    ORIENT_FLOW,
    ORIENT_FLOW2,
    ORIENT_UPHILL
};

struct EditorWidgets {
    MenuButton modes[EDITOR_MODE_COUNT];
    OptionChoice submode;
    MenuButton save;
    OptionNumber zoom, strength, focus, radius;
    OptionNumber billboard_spacing, height;
    MenuButton new_gradient, copy_gradient;
    OptionChoice segment_type;
    OptionNumber granularity;
    MenuButton from_terrain, flatten;
    OptionNumber tile;
    OptionNumber decal_spacing;
    OptionChoice orientation, hide_different;
    MenuButton dummy;
};
extern EditorWidgets g_editor_widgets;
// Their rectangles in widget-id order, ending with NULL.
extern const UiRect *const g_editor_hit_list[EDW_COUNT + 1];

// ---- Start and end ----

// The memory the editor may take for its undo ring and working heights; a
// track needing more is refused. 1.5 GiB by default.
extern size_t g_editor_memory_limit;
void editor_set_memory_limit(size_t bytes);

// Sets the editor up on the loaded terrain (track load, with "--editor"):
// the undo ring holding the loaded state, the pure tiles, "edinfo". 0 with a
// message line when the track is too large for the editor; the editor is
// then not there.
int editor_init(Terrain *terrain);
// Track unload: edits not saved are said on the message line and kept in
// the per-user track copy's "recovery" folder; then everything is freed.
void editor_free();
// 1 between a successful editor_init and editor_free.
int editor_active();

// ---- The frame loop's entry points ----

// One input event (a typed character, key code or pointer button; pressed 1
// or 0); 1 when the editor used it.
int editor_input(int code, int pressed);
// Once per simulation step in the editor view: the hover test, panning, a
// widget drag, and the current mode's tool drag.
void editor_update();
// One frame of the editor view (editor/draw.cpp).
void editor_draw();

// ---- For the editor's modules and tools ----

// Acts on the hovered widget with a key code (KEY_CODE_MENU_DRAG during a
// widget drag).
void editor_widget_action(int code);
// Selects a mode: a change of mode says "OK" and takes an undo snapshot.
void editor_set_mode(int mode);
// Points the status line at a fixed text, or at the buffer after
// formatting into it.
void editor_set_status(const char *text);
void editor_status_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The tool pacing of a drag: takes the step counter and raises it; 1 when
// the taken value is a multiple of period (so the first call after a press
// and every period-th after it).
int editor_tool_due(int period);
// An edit of the track that saving writes (heights, objects, tiles, decals):
// marks the session unsaved.
void editor_note_change();

// The selections, checked: NULL when nothing valid is selected.
Gradient *editor_selected_gradient();
ProfilePoint *editor_selected_profile_point();
Billboard *editor_selected_billboard();
Statue *editor_selected_statue();
Decal *editor_selected_decal();
