// The default track "rabbithill": its course and its ground files.
#pragma once
#include <cstdint>
#include <vector>

struct TrackPoint {
    float x, z;       // world feet
    float width;      // course width in feet
};

// The course's centre line, a closed loop in driving order, about one foot
// between points; point 0 is the start line, on the start straight.
const std::vector<TrackPoint> &track_centre_line();
// Index range [first, last] of the start straight in track_centre_line(),
// the start gates standing at first.
void track_start_straight(int *first, int *last);
// The integer hash the track's textures, sprites and scattered objects draw
// their fixed noise from.
uint32_t track_hash(uint32_t x, uint32_t y, uint32_t seed);
