// Engine sounds: one ".braap" description per engine class of the bike models
// ("default250f.braap", "default125.braap", "default50.braap"), each naming a
// "SOUNDTABLE" file under "sounds/" whose cells are raw sample files of
// little-endian signed 16-bit samples at 44100 Hz.
//
// A cell holds CYCLES engine cycles, each as long as one firing interval at
// its row's engine speed, so the synthesiser plays them unstretched at that
// speed. A cycle is the exhaust pulse of one firing: a sharp attack, the
// pipe's resonances (fixed in Hz, so the tone changes with engine speed the
// way a real pipe's does) and a burst of gas noise; the tails run on into
// the next cycles and wrap round the end, so the cell loops seamlessly.
// Load 1 is the engine pulling; load 0 is the closed throttle: quieter and
// darker, with the afterfire pops of a four-stroke or the missed firings
// ("ring-ding") of a two-stroke. Randomness comes from a fixed-seed hash.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/mkdata/mkdata.h"

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr int RATE = 44100;
constexpr int CYCLES = 8;
constexpr double PULSE_SECONDS = 0.09;
constexpr int ROWS = 9;
constexpr double ROW_RPM[ROWS] = {1500, 3000, 4500, 6000, 7500, 9000, 10500, 12000, 13500};

struct Formant {
    double hz, decay_ms, amp;
};

struct EngineClass {
    const char *name;      // the bike models' engine class
    double firings;        // per crank turn: 0.5 four-stroke, 1 two-stroke
    double low_torque, high_torque;
    double pipe[3];        // length, second length, gain
    Formant formants[4];
    double noise_amp, noise_ms, attack_ms;
    double blowdown_share; // of the cycle the exhaust takes to blow down
    double powerband_rpm;  // two-strokes come on the pipe here (0: none)
    int four_stroke;
};

constexpr EngineClass CLASSES[] = {
    {"250f", 0.5, -4, 8, {4.5, 1.0, -0.5},
     {{95, 25, 1.0}, {230, 14, 0.7}, {480, 8, 0.45}, {1150, 3, 0.25}},
     0.45, 5, 0.4, 0.25, 0, 1},
    {"125", 1.0, -4, 8, {1.75, 0.3, -0.5},
     {{160, 12, 0.8}, {410, 9, 0.9}, {880, 5, 0.5}, {2100, 2, 0.3}},
     0.7, 3.5, 0.25, 0.3, 8000, 0},
    {"50", 1.0, -1.5, 2.5, {1.2, 0.25, -0.45},
     {{260, 8, 0.6}, {650, 6, 0.9}, {1400, 3, 0.6}, {3000, 1.5, 0.35}},
     0.8, 3, 0.2, 0.3, 9000, 0},
};

// The load-0 cells of the two-strokes play their cycles in this order: the
// missed firings come in an uneven rhythm longer than the cell.
constexpr int TWO_STROKE_IDLE_ORDER[] = {0, 1, 2, 3, 4, 5, 6, 7, 2, 5, 0, 3, 6};

uint32_t hash(uint32_t a, uint32_t b, uint32_t c)
{
    uint32_t h = a * 0x9e3779b1u ^ (b + 0x7f4a7c15u) * 0x85ebca77u;
    h ^= (c + 0x165667b1u) * 0xc2b2ae3du;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    h *= 0x297a2d39u;
    h ^= h >> 15;
    return h;
}

// -1..1 and 0..1 from the hash.
double noise(uint32_t a, uint32_t b, uint32_t c)
{
    return (hash(a, b, c) & 0xffffff) / 8388608.0 - 1.0;
}

double chance(uint32_t a, uint32_t b, uint32_t c)
{
    return (hash(a, b, c) & 0xffffff) / 16777216.0;
}

// One cycle's firing, added at `start` into the looping cell.
struct Firing {
    double start;  // samples
    double level;
    double bright; // share of the upper resonances and the gas noise
    int pop;       // sample offset of an afterfire crack, -1 for none
};

// The blowdown: a pressure bump as wide as the exhaust's opening (a share of
// the cycle, so it narrows as the engine speeds up), then the dip of the wave
// the open pipe end sends back.
double blowdown(double t, double width)
{
    if (t < width) {
        double b = std::sin(PI * t / width);
        return b * b;
    }
    if (t < 2.5 * width) {
        double b = std::sin(PI * (t - width) / (1.5 * width));
        return -0.45 * b * b;
    }
    return 0;
}

void add_pulse(std::vector<double> &cell, const EngineClass &e, const Firing &f, double rpm,
               double interval, uint32_t seed)
{
    int n = (int)cell.size();
    double width = e.blowdown_share * interval / RATE;
    int length = (int)(PULSE_SECONDS * RATE);
    double boost = 1;
    if (e.powerband_rpm > 0 && rpm > e.powerband_rpm)
        boost += 0.8 * std::fmin(1.0, (rpm - e.powerband_rpm) / 3000.0);
    double low_passed = 0;
    int first = (int)std::floor(f.start);
    double frac = f.start - first;
    for (int t = 0; t < length; t++) {
        double s = (t - frac) / RATE;
        if (s < 0)
            continue;
        double v = blowdown(s, width) * (0.5 + 0.5 * f.bright);
        for (int i = 0; i < 4; i++) {
            const Formant &m = e.formants[i];
            double amp = m.amp * (i >= 2 ? f.bright : 1) * (i >= 1 ? boost : 1);
            v += 0.6 * amp * std::exp(-s * 1000 / m.decay_ms) * std::sin(2 * PI * m.hz * s);
        }
        // The gas noise, softened by a one-pole low pass.
        low_passed += 0.35 * (noise(seed, (uint32_t)t, 1) - low_passed);
        v += e.noise_amp * f.bright * low_passed * std::exp(-s * 1000 / e.noise_ms);
        v *= 1 - std::exp(-s * 1000 / e.attack_ms);
        if (f.pop >= 0 && t >= f.pop && t < f.pop + 220) {
            double p = (t - f.pop) / (double)RATE;
            v += 0.9 * noise(seed, (uint32_t)t, 2) * std::exp(-p * 1000 / 1.5);
        }
        cell[(size_t)((first + t) % n)] += f.level * v;
    }
}

// The firings of one cell.
std::vector<Firing> firings(const EngineClass &e, int row, int load, double interval)
{
    std::vector<Firing> out;
    int missed = 0;
    for (int j = 0; j < CYCLES; j++) {
        uint32_t k = (uint32_t)(row * 131 + load * 17 + j);
        Firing f;
        f.start = j * interval + noise(k, 3, 4) * 0.015 * interval;
        if (f.start < 0)
            f.start += CYCLES * interval;
        f.pop = -1;
        if (load) {
            f.level = 1 + 0.06 * noise(k, 5, 6);
            f.bright = 1;
        } else if (e.four_stroke) {
            f.level = 0.3 * (1 + 0.25 * noise(k, 5, 6));
            f.bright = 0.35;
            if (chance(k, 7, 8) < 0.2)
                f.pop = (int)((0.3 + 0.5 * chance(k, 9, 10)) * interval);
        } else {
            // A rich charge after a missed firing fires harder.
            int misses = chance(k, 11, 12) < 0.25;
            f.level = misses ? 0.15 : 0.5 * (missed ? 1.4 : 1) * (1 + 0.2 * noise(k, 5, 6));
            f.bright = 0.5;
            missed = misses;
        }
        out.push_back(f);
    }
    return out;
}

// Both cells of a row: load 0 and load 1, scaled together so that load 1
// peaks at `peak`, each without its mean.
void row_cells(const EngineClass &e, int row, std::vector<double> cells[2])
{
    double rpm = ROW_RPM[row];
    double interval = RATE * 60.0 / (rpm * e.firings);
    int n = (int)std::lround(interval) * CYCLES;
    for (int load = 0; load < 2; load++) {
        cells[load].assign((size_t)n, 0.0);
        uint32_t name = (uint32_t)(e.name[0] + e.name[1] * 256);
        uint32_t seed = hash(name, (uint32_t)row, (uint32_t)load);
        int j = 0;
        for (const Firing &f : firings(e, row, load, n / (double)CYCLES))
            add_pulse(cells[load], e, f, rpm, n / (double)CYCLES, seed + (uint32_t)j++);
        double mean = 0;
        for (double v : cells[load])
            mean += v;
        mean /= n;
        for (double &v : cells[load])
            v -= mean;
    }
    double top = 0;
    for (double v : cells[1])
        top = std::fmax(top, std::fabs(v));
    double peak = 0.5 + 0.25 * rpm / ROW_RPM[ROWS - 1];
    for (int load = 0; load < 2; load++)
        for (double &v : cells[load])
            v *= top > 0 ? peak / top : 0;
}

std::string pcm16(const std::vector<double> &samples)
{
    std::string out;
    out.reserve(samples.size() * 2);
    for (double v : samples) {
        long s = std::lround(v * 32767);
        s = s < -32768 ? -32768 : s > 32767 ? 32767 : s;
        out += (char)(s & 0xff);
        out += (char)((s >> 8) & 0xff);
    }
    return out;
}

std::string format(const char *fmt, double a, double b, double c)
{
    char buf[256];
    snprintf(buf, sizeof buf, fmt, a, b, c);
    return buf;
}

int write_class(const std::string &out, const EngineClass &e)
{
    std::string table_name = std::string("sounds/") + e.name + ".tab";
    std::string table = "SOUNDTABLE " + std::to_string(ROWS) + " 2\n";
    for (double rpm : ROW_RPM)
        table += std::to_string((int)rpm) + " ";
    table += "\n0 1\n";
    int ok = 1;
    for (int row = 0; row < ROWS; row++) {
        std::vector<double> cells[2];
        row_cells(e, row, cells);
        for (int load = 0; load < 2; load++) {
            std::string sample = std::string("sounds/") + e.name + "_" +
                                 std::to_string((int)ROW_RPM[row]) + "_" + std::to_string(load) +
                                 ".raw";
            ok = mkdata_write_file(out + "/" + sample, pcm16(cells[load])) && ok;
            if (!load && !e.four_stroke)
                for (int i : TWO_STROKE_IDLE_ORDER)
                    table += std::to_string(i) + " ";
            table += "-1 " + std::to_string(CYCLES) + " " + sample + "\n";
        }
    }
    ok = mkdata_write_file(out + "/" + table_name, table) && ok;

    std::string braap = std::string("# The ") + e.name +
                        (e.four_stroke ? " four-stroke single" : " two-stroke single") + ".\n";
    braap += "soundtable " + table_name + "\n";
    braap += format("pipe %g %g %g 0 15\n", e.pipe[0], e.pipe[1], e.pipe[2]);
    braap += format("lowtorque %g\nhightorque %g\nminrpm %g\n", e.low_torque, e.high_torque, 1000);
    return mkdata_write_file(out + "/default" + e.name + ".braap", braap) && ok;
}

} // namespace

int mkdata_write_sounds(const std::string &out)
{
    int ok = 1;
    for (const EngineClass &e : CLASSES)
        ok = write_class(out, e) && ok;
    return ok;
}
