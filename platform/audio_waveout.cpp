// waveOut driver: an audio thread of our own mixes fragments of 1/64 s with
// the software mixer and queues them on the host's sound output, keeping the
// mix-ahead of "sound-mixahead" queued ahead of playback.
#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/host/host_audio.h"
#include "platform/log.h"
#include "platform/mixer.h"
#include "platform/option.h"

#include <pthread.h>

#include <atomic>
#include <cstdlib>

static constexpr int WAVEOUT_FRAGMENTS = 64;
static constexpr int WAVEOUT_MIN_RATE = 64;
static constexpr int WAVEOUT_MAX_RATE = 192000;

struct WaveOutDevice {
    int open;               // the host output is open
    int written;            // fragments written
    int mixahead;           // fragments queued ahead of playback
    int fragment_bytes;
    uint8_t *memory;        // the fragments, one after the other
    // Per fragment the played byte count at which it is done; every fragment
    // starts done.
    int64_t done_at[WAVEOUT_FRAGMENTS];
    int64_t queued;         // bytes queued so far
    int32_t *accumulators;
    MixTarget target;
    pthread_t thread;
    int running;            // the thread was started and not yet joined
};

static WaveOutDevice g_kora_waveout;
// Guards every mixer structure: the thread holds it while it mixes one
// fragment, every sound operation for its duration.
static pthread_mutex_t g_kora_audio_mutex = PTHREAD_MUTEX_INITIALIZER;
// Shared with the audio thread: written by the closing thread / the thread.
static std::atomic<int> g_kora_waveout_stop;
static std::atomic<int> g_kora_waveout_error;

struct AudioLock {
    AudioLock() { pthread_mutex_lock(&g_kora_audio_mutex); }
    ~AudioLock() { pthread_mutex_unlock(&g_kora_audio_mutex); }
    AudioLock(const AudioLock &) = delete;
    AudioLock &operator=(const AudioLock &) = delete;
};

// Waits until fragment f has played; after about a second without progress
// the queue is dropped and the wait starts again.
static void kora_waveout_wait(int f)
{
    WaveOutDevice *d = &g_kora_waveout;
    int budget = 985;
    while (!g_kora_waveout_stop && host_audio_played() < d->done_at[f]) {
        kora_time_sleep(0, 15000);
        budget -= 15;
        if (budget < 0) {
            host_audio_reset();
            kora_log("Audio thread: Timeout on fragment %d\n", d->written);
            budget = 1000;
        }
    }
}

static void *kora_waveout_thread(void *)
{
    WaveOutDevice *d = &g_kora_waveout;
    kora_log("Audio thread begin\n");
    for (int64_t &done : d->done_at)
        done = 0;
    int f = 0;
    while (!g_kora_waveout_stop) {
        d->written++;
        uint8_t *fragment = d->memory + (size_t)f * d->fragment_bytes;
        {
            AudioLock lock;
            d->target.output = fragment;
            kora_mixer_mix_block(&d->target);
        }
        if (host_audio_write(fragment, d->fragment_bytes)) {
            d->queued += d->fragment_bytes;
            d->done_at[f] = d->queued;
        } else {
            kora_log("Audio thread: Write error\n");
            g_kora_waveout_error = 1;
        }
        f = (f + 1) % WAVEOUT_FRAGMENTS;
        if (d->written >= d->mixahead)
            kora_waveout_wait((f - d->mixahead + WAVEOUT_FRAGMENTS) % WAVEOUT_FRAGMENTS);
    }
    kora_log("Audio thread end\n");
    return nullptr;
}

// Frees what open made; the thread is already joined.
static void kora_waveout_release()
{
    WaveOutDevice *d = &g_kora_waveout;
    host_audio_reset();
    host_audio_close();
    free(d->memory);
    free(d->accumulators);
    *d = WaveOutDevice{};
}

static AudioDevice *waveout_open(KoraWindow *)
{
    WaveOutDevice *d = &g_kora_waveout;
    kora_log("Opening waveOut audio...\n");
    if (d->open) {
        kora_log("Audio already open\n");
        return nullptr;
    }
    *d = WaveOutDevice{};
    g_kora_waveout_stop = 0;
    g_kora_waveout_error = 0;

    HostAudioCaps caps;
    if (!host_audio_caps(&caps)) {
        kora_log("No audio device\n");
        return nullptr;
    }
    kora_log("Found a %s\n", caps.name);

    int budget = kora_mixer_channel_budget();
    int rate = kora_opt_int("sound-rate", 22050);
    if (rate < WAVEOUT_MIN_RATE || rate > WAVEOUT_MAX_RATE) {
        kora_log("unrecognized setting for %s\n", "sound-rate");
        rate = 22050;
    }
    const int frames = rate / 64;
    int64_t ahead = (int64_t)kora_opt_int("sound-mixahead", 125) * 64 / 1000;
    d->mixahead = (int)(ahead < 1 ? 1 : ahead > 32 ? 32 : ahead);
    const int stereo = caps.channels == 2;
    const int channels = stereo ? 2 : 1;
    kora_log("Waveout rate: %d\n", rate);
    kora_log("Waveout channels: %d\n", budget);
    kora_log("Waveout mixahead: %d\n", d->mixahead * 1000 / 64);

    if (!host_audio_open(rate, channels, frames)) {
        kora_log("Can't open waveOut\n");
        kora_waveout_release();
        return nullptr;
    }
    d->fragment_bytes = frames * channels;
    d->memory = (uint8_t *)calloc(WAVEOUT_FRAGMENTS, (size_t)d->fragment_bytes);
    if (!d->memory) {
        kora_log("GlobalAlloc() failed\n");
        kora_waveout_release();
        return nullptr;
    }
    d->accumulators = (int32_t *)calloc((size_t)frames * channels, sizeof(int32_t));
    if (!d->accumulators) {
        kora_log("malloc() failed\n");
        kora_waveout_release();
        return nullptr;
    }
    d->target.output = d->memory;
    d->target.left = d->accumulators;
    d->target.right = stereo ? d->accumulators + frames : nullptr;
    d->target.budget = budget;
    d->target.stereo = stereo;
    d->target.rate = rate;
    d->target.frames = frames;
    d->target.bits16 = 0;
    if (pthread_create(&d->thread, nullptr, kora_waveout_thread, nullptr) != 0) {
        kora_log("Can't create thread\n");
        kora_waveout_release();
        return nullptr;
    }
    d->running = 1;
    d->open = 1;
    kora_log("Audio opened!\n");
    return (AudioDevice *)d;
}

static AudioDevice *waveout_open_readback(KoraWindow *, int, int)
{
    return nullptr;
}

static void waveout_close(AudioDevice *)
{
    WaveOutDevice *d = &g_kora_waveout;
    if (!d->open) {
        kora_log("Can't close audio, not open\n");
        return;
    }
    kora_log("Closing audio\n");
    if (d->running) {
        g_kora_waveout_stop = 1;
        pthread_join(d->thread, nullptr);
        g_kora_waveout_stop = 0;
    }
    kora_waveout_release();
}

static int waveout_update(AudioDevice *)
{
    return 1;
}

static const uint8_t *waveout_read_back(AudioDevice *)
{
    return nullptr;
}

static KoraSound *waveout_create_sound(AudioDevice *, int n, const void *data, int rate)
{
    if (!g_kora_waveout.open)
        return nullptr;
    AudioLock lock;
    return (KoraSound *)kora_mixer_create_sound(&g_kora_waveout.target, n, data, rate);
}

static MixSound *mix(KoraSound *sound)
{
    return (MixSound *)sound;
}

static KoraSound *waveout_clone_sound(KoraSound *s)
{
    AudioLock lock;
    return (KoraSound *)kora_mixer_clone_sound(mix(s));
}

static void waveout_free_sound(KoraSound *s)
{
    AudioLock lock;
    kora_mixer_free_sound(mix(s));
}

const AudioDriver g_kora_waveout_driver = {
    waveout_open,
    waveout_open_readback,
    waveout_close,
    waveout_update,
    waveout_read_back,
    waveout_create_sound,
    waveout_clone_sound,
    waveout_free_sound,
    kora_mixer_slot<AudioLock, kora_mixer_play>,
    kora_mixer_slot<AudioLock, kora_mixer_stop>,
    kora_mixer_slot<AudioLock, kora_mixer_set_rate, int>,
    kora_mixer_slot<AudioLock, kora_mixer_set_volume, int>,
    kora_mixer_slot<AudioLock, kora_mixer_set_pan, int>,
    kora_mixer_slot<AudioLock, kora_mixer_set_loop, int>,
    kora_mixer_slot<AudioLock, kora_mixer_get_position>,
    kora_mixer_slot<AudioLock, kora_mixer_write_sound, int, const void *, int>,
};
