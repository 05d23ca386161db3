#include "platform/host/host_openal.h"

#include "platform/log.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <cmath>

static ALCdevice *g_host_al_device;
static ALCcontext *g_host_al_context;
static int g_host_al_loopback;
// The extension's entry point, fetched at run time.
typedef void(AL_APIENTRY *BufferSubData)(ALuint, ALenum, const ALvoid *, ALsizei, ALsizei);
static BufferSubData g_host_al_buffer_sub_data;

int host_al_open(int loopback_rate)
{
    if (g_host_al_device)
        return 0;
    const ALCint *attributes = nullptr;
    ALCint loopback[] = {ALC_FREQUENCY, loopback_rate, ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT,
                         ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT, 0};
    if (loopback_rate > 0) {
        auto open = (LPALCLOOPBACKOPENDEVICESOFT)alcGetProcAddress(nullptr,
                                                                   "alcLoopbackOpenDeviceSOFT");
        g_host_al_device = open ? open(nullptr) : nullptr;
        attributes = loopback;
    } else {
        g_host_al_device = alcOpenDevice(nullptr);
    }
    if (!g_host_al_device) {
        kora_log("Can't open an OpenAL device\n");
        return 0;
    }
    g_host_al_context = alcCreateContext(g_host_al_device, attributes);
    if (!g_host_al_context || !alcMakeContextCurrent(g_host_al_context)) {
        kora_log("Can't make an OpenAL context\n");
        host_al_close();
        return 0;
    }
    g_host_al_loopback = loopback_rate > 0;
    // Sources give only a direction: no fading with distance.
    alDistanceModel(AL_NONE);
    g_host_al_buffer_sub_data = nullptr;
    if (alIsExtensionPresent("AL_SOFT_buffer_sub_data"))
        g_host_al_buffer_sub_data =
            (BufferSubData)alGetProcAddress("alBufferSubDataSOFT");
    return 1;
}

void host_al_close()
{
    alcMakeContextCurrent(nullptr);
    if (g_host_al_context)
        alcDestroyContext(g_host_al_context);
    if (g_host_al_device)
        alcCloseDevice(g_host_al_device);
    g_host_al_context = nullptr;
    g_host_al_device = nullptr;
    g_host_al_buffer_sub_data = nullptr;
    g_host_al_loopback = 0;
}

int host_al_has_ring()
{
    return g_host_al_buffer_sub_data != nullptr;
}

unsigned host_al_buffer_new(const void *data, int n, int rate)
{
    alGetError();
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    if (alGetError() != AL_NO_ERROR)
        return 0;
    alBufferData(buffer, AL_FORMAT_MONO8, data, n, rate);
    if (alGetError() != AL_NO_ERROR) {
        alDeleteBuffers(1, &buffer);
        return 0;
    }
    return buffer;
}

void host_al_buffer_free(unsigned buffer)
{
    if (buffer)
        alDeleteBuffers(1, &buffer);
}

int host_al_buffer_write(unsigned buffer, const void *data, int at, int n)
{
    if (!g_host_al_buffer_sub_data)
        return 0;
    alGetError();
    g_host_al_buffer_sub_data(buffer, AL_FORMAT_MONO8, data, at, n);
    return alGetError() == AL_NO_ERROR;
}

unsigned host_al_source_new(unsigned buffer)
{
    alGetError();
    ALuint source = 0;
    alGenSources(1, &source);
    if (alGetError() != AL_NO_ERROR)
        return 0;
    alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSourcef(source, AL_ROLLOFF_FACTOR, 0.0f);
    alSource3f(source, AL_POSITION, 0.0f, 0.0f, -1.0f);
    alSourcei(source, AL_BUFFER, (ALint)buffer);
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
    alGetSourcei(source, AL_BYTE_OFFSET, &offset);
    return alGetError() == AL_NO_ERROR && offset > 0 ? offset : 0;
}

int host_al_playing(unsigned source)
{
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
    render(g_host_al_device, out, frames);
    return 1;
}
