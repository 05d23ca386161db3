/*
 * Turns what the running game draws and plays into output: screenshots as PNG files, frames as PPM
 * pictures on standard output, and the audio read-back block appended to a file with no header.
 * Both picture paths begin with capture_read_back_rgb, so they must run before the buffer swap,
 * while the back buffer still holds the frame. A screenshot is asked for in one call and written
 * by a later one, through the pending flag. A failed write clears that recording's own state, so
 * later calls do nothing.
 */
#include "game/capture.h"

#include <GL/gl.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "assets/catalog.h"
#include "assets/image.h"
#include "assets/msg.h"
#include "platform/audio.h"
#include "platform/log.h"

const char *g_record_audio_name;
int g_record_video;
FILE *g_record_audio_file;

static int s_screenshot_pending;
// -1 until the first screenshot is taken and the data files are scanned for used numbers.
static int s_screenshot_next = -1;

void capture_set_audio_name(const char *name)
{
    g_record_audio_name = name;
}

void capture_set_video(int on)
{
    g_record_video = on;
}

// ---- Audio ----

int capture_open_audio()
{
    g_record_audio_file = fopen(g_record_audio_name, "wb");
    if (!g_record_audio_file) {
        fprintf(stderr, "Can't open '%s' for writing: %s\n", g_record_audio_name,
                strerror(errno));
        kora_log("Can't open '%.900s' for writing\n", g_record_audio_name);
        return 0;
    }
    return 1;
}

void capture_audio_block()
{
    if (!g_record_audio_file || !g_audio)
        return;
    const uint8_t *block = kora_audio_read_back(g_audio);
    if (!block)
        return;
    // Two bytes per stereo frame: 690 * 2 = 1380 bytes a block.
    size_t n = (size_t)RECORD_AUDIO_FRAMES * 2;
    if (fwrite(block, 1, n, g_record_audio_file) != n) {
        msg_add_line("Audio capture failed; recording stopped");
        fclose(g_record_audio_file);
        g_record_audio_file = nullptr;
    }
}

void capture_close_audio()
{
    if (g_record_audio_file && fclose(g_record_audio_file))
        kora_log("Audio capture file could not be closed: %s\n", strerror(errno));
    g_record_audio_file = nullptr;
}

// ---- Frames ----

unsigned char *capture_read_back_rgb(int width, int height)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    unsigned char *pixels = (unsigned char *)malloc((size_t)width * height * 3);
    if (!pixels)
        return nullptr;
    // Rows must come without padding: at width 683 a row is 2049 bytes, and the default alignment
    // of 4 would make GL write 2052 and run past the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    return pixels;
}

int capture_write_video_frame(FILE *out, int width, int height)
{
    unsigned char *pixels = capture_read_back_rgb(width, height);
    if (!pixels)
        return 0;
    size_t row = (size_t)width * 3;
    int ok = fprintf(out, "P6\n%d %d\n255\n", width, height) > 0;
    for (int y = height - 1; ok && y >= 0; y--)
        ok = fwrite(pixels + (size_t)y * row, 1, row, out) == row;
    // The flush makes a failure held back in the stream's buffer show up in this frame.
    ok = ok && fflush(out) == 0;
    free(pixels);
    return ok ? 1 : -1;
}

void capture_video_frame(int width, int height)
{
    // A reader that went away stops the recording instead of failing every
    // frame.
    if (g_record_video && capture_write_video_frame(stdout, width, height) < 0) {
        msg_add_line("Video capture failed; recording stopped");
        g_record_video = 0;
    }
}

// ---- Screenshots ----

void capture_request_screenshot()
{
    s_screenshot_pending = 1;
}

// One more than the highest "screenshot<N>" among the data files.
static int first_screenshot_number()
{
    int highest = 0;
    const char *const *names = catalog_names();
    for (int i = 0; names && names[i]; i++) {
        const char *p = names[i];
        if (strncmp(p, "screenshot", 10))
            continue;
        p += 10;
        long long n = 0;
        int digits = 0;
        // Ten digits at most, so n cannot overflow; the limit below leaves room for the + 1 in an
        // int. "screenshot007.png" gives 7, so the next number is 8.
        while (*p >= '0' && *p <= '9' && digits < 10) {
            n = n * 10 + (*p++ - '0');
            digits++;
        }
        if (digits && n < 1000000000 && n > highest)
            highest = (int)n;
    }
    return highest + 1;
}

int capture_screenshot(int width, int height)
{
    if (!s_screenshot_pending)
        return 0;
    // Cleared before anything can fail, so a failed screenshot is not tried again on the next
    // frame.
    s_screenshot_pending = 0;
    unsigned char *pixels = capture_read_back_rgb(width, height);
    if (!pixels)
        return 0;
    if (s_screenshot_next < 0)
        s_screenshot_next = first_screenshot_number();
    char name[32];
    snprintf(name, sizeof name, "screenshot%03d.png", s_screenshot_next);
    std::string target = std::string("@") + name;
    int ok = image_write_png_rgb_flipped(target.c_str(), pixels, width, height);
    free(pixels);
    if (!ok) {
        msg_printf("Can't save \"%s\"", name);
        return 0;
    }
    // Advanced after a successful write alone, so a number that failed is used again.
    s_screenshot_next++;
    msg_printf("Saved \"%s\"", name);
    return 1;
}
