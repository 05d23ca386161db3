#include "game/menu.h"

#include <GL/gl.h>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "assets/font.h"
#include "assets/glcaps.h"
#include "assets/msg.h"
#include "game/app.h"
#include "game/console.h"
#include "game/frame.h"
#include "game/series.h"
#include "platform/log.h"
#include "sim/bike_model.h"

const char *const g_version_label = "Vendril 1.0";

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
struct ScreenTable {
    ScreenItem items[SCREEN_ITEMS_MAX];
    int count;
    const UiRect *hits[SCREEN_ITEMS_MAX + 1];

    void add(ScreenItem it) { items[count++] = it; }
};

static void add_rows(ScreenTable *t, ItemKind kind, MenuButton *rows)
{
    for (int i = 0; i < MENU_ROWS; i++)
        t->add({kind, &rows[i], ROW_WIDTH, 0, EXTRA_NONE, i});
}

static ScreenTable *screen_table(int screen)
{
    static ScreenTable tables[SCREEN_QUIT + 1];
    static bool built = false;
    if (screen < 0 || screen > SCREEN_QUIT)
        return nullptr;
    if (!built) {
        built = true;
        ScreenTable *t = &tables[SCREEN_MAIN];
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

        t = &tables[SCREEN_SERIES_LIST];
        t->add(button(BUTTON_SERIES_LIST_BACK));
        t->add(button(BUTTON_SERIES_LIST_PREV));
        add_rows(t, ITEM_SERIES_ROW, g_series_rows);
        t->add(button(BUTTON_SERIES_LIST_NEXT));

        t = &tables[SCREEN_SERIES];
        for (MenuButton &b : g_series_buttons)
            t->add({ITEM_BUTTON, &b, BUTTON_WIDTH, 0, EXTRA_NONE, 0});

        t = &tables[SCREEN_TIME_TRIAL];
        t->add(button(BUTTON_TIME_TRIAL_BACK));
        t->add(go_button(BUTTON_TIME_TRIAL_START));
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
        t->add({ITEM_PRESET_LABEL, nullptr, BUTTON_WIDTH, 0, EXTRA_NONE, 0});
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

MenuHitList menu_hit_list(int screen)
{
    ScreenTable *t = screen_table(screen);
    return t && t->count ? t->hits : nullptr;
}

// ---- Lists ----

const char *g_chooser_title;
OptionChoice *g_chooser_target;
int g_chooser_caller;
int g_chooser_page;
MenuButton g_chooser_rows[MENU_ROWS];
int g_playback_page;
MenuButton g_playback_rows[MENU_ROWS];

static int page_count(int entries)
{
    int pages = (entries + MENU_ROWS - 1) / MENU_ROWS;
    return pages > 0 ? pages : 1;
}

static int clamp_page(int page, int pages)
{
    return page < 0 ? 0 : page >= pages ? pages - 1 : page;
}

// Rows from entry page x 20 on; rows past the end have no label.
static void fill_rows(MenuButton *rows, int page, const char *const *texts, int count)
{
    for (int r = 0; r < MENU_ROWS; r++) {
        int i = page * MENU_ROWS + r;
        rows[r].label = texts && i < count ? texts[i] : nullptr;
        ui_rect_clear(&rows[r].rect);
    }
}

int menu_chooser_page_count()
{
    return page_count(g_chooser_target && g_chooser_target->choices ? g_chooser_target->count : 0);
}

void menu_chooser_set_page(int page)
{
    g_chooser_page = clamp_page(page, menu_chooser_page_count());
    const OptionChoice *c = g_chooser_target;
    fill_rows(g_chooser_rows, g_chooser_page, c ? c->choices : nullptr, c ? c->count : 0);
}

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

static const char *const PRESET_LABELS[PRESET_COUNT] = {
    "Current Settings: Compatibility", "Current Settings: High FPS", "Current Settings: Normal",
    "Current Settings: High Detail"};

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

int menu_current_preset()
{
    int found = -1;
    for (int c = 0; c < PRESET_COUNT; c++) {
        int all = 1;
        for (const MenuPreset &p : g_presets)
            all &= p.choice ? p.choice->index == (int)p.values[c]
                            : (float)p.number->value == p.values[c];
        if (all)
            found = c;
    }
    return found;
}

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
    char value[1100];
    menu_binding_text(binding, value, sizeof value);
    ui_draw_split_item(binding->label, value, &binding->rect, selected, pen, factors, width, 0.5f,
                       split);
}

// The state of one screen being drawn: the pen, the factors and the number
// of the next item.
struct Layout {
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
    ui_pen_translate(&l.pen, MARGIN, -ROW);
    if (title)
        ui_draw_label(title, UI_LABEL_TEXT, UI_LABEL_BOX, BUTTON_WIDTH, 0);
    return l;
}

static void draw_status(const char *text, UiColour text_colour, UiColour box, float x)
{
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

static void draw_extra(const ScreenItem &it)
{
    float x = it.width + 2 * UI_BORDER;
    if (it.extra == EXTRA_FBO_STATUS || it.extra == EXTRA_SHADER_STATUS) {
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
    if (it.kind == ITEM_NUMBER && physical_value(it.extra, (OptionNumber *)it.record, text, 64))
        font_draw_text_centred(PHYSICAL_TEXT.r, PHYSICAL_TEXT.g, PHYSICAL_TEXT.b, PHYSICAL_TEXT.a,
                               x, ITEM_WIDTH, text);
}

// The next row: moves the pen down and draws the item there.
static void draw_item(Layout *l, const ScreenItem &it)
{
    ui_pen_translate(&l->pen, 0, -ROW);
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
    return g_screen_height > 0 ? g_screen_width * lines / (float)g_screen_height : 0;
}

// ---- Screens ----

static void draw_simple(const char *title, int screen)
{
    Layout l = begin_screen(title);
    const ScreenTable *t = screen_table(screen);
    draw_items(&l, t, 0, t->count);
    ui_end_frame();
}

static void draw_main()
{
    Layout l;
    l.pen = ui_begin_menu_frame(32, (32 * 4 / 3.0f - BUTTON_WIDTH) / 2, -4.5f, &l.factors);
    l.item = 0;
    const ScreenTable *t = screen_table(SCREEN_MAIN);
    draw_items(&l, t, 0, t->count);
    ui_end_frame();
    // The notice fades out over the tenth second of the run.
    float alpha = (float)(10 - g_game_time);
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
        ui_pen_translate(&g.pen, GATE_COLUMN, ROW * (GRID_SLOTS / 2));
    }
    ui_end_frame();
}

static void draw_series_list()
{
    const ScreenTable *t = screen_table(SCREEN_SERIES_LIST);
    Layout l = begin_screen("Points Series");
    int last = t->count - 1;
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
    glTranslatef(0, -ROW, 0);
    glScalef(0.75f, 0.75f, 1);
    const char *lines[] = {"Driver info:", g_gl_vendor, g_gl_renderer, g_gl_version};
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
    float w = font_text_width(text);
    glTranslatef(-w / 2, 0, 0);
    ui_draw_label(text, UI_LABEL_TEXT, UI_LABEL_BOX, w, 0);
    glTranslatef(w / 2, 0, 0);
}

static void draw_quit()
{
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
static const SimpleScreen SIMPLE_SCREENS[] = {
    {SCREEN_PLAYBACK, "Playback Race"},
    {SCREEN_TIME_TRIAL, "Time Trial"},
    {SCREEN_BIKE_SETUP, "Bike Setup"},
    {SCREEN_SUSPENSION, "Suspension and Gearing"},
    {SCREEN_STABILITY, "Advanced Stability Setup"},
    {SCREEN_CONTROLS, "Customize Controls"},
    {SCREEN_ADVANCED_GRAPHICS, "Advanced Graphics Setup"},
    // "Disconnect" while a socket is open and the riders' table while
    // connected and racing join here with the race-server client.
    {SCREEN_MULTIPLAYER, "Multiplayer"},
};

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
    ui_fill_rect({0.2f, 0.2f, 0.2f, 0.5f}, 0, 1, text_frame_width(32), -31);
    ui_end_frame();
    draw_version_label();
}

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
        glColor4f(1, 1, 1, 1);
        glBegin(GL_QUADS);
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
