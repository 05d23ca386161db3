// A 3 x 3 rotation (row-major) checked in a test: rows orthonormal (so its
// columns too) and right-handed, within the tolerance. Header only.
#pragma once
#include <gtest/gtest.h>

#include <string>

inline void expect_rotation(const float m[9], const std::string &what, double tolerance = 1e-4)
{
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            double d = 0;
            for (int k = 0; k < 3; k++)
                d += (double)m[3 * i + k] * m[3 * j + k];
            EXPECT_NEAR(d, i == j ? 1 : 0, tolerance) << what << " " << i << j;
        }
    double det = (double)m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                 m[2] * (m[3] * m[7] - m[4] * m[6]);
    EXPECT_NEAR(det, 1, tolerance) << what;
}
