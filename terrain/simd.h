// The processor's SIMD support and the SIMD forms of the software
// compositor's spans. On x86 they are SSE2 code doing the same lane
// arithmetic as the old MMX routines; elsewhere they run the integer forms of
// terrain/compose.h. Arguments are those of the integer forms.
#pragma once
#include <cstdint>

// 1 when the SIMD forms below are real SIMD code rather than the integer forms.
#if defined(__SSE2__)
constexpr int SIMD_FORMS = 1;
#else
constexpr int SIMD_FORMS = 0;
#endif

// 1 when the processor reports MMX (CPUID function 1, EDX bit 23); the
// compositor then uses the SIMD spans.
extern int g_cpu_has_simd;

// Sets g_cpu_has_simd at start-up; logs "This CPU does not have MMX!\n"
// when the processor lacks it.
void simd_detect();
// "--nommx": clears g_cpu_has_simd, logging "Ignoring MMX\n" when it was set.
void simd_disable();

// Blend spans over RGB pixels: 16-bit fractions, every byte widened to
// value x 257, high-half products, saturating sums. Within one unit per
// channel of compose_blend_span_nearest / compose_blend_span_bilinear.
void simd_blend_span_nearest(unsigned char *dest, int count, const unsigned char *image, int w,
                             int h, int32_t u, int32_t v, int32_t du, int32_t dv);
void simd_blend_span_bilinear(unsigned char *dest, int count, const unsigned char *image, int w,
                              int h, int32_t u, int32_t v, int32_t du, int32_t dv);
// Shading span: within one unit per channel of compose_shade_span (a shading
// of 128 turns 200 into 201 here, 200 there).
void simd_shade_span(unsigned char *dest, int count, const unsigned char *shading, int side,
                     int32_t x, int32_t z, int32_t dx);
