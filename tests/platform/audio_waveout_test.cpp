// The waveOut driver over SDL's disk and dummy audio drivers, and the order in
// which the front end tries the drivers. Options and the log are set up once
// per process, so every case runs in a fresh child.
#include "platform/audio.h"
#include "platform/clock.h"
#include "tests/support/child.h"
#include "tests/support/tmpdir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

enum Opened { NONE, WAVEOUT, DSOUND, ANY }; // ANY: whatever the machine has

struct OpenCase {
    const char *name;
    const char *options;  // "KORA_OPTIONS"
    const char *sdl;      // "SDL_AUDIODRIVER"
    const char *openal;   // "ALSOFT_DRIVERS"
    Opened opened;
    std::vector<const char *> log; // lines expected in this order
    std::vector<const char *> absent;
};

const OpenCase OPEN_CASES[] = {
    {"defaults with OpenAL's null back end pick DirectSound", "", "dummy", "null", DSOUND,
     {}, {"Opening waveOut audio...\n"}},
    {"OpenAL failing goes on to waveOut", "", "dummy", "no-such-backend", WAVEOUT,
     {"Opening waveOut audio...\n", "Waveout rate: 22050\n", "Waveout channels: 16\n",
      "Waveout mixahead: 125\n", "Audio opened!\n", "Closing audio\n", "Audio thread end\n"},
     {}},
    {"dsnd off opens waveOut; mix-ahead 0 is one fragment", "[dsnd:no][sound-mixahead:0]",
     "dummy", "null", WAVEOUT, {"Waveout mixahead: 15\n"}, {}},
    {"mix-ahead 1000 is 32 fragments; budget and rate from the options",
     "[dsnd:no][sound-mixahead:1000][sound-channels:3][sound-rate:11025]", "dummy", "null",
     WAVEOUT, {"Waveout rate: 11025\n", "Waveout channels: 3\n", "Waveout mixahead: 500\n"}, {}},
    {"a rate too low for a fragment falls back to the default", "[dsnd:no][sound-rate:10]",
     "dummy", "null", WAVEOUT,
     {"unrecognized setting for sound-rate\n", "Waveout rate: 22050\n"}, {}},
    {"dsnd and waveout off: no device", "[dsnd:no][waveout:no]", "dummy", "null", NONE, {},
     {"Opening waveOut audio...\n"}},
    {"no SDL audio: no device", "[dsnd:no]", "no-such-driver", "null", NONE,
     {"Opening waveOut audio...\n", "No audio device\n"}, {"Audio opened!\n"}},
    {"a budget of 0 is refused for the default", "[dsnd:no][sound-channels:0]", "dummy", "null",
     WAVEOUT, {"unrecognized setting for sound-channels\n", "Waveout channels: 16\n"}, {}},
    {"a negative budget is refused for the default", "[dsnd:no][sound-channels:-3x]", "dummy",
     "null", WAVEOUT, {"unrecognized setting for sound-channels\n", "Waveout channels: 16\n"},
     {}},
    // ALSA without a sound card lists no device at all.
    {"with no device listed the line still names an output", "[dsnd:no]", "alsa", "null", ANY,
     {"Found a "}, {"Found a alsa\n"}},
};

int open_child(int index, const char *)
{
    AudioDevice *device = kora_audio_open(nullptr);
    Opened opened = !device ? NONE
                    : g_kora_audio_driver == &g_kora_waveout_driver ? WAVEOUT
                    : g_kora_audio_driver == &g_kora_dsound_driver  ? DSOUND
                                                                    : NONE;
    if (OPEN_CASES[index].opened != ANY && opened != OPEN_CASES[index].opened)
        return 10 + opened;
    // a second open leaves the first alone
    if (device && (kora_audio_open(nullptr) || !kora_audio_update(device)))
        return 20;
    kora_audio_close(device);
    return g_kora_audio_driver ? 30 : 0;
}

ChildMain open_child_main("audio_open", open_child);

class AudioOpen : public ::testing::TestWithParam<int> {};

TEST_P(AudioOpen, PicksTheDriverInOrder)
{
    const OpenCase &c = OPEN_CASES[GetParam()];
    TmpDir tmp;
    const std::string log = tmp.at("log.txt");
    int rc = child_run("audio_open", GetParam(), tmp.path,
                       {{"KORA_OPTIONS", c.options},
                        {"KORA_LOGFILE", log.c_str()},
                        {"SDL_AUDIODRIVER", c.sdl},
                        {"ALSOFT_DRIVERS", c.openal}});
    EXPECT_EQ(rc, 0) << c.name;
    const std::string text = tmp_read_file(log);
    size_t at = 0;
    for (const char *line : c.log) {
        size_t found = text.find(line, at);
        EXPECT_NE(found, std::string::npos) << c.name << ": " << line << "in\n" << text;
        at = found == std::string::npos ? at : found;
    }
    for (const char *line : c.absent)
        EXPECT_EQ(text.find(line), std::string::npos) << c.name << ": " << line;
}

INSTANTIATE_TEST_SUITE_P(Cases, AudioOpen,
                         ::testing::Range(0, (int)(sizeof OPEN_CASES / sizeof OPEN_CASES[0])));

// What the child plays: six samples at full volume, centred (level 15).
const std::vector<uint8_t> PLAYED = {192, 64, 255, 0, 160, 96};
const std::vector<uint8_t> HEARD = {157, 157, 99, 99, 187, 187, 69, 69, 142, 142, 114, 114};

// The output file less the silence SDL and the idle fragments wrote.
std::vector<uint8_t> sound_in(const std::string &file)
{
    std::vector<uint8_t> out;
    for (char c : tmp_read_file(file))
        if ((uint8_t)c != 128)
            out.push_back((uint8_t)c);
    return out;
}

int disk_child(int, const char *dir)
{
    const std::string file = std::string(dir) + "/out.raw";
    AudioDevice *device = kora_audio_open(nullptr);
    if (!device || g_kora_audio_driver != &g_kora_waveout_driver)
        return 2;
    KoraSound *s = kora_audio_create_sound(device, (int)PLAYED.size(), PLAYED.data(), 0);
    if (!s || !kora_audio_play(s))
        return 3;
    // Wait for the sound to reach the file (SDL writes it in real time).
    for (int i = 0; i < 1000 && sound_in(file).size() < HEARD.size(); i++)
        kora_time_sleep(0, 20000);
    kora_audio_free_sound(s);
    kora_audio_close(device);
    return 0;
}

ChildMain disk_child_main("audio_disk", disk_child);

TEST(AudioWaveOut, MixedFragmentsReachSdlsDiskDriver)
{
    TmpDir tmp;
    const std::string file = tmp.at("out.raw");
    const std::string log = tmp.at("log.txt");
    int rc = child_run("audio_disk", 0, tmp.path,
                       {{"KORA_OPTIONS", "[dsnd:no][sound-rate:8000][sound-mixahead:0]"},
                        {"KORA_LOGFILE", log.c_str()},
                        {"SDL_AUDIODRIVER", "disk"},
                        {"SDL_DISKAUDIOFILE", file.c_str()}});
    ASSERT_EQ(rc, 0) << tmp_read_file(log);
    EXPECT_EQ(sound_in(file), HEARD);
    const std::string text = tmp_read_file(log);
    EXPECT_NE(text.find("Audio thread begin\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Audio thread end\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Write error"), std::string::npos) << text;
}

// Both sound paths fail on an ALSA set-up that has no "default" device. What
// ALSA and OpenAL Soft say about it belongs in the log: the child's standard
// error goes to a file that must stay clear of it.
int noisy_child(int, const char *dir)
{
    int fd = open((std::string(dir) + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || dup2(fd, 2) < 0)
        return 2;
    close(fd);
    AudioDevice *device = kora_audio_open(nullptr);
    if (device)
        return 3;
    return 0;
}

ChildMain noisy_child_main("audio_noisy", noisy_child);

TEST(AudioLibraries, TheirMessagesGoToTheLogAndNotTheTerminal)
{
    TmpDir tmp;
    const std::string log = tmp.at("log.txt");
    const std::string conf = tmp.at("asound.conf");
    ASSERT_TRUE(tmp_write_file(conf, "", 0));
    int rc = child_run("audio_noisy", 0, tmp.path,
                       {{"KORA_LOGFILE", log.c_str()},
                        {"SDL_AUDIODRIVER", "alsa"},
                        {"ALSOFT_DRIVERS", "alsa"},
                        {"ALSOFT_LOGFILE", nullptr},
                        {"ALSA_CONFIG_PATH", conf.c_str()}});
    ASSERT_EQ(rc, 0) << tmp_read_file(log);
    EXPECT_EQ(tmp_read_file(tmp.at("stderr.txt")), "");
    const std::string text = tmp_read_file(log);
    // OpenAL goes first (DirectSound), then SDL (waveOut); each has ALSA fail.
    size_t openal = text.find("AL lib: (EE) ");
    size_t waveout = text.find("Opening waveOut audio...\n");
    EXPECT_NE(openal, std::string::npos) << text;
    EXPECT_LT(text.find("ALSA lib "), openal) << text;
    EXPECT_NE(text.find("ALSA lib ", waveout), std::string::npos) << text;
    // Every OpenAL line came over whole, one log entry each.
    for (size_t at = openal; at != std::string::npos; at = text.find("AL lib: ", at + 1))
        EXPECT_EQ(text[at - 1], ' ') << text.substr(at > 20 ? at - 20 : 0, 80);
}

} // namespace
