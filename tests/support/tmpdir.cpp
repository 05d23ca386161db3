/*
 * Makes a uniquely named folder for each TmpDir, deletes it with the object, and moves whole files
 * in and out in binary, so bytes stay as given.
 */
#include "tests/support/tmpdir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

TmpDir::TmpDir()
{
    char tmpl[] = "/tmp/vdtest.XXXXXX";
    char *p = mkdtemp(tmpl);
    // The shared /tmp is the fallback when mkdtemp fails; the destructor knows it by name and must
    // not delete it.
    path = p ? p : "/tmp";
}

TmpDir::~TmpDir()
{
    if (path != "/tmp") {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
}

int tmp_write_file(const std::string &path, const void *data, size_t n)
{
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    size_t w = n ? fwrite(data, 1, n, f) : 0;
    // fclose comes first, so the file is closed even after a short write, and a failed flush
    // counts as failure.
    return fclose(f) == 0 && w == n;
}

int tmp_write_text(const std::string &path, const std::string &text)
{
    return tmp_write_file(path, text.data(), text.size());
}

std::string tmp_read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

int tmp_file_exists(const std::string &path)
{
    return std::filesystem::exists(path);
}
