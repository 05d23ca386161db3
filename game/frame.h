// The frame loop: one drawn frame, the paced frame advance, then the fixed
// simulation steps it covers, each taking the input events of its own moment
// of wall time; the control table that turns keys and axes into the control
// vector.
#pragma once
#include <csignal>

#include "assets/mem.h"
#include "game/widget/ui.h" // the menu keys, the pointer and the frame size

struct AxisHandle;
struct KeyBinding;

enum CameraMode {
    CAMERA_RIDER = 0,
    CAMERA_EDITOR = 2,
    CAMERA_CHASE = 3,
    CAMERA_TRACKSIDE = 4,
    CAMERA_NONE = 5
};

// The nine elements of the control vector.
enum ControlIndex {
    CTRL_STEER,
    CTRL_THROTTLE,
    CTRL_FRONT_BRAKE,
    CTRL_REAR_BRAKE,
    CTRL_SHIFT,
    CTRL_CLUTCH,
    CTRL_DAB,
    CTRL_BACK_UP,
    CTRL_LEAN,
    CTRL_COUNT
};

// One row of the control table: a binding of the settings store, the control
// it feeds and with what sign, and its current value 0..1.
struct ControlInput {
    KeyBinding *binding; // NULL ends the table
    ControlIndex control;
    float scale;
    float value;
};

constexpr int CONTROL_ROWS = 12;
// The built-in table (12 rows and the terminating row) and the loop's working
// copy, which start-up makes.
extern const ControlInput g_control_table[CONTROL_ROWS + 1];
extern ControlInput g_controls[CONTROL_ROWS + 1];

// Leave the loop: set by the Quit screen, the window's close request and
// SIGINT/SIGTERM; the program then shuts down normally.
extern volatile sig_atomic_t g_quit;
// Sets g_quit; a single store, so a signal handler may call it.
void frame_request_quit();
// The rider slot followed by camera, HUD and controls.
extern int g_watched_slot;
void frame_watch_slot(int slot);
// Menu state: the open screen (-1 = none), its selected item, and the latch
// that makes the menu ignore keys until the next frame.
extern int g_menu_screen, g_menu_item, g_menu_latch;
// The frame size (g_screen_width, g_screen_height), the pointer (g_mouse_x,
// g_mouse_y, read once per frame from the "cursor-x" and "cursor-y" axes that
// start-up opens, NULL when missing) and the menu keys are the widget kit's.
extern AxisHandle *g_cursor_x_axis, *g_cursor_y_axis;

// A binding being captured by the Customize Controls screen, which also opens
// the axes to watch (parallel lists: const char * names and AxisHandle *
// handles, a handle NULL where the axis did not open). NULL when none runs.
extern KeyBinding *g_binding_capture;
extern GrowArray g_capture_axis_names;
extern GrowArray g_capture_axes;

// Frame advances seen: bucket b counts advances below 2^b steps (b 0..6), 7
// the rest; the shortest and longest advance.
constexpr int FRAME_HIST_BUCKETS = 8;
extern int g_frame_hist[FRAME_HIST_BUCKETS];
extern double g_frame_advance_min, g_frame_advance_max;
// Empties the buckets (the console's "fpshist").
void frame_clear_hist();
// Starts the shortest and longest advance again (the HUD, after showing them).
void frame_reset_advance_range();

// The longest frame advance: a stall never makes the simulation run away.
constexpr double FRAME_ADVANCE_MAX = 0.125;
// Steps per frame with "--warp".
constexpr int FRAME_WARP_STEPS = 100;

// What the loop needs of the outside world; the system's by default, a
// controlled clock and event list in tests.
struct FrameHost {
    // Wall time in seconds on the clock of kora_time_now and the event stamps.
    double (*now)();
    void (*sleep)(double seconds);
    // Takes the next queued event stamped no later than `until` seconds, or
    // with until < 0 the next queued event whatever its stamp. 1 and the
    // event, or 0 when none qualifies.
    int (*next_event)(double until, int *code, int *pressed);
};
// Over kora_time_now, kora_time_sleep and the window's event queue.
extern const FrameHost g_frame_system_host;

struct FrameState {
    const FrameHost *host;
    CameraMode camera;
    int paused;
    double sim_time, target_time; // seconds from 0
    double last_frame;            // wall time of the last frame advance
    int left_held;                // the pointer's left button
    int dab_latch;                // "Sticky Sit/Dab"
    float prev_dab;               // the dab control of the previous step
    int hit_mouse_x, hit_mouse_y; // pointer at the last menu hit test
    int frame_mouse_x, frame_mouse_y; // pointer at the previous frame
    int step_menu;                // the menu screen at the current step's start
    float controls[CTRL_COUNT];   // the control vector of the current step
};
extern FrameState g_frame;

// The working control table made from the built-in one (start-up).
void frame_reset_controls();
// After the first frame: opens the cursor axes and the bindings' axes, looks
// up the bindings' and the menu keys' codes and zeroes the control values.
void frame_bind_inputs();
// Shutdown: closes the cursor axes and the bindings' axes.
void frame_unbind_inputs();

// Starts the loop state: camera CAMERA_RIDER, not paused, times 0, the frame
// clock from host->now().
void frame_start(FrameState *f, const FrameHost *host);

// The frame advance: measures the wall time since the last frame, paces it
// (sleeping until at least one step has passed, "--lock-fps", "--warp", the
// 0.125 s bound), counts it and adds it to the target time and g_game_time.
// Returns the advance in seconds.
double frame_advance(FrameState *f);

// Runs one simulation step when the simulation time is behind the target:
// takes the events stamped up to the step's wall time (all of them in the
// frame's last step), dispatches them and builds the control vector.
// 1 when a step ran, 0 when the target is reached.
int frame_step(FrameState *f);

// The end of a pass, after its steps: unless there is no track view, the
// message line hides its oldest shown line once its time has passed, the
// next one 5 s later.
void frame_end_pass(FrameState *f);

// Draws one frame and ends it. 0 when the frame could not be ended (the loop
// then leaves for shutdown); 1 otherwise, also when no frame could begin.
int frame_draw(FrameState *f);

// The camera mode (corrected for the watched rider and the track) drawn into
// a w x h frame: its view, then the HUD unless it is hidden (the gauges in
// the rider and chase views). Nothing for a frame of no area.
void frame_draw_view(FrameState *f, int w, int h);
// Runs passes of the loop until g_quit is set or a frame cannot be ended.
void frame_loop(FrameState *f);

// The camera mode the Tab character switches to from mode; editor: the
// editor view is there ("--editor" and a started editor).
CameraMode frame_tab_camera(CameraMode mode, int editor);
// Tab in the game keys: the next mode, leaving the editor view on the way
// out of it.
void frame_switch_camera(FrameState *f);
// Leaving the editor view: the edited ground rebuilt at once
// (terrain_refresh_all) and every bike lifted clear of it.
void frame_leave_editor();
// The lift of every rider slot's bike clear of the edited ground.
void frame_lift_bikes_clear();

// Ends a binding capture: closes every watched axis and frees the lists.
void frame_capture_end();

// An axis reading (-32768..32767 scale) through a binding's range: 0 at or
// below the range's start, 1 at or beyond its end.
float frame_axis_value(const KeyBinding *binding, int raw);

// The bike inputs made from the control vector: the sit/dab value (a latch
// that flips on each rise through 0.5 when "Sticky Sit/Dab" is on), the
// clutch moved toward its target (rising at most SIM_STEP x 4 a step) and
// the shift request.
float frame_dab_value(FrameState *f, float dab_control, int sticky);
struct Bike;
// The control vector into the bike through its setters, in the fixed order
// (steer, brakes, throttle, sit/dab, back up, lean, clutch, shift).
void frame_controls_to_bike(FrameState *f, Bike *bike);
float frame_clutch_value(float current, float clutch_control);
int frame_shift_value(float shift_control);

// Laps the race leader has completed after passing `gates` gates: 0 before
// the first-lap gate count, then one more for every full lap of `per_lap`
// gates. A course without lap gates counts only its first lap.
int frame_leader_laps(int gates, int first_lap, int per_lap);
