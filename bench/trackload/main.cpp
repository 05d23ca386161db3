// trackload: the time of track_load("rabbithill") beside the bare decode of the
// files that load reads (libpng for PNGs, zlib for gzip files, a plain read for
// the rest), the two run in turn in one process so both see the same caches.
//
//     trackload [data folder [rounds]]     (needs a display: xvfb-run)
#include <GL/gl.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <png.h>
#include <string>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "assets/model.h"
#include "assets/path.h"
#include "assets/tex.h"
#include "bench/bench_home.h"
#include "game/app.h"
#include "game/config.h"
#include "game/track.h"
#include "platform/gl.h"
#include "platform/window.h"

// ---------------------------------------------------------------------------
// Every open() of the program's own code comes through here (the link wraps
// the symbol): while a load is watched, the regular files read are listed and
// the failed opens counted. The load's workers open files too.

static std::atomic<int> s_watching;
static int s_failed_opens;
static std::vector<std::string> s_read_files;
static std::mutex s_watch_lock;

static void note_open(const char *path, int flags, int fd)
{
    if (!s_watching)
        return;
    std::lock_guard<std::mutex> lock(s_watch_lock);
    if (fd < 0) {
        s_failed_opens++;
        return;
    }
    if ((flags & O_ACCMODE) != O_RDONLY)
        return;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return;
    std::string p = std::filesystem::canonical(path, error).string();
    if (std::find(s_read_files.begin(), s_read_files.end(), p) == s_read_files.end())
        s_read_files.push_back(p);
}

extern "C" int __real_open(const char *path, int flags, ...);

extern "C" int __wrap_open(const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    mode_t mode = (flags & O_CREAT) ? va_arg(ap, mode_t) : 0;
    va_end(ap);
    int fd = __real_open(path, flags, mode);
    note_open(path, flags, fd);
    return fd;
}

// ---------------------------------------------------------------------------
// The bare decode

static double now_ms()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static std::string read_whole(const std::string &path)
{
    std::string bytes;
    if (FILE *f = fopen(path.c_str(), "rb")) {
        struct stat st;
        if (fstat(fileno(f), &st) == 0) {
            bytes.resize((size_t)st.st_size);
            bytes.resize(fread(bytes.data(), 1, bytes.size(), f));
        }
        fclose(f);
    }
    return bytes;
}

// The pixels in the file's own format (a palette expanded), the least work
// libpng can do for them.
static size_t decode_png(const std::string &bytes, std::vector<unsigned char> &out)
{
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return 0;
    image.format &= ~PNG_FORMAT_FLAG_COLORMAP;
    out.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr))
        return 0;
    return out.size();
}

static size_t decode_gzip(const std::string &bytes, std::vector<unsigned char> &out)
{
    z_stream z = {};
    if (inflateInit2(&z, 15 + 16) != Z_OK)
        return 0;
    out.resize(1 << 20);
    z.next_in = (Bytef *)bytes.data();
    z.avail_in = (uInt)bytes.size();
    size_t total = 0;
    int r;
    do {
        z.next_out = out.data();
        z.avail_out = (uInt)out.size();
        r = inflate(&z, Z_NO_FLUSH);
        total += out.size() - z.avail_out;
    } while (r == Z_OK);
    inflateEnd(&z);
    return r == Z_STREAM_END ? total : 0;
}

// Reads every file and decodes what is compressed; the bytes made, so that
// nothing is optimised away. Kept out of line so that a profiler can tell it
// from the load.
[[gnu::noinline]] static size_t bare_decode(const std::vector<std::string> &files)
{
    std::vector<unsigned char> out;
    size_t made = 0;
    for (const std::string &path : files) {
        std::string bytes = read_whole(path);
        if (bytes.size() >= 8 && !png_sig_cmp((png_const_bytep)bytes.data(), 0, 8))
            made += decode_png(bytes, out);
        else if (bytes.size() >= 2 && (unsigned char)bytes[0] == 0x1f &&
                 (unsigned char)bytes[1] == 0x8b)
            made += decode_gzip(bytes, out);
        else
            made += bytes.size();
    }
    return made;
}

// ---------------------------------------------------------------------------
// The load

// The window with what start-up's first frame sets up before any track loads.
static KoraWindow *open_game_window()
{
    KoraWindow *window = kora_gl_open_window("Vendril trackload", 640, 480, 24, 0, 16, 0, 0);
    g_window = window; // the load draws its "Loading track..." frame
    if (window && !app_first_frame()) {
        kora_gl_close_window(window);
        g_window = window = nullptr;
    }
    return window;
}

// One load from cold texture and model caches, as after a race set-up that
// changes the track; its time in milliseconds, or -1 when it fails.
[[gnu::noinline]] static double timed_load(const char *dir)
{
    g_tex_generation++;
    g_model_generation++;
    tex_purge();
    model_purge();
    g_track_dir = dir;
    double start = now_ms();
    int ok = track_load();
    double took = now_ms() - start;
    track_free();
    return ok ? took : -1;
}

static double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

int main(int argc, char **argv)
{
    const char *data = argc > 1 ? argv[1] : VD_BENCH_DATA_DIR;
    int rounds = argc > 2 ? atoi(argv[2]) : 15;
    if (rounds < 1 || argc > 3) {
        fprintf(stderr, "usage: trackload [data folder [rounds]]\n");
        return 2;
    }
    // A per-user folder of its own, so that no edited copy of the track is read.
    std::string home = bench_home("trackload", data);
    if (home.empty())
        return 1;
    bench_only_rabbithill();
    int status = 1;
    KoraWindow *window = nullptr;
    if (!path_check_data_set())
        fprintf(stderr, "trackload: no game data in %s\n", data);
    else if (!(window = open_game_window()))
        fprintf(stderr, "trackload: no OpenGL window (run it under xvfb-run)\n");
    else {
        s_watching = 1;
        double first = timed_load(g_track_dirs[0]);
        s_watching = 0;
        std::vector<double> loads, decodes;
        size_t made = 0;
        for (int i = 0; i < rounds && first >= 0; i++) {
            double t = timed_load(g_track_dirs[0]);
            double start = now_ms();
            made += bare_decode(s_read_files);
            decodes.push_back(now_ms() - start);
            loads.push_back(t);
        }
        if (first < 0) {
            fprintf(stderr, "trackload: the track did not load\n");
        } else if (made == 0) {
            fprintf(stderr, "trackload: no file of the load was seen opening\n");
        } else {
            double load = median(loads), decode = median(decodes);
            printf("track_load(\"%s\"): %.1f ms (median of %d; first load %.1f ms)\n", g_track_dirs[0],
                   load, rounds, first);
            printf("bare decode of its %zu files: %.1f ms\n", s_read_files.size(), decode);
            printf("failed opens in one load: %d\n", s_failed_opens);
            printf("ratio: %.2f (target at most 1.30)\n", load / decode);
            status = 0;
        }
        g_window = nullptr;
        kora_gl_close_window(window);
    }
    std::error_code error;
    std::filesystem::remove_all(home, error);
    return status;
}
