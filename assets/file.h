// Data-file streams: the one file handle above the platform layer. A stream
// reads a loose file, a ".saf" archive member or a gzip file or member (inflated
// on the fly), with one byte of look-ahead for the scanner; writes go straight
// to a loose file.
#pragma once

#include <cstdio>

struct FileGzip;

struct DataStream {
    FILE *file;
    long long base;  // offset of the stream's first byte in the file
    int limit;       // bytes the stream may deliver
    int position;    // bytes delivered so far (inflated bytes for gzip)
    int pushback;    // one pushed-back byte, -1 when none
    int gzip;        // 1 when the stream inflates
    FileGzip *gz;    // the inflate state of a gzip stream
    int writing;     // opened with a write mode
    int failed;      // a write or flush failed; file_close reports it
    char *commit_path; // safe write: the target the temporary replaces on close
    char *temp_path;   // safe write: the temporary beside it
};

constexpr int FILE_LIMIT_WHOLE = 2147483647;

// Opens a name ("@" name: data folders, then the catalogue; else a plain path)
// with an fopen-style mode, optionally preceded by "~" (numbered backup first).
// NULL on failure, without a message.
DataStream *file_open(const char *name, const char *mode);

// The safe write every saved file goes through: like file_open with a write
// mode ("w", "wb", optionally "~w"), but the bytes go to a temporary beside the
// target, which file_close renames into place only when every write, the flush
// and the close succeeded. On failure the old file stays whole. The temporary
// is the target's path followed by FILE_TEMP_SUFFIX, locked while the save
// runs: a target has at most one, and one left by a killed save is reused.
// NULL too while another save of the same target is under way.
DataStream *file_open_atomic(const char *name, const char *mode);

constexpr char FILE_TEMP_SUFFIX[] = ".vdtmp";

// Removes a safe write's temporary unless a running save holds it; 1 when
// removed. The catalogue calls it for those it meets in the per-user folder,
// so each start clears what killed saves left.
int file_remove_stale_temp(const char *path);

// A whole file saved through the safe write: 1 when every byte is in place;
// 0 when it could not be created, written or put in place (the old file is
// kept). Without a message: the caller says what was not saved.
int file_save(const char *name, const char *mode, const void *data, int n);

// Closes and frees the stream (NULL is ignored). 1 on success; 0 when a write,
// the flush or the close failed, or a safe write could not be put in place.
int file_close(DataStream *s);

// Closes and frees the stream; a safe write is thrown away, the old file kept.
void file_discard(DataStream *s);

// Resolves a name and opens it into a stream record; 1 on success. Used by
// file_open; "@" names must pass path_name_is_safe.
int file_open_name(DataStream *s, const char *name, const char *mode);

// Opens a plain path into a stream record; only regular files open; 1 on success.
int file_open_path(DataStream *s, const char *path, const char *mode);

// fopen that opens only regular files (never a folder, device or fifo, and
// never blocks on one). Modes as fopen's; NULL on failure.
FILE *file_open_regular(const char *path, const char *mode);

// Reading. file_getc: 0..255 or -1 at the end. file_gets: at most n - 1 bytes,
// through a line feed (kept), zero-terminated; NULL when nothing was read.
// file_read: up to n bytes, never past the limit; the count read.
int file_getc(DataStream *s);
char *file_gets(DataStream *s, char *buffer, int n);
int file_read(DataStream *s, void *buffer, int n);

// Writing: straight to the file; the position does not move. A failure is
// remembered and reported again by file_close.
int file_putc(DataStream *s, int byte);          // 1 on success
int file_puts(DataStream *s, const char *text);  // 1 on success; no line feed added
int file_write(DataStream *s, const void *data, int n); // bytes written
int file_printf(DataStream *s, const char *format, ...)
    __attribute__((format(printf, 2, 3)));       // bytes written, -1 on failure
int file_flush(DataStream *s);                   // 1 on success

// Moves a plain stream to a position below its limit; drops the pushed-back
// byte. 0 for a gzip stream or a position at or past the limit.
int file_seek(DataStream *s, int position);

// The gzip reader: file_gz_open parses the header at the file's current place
// (1 when good); file_gz_read returns up to n inflated bytes.
int file_gz_open(DataStream *s);
int file_gz_read(DataStream *s, void *buffer, int n);
void file_gz_close(DataStream *s);

// Renames a file; an "@" name is taken in the per-user folder. Never replaces
// an existing file. 1 on success.
int file_rename(const char *from, const char *to);

// Moves the file `from` to the first free numbered backup name of `target`
// ("target.~N~", as the "~" modes make); names as for file_rename. 1 on
// success.
int file_rename_to_backup(const char *from, const char *target);

// Removes a file; an "@" name is taken in the per-user folder. 1 on success.
int file_remove(const char *name);

// Makes `copy` hold what the regular file `name` holds while `name` stays in
// place (a hard link, else a byte copy); never replaces an existing `copy`.
// Names as for file_rename. 1 on success.
int file_keep_copy(const char *name, const char *copy);
// Puts the regular file `from` in place of `to` in one step, replacing it.
// Names as for file_rename. 1 on success.
int file_replace(const char *from, const char *to);
