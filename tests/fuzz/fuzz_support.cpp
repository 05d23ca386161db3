#include "tests/fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "assets/file.h"
#include "assets/path.h"

namespace fs = std::filesystem;

// A corpus folder holding this file was filled by fuzz_init and may be emptied.
static const char CORPUS_MARK[] = ".vd-seed-corpus";

static std::string s_root, s_home, s_data;

static void remove_root()
{
    std::error_code ec;
    if (!s_root.empty())
        fs::remove_all(s_root, ec);
}

const std::string &fuzz_home()
{
    return s_home;
}

const std::string &fuzz_data()
{
    return s_data;
}

std::string fuzz_generated_data()
{
    return VD_FUZZ_DATA_DIR;
}

int fuzz_write_file(const std::string &path, const void *data, size_t size)
{
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    int ok = fwrite(data, 1, size, f) == size;
    return (fclose(f) == 0) && ok;
}

int fuzz_write_file(const std::string &path, const std::string &bytes)
{
    return fuzz_write_file(path, bytes.data(), bytes.size());
}

int fuzz_write_input(const char *name, const uint8_t *data, size_t size)
{
    if (name[0] != '@')
        abort(); // inputs go in the per-user folder
    return fuzz_write_file(s_home + (name + 1), data, size);
}

DataStream *fuzz_open(const char *name)
{
    DataStream *s = file_open(name, "rb");
    if (!s)
        abort();
    return s;
}

std::string fuzz_read_file(const std::string &path)
{
    std::string out;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return out;
    char block[65536];
    size_t n;
    while ((n = fread(block, 1, sizeof block, f)) > 0)
        out.append(block, n);
    fclose(f);
    return out;
}

std::string fuzz_generated_lines(const std::string &name, int lines)
{
    std::string all = fuzz_read_file(fuzz_generated_data() + "/" + name);
    size_t end = 0;
    for (int i = 0; i < lines; i++) {
        size_t line_feed = all.find('\n', end);
        if (line_feed == std::string::npos)
            return all;
        end = line_feed + 1;
    }
    return all.substr(0, end);
}

long long fuzz_drain_file(const std::string &name)
{
    DataStream *s = file_open(name.c_str(), "rb");
    if (!s)
        return -1;
    // Counted by the stream's position: a line may hold zero bytes.
    long long start = s->position - (s->pushback >= 0 ? 1 : 0);
    char buffer[700];
    for (int turn = 0;; turn++) {
        if (turn % 3 == 0) {
            file_getc(s);
        } else if (turn % 3 == 1) {
            file_gets(s, buffer, (int)sizeof buffer);
        } else if (file_read(s, buffer, (int)sizeof buffer) <= 0) {
            break;
        }
    }
    long long delivered = s->position - (s->pushback >= 0 ? 1 : 0) - start;
    file_close(s);
    return delivered;
}

// A header number as the image readers scan it: blanks and "#" comment lines
// first, then a 32-bit "%d" that wraps as theirs does; -1 when there is none.
static long long header_number(const uint8_t *data, size_t size, size_t *p)
{
    for (;;) {
        while (*p < size && data[*p] && strchr(" \t\n\v\f\r", data[*p]))
            (*p)++;
        if (*p >= size || data[*p] != '#')
            break;
        while (*p < size && data[*p] != '\n')
            (*p)++;
    }
    int negative = *p < size && data[*p] == '-';
    if (*p < size && (data[*p] == '+' || data[*p] == '-'))
        (*p)++;
    unsigned v = 0;
    int digits = 0;
    for (; *p < size && data[*p] >= '0' && data[*p] <= '9'; (*p)++, digits++)
        v = v * 10u + (unsigned)(data[*p] - '0');
    if (!digits)
        return -1;
    return (int)(negative ? 0u - v : v);
}

int fuzz_declares_huge_image(const uint8_t *data, size_t size, long long max_pixels)
{
    for (size_t i = 0; i + 1 < size; i++) {
        if ((data[i] != 'P' && data[i] != 'Z') || !data[i + 1] || !strchr("23567", data[i + 1]))
            continue;
        // The rest of the magic token may hide the start of the width: every
        // place a little way on may be where the numbers begin.
        for (size_t start = i + 2; start < i + 18 && start < size; start++) {
            size_t p = start;
            long long w = header_number(data, size, &p), h = header_number(data, size, &p);
            if (w > 0 && h > 0 && w * h > max_pixels)
                return 1;
        }
    }
    return 0;
}

// The corpus folder named on the command line (the first argument that is no
// flag), emptied and seeded when it is ours to fill.
static void write_seeds(int argc, char **argv, FuzzSeeds seeds)
{
    if (!seeds)
        return;
    const char *corpus = nullptr;
    for (int i = 1; i < argc && !corpus; i++)
        if (argv[i][0] != '-')
            corpus = argv[i];
    if (!corpus)
        return;
    std::error_code ec;
    fs::path dir(corpus);
    if (fs::exists(dir, ec)) {
        if (!fs::is_directory(dir, ec))
            return; // a single input to run again: leave it alone
        if (!fs::is_empty(dir, ec) && !fs::exists(dir / CORPUS_MARK, ec))
            return; // someone's own corpus
        for (const auto &entry : fs::directory_iterator(dir, ec))
            if (entry.is_regular_file(ec))
                fs::remove(entry.path(), ec);
    }
    fs::create_directories(dir, ec);
    fuzz_write_file((dir / CORPUS_MARK).string(), "", 0);
    std::vector<std::string> made = seeds();
    for (size_t i = 0; i < made.size(); i++) {
        char name[32];
        snprintf(name, sizeof name, "seed-%03zu", i);
        fuzz_write_file((dir / name).string(), made[i]);
    }
}

void fuzz_init(int *argc, char ***argv, FuzzSeeds seeds, const std::string &data_folder)
{
    std::string pattern = (fs::temp_directory_path() / "vd-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        perror("mkdtemp");
        exit(1);
    }
    s_root = pattern;
    atexit(remove_root);
    s_home = s_root + "/xdg/Vendril/";
    s_data = data_folder.empty() ? s_root + "/data/" : data_folder + "/";
    std::error_code ec;
    fs::create_directories(s_home, ec);
    fs::create_directories(s_data, ec);
    fs::create_directories(s_root + "/nobin", ec);
    setenv("XDG_DATA_HOME", (s_root + "/xdg").c_str(), 1);
    setenv("VD_HOME", s_data.c_str(), 1);
    setenv("PATH", (s_root + "/nobin").c_str(), 1);
    unsetenv("KORA_LOGFILE");
    path_reset();
    write_seeds(*argc, *argv, seeds);
}
