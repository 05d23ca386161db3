// The config file: the input is "@config" in the per-user folder, read over the
// built-in defaults. What was read is written back and read again: the second
// writing must equal the first, or a saved setting would drift on every start.
#include <cstdlib>

#include "game/config.h"
#include "tests/fuzz/fuzz_support.h"

static std::string config_path()
{
    return fuzz_home() + "config";
}

// The file the settings write now; "" when writing failed.
static std::string written()
{
    if (!config_write())
        return std::string();
    return fuzz_read_file(config_path());
}

static std::vector<std::string> seeds()
{
    config_reset_defaults();
    std::string defaults = written();
    return {
        defaults,
        "xres=1024\r\nyres=768\nbike=crf250\nstability=3\nleveling=0.5\nslot07=Robot\n"
        "server_name_hist03=race.example:5000\nthrottle_key=(0.25,1)joy0axis1\n"
        "front_brake_key=(k)Space\nuse_fbo=Yes\nname=Rider \"Seven\"\n",
        "minutes=1e40\nlaps=-3\nfov=nan\nnumber=12345\nslot99=x\nserver_name_hist16=y\n"
        "left_key=(inf,1)axis\nno equals sign\n=value without key\n",
    };
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // The graphics lists are built from the generated data set.
    fuzz_init(argc, argv, seeds, fuzz_generated_data());
    config_build_graphics_lists();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!fuzz_write_file(config_path(), data, size))
        return 0;
    config_reset_defaults();
    config_read();
    std::string first = written();
    if (first.empty())
        abort(); // a writable per-user folder takes the file
    config_reset_defaults();
    config_read();
    if (written() != first)
        abort();
    return 0;
}
