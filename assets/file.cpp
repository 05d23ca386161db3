// Data-file streams over loose files, archive members and gzip members.
#include "assets/file.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "assets/path.h"

// A "~w" mode counts as writing because it holds no 'r', and "r+" does too because of its '+'.
static int mode_is_read_only(const char *mode)
{
    return strchr(mode, 'r') && !strchr(mode, '+');
}

// open() flags and the fdopen() mode for an fopen-style mode.
static int mode_flags(const char *mode, char fd_mode[4])
{
    int plus = strchr(mode, '+') != NULL;
    int flags;
    char kind = mode[0];
    if (kind == 'r')
        flags = plus ? O_RDWR : O_RDONLY;
    else if (kind == 'w')
        flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
    else if (kind == 'a')
        flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
    else
        return -1;
    // With O_EXCL an existing file makes the open fail; the "wbx" of make_numbered_backup asks for
    // the same from fopen.
    if (strchr(mode, 'x'))
        flags |= O_EXCL;
    // Only the kind and '+' go on to fdopen, so "wbx" becomes "w" and the longest result, such as
    // "r+" with its zero, takes three of the four bytes. Truncation and exclusive creation are
    // already settled by the open() flags.
    int n = 0;
    fd_mode[n++] = kind;
    if (plus)
        fd_mode[n++] = '+';
    fd_mode[n] = 0;
    return flags;
}

// Opens only regular files: a fifo, device or folder never opens (and a fifo
// never blocks the open).
FILE *file_open_regular(const char *path, const char *mode)
{
    char fd_mode[4];
    int flags = mode_flags(mode, fd_mode);
    if (flags < 0)
        return NULL;
    // O_NONBLOCK keeps the open from waiting for the other end of a fifo. The type is then checked
    // on the descriptor rather than the path, so the file checked is the file used even if the
    // name changes in between.
    int fd = open(path, flags | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
        return NULL;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return NULL;
    }
    // Non-blocking mode was wanted for the open alone; the stdio stream gets an ordinary blocking
    // descriptor.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE *f = fdopen(fd, fd_mode);
    if (!f)
        close(fd);
    return f;
}

static int file_exists_regular(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// The first free numbered backup name "path.~N~" into out (1040 bytes); 0
// when all are taken.
static int free_backup_name(const char *path, char *out)
{
    // Gaps are filled: with "a.~1~" and "a.~3~" present the result is "a.~2~", so the highest
    // number need not be the newest backup. lstat makes a dangling link count as taken, and an
    // error other than ENOENT does not count as free.
    for (int n = 1; n <= 9999; n++) {
        snprintf(out, 1040, "%s.~%d~", path, n);
        struct stat st;
        if (lstat(out, &st) != 0 && errno == ENOENT)
            return 1;
    }
    return 0;
}

// Copies the file at path to the first free "path.~N~".
static int make_numbered_backup(const char *path)
{
    FILE *in = file_open_regular(path, "rb");
    if (!in)
        return 1; // nothing to keep
    char backup[1040];
    // The 'x' covers the time between the probe and the creation: a name taken meanwhile fails the
    // backup instead of being overwritten.
    FILE *out = free_backup_name(path, backup) ? fopen(backup, "wbx") : NULL;
    if (!out) {
        fclose(in);
        return 0;
    }
    // Being static, the block stays off the stack but is shared by all calls, so two backups must
    // not run at once.
    static char block[65536];
    int ok = 1;
    size_t n;
    while (ok && (n = fread(block, 1, sizeof block, in)) > 0)
        ok = fwrite(block, 1, n, out) == n;
    if (ferror(in))
        ok = 0;
    fclose(in);
    // Buffered bytes may reach the disk only here, so a failing close fails the backup as well.
    if (fclose(out) != 0)
        ok = 0;
    return ok;
}

// Zeroing alone is not enough: a pushback of 0 would be a valid byte, which file_getc would
// deliver first.
static void stream_clear(DataStream *s)
{
    memset(s, 0, sizeof *s);
    s->limit = FILE_LIMIT_WHOLE;
    s->pushback = -1;
}

// A gzip stream starts behind its header; one that does not parse closes the file.
static int stream_start(DataStream *s)
{
    if (!s->gzip || file_gz_open(s))
        return 1;
    fclose(s->file);
    s->file = NULL;
    return 0;
}

int file_open_path(DataStream *s, const char *path, const char *mode)
{
    stream_clear(s);
    int read_only = mode_is_read_only(mode);
    if (!read_only && strlen(path) < 1024)
        path_make_folders(path);
    if (mode[0] == '~') {
        mode++;
        // The limit leaves room for the longest suffix: 1000 bytes, 7 for ".~9999~" and the zero
        // make 1008 of the 1040. The backup has to come before the open below, because "w" empties
        // the file.
        if (strlen(path) > 1000 || !make_numbered_backup(path))
            return 0;
    }
    s->file = file_open_regular(path, mode);
    // Only reads fall back to the compressed neighbour. The longest path accepted is 1020 bytes,
    // which with ".gz" and the zero fills the buffer exactly.
    if (!s->file && read_only && strlen(path) + 3 < 1024) {
        char gz[1024];
        snprintf(gz, sizeof gz, "%s.gz", path);
        s->file = file_open_regular(gz, mode);
        s->gzip = s->file != NULL;
    }
    if (!s->file)
        return 0;
    s->writing = !read_only;
    return stream_start(s);
}

// An "@" read tries the data folders on disk first, lowest index first, and so also finds files
// saved after the catalogue was built. Only then does catalog_find look for an archive member or a
// name that differs in case.
int file_open_name(DataStream *s, const char *name, const char *mode)
{
    stream_clear(s);
    catalog_build();
    if (name[0] != '@')
        return file_open_path(s, name, mode);
    if (!path_name_is_safe(name))
        return 0;
    int read_only = mode_is_read_only(mode);
    // Writes land in the per-user folder only, never in the shipped data.
    int folders = read_only ? g_data_folder_count : 1;
    // Index 0 is the per-user folder only when there is one. Without it the count drops to 0, the
    // loop is skipped and the write fails.
    if (!read_only && !path_home_folder())
        folders = 0;
    for (int i = 0; i < folders; i++) {
        char *path = path_in_folder(i, name);
        int ok = path && file_open_path(s, path, mode);
        free(path);
        if (ok)
            return 1;
    }
    if (!read_only)
        return 0;
    int gzip = 0;
    const CatalogEntry *e = catalog_find(name + 1, &gzip);
    if (!e)
        return 0;
    // The failed tries above used the same record, so their traces are cleared before it describes
    // a catalogue entry.
    stream_clear(s);
    s->file = file_open_regular(e->container, "rb");
    if (!s->file)
        return 0;
    if (fseeko(s->file, e->offset, SEEK_SET) != 0) {
        fclose(s->file);
        s->file = NULL;
        return 0;
    }
    // Archive members lie back to back in one file: base marks where this one starts and limit
    // keeps reads out of the next. The size is capped because limit is an int.
    s->base = e->offset;
    s->limit = e->size < FILE_LIMIT_WHOLE ? (int)e->size : FILE_LIMIT_WHOLE;
    s->gzip = gzip;
    return stream_start(s);
}

DataStream *file_open(const char *name, const char *mode)
{
    if (!name || !mode)
        return NULL;
    DataStream *s = (DataStream *)malloc(sizeof *s);
    if (!s)
        return NULL;
    if (!file_open_name(s, name, mode)) {
        free(s);
        return NULL;
    }
    return s;
}

// The target path of a name: "@" names in the per-user folder only.
static char *target_path(const char *name)
{
    if (name[0] != '@')
        return strdup(name);
    if (!path_home_folder())
        return NULL;
    return path_in_folder(0, name);
}

// Opens (or reuses) the temporary and locks it for this save; a lock taken
// by a running save fails the open. Never follows a link or opens a fifo.
static FILE *open_temp(const char *temp)
{
    // There is no O_TRUNC here: it would wipe the bytes of a running save before the lock could
    // refuse this one. ftruncate empties a leftover only once the lock is held.
    int fd = open(temp, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0)
        return NULL;
    struct stat st;
    FILE *f = NULL;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ftruncate(fd, 0) == 0) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        // A reused temporary may carry other permissions and the umask may have trimmed a new one.
        // The rename carries these bits over to the saved file.
        fchmod(fd, 0644);
        f = fdopen(fd, "w");
    }
    if (!f)
        close(fd);
    return f;
}

DataStream *file_open_atomic(const char *name, const char *mode)
{
    if (!name || !mode)
        return NULL;
    // The flag doubles as the number of characters to skip: "~wb" gives 1 and the open mode "wb".
    int backup = mode[0] == '~';
    const char *open_mode = mode + backup;
    if (open_mode[0] != 'w' || strchr(open_mode, '+'))
        return NULL;
    char *target = target_path(name);
    if (!target)
        return NULL;
    size_t n = strlen(target);
    // sizeof counts the suffix's zero too: a 10-byte target needs 10 + 7 = 17 bytes.
    size_t temp_size = n + sizeof FILE_TEMP_SUFFIX;
    char *temp = (char *)malloc(temp_size);
    DataStream *s = (DataStream *)malloc(sizeof *s);
    // Each jump to fail happens with no stream file open, so freeing the three blocks is enough;
    // free accepts those that are NULL.
    if (!temp || !s || n >= 1024)
        goto fail;
    stream_clear(s);
    path_make_folders(target);
    if (backup && !make_numbered_backup(target))
        goto fail;
    snprintf(temp, temp_size, "%s%s", target, FILE_TEMP_SUFFIX);
    s->file = open_temp(temp);
    if (!s->file)
        goto fail;
    s->writing = 1;
    // The stream now owns both strings, and stream_finish frees them. A set temp_path is also what
    // marks it as a safe write there.
    s->commit_path = target;
    s->temp_path = temp;
    return s;
fail:
    free(target);
    free(temp);
    free(s);
    return NULL;
}

int file_remove_stale_temp(const char *path)
{
    int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return 0;
    // The lock is free only when no save holds the file: its writer is gone.
    int ok = flock(fd, LOCK_EX | LOCK_NB) == 0 && unlink(path) == 0;
    close(fd);
    return ok;
}

// Shared end of file_close and file_discard. An earlier failed write starts ok at 0, and each
// later step can only lower it. The fsync comes before the rename so that the target's name never
// moves to bytes the disk has not yet accepted. A temporary that is not renamed into place is
// unlinked.
static int stream_finish(DataStream *s, int commit)
{
    int ok = !s->failed;
    if (s->gzip)
        file_gz_close(s);
    if (s->file) {
        if (s->writing && fflush(s->file) != 0)
            ok = 0;
        if (s->writing && ferror(s->file))
            ok = 0;
        if (s->temp_path && ok && commit && fsync(fileno(s->file)) != 0)
            ok = 0;
        if (fclose(s->file) != 0)
            ok = 0;
    }
    if (s->temp_path) {
        if (ok && commit && rename(s->temp_path, s->commit_path) != 0)
            ok = 0;
        if (!ok || !commit)
            unlink(s->temp_path);
    }
    free(s->temp_path);
    free(s->commit_path);
    free(s);
    return ok;
}

int file_close(DataStream *s)
{
    return s ? stream_finish(s, 1) : 1;
}

void file_discard(DataStream *s)
{
    if (s)
        stream_finish(s, 0);
}

int file_save(const char *name, const char *mode, const void *data, int n)
{
    DataStream *s = file_open_atomic(name, mode);
    if (!s)
        return 0;
    // An n of 0 saves an empty file, since file_write returns 0 as well. A negative n never equals
    // that 0, so the save is discarded.
    if (file_write(s, data, n) != n) {
        file_discard(s);
        return 0;
    }
    return file_close(s);
}

// One byte from the file or the inflater, -1 at the end of the stream.
static int stream_next_byte(DataStream *s)
{
    // The limit holds for gzip streams too: the position count never wraps.
    if (s->position >= s->limit)
        return -1;
    if (s->gzip) {
        unsigned char c;
        if (file_gz_read(s, &c, 1) != 1)
            return -1;
        s->position++;
        return c;
    }
    if (!s->file)
        return -1;
    // A stream belongs to one reader: the scanner's byte-by-byte reads need
    // not take the FILE's lock each time.
    int c = getc_unlocked(s->file);
    if (c == EOF)
        return -1;
    s->position++;
    return c;
}

int file_getc(DataStream *s)
{
    // A pushed-back byte goes out first, without moving position and even when the limit is
    // already reached.
    if (s->pushback >= 0) {
        int c = s->pushback;
        s->pushback = -1;
        return c;
    }
    return stream_next_byte(s);
}

char *file_gets(DataStream *s, char *buffer, int n)
{
    if (n <= 0)
        return NULL;
    int got = 0;
    // A long line is split over several calls: with n = 4, "abcdef" and its line feed arrive as
    // "abc", "def" and the line feed alone. With n = 1 nothing is consumed and the result is NULL.
    while (got < n - 1) {
        int c = file_getc(s);
        if (c < 0)
            break;
        buffer[got++] = (char)c;
        if (c == '\n')
            break;
    }
    buffer[got] = 0;
    return got ? buffer : NULL;
}

int file_read(DataStream *s, void *buffer, int n)
{
    unsigned char *out = (unsigned char *)buffer;
    int got = 0;
    if (n <= 0)
        return 0;
    if (s->pushback >= 0) {
        out[got++] = (unsigned char)s->pushback;
        s->pushback = -1;
    }
    // The pushed-back byte counts towards n but not towards the limit. With n = 10, a byte pushed
    // back, position 98 and limit 100, want falls from 9 to 2 and at most 3 bytes are returned.
    int want = n - got;
    if (want > s->limit - s->position)
        want = s->limit - s->position;
    if (want <= 0)
        return got;
    if (s->gzip) {
        int r = file_gz_read(s, out + got, want);
        s->position += r;
        return got + r;
    }
    if (!s->file)
        return got;
    int r = (int)fread(out + got, 1, (size_t)want, s->file);
    s->position += r;
    return got + r;
}

static int stream_can_write(DataStream *s)
{
    return s->file && s->writing;
}

int file_putc(DataStream *s, int byte)
{
    // The failed mark is never cleared by later successful writes, so a caller may ignore single
    // results and check file_close alone.
    if (!stream_can_write(s) || putc(byte, s->file) == EOF) {
        s->failed = 1;
        return 0;
    }
    return 1;
}

int file_puts(DataStream *s, const char *text)
{
    if (!stream_can_write(s) || fputs(text, s->file) == EOF) {
        s->failed = 1;
        return 0;
    }
    return 1;
}

int file_write(DataStream *s, const void *data, int n)
{
    // Nothing to write is not a failure: the stream is not marked, even when it cannot be written.
    if (n <= 0)
        return 0;
    if (!stream_can_write(s)) {
        s->failed = 1;
        return 0;
    }
    int w = (int)fwrite(data, 1, (size_t)n, s->file);
    if (w != n)
        s->failed = 1;
    return w;
}

int file_printf(DataStream *s, const char *format, ...)
{
    if (!stream_can_write(s)) {
        s->failed = 1;
        return -1;
    }
    va_list ap;
    va_start(ap, format);
    int r = vfprintf(s->file, format, ap);
    va_end(ap);
    if (r < 0)
        s->failed = 1;
    return r;
}

int file_flush(DataStream *s)
{
    if (!s->file || !s->writing)
        return 1;
    if (fflush(s->file) != 0) {
        s->failed = 1;
        return 0;
    }
    return 1;
}

int file_seek(DataStream *s, int position)
{
    // A loose file has FILE_LIMIT_WHOLE as its limit, so a seek beyond its real end succeeds and
    // the next read finds the end.
    if (s->gzip || !s->file || position < 0 || position >= s->limit)
        return 0;
    if (fseeko(s->file, s->base + position, SEEK_SET) != 0)
        return 0;
    // The held byte belongs to the old place and would otherwise be delivered before the bytes at
    // the new one.
    s->pushback = -1;
    s->position = position;
    return 1;
}

// The file path of a name for renaming and removing: "@" names in the
// per-user folder only.
static char *name_path(const char *name)
{
    if (!name)
        return NULL;
    if (name[0] == '@')
        return target_path(name);
    if (strlen(name) > PATH_NAME_LIMIT)
        return NULL;
    return strdup(name);
}

int file_rename(const char *from, const char *to)
{
    char *a = name_path(from);
    char *b = name_path(to);
    // Plain rename would replace an existing target.
    int ok = a && b && file_exists_regular(a);
    if (ok && renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_NOREPLACE) != 0) {
        // Folders that cannot rename without replacing: link, then unlink.
        ok = (errno == EINVAL || errno == ENOSYS) && link(a, b) == 0;
        if (ok && unlink(a) != 0) {
            unlink(b);
            ok = 0;
        }
    }
    free(a);
    free(b);
    return ok;
}

int file_rename_to_backup(const char *from, const char *target)
{
    char *t = name_path(target);
    int ok = 0;
    char backup[1040];
    // The backup name is built from the resolved path. If another file takes it after the probe,
    // file_rename fails rather than replacing it.
    if (t && strlen(t) <= 1000)
        ok = free_backup_name(t, backup) && file_rename(from, backup);
    free(t);
    return ok;
}

// A byte copy for folders without hard links; the copy is whole or absent.
static int copy_bytes(const char *from, const char *to)
{
    int in = open(from, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return 0;
    int out = open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    int ok = out >= 0;
    char buffer[65536];
    ssize_t n;
    while (ok && (n = read(in, buffer, sizeof buffer)) != 0) {
        // A read error gives -1 and a short write gives less than n; both end the copy as failed,
        // while a read of 0 is the normal end.
        ok = n > 0 && write(out, buffer, (size_t)n) == n;
    }
    ok = ok && fsync(out) == 0;
    if (out >= 0 && close(out) != 0)
        ok = 0;
    close(in);
    // A valid out means that this call created the file, because of O_EXCL. A file that was there
    // before is therefore never unlinked.
    if (!ok && out >= 0)
        unlink(to);
    return ok;
}

int file_keep_copy(const char *name, const char *copy)
{
    char *a = name_path(name);
    char *b = name_path(copy);
    int ok = a && b && file_exists_regular(a);
    // The two names share one file after a link. A later safe write renames a new file over name
    // and leaves copy with the old bytes. An existing copy stops here, without trying the byte
    // copy.
    if (ok && link(a, b) != 0)
        ok = errno != EEXIST && copy_bytes(a, b);
    free(a);
    free(b);
    return ok;
}

int file_replace(const char *from, const char *to)
{
    char *a = name_path(from);
    char *b = name_path(to);
    // rename works only within one filesystem, and there is no copying fallback here, so elsewhere
    // the call fails and both files stay as they were.
    int ok = a && b && file_exists_regular(a) && rename(a, b) == 0;
    free(a);
    free(b);
    return ok;
}

int file_remove(const char *name)
{
    char *path = name_path(name);
    // unlink takes away the name itself: a symbolic link goes while its target stays.
    int ok = path && unlink(path) == 0;
    free(path);
    return ok;
}
