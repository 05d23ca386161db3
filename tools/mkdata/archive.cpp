// ".saf" archives, gzip members and the marker archive of the default data set.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <zlib.h>

#include "tools/mkdata/mkdata.h"

static void make_parent_folders(const std::string &path)
{
    for (size_t i = path.find('/', 1); i != std::string::npos; i = path.find('/', i + 1))
        mkdir(path.substr(0, i).c_str(), 0755);
}

int mkdata_write_file(const std::string &path, const std::string &bytes)
{
    make_parent_folders(path);
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) {
        fprintf(stderr, "mkdata: can't create %s: %s\n", path.c_str(), strerror(errno));
        return 0;
    }
    int ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = (fclose(f) == 0) && ok;
    if (!ok)
        fprintf(stderr, "mkdata: can't write %s\n", path.c_str());
    return ok;
}

std::string mkdata_archive_bytes(const std::vector<MkdataMember> &members)
{
    std::string index, data;
    for (const MkdataMember &m : members) {
        index += std::to_string(m.bytes.size()) + " " + m.name + "\n";
        data += m.bytes;
    }
    return index + "-\n" + data;
}

int mkdata_write_archive(const std::string &path, const std::vector<MkdataMember> &members)
{
    return mkdata_write_file(path, mkdata_archive_bytes(members));
}

std::string mkdata_gzip(const std::string &bytes)
{
    z_stream z;
    memset(&z, 0, sizeof z);
    // Window bits 15 + 16: a gzip wrapper with no time stamp and no name.
    if (deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::string();
    std::string out(deflateBound(&z, bytes.size()) + 32, '\0');
    z.next_in = (Bytef *)bytes.data();
    z.avail_in = (uInt)bytes.size();
    z.next_out = (Bytef *)&out[0];
    z.avail_out = (uInt)out.size();
    int r = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return r == Z_STREAM_END ? out : std::string();
}

// Its digest is built into the program (PATH_MARKER_DIGEST): changing a byte
// here means changing that digest too.
int mkdata_write_marker(const std::string &out)
{
    std::vector<MkdataMember> members = {
        {"vendril.txt", "Vendril default data set 1\n"},
    };
    return mkdata_write_archive(out + "/zzzz.saf", members);
}
