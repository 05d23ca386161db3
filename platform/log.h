// The program's one diagnostic log, and the last reported error.
#pragma once
#include <cstdarg>
#include <cstdio>
#include <string>

// The open log file; NULL when there is none.
extern FILE *g_kora_log_file;
// Set by the first kora_log call: the log is set up once per run.
extern int g_kora_log_started;
// The last text given to kora_error (the caller's pointer, not a copy).
extern const char *g_kora_last_error;

// Writes one entry: a time-stamp prefix, then the formatted text, in one write.
// The first call of the run chooses the log file. Start-up names it with the
// control line, the path passed as an argument, never inside the format:
//     kora_log("KORA_LOGFILE=%s%s", folder, "lastlog.txt");
// The environment variable "KORA_LOGFILE" overrides that path. A leading ">>"
// appends, a leading ">" (or none) truncates.
void kora_log(const char *format, ...) __attribute__((format(printf, 1, 2)));
void kora_vlog(const char *format, va_list ap) __attribute__((format(printf, 1, 0)));

// The formatted text, however long.
std::string kora_vformat(const char *format, va_list ap) __attribute__((format(printf, 1, 0)));

// Logs "Error: <text>\n" and remembers the text as the last error.
void kora_error(const char *text);
// The last error text; "Unknown" before any.
const char *kora_last_error();
// Closes the log file (run at exit once the file is open).
void kora_log_close();
