// Bitmap fonts: text drawn as textured quads one unit high in the current GL
// matrix, and number plates rendered in software into RGBA images.
#pragma once

struct Font {
    unsigned texture;          // 0 = none
    unsigned char *pixels;     // RGBA mip chain, or NULL
    int width, height;
    float glyphs[256][4];      // left, top, right, bottom as fractions of the image
    float advances[256];       // in line heights
};

extern Font g_font_text;                // "@font.png", "!".."~"; texture only
extern Font g_font_numbers;             // "@numbers.png", digits; pixels only
extern Font g_font_numbers_condensed;   // "@numbers-condensed.png"

void font_load_all();
// Reads the image and fills the glyph table from its marker grid; 1 when the
// image was read (the font keeps the pixels).
int font_build_glyphs(Font *font, const char *image_name, const char *charset);

float font_text_width(const char *text);   // of the last line, in line heights
void font_draw_text(float r, float g, float b, float a, const char *text);
void font_draw_text_white(const char *text);
void font_draw_text_shadow(float r, float g, float b, float a, const char *text);
void font_draw_text_white_shadow(const char *text);
void font_draw_text_centred(float r, float g, float b, float a, float left_x,
                            float right_x, const char *text);
void font_draw_text_centred_shadow(float r, float g, float b, float a, float left_x,
                                   float right_x, const char *text);
void font_draw_text_right_shadow(float r, float g, float b, float a, float right_x,
                                 const char *text);
// Renders digits from the number fonts centred into an RGBA image.
void font_render_text_rgba(unsigned char *rgba, int width, int height, float r, float g,
                           float b, float a, const char *text);
