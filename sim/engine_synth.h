// Engine sound synthesis: one grain of a recorded engine cycle per firing,
// chosen and blended by engine speed and load, the pipe's comb on top, into a
// looping 32768-sample stream whose rate, volume and pan follow the listener
// (g_camera) with Doppler shift and distance fall-off.
#pragma once
#include <cstdint>

#include "sim/engine_sound.h"

struct Bike;
struct KoraSound;

constexpr int ENGINE_RING = 32768;
constexpr int ENGINE_RING_MASK = ENGINE_RING - 1;
constexpr int ENGINE_VOICES = 4;
constexpr int ENGINE_SLOTS = 40;
// Samples made per update at most (0.2 s), and how far ahead of playback (0.1 s).
constexpr int ENGINE_FILL_MAX = 8820;
constexpr int ENGINE_LEAD = 4410;

struct GrainVoice {
    const float *samples; // a cell's samples
    int last;             // index of the cell's last sample
    float gain;
    uint32_t position;    // 22.10 fixed point
    uint32_t step;
};

struct EngineSynth {
    KoraSound *stream;  // 32768 unsigned 8-bit samples, looping; NULL without audio
    EngineSound sound;  // the rider's own copy
    float ring[ENGINE_RING];
    float grain_rate;   // firings per second of the current cycle
    float playback_gain; // 0..1 on the volume: 0 while a demo rider has no frames
    float previous_rpm;
    int write_position; // next ring index to make
    uint32_t grain_phase; // 24-bit fraction of the firing interval
    uint32_t phase_step;
    uint32_t cycle_counter; // firings since the start
    GrainVoice voices[ENGINE_VOICES];
};

// One per rider slot.
extern EngineSynth g_engine_synths[ENGINE_SLOTS];

// What the synthesis reads of one bike per frame.
struct EngineInput {
    float rpm;
    float torque;      // crank torque, ft lbf: the engine's load
    float position[3]; // frame body, feet
    float velocity[3]; // feet per second
};

// Sets up a rider's synthesiser: its stream on g_audio (none without a
// device; the rest still happens), a silent ring and the description of its
// engine class and graphics name (engine_sound_describe).
void engine_synth_start(EngineSynth *synth, const char *engine_class, const char *name);
// One frame: makes the samples playback has come to need, writes them into
// the stream, then sets its rate, volume and pan for the listener. volume
// is 0..1.
void engine_synth_run(EngineSynth *synth, const EngineInput *in, float volume);
// Frees the stream; the synthesiser is then silent until started again.
void engine_synth_free(EngineSynth *synth);
// The console's "pipe" values on this rider's description
// (engine_sound_pipe_command); 1 when applied.
int engine_synth_pipe(EngineSynth *synth, const char *engine_class, const char *args);
// The demo playback's gain: 0 when a recorded rider's frames ran out, 1 when
// a frame was applied.
void engine_synth_set_playback_gain(EngineSynth *synth, float gain);

// The frame loop's call for a rider slot with a stream: engine_synth_run
// with the bike's engine speed, torque and frame body.
void engine_sound_update(const Bike *bike, EngineSynth *synth, int slot, float volume);
