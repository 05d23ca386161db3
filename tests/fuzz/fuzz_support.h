// What the fuzz targets share: a temporary per-user folder and data folder for
// the run, the input written out as a real file, and the seed corpus each
// target writes for itself when the run starts.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct DataStream;

// Makes a target's seeds; called once the folders are in place.
typedef std::vector<std::string> (*FuzzSeeds)();

// From LLVMFuzzerInitialize. Makes a temporary root (removed at exit) holding
// the per-user folder (XDG_DATA_HOME) and the data folder (VD_HOME): one of its
// own when data_folder is empty, else that folder to read from (the generated
// data set, fuzz_generated_data()). PATH names an empty folder so nothing can
// start a program; no log file. When the command line names a corpus folder
// that is missing, empty or one this function filled before, it is emptied and
// the seeds written into it.
void fuzz_init(int *argc, char ***argv, FuzzSeeds seeds,
               const std::string &data_folder = std::string());

// The per-user folder and the data folder, each ending in "/".
const std::string &fuzz_home();
const std::string &fuzz_data();
// The generated data set of this build.
std::string fuzz_generated_data();

// Writes bytes to a file, making its folders; 1 on success.
int fuzz_write_file(const std::string &path, const void *data, size_t size);
int fuzz_write_file(const std::string &path, const std::string &bytes);
// Writes the input as the per-user data file `name` ("@in"); 1 on success.
int fuzz_write_input(const char *name, const uint8_t *data, size_t size);
// Opens a data file the target has just written: one that fails to open aborts.
DataStream *fuzz_open(const char *name);
// A whole file; "" when it cannot be read.
std::string fuzz_read_file(const std::string &path);
// The first `lines` lines of a file of the generated data set ("" when missing):
// seeds from the data set's long text files without their whole length.
std::string fuzz_generated_lines(const std::string &name, int lines);

// 1 when a PPM, PGM or "Z6"/"Z7" header anywhere in the bytes declares more
// than max_pixels. Those readers do work in proportion to the declared size
// even for a file that ends at once (the predictive format fills a short file
// with predictions, by design), so the targets pass such inputs by: a run stays
// quick while every size check is still reached by long thin images.
int fuzz_declares_huge_image(const uint8_t *data, size_t size, long long max_pixels);
constexpr long long FUZZ_IMAGE_PIXELS_MAX = 1 << 20;

// Reads a data file to its end through file_getc, file_gets and file_read in
// turn; the number of bytes delivered, or -1 when it does not open.
long long fuzz_drain_file(const std::string &name);
