// Images decoded ahead by worker threads, handed to the readers by name.
#include "assets/prefetch.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "assets/catalog.h"
#include "assets/file.h"
#include "assets/image.h"

enum PrefetchKind { PREFETCH_IMAGE, PREFETCH_GRAY16 };

struct PrefetchJob {
    char *name;
    int kind;
    DataStream *stream;    // grey samples: opened when queued; closed by the worker
    int done;              // the worker has finished with it
    int claimed;           // a taker waits for it
    int ok;
    unsigned char *pixels; // the chain, or the samples
    int w, h, channels;
};

// A few workers: the decodes of one load are a few dozen files at most.
constexpr unsigned PREFETCH_WORKERS_MAX = 4;

static std::mutex s_lock;
static std::condition_variable s_changed;
static std::vector<PrefetchJob *> s_jobs; // queue order; guarded by s_lock
static size_t s_next;                     // first job no worker has started
static int s_closing;
static std::vector<std::thread> s_workers; // started by the first queued job

static void prefetch_decode(PrefetchJob *job)
{
    // An image that does not open fails here like one that does not decode.
    if (!job->stream && !(job->stream = file_open(job->name, "rb")))
        return;
    if (job->kind == PREFETCH_IMAGE) {
        // The format by the name; a file that holds another fails here and
        // is read again the usual way.
        size_t n = strlen(job->name);
        int png = n >= 4 && strcmp(job->name + n - 4, ".png") == 0;
        job->ok = png ? image_read_png_quiet(job->stream, job->name, &job->pixels, &job->w,
                                             &job->h, &job->channels)
                      : image_read_texture_quiet(job->stream, &job->pixels, &job->w, &job->h,
                                                 &job->channels);
    } else {
        uint16_t *samples = nullptr;
        job->ok = image_read_png_gray16_quiet(job->stream, job->name, &samples, &job->w, &job->h);
        job->pixels = (unsigned char *)samples;
    }
    file_close(job->stream);
    job->stream = nullptr;
}

static void prefetch_work()
{
    std::unique_lock<std::mutex> lock(s_lock);
    for (;;) {
        s_changed.wait(lock, [] { return s_closing || s_next < s_jobs.size(); });
        if (s_closing)
            return;
        PrefetchJob *job = s_jobs[s_next++];
        lock.unlock();
        prefetch_decode(job);
        lock.lock();
        job->done = 1;
        s_changed.notify_all();
    }
}

static int prefetch_start_workers()
{
    if (!s_workers.empty())
        return 1;
    unsigned n = std::clamp(std::thread::hardware_concurrency(), 2u, PREFETCH_WORKERS_MAX + 1) - 1;
    try {
        while (s_workers.size() < n)
            s_workers.emplace_back(prefetch_work);
    } catch (const std::system_error &) {
    }
    return !s_workers.empty();
}

// The job queued for the name and not yet claimed; NULL when none. The caller
// holds s_lock.
static PrefetchJob *prefetch_find(const char *name, int kind)
{
    for (PrefetchJob *job : s_jobs)
        if (!job->claimed && job->kind == kind && strcmp(job->name, name) == 0)
            return job;
    return nullptr;
}

static int prefetch_queued(const char *name, int kind)
{
    std::lock_guard<std::mutex> lock(s_lock);
    return prefetch_find(name, kind) != nullptr;
}

// Images are opened by the worker that decodes them, so that queueing costs
// the loading thread next to nothing; grey samples are opened here, for
// prefetch_queued_gray16 tells the reader that the file is there. The
// workers' opens only read the catalogue and folders, built here first. A
// name still waiting for its take is not queued again (only this thread
// queues, so the check holds until the push).
static void prefetch_queue(const char *name, int kind)
{
    catalog_build();
    if (prefetch_queued(name, kind) || !prefetch_start_workers())
        return;
    DataStream *s = nullptr;
    if (kind == PREFETCH_GRAY16 && !(s = file_open(name, "rb")))
        return;
    auto *job = (PrefetchJob *)calloc(1, sizeof(PrefetchJob));
    char *copy = strdup(name);
    if (!job || !copy) {
        free(job);
        free(copy);
        if (s)
            file_close(s);
        return;
    }
    job->name = copy;
    job->kind = kind;
    job->stream = s;
    {
        std::lock_guard<std::mutex> lock(s_lock);
        s_jobs.push_back(job);
    }
    s_changed.notify_all();
}

void prefetch_image(const char *name)
{
    prefetch_queue(name, PREFETCH_IMAGE);
}

void prefetch_gray16(const char *name)
{
    prefetch_queue(name, PREFETCH_GRAY16);
}

// The finished job queued for the name, out of the queue; NULL when none.
// Another thread may take a different name meanwhile: the job is claimed
// before the wait and found again after it.
static PrefetchJob *prefetch_take(const char *name, int kind)
{
    std::unique_lock<std::mutex> lock(s_lock);
    PrefetchJob *job = prefetch_find(name, kind);
    if (!job)
        return nullptr;
    job->claimed = 1;
    s_changed.wait(lock, [job] { return job->done; });
    s_jobs.erase(std::find(s_jobs.begin(), s_jobs.end(), job));
    s_next--; // a finished job was started
    return job;
}

int prefetch_queued_gray16(const char *name)
{
    return prefetch_queued(name, PREFETCH_GRAY16);
}

static void prefetch_free(PrefetchJob *job)
{
    if (job->stream)
        file_close(job->stream);
    free(job->pixels);
    free(job->name);
    free(job);
}

// Hands the job's result over; 1 when its decode succeeded.
static int prefetch_hand_over(const char *name, int kind, unsigned char **pixels, int *w, int *h,
                              int *channels)
{
    PrefetchJob *job = prefetch_take(name, kind);
    if (!job)
        return 0;
    int ok = job->ok;
    if (ok) {
        *pixels = job->pixels;
        *w = job->w;
        *h = job->h;
        *channels = job->channels;
        job->pixels = nullptr;
    }
    prefetch_free(job);
    return ok;
}

int prefetch_take_image(const char *name, unsigned char **chain, int *w, int *h, int *channels)
{
    return prefetch_hand_over(name, PREFETCH_IMAGE, chain, w, h, channels);
}

int prefetch_take_gray16(const char *name, uint16_t **samples, int *w, int *h)
{
    unsigned char *pixels;
    int channels;
    if (!prefetch_hand_over(name, PREFETCH_GRAY16, &pixels, w, h, &channels))
        return 0;
    *samples = (uint16_t *)pixels;
    return 1;
}

void prefetch_end()
{
    {
        std::lock_guard<std::mutex> lock(s_lock);
        s_closing = 1;
    }
    s_changed.notify_all();
    for (std::thread &worker : s_workers)
        worker.join();
    s_workers.clear();
    for (PrefetchJob *job : s_jobs)
        prefetch_free(job);
    s_jobs.clear();
    s_next = 0;
    s_closing = 0;
}
