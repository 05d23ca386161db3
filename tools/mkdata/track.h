// The default track "rabbithill": its course and its ground files.
#pragma once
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
