// Read-back driver: the software mixer into memory, one block per request,
// for recording the game's sound. Game thread only, so no lock.
#include "platform/audio.h"
#include "platform/log.h"
#include "platform/mixer.h"
#include "platform/option.h"

#include <cstdlib>

// Largest block: keeps frames x 10 bytes well inside an int.
static constexpr int READBACK_MAX_FRAMES = 1 << 24;

// Its address is the device handle; whether the device is open is told by the buffer pointer
// below.
static MixTarget g_kora_readback;
// The one allocation: left accumulator, right accumulator, output block.
static void *g_kora_readback_buffer;

static AudioDevice *readback_open(KoraWindow *)
{
    // This driver needs a rate and a block size, so it opens through open_readback alone.
    return nullptr;
}

static AudioDevice *readback_open_readback(KoraWindow *, int rate, int frames)
{
    kora_log("Opening readback audio...\n");
    if (g_kora_readback_buffer) {
        kora_log("Audio already open\n");
        return nullptr;
    }
    if (rate <= 0 || frames <= 0 || frames > READBACK_MAX_FRAMES) {
        kora_log("Bad readback format: %d frames at %d Hz\n", frames, rate);
        return nullptr;
    }
    // Ten bytes a frame: 4 for each accumulator and 2 for the output. With 1024 frames the left
    // part starts at 0, the right at 4096 and the output at 8192. The 32-bit parts come first,
    // which keeps them aligned.
    uint8_t *buffer = (uint8_t *)malloc((size_t)frames * 10);
    if (!buffer) {
        kora_log("Malloc failed\n");
        return nullptr;
    }
    g_kora_readback_buffer = buffer;
    g_kora_readback.left = (int32_t *)buffer;
    g_kora_readback.right = (int32_t *)(buffer + (size_t)frames * 4);
    g_kora_readback.output = buffer + (size_t)frames * 8;
    g_kora_readback.budget = kora_mixer_channel_budget();
    g_kora_readback.stereo = 1;
    g_kora_readback.rate = rate;
    g_kora_readback.frames = frames;
    // 8-bit stereo takes two bytes a frame, just what the output part holds; 16-bit output would
    // need a larger allocation.
    g_kora_readback.bits16 = 0;
    kora_log("Audio opened!\n");
    return (AudioDevice *)&g_kora_readback;
}

static void readback_close(AudioDevice *)
{
    free(g_kora_readback_buffer);
    g_kora_readback_buffer = nullptr;
    // Drops the pointers into the freed memory. With the buffer pointer NULL, reading back and
    // creating sounds return NULL until the next open.
    g_kora_readback = MixTarget{};
}

static int readback_update(AudioDevice *)
{
    return 1;
}

static const uint8_t *readback_read_back(AudioDevice *)
{
    if (!g_kora_readback_buffer)
        return nullptr;
    // Each request mixes into the same output area, so a caller that wants to keep a block must
    // copy it first.
    kora_mixer_mix_block(&g_kora_readback);
    return (const uint8_t *)g_kora_readback.output;
}

static KoraSound *readback_create_sound(AudioDevice *, int n, const void *data, int rate)
{
    if (!g_kora_readback_buffer)
        return nullptr;
    return (KoraSound *)kora_mixer_create_sound(&g_kora_readback, n, data, rate);
}

static MixSound *mix(KoraSound *sound)
{
    return (MixSound *)sound;
}

static KoraSound *readback_clone_sound(KoraSound *s)
{
    return (KoraSound *)kora_mixer_clone_sound(mix(s));
}

static void readback_free_sound(KoraSound *s)
{
    kora_mixer_free_sound(mix(s));
}

// Filled in the slot order of AudioDriver. The last eight entries wrap mixer functions directly,
// with the types of the arguments after the sound listed last. MixNoGuard stands where the waveOut
// table has AudioLock, as no audio thread mixes here.
const AudioDriver g_kora_readback_driver = {
    readback_open,
    readback_open_readback,
    readback_close,
    readback_update,
    readback_read_back,
    readback_create_sound,
    readback_clone_sound,
    readback_free_sound,
    kora_mixer_slot<MixNoGuard, kora_mixer_play>,
    kora_mixer_slot<MixNoGuard, kora_mixer_stop>,
    kora_mixer_slot<MixNoGuard, kora_mixer_set_rate, int>,
    kora_mixer_slot<MixNoGuard, kora_mixer_set_volume, int>,
    kora_mixer_slot<MixNoGuard, kora_mixer_set_pan, int>,
    kora_mixer_slot<MixNoGuard, kora_mixer_set_loop, int>,
    kora_mixer_slot<MixNoGuard, kora_mixer_get_position>,
    kora_mixer_slot<MixNoGuard, kora_mixer_write_sound, int, const void *, int>,
};
