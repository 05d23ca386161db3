// mkdata: writes the default data set into one folder, byte for byte the same on every run.
#include <cstdio>
#include <string>
#include <sys/stat.h>

#include "tools/mkdata/mkdata.h"

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: mkdata <output folder>\n");
        return 2;
    }
    std::string out = argv[1];
    mkdir(out.c_str(), 0755);
    // One writer per part of the set; each returns 0 on failure after saying why.
    int ok = 1;
    ok = mkdata_write_marker(out) && ok;
    ok = mkdata_write_images(out) && ok;
    ok = mkdata_write_fonts(out) && ok;
    ok = mkdata_write_hud(out) && ok;
    ok = mkdata_write_models(out) && ok;
    ok = mkdata_write_track(out) && ok;
    ok = mkdata_write_track_objects(out) && ok;
    ok = mkdata_write_bikes(out) && ok;
    ok = mkdata_write_sounds(out) && ok;
    ok = mkdata_write_series(out) && ok;
    return ok ? 0 : 1;
}
