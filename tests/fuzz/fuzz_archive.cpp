// ".saf" archives: the input is an archive in the data folder; the catalogue
// is built from it afresh and every name it lists is opened and read whole.
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>

#include "assets/catalog.h"
#include "assets/path.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/gzip_fixture.h"

static std::string archive(const std::vector<std::pair<std::string, std::string>> &members)
{
    std::string index, bytes;
    for (const auto &m : members) {
        index += std::to_string(m.second.size()) + " " + m.first + "\n";
        bytes += m.second;
    }
    return index + "-\n" + bytes;
}

static std::vector<std::string> seeds()
{
    std::string marker = fuzz_read_file(fuzz_generated_data() + "/zzzz.saf");
    return {
        marker,
        archive({{"a.txt", "hello\n"}, {"sub//b.txt", "second member"}, {"", "nameless"}}),
        archive({{"track/lighting.gz",
                  fixture_gz_deflate("sun_vector [1 2 3]\nfog [1 1 1] 0.01\n")},
                 {"TRACK/Lighting", "shadowed by the first?"}}),
        archive({{"c", ""}, {"d", "x"}}) + "trailing bytes past the last member",
        "12 short\n-\nabc",
    };
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz_init(argc, argv, seeds);
    return 0;
}

static long long file_size(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 ? (long long)st.st_size : -1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!fuzz_write_file(fuzz_data() + "in.saf", data, size))
        return 0;
    path_reset(); // the catalogue reads the new index
    const char *const *names = catalog_names();
    for (int i = 0; names[i]; i++) {
        std::string name = names[i];
        int gzip = -1;
        const CatalogEntry *e = catalog_find(name.c_str(), &gzip);
        // A listed name finds itself, or an earlier entry that is it plus ".gz"
        // in another case.
        if (!e || (gzip ? strcasecmp(e->name, (name + ".gz").c_str()) != 0
                        : strcasecmp(e->name, name.c_str()) != 0))
            abort();
        // No member reaches past the end of its archive.
        if (e->offset < 0 || e->size < 0 || e->offset + e->size > file_size(e->container))
            abort();
        long long expect = gzip ? -1 : e->size;
        long long got = fuzz_drain_file("@" + name);
        if (got < 0)
            continue; // names outside the data folders are refused
        // A loose file of that name (or with ".gz") opens before any catalogue
        // entry; a member read as it is delivers its stated size.
        int loose = 0;
        for (const std::string &folder : {fuzz_home(), fuzz_data()})
            loose |= file_size((folder + name).c_str()) >= 0 ||
                     file_size((folder + name + ".gz").c_str()) >= 0;
        if (!loose && expect >= 0 && got != expect)
            abort();
        // The name without ".gz" inflates the member.
        if (name.size() > 3 && name.compare(name.size() - 3, 3, ".gz") == 0)
            fuzz_drain_file("@" + name.substr(0, name.size() - 3));
    }
    return 0;
}
