// The menu screens: which screens exist, their buttons, the list chooser and
// the Playback Race list, the graphics presets, and the drawing of the open
// screen over the view each frame, plus the status picture that track load
// and race set-up show while they work. Every screen is drawn from scratch
// from the option records and this state; drawing leaves the items' pixel
// rectangles for the pointer's hit tests.
#pragma once
#include "game/config.h"
#include "game/widget/ui.h"

enum MenuScreen {
    SCREEN_NONE = -1,
    SCREEN_MAIN = 0,
    SCREEN_NEW_RACE = 1,
    SCREEN_CHOOSER = 2,
    SCREEN_PLAYBACK = 3,
    SCREEN_SERIES_LIST = 4,
    SCREEN_SERIES = 5,
    SCREEN_TIME_TRIAL = 6,
    SCREEN_BIKE_SETUP = 7,
    SCREEN_SUSPENSION = 8,
    SCREEN_STABILITY = 9,
    SCREEN_CONTROLS = 10,
    SCREEN_GRAPHICS = 11,
    SCREEN_ADVANCED_GRAPHICS = 12,
    SCREEN_MULTIPLAYER = 13,
    SCREEN_CONSOLE = 16,
    SCREEN_QUIT = 18
};

// The label drawn in the bottom-right corner of the menus and status screens.
extern const char *const g_version_label;

// ---- Buttons ----

// Every button of every screen, one record each (its rectangle is the one
// drawn on that screen).
enum MenuButtonId {
    BUTTON_MAIN_NEW_RACE, BUTTON_MAIN_PLAYBACK, BUTTON_MAIN_SERIES, BUTTON_MAIN_TIME_TRIAL,
    BUTTON_MAIN_MULTIPLAYER, BUTTON_MAIN_BIKE_SETUP, BUTTON_MAIN_GRAPHICS, BUTTON_MAIN_CONTROLS,
    BUTTON_MAIN_QUIT,
    BUTTON_NEW_RACE_BACK, BUTTON_NEW_RACE_START,
    BUTTON_CHOOSER_CANCEL, BUTTON_CHOOSER_PREV, BUTTON_CHOOSER_NEXT,
    BUTTON_PLAYBACK_BACK, BUTTON_PLAYBACK_PREV, BUTTON_PLAYBACK_NEXT,
    BUTTON_SERIES_LIST_BACK, BUTTON_SERIES_LIST_PREV, BUTTON_SERIES_LIST_NEXT,
    BUTTON_TIME_TRIAL_BACK, BUTTON_TIME_TRIAL_START,
    BUTTON_BIKE_BACK, BUTTON_BIKE_SUSPENSION, BUTTON_BIKE_STABILITY,
    BUTTON_SUSPENSION_BACK,
    BUTTON_STABILITY_BACK,
    BUTTON_CONTROLS_BACK,
    BUTTON_GRAPHICS_BACK, BUTTON_GRAPHICS_ADVANCED, BUTTON_GRAPHICS_COMPATIBILITY,
    BUTTON_GRAPHICS_HIGH_FPS, BUTTON_GRAPHICS_NORMAL, BUTTON_GRAPHICS_HIGH_DETAIL,
    BUTTON_GRAPHICS_SWITCH_MODE,
    BUTTON_ADVANCED_BACK,
    BUTTON_MULTIPLAYER_BACK, BUTTON_MULTIPLAYER_CONNECT, BUTTON_MULTIPLAYER_RESTART,
    MENU_BUTTON_COUNT
};
extern MenuButton g_menu_buttons[MENU_BUTTON_COUNT];

// The items' rectangles of a screen in item order, ending with NULL; NULL for
// a screen without items.
MenuHitList menu_hit_list(int screen);

// ---- Lists of 20 rows ----

constexpr int MENU_ROWS = 20;

// The list chooser: picks a choice of a long list, 20 texts a page.
extern const char *g_chooser_title;
extern OptionChoice *g_chooser_target;
extern int g_chooser_caller; // the screen it returns to
extern int g_chooser_page;
extern MenuButton g_chooser_rows[MENU_ROWS]; // label NULL past the end
// Opens the chooser from the current screen on page 0.
void menu_chooser_open(const char *title, OptionChoice *target);
// Pages: the choice count / 20 rounded up, at least 1.
int menu_chooser_page_count();
// Shows the page (clamped to the pages), refilling the rows.
void menu_chooser_set_page(int page);

// The Playback Race list over the demo list.
extern int g_playback_page;
extern MenuButton g_playback_rows[MENU_ROWS];
int menu_playback_page_count();
void menu_playback_set_page(int page);

// ---- Graphics presets ----

constexpr int PRESET_COUNT = 4;    // Compatibility, High FPS, Normal, High Detail
constexpr int PRESET_SETTINGS = 10;
// One setting of the presets: a choice (values are indexes) or a number.
struct MenuPreset {
    OptionChoice *choice;
    OptionNumber *number;
    float values[PRESET_COUNT];
};
extern const MenuPreset g_presets[PRESET_SETTINGS];
// Writes a column into the ten settings.
void menu_apply_preset(int column);
// The column all ten settings equal (the later one when several do), -1 when
// none does.
int menu_current_preset();
// "Current Settings: " and the column's name, or "Custom".
const char *menu_preset_label();

// ---- Keys and actions ----

// Opens a screen with its first item selected; SCREEN_NONE closes the menu.
// The Playback Race screen reads the demo list afresh as it opens.
void menu_open(int screen);
// Items a screen's keys select among (0 for none).
int menu_item_count(int screen);
// A key press (or KEY_CODE_MENU_DRAG) for the open screen; ignored while
// g_menu_latch is set.
void menu_handle_key(int key);
// The pointer moved with no button held: the item under it is selected.
void menu_hover();
// Starts capturing a binding: every axis the window lists is opened and
// watched unless it is off centre at this moment.
void menu_capture_axes(KeyBinding *binding);

// -1, or the server history entry last copied into the Server field.
extern int g_server_history_index;

// ---- Drawing ----

// The open screen over the view (nothing when none is open).
void menu_draw();
// Dims the view and draws the version label.
void menu_draw_background();
// The status screen: black, the title picture, the message (logged) in the
// top-left corner, the version label. The caller begins and ends the frame.
void menu_draw_loading(const char *message);
// A Customize Controls row: the label, and "<<PRESS A KEY>>" while it is
// being captured, the key name, the axis with its direction, or "None".
void menu_draw_binding_row(KeyBinding *binding, int selected, UiPen pen, UiFactors factors,
                           float width, float split);
// The value part of a binding row.
void menu_binding_text(const KeyBinding *binding, char *out, int size);
// A button in the green of "Start" and "Enter Next Event".
void menu_draw_go_button(MenuButton *button, int selected, UiPen pen, UiFactors factors,
                         float width);
