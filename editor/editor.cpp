// The editor core: the state record, the widgets, the modes, key and mouse
// dispatch, the widget actions, and the editor's start and end.
#include "editor/editor.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "assets/msg.h"
#include "editor/edinfo.h"
#include "editor/gradient.h"
#include "editor/heights.h"
#include "editor/pov.h"
#include "editor/save.h"
#include "editor/tool.h"
#include "editor/undo.h"
#include "editor/view.h"
#include "platform/log.h"
#include "terrain/billboard.h"
#include "terrain/statue.h"
#include "terrain/terrain.h"
#include "terrain/track_files.h"

// Holds the editor's state and widgets and turns keys, pointer and time into edits. editor_input
// first finds the widget under the pointer; a press then works that widget or starts the current
// mode's tool from g_editor_tools, and the release ends it. Between the two, editor_update pans
// the view, drags the slider or runs the tool's drag step. A mode's number picks its entry here,
// its button and its tool, so these must keep one order. editor_init has to succeed before input
// or updates have any effect, and editor_free ends the session.
const EditorModeInfo g_editor_modes[EDITOR_MODE_COUNT] = {
    {"Raise", 0},
    {"Lower", 0},
    {"Smooth", '1'},
    {"Smudge", 0},
    {"Snap", '2'},
    {"Gradient Linear Paint", '3'},
    {"Gradient Linear Add", '4'},
    {"Gradient Radial Paint", '5'},
    {"Gradient Radial Add", '6'},
    {"Gradient Placement", '7'},
    {"Gradient Edit", '8'},
    {"Timing Gate", '9'},
    {"Billboards", 0},
    {"Statues", 0},
    {"Tilemap Edit", 0},
    {"Decals", 0},
};

const char EDITOR_OK[] = "OK";
const char EDITOR_SAVED[] = "Saved!";
const char EDITOR_POV[] = "Pov!";
const char EDITOR_UNDONE[] = "Undo!";
const char EDITOR_NO_MORE_UNDO[] = "No more undo levels!";
const char EDITOR_UPDATE_NEEDED[] = "Update needed!";
const char EDITOR_NO_GRADIENT[] = "No gradient selected";

// An index of -1 selects nothing. Fields not named start at zero, so the editor is inactive until
// editor_init.
EditorState g_editor = {.hovered = -1, .selected_gate = -1, .selected_point = -1,
                        .selected_gradient = -1, .last_billboard = -1, .status = EDITOR_OK};

// ---- Widgets ----

static const char *const SUBMODES[] = {"Assign", "Raise Only", "Lower Only"};
static const char *const SEGMENT_TYPES[] = {"Line", "Curve"};
static const char *const ORIENTATIONS[] = {"Copy", "Random", "Flow", "Flow2", "Uphill"};
static const char *const NO_YES[] = {"No", "Yes"};

// The rectangle starts empty; the panel fills it in when it lays the widgets out.
static constexpr MenuButton button(const char *label)
{
    return {label, UI_RECT_EMPTY};
}

static constexpr OptionNumber number(const char *label, double value, double step, double min,
                                     double max)
{
    return {label, value, step, min, max, UI_RECT_EMPTY, 0, 0};
}

// The count comes from the array itself, so adding a text to a list needs no second change.
template <int N>
static constexpr OptionChoice choice(const char *label, const char *const (&texts)[N])
{
    return {label, texts, N, 0, UI_RECT_EMPTY};
}

// The values are given by position and must follow the field order of EditorWidgets; the sixteen
// mode buttons follow g_editor_modes.
EditorWidgets g_editor_widgets = {
    {button("Raise"), button("Lower"), button("Smooth"), button("Smudge"), button("Snap"),
     button("Gradient Linear Paint"), button("Gradient Linear Add"),
     button("Gradient Radial Paint"), button("Gradient Radial Add"),
     button("Gradient Placement"), button("Gradient Edit"), button("Timing Gate"),
     button("Billboards"), button("Statues"), button("Tilemap Edit"), button("Decals")},
    choice("SubMode", SUBMODES),
    button("Save"),
    number("Zoom", 1, 0.125, -3, 8),
    number("Strength", 8, 0.25, 0, 16),
    number("Focus", 0.5, 0.03125, 0, 1),
    number("Radius", 64, 1, 1, 128),
    number("Spacing", 1, 0.25, 0.25, 1000),
    number("Height", 0, 0.25, -50, 50),
    button("New Gradient"),
    button("Copy Gradient"),
    choice("Segment Type", SEGMENT_TYPES),
    number("Granularity", 0, 0.0625, 0, 1),
    button("Set From Terrain"),
    button("Flatten"),
    number("Tile", 0, 1, 0, 255),
    number("Spacing", 0.75, 0.0625, 0.25, 4),
    {"Orientation", ORIENTATIONS, 5, ORIENT_FLOW, UI_RECT_EMPTY},
    choice("Hide different", NO_YES),
    button("dummy"),
};

static EditorWidgets &W = g_editor_widgets;

// The position in this list becomes g_editor.hovered and is compared with the EDW_ numbers, so the
// two orders must agree. The sixteen modes come first because editor_widget_action uses their
// position directly as the mode. The null entry ends the list.
const UiRect *const g_editor_hit_list[EDW_COUNT + 1] = {
    &W.modes[0].rect,  &W.modes[1].rect,  &W.modes[2].rect,
    &W.modes[3].rect,  &W.modes[4].rect,  &W.modes[5].rect,
    &W.modes[6].rect,  &W.modes[7].rect,  &W.modes[8].rect,
    &W.modes[9].rect,  &W.modes[10].rect, &W.modes[11].rect,
    &W.modes[12].rect, &W.modes[13].rect, &W.modes[14].rect,
    &W.modes[15].rect, &W.submode.rect,   &W.save.rect,
    &W.zoom.rect,      &W.strength.rect,  &W.focus.rect,
    &W.radius.rect,    &W.billboard_spacing.rect, &W.height.rect,
    &W.new_gradient.rect, &W.copy_gradient.rect, &W.segment_type.rect,
    &W.granularity.rect, &W.from_terrain.rect, &W.flatten.rect,
    &W.tile.rect,      &W.decal_spacing.rect, &W.orientation.rect,
    &W.hide_different.rect, &W.dummy.rect, nullptr,
};

// ---- Status and small helpers ----

void editor_set_status(const char *text)
{
    // Keeps the pointer, not a copy, so the text must outlive its time as the status.
    g_editor.status = text;
    // The fixed texts only: a key's echo would fill the log.
    if (g_verbose && text != g_editor.status_buffer)
        kora_log("Editor: %s\n", text);
}

void editor_status_printf(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    // A text longer than the buffer is cut, not overrun.
    vsnprintf(g_editor.status_buffer, sizeof g_editor.status_buffer, format, ap);
    va_end(ap);
    g_editor.status = g_editor.status_buffer;
    if (g_verbose)
        kora_log("Editor: %s\n", g_editor.status_buffer);
}

// Counts its calls since the button went down, where editor_input resets the count. The first call
// is therefore due at once: period 3 answers 1 on calls 1, 4 and 7. A period of 0 or less is never
// due but still counts.
int editor_tool_due(int period)
{
    uint32_t taken = g_editor.tool_steps++;
    return period > 0 && taken % (uint32_t)period == 0;
}

// The mark makes editor_free write a recovery copy if the session ends with it still set.
void editor_note_change()
{
    g_editor.unsaved = 1;
}

int editor_active()
{
    return g_editor.active;
}

// NULL when nothing is selected; callers must test for it, as with the other selection helpers
// here.
Gradient *editor_selected_gradient()
{
    return (Gradient *)mem_array_at(&g_editor.gradients, g_editor.selected_gradient);
}

ProfilePoint *editor_selected_profile_point()
{
    return editor_profile_point(g_editor.selected_point);
}

Billboard *editor_selected_billboard()
{
    return (Billboard *)mem_array_at(&g_billboards, g_editor.selected_billboard);
}

Statue *editor_selected_statue()
{
    return (Statue *)mem_array_at(&g_statues, g_editor.selected_statue);
}

Decal *editor_selected_decal()
{
    Terrain *t = g_editor.terrain;
    // There is no terrain after editor_free, and a track may have no decal array.
    if (!t || !t->decals.items)
        return nullptr;
    return (Decal *)mem_array_at(&t->decals, g_editor.selected_decal);
}

// ---- Start and end ----

size_t g_editor_memory_limit = (size_t)3 << 29;

// Takes effect at the next editor_init. The default of 3 << 29 bytes is 1536 MB.
void editor_set_memory_limit(size_t bytes)
{
    g_editor_memory_limit = bytes;
}

// The "Tile" widget reaches the pure tiles: those from tile 0 on whose two
// corner materials are their own index.
static void set_tile_range(const Terrain *t)
{
    int pure = 0;
    while (pure < t->tile_count && pure < TERRAIN_TILE_MAX) {
        int code = t->tile_transition[pure];
        // The two materials sit in bits 16 to 23 and 8 to 15, so tile 2 is pure when those bytes
        // read 0x02 0x02. The first tile that fails ends the range, even if later ones would pass.
        if ((code >> 16 & 0xff) != pure || (code >> 8 & 0xff) != pure)
            break;
        pure++;
    }
    W.tile.max = pure > 0 ? pure - 1 : 0;
    // Set again because the new maximum may lie below the tile chosen earlier.
    ui_number_set(&W.tile, W.tile.value);
}

int editor_init(Terrain *t)
{
    // A running session is ended first, with its recovery copy if needed, before its state is
    // overwritten.
    if (g_editor.active)
        editor_free();
    if (!t || !t->heights || t->side <= 0)
        return 0;
    size_t need = editor_undo_bytes(t->side);
    // The size is compared with the limit before any allocation. On either failure the editor
    // stays inactive and the state below is untouched.
    if (need > g_editor_memory_limit || !editor_undo_alloc(t->side)) {
        msg_printf("Track too large for the editor (%zu MB needed)", need >> 20);
        return 0;
    }
    EditorState &e = g_editor;
    e.terrain = t;
    // Saving goes where the track came from, also while another is chosen.
    e.dir = g_track_dir;
    e.drag = 0;
    e.pan_held = 0;
    e.tool_steps = 0;
    e.mode = EDITOR_RAISE;
    // No billboard: the first ones are the roost particles' sprites.
    e.selected_billboard = -1;
    e.selected_statue = 0;
    e.selected_decal = 0;
    e.selected_gate = -1;
    e.selected_point = -1;
    e.selected_gradient = -1;
    e.last_billboard = -1;
    e.view_x = e.view_z = t->size * 0.5f;
    // The list must exist before editor_read_edinfo adds gradients to it.
    mem_array_init(&e.gradients, sizeof(Gradient));
    e.active = 1;
    e.unsaved = 0;
    e.saved_once = 0;
    e.modified = 1;
    editor_set_status(EDITOR_OK);
    // The first snapshot holds the track as loaded, before any edit.
    editor_undo_snapshot();
    set_tile_range(t);
    editor_read_edinfo();
    // Replaces whatever status the loading of the gradients left.
    editor_set_status(EDITOR_OK);
    return 1;
}

void editor_free()
{
    if (!g_editor.active)
        return;
    // Comes first, while the terrain, the directory and the gradients are still there to be saved.
    if (g_editor.unsaved)
        editor_save_recovery();
    editor_undo_free();
    // Every gradient holds arrays of its own, so they are cleared before the list that contains
    // them is freed.
    editor_gradients_clear();
    mem_array_free(&g_editor.gradients);
    g_editor.active = 0;
    g_editor.terrain = nullptr;
    g_editor.dir = nullptr;
}

// ---- Dispatch ----

void editor_set_mode(int mode)
{
    if (mode < 0 || mode >= EDITOR_MODE_COUNT)
        return;
    // Choosing the current mode again takes no snapshot. On a real change the snapshot is taken
    // while the old mode is still set.
    if (mode != g_editor.mode) {
        editor_set_status(EDITOR_OK);
        editor_undo_snapshot();
    }
    g_editor.mode = mode;
}

// The widgets' rectangles at the last hover test: the panel lays them out
// as it draws, so a pointer resting where a widget has just appeared (the
// view opened, another mode's widgets shown) is tested again.
static UiRect s_hit_rects[EDW_COUNT];

static int hit_rects_changed()
{
    int changed = 0;
    // Runs through the whole list even after a difference, since every stored rectangle has to be
    // brought up to date.
    for (int i = 0; i < EDW_COUNT; i++) {
        const UiRect &r = *g_editor_hit_list[i];
        if (memcmp(&r, &s_hit_rects[i], sizeof r) != 0) {
            s_hit_rects[i] = r;
            changed = 1;
        }
    }
    return changed;
}

static void hover_test()
{
    EditorState &e = g_editor;
    int moved = g_mouse_x != e.last_mouse_x || g_mouse_y != e.last_mouse_y;
    // The rectangle test stands first because it also stores the new rectangles; behind the
    // pointer test it could be skipped.
    if (!hit_rects_changed() && !moved)
        return;
    e.last_mouse_x = g_mouse_x;
    e.last_mouse_y = g_mouse_y;
    e.hovered = ui_hit_test_list(g_editor_hit_list);
}

static int is_menu_key(int code, MenuKey key)
{
    // A negative entry is an unassigned key and must not match a code.
    return g_menu_keys[key] >= 0 && code == g_menu_keys[key];
}

// The index is in range because editor_set_mode refuses any other mode.
static const EditorTool &tool()
{
    return g_editor_tools[g_editor.mode];
}

static void edit_press()
{
    EditorState &e = g_editor;
    e.drag = EDITOR_DRAG_TOOL;
    // Height modes take one snapshot before the stroke and another in edit_release, so a whole
    // stroke lies between two undo levels.
    if (editor_mode_is_height(e.mode)) {
        editor_set_status(EDITOR_OK);
        editor_undo_snapshot();
    }
    if (tool().press)
        tool().press();
}

static void edit_release()
{
    EditorState &e = g_editor;
    // The snapshot is taken before the tool's own release runs.
    if (editor_mode_is_height(e.mode)) {
        editor_set_status(EDITOR_OK);
        editor_undo_snapshot();
    } else if (e.mode == EDITOR_GRADIENT_PLACEMENT && e.drag_part != 0) {
        // A flat gradient's two points follow its new axis.
        Gradient *g = editor_selected_gradient();
        // A profile that already has a shape is kept as it is.
        if (g && editor_gradient_is_flat(g))
            editor_gradient_reset_profile();
    }
    if (tool().release)
        tool().release();
}

// The arrow keys move the view by a quarter of its height.
static int pan_key(int code)
{
    // With 400 feet of track in view one key press moves it by 100 feet, so the step follows the
    // zoom.
    float step = editor_view_height() * 0.25f;
    EditorState &e = g_editor;
    if (is_menu_key(code, MENU_KEY_LEFT))
        e.view_x -= step;
    else if (is_menu_key(code, MENU_KEY_RIGHT))
        e.view_x += step;
    else if (is_menu_key(code, MENU_KEY_UP))
        e.view_z -= step;
    else if (is_menu_key(code, MENU_KEY_DOWN))
        e.view_z += step;
    else
        return 0;
    return 1;
}

// Runs a command that works on the selected gradient, or tells the user that none is selected.
static void gradient_command(void (*command)())
{
    if (editor_selected_gradient())
        command();
    else
        editor_set_status(EDITOR_NO_GRADIENT);
}

// The typed keys; 1 when the character is one of them.
static int typed_key(int code)
{
    EditorState &e = g_editor;
    float size = e.terrain->size;
    switch (code) {
    case '=':
        // Half a zoom step scales the view by about 1.41, so two presses double it.
        ui_number_set(&W.zoom, W.zoom.value + 0.5);
        return 1;
    case '-':
        ui_number_set(&W.zoom, W.zoom.value - 0.5);
        return 1;
    case ']':
    case '[': {
        // The keys reach past the slider, up to the track size.
        double v = code == ']' ? W.strength.value * 2 : W.strength.value / 2;
        // Written straight to the value, because the slider's maximum is 16: from there ']' gives
        // 32, then 64, up to the track's size.
        W.strength.value = (float)(v < 0 ? 0 : v > size ? size : v);
        return 1;
    }
    case 's':
        editor_save();
        return 1;
    case 'p':
        // The status changes to "Pov!" only when the export reports success.
        if (pov_export())
            editor_set_status(EDITOR_POV);
        return 1;
    case 'u':
        editor_set_status(EDITOR_OK);
        editor_undo_snapshot();
        return 1;
    // Backspace.
    case 8:
        editor_undo();
        return 1;
    case 'f':
        gradient_command(editor_gradient_reset_profile);
        return 1;
    }
    // A key of 0 in the table means none, so code 0 must not match it. The tool's own keys come
    // last and cannot take over a code handled above.
    for (int m = 0; m < EDITOR_MODE_COUNT; m++)
        if (g_editor_modes[m].key && code == g_editor_modes[m].key) {
            editor_set_mode(m);
            return 1;
        }
    return tool().key ? tool().key(code) : 0;
}

int editor_input(int code, int pressed)
{
    EditorState &e = g_editor;
    // Tab is left to the caller, as is everything while the editor is inactive.
    if (!e.active || code == 9)
        return 0;
    // The echo is set before the key is handled, so a status from the command itself replaces it.
    if (pressed && code >= 0 && code < 256) {
        if (code >= 0x20 && code < 0x7f)
            snprintf(e.status_buffer, sizeof e.status_buffer, "Pressed 0x%02x ('%c')", code, code);
        else
            snprintf(e.status_buffer, sizeof e.status_buffer, "Pressed 0x%02x", code);
        e.status = e.status_buffer;
    }
    // The pointer may have moved since the last update, and the choice between widget and tool
    // below rests on hovered.
    hover_test();
    if (is_menu_key(code, MENU_KEY_CURSOR_LEFT)) {
        if (pressed) {
            e.tool_steps = 0;
            if (e.hovered >= 0) {
                // The flag marks a widget drag and the low 16 bits keep which widget it began on;
                // editor_update takes them apart again.
                e.drag = e.hovered | EDITOR_DRAG_WIDGET;
                editor_widget_action(code);
                return 0;
            }
            // Nothing maps in a window without height.
            if (g_screen_height > 0)
                edit_press();
            return 1;
        }
        // Only a press that began on the track ends a stroke. This does not look at hovered, so a
        // stroke released over the panel is still finished.
        if (e.drag == EDITOR_DRAG_TOOL)
            edit_release();
        e.drag = 0;
        return 1;
    }
    if (is_menu_key(code, MENU_KEY_CURSOR_RIGHT)) {
        e.pan_held = pressed;
        if (pressed) {
            // The starting point from which editor_update measures the first pan movement.
            e.pan_x = (float)g_mouse_x;
            e.pan_y = (float)g_mouse_y;
        }
        return 1;
    }
    // Over a widget the keys belong to it, and neither the view nor the typed commands see them.
    // Releases are taken as well but do nothing.
    if (e.hovered >= 0) {
        if (pressed)
            editor_widget_action(code);
        return 1;
    }
    if (!pressed)
        return 0;
    if (pan_key(code))
        return 1;
    // Codes from 256 on are not characters; those not matched above are left to the caller.
    if (code >= 0 && code < 256)
        return typed_key(code);
    return 0;
}

void editor_update()
{
    EditorState &e = g_editor;
    if (!e.active)
        return;
    hover_test();
    if (e.pan_held) {
        float feet = editor_feet_per_pixel();
        // The view moves against the pointer, so the ground follows the hand: at 0.5 feet per
        // pixel, 10 pixels to the right move the view 5 feet to the left.
        e.view_x += (e.pan_x - (float)g_mouse_x) * feet;
        e.view_z += (e.pan_y - (float)g_mouse_y) * feet;
        e.pan_x = (float)g_mouse_x;
        e.pan_y = (float)g_mouse_y;
    }
    if (e.drag & EDITOR_DRAG_WIDGET) {
        // A drag acts while the pointer is on the widget where it began. Leaving it pauses the
        // drag and passing over another widget does not change that one.
        if (e.hovered == (e.drag & 0xffff))
            editor_widget_action(KEY_CODE_MENU_DRAG);
        return;
    }
    // Runs on every update while the button is held, also when the pointer rests, so a tool can go
    // on working in one place.
    if (e.drag == EDITOR_DRAG_TOOL && g_screen_height > 0 && tool().drag)
        tool().drag();
}

// ---- Widget actions ----

static void segment_type_changed()
{
    Gradient *g = editor_selected_gradient();
    // The type at index k shapes the segment from point k to point k + 1, so the selected point
    // decides about the segment after it.
    uint8_t *type = g ? (uint8_t *)mem_array_at(&g->types, g_editor.selected_point) : nullptr;
    if (type)
        *type = (uint8_t)W.segment_type.index;
}

// The billboard "Height" puts the selected billboard that high over the
// ground.
static void billboard_height_changed()
{
    Billboard *b = editor_selected_billboard();
    Terrain *t = g_editor.terrain;
    if (!b || t->frozen)
        return;
    b->height_offset = (float)W.height.value;
    // The height counts from the ground under the billboard: ground at 12 and an offset of 3 put
    // it at 15.
    b->pos[1] = editor_height_at(t, b->pos[0], b->pos[2]) + b->height_offset;
    t->modified = 1;
    editor_note_change();
}

// Works on the hovered widget, so hover_test must have run. editor_input passes key and button
// codes, editor_update the drag code for a held button.
void editor_widget_action(int code)
{
    EditorState &e = g_editor;
    int h = e.hovered;
    if (h >= EDW_MODE && h < EDW_MODE + EDITOR_MODE_COUNT) {
        if (ui_button_activated(&W.modes[h], code))
            editor_set_mode(h);
        return;
    }
    switch (h) {
    case EDW_SUBMODE:
        ui_choice_key(&W.submode, code);
        break;
    case EDW_SEGMENT_TYPE:
        ui_choice_key(&W.segment_type, code);
        segment_type_changed();
        break;
    case EDW_ORIENTATION:
        ui_choice_key(&W.orientation, code);
        break;
    case EDW_HIDE_DIFFERENT:
        ui_choice_key(&W.hide_different, code);
        break;
    case EDW_SAVE:
        if (ui_button_activated(&W.save, code))
            editor_save();
        break;
    case EDW_ZOOM:
        ui_slider_key(&W.zoom, code);
        break;
    case EDW_STRENGTH:
        ui_slider_key(&W.strength, code);
        break;
    case EDW_FOCUS:
        ui_slider_key(&W.focus, code);
        break;
    case EDW_RADIUS:
        ui_slider_key(&W.radius, code);
        break;
    case EDW_BILLBOARD_SPACING:
        ui_slider_key(&W.billboard_spacing, code);
        break;
    case EDW_GRANULARITY:
        ui_slider_key(&W.granularity, code);
        break;
    case EDW_TILE:
        ui_slider_key(&W.tile, code);
        break;
    case EDW_DECAL_SPACING:
        ui_slider_key(&W.decal_spacing, code);
        break;
    case EDW_HEIGHT:
        // Unlike the other sliders, whose values are read when they are needed, this one changes
        // the track at once, so it acts only when the slider reports a change.
        if (ui_slider_key(&W.height, code))
            billboard_height_changed();
        break;
    case EDW_NEW_GRADIENT:
        if (ui_button_activated(&W.new_gradient, code))
            editor_new_gradient();
        break;
    case EDW_COPY_GRADIENT:
        if (ui_button_activated(&W.copy_gradient, code))
            gradient_command(editor_gradient_copy);
        break;
    case EDW_FROM_TERRAIN:
        if (ui_button_activated(&W.from_terrain, code))
            gradient_command(editor_gradient_from_terrain);
        break;
    case EDW_FLATTEN:
        if (ui_button_activated(&W.flatten, code))
            gradient_command(editor_gradient_reset_profile);
        break;
    // With nothing hovered, or over the dummy button, nothing happens.
    default:
        break;
    }
}
