// A full disk for tests: while a FileSizeLimit lives, writes that would grow a
// file past the given size fail (EFBIG) instead of killing the process.
#pragma once
#include <csignal>
#include <sys/resource.h>

struct FileSizeLimit {
    rlimit old;
    explicit FileSizeLimit(rlim_t bytes)
    {
        signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit lim = old;
        lim.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old); }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
};
