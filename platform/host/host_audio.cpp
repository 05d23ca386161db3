/*
 * Plays 8-bit sound through one SDL output device and counts the bytes that left its queue.
 * host_audio_caps must come first, as it starts SDL's audio; host_audio_open then opens the device
 * and refuses a second one. Writing, counting and resetting work on SDL's queue, and
 * host_audio_close undoes both steps. The device id and byte total are plain globals without a
 * lock, so calls must not overlap across threads.
 */
#include "platform/host/host_audio.h"

#include "platform/host/host_soundlog.h"
#include "platform/log.h"

#include <SDL2/SDL.h>

#include <cstring>

static int g_host_audio_started;
static SDL_AudioDeviceID g_host_audio_device;
static int64_t g_host_audio_queued; // bytes ever queued since open

static void host_audio_name(HostAudioCaps *caps, const char *name)
{
    snprintf(caps->name, sizeof caps->name, "%s", name ? name : "sound output");
}

int host_audio_caps(HostAudioCaps *caps)
{
    // SDL counts subsystem starts, and host_audio_close quits once, so repeated calls must not
    // start it again.
    if (!g_host_audio_started) {
        host_soundlog_start();
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            kora_log("SDL audio: %s\n", SDL_GetError());
            return 0;
        }
        g_host_audio_started = 1;
    }
    char *name = nullptr;
    SDL_AudioSpec spec{};
    caps->channels = 2;
    if (SDL_GetDefaultAudioInfo(&name, &spec, 0) == 0) {
        host_audio_name(caps, name);
        // Anything but mono is reported as 2: an output with six channels also gives 2.
        caps->channels = spec.channels == 1 ? 1 : 2;
        SDL_free(name);
    } else if (SDL_GetNumAudioDevices(0) > 0) {
        host_audio_name(caps, SDL_GetAudioDeviceName(0, 0));
        if (SDL_GetAudioDeviceSpec(0, 0, &spec) == 0 && spec.channels == 1)
            caps->channels = 1;
    } else {
        // No device listed: name the output, not the driver behind it.
        const char *driver = SDL_GetCurrentAudioDriver();
        snprintf(caps->name, sizeof caps->name, "default sound output (%s)",
                 driver ? driver : "no driver");
    }
    return 1;
}

int host_audio_open(int rate, int channels, int fragment)
{
    if (!g_host_audio_started || g_host_audio_device)
        return 0;
    SDL_AudioSpec want{}, have{};
    want.freq = rate;
    want.format = AUDIO_U8;
    want.channels = (Uint8)channels;
    want.samples = 64;
    // Ends at the largest power of two not above fragment, within 64 to 4096: 1000 gives 512, 50
    // gives 64.
    while (want.samples * 2 <= fragment && want.samples < 4096)
        want.samples *= 2;
    // No changes allowed: SDL converts to whatever the output really takes.
    g_host_audio_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!g_host_audio_device) {
        kora_log("SDL audio: %s\n", SDL_GetError());
        return 0;
    }
    g_host_audio_queued = 0;
    // SDL opens a device paused; without this call the queue would not drain.
    SDL_PauseAudioDevice(g_host_audio_device, 0);
    return 1;
}

int host_audio_write(const void *data, int n)
{
    // SDL copies the data, so the caller may reuse its buffer at once. Bytes that SDL refused are
    // not counted, which keeps host_audio_played right.
    if (!g_host_audio_device || SDL_QueueAudio(g_host_audio_device, data, (Uint32)n) != 0)
        return 0;
    g_host_audio_queued += n;
    return 1;
}

int64_t host_audio_played()
{
    if (!g_host_audio_device)
        return g_host_audio_queued;
    // With 4096 bytes written and 1024 still waiting, 3072 count as played. Without a device the
    // whole total does.
    return g_host_audio_queued - SDL_GetQueuedAudioSize(g_host_audio_device);
}

void host_audio_reset()
{
    // The total is left alone, so host_audio_played jumps up to it once the queue is empty.
    if (g_host_audio_device)
        SDL_ClearQueuedAudio(g_host_audio_device);
}

void host_audio_close()
{
    // The device goes before the subsystem it belongs to. Clearing the flag lets a later
    // host_audio_caps start again, while the byte total stays until the next open.
    if (g_host_audio_device) {
        SDL_CloseAudioDevice(g_host_audio_device);
        g_host_audio_device = 0;
    }
    if (g_host_audio_started) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        g_host_audio_started = 0;
    }
}
