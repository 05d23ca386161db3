#include "platform/host/host_soundlog.h"

#include "platform/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

// ALSA is loaded by SDL and OpenAL at run time; its handler is set through the
// same library, which then stays loaded.
typedef void (*AlsaHandler)(const char *file, int line, const char *function, int err,
                            const char *format, ...);
typedef void (*AlsaLocalHandler)(const char *file, int line, const char *function, int err,
                                 const char *format, va_list ap);
static const char *(*s_alsa_strerror)(int);
static AlsaLocalHandler (*s_alsa_set_local)(AlsaLocalHandler);
static int s_alsa_started;

static int s_openal_started;
static FILE *s_openal_log;      // our reading end of OpenAL Soft's log file
static char s_openal_path[512]; // its name until OpenAL has opened it

// The text ALSA's own handler writes to standard error, logged. Like that
// handler it leaves a message to the thread's local handler when there is
// one: ALSA silences its probing so.
static void alsa_message(const char *file, int line, const char *function, int err,
                         const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    AlsaLocalHandler local = s_alsa_set_local ? s_alsa_set_local(NULL) : NULL;
    if (local) {
        s_alsa_set_local(local);
        local(file, line, function, err, format, ap);
        va_end(ap);
        return;
    }
    char text[1024];
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    const char *reason = err && s_alsa_strerror ? s_alsa_strerror(err) : NULL;
    kora_log("ALSA lib %s:%i:(%s) %s%s%s\n", file, line, function, text, reason ? ": " : "",
             reason ? reason : "");
}

void host_soundlog_start()
{
    if (s_alsa_started)
        return;
    s_alsa_started = 1;
    void *alsa = dlopen("libasound.so.2", RTLD_NOW);
    if (!alsa)
        return;
    auto set = (int (*)(AlsaHandler))dlsym(alsa, "snd_lib_error_set_handler");
    s_alsa_strerror = (const char *(*)(int))dlsym(alsa, "snd_strerror");
    s_alsa_set_local = (AlsaLocalHandler(*)(AlsaLocalHandler))dlsym(alsa, "snd_lib_error_set_local");
    if (set)
        set(alsa_message);
}

void host_soundlog_openal_start()
{
    if (s_openal_started)
        return;
    s_openal_started = 1;
    if (getenv("ALSOFT_LOGFILE"))
        return;
    const char *dir = getenv("TMPDIR");
    snprintf(s_openal_path, sizeof s_openal_path, "%s/vendril-openal-XXXXXX",
             dir && *dir ? dir : "/tmp");
    int fd = mkstemp(s_openal_path);
    if (fd < 0) {
        s_openal_path[0] = 0;
        return;
    }
    s_openal_log = fdopen(fd, "r");
    if (!s_openal_log) {
        close(fd);
        unlink(s_openal_path);
        s_openal_path[0] = 0;
        return;
    }
    setenv("ALSOFT_LOGFILE", s_openal_path, 1);
}

void host_soundlog_flush()
{
    // OpenAL opened the file at its first call: the name can go.
    if (s_openal_path[0]) {
        unlink(s_openal_path);
        s_openal_path[0] = 0;
    }
    if (!s_openal_log)
        return;
    // OpenAL Soft writes its log through a buffered FILE of its own, which
    // only a flush of every stream reaches.
    fflush(NULL);
    char line[1024];
    for (;;) {
        long at = ftell(s_openal_log);
        if (!fgets(line, sizeof line, s_openal_log))
            break;
        size_t n = strlen(line);
        if (line[n - 1] != '\n' && n < sizeof line - 1) {
            // A line still being written: read it whole next time.
            fseek(s_openal_log, at, SEEK_SET);
            break;
        }
        kora_log("%s", line);
    }
    clearerr(s_openal_log);
}
