/*
 * Draws the game's menu screens and turns keys and pointer positions into changes of options,
 * started races, network requests and settings on the watched bike. A table built once per screen
 * lists its items, and drawing, hit testing and key handling read that same table, so an item's
 * number must mean the same thing in the three. Drawing a screen also settles the rectangles of
 * its items, which the pointer is tested against afterwards. A key goes from menu_handle_key to
 * the selected item, then to a handler for the item's kind, which edits the option and passes the
 * new value on. The open screen and the selected item live in the globals g_menu_screen and
 * g_menu_item, and a negative screen means the menu is closed.
 */
#include "game/menu.h"

#include <GL/gl.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "assets/font.h"
#include "assets/glcaps.h"
#include "assets/msg.h"
#include "game/app.h"
#include "game/bike_setup.h"
#include "game/cmdline.h"
#include "game/console.h"
#include "game/demo.h"
#include "game/frame.h"
#include "game/net.h"
#include "game/race_setup.h"
#include "game/series.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/window.h"
#include "sim/bike_controls.h"
#include "sim/bike_model.h"
#include "sim/roost.h"

const char *const g_version_label = "Vendril 1.0";

// The position of an entry is its button id: button() indexes this array by id, and button_action
// gets the id back by subtracting the array's start from the pressed button's address. A label
// added here without its id at the same place in the enumeration shifts the meaning of the buttons
// after it.
MenuButton g_menu_buttons[MENU_BUTTON_COUNT] = {
    {"New Race", UI_RECT_EMPTY}, {"Playback Race", UI_RECT_EMPTY},
    {"Points Series", UI_RECT_EMPTY}, {"Time Trial", UI_RECT_EMPTY},
    {"Multiplayer", UI_RECT_EMPTY}, {"Bike Setup", UI_RECT_EMPTY},
    {"Graphics/Sound Setup", UI_RECT_EMPTY}, {"Customize Controls", UI_RECT_EMPTY},
    {"Quit", UI_RECT_EMPTY},
    {"Back to Main Menu", UI_RECT_EMPTY}, {"Start", UI_RECT_EMPTY},
    {"Cancel", UI_RECT_EMPTY}, {"Prev Page", UI_RECT_EMPTY}, {"Next Page", UI_RECT_EMPTY},
    {"Back to Main Menu", UI_RECT_EMPTY}, {"Prev Page", UI_RECT_EMPTY},
    {"Next Page", UI_RECT_EMPTY},
    {"Back to Main Menu", UI_RECT_EMPTY}, {"Prev Page", UI_RECT_EMPTY},
    {"Next Page", UI_RECT_EMPTY},
    {"Back to Main Menu", UI_RECT_EMPTY}, {"Start", UI_RECT_EMPTY},
    {"Back to Main Menu", UI_RECT_EMPTY}, {"Suspension and Gearing", UI_RECT_EMPTY},
    {"Advanced Stability Setup", UI_RECT_EMPTY},
    {"Back to Bike Setup Menu", UI_RECT_EMPTY},
    {"Back to Bike Setup Menu", UI_RECT_EMPTY},
    {"Back to Main Menu", UI_RECT_EMPTY},
    {"Back to Main Menu", UI_RECT_EMPTY}, {"Advanced Graphics Setup", UI_RECT_EMPTY},
    {"Use Compatibility Settings", UI_RECT_EMPTY}, {"Use High FPS Settings", UI_RECT_EMPTY},
    {"Use Normal Settings", UI_RECT_EMPTY}, {"Use High Detail Settings", UI_RECT_EMPTY},
    {"Switch To Selected Mode Now", UI_RECT_EMPTY},
    {"Back to Graphics/Sound Menu", UI_RECT_EMPTY},
    {"Back to Main Menu", UI_RECT_EMPTY}, {"Connect", UI_RECT_EMPTY},
    {"Request Restart", UI_RECT_EMPTY},
};

// ---- Screen items ----

enum ItemKind {
    // The kind tells what type the item's record points to. item_rect, draw_item and item_key cast
    // by it, so a new kind needs a case in the three of them.
    ITEM_BUTTON,
    ITEM_GO_BUTTON,   // a button in the green of Start
    ITEM_CHOICE,
    ITEM_NUMBER,
    ITEM_TEXT,
    ITEM_BINDING,
    ITEM_CHOOSER_ROW, // list rows of the chooser and the Playback Race list
    ITEM_SERIES_ROW,  // Points Series rows, drawn as buttons
    ITEM_PRESET_LABEL // not an item: the Graphics/Sound Setup preset line
};

// What follows an item on its row: a capability's status, or the current
// bike model's physical value of a suspension or gearing setting.
enum ItemExtra {
    EXTRA_NONE,
    EXTRA_FBO_STATUS,
    EXTRA_SHADER_STATUS,
    EXTRA_FORK_SPRING,
    EXTRA_FORK_PRELOAD,
    EXTRA_FORK_OIL_LEVEL,
    EXTRA_SHOCK_SPRING,
    EXTRA_SHOCK_PRELOAD,
    EXTRA_FRONT_SPROCKET,
    EXTRA_REAR_SPROCKET
};

// One row of a screen. The record points at a global button, option or binding that the item does
// not own, and its real type follows from kind alone. The split matters to items that show a label
// and a value side by side; buttons and list rows leave it 0.
struct ScreenItem {
    ItemKind kind;
    void *record;
    float width, split;
    ItemExtra extra;
    int row; // a list row's number, which alternates its shade
};

constexpr float ROW = 1.25f;              // one line and two borders
constexpr float MARGIN = 1.0f / 3;        // left edge of a screen's column
constexpr float BUTTON_WIDTH = 15;
constexpr float ITEM_WIDTH = 42;
constexpr float ROW_WIDTH = 30;
constexpr float NARROW_WIDTH = 20.33f;    // Bike Setup's short items
constexpr float STATUS_WIDTH = 31.67f;    // items followed by a status or a figure
constexpr float THIRD = 1.0f / 3;

// The helpers below build table entries with the usual measures of their kind, so that
// screen_table states just the exceptions.
static ScreenItem button(int id)
{
    return {ITEM_BUTTON, &g_menu_buttons[id], BUTTON_WIDTH, 0, EXTRA_NONE, 0};
}
static ScreenItem go_button(int id)
{
    return {ITEM_GO_BUTTON, &g_menu_buttons[id], BUTTON_WIDTH, 0, EXTRA_NONE, 0};
}
static ScreenItem choice(OptionChoice *c, float width = ITEM_WIDTH, float split = 0.5f,
                         ItemExtra extra = EXTRA_NONE)
{
    return {ITEM_CHOICE, c, width, split, extra, 0};
}
static ScreenItem number(OptionNumber *n, ItemExtra extra = EXTRA_NONE)
{
    // An item with an extra is drawn 31.67 wide instead of 42, which leaves the rest of the row
    // free for the figure that draw_extra puts there.
    return {ITEM_NUMBER, n, extra ? STATUS_WIDTH : ITEM_WIDTH, 0.5f, extra, 0};
}
static ScreenItem text(OptionText *t, float width = ITEM_WIDTH, float split = THIRD)
{
    return {ITEM_TEXT, t, width, split, EXTRA_NONE, 0};
}
static ScreenItem binding(KeyBinding *b)
{
    return {ITEM_BINDING, b, ITEM_WIDTH, 0.5f, EXTRA_NONE, 0};
}

// The address lies inside the record itself, so a list of these pointers stays right while drawing
// moves or clears the rectangles. The preset label has no record and gives null.
static const UiRect *item_rect(const ScreenItem &it)
{
    switch (it.kind) {
    case ITEM_BUTTON:
    case ITEM_GO_BUTTON:
    case ITEM_CHOOSER_ROW:
    case ITEM_SERIES_ROW:
        return &((MenuButton *)it.record)->rect;
    case ITEM_CHOICE:
        return &((OptionChoice *)it.record)->rect;
    case ITEM_NUMBER:
        return &((OptionNumber *)it.record)->rect;
    case ITEM_TEXT:
        return &((OptionText *)it.record)->rect;
    case ITEM_BINDING:
        return &((KeyBinding *)it.record)->rect;
    case ITEM_PRESET_LABEL:
        break;
    }
    return nullptr;
}

// The items of each screen in item order, built once.
constexpr int SCREEN_ITEMS_MAX = 48;
// The items in drawing order, and the rectangles of those that can be hit, ended by a null; the
// one extra place in hits is for that null when the table is full. add does not check the count,
// so a screen must stay within SCREEN_ITEMS_MAX entries.
struct ScreenTable {
    ScreenItem items[SCREEN_ITEMS_MAX];
    int count;
    const UiRect *hits[SCREEN_ITEMS_MAX + 1];

    void add(ScreenItem it) { items[count++] = it; }
};

// Appends a full page of rows, whether or not they have labels yet. The row number stored with
// each one is what row_entry later turns into a list index.
static void add_rows(ScreenTable *t, ItemKind kind, MenuButton *rows)
{
    for (int i = 0; i < MENU_ROWS; i++)
        t->add({kind, &rows[i], ROW_WIDTH, 0, EXTRA_NONE, i});
}

// The tables are filled on the first call with a valid screen and kept for the rest of the run, so
// pointers into them stay good. A number outside 0 to SCREEN_QUIT, such as that of a closed menu,
// gives null, and a screen that is not filled below gives an empty table.
static ScreenTable *screen_table(int screen)
{
    static ScreenTable tables[SCREEN_QUIT + 1];
    static bool built = false;
    if (screen < 0 || screen > SCREEN_QUIT)
        return nullptr;
    if (!built) {
        built = true;
        ScreenTable *t = &tables[SCREEN_MAIN];
        // The loop needs the main menu's ids to be consecutive, from New Race to Quit.
        for (int id = BUTTON_MAIN_NEW_RACE; id <= BUTTON_MAIN_QUIT; id++)
            t->add(button(id));

        t = &tables[SCREEN_NEW_RACE];
        t->add(button(BUTTON_NEW_RACE_BACK));
        t->add(go_button(BUTTON_NEW_RACE_START));
        t->add(choice(&g_opt_track));
        t->add(choice(&g_opt_record));
        t->add(choice(&g_opt_skill));
        t->add(number(&g_opt_minutes));
        t->add(number(&g_opt_laps));
        // Seven items precede the gates, and NEW_RACE_GATES repeats that number for the drawing.
        // An item added above must raise it too.
        for (OptionChoice &gate : g_opt_slot)
            t->add(choice(&gate, 18.67f));

        t = &tables[SCREEN_CHOOSER];
        t->add(button(BUTTON_CHOOSER_CANCEL));
        t->add(button(BUTTON_CHOOSER_PREV));
        add_rows(t, ITEM_CHOOSER_ROW, g_chooser_rows);
        t->add(button(BUTTON_CHOOSER_NEXT));

        t = &tables[SCREEN_PLAYBACK];
        t->add(button(BUTTON_PLAYBACK_BACK));
        t->add(choice(&g_opt_playback_mode));
        t->add(button(BUTTON_PLAYBACK_PREV));
        add_rows(t, ITEM_CHOOSER_ROW, g_playback_rows);
        t->add(button(BUTTON_PLAYBACK_NEXT));

        // draw_series_list finds Prev Page at entry 1 and Next Page at the last entry, so these
        // two places must be kept.
        t = &tables[SCREEN_SERIES_LIST];
        t->add(button(BUTTON_SERIES_LIST_BACK));
        t->add(button(BUTTON_SERIES_LIST_PREV));
        add_rows(t, ITEM_SERIES_ROW, g_series_rows);
        t->add(button(BUTTON_SERIES_LIST_NEXT));

        t = &tables[SCREEN_SERIES];
        // The item's number serves as the button's id here: button_action hands g_menu_item to
        // series_button_action. The order of g_series_buttons must therefore be that of the
        // SERIES_ ids.
        for (MenuButton &b : g_series_buttons)
            t->add({ITEM_BUTTON, &b, BUTTON_WIDTH, 0, EXTRA_NONE, 0});

        t = &tables[SCREEN_TIME_TRIAL];
        t->add(button(BUTTON_TIME_TRIAL_BACK));
        t->add(go_button(BUTTON_TIME_TRIAL_START));
        // The same record as on the New Race screen, so a track chosen on one is the choice on the
        // other.
        t->add(choice(&g_opt_track));
        t->add(number(&g_opt_ghost_fade_distance));
        t->add(choice(&g_opt_time_trial_abort));

        t = &tables[SCREEN_BIKE_SETUP];
        t->add(button(BUTTON_BIKE_BACK));
        t->add(button(BUTTON_BIKE_SUSPENSION));
        t->add(button(BUTTON_BIKE_STABILITY));
        t->add(choice(&g_opt_bike, NARROW_WIDTH, THIRD));
        t->add(text(&g_opt_name, NARROW_WIDTH));
        t->add(text(&g_opt_number, NARROW_WIDTH));
        for (OptionChoice *c : {&g_opt_rider_texture, &g_opt_head_texture, &g_opt_bike_texture,
                                &g_opt_wheel_texture})
            t->add(choice(c));
        for (OptionNumber *n : {&g_opt_stability, &g_opt_auto_clutch_rpms, &g_opt_brake_torque,
                                &g_opt_rear_brake_torque, &g_opt_max_dab_speed})
            t->add(number(n));
        for (OptionChoice *c : {&g_opt_arcade, &g_opt_front_brake, &g_opt_rear_brake,
                                &g_opt_stop_wheelies, &g_opt_auto_shift, &g_opt_auto_dab,
                                &g_opt_sticky_dab, &g_opt_reverse_steering,
                                &g_opt_lean_indicator})
            t->add(choice(c, NARROW_WIDTH, 0.67f));

        // This table is also the definition of a suspension setting: is_suspension_setting
        // searches it, and a slider found here has the bike's settings applied again when it
        // changes.
        t = &tables[SCREEN_SUSPENSION];
        t->add(button(BUTTON_SUSPENSION_BACK));
        t->add(number(&g_opt_fork_compression_adjustment));
        t->add(number(&g_opt_fork_rebound_adjustment));
        t->add(number(&g_opt_fork_spring_rate_adjustment, EXTRA_FORK_SPRING));
        t->add(number(&g_opt_fork_preload_adjustment, EXTRA_FORK_PRELOAD));
        t->add(number(&g_opt_fork_oil_level_adjustment, EXTRA_FORK_OIL_LEVEL));
        t->add(number(&g_opt_shock_compression_adjustment));
        t->add(number(&g_opt_shock_rebound_adjustment));
        t->add(number(&g_opt_shock_spring_rate_adjustment, EXTRA_SHOCK_SPRING));
        t->add(number(&g_opt_shock_preload_adjustment, EXTRA_SHOCK_PRELOAD));
        t->add(number(&g_opt_front_sprocket_adjustment, EXTRA_FRONT_SPROCKET));
        t->add(number(&g_opt_rear_sprocket_adjustment, EXTRA_REAR_SPROCKET));
        for (OptionNumber *n : {&g_opt_rider_yspring, &g_opt_rider_ydamping, &g_opt_rider_zspring,
                                &g_opt_rider_zdamping, &g_opt_rider_mass_distribution})
            t->add(number(n));

        t = &tables[SCREEN_STABILITY];
        t->add(button(BUTTON_STABILITY_BACK));
        for (OptionNumber *n :
             {&g_opt_leveling, &g_opt_roll_damping, &g_opt_roll_limit_angle,
              &g_opt_roll_limit_factor, &g_opt_steering_damping, &g_opt_steering_strength,
              &g_opt_max_steering_force, &g_opt_direct_steering, &g_opt_slow_damping_speed,
              &g_opt_slow_damping_factor, &g_opt_land_damping_falloff,
              &g_opt_land_damping_factor})
            t->add(number(n));

        t = &tables[SCREEN_CONTROLS];
        t->add(button(BUTTON_CONTROLS_BACK));
        for (KeyBinding &b : g_key_bindings)
            t->add(binding(&b));

        t = &tables[SCREEN_GRAPHICS];
        t->add(button(BUTTON_GRAPHICS_BACK));
        t->add(button(BUTTON_GRAPHICS_ADVANCED));
        // Takes up a row of the screen but no item number, so from here on the table index and the
        // item number differ by one.
        t->add({ITEM_PRESET_LABEL, nullptr, BUTTON_WIDTH, 0, EXTRA_NONE, 0});
        // The four preset buttons need consecutive ids in the column order of g_presets, since
        // button_action subtracts the first id to get the column.
        for (int id = BUTTON_GRAPHICS_COMPATIBILITY; id <= BUTTON_GRAPHICS_HIGH_DETAIL; id++)
            t->add(button(id));
        t->add(choice(&g_opt_video_mode));
        t->add(button(BUTTON_GRAPHICS_SWITCH_MODE));
        t->add(choice(&g_opt_hide_rider));
        t->add(choice(&g_opt_rigid_camera));
        for (OptionNumber *n : {&g_opt_fov, &g_opt_first_person_height,
                                &g_opt_first_person_angle, &g_opt_volume})
            t->add(number(n));

        t = &tables[SCREEN_ADVANCED_GRAPHICS];
        t->add(button(BUTTON_ADVANCED_BACK));
        t->add(number(&g_opt_ground_detail));
        t->add(number(&g_opt_ground_texture_detail));
        t->add(choice(&g_opt_ground_texture_dim));
        t->add(choice(&g_opt_ground_mipmaps));
        t->add(choice(&g_opt_render_texture, STATUS_WIDTH, 0.5f, EXTRA_FBO_STATUS));
        t->add(choice(&g_opt_use_shader, STATUS_WIDTH, 0.5f, EXTRA_SHADER_STATUS));
        t->add(number(&g_opt_model_detail));
        t->add(number(&g_opt_model_texture_detail));
        t->add(number(&g_opt_roost_density));
        t->add(choice(&g_opt_lens_flare));

        t = &tables[SCREEN_MULTIPLAYER];
        t->add(button(BUTTON_MULTIPLAYER_BACK));
        t->add(button(BUTTON_MULTIPLAYER_CONNECT));
        t->add(button(BUTTON_MULTIPLAYER_RESTART));
        t->add(text(&g_opt_server_name, 32, 0.1875f));

        // Collects the rectangles so that the index in hits equals the item number, by leaving out
        // the preset label just as draw_item and screen_item do. On the graphics screen Use
        // Compatibility Settings is table entry 3 but item 2, and its rectangle lands at hits[2].
        for (ScreenTable &table : tables) {
            int n = 0;
            for (int i = 0; i < table.count; i++)
                if (const UiRect *r = item_rect(table.items[i]))
                    table.hits[n++] = r;
            table.hits[n] = nullptr;
        }
    }
    return &tables[screen];
}

// The item rectangles of a screen, ended by a null, or null when the screen is out of range or has
// no items. The caller must not free or change the list.
MenuHitList menu_hit_list(int screen)
{
    ScreenTable *t = screen_table(screen);
    return t && t->count ? t->hits : nullptr;
}

// ---- Lists ----

const char *g_chooser_title;
// The option whose choices the chooser lists. row_key writes the picked index straight into it;
// with null the chooser has one empty page.
OptionChoice *g_chooser_target;
// The screen that both Cancel and a pick return to.
int g_chooser_caller;
int g_chooser_page;
MenuButton g_chooser_rows[MENU_ROWS];
int g_playback_page;
MenuButton g_playback_rows[MENU_ROWS];

// Rounds up, and an empty list still has one page. With 20 rows to a page, 40 entries give 59 / 20
// = 2 pages, 41 give 60 / 20 = 3, and 0 give 19 / 20 = 0, raised to 1.
static int page_count(int entries)
{
    int pages = (entries + MENU_ROWS - 1) / MENU_ROWS;
    return pages > 0 ? pages : 1;
}

// Needs at least one page, which page_count guarantees. With 3 pages, page 3 becomes 2 and page -1
// becomes 0, so the page buttons can step without checking for the ends.
static int clamp_page(int page, int pages)
{
    return page < 0 ? 0 : page >= pages ? pages - 1 : page;
}

// Rows from entry page x 20 on; rows past the end have no label.
static void fill_rows(MenuButton *rows, int page, const char *const *texts, int count)
{
    for (int r = 0; r < MENU_ROWS; r++) {
        int i = page * MENU_ROWS + r;
        // The label borrows the list's string, so the rows must be filled again whenever that list
        // is rebuilt.
        rows[r].label = texts && i < count ? texts[i] : nullptr;
        // Without this a row of the new page would keep the place of the old one until it is
        // drawn, and the pointer could hit it there.
        ui_rect_clear(&rows[r].rect);
    }
}

int menu_chooser_page_count()
{
    return page_count(g_chooser_target && g_chooser_target->choices ? g_chooser_target->count : 0);
}

// Clamps the page, then points the rows at that page's choices. Calling it with the current page
// refreshes the rows.
void menu_chooser_set_page(int page)
{
    g_chooser_page = clamp_page(page, menu_chooser_page_count());
    const OptionChoice *c = g_chooser_target;
    fill_rows(g_chooser_rows, g_chooser_page, c ? c->choices : nullptr, c ? c->count : 0);
}

// Opens the chooser over the current screen. The caller is noted before g_menu_screen is
// overwritten, and the target is set before the page, because the page count is taken from the
// target. The title is kept as a pointer, so it must outlive the chooser.
void menu_chooser_open(const char *title, OptionChoice *target)
{
    g_chooser_title = title;
    g_chooser_target = target;
    g_chooser_caller = g_menu_screen;
    g_menu_screen = SCREEN_CHOOSER;
    g_menu_item = 0;
    menu_chooser_set_page(0);
}

int menu_playback_page_count()
{
    return page_count(g_demo_count);
}

// The page is clamped against the present number of demos, so a page that no longer exists becomes
// the last one. With 45 demos a request for page 5 shows page 2, entries 40 to 44.
void menu_playback_set_page(int page)
{
    g_playback_page = clamp_page(page, menu_playback_page_count());
    fill_rows(g_playback_rows, g_playback_page, g_demo_names, g_demo_count);
}

// ---- Presets ----

const MenuPreset g_presets[PRESET_SETTINGS] = {
    {nullptr, &g_opt_roost_density, {1000, 0, 1000, 1000}},
    {&g_opt_lens_flare, nullptr, {1, 0, 1, 1}},
    {nullptr, &g_opt_model_texture_detail, {9, 7, 9, 10}},
    {nullptr, &g_opt_model_detail, {50, 25, 50, 75}},
    {&g_opt_use_shader, nullptr, {1, 0, 1, 1}},
    {&g_opt_render_texture, nullptr, {0, 2, 2, 2}},
    {&g_opt_ground_mipmaps, nullptr, {1, 1, 1, 1}},
    {&g_opt_ground_texture_dim, nullptr, {1, 1, 2, 3}},
    {nullptr, &g_opt_ground_texture_detail, {9, 7, 9, 10}},
    {nullptr, &g_opt_ground_detail, {70, 50, 70, 90}},
};

// In the order of the value columns of g_presets, so that a column number picks its label.
static const char *const PRESET_LABELS[PRESET_COUNT] = {
    "Current Settings: Compatibility", "Current Settings: High FPS", "Current Settings: Normal",
    "Current Settings: High Detail"};

// Writes one column of g_presets into the settings. A row has either a choice or a number, and the
// null choice tells them apart. A column out of range changes nothing.
void menu_apply_preset(int column)
{
    if (column < 0 || column >= PRESET_COUNT)
        return;
    for (const MenuPreset &p : g_presets) {
        if (p.choice)
            p.choice->index = (int)p.values[column];
        else
            ui_number_set(p.number, p.values[column]);
    }
}

// The preset is not stored anywhere but recognised from the settings: a column counts when the ten
// rows agree with it. No two columns are the same, so at most one can match; Compatibility and
// Normal differ just in the render texture and the ground texture dim. The result is -1 when none
// does.
int menu_current_preset()
{
    int found = -1;
    for (int c = 0; c < PRESET_COUNT; c++) {
        int all = 1;
        // The slider's value is narrowed to float first, so that both sides of the comparison have
        // the same precision.
        for (const MenuPreset &p : g_presets)
            all &= p.choice ? p.choice->index == (int)p.values[c]
                            : (float)p.number->value == p.values[c];
        if (all)
            found = c;
    }
    return found;
}

// One setting off its column is enough for Custom: under Normal, moving the model detail from 50
// to 51 makes menu_current_preset return -1.
const char *menu_preset_label()
{
    int c = menu_current_preset();
    return c < 0 ? "Current Settings: Custom" : PRESET_LABELS[c];
}

// ---- Drawing helpers ----

constexpr UiColour GO_BOX = {0, 1, 0, 0.3f};
constexpr UiColour GO_TEXT = {0.9f, 0.9f, 0.9f, 0.8f};
constexpr UiColour GO_SELECTED_BOX = {0, 1, 0, 0.8f};
constexpr UiColour GO_SELECTED_TEXT = {0.9f, 0.9f, 0.9f, 1};
constexpr UiColour STATUS_BAD_BOX = {1, 0, 0, 0.5f};
constexpr UiColour STATUS_BAD_TEXT = {0, 0, 0, 1};
constexpr UiColour STATUS_GOOD_BOX = {0, 1, 0, 0.5f};
constexpr UiColour STATUS_GOOD_TEXT = {0.9f, 0.9f, 0.9f, 1};
constexpr UiColour PHYSICAL_TEXT = {0.75f, 0.75f, 0.75f, 0.8f};

void menu_draw_go_button(MenuButton *button, int selected, UiPen pen, UiFactors factors,
                         float width)
{
    ui_draw_item_coloured(button, pen, factors, width, 0.5f,
                          selected ? GO_SELECTED_TEXT : GO_TEXT, selected ? GO_SELECTED_BOX : GO_BOX);
}

// A capture in progress wins over the stored binding, then a key over an axis. For an axis the
// sign of range_max tells which half of its travel is bound. The precisions bound the long names,
// so that an axis name cut at 1000 characters still has its direction after it in a buffer of
// 1100.
void menu_binding_text(const KeyBinding *b, char *out, int size)
{
    if (g_binding_capture == b)
        snprintf(out, (size_t)size, "<<PRESS A KEY>>");
    else if (b->key_name)
        snprintf(out, (size_t)size, "%.1023s", b->key_name);
    else if (b->axis_name)
        snprintf(out, (size_t)size, "%.1000s %s", b->axis_name,
                 b->range_max < 0 ? "(Negative)" : "(Positive)");
    else
        snprintf(out, (size_t)size, "None");
}

void menu_draw_binding_row(KeyBinding *binding, int selected, UiPen pen, UiFactors factors,
                           float width, float split)
{
    // Room for the longest text of menu_binding_text, a key name of 1023 characters and its
    // terminator.
    char value[1100];
    menu_binding_text(binding, value, sizeof value);
    ui_draw_split_item(binding->label, value, &binding->rect, selected, pen, factors, width, 0.5f,
                       split);
}

// The state of one screen being drawn: the pen, the factors and the number
// of the next item.
struct Layout {
    // The pen and the factors are handed to the drawing calls by value, so an item cannot move the
    // layout. The layout advances through ui_pen_translate and the item counter alone.
    UiPen pen;
    UiFactors factors;
    int item;
};

// A 32-line frame at the 4:3 area's top-left with the title on its first row.
static Layout begin_screen(const char *title)
{
    Layout l;
    l.pen = ui_begin_menu_frame(32, 0, 0, &l.factors);
    l.item = 0;
    // The title is drawn at the pen's place, and draw_item moves down before it draws, so the
    // first item comes one row below the title. Without a title that row stays empty.
    ui_pen_translate(&l.pen, MARGIN, -ROW);
    if (title)
        ui_draw_label(title, UI_LABEL_TEXT, UI_LABEL_BOX, BUTTON_WIDTH, 0);
    return l;
}

static void draw_status(const char *text, UiColour text_colour, UiColour box, float x)
{
    // The box runs from x to the full item width of 42, so that the right edge lines up with the
    // wider rows. The matrix is moved back because the next row is placed relative to it.
    glTranslatef(x, 0, 0);
    ui_draw_label(text, text_colour, box, ITEM_WIDTH - x, 0.5f);
    glTranslatef(-x, 0, 0);
}

// The current bike model's figure for a suspension or gearing setting; 0
// when the Bike setting names no model.
static int physical_value(ItemExtra extra, const OptionNumber *n, char *out, int size)
{
    const BikeModel *m = bike_model_find(ui_choice_text(&g_opt_bike));
    if (!m)
        return 0;
    // The suspension settings are percentages and the model takes fractions: 25 becomes 0.25. The
    // sprocket settings are teeth and bypass this, so a 14-tooth sprocket with a setting of -1
    // reads "13.00 teeth".
    float at = (float)(n->value / 100);
    switch (extra) {
    case EXTRA_FORK_SPRING:
        return snprintf(out, (size_t)size, "%.3f kg/mm", bike_model_fork_spring_kg_mm(m, at));
    case EXTRA_FORK_PRELOAD:
        return snprintf(out, (size_t)size, "%.2f mm", bike_model_fork_preload_mm(m, at));
    case EXTRA_FORK_OIL_LEVEL:
        return snprintf(out, (size_t)size, "%.2f mm", bike_model_fork_oil_level_mm(m, at));
    case EXTRA_SHOCK_SPRING:
        return snprintf(out, (size_t)size, "%.2f kg/mm", bike_model_shock_spring_kg_mm(m, at));
    case EXTRA_SHOCK_PRELOAD:
        return snprintf(out, (size_t)size, "%.2f mm", bike_model_shock_preload_mm(m, at));
    case EXTRA_FRONT_SPROCKET:
        return snprintf(out, (size_t)size, "%.2f teeth", bike_model_front_sprocket(m) + n->value);
    case EXTRA_REAR_SPROCKET:
        return snprintf(out, (size_t)size, "%.2f teeth", bike_model_rear_sprocket(m) + n->value);
    default:
        return 0;
    }
}

// Draws what belongs to the right of an item that has just been drawn, starting two borders past
// its end. EXTRA_NONE passes through physical_value's default case and draws nothing.
static void draw_extra(const ScreenItem &it)
{
    float x = it.width + 2 * UI_BORDER;
    if (it.extra == EXTRA_FBO_STATUS || it.extra == EXTRA_SHADER_STATUS) {
        // The frame buffer status is bad only while the setting stands at index 2 and the driver
        // lacks the feature; at the other settings it reads Available. The shader status ignores
        // the setting and follows the driver alone.
        int bad = it.extra == EXTRA_FBO_STATUS
                      ? g_opt_render_texture.index == 2 && !g_gl_fbo_available
                      : !g_gl_shaders_available;
        if (bad)
            draw_status("Not Available", STATUS_BAD_TEXT, STATUS_BAD_BOX, x);
        else
            draw_status("Available", STATUS_GOOD_TEXT, STATUS_GOOD_BOX, x);
        return;
    }
    char text[64];
    // The kind is tested first because physical_value reads the record as an OptionNumber.
    if (it.kind == ITEM_NUMBER && physical_value(it.extra, (OptionNumber *)it.record, text, 64))
        font_draw_text_centred(PHYSICAL_TEXT.r, PHYSICAL_TEXT.g, PHYSICAL_TEXT.b, PHYSICAL_TEXT.a,
                               x, ITEM_WIDTH, text);
}

// The next row: moves the pen down and draws the item there.
static void draw_item(Layout *l, const ScreenItem &it)
{
    ui_pen_translate(&l->pen, 0, -ROW);
    // Returns before the item counter moves, so the label uses up a row but not a number. Counting
    // it would put the highlight of the items below out of step with screen_item.
    if (it.kind == ITEM_PRESET_LABEL) {
        ui_draw_label(menu_preset_label(), UI_LABEL_TEXT, UI_LABEL_BOX, it.width, 0);
        return;
    }
    int index = l->item++;
    int selected = index == g_menu_item;
    UiPen pen = l->pen;
    UiFactors f = l->factors;
    switch (it.kind) {
    case ITEM_BUTTON:
        ui_draw_button((MenuButton *)it.record, selected, pen, f, it.width, 0.5f);
        break;
    case ITEM_GO_BUTTON:
        menu_draw_go_button((MenuButton *)it.record, selected, pen, f, it.width);
        break;
    case ITEM_CHOICE:
        ui_draw_choice((OptionChoice *)it.record, selected, pen, f, it.width, 0.5f, it.split);
        break;
    case ITEM_NUMBER:
        ui_draw_slider((OptionNumber *)it.record, selected, pen, f, it.width, 0, it.split);
        break;
    case ITEM_TEXT:
        ui_draw_text_field((OptionText *)it.record, selected, pen, f, it.width, 0, it.split);
        break;
    case ITEM_BINDING:
        menu_draw_binding_row((KeyBinding *)it.record, selected, pen, f, it.width, it.split);
        break;
    case ITEM_CHOOSER_ROW:
    case ITEM_SERIES_ROW: {
        // The label is also what makes a row exist for the keys: item_hidden and row_key pass over
        // a row without one.
        MenuButton *row = (MenuButton *)it.record;
        // An empty row is not drawn and cannot be hit.
        if (!row->label)
            ui_rect_clear(&row->rect);
        else if (it.kind == ITEM_SERIES_ROW)
            ui_draw_button(row, selected, pen, f, it.width, 0);
        else
            ui_draw_list_row(row, selected, pen, f, it.width, 0, it.row);
        break;
    }
    case ITEM_PRESET_LABEL:
        break;
    }
    draw_extra(it);
}

// The range is in table indexes, while the layout counts item numbers. A caller that starts past
// the first entry must set the layout's item to match, as draw_new_race does.
static void draw_items(Layout *l, const ScreenTable *t, int from, int to)
{
    for (int i = from; i < to; i++)
        draw_item(l, t->items[i]);
}

// A row whose item is hidden: its place and number are kept, its rectangle
// cleared so the pointer cannot hit it.
static void skip_item(Layout *l, const ScreenItem &it)
{
    ui_pen_translate(&l->pen, 0, -ROW);
    l->item++;
    if (const UiRect *r = item_rect(it))
        ui_rect_clear((UiRect *)r);
}

// Text frame units across the window.
static float text_frame_width(float lines)
{
    // A text frame has a fixed number of lines, so its width follows from the window's shape: 1920
    // by 1080 with 32 lines gives 1920 * 32 / 1080, about 56.9 units. A window without height
    // gives 0 rather than a division by zero.
    return g_screen_height > 0 ? g_screen_width * lines / (float)g_screen_height : 0;
}

// ---- Screens ----

static void draw_simple(const char *title, int screen)
{
    // The screen must be one that screen_table accepts, since the table is used without a null
    // check.
    Layout l = begin_screen(title);
    const ScreenTable *t = screen_table(screen);
    draw_items(&l, t, 0, t->count);
    ui_end_frame();
}

static void draw_main()
{
    Layout l;
    // Centres the column of buttons in the 4:3 area: 32 lines make it 42.67 units wide, and (42.67
    // - 15) / 2 puts the left edge at 13.83.
    l.pen = ui_begin_menu_frame(32, (32 * 4 / 3.0f - BUTTON_WIDTH) / 2, -4.5f, &l.factors);
    l.item = 0;
    const ScreenTable *t = screen_table(SCREEN_MAIN);
    draw_items(&l, t, 0, t->count);
    ui_end_frame();
    // The notice fades out over the tenth second of the run.
    float alpha = (float)(10 - g_game_time);
    // At 4 seconds the value 6 is cut to 1, at 9.4 seconds it is 0.6, and from 10 seconds on the
    // function returns without opening the second frame.
    alpha = alpha > 1 ? 1 : alpha;
    if (!(alpha > 0))
        return;
    ui_begin_text_frame(40);
    float w = text_frame_width(40);
    glTranslatef(0, -36, 0);
    font_draw_text_centred_shadow(1, 1, 1, alpha, 0, w,
                                  "Although this software depicts real objects and places, it is not");
    glTranslatef(0, -1, 0);
    font_draw_text_centred_shadow(1, 1, 1, alpha, 0, w,
                                  "endorsed by or affiliated with any of the subjects depicted.");
    ui_end_frame();
}

constexpr int NEW_RACE_GATES = 7; // the first gate's item number
constexpr float GATE_COLUMN = 20; // the right column's left edge

static void draw_new_race()
{
    // The screen takes two frames because the gates use smaller lines than the settings. The first
    // must be ended before the second begins, and the item count goes on at the first gate so that
    // the highlight and the pointer still agree.
    const ScreenTable *t = screen_table(SCREEN_NEW_RACE);
    Layout l = begin_screen("New Race");
    draw_items(&l, t, 0, NEW_RACE_GATES);
    ui_end_frame();
    // The gates in a frame of smaller lines, two columns below the settings.
    Layout g;
    g.pen = ui_begin_menu_frame(42, 4.67f, 0, &g.factors);
    g.item = NEW_RACE_GATES;
    ui_pen_translate(&g.pen, 0, -13.25f);
    for (int column = 0; column < 2; column++) {
        int first = NEW_RACE_GATES + column * (GRID_SLOTS / 2);
        draw_items(&g, t, first, first + GRID_SLOTS / 2);
        // The column just drawn left the pen at its last row. This takes it back up by the same
        // number of rows and across to the right column, while the item number simply runs on.
        ui_pen_translate(&g.pen, GATE_COLUMN, ROW * (GRID_SLOTS / 2));
    }
    ui_end_frame();
}

static void draw_series_list()
{
    const ScreenTable *t = screen_table(SCREEN_SERIES_LIST);
    Layout l = begin_screen("Points Series");
    int last = t->count - 1;
    // The conditions here must match those in item_hidden. If they drift apart, the up and down
    // keys could stop on a button that is not drawn.
    for (int i = 0; i <= last; i++) {
        // The page buttons show only where there is a page to go to.
        if ((i == 1 && g_series_page == 0) || (i == last && g_series_page >= series_page_count() - 1))
            skip_item(&l, t->items[i]);
        else
            draw_item(&l, t->items[i]);
    }
    ui_end_frame();
}

static void draw_graphics()
{
    const ScreenTable *t = screen_table(SCREEN_GRAPHICS);
    Layout l = begin_screen("Graphics/Sound Setup");
    draw_items(&l, t, 0, t->count);
    ui_pen_translate(&l.pen, 0, -1.5f * ROW);
    ui_draw_label("Some settings will not take effect until next restart", UI_LABEL_TEXT,
                  UI_LABEL_BOX, 0, 0);
    // Nothing below is an item, so plain matrix moves are enough and the pen may fall behind.
    glTranslatef(0, -ROW, 0);
    // After the scaling a step of -1 is one of the smaller lines, three quarters of a normal one.
    glScalef(0.75f, 0.75f, 1);
    const char *lines[] = {"Driver info:", g_gl_vendor, g_gl_renderer, g_gl_version};
    // The three driver strings may be null, and the loop then prints an empty line in their place.
    for (const char *line : lines) {
        font_draw_text(UI_LABEL_TEXT.r, UI_LABEL_TEXT.g, UI_LABEL_TEXT.b, UI_LABEL_TEXT.a,
                       line ? line : "");
        glTranslatef(0, -1, 0);
    }
    ui_end_frame();
}

// A label centred on the origin.
static void draw_centred_label(const char *text)
{
    // Moves left by half the text's width and back again, so that a following label can be centred
    // on the same point.
    float w = font_text_width(text);
    glTranslatef(-w / 2, 0, 0);
    ui_draw_label(text, UI_LABEL_TEXT, UI_LABEL_BOX, w, 0);
    glTranslatef(w / 2, 0, 0);
}

static void draw_quit()
{
    // The horizontal place is half of the 4:3 area's width, 25 * 4 / 3 / 2 = 16.67. No factors are
    // asked for because this screen has no items to hit.
    ui_begin_menu_frame(25, 16.67f, -10, nullptr);
    draw_centred_label("Vendril");
    glTranslatef(0, -ROW, 0);
    draw_centred_label("Press any key to exit or ESC to keep playing");
    ui_end_frame();
}

// The screens that are their title and their items, one a row.
struct SimpleScreen {
    int screen;
    const char *title;
};
// menu_draw looks here for a screen that has no case of its own. A new screen made of plain rows
// needs an entry here, or just the background appears.
static const SimpleScreen SIMPLE_SCREENS[] = {
    {SCREEN_PLAYBACK, "Playback Race"},
    {SCREEN_TIME_TRIAL, "Time Trial"},
    {SCREEN_BIKE_SETUP, "Bike Setup"},
    {SCREEN_SUSPENSION, "Suspension and Gearing"},
    {SCREEN_STABILITY, "Advanced Stability Setup"},
    {SCREEN_CONTROLS, "Customize Controls"},
    {SCREEN_ADVANCED_GRAPHICS, "Advanced Graphics Setup"},
};

// One line of the riders' table: slot, ping, number, bike, name.
static void draw_rider_line(const char *const cells[5])
{
    // Six edges for five cells: cell c is centred between edges c and c + 1, and the last edge is
    // the full item width. A null cell is left blank.
    static constexpr float COLUMNS[6] = {0, 4, 8, 12, 24, 42};
    for (int c = 0; c < 5; c++)
        font_draw_text_centred(UI_LABEL_TEXT.r, UI_LABEL_TEXT.g, UI_LABEL_TEXT.b, UI_LABEL_TEXT.a,
                               COLUMNS[c], COLUMNS[c + 1], cells[c] ? cells[c] : "");
}

// Connect becomes Disconnect while a socket is open; connected and racing,
// a table of the riders on the server below the items.
static void draw_multiplayer()
{
    // The label is set anew at each drawing from the same test that multiplayer_connect uses, so
    // the button says what pressing it will do. The button's address stays the same, and so does
    // its id.
    g_menu_buttons[BUTTON_MULTIPLAYER_CONNECT].label =
        g_net_socket >= 0 ? "Disconnect" : "Connect";
    Layout l = begin_screen("Multiplayer");
    const ScreenTable *t = screen_table(SCREEN_MULTIPLAYER);
    draw_items(&l, t, 0, t->count);
    if (g_net_socket >= 0 && g_net_state == NET_STATE_RACING) {
        ui_pen_translate(&l.pen, 0, -1.5f * ROW);
        ui_fill_rect({0, 0, 0, 0.25f}, 0, 0, ITEM_WIDTH, 1);
        static const char *const HEADINGS[5] = {"Slot", "Ping", "No.", "Bike", "Name"};
        draw_rider_line(HEADINGS);
        int row = 0;
        for (int slot = 0; slot < NET_SLOTS; slot++) {
            // Gates with other codes, such as empty ones, get no line.
            int code = g_net_participants[slot];
            if (code != GRID_HUMAN && code != GRID_NETWORK)
                continue;
            glTranslatef(0, -1, 0);
            // Counts the lines drawn, not the slots, so that the stripes alternate even when slots
            // between riders are skipped. The stripe is laid down before the text that goes on it.
            if (++row % 2 == 0)
                ui_fill_rect({1, 1, 1, 0.25f}, 0, 0, ITEM_WIDTH, 1);
            char slot_text[16], ping[16];
            snprintf(slot_text, sizeof slot_text, "%d", slot);
            // The lag is counted in simulation steps; times the length of a step in seconds and
            // 1000 it becomes milliseconds.
            snprintf(ping, sizeof ping, "%d", (int)(g_net_rider_lag[slot] * SIM_STEP * 1000));
            const NetRiderInfo &r = g_net_riders[slot];
            const char *cells[5] = {slot_text, ping, r.number, r.bike, r.name};
            draw_rider_line(cells);
        }
    }
    ui_end_frame();
}

// Draws the open screen over the background, or nothing while the menu is closed or no GL context
// exists. Screens with a layout of their own return from the switch, and the others fall through
// to the table of simple screens.
void menu_draw()
{
    if (g_menu_screen < 0 || !glcaps_have_context())
        return;
    menu_draw_background();
    switch (g_menu_screen) {
    case SCREEN_MAIN:
        draw_main();
        return;
    case SCREEN_NEW_RACE:
        draw_new_race();
        return;
    case SCREEN_CHOOSER:
        draw_simple(g_chooser_title ? g_chooser_title : "", SCREEN_CHOOSER);
        return;
    case SCREEN_SERIES_LIST:
        draw_series_list();
        return;
    case SCREEN_SERIES:
        series_draw_standings();
        return;
    case SCREEN_GRAPHICS:
        draw_graphics();
        return;
    case SCREEN_MULTIPLAYER:
        draw_multiplayer();
        return;
    case SCREEN_CONSOLE:
        console_draw();
        return;
    case SCREEN_QUIT:
        draw_quit();
        return;
    }
    for (const SimpleScreen &s : SIMPLE_SCREENS)
        if (s.screen == g_menu_screen)
            draw_simple(s.title, s.screen);
}

// ---- Background and status screen ----

// Right-aligned in the bottom-right corner, a line being 1/32 of the height.
static void draw_version_label()
{
    ui_begin_text_frame(32);
    glTranslatef(0, -31, 0);
    font_draw_text_right_shadow(0.75f, 0.75f, 0.75f, 1, text_frame_width(32), g_version_label);
    ui_end_frame();
}

void menu_draw_background()
{
    ui_begin_text_frame(32);
    // A line's text stands between its baseline and 1 above it, so the frame's top edge is at 1.
    // Going down 31 from there leaves the last of the 32 lines uncovered, which is where the
    // version label goes.
    ui_fill_rect({0.2f, 0.2f, 0.2f, 0.5f}, 0, 1, text_frame_width(32), -31);
    ui_end_frame();
    draw_version_label();
}

// Shows the title picture with an optional message on the first line. The message is logged before
// the context is checked, so it is recorded even when nothing can be drawn; a null or empty one is
// neither logged nor drawn.
void menu_draw_loading(const char *message)
{
    int has_message = message && *message;
    if (has_message)
        kora_log("%s\n", message);
    if (!glcaps_have_context())
        return;
    constexpr float LINES = 25;
    ui_begin_text_frame(LINES);
    float w = text_frame_width(LINES);
    // Black over the whole window: a clear is the cheapest fill (the frame
    // keeps the clear colour).
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    if (g_tex_title) {
        // A square half the window high, centred.
        float half = LINES / 4, cx = w / 2, cy = 1 - LINES / 2;
        glEnable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
        glBindTexture(GL_TEXTURE_2D, g_tex_title);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        // White leaves the texture's colours as they are under GL_MODULATE; a colour left over
        // from earlier drawing would tint the picture.
        glColor4f(1, 1, 1, 1);
        glBegin(GL_QUADS);
        // The texture's second coordinate is 1 at the bottom edge and 0 at the top, so the first
        // row of the image data is shown uppermost.
        glTexCoord2f(0, 1);
        glVertex2f(cx - half, cy - half);
        glTexCoord2f(1, 1);
        glVertex2f(cx + half, cy - half);
        glTexCoord2f(1, 0);
        glVertex2f(cx + half, cy + half);
        glTexCoord2f(0, 0);
        glVertex2f(cx - half, cy + half);
        glEnd();
        glDisable(GL_TEXTURE_2D);
    }
    if (has_message)
        font_draw_text_white(message);
    ui_end_frame();
    draw_version_label();
}

// ---- Keys and actions ----

int g_server_history_index = -1;

// The numbered items of a screen: the table's entries that are items.
static const ScreenItem *screen_item(int screen, int n)
{
    // Walks the table and counts what is not a preset label, in step with draw_item. A number past
    // the end or a screen without a table gives null, and menu_item_count relies on that to stop.
    ScreenTable *t = screen_table(screen);
    for (int i = 0, k = 0; t && i < t->count; i++) {
        if (t->items[i].kind == ITEM_PRESET_LABEL)
            continue;
        if (k++ == n)
            return &t->items[i];
    }
    return nullptr;
}

int menu_item_count(int screen)
{
    int n = 0;
    while (screen_item(screen, n))
        n++;
    return n;
}

// Switches screens and puts the selection on the first item. SCREEN_NONE closes the menu.
void menu_open(int screen)
{
    g_menu_screen = screen;
    g_menu_item = 0;
    // Demos saved since the list was read (a race recorded, one renamed with
    // "namedemo") show at once: one read of the demo folders per opening.
    if (screen == SCREEN_PLAYBACK) {
        // The list has to be read before the page is set, because the page is clamped against the
        // new count and its rows point at the new names. The page last looked at is kept where it
        // still exists.
        app_build_demo_list();
        menu_playback_set_page(g_playback_page);
    }
}

static int is_menu_key(int key, MenuKey which)
{
    // A negative entry in g_menu_keys matches nothing, not even a key code of the same value.
    return g_menu_keys[which] >= 0 && key == g_menu_keys[which];
}

static int is_enter(int key)
{
    return is_menu_key(key, MENU_KEY_ENTER) || is_menu_key(key, MENU_KEY_KEYPAD_ENTER);
}

// The index a list row stands for, or -1 when the row is past the end.
static int row_entry(int page, int row, int count)
{
    // With 20 rows to a page, row 3 of page 2 stands for entry 43; a list of 43 entries ends at
    // 42, so the result is then -1.
    int i = page * MENU_ROWS + row;
    return row >= 0 && row < MENU_ROWS && i < count ? i : -1;
}

// Items the selection passes over: empty list rows and hidden page buttons.
static int item_hidden(int screen, int n)
{
    // A number past the end counts as hidden as well. The tests for the series page buttons are
    // those of draw_series_list.
    const ScreenItem *it = screen_item(screen, n);
    if (!it)
        return 1;
    if (it->kind == ITEM_CHOOSER_ROW || it->kind == ITEM_SERIES_ROW)
        return !((MenuButton *)it->record)->label;
    if (screen == SCREEN_SERIES_LIST) {
        if (it->record == &g_menu_buttons[BUTTON_SERIES_LIST_PREV])
            return g_series_page == 0;
        if (it->record == &g_menu_buttons[BUTTON_SERIES_LIST_NEXT])
            return g_series_page >= series_page_count() - 1;
    }
    return 0;
}

// Up and down move the selection by one, clamped to the items, passing
// over hidden ones (back the other way when only hidden ones lie ahead).
static int move_selection(int key)
{
    // Returns 1 for an up or down key even when the selection cannot move, so that menu_handle_key
    // does not pass the key on to the item.
    int step = is_menu_key(key, MENU_KEY_DOWN) ? 1 : is_menu_key(key, MENU_KEY_UP) ? -1 : 0;
    if (!step)
        return 0;
    int count = menu_item_count(g_menu_screen);
    int n = g_menu_item + step;
    // On a chooser page with 5 entries the filled rows are items 2 to 6 and the empty ones 7 to
    // 21, so Down on item 6 lands on Next Page, item 22.
    while (n >= 0 && n < count && item_hidden(g_menu_screen, n))
        n += step;
    // Nothing visible lies that way, so the selection stays, unless its own item has been hidden
    // meanwhile. Next Page of the series list is, once it has led to the last page; the search
    // then runs the other way to the nearest visible item.
    if (n < 0 || n >= count) {
        n = g_menu_item;
        while (n > 0 && n < count && item_hidden(g_menu_screen, n))
            n -= step;
    }
    // A screen without items ends up at 0.
    g_menu_item = n < 0 ? 0 : n >= count ? (count > 0 ? count - 1 : 0) : n;
    return 1;
}

// The bike that menu changes act on at once: that of the watched slot, and only while a local
// player drives it. In other cases the result is null and the callers just keep the changed
// option.
static Bike *watched_local_bike()
{
    int s = g_watched_slot;
    if (s < 0 || s >= RACE_SLOTS || g_race.driver[s] != DRIVER_LOCAL)
        return nullptr;
    return g_race.riders[s];
}

static void apply_bike_settings()
{
    if (Bike *b = watched_local_bike())
        bike_apply_settings(b);
}

// ---- Starting races ----

// A race started from the menus: the menu closes and a race-server
// connection is left first. A race that does not start says so.
static void start_race(const int *grid, int playback, int record, int time_limit, int laps)
{
    menu_open(SCREEN_NONE);
    net_leave();
    // The grid may be null, and the time limit is in simulation steps. The menu is already closed
    // when a failure is reported, so the message is what the player sees of it.
    if (!race_setup(grid, playback, record, time_limit, laps, g_opt_skill.index))
        msg_add_line("The race could not be started\n");
}

static void start_new_race()
{
    int grid[GRID_SLOTS];
    for (int i = 0; i < GRID_SLOTS; i++)
        grid[i] = g_opt_slot[i].index;
    race_set_grid(grid);
    // Minutes become seconds and then simulation steps: 5 minutes are 300 seconds divided by the
    // length of a step, with the fraction dropped.
    start_race(g_grid, 0, g_opt_record.index, (int)(60 * g_opt_minutes.value / SIM_STEP),
               (int)g_opt_laps.value);
    // "--rotate-lineup": the next start finds everyone moved on.
    race_rotate_grid(g_rotate_lineup);
    for (int i = 0; i < GRID_SLOTS; i++)
        g_opt_slot[i].index = g_grid[i];
}

static void start_time_trial()
{
    // Passing no grid sets this start apart from a new race and a playback, which both pass one.
    // Nothing is played back or recorded.
    start_race(nullptr, 0, 0, 0, 1000);
}

// Carries the "@" because it is compared with a path that has already been given one.
constexpr const char *DEFAULT_DEMO = "@demos/default.vddemo";

// The index goes into g_demo_paths unchecked; row_key passes only what row_entry has found to be
// within the list.
static void start_playback(int demo)
{
    std::string path = std::string("@") + g_demo_paths[demo];
    int grid[GRID_SLOTS];
    // Plain playback keeps the grid empty, so no rider is added to those of the demo.
    for (int &code : grid)
        code = GRID_EMPTY;
    int record = 0;
    if (g_opt_playback_mode.index == 1) {
        // Race Against: the player on the first Human gate, else Gate 1.
        int slot = 0;
        // Going from the last gate down leaves the lowest Human gate in slot: with Human at
        // indexes 3 and 7 the result is 3.
        for (int i = GRID_SLOTS - 1; i >= 0; i--)
            if (g_opt_slot[i].index == GRID_HUMAN)
                slot = i;
        grid[slot] = GRID_HUMAN;
        record = g_opt_record.index;
        if (record && path == DEFAULT_DEMO) {
            msg_add_line("Can't record and play from same file - recording disabled\n");
            record = 0;
        }
    }
    // The name applies to this one start: it is set before the race is set up and cleared
    // afterwards, while path is still alive. Left set, it would point at a string that is gone
    // once the function returns.
    demo_set_play_name(path.c_str());
    start_race(grid, 1, record, 0, 10);
    demo_set_play_name(nullptr);
}

// The standings screen's buttons.
static void series_button_action(int id)
{
    switch (id) {
    case SERIES_BACK:
        menu_open(SCREEN_SERIES_LIST);
        break;
    case SERIES_ENTER: {
        // A series that is already entered is not started a second time; the button then does
        // nothing and the screen stays open.
        if (g_series_entered == g_series_selected)
            break;
        int series = g_series_selected;
        menu_open(SCREEN_NONE);
        // Marked only once its race stands ready, so a race that never
        // started records nothing.
        if (series_start_event()) {
            g_series_entered = series;
            // Notes how many events were completed at the moment of entering, next to the series
            // itself.
            g_series_event_entered = g_series_list[series].completed;
        }
        break;
    }
    case SERIES_PRACTICE:
        // Starts the same event as Enter but leaves the entered series and event as they were.
        menu_open(SCREEN_NONE);
        series_start_event();
        break;
    case SERIES_RESET:
        series_reset_points(g_series_selected);
        break;
    }
}

// ---- Multiplayer ----

// Connect: the address goes into the history and to the client, which
// joins on its next step. Disconnect while a socket is open.
static void multiplayer_connect()
{
    if (g_net_socket >= 0) {
        net_disconnect();
        return;
    }
    const char *text = g_opt_server_name.buffer;
    config_push_server_history(text);
    // Back to no entry, so the next page up starts from the newest address again.
    g_server_history_index = -1;
    net_connect(text);
    menu_open(SCREEN_NONE);
}

// Page up and down walk the server history into the Server field.
static void server_history_key(int key)
{
    // The index is -1 while no entry has been called up, 0 for the newest and higher for older
    // ones. Page up goes towards older entries and page down towards newer ones.
    int up = is_menu_key(key, MENU_KEY_PAGE_UP), down = is_menu_key(key, MENU_KEY_PAGE_DOWN);
    if (!up && !down)
        return;
    OptionText *t = &g_opt_server_name;
    int i = g_server_history_index;
    if (up) {
        int next = i + 1;
        // The newest entry is what the field holds already.
        if (i < 0 && !strncmp(g_net_server_history[0], t->buffer, SERVER_NAME_MAX))
            next = 1;
        // The walk ends at the last place or at the first empty entry, and the field keeps its
        // text.
        if (next >= SERVER_HISTORY || !g_net_server_history[next][0])
            return;
        i = next;
    } else {
        if (i < 0)
            return;
        // Page down from the newest entry ends the walk without changing the field, so its address
        // can still be edited or used.
        if (i == 0) {
            g_server_history_index = -1;
            return;
        }
        i--;
    }
    g_server_history_index = i;
    // The index moves together with the text, so the next key press continues from the entry
    // shown.
    ui_text_set(t, g_net_server_history[i]); // the cursor stays, within the text
}

// ---- Screen actions ----

// A button of the open screen was activated.
static void button_action(MenuButton *button)
{
    // The standings buttons are in an array of their own, so the subtraction below would give a
    // meaningless id for them.
    if (g_menu_screen == SCREEN_SERIES) {
        series_button_action(g_menu_item);
        return;
    }
    int id = (int)(button - g_menu_buttons);
    // In the order of the main menu's ids, with Quit last. The test after it also needs these ids
    // to be the lowest of the enumeration.
    static constexpr int MAIN_OPENS[] = {SCREEN_NEW_RACE,    SCREEN_PLAYBACK,   SCREEN_SERIES_LIST,
                                         SCREEN_TIME_TRIAL,  SCREEN_MULTIPLAYER, SCREEN_BIKE_SETUP,
                                         SCREEN_GRAPHICS,    SCREEN_CONTROLS,    SCREEN_QUIT};
    if (id <= BUTTON_MAIN_QUIT) {
        menu_open(MAIN_OPENS[id]);
        // The press that chose Quit must not also leave the game.
        if (id == BUTTON_MAIN_QUIT)
            g_menu_latch = 1;
        return;
    }
    switch (id) {
    case BUTTON_NEW_RACE_BACK:
    case BUTTON_PLAYBACK_BACK:
    case BUTTON_SERIES_LIST_BACK:
    case BUTTON_TIME_TRIAL_BACK:
    case BUTTON_BIKE_BACK:
    case BUTTON_CONTROLS_BACK:
    case BUTTON_GRAPHICS_BACK:
    case BUTTON_MULTIPLAYER_BACK:
        menu_open(SCREEN_MAIN);
        break;
    case BUTTON_NEW_RACE_START:
        start_new_race();
        break;
    case BUTTON_TIME_TRIAL_START:
        start_time_trial();
        break;
    case BUTTON_CHOOSER_CANCEL:
        // Leaves without writing to the target, so the earlier choice stands.
        menu_open(g_chooser_caller);
        break;
    case BUTTON_CHOOSER_PREV:
    case BUTTON_CHOOSER_NEXT:
        // Turning the page leaves the selection on the button, so pressing again turns the next
        // one; at either end the page is clamped and stays.
        menu_chooser_set_page(g_chooser_page + (id == BUTTON_CHOOSER_NEXT ? 1 : -1));
        break;
    case BUTTON_PLAYBACK_PREV:
    case BUTTON_PLAYBACK_NEXT:
        menu_playback_set_page(g_playback_page + (id == BUTTON_PLAYBACK_NEXT ? 1 : -1));
        break;
    case BUTTON_SERIES_LIST_PREV:
    case BUTTON_SERIES_LIST_NEXT:
        series_set_page(g_series_page + (id == BUTTON_SERIES_LIST_NEXT ? 1 : -1));
        break;
    case BUTTON_BIKE_SUSPENSION:
        menu_open(SCREEN_SUSPENSION);
        break;
    case BUTTON_BIKE_STABILITY:
        menu_open(SCREEN_STABILITY);
        break;
    case BUTTON_SUSPENSION_BACK:
    case BUTTON_STABILITY_BACK:
        menu_open(SCREEN_BIKE_SETUP);
        break;
    case BUTTON_GRAPHICS_ADVANCED:
        menu_open(SCREEN_ADVANCED_GRAPHICS);
        break;
    case BUTTON_ADVANCED_BACK:
        menu_open(SCREEN_GRAPHICS);
        break;
    case BUTTON_GRAPHICS_COMPATIBILITY:
    case BUTTON_GRAPHICS_HIGH_FPS:
    case BUTTON_GRAPHICS_NORMAL:
    case BUTTON_GRAPHICS_HIGH_DETAIL:
        menu_apply_preset(id - BUTTON_GRAPHICS_COMPATIBILITY);
        break;
    case BUTTON_GRAPHICS_SWITCH_MODE:
        app_switch_video_mode(g_opt_video_mode.index);
        break;
    case BUTTON_MULTIPLAYER_CONNECT:
        multiplayer_connect();
        break;
    case BUTTON_MULTIPLAYER_RESTART:
        // The request goes out only while connected and racing, but the menu closes in either
        // case.
        if (g_net_socket >= 0 && g_net_state == NET_STATE_RACING)
            net_request_restart();
        menu_open(SCREEN_NONE);
        break;
    }
}

// ---- Items ----

// The chooser opened by an activating key on these choices.
struct ChooserChoice {
    OptionChoice *choice;
    const char *title;
};
// Options with an entry here open a full list when activated. For other keys, and for options
// without an entry, the choice is changed in place.
static const ChooserChoice CHOOSER_CHOICES[] = {
    {&g_opt_track, "Choose Track"},
    {&g_opt_rider_texture, "Choose Riding Gear"},
    {&g_opt_head_texture, "Choose Helmet"},
    {&g_opt_bike_texture, "Choose Bike Graphics"},
    {&g_opt_wheel_texture, "Choose Wheel Graphics"},
};

// The Advanced Stability settings and the bike setter each feeds.
struct StabilitySetter {
    OptionNumber *number;
    void (*set)(Bike *, float);
};
static void set_roll_limit_degrees(Bike *b, float degrees)
{
    // The slider is in degrees and the bike takes radians: 45 becomes about 0.785.
    bike_set_roll_limit_angle(b, (float)(degrees * 0.017453292519943295));
}
// Covers the twelve sliders of the Advanced Stability screen. A slider added there needs an entry
// here too, or a change would not reach the running bike by this path.
static const StabilitySetter STABILITY_SETTERS[] = {
    {&g_opt_leveling, bike_set_leveling},
    {&g_opt_roll_damping, bike_set_roll_damping},
    {&g_opt_roll_limit_angle, set_roll_limit_degrees},
    {&g_opt_roll_limit_factor, bike_set_roll_limit_factor},
    {&g_opt_steering_damping, bike_set_steering_damping},
    {&g_opt_steering_strength, bike_set_steering_strength},
    {&g_opt_max_steering_force, bike_set_max_steering_force},
    {&g_opt_direct_steering, bike_set_direct_steering},
    {&g_opt_slow_damping_speed, bike_set_slow_damping_speed},
    {&g_opt_slow_damping_factor, bike_set_slow_damping_factor},
    {&g_opt_land_damping_falloff, bike_set_land_damping_falloff},
    {&g_opt_land_damping_factor, bike_set_land_damping_factor},
};

// The assist choices of Bike Setup and their setters.
static void set_arcade(Bike *b, int on)
{
    // The server's ban on arcade mode overrides the choice when it is applied, while the option
    // itself keeps what the player set.
    bike_set_arcade(b, g_net_no_arcade ? 0 : on);
}
static void set_stop_wheelies(Bike *b, int index)
{
    // The choice index is turned into a bit mask: Front Only keeps one of the two bits that Yes
    // sets. An index outside 0 to 2 is treated as No.
    static constexpr int BITS[] = {0, 3, 2}; // No, Yes, Front Only
    bike_set_stop_wheelies(b, BITS[index >= 0 && index < 3 ? index : 0]);
}
struct AssistSetter {
    OptionChoice *choice;
    void (*set)(Bike *, int);
};
static const AssistSetter ASSIST_SETTERS[] = {
    {&g_opt_arcade, set_arcade},
    {&g_opt_front_brake, bike_set_front_antilock},
    {&g_opt_rear_brake, bike_set_rear_antilock},
    {&g_opt_stop_wheelies, set_stop_wheelies},
    {&g_opt_auto_shift, bike_set_auto_shift},
    {&g_opt_auto_dab, bike_set_auto_dab},
};

// Handles choices in three groups: those with a chooser, the bike itself, and the rest, where an
// assist is passed on to the watched bike. A choice outside these groups, such as the lean
// indicator, just changes its index.
static void choice_key(OptionChoice *c, int key)
{
    for (const ChooserChoice &cc : CHOOSER_CHOICES) {
        if (cc.choice != c)
            continue;
        if (c != &g_opt_track)
            net_mark_info_dirty();
        if (ui_rect_activated(&c->rect, key))
            menu_chooser_open(cc.title, c);
        else
            ui_choice_key(c, key);
        return;
    }
    int before = c->index;
    ui_choice_key(c, key);
    if (c == &g_opt_bike) {
        // Keys that leave the bike as it was, such as unrelated ones, must not set off a rebuild
        // of the graphics.
        if (c->index != before) {
            config_rebuild_bike_graphics();
            net_mark_info_dirty();
        }
        return;
    }
    for (const AssistSetter &a : ASSIST_SETTERS)
        if (a.choice == c)
            if (Bike *b = watched_local_bike())
                a.set(b, c->index);
}

static int is_suspension_setting(const OptionNumber *n)
{
    // Compares addresses of records, so the Back button in the same table can never match a
    // number.
    ScreenTable *t = screen_table(SCREEN_SUSPENSION);
    for (int i = 0; i < t->count; i++)
        if (t->items[i].record == n)
            return 1;
    return 0;
}

static void number_key(OptionNumber *n, int key)
{
    // A shortcut from the plain stability slider to its detailed settings; the key is not passed
    // on to the slider.
    if (n == &g_opt_stability && key == '*') {
        menu_open(SCREEN_STABILITY);
        return;
    }
    int before = (int)n->value;
    // A key the slider has no use for ends here, so the settings are not applied again for
    // nothing.
    if (!ui_slider_key(n, key))
        return;
    if (n == &g_opt_stability) {
        // Stability counts in whole numbers: a move from 50.2 to 50.7 is 50 both times and applies
        // nothing.
        if ((int)n->value != before) {
            config_apply_stability((int)n->value);
            apply_bike_settings();
        }
    } else if (n == &g_opt_auto_clutch_rpms || n == &g_opt_brake_torque ||
               n == &g_opt_rear_brake_torque || n == &g_opt_max_dab_speed ||
               is_suspension_setting(n)) {
        apply_bike_settings();
    } else if (n == &g_opt_roost_density) {
        roost_set_frequency((int)n->value);
    }
    // These sliders call their one setter instead of applying the whole set of bike settings.
    for (const StabilitySetter &s : STABILITY_SETTERS)
        if (s.number == n)
            if (Bike *b = watched_local_bike())
                s.set(b, (float)n->value);
}

static void text_key(OptionText *t, int key)
{
    // Page up and down may replace the field's text first; the same key then still goes to the
    // field like the others.
    if (t == &g_opt_server_name)
        server_history_key(key);
    if (ui_text_key(t, key) && (t == &g_opt_name || t == &g_opt_number))
        net_mark_info_dirty();
}

// A list row of the chooser, the Playback Race list or the Points Series
// list; only a row that stands for an entry acts.
static void row_key(const ScreenItem *it, int key)
{
    MenuButton *row = (MenuButton *)it->record;
    // The label is tested first, so an empty row cannot be activated.
    if (!row->label || !ui_button_activated(row, key))
        return;
    if (g_menu_screen == SCREEN_CHOOSER) {
        OptionChoice *c = g_chooser_target;
        // Row numbers repeat on every page, so the page is needed to find the entry. The bounds
        // are checked again here because the index is then used directly.
        int i = c ? row_entry(g_chooser_page, it->row, c->count) : -1;
        if (i < 0)
            return;
        c->index = i;
        menu_open(g_chooser_caller);
    } else if (g_menu_screen == SCREEN_PLAYBACK) {
        int i = row_entry(g_playback_page, it->row, g_demo_count);
        if (i >= 0)
            start_playback(i);
    } else if (g_menu_screen == SCREEN_SERIES_LIST) {
        int i = row_entry(g_series_page, it->row, g_series_count);
        if (i >= 0) {
            g_series_selected = i;
            menu_open(SCREEN_SERIES);
        }
    }
}

static void binding_key(KeyBinding *b, int key)
{
    // Enter starts the capture for the selected row wherever the pointer is, whereas
    // MENU_KEY_CURSOR_LEFT counts only with the pointer inside the row.
    if (is_enter(key) || (is_menu_key(key, MENU_KEY_CURSOR_LEFT) && ui_mouse_in_rect(&b->rect)))
        menu_capture_axes(b);
}

static void item_key(const ScreenItem *it, int key)
{
    switch (it->kind) {
    case ITEM_BUTTON:
    case ITEM_GO_BUTTON:
        if (ui_button_activated((MenuButton *)it->record, key))
            button_action((MenuButton *)it->record);
        break;
    case ITEM_CHOICE:
        choice_key((OptionChoice *)it->record, key);
        break;
    case ITEM_NUMBER:
        number_key((OptionNumber *)it->record, key);
        break;
    case ITEM_TEXT:
        text_key((OptionText *)it->record, key);
        break;
    case ITEM_BINDING:
        binding_key((KeyBinding *)it->record, key);
        break;
    case ITEM_CHOOSER_ROW:
    case ITEM_SERIES_ROW:
        row_key(it, key);
        break;
    case ITEM_PRESET_LABEL:
        break;
    }
}

// Feeds a key to the open screen. The quit screen and the console take their keys whole; elsewhere
// the key may first move the selection and otherwise goes to the selected item.
void menu_handle_key(int key)
{
    // While the latch is set, keys are dropped. button_action sets it when Quit is chosen, so that
    // the same press does not reach the quit screen.
    if (g_menu_latch || g_menu_screen < 0)
        return;
    if (g_menu_screen == SCREEN_QUIT) {
        // A key press leaves; moving the pointer with its button held does not.
        if (key != KEY_CODE_MENU_DRAG)
            frame_request_quit();
        return;
    }
    if (g_menu_screen == SCREEN_CONSOLE) {
        if (key != KEY_CODE_MENU_DRAG)
            console_handle_key(key);
        return;
    }
    // Up and down are used up here, so a text field or slider never receives them.
    if (move_selection(key))
        return;
    if (const ScreenItem *it = screen_item(g_menu_screen, g_menu_item))
        item_key(it, key);
}

void menu_hover()
{
    // The index in the hit list is the item number, so it can be stored as it is. With the pointer
    // over no item the selection stays where the keys left it.
    int hit = ui_hit_test_list(menu_hit_list(g_menu_screen));
    if (hit >= 0)
        g_menu_item = hit;
}

// ---- Binding capture ----

// Beyond half of an axis' travel, at the moment the capture starts.
constexpr int AXIS_OFF_CENTRE = 16384;

// Starts waiting for a key or axis for the binding and opens the window's axes as candidates. A
// capture still running is ended first, because the binding and the two arrays set up here are
// shared globals. From then on menu_binding_text shows the prompt for this binding.
void menu_capture_axes(KeyBinding *binding)
{
    if (g_binding_capture)
        frame_capture_end();
    g_binding_capture = binding;
    // The two arrays run in parallel: the name at an index belongs to the axis at the same index,
    // so they must grow together.
    mem_array_init(&g_capture_axis_names, sizeof(const char *));
    mem_array_init(&g_capture_axes, sizeof(AxisHandle *));
    if (g_verbose)
        kora_log("Watching pots\n");
    for (const char *const *name = kora_input_axis_names(g_window); *name; name++) {
        AxisHandle *axis = kora_input_open_axis(g_window, *name);
        // An axis resting far from its centre is closed and left out, so its position cannot be
        // taken for a movement. A reading of 20000 or -20000 is dropped, while 16384 exactly is
        // still accepted.
        if (axis && std::abs(kora_input_read_axis(axis)) > AXIS_OFF_CENTRE) {
            kora_input_close_axis(axis);
            if (g_verbose)
                kora_log("\t%s Ignored (not centered)\n", *name);
            continue;
        }
        if (g_verbose)
            kora_log("\t%s %s\n", *name, axis ? "Ok" : "Failed");
        // An axis that could not be opened is stored as null to keep the arrays level, so code
        // that reads g_capture_axes must expect null entries. Running out of memory here ends in
        // mem_fatal.
        if (!mem_array_push(&g_capture_axis_names, name) || !mem_array_push(&g_capture_axes, &axis))
            mem_fatal();
    }
}
