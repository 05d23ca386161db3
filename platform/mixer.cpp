/*
 * Mixes unsigned 8-bit samples into one interleaved 8-bit or 16-bit output block. Creating a sound
 * resamples its data once to the target's rate, and clones share that data through a reference
 * count. Playing links a sound's voices into file-wide lists, one per level and side.
 * kora_mixer_mix_block walks them from the loudest level down, adds the voices to 32-bit
 * accumulators through the level tables, then clips the sums into the output. A restart or a stop
 * is only a flag that the next block acts on, so a stopped sound stays linked until then.
 */
#include "platform/mixer.h"

#include "platform/log.h"
#include "platform/option.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Longest sound after resampling; keeps every cursor sum inside 32 bits.
static constexpr int64_t MIX_MAX_LENGTH = 1 << 28;
static constexpr int MIX_LEVELS = 32;

// Per level L (1..31) a table turning an unsigned sample into a signed value
// scaled by L / 32; table 0 stays silent and is never used.
struct LevelTables {
    int8_t t[MIX_LEVELS][256];
};

static constexpr LevelTables make_level_tables()
{
    LevelTables tables{};
    for (int level = 1; level < MIX_LEVELS; level++) {
        int8_t *t = tables.t[level];
        t[128] = 0;
        for (int j = 1; j <= 127; j++) {
            // Bytes 127, 128 and 129 all give 0 and the two halves mirror each other: at level 16,
            // byte 228 (j = 100) gives 99 * 16 / 32 = 49 and byte 28 gives -49.
            int v = (j - 1) * level / 32;
            t[128 + j] = (int8_t)v;
            t[128 - j] = (int8_t)-v;
        }
        // Byte 0 lies 128 below the middle and has no partner above it, so the loop misses it. At
        // level 16 it gives -63, the same as byte 1.
        t[0] = (int8_t)-(127 * level / 32);
    }
    return tables;
}

static constexpr LevelTables g_kora_mixer_level_tables = make_level_tables();

// Playing voices by level: [0] left (or mono) voices, [1] right voices.
static MixVoice *g_kora_mixer_buckets[2][MIX_LEVELS];

SampleBlock *sample_block_new(int length)
{
    if (length <= 0)
        return nullptr;
    // Header and samples are one allocation, so a single free releases both. The samples start out
    // uninitialised.
    SampleBlock *block = (SampleBlock *)malloc(sizeof(SampleBlock) + (size_t)length);
    if (!block)
        return nullptr;
    block->refs = 1;
    block->length = length;
    block->data = (uint8_t *)(block + 1);
    return block;
}

void sample_block_release(SampleBlock *block)
{
    if (block && --block->refs <= 0)
        free(block);
}

int ring_pieces(int length, int n, int position, RingPiece pieces[2])
{
    if (length <= 0 || n <= 0)
        return 0;
    int from = 0;
    // The first n - length bytes would be overwritten by later ones, so they are skipped and the
    // start moves on by as many: 13 bytes at 0 in a block of 10 put source bytes 3 to 9 at 3 and
    // 10 to 12 at 0.
    if (n > length) {
        from = n - length;
        n = length;
    }
    int64_t start = ((int64_t)position + from) % length;
    // The remainder of a negative position is negative: -1 in a block of 10 becomes 9.
    if (start < 0)
        start += length;
    // Four bytes at 8 in a block of 10 give two at 8, then the other two at 0.
    int first = std::min(n, length - (int)start);
    pieces[0] = {(int)start, first, from};
    if (first == n)
        return 1;
    pieces[1] = {0, n - first, from + first};
    return 2;
}

int sample_block_write(SampleBlock *block, int n, const void *src, int position,
                       RingPiece pieces[2])
{
    // A missing source is accepted for n = 0, which writes nothing and returns 0.
    if (n < 0 || (n > 0 && !src))
        return -1;
    int count = ring_pieces(block->length, n, position, pieces);
    for (int i = 0; i < count; i++)
        memcpy(block->data + pieces[i].at, (const uint8_t *)src + pieces[i].from,
               (size_t)pieces[i].count);
    return count;
}

static void kora_mixer_bucket_insert(MixVoice **head, MixVoice *voice)
{
    voice->prev = nullptr;
    voice->next = *head;
    if (*head)
        (*head)->prev = voice;
    *head = voice;
}

static void kora_mixer_bucket_remove(MixVoice **head, MixVoice *voice)
{
    // A voice without prev is either the head or in no list; the head moves only in the first
    // case.
    if (voice->prev)
        voice->prev->next = voice->next;
    else if (*head == voice)
        *head = voice->next;
    if (voice->next)
        voice->next->prev = voice->prev;
    voice->next = voice->prev = nullptr;
}

// The level picks the list, so it must stay the same from link to unlink; otherwise the removal
// would look at the wrong head.
void kora_mixer_link(MixSound *sound)
{
    kora_mixer_bucket_insert(&g_kora_mixer_buckets[0][sound->left.level], &sound->left);
    if (sound->flags & MIX_STEREO)
        kora_mixer_bucket_insert(&g_kora_mixer_buckets[1][sound->right.level], &sound->right);
}

void kora_mixer_unlink(MixSound *sound)
{
    kora_mixer_bucket_remove(&g_kora_mixer_buckets[0][sound->left.level], &sound->left);
    if (sound->flags & MIX_STEREO)
        kora_mixer_bucket_remove(&g_kora_mixer_buckets[1][sound->right.level], &sound->right);
}

// Levels from volume and pan; a playing sound moves to its new lists at once.
static void kora_mixer_set_levels(MixSound *sound)
{
    int playing = sound->flags & MIX_PLAYING;
    if (playing)
        kora_mixer_unlink(sound);
    uint32_t v = (uint32_t)sound->volume;
    // Each product stays below 2^31, so the shift leaves 0..31. Full volume with pan 0 gives 15 on
    // both sides; pan -0x8000 gives 31 left and 0 right.
    sound->left.level = (uint8_t)(((uint32_t)(0x7fff - sound->pan) * v) >> 26);
    sound->right.level = (uint8_t)((v * (uint32_t)(sound->pan + 0x8000)) >> 26);
    if (playing)
        kora_mixer_link(sound);
}

MixSound *kora_mixer_create_sound(const MixTarget *target, int n, const void *data, int rate)
{
    if (!target || target->rate <= 0 || n <= 0 || rate < 0) {
        kora_log("Can't make a sound of %d bytes at %d Hz\n", n, rate);
        return nullptr;
    }
    // Rate 0 means the data is already at the target's rate. 3 bytes at 22050 Hz for a 44100 Hz
    // target become 6.
    int64_t len = rate ? (int64_t)n * target->rate / rate : n;
    if (len <= 0 || len > MIX_MAX_LENGTH) {
        kora_log("Can't make a sound of %d bytes at %d Hz\n", n, rate);
        return nullptr;
    }
    SampleBlock *block = sample_block_new((int)len);
    MixSound *sound = (MixSound *)calloc(1, sizeof(MixSound));
    if (!block || !sound) {
        // Either allocation may have succeeded; both calls accept NULL for the other.
        sample_block_release(block);
        free(sound);
        return nullptr;
    }
    // Nearest sample: output k takes input floor(k * n / len).
    const uint8_t *in = (const uint8_t *)data;
    // Without data the sound starts as silence, 128 being the middle of the unsigned range, and
    // can be filled later by kora_mixer_write_sound.
    if (!in) {
        memset(block->data, 128, (size_t)len);
    } else {
        // The division is carried along in whole numbers. For n = 3 and len = 6, step is 0 and
        // rest 3, so the carry moves the input on at every second output: 0, 0, 1, 1, 2, 2.
        int64_t step = n / len, rest = n % len, at = 0, carry = 0;
        for (int64_t k = 0; k < len; k++) {
            block->data[k] = in[at];
            at += step;
            carry += rest;
            if (carry >= len) {
                carry -= len;
                at++;
            }
        }
    }
    sound->block = block;
    sound->left.sound = sound;
    sound->right.sound = sound;
    sound->native_rate = target->rate;
    sound->flags = target->stereo ? MIX_STEREO : 0;
    // The flags must be set by now, since kora_mixer_set_pan reads MIX_STEREO. The data already
    // has the target's rate, so this playback rate means one sample per frame.
    kora_mixer_set_rate(sound, target->rate);
    kora_mixer_set_volume(sound, 0x7fff);
    kora_mixer_set_pan(sound, 0);
    kora_mixer_set_loop(sound, 0);
    return sound;
}

MixSound *kora_mixer_clone_sound(const MixSound *sound)
{
    if (!sound)
        return nullptr;
    MixSound *copy = (MixSound *)malloc(sizeof(MixSound));
    if (!copy)
        return nullptr;
    *copy = *sound;
    // The copied links and playing state belong to the original's place in the lists. The clone
    // starts unlinked, with no old level to fade from, but keeps the volume, pan, rate and loop
    // setting.
    copy->flags &= ~(MIX_PLAYING | MIX_RESTART | MIX_FINISHED | MIX_ENDED);
    for (MixVoice *v : {&copy->left, &copy->right}) {
        v->sound = copy;
        v->next = v->prev = nullptr;
        v->last_level = 0;
    }
    copy->block->refs++;
    return copy;
}

void kora_mixer_free_sound(MixSound *sound)
{
    if (!sound)
        return;
    // Voices are embedded in the sound, so they must leave the lists before its memory goes.
    if (sound->flags & MIX_PLAYING)
        kora_mixer_unlink(sound);
    sample_block_release(sound->block);
    free(sound);
}

int kora_mixer_play(MixSound *sound)
{
    // A sound that is already playing stays linked and starts over in the next block. Clearing the
    // end flags also cancels a stop that no block has handled yet.
    sound->flags = (sound->flags & ~(MIX_RESTART | MIX_FINISHED | MIX_ENDED)) | MIX_RESTART;
    if (!(sound->flags & MIX_PLAYING)) {
        sound->flags |= MIX_PLAYING;
        kora_mixer_link(sound);
    }
    return 1;
}

int kora_mixer_stop(MixSound *sound)
{
    sound->flags |= MIX_FINISHED;
    return 1;
}

int kora_mixer_set_rate(MixSound *sound, int rate)
{
    // A negative rate would walk the cursor out of the data.
    sound->playback_rate = std::max(rate, 0);
    return 1;
}

int kora_mixer_set_volume(MixSound *sound, int volume)
{
    sound->volume = std::clamp(volume, 0, 0x7fff);
    kora_mixer_set_levels(sound);
    return 1;
}

int kora_mixer_set_pan(MixSound *sound, int pan)
{
    // A mono sound has only its left voice, so any pan is replaced by full left and the volume
    // alone sets its level.
    if (!(sound->flags & MIX_STEREO) || pan < -0x8000)
        pan = -0x8000;
    sound->pan = std::min(pan, 0x7fff);
    kora_mixer_set_levels(sound);
    return 1;
}

int kora_mixer_set_loop(MixSound *sound, int loop)
{
    sound->flags = (sound->flags & ~MIX_LOOP) | (loop & 1 ? MIX_LOOP : 0);
    return 1;
}

int kora_mixer_get_position(const MixSound *sound)
{
    // Until the next block handles a pending restart the cursor still holds the old place, so 0 is
    // reported.
    if ((sound->flags & MIX_PLAYING) && !(sound->flags & MIX_RESTART))
        return (int)sound->left.cursor;
    return 0;
}

int kora_mixer_write_sound(MixSound *sound, int n, const void *src, int position)
{
    // The position counts bytes of the resampled block, and the source is copied as it is, without
    // resampling.
    RingPiece pieces[2];
    return sample_block_write(sound->block, n, src, position, pieces) >= 0;
}

// Past the end a looping sound wraps; any other ends, the cursor at the start.
static int kora_mixer_wrap(uint64_t *c, uint64_t len, int loop)
{
    if (*c < len)
        return 0;
    // One step may pass the end several times over, hence a remainder and not one subtraction.
    if (loop) {
        *c %= len;
        return 0;
    }
    *c = 0;
    return 1;
}

// Mixes one voice into its side's accumulator. A level change (or restart)
// first lets the current half-wave finish at the old level, so it cannot click.
// The end of the data is recorded as MIX_ENDED, not MIX_FINISHED, so the other
// side of a stereo sound still plays its part of this block.
static void kora_mixer_mix_voice(MixVoice *voice, int32_t *acc, int frames, int audible)
{
    MixSound *sound = voice->sound;
    const uint8_t *data = sound->block->data;
    const uint64_t len = (uint64_t)sound->block->length;
    int a = audible && !(sound->flags & MIX_FINISHED) ? voice->level : 0;
    int b = voice->last_level;
    int ended = 0;
    int k = 0;
    if (voice->cursor >= len)
        voice->cursor = 0;

    // A fresh voice has last_level 0 and skips this. A stopped or over-budget voice has a = 0 and
    // so finishes its half-wave here too.
    if (b != 0 && (a != b || (sound->flags & MIX_RESTART))) {
        const int8_t *t = g_kora_mixer_level_tables.t[b];
        uint64_t c = voice->cursor;
        // The top bit tells the halves apart: 128 and above is one side, 127 and below the other.
        // The tail stops at the first sample across, at the end of the data or at the end of the
        // block.
        const int sign = data[c] & 0x80;
        while (k < frames && c < len && (data[c] & 0x80) == sign)
            acc[k++] += t[data[c++]];
        if (c >= len) {
            c = 0;
            // A pending restart starts the sound again rather than ending it.
            if (!(sound->flags & (MIX_LOOP | MIX_RESTART)))
                ended = 1;
        }
        voice->cursor = (uint32_t)c;
    }

    voice->last_level = (uint8_t)a;
    // The flag is left set, because the right voice must still see it; kora_mixer_mix_block clears
    // it after both sides are mixed.
    if (sound->flags & MIX_RESTART) {
        voice->cursor = 0;
        voice->fraction = 0;
    }
    if (!ended && !(sound->flags & MIX_FINISHED) && k < frames) {
        const uint64_t native = (uint64_t)sound->native_rate;
        const uint64_t playback = (uint64_t)sound->playback_rate;
        uint64_t c = voice->cursor;
        if (a != 0) {
            const int8_t *t = g_kora_mixer_level_tables.t[a];
            const uint64_t step = playback / native;
            // The step is 32.32 fixed point. At 66150 over 44100 it is 1 plus 2^31 of 2^32, so the
            // cursor visits 0, 1, 3, 4, 6.
            const uint32_t step_fraction = (uint32_t)(((playback % native) << 32) / native);
            uint32_t f = voice->fraction;
            while (k < frames) {
                acc[k++] += t[data[c]];
                // The sum wraps at 2^32; a result below the old fraction means a carry of one
                // whole sample.
                uint32_t next = f + step_fraction;
                c += step + (next < f);
                f = next;
                if (kora_mixer_wrap(&c, len, sound->flags & MIX_LOOP)) {
                    ended = 1;
                    f = 0;
                    break;
                }
            }
            voice->fraction = f;
        } else {
            // A silent voice moves over the rest of the block in one jump, so it is at the right
            // place when it becomes audible again.
            c += (uint64_t)(frames - k) * playback / native;
            ended = kora_mixer_wrap(&c, len, sound->flags & MIX_LOOP);
            voice->fraction = 0;
        }
        voice->cursor = (uint32_t)c;
    }
    if (ended)
        sound->flags |= MIX_ENDED;
}

static inline uint8_t kora_mixer_out8(int32_t b)
{
    // Sums from -127 to 126 map to 1..254; anything beyond is clipped to 0 or 255.
    if (b < -127)
        return 0;
    if (b > 126)
        return 255;
    return (uint8_t)(b + 128);
}

static inline int16_t kora_mixer_out16(int32_t b)
{
    // Clips evenly to 127 * 256 = 32512 on either side.
    if (b < -126)
        return -127 * 256;
    if (b > 126)
        return 127 * 256;
    return (int16_t)(b * 256);
}

void kora_mixer_mix_block(MixTarget *target)
{
    const int frames = target->frames;
    const int stereo = target->stereo;
    if (frames <= 0)
        return;
    memset(target->left, 0, (size_t)frames * sizeof(int32_t));
    if (stereo)
        memset(target->right, 0, (size_t)frames * sizeof(int32_t));

    // Loudest first, left and right in turn, until the budget is used up;
    // the voices beyond it only move on.
    int budget = target->budget;
    for (int i = MIX_LEVELS - 1; i >= 0; i--) {
        MixVoice *l = g_kora_mixer_buckets[0][i];
        MixVoice *r = stereo ? g_kora_mixer_buckets[1][i] : nullptr;
        while (l || r) {
            if (l) {
                // Each audible voice costs one, so a stereo sound can use two. Level 0 voices cost
                // nothing.
                int audible = i > 0 && budget > 0;
                budget -= audible;
                kora_mixer_mix_voice(l, target->left, frames, audible);
                l = l->next;
            }
            if (r) {
                int audible = i > 0 && budget > 0;
                budget -= audible;
                kora_mixer_mix_voice(r, target->right, frames, audible);
                r = r->next;
            }
        }
    }

    // Both sides stay in step; finished sounds leave the lists.
    for (int i = MIX_LEVELS - 1; i >= 0; i--) {
        MixVoice *next;
        for (MixVoice *v = g_kora_mixer_buckets[0][i]; v; v = next) {
            // Unlinking clears the voice's next, so it is read first.
            next = v->next;
            MixSound *sound = v->sound;
            sound->flags &= ~MIX_RESTART;
            // The left voice is linked for mono and stereo sounds alike, so this list reaches
            // every playing sound. Its cursor overrides the right one, which may have drifted
            // through its own tail or silent jump.
            sound->right.cursor = v->cursor;
            sound->right.fraction = v->fraction;
            if (sound->flags & (MIX_FINISHED | MIX_ENDED)) {
                kora_mixer_unlink(sound);
                sound->flags &= ~(MIX_FINISHED | MIX_ENDED | MIX_PLAYING);
            }
        }
    }

    const int step = stereo ? 2 : 1;
    if (!target->bits16) {
        uint8_t *out = (uint8_t *)target->output;
        for (int k = 0; k < frames; k++) {
            out[k * step] = kora_mixer_out8(target->left[k]);
            if (stereo)
                out[k * step + 1] = kora_mixer_out8(target->right[k]);
        }
    } else {
        int16_t *out = (int16_t *)target->output;
        for (int k = 0; k < frames; k++) {
            out[k * step] = kora_mixer_out16(target->left[k]);
            if (stereo)
                out[k * step + 1] = kora_mixer_out16(target->right[k]);
        }
    }
}

int kora_mixer_channel_budget()
{
    int budget = kora_opt_int("sound-channels", 16);
    if (budget > 0)
        return budget;
    kora_log("unrecognized setting for %s\n", "sound-channels");
    return 16;
}
