// The command line: overrides settings and runtime settings for one run,
// switches on developer and capture features, names a server to join and at
// most one demo file to play. Parsed once by start-up after the config file
// has been read and the runtime settings derived.
#pragma once
#include <cstdio>

// The argument iterator; the program name is skipped.
struct CmdlineArgs {
    int remaining;
    char **pos;
    int end_of_options; // "--" seen
};

// Tests the current argument against one option. With value NULL (a flag) the
// argument must equal the name. With a value place: "--" ends the options
// (consumed, 0); the name alone takes the next argument as the value (empty
// when none is left); "name=" gives the rest. Consumes and returns 1 on a match.
int cmdline_match(CmdlineArgs *args, const char *name, const char **value);

// cmdline_parse's result when the program goes on.
constexpr int CMDLINE_CONTINUE = -1;

// Puts every value the command line sets, here and in the modules that read
// them, back to its default (start-up, before the config).
void cmdline_reset();
// Parses argv[1..argc-1]. Returns CMDLINE_CONTINUE, or the status the program
// must end with (1 after a message on err, 0 for "--open-home").
int cmdline_parse(int argc, char **argv, FILE *err);

// ---- Runtime values only the game layer reads ----
extern int g_practice_robots;   // "--practice": robots use the "tester" personality
extern int g_accurate_skip;     // "--accurate-skip": demo skips simulate forward
extern int g_rotate_lineup;     // "--rotate-lineup", taken modulo 40 into 0..39
extern double g_net_fake_lag;   // "--fake-lag", seconds 0..1
extern int g_net_fake_loss;     // "--fake-loss", percent 0..100
extern int g_print_orientation; // "--print-orientation"
extern int g_render_stats;      // "--draw-render-stats"; also the console's "renderstats"
extern int g_editor_enabled;    // "--editor": the editor view and the editor's start

extern int g_nosound;           // "--nosound": no audio device
extern int g_warp;              // "--warp"
extern float g_lock_fps;        // "--lock-fps"; pacing only when above 0
extern int g_hidden_pause;      // "--hidden-pause"
extern int g_hidden_hud;        // "--hidden-hud"
extern int g_window_depth;      // "--depth", default 16
extern int g_glfinish;          // "--glfinish"

// Values owned by other modules, kept here until start-up hands them over.
extern const char *g_cmdline_track;    // "--track" directory, or NULL
extern const char *g_cmdline_server;   // "--connect" without "vendril:", or NULL
extern const char *g_cmdline_password; // "--password", or NULL; never logged or saved
extern const char *g_cmdline_demo;     // the demo file to play, or NULL
