// DirectSound driver: every sound is a buffer and a source of the host's
// OpenAL output, mixed by OpenAL. Game thread only, so no lock.
#include "platform/audio.h"
#include "platform/host/host_openal.h"
#include "platform/log.h"
#include "platform/mixer.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// The rates a buffer may have or play at.
static constexpr int DS_MIN_RATE = 100;
static constexpr int DS_MAX_RATE = 200000;
// The rate of a buffer made with rate 0, and so the divisor that turns a wanted rate into a pitch
// in dsound_set_rate.
static constexpr int DS_DEFAULT_RATE = 22050;

struct DsDevice {
    int open;
};

struct DsSound {
    DsDevice *device;
    HostAlBuffer *buffer; // shared with clones, like the sample block
    unsigned source;
    SampleBlock *block;
    int volume;
    int pan;
    int loop;
    int rate_control; // made with rate 0: the rate may change
};

static DsDevice g_kora_dsound;

int kora_dsound_attenuation(int level)
{
    // Built on the first call. Entry i stands for level 32 x i. The logarithm has no value at 0,
    // so entry 0 is set by hand. Entry 1024 is there so that the top levels, with i = 1023, still
    // have an upper neighbour.
    static const auto table = [] {
        struct { int e[1025]; } t{};
        t.e[0] = -10000;
        for (int i = 1; i <= 1024; i++)
            t.e[i] = (int)(2000.0 * std::log10(i / 1024.0));
        return t;
    }();
    if (level < 0)
        return -10000;
    if (level > 0x7fff)
        return 0;
    int i = level / 32;
    // Linear between two entries: level 0x4000 is exactly entry 512, 2000 x log10(0.5) = -602;
    // level 16 lies halfway between -10000 and -6020 and gives -8010.
    return table.e[i] + (table.e[i + 1] - table.e[i]) * (level % 32) / 32;
}

// Hundredths of a decibel to a linear gain; -10000 is silence.
static float ds_gain(int hundredths)
{
    return hundredths <= -10000 ? 0.0f : std::pow(10.0f, (float)hundredths / 2000.0f);
}

// A centred sound plays 6 dB below a fully panned one; a pan towards one side
// turns the other side down.
static int kora_dsound_apply_volume_pan(DsSound *s)
{
    const int p = s->pan;
    // A signed difference between the sides: negative turns the right down, positive the left. For
    // p = -0x4000 the level is 0x3fff, which gives -603, so the right side gets about half the
    // gain of the left.
    const int pan = p < 0 ? kora_dsound_attenuation(p + 0x7fff)
                          : -kora_dsound_attenuation(0x7fff - p);
    // The pan factor runs from 0x4000 at the centre to 0x7fff at either end. The clamps in the
    // setters keep the product at or below 0x7fff x 0x7fff, which fits an int.
    const int volume = kora_dsound_attenuation((std::abs(p) / 2 + 0x4000) * s->volume / 0x8000);
    const float g = ds_gain(volume);
    const float left = pan > 0 ? g * ds_gain(-pan) : g;
    const float right = pan < 0 ? g * ds_gain(pan) : g;
    return host_al_set_gains(s->source, left, right);
}

static AudioDevice *dsound_open(KoraWindow *)
{
    if (g_kora_dsound.open || !host_al_open(0))
        return nullptr;
    // Engine sounds are rings written while they play.
    if (!host_al_has_ring()) {
        kora_log("OpenAL can't rewrite playing buffers: no ring for engine sounds\n");
        // Closed again with the open flag still 0, so the front end can go on to waveOut.
        host_al_close();
        return nullptr;
    }
    g_kora_dsound.open = 1;
    return (AudioDevice *)&g_kora_dsound;
}

static AudioDevice *dsound_open_readback(KoraWindow *, int, int)
{
    return nullptr;
}

static void dsound_close(AudioDevice *)
{
    if (!g_kora_dsound.open)
        return;
    host_al_close();
    g_kora_dsound.open = 0;
}

static int dsound_update(AudioDevice *)
{
    return 1;
}

static const uint8_t *dsound_read_back(AudioDevice *)
{
    return nullptr;
}

// The source goes first because OpenAL won't delete a buffer still attached to one. The count is
// read before this sound gives up its share: 1 means no clone still uses the buffer. Half-built
// sounds from dsound_create_sound also end here, with the fields not yet reached still zero from
// calloc.
static void dsound_free(DsSound *s)
{
    host_al_source_free(s->source);
    if (s->block && s->block->refs == 1)
        host_al_buffer_free(s->buffer);
    sample_block_release(s->block);
    free(s);
}

static KoraSound *dsound_create_sound(AudioDevice *device, int n, const void *data, int rate)
{
    if (!g_kora_dsound.open || n <= 0 ||
        (rate != 0 && (rate < DS_MIN_RATE || rate > DS_MAX_RATE))) {
        kora_log("Can't make a sound of %d bytes at %d Hz\n", n, rate);
        return nullptr;
    }
    DsSound *s = (DsSound *)calloc(1, sizeof(DsSound));
    if (!s)
        return nullptr;
    s->device = (DsDevice *)device;
    s->volume = 0x7fff;
    s->rate_control = rate == 0;
    s->block = sample_block_new(n);
    if (!s->block) {
        dsound_free(s);
        return nullptr;
    }
    if (data)
        memcpy(s->block->data, data, (size_t)n);
    else
        memset(s->block->data, 128, (size_t)n);
    s->buffer = host_al_buffer_new(s->block->data, n, rate ? rate : DS_DEFAULT_RATE);
    s->source = s->buffer ? host_al_source_new(s->buffer) : 0;
    if (!s->source) {
        dsound_free(s);
        return nullptr;
    }
    return (KoraSound *)s;
}

static DsSound *ds(KoraSound *sound)
{
    return (DsSound *)sound;
}

static KoraSound *dsound_clone_sound(KoraSound *sound)
{
    DsSound *s = ds(sound);
    DsSound *copy = (DsSound *)malloc(sizeof(DsSound));
    if (!copy)
        return nullptr;
    *copy = *s;
    copy->source = host_al_source_new(s->buffer);
    if (!copy->source) {
        free(copy);
        return nullptr;
    }
    // Counted once the source exists, so the failure path above can free the bare record and leave
    // the shared block alone.
    copy->block->refs++;
    kora_dsound_apply_volume_pan(copy);
    return (KoraSound *)copy;
}

static void dsound_free_sound(KoraSound *sound)
{
    dsound_free(ds(sound));
}

static int dsound_play(KoraSound *sound)
{
    return host_al_play(ds(sound)->source, ds(sound)->loop);
}

static int dsound_stop(KoraSound *sound)
{
    return host_al_stop(ds(sound)->source);
}

static int dsound_set_rate(KoraSound *sound, int rate)
{
    DsSound *s = ds(sound);
    if (!s->rate_control)
        return 0;
    if (rate == 0) // back to the buffer's own rate
        return host_al_set_pitch(s->source, 1.0f);
    if (rate < DS_MIN_RATE || rate > DS_MAX_RATE)
        return 0;
    // A sound that gets here has a buffer made at DS_DEFAULT_RATE, so 44100 gives pitch 2.0 and
    // 11025 gives 0.5.
    return host_al_set_pitch(s->source, (float)rate / DS_DEFAULT_RATE);
}

static int dsound_set_volume(KoraSound *sound, int volume)
{
    ds(sound)->volume = volume < 0 ? 0 : volume > 0x7fff ? 0x7fff : volume;
    return kora_dsound_apply_volume_pan(ds(sound));
}

static int dsound_set_pan(KoraSound *sound, int pan)
{
    // A pan of -0x8000 becomes -0x7fff, so p + 0x7fff in the gain calculation can't fall below 0.
    ds(sound)->pan = pan < -0x7fff ? -0x7fff : pan > 0x7fff ? 0x7fff : pan;
    return kora_dsound_apply_volume_pan(ds(sound));
}

static int dsound_set_loop(KoraSound *sound, int loop)
{
    // The flag reaches OpenAL with the next dsound_play. The gains sent below are unchanged; that
    // call supplies the result.
    ds(sound)->loop = loop & 1;
    return kora_dsound_apply_volume_pan(ds(sound));
}

static int dsound_get_position(KoraSound *sound)
{
    return host_al_position(ds(sound)->source);
}

static int dsound_write_sound(KoraSound *sound, int n, const void *src, int position)
{
    DsSound *s = ds(sound);
    RingPiece pieces[2];
    // The block in memory is updated first, then the same spans are copied to the OpenAL buffer. A
    // write past the end wraps: 30 bytes at position 90 of a 100-byte sound cover 90 to 99 and 0
    // to 19. Clones share both copies, so they play the new data too.
    int count = sample_block_write(s->block, n, src, position, pieces);
    if (count < 0)
        return 0;
    int ok = 1;
    for (int i = 0; i < count; i++)
        ok &= host_al_buffer_write(s->buffer, s->block->data + pieces[i].at, pieces[i].at,
                                   pieces[i].count);
    return ok;
}

// Filled by position, so the order must match AudioDriver. Neighbours of the same type, such as
// set_volume and set_pan, could be swapped without a compile error.
const AudioDriver g_kora_dsound_driver = {
    dsound_open,       dsound_open_readback, dsound_close,       dsound_update,
    dsound_read_back,  dsound_create_sound,  dsound_clone_sound, dsound_free_sound,
    dsound_play,       dsound_stop,          dsound_set_rate,    dsound_set_volume,
    dsound_set_pan,    dsound_set_loop,      dsound_get_position, dsound_write_sound,
};
