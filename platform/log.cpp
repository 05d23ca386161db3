#include "platform/log.h"

#include "platform/clock.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

FILE *g_kora_log_file = nullptr;
int g_kora_log_started = 0;
const char *g_kora_last_error = "Unknown";

static const char LOG_CONTROL[] = "KORA_LOGFILE=";
static const size_t LOG_CONTROL_LEN = sizeof LOG_CONTROL - 1;

static std::once_flag s_log_once;

// Formats into a buffer that grows to fit: some logged texts are many kilobytes.
std::string kora_vformat(const char *format, va_list ap)
{
    char small[512];
    va_list copy;
    va_copy(copy, ap);
    int n = vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0)
        return std::string();
    if ((size_t)n < sizeof small)
        return std::string(small, n);
    std::string text((size_t)n + 1, '\0');
    va_copy(copy, ap);
    vsnprintf(text.data(), text.size(), format, copy);
    va_end(copy);
    text.resize(n);
    return text;
}

// One entry is one write of the prefix and the text together, so entries from
// several threads never interleave.
static void log_write(const std::string &text)
{
    FILE *f = g_kora_log_file;
    if (!f)
        return;
    int s, u;
    kora_time_now(&s, &u);
    char prefix[64];
    int n = snprintf(prefix, sizeof prefix, "[%d:%02d:%02d.%02d] ", s / 3600,
                     (s / 60) % 60, s % 60, u / 10000);
    std::string entry;
    entry.reserve(n + text.size());
    entry.append(prefix, n);
    entry += text;
    fwrite(entry.data(), 1, entry.size(), f);
    fflush(f);
}

static void log_open(const char *path)
{
    const char *mode = "wb";
    if (!strncmp(path, ">>", 2)) {
        path += 2;
        mode = "ab";
    } else if (path[0] == '>') {
        path += 1;
    }
    FILE *f = fopen(path, mode);
    if (!f)
        return;
    // Unbuffered: each fwrite reaches the file as one write.
    setvbuf(f, nullptr, _IONBF, 0);
    g_kora_log_file = f;
    atexit(kora_log_close);
    g_kora_log_started = 1;
    log_write("Logfile \"" + std::string(path) + "\" opened\n");
    log_write("KORA 0.31\n");
}

// Chooses the log file on the first call. Returns 1 when this first message
// was the control line, which is not logged.
static int log_setup(const char *format, va_list ap)
{
    const char *env = getenv("KORA_LOGFILE");
    int control = !strncmp(format, LOG_CONTROL, LOG_CONTROL_LEN);
    if (env) {
        log_open(env);
    } else if (control) {
        // The path is taken from the formatted text: it came in as an argument
        // and is never itself used as a format.
        std::string text = kora_vformat(format, ap);
        if (text.size() >= LOG_CONTROL_LEN)
            log_open(text.c_str() + LOG_CONTROL_LEN);
    }
    g_kora_log_started = 1;
    return control;
}

void kora_vlog(const char *format, va_list ap)
{
    int swallow = 0;
    std::call_once(s_log_once, [&] {
        va_list copy;
        va_copy(copy, ap);
        swallow = log_setup(format, copy);
        va_end(copy);
    });
    if (swallow || !g_kora_log_file)
        return;
    log_write(kora_vformat(format, ap));
}

void kora_log(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    kora_vlog(format, ap);
    va_end(ap);
}

void kora_error(const char *text)
{
    if (!text)
        text = "Unknown";
    kora_log("Error: %s\n", text);
    g_kora_last_error = text;
}

const char *kora_last_error()
{
    return g_kora_last_error;
}

void kora_log_close()
{
    FILE *f = g_kora_log_file;
    g_kora_log_file = nullptr;
    if (f)
        fclose(f);
}
