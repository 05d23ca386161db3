/*
 * Plays 8-bit mono sounds through one OpenAL device and context held in file-level state.
 * host_al_open must succeed before buffers and sources are made; it also picks how a playing
 * buffer can be rewritten, and the buffer functions follow that pick. Sources are to be freed
 * before the buffer they play, and both before host_al_close. Where a result is taken from
 * alGetError, the sticky error is cleared first, so that an earlier failure isn't reported as this
 * one.
 */
#include "platform/host/host_openal.h"

#include "platform/host/host_soundlog.h"
#include "platform/log.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

// Rewriting a buffer that plays takes one of two extensions, fetched at run
// time since the headers of some versions lack them: sub-data writes, or a
// persistent write mapping of the buffer's storage.
typedef unsigned int Bits;
typedef void(AL_APIENTRY *SubData)(ALuint, ALenum, const ALvoid *, ALsizei, ALsizei);
typedef void(AL_APIENTRY *Storage)(ALuint, ALenum, const ALvoid *, ALsizei, ALsizei, Bits);
typedef void *(AL_APIENTRY *Map)(ALuint, ALsizei, ALsizei, Bits);
typedef void(AL_APIENTRY *Unmap)(ALuint);
typedef void(AL_APIENTRY *Flush)(ALuint, ALsizei, ALsizei);
// Both flags are given twice: when the storage is made and again when it is mapped.
static constexpr Bits MAP_WRITE = 0x02;
static constexpr Bits MAP_PERSISTENT = 0x04;

struct HostAlBuffer {
    ALuint id;
    uint8_t *mapped; // the storage, written in place; NULL with sub-data writes
};

static ALCdevice *g_host_al_device;
static ALCcontext *g_host_al_context;
static int g_host_al_loopback;
// At most one of the two ways is set: sub-data writes win, and both stay null when neither can be
// used.
static SubData g_host_al_sub_data;
static struct {
    Storage storage;
    Map map;
    Unmap unmap;
    Flush flush;
} g_host_al_map;

// Runs with the context current, since extensions and their functions are looked up through it.
static void host_al_find_ring()
{
    g_host_al_sub_data = nullptr;
    g_host_al_map = {};
    if (alIsExtensionPresent("AL_SOFT_buffer_sub_data")) {
        g_host_al_sub_data = (SubData)alGetProcAddress("alBufferSubDataSOFT");
        if (g_host_al_sub_data)
            return;
    }
    Storage storage = (Storage)alGetProcAddress("alBufferStorageSOFT");
    Map map = (Map)alGetProcAddress("alMapBufferSOFT");
    Unmap unmap = (Unmap)alGetProcAddress("alUnmapBufferSOFT");
    Flush flush = (Flush)alGetProcAddress("alFlushMappedBufferSOFT");
    if (!storage || !map || !unmap || !flush)
        return;
    // Try it once: a one-byte buffer mapped for writing.
    alGetError();
    ALuint id = 0;
    alGenBuffers(1, &id);
    // The middle of the unsigned 8-bit range, so no sound.
    const uint8_t silence = 128;
    storage(id, AL_FORMAT_MONO8, &silence, 1, 22050, MAP_WRITE | MAP_PERSISTENT);
    void *at = alGetError() == AL_NO_ERROR ? map(id, 0, 1, MAP_WRITE | MAP_PERSISTENT) : nullptr;
    // The check before the mapping also reset the error, so this one covers the mapping alone.
    int works = at && alGetError() == AL_NO_ERROR;
    if (at)
        unmap(id);
    alDeleteBuffers(1, &id);
    alGetError();
    if (works)
        g_host_al_map = {storage, map, unmap, flush};
}

int host_al_open(int loopback_rate)
{
    if (g_host_al_device)
        return 0;
    const ALCint *attributes = nullptr;
    // Pairs of key and value ended by 0. A loopback device has no output format of its own, so the
    // context must be told one.
    ALCint loopback[] = {ALC_FREQUENCY, loopback_rate, ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT,
                         ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT, 0};
    host_soundlog_start();
    host_soundlog_openal_start();
    if (loopback_rate > 0) {
        // No device exists yet, so the function is asked for with a null one. Without it the
        // device stays null and the open fails below.
        auto open = (LPALCLOOPBACKOPENDEVICESOFT)alcGetProcAddress(nullptr,
                                                                   "alcLoopbackOpenDeviceSOFT");
        g_host_al_device = open ? open(nullptr) : nullptr;
        attributes = loopback;
    } else {
        g_host_al_device = alcOpenDevice(nullptr);
    }
    // Comes after the open because the flush removes the log file's name, which OpenAL needs until
    // it has opened the file.
    host_soundlog_flush();
    if (!g_host_al_device) {
        kora_log("Can't open an OpenAL device\n");
        return 0;
    }
    g_host_al_context = alcCreateContext(g_host_al_device, attributes);
    int current = g_host_al_context && alcMakeContextCurrent(g_host_al_context);
    host_soundlog_flush();
    if (!current) {
        kora_log("Can't make an OpenAL context\n");
        // Also closes the device when no context was made: host_al_close skips what is null.
        host_al_close();
        return 0;
    }
    g_host_al_loopback = loopback_rate > 0;
    // Sources give only a direction: no fading with distance.
    alDistanceModel(AL_NONE);
    host_al_find_ring();
    return 1;
}

void host_al_close()
{
    // The order matters: a context is released before it is destroyed, and destroyed before its
    // device closes. Mapped buffers must be gone by now, as host_al_buffer_free unmaps through the
    // table cleared below.
    alcMakeContextCurrent(nullptr);
    if (g_host_al_context)
        alcDestroyContext(g_host_al_context);
    if (g_host_al_device)
        alcCloseDevice(g_host_al_device);
    host_soundlog_flush();
    g_host_al_context = nullptr;
    g_host_al_device = nullptr;
    g_host_al_sub_data = nullptr;
    g_host_al_map = {};
    g_host_al_loopback = 0;
}

int host_al_has_ring()
{
    return g_host_al_sub_data || g_host_al_map.map;
}

HostAlBuffer *host_al_buffer_new(const void *data, int n, int rate)
{
    HostAlBuffer *b = (HostAlBuffer *)calloc(1, sizeof(HostAlBuffer));
    if (!b)
        return nullptr;
    alGetError();
    alGenBuffers(1, &b->id);
    if (alGetError() != AL_NO_ERROR) {
        free(b);
        return nullptr;
    }
    if (g_host_al_map.map) {
        g_host_al_map.storage(b->id, AL_FORMAT_MONO8, data, n, rate, MAP_WRITE | MAP_PERSISTENT);
        if (alGetError() == AL_NO_ERROR)
            b->mapped = (uint8_t *)g_host_al_map.map(b->id, 0, n, MAP_WRITE | MAP_PERSISTENT);
        // With `mapped` still null, host_al_buffer_free skips the unmapping and only deletes the
        // buffer.
        if (!b->mapped) {
            host_al_buffer_free(b);
            return nullptr;
        }
    } else {
        alBufferData(b->id, AL_FORMAT_MONO8, data, n, rate);
    }
    if (alGetError() != AL_NO_ERROR) {
        host_al_buffer_free(b);
        return nullptr;
    }
    return b;
}

void host_al_buffer_free(HostAlBuffer *b)
{
    if (!b)
        return;
    if (b->mapped)
        g_host_al_map.unmap(b->id);
    alDeleteBuffers(1, &b->id);
    free(b);
}

int host_al_buffer_write(HostAlBuffer *b, const void *data, int at, int n)
{
    if (b->mapped) {
        // Nothing checks the range: the caller keeps at + n within the size the buffer was made
        // with. The flush then makes the written bytes visible to OpenAL.
        memcpy(b->mapped + at, data, (size_t)n);
        g_host_al_map.flush(b->id, at, n);
        return 1;
    }
    if (!g_host_al_sub_data)
        return 0;
    alGetError();
    g_host_al_sub_data(b->id, AL_FORMAT_MONO8, data, at, n);
    return alGetError() == AL_NO_ERROR;
}

unsigned host_al_source_new(HostAlBuffer *buffer)
{
    alGetError();
    ALuint source = 0;
    alGenSources(1, &source);
    if (alGetError() != AL_NO_ERROR)
        return 0;
    // Positions are relative to the listener, so (0, 0, -1) is straight ahead until
    // host_al_set_gains turns it.
    alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSourcef(source, AL_ROLLOFF_FACTOR, 0.0f);
    alSource3f(source, AL_POSITION, 0.0f, 0.0f, -1.0f);
    alSourcei(source, AL_BUFFER, (ALint)buffer->id);
    if (alGetError() != AL_NO_ERROR) {
        alDeleteSources(1, &source);
        return 0;
    }
    return source;
}

void host_al_source_free(unsigned source)
{
    if (source) {
        alSourceStop(source);
        alDeleteSources(1, &source);
    }
}

int host_al_play(unsigned source, int loop)
{
    alGetError();
    // Rewinding first makes a paused or playing source start again from the first byte.
    alSourceRewind(source);
    alSourcei(source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
    alSourcePlay(source);
    return alGetError() == AL_NO_ERROR;
}

int host_al_stop(unsigned source)
{
    alGetError();
    alSourceStop(source);
    return alGetError() == AL_NO_ERROR;
}

int host_al_set_pitch(unsigned source, float pitch)
{
    alGetError();
    alSourcef(source, AL_PITCH, pitch);
    return alGetError() == AL_NO_ERROR;
}

// Left and right gains as a constant-power direction and an overall gain.
int host_al_set_gains(unsigned source, float left, float right)
{
    // The angle between the gains, 0 to 90 degrees, is doubled and shifted to run from -90 (left)
    // to 90 (right). Left 0.6 and right 0.8 give gain 1.0 and an azimuth of about 0.28 radians,
    // slightly right; equal gains give 0, straight ahead. Silence is put ahead too, since atan2(0,
    // 0) would turn it hard left.
    float gain = std::sqrt(left * left + right * right);
    float azimuth = gain > 0.0f ? 2.0f * std::atan2(right, left) - (float)M_PI_2 : 0.0f;
    alGetError();
    alSourcef(source, AL_GAIN, gain);
    alSource3f(source, AL_POSITION, std::sin(azimuth), 0.0f, -std::cos(azimuth));
    return alGetError() == AL_NO_ERROR;
}

int host_al_position(unsigned source)
{
    ALint offset = 0;
    alGetError();
    // One byte is one sample in 8-bit mono, so this is the sample offset as well.
    alGetSourcei(source, AL_BYTE_OFFSET, &offset);
    return alGetError() == AL_NO_ERROR && offset > 0 ? offset : 0;
}

int host_al_playing(unsigned source)
{
    // A failed query leaves this value alone, so an invalid source counts as not playing.
    ALint state = AL_STOPPED;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    return state == AL_PLAYING;
}

int host_al_render(float *out, int frames)
{
    if (!g_host_al_loopback)
        return 0;
    auto render = (LPALCRENDERSAMPLESSOFT)alcGetProcAddress(g_host_al_device,
                                                            "alcRenderSamplesSOFT");
    if (!render)
        return 0;
    // Writes two floats a frame, so `out` must hold 2 * frames of them.
    render(g_host_al_device, out, frames);
    return 1;
}
