// Capture: screenshots, the "--record-video" frames on standard output and
// the "--record-audio" file. The frame loop calls in before each buffer swap
// and after each running simulation step; start-up opens and shutdown closes
// the audio file.
#pragma once
#include <cstdio>

// Set by the command line: the "--record-audio" file name (NULL when none)
// and "--record-video", which a failed write clears.
extern const char *g_record_audio_name;
extern int g_record_video;
void capture_set_audio_name(const char *name);
void capture_set_video(int on);

// The "--record-audio" capture file; NULL when not recording.
extern FILE *g_record_audio_file;
// The read-back block: 690 stereo frames per step at 88320 frames per second.
constexpr int RECORD_AUDIO_RATE = 88320;
constexpr int RECORD_AUDIO_FRAMES = 690;

// Opens g_record_audio_name for writing; 0, said on standard error and in the
// log, when it cannot be opened.
int capture_open_audio();
// Appends g_audio's read-back block of the step to the capture file; a write
// that fails stops the recording with a message line.
void capture_audio_block();
// Closes the capture file; a close that fails is logged.
void capture_close_audio();

// Asks for a screenshot of the next drawn frame.
void capture_request_screenshot();
// Before the buffer swap: writes the asked-for screenshot of the frame
// ("@screenshot%03d.png", numbered after the highest one among the data
// files) and says so on the message line. 1 when written.
int capture_screenshot(int width, int height);
// Before the buffer swap, with "--record-video": the frame to standard
// output. A frame without pixel memory is skipped; a write that fails stops
// the recording with a message line.
void capture_video_frame(int width, int height);

// The back buffer as rows of RGB bytes, bottom row first; malloc'd, the
// caller frees. NULL when the size is empty or memory is short.
unsigned char *capture_read_back_rgb(int width, int height);
// Reads the frame being drawn (before the buffer swap) and writes it as a
// binary PPM, rows from the top down. 1 when written; 0 when the frame was
// skipped (no pixel memory, or no picture); -1 when the write failed.
int capture_write_video_frame(FILE *out, int width, int height);
