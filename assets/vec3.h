// 3-vector helpers on float[3], shared by the model, terrain and physics code.
#pragma once
#include <cmath>

inline float vec3_dot(const float *a, const float *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// out may be a or b.
inline void vec3_cross(float *out, const float *a, const float *b)
{
    float x = a[1] * b[2] - a[2] * b[1];
    float y = a[2] * b[0] - a[0] * b[2];
    float z = a[0] * b[1] - a[1] * b[0];
    out[0] = x, out[1] = y, out[2] = z;
}

// Normalises v in place; returns 0 (v unchanged) when it has no length, so a
// degenerate vector never turns into NaN.
inline int vec3_normalize(float *v)
{
    float len = std::sqrt(vec3_dot(v, v));
    if (!(len > 0.0f) || !std::isfinite(len))
        return 0;
    v[0] /= len, v[1] /= len, v[2] /= len;
    return 1;
}

// out = a - b, a + b, a + s b, s a; out may be a or b.
inline void vec3_sub(float *out, const float *a, const float *b)
{
    out[0] = a[0] - b[0], out[1] = a[1] - b[1], out[2] = a[2] - b[2];
}
inline void vec3_add(float *out, const float *a, const float *b)
{
    out[0] = a[0] + b[0], out[1] = a[1] + b[1], out[2] = a[2] + b[2];
}
inline void vec3_madd(float *out, const float *a, float s, const float *b)
{
    out[0] = a[0] + s * b[0], out[1] = a[1] + s * b[1], out[2] = a[2] + s * b[2];
}
inline void vec3_scale(float *out, const float *a, float s)
{
    out[0] = a[0] * s, out[1] = a[1] * s, out[2] = a[2] * s;
}
inline void vec3_copy(float *out, const float *a)
{
    out[0] = a[0], out[1] = a[1], out[2] = a[2];
}
inline float vec3_length(const float *a)
{
    return std::sqrt(vec3_dot(a, a));
}
