// Engine sound descriptions: which engine cycles the synthesiser plays at
// which engine speed and load, how often the engine fires and the 16 taps of
// the exhaust pipe's comb. Read from ".braap" files (with "SOUNDTABLE" files
// and raw sample files behind them) or taken from the three built into the
// program.
#pragma once

struct Bike;
struct EngineSynth;

constexpr int ENGINE_PIPE_TAPS = 16;
constexpr int ENGINE_CYCLE_VALUES = 100;  // bias and scale entries
constexpr int SOUND_TABLE_SIZE_MAX = 64;  // rows, and columns
// Grain positions are 22.10 fixed point in 32 bits.
constexpr int SAMPLE_FILE_MAX = (1 << 21) - 1;
constexpr int ENGINE_SYNTH_RATE = 44100;
// Pipe lengths are held to this (feet): the longest echo stays inside the ring.
constexpr float ENGINE_PIPE_MAX = 400.0f;

extern const float g_speed_of_sound; // ft/s

// One cell of a table: `period` recorded engine cycles.
struct SoundCell {
    float *samples;   // shared with the sample file cache
    int count;        // samples, 1..SAMPLE_FILE_MAX
    int period;       // engine cycles the samples hold, 1..count
    int *offsets;     // cycle indices (0..period-1) played in turn, or NULL
    int offset_count;
    float rpm_key;    // of its row
    float load_key;   // of its column
};

// One allocation: the record, the cells (row-major) and the name.
struct SoundTable {
    SoundTable *next;
    char *name;
    SoundCell *cells;
    int rows;
    int columns;
};

struct EngineSound {
    SoundTable *table;
    float firings;     // per crank revolution: 0.5 four-stroke, 1 two-stroke
    float low_torque;  // engine torque heard as load 0
    float high_torque; // and as load 1
    float min_rpm;
    int tap_delay[ENGINE_PIPE_TAPS]; // 0x8000 minus the delay in samples
    float tap_gain[ENGINE_PIPE_TAPS];
    float bias[ENGINE_CYCLE_VALUES];  // RPM offsets, one per cycle in turn
    float scale[ENGINE_CYCLE_VALUES]; // RPM factors, one per cycle in turn
    int bias_count;  // at least 1
    int scale_count; // at least 1
};

// Loaded and built-in tables, newest first; they live until
// engine_sound_free_tables.
extern SoundTable *g_sound_tables;

// The built-in descriptions, made by engine_sound_builtins.
extern EngineSound g_engine_default_four_stroke;
extern EngineSound g_engine_default_125;
extern EngineSound g_engine_default_50;

// Makes the built-in tables and descriptions once (again after
// engine_sound_free_tables).
void engine_sound_builtins();
// The built-in description of an engine class: "50" and "125" (exactly) have
// their own, every other class (and NULL) the four-stroke one.
const EngineSound *engine_sound_default(const char *engine_class);

// Sets taps first..last (clamped to 0..15 and first..15) of a pipe of length
// l1 whose taps shorten by up to the smaller of l1 and l2, with total gain.
// Lengths are held to 0..ENGINE_PIPE_MAX feet and the gain to -1..1; a value
// that is not finite changes nothing and gives 0.
int engine_set_pipe(EngineSound *sound, float l1, float l2, float gain, int first, int last);

// The description for a bike: the built-in one of its class, then the first
// ".braap" file found for the graphics name (the name with its extension
// replaced, then cut at each "-" of its file part from the last), else the
// class's default file, read over it. A NULL name goes straight to the class's
// default file.
void engine_sound_describe(EngineSound *sound, const char *engine_class, const char *name);

// The table of that name, loaded once; NULL after saying why. Names are "@"
// names (one is added when missing) and pass the confinement check.
SoundTable *engine_sound_table(const char *name);

// The console's "pipe" values: up to five of "%f %f %f %d %d" (lengths, gain,
// first and last tap); missing ones take the class's defaults. 1 when applied.
int engine_sound_pipe_command(EngineSound *sound, const char *engine_class, const char *args);

// Sets up a rider's synthesiser for its bike (engine_synth_start): the
// bike's engine class, and the graphics name or, when that is NULL, the name
// its bike skin was loaded by. Race set-up calls it for every bike created.
void engine_sound_load(EngineSynth *synth, const Bike *bike, const char *name);

// Frees every table and cached sample file; the built-ins are made again on
// their next use. Descriptions still pointing at a table must not be used.
void engine_sound_free_tables();
