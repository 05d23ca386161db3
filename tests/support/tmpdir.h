// A temporary folder made for one test and removed with everything in it after.
#pragma once
#include <string>

struct TmpDir {
    std::string path;
    TmpDir();
    ~TmpDir();
    TmpDir(const TmpDir &) = delete;
    TmpDir &operator=(const TmpDir &) = delete;
    // Full path of a name inside the folder.
    std::string at(const std::string &name) const { return path + "/" + name; }
};

// Writes bytes to a file, making the folders on the way; returns 1 on success.
int tmp_write_file(const std::string &path, const void *data, size_t n);
int tmp_write_text(const std::string &path, const std::string &text);
// Reads a whole file; the empty string when it cannot be read.
std::string tmp_read_file(const std::string &path);
int tmp_file_exists(const std::string &path);
