// Engine sound synthesis: grains per firing, the pipe comb, and the stream's
// rate, volume and pan for the listener.
#include "sim/engine_synth.h"

#include <cmath>
#include <cstring>

#include "assets/camera.h"
#include "platform/audio.h"
#include "sim/bike_controls.h"
#include "sim/engine.h"

// Keeps a looping sound stream filled just ahead of its playback position. Each run turns RPM and
// torque into the samples still wanted, mixes four voices with the echoes of earlier output in a
// float ring, and copies the new stretch to the stream as bytes. When the firing phase wraps, the
// voices are restarted on the table cells around the current RPM and load. Rate, volume and pan
// are then set from the camera and bike positions. A synthesiser must be started before it is run.
EngineSynth g_engine_synths[ENGINE_SLOTS];

// One firing interval in phase units. A rate of 10 per second steps by 3804 per sample, so a
// firing comes about every 4410 samples.
static constexpr uint32_t PHASE_ONE = 1u << 24;
static constexpr float GRAIN_RATE_MIN = 5.0f;
// At half the sample rate a step is at most half of PHASE_ONE, so one subtraction per sample is
// enough to wrap the phase.
static constexpr float GRAIN_RATE_MAX = ENGINE_SYNTH_RATE / 2.0f;
static constexpr float SAMPLE_LIMIT = 16.0f;
static constexpr int START_AHEAD = 11025;

// NaN goes to the low end.
static float clampf(float v, float lo, float hi)
{
    return !(v >= lo) ? lo : v > hi ? hi : v;
}

static uint32_t phase_step(float rate)
{
    return (uint32_t)std::lround(rate / ENGINE_SYNTH_RATE * PHASE_ONE);
}

static void voice_set(GrainVoice *v, const SoundCell *cell, float gain)
{
    // Leaves position and step alone; the caller sets both, or the voice would go on from its old
    // place in other samples.
    v->samples = cell->samples;
    v->last = cell->count - 1;
    v->gain = gain;
}

void engine_synth_start(EngineSynth *synth, const char *engine_class, const char *name)
{
    // Releases the stream of an earlier start, so the stream field must already hold a valid
    // value; in the static slots it begins as null.
    engine_synth_free(synth);
    static uint8_t silence[ENGINE_RING];
    memset(silence, 128, sizeof silence);
    synth->stream = kora_audio_create_sound(g_audio, ENGINE_RING, silence, 0);
    if (synth->stream) {
        kora_audio_set_loop(synth->stream, 1);
        // Muted until the first run has worked out the distance to the listener.
        kora_audio_set_volume(synth->stream, 0);
        kora_audio_play(synth->stream);
    }
    memset(synth->ring, 0, sizeof synth->ring);
    synth->grain_rate = 10.0f;
    synth->phase_step = phase_step(synth->grain_rate);
    synth->playback_gain = 1.0f;
    synth->previous_rpm = 1000.0f;
    synth->write_position = START_AHEAD;
    synth->grain_phase = 0;
    synth->cycle_counter = 0;
    // Must come before the voices are set, since they take their samples from the table chosen
    // here.
    engine_sound_describe(&synth->sound, engine_class, name);
    for (GrainVoice &v : synth->voices) {
        voice_set(&v, &synth->sound.table->cells[0], 0.0f);
        v.position = v.step = 0;
    }
}

void engine_synth_free(EngineSynth *synth)
{
    kora_audio_free_sound(synth->stream);
    synth->stream = nullptr;
}

int engine_synth_pipe(EngineSynth *synth, const char *engine_class, const char *args)
{
    return engine_sound_pipe_command(&synth->sound, engine_class, args);
}

void engine_synth_set_playback_gain(EngineSynth *synth, float gain)
{
    synth->playback_gain = clampf(gain, 0.0f, 1.0f);
}

// ---- Firings ----

// The two neighbours of v among count keys (stride apart) and the weight of
// the upper one: 1 when they are one key.
static float neighbours(const SoundCell *cells, int count, int stride, int of_rpm, float v,
                        int *lo, int *hi)
{
    int i = 0;
    // Counts the keys not above v. With keys 1000, 2000 and 4000, v = 2500 gives i = 2, so the
    // neighbours are 1 and 2 and the upper one weighs 0.25.
    while (i < count && !((of_rpm ? cells[i * stride].rpm_key : cells[i * stride].load_key) > v))
        i++;
    *lo = i - 1 < 0 ? 0 : i - 1;
    *hi = i > count - 1 ? count - 1 : i;
    // Below the first key or from the last one up, both neighbours are the same; weight 1 leaves
    // the lower one silent rather than counting the cell twice.
    if (*lo == *hi)
        return 1.0f;
    float a = of_rpm ? cells[*lo * stride].rpm_key : cells[*lo * stride].load_key;
    float b = of_rpm ? cells[*hi * stride].rpm_key : cells[*hi * stride].load_key;
    return b > a ? clampf((v - a) / (b - a), 0.0f, 1.0f) : 1.0f;
}

static void fire(EngineSynth *synth, float rpm_now, float load, int s, int n)
{
    const EngineSound &d = synth->sound;
    uint32_t c = synth->cycle_counter;
    // The RPM is taken at the firing's place within the batch: from 3000 to 3200, sample 50 of 100
    // gives 3100. The bias is added before the scale multiplies.
    float r = (synth->previous_rpm + (rpm_now - synth->previous_rpm) * s / n +
               d.bias[c % (uint32_t)d.bias_count]) *
              d.scale[c % (uint32_t)d.scale_count];
    // Also catches NaN, which fails the comparison.
    if (!(r >= d.min_rpm))
        r = d.min_rpm;
    c = ++synth->cycle_counter;
    // A four-stroke at 6000 RPM fires 6000 * 0.5 / 60 = 50 times a second.
    float rate = clampf(r * d.firings / 60.0f, GRAIN_RATE_MIN, GRAIN_RATE_MAX);
    synth->grain_rate = rate;
    synth->phase_step = phase_step(rate);
    const SoundTable *t = d.table;
    if (!t)
        return;
    int row_lo, row_hi, col_lo, col_hi;
    float fr = neighbours(t->cells, t->rows, t->columns, 1, r, &row_lo, &row_hi);
    float fl = neighbours(t->cells, t->columns, 1, 0, load, &col_lo, &col_hi);
    const SoundCell *cells[ENGINE_VOICES] = {
        &t->cells[row_lo * t->columns + col_lo], &t->cells[row_hi * t->columns + col_lo],
        &t->cells[row_lo * t->columns + col_hi], &t->cells[row_hi * t->columns + col_hi]};
    // The four weights add up to 1, so moving between cells does not change the overall level by
    // itself.
    const float gains[ENGINE_VOICES] = {(1 - fr) * (1 - fl), fr * (1 - fl), (1 - fr) * fl,
                                        fr * fl};
    for (int i = 0; i < ENGINE_VOICES; i++) {
        const SoundCell *cell = cells[i];
        GrainVoice *v = &synth->voices[i];
        voice_set(v, cell, gains[i]);
        uint32_t u = c;
        if (cell->offset_count)
            u = (uint32_t)cell->offsets[c % (uint32_t)cell->offset_count];
        // One of the cell's recorded cycles, stretched to the firing interval.
        int64_t cycle = u % (uint32_t)cell->period;
        // Rounds to the nearest sample: 1000 samples holding 3 cycles start at 0, 333 and 667. The
        // product can exceed 32 bits, hence int64_t.
        int64_t start = (cycle * cell->count * 2 + cell->period) / (2 * cell->period);
        v->position = (uint32_t)start << 10;
        // Sized so that one cycle lasts one firing interval: a 1024-sample cycle at 50 firings a
        // second steps by 1189, about 1.16 samples per output sample.
        v->step = (uint32_t)std::lround((double)rate / ENGINE_SYNTH_RATE * cell->count /
                                        cell->period * 1024.0);
    }
}

// ---- Samples ----

static void synthesise(EngineSynth *synth, float rpm_now, float load, int n)
{
    const EngineSound &d = synth->sound;
    float *ring = synth->ring;
    int w = synth->write_position;
    for (int s = 0; s < n; s++) {
        float x = 0;
        // The ring holds finished output with its echoes, so each echo is echoed again and dies
        // away by the pipe's gain.
        for (int t = 0; t < ENGINE_PIPE_TAPS; t++)
            x += d.tap_gain[t] * ring[(w + d.tap_delay[t]) & ENGINE_RING_MASK];
        for (GrainVoice &v : synth->voices) {
            if (!v.samples)
                continue;
            int i = (int)(v.position >> 10);
            // A grain holds its cell's last sample rather than read past it.
            if (i < v.last)
                v.position += v.step;
            else
                i = v.last;
            x += v.gain * v.samples[i];
        }
        // The limit keeps the feedback from growing without end, and turns a NaN into a number
        // before it can circulate in the ring.
        ring[w] = clampf(x, -SAMPLE_LIMIT, SAMPLE_LIMIT);
        synth->grain_phase += synth->phase_step;
        if (synth->grain_phase >= PHASE_ONE) {
            // The remainder is kept, so firings that fall between samples do not drift from the
            // wanted rate.
            synth->grain_phase -= PHASE_ONE;
            fire(synth, rpm_now, load, s, n);
        }
        w = (w + 1) & ENGINE_RING_MASK;
    }
    synth->write_position = w;
    // Updated after the loop because fire interpolates from the old value throughout the batch.
    synth->previous_rpm = rpm_now;
}

static void write_stream(EngineSynth *synth, int n)
{
    uint8_t bytes[ENGINE_FILL_MAX];
    int from = (synth->write_position - n) & ENGINE_RING_MASK;
    for (int i = 0; i < n; i++) {
        // Maps -1, 0 and 1 to 0, 127 and 254. Louder samples are clipped in the bytes alone; the
        // ring keeps them for the echoes.
        long b = std::lround(synth->ring[(from + i) & ENGINE_RING_MASK] * 127 + 127);
        bytes[i] = (uint8_t)(b < 0 ? 0 : b > 255 ? 255 : b);
    }
    kora_audio_write_sound(synth->stream, n, bytes, from);
}

// ---- Listener ----

static void listen(EngineSynth *synth, const EngineInput *in, float volume)
{
    float d[3], u[3] = {0, 0, 0};
    for (int i = 0; i < 3; i++)
        d[i] = g_camera.position[i] - in->position[i];
    float d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    float distance = std::sqrt(d2);
    float k = 1.0f;
    // Closer than 1/32 ft there is no usable direction, so the pitch is left alone and the pan is
    // centred.
    int heard_from_a_side = d2 >= 1.0f / 1024 && std::isfinite(distance);
    if (heard_from_a_side) {
        for (int i = 0; i < 3; i++)
            u[i] = d[i] / distance;
        // u points from the bike to the camera. A bike coming at 114 ft/s towards a still camera
        // has a = 1 and b = 0.9, which raises the rate from 44100 to about 49000.
        float a = 1 - (g_camera.velocity[0] * u[0] + g_camera.velocity[1] * u[1] +
                       g_camera.velocity[2] * u[2]) / g_speed_of_sound;
        float b = 1 - (in->velocity[0] * u[0] + in->velocity[1] * u[1] +
                       in->velocity[2] * u[2]) / g_speed_of_sound;
        // A source at the speed of sound has b = 0: no ratio to take.
        k = a <= 8 * b && b != 0 ? a / b : 0.125f;
    }
    kora_audio_set_rate(synth->stream,
                        (int)std::lround(clampf(k * ENGINE_SYNTH_RATE, 100.0f, 1000000.0f)));

    // One more unit of fall-off per 48 ft beyond the first foot.
    float f = (distance - 1) * 0.020833334f + 1;
    // Within the first foot, or for a NaN distance, there is no fall-off. At 49 ft f is 2 and the
    // volume is halved.
    if (!(f >= 1))
        f = 1;
    float v = volume * synth->playback_gain * 32767 / f;
    kora_audio_set_volume(synth->stream, (int)std::lround(clampf(v, 0.0f, 32767.0f)));

    const float *rot = g_camera.rotation;
    float right = u[0] * rot[0] + u[1] * rot[3] + u[2] * rot[6];
    // The sign is turned because u runs from the bike to the camera, while the pan needs the side
    // the bike is on.
    kora_audio_set_pan(synth->stream, heard_from_a_side ? (int)std::lround(-right * 32767) : 0);
}

void engine_synth_run(EngineSynth *synth, const EngineInput *in, float volume)
{
    const EngineSound &d = synth->sound;
    float rpm = std::isfinite(in->rpm) ? in->rpm : synth->previous_rpm;
    float span = d.high_torque - d.low_torque;
    // With the 125's limits of -3.5 and 3.5, a torque of 0 is load 0.5. Torque beyond the limits
    // is held at 0 or 1.
    float load = span > 0 ? clampf((in->torque - d.low_torque) / span, 0.0f, 1.0f) : 1.0f;
    int position = kora_audio_get_position(synth->stream);
    // The samples missing up to ENGINE_LEAD past the playback position. Adding ENGINE_RING keeps
    // the sum from going negative before the mask wraps it.
    int n = (position + ENGINE_RING + ENGINE_LEAD - synth->write_position) & ENGINE_RING_MASK;
    // Bounds the byte buffer in write_stream; what is still missing is left to the next runs.
    if (n > ENGINE_FILL_MAX)
        n = ENGINE_FILL_MAX;
    if (n > 0) {
        synthesise(synth, rpm, load, n);
        write_stream(synth, n);
    }
    // Runs even when no samples were due, so pitch, volume and pan still follow the movement.
    listen(synth, in, volume);
}

void engine_sound_update(const Bike *bike, EngineSynth *synth, int, float volume)
{
    EngineInput in;
    in.rpm = bike_get_rpm(bike);
    in.torque = bike_engine_torque(bike);
    dBodyID frame = bike_get_frame_body(bike);
    // Velocities are compared with the speed of sound in ft/s, so the physics world has to use
    // feet.
    const dReal *p = dBodyGetPosition(frame), *v = dBodyGetLinearVel(frame);
    for (int i = 0; i < 3; i++) {
        in.position[i] = (float)p[i];
        in.velocity[i] = (float)v[i];
    }
    engine_synth_run(synth, &in, volume);
}
