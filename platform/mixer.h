// Software mixer of unsigned 8-bit sounds into one 8-bit (or 16-bit) output,
// for the drivers without hardware mixing. Holds no lock: the waveOut driver
// calls every operation under its audio mutex.
#pragma once
#include <cstdint>

// The output description, owned by the driver.
struct MixTarget {
    void *output;     // frames x (stereo ? 2 : 1) samples, interleaved
    int32_t *left;    // left (or mono) accumulator, one per frame
    int32_t *right;   // right accumulator; only when stereo
    int budget;       // voices heard per block, loudest first
    int stereo;
    int rate;         // frames per second
    int frames;       // frames per block
    int bits16;
};

// Sample bytes shared by a sound and its clones; freed with the last user.
struct SampleBlock {
    int refs;
    int length;
    uint8_t *data;
};

struct MixSound;

struct MixVoice {
    MixSound *sound;
    MixVoice *next;
    MixVoice *prev;
    uint32_t cursor;   // index of the next sample
    uint32_t fraction;
    uint8_t level;     // 0..31
    uint8_t last_level;
};

enum {
    MIX_LOOP = 0x01,
    MIX_PLAYING = 0x02, // linked into the level lists
    MIX_STEREO = 0x04,
    MIX_RESTART = 0x08,
    MIX_FINISHED = 0x10, // stopped; the next block unlinks it
    MIX_ENDED = 0x20,    // ran off the end of its data in this block
};

struct MixSound {
    MixVoice left;
    MixVoice right;
    int native_rate;
    int playback_rate;
    int volume;
    int pan;
    int flags;
    SampleBlock *block;
};

// Sample blocks, shared with the OpenAL driver. NULL when out of memory.
SampleBlock *sample_block_new(int length);
void sample_block_release(SampleBlock *block);

// Where a ring write of n bytes at position lands in a block of length bytes:
// up to two pieces; returns how many. Of more bytes than the block holds only
// the last length bytes count.
struct RingPiece {
    int at;     // offset in the block
    int count;
    int from;   // offset in the source
};
int ring_pieces(int length, int n, int position, RingPiece pieces[2]);
// Copies n bytes of src into the block as a ring write at position and leaves
// where they went in pieces, for a driver keeping a copy of its own; the piece
// count, or -1 for a negative n or missing source.
int sample_block_write(SampleBlock *block, int n, const void *src, int position,
                       RingPiece pieces[2]);

// The budget the drivers give their target: the "sound-channels" setting
// (16). A budget below one would silence every sound, so it is refused like
// any malformed setting and the default kept.
int kora_mixer_channel_budget();

MixSound *kora_mixer_create_sound(const MixTarget *target, int n, const void *data, int rate);
MixSound *kora_mixer_clone_sound(const MixSound *sound);
void kora_mixer_free_sound(MixSound *sound);
int kora_mixer_play(MixSound *sound);
int kora_mixer_stop(MixSound *sound);
int kora_mixer_set_rate(MixSound *sound, int rate);
int kora_mixer_set_volume(MixSound *sound, int volume);
int kora_mixer_set_pan(MixSound *sound, int pan);
int kora_mixer_set_loop(MixSound *sound, int loop);
int kora_mixer_get_position(const MixSound *sound);
int kora_mixer_write_sound(MixSound *sound, int n, const void *src, int position);
// Mixes one block of every playing sound into target->output.
void kora_mixer_mix_block(MixTarget *target);
void kora_mixer_link(MixSound *sound);
void kora_mixer_unlink(MixSound *sound);

// A driver's sound slot over a mixer operation, run while a Guard is held
// (the waveOut driver's audio mutex; nothing for the read-back driver).
struct KoraSound;
struct MixNoGuard {};
template <class Guard, auto op, class... Args>
int kora_mixer_slot(KoraSound *sound, Args... args)
{
    [[maybe_unused]] Guard hold;
    return op((MixSound *)sound, args...);
}
