// Bitmap fonts. A font image is an ordinary picture: the colour of its top-left
// pixel is the marker; markers in the top row of a band end its cells, markers
// in column 0 end the bands. So the font can be edited in any paint program.
#include "assets/font.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "assets/glcaps.h"
#include "assets/image.h"
#include "assets/tex.h"

// Cuts pictures into glyph cells and writes text with them in two ways: as OpenGL quads in the
// current matrix, or blended by the CPU into an RGBA image. font_load_all comes first; until it
// has made a texture, font_draw_text returns without drawing, though widths can already be
// measured. The text font gives up its pixels once they are uploaded, while the two number fonts
// keep theirs because font_render_text_rgba reads them directly. Measuring and drawing take their
// advances from the same table, so the aligned variants only shift the matrix before drawing.
Font g_font_text;
Font g_font_numbers;
Font g_font_numbers_condensed;

constexpr float UNSET_ADVANCE = 2.0f / 3.0f;

static const char TEXT_CHARSET[] =
    "!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`"
    "abcdefghijklmnopqrstuvwxyz{|}~";
static const char DIGITS[] = "0123456789";

// ---------------------------------------------------------------------------
// Glyph table

static void clear_glyphs(Font *font)
{
    // A character outside the charset keeps this empty rectangle: it is zero pixels wide on a
    // plate, but still moves GL text on by 2/3 of a line.
    for (int i = 0; i < 256; i++) {
        font->glyphs[i][0] = font->glyphs[i][1] = font->glyphs[i][2] = font->glyphs[i][3] = 0;
        font->advances[i] = UNSET_ADVANCE;
    }
}

// Borrows the pixels but holds its own copy of the marker colour, so comparisons still work while
// clear_markers overwrites the picture.
struct Grid {
    const unsigned char *px;
    int w, h;
    unsigned char marker[4];

    // All four bytes must match, so a pixel of the marker's colour with another alpha is ordinary
    // picture content.
    int is_marker(int x, int y) const { return memcmp(px + (size_t(y) * w + x) * 4, marker, 4) == 0; }
    // First marker x after `after` in row y; the width when none.
    int next_x(int after, int y) const
    {
        // Starting one past `after` lets a caller pass the last marker found and move strictly
        // forward.
        for (int x = after + 1; x < w; x++)
            if (is_marker(x, y))
                return x;
        return w;
    }
    // First marker y after `after` in column 0; the height when none.
    int next_y(int after) const
    {
        for (int y = after + 1; y < h; y++)
            if (is_marker(0, y))
                return y;
        return h;
    }
};

// Makes the grid invisible: column 0 is cleared whole, whatever its colours, and elsewhere just
// the pixels equal to the marker, inside glyphs too.
static void clear_markers(unsigned char *px, const Grid &g)
{
    static const unsigned char clear[4] = {255, 255, 255, 0};
    for (int y = 0; y < g.h; y++)
        for (int x = 0; x < g.w; x++) {
            if ((x == 0 && y == 0) || (x != 0 && !g.is_marker(x, y)))
                continue;
            memcpy(px + (size_t(y) * g.w + x) * 4, clear, 4);
        }
    memcpy(px, clear, 4);  // the marker itself goes last
}

// Hands out cells in charset order, left to right and band by band, so the picture must show the
// characters in that order. The font takes over the pixel buffer and releases it with free(). If
// reading fails, the glyphs stay unset and pixels stays NULL.
int font_build_glyphs(Font *font, const char *image_name, const char *charset)
{
    clear_glyphs(font);
    free(font->pixels);  // a font built again drops its old image
    font->pixels = NULL;
    unsigned char *px = NULL;
    int w = 0, h = 0;
    if (!image_read_rgba(image_name, &px, &w, &h) || w <= 0 || h <= 0) {
        font->pixels = NULL;
        return 0;
    }
    Grid g = {px, w, h, {px[0], px[1], px[2], px[3]}};
    int left = 0, top = 0;
    int right = g.next_x(0, 0);
    int bottom = g.next_y(0);
    for (const unsigned char *c = (const unsigned char *)charset; *c; c++) {
        // No further marker in this band: the strip right of its last marker is not used as a
        // cell, and the next band starts. After the bottom band the walk returns to the first, so
        // surplus characters reuse its cells.
        if (right == w) {
            top = bottom == h ? 0 : bottom;
            left = 0;
            right = g.next_x(0, top);
            bottom = g.next_y(top);
        }
        float *r = font->glyphs[*c];
        r[0] = float(left) / float(w), r[1] = float(top) / float(h);
        r[2] = float(right) / float(w), r[3] = float(bottom) / float(h);
        // Width over height: a cell from x 16 to 32 in a band 32 rows high advances 0.5. The band
        // is at least one row high, because next_y returns a row below top.
        font->advances[*c] = float(right - left) / float(bottom - top);
        left = right;
        right = g.next_x(right, top);
    }
    // The blank is in neither charset and has no cell, so it borrows the width of the hyphen; in
    // the digit fonts that is the unset 2/3.
    font->advances[' '] = font->advances['-'];
    // Cells begin on the marker pixels themselves, so these must go before drawing, and before the
    // mips are built or the marker colour would be averaged into the smaller levels. The grid
    // searches above must be finished by now.
    clear_markers(px, g);
    image_build_mips_rgba(px, w, h);
    font->pixels = px;
    font->width = w;
    font->height = h;
    return 1;
}

void font_load_all()
{
    // Deleting needs a current context; without one the old texture name is simply forgotten.
    if (g_font_text.texture && glcaps_have_context())
        glDeleteTextures(1, &g_font_text.texture);
    g_font_text.texture = 0;
    font_build_glyphs(&g_font_text, "@font.png", TEXT_CHARSET);
    if (g_font_text.pixels) {
        g_font_text.texture =
            tex_create_packed(g_font_text.pixels, g_font_text.width, g_font_text.height, 4);
        free(g_font_text.pixels);
        g_font_text.pixels = NULL;
    }
    font_build_glyphs(&g_font_numbers, "@numbers.png", DIGITS);
    font_build_glyphs(&g_font_numbers_condensed, "@numbers-condensed.png", DIGITS);
}

// ---------------------------------------------------------------------------
// Measuring and drawing

// The next tab stop after x: multiples of eight blanks.
static float tab_stop(float x, float blank)
{
    // With a blank of 0.5 the stops are 4 apart: x = 3 goes to 4, and x = 4, already on a stop,
    // goes on to 8.
    float step = 8.0f * blank;
    if (!(step > 0))
        return x;
    return step * std::floor(x / step) + step;
}

// The advance table of the text font, with unset entries as 2/3 even before
// the font is loaded.
static float advance_of(unsigned char c)
{
    float a = g_font_text.advances[c];
    return a > 0 ? a : UNSET_ADVANCE;
}

// A line break or carriage return starts again from 0, so "ab\n" measures 0.
float font_text_width(const char *text)
{
    float blank = advance_of(' ');
    float x = 0;
    for (const unsigned char *c = (const unsigned char *)text; *c; c++) {
        if (*c == '\t')
            x = tab_stop(x, blank);
        else if (*c == '\n' || *c == '\r')
            x = 0;
        else
            x += advance_of(*c);
    }
    return x;
}

void font_draw_text(float r, float g, float b, float a, const char *text)
{
    if (!g_font_text.texture)
        return;
    // This state, the texture binding and the colour are left set on return.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    // Modulating multiplies texture by colour, so white glyph pixels take the given colour and a
    // black colour gives the shadow.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBindTexture(GL_TEXTURE_2D, g_font_text.texture);
    glColor4f(r, g, b, a);
    float blank = advance_of(' ');
    float x = 0, y = 0;
    glBegin(GL_QUADS);
    for (const unsigned char *c = (const unsigned char *)text; *c; c++) {
        if (*c == '\t') {
            x = tab_stop(x, blank);
        } else if (*c == '\n') {
            y -= 1;
            x = 0;
        } else if (*c == '\r') {
            x = 0;
        } else if (*c == ' ') {
            x += blank;
        } else {
            // Image rows run downwards and y upwards, so the bottom of the cell goes to y and its
            // top to y + 1.
            const float *q = g_font_text.glyphs[*c];
            float adv = advance_of(*c);
            glTexCoord2f(q[0], q[3]);
            glVertex2f(x, y);
            glTexCoord2f(q[2], q[3]);
            glVertex2f(x + adv, y);
            glTexCoord2f(q[2], q[1]);
            glVertex2f(x + adv, y + 1);
            glTexCoord2f(q[0], q[1]);
            glVertex2f(x, y + 1);
            x += adv;
        }
    }
    glEnd();
}

void font_draw_text_white(const char *text)
{
    font_draw_text(1, 1, 1, 1, text);
}

void font_draw_text_shadow(float r, float g, float b, float a, const char *text)
{
    // The shadow lies 1/16 of a line right and down at half the alpha, and is drawn first so that
    // the text blends over it.
    glPushMatrix();
    glTranslatef(1.0f / 16, -1.0f / 16, 0);
    font_draw_text(0, 0, 0, a * 0.5f, text);
    glPopMatrix();
    font_draw_text(r, g, b, a, text);
}

void font_draw_text_white_shadow(const char *text)
{
    font_draw_text_shadow(1, 1, 1, 1, text);
}

void font_draw_text_centred(float r, float g, float b, float a, float left_x, float right_x,
                            const char *text)
{
    glPushMatrix();
    // For a span of 2 to 10 and a text 4 wide the shift is (8 - 4) / 2 + 2 = 4. A text wider than
    // the span sticks out equally on both sides.
    glTranslatef((right_x - left_x - font_text_width(text)) / 2 + left_x, 0, 0);
    font_draw_text(r, g, b, a, text);
    glPopMatrix();
}

void font_draw_text_centred_shadow(float r, float g, float b, float a, float left_x,
                                   float right_x, const char *text)
{
    glPushMatrix();
    glTranslatef((right_x - left_x - font_text_width(text)) / 2 + left_x, 0, 0);
    font_draw_text_shadow(r, g, b, a, text);
    glPopMatrix();
}

void font_draw_text_right_shadow(float r, float g, float b, float a, float right_x,
                                 const char *text)
{
    glPushMatrix();
    glTranslatef(right_x - font_text_width(text), 0, 0);
    font_draw_text_shadow(r, g, b, a, text);
    glPopMatrix();
}

// ---------------------------------------------------------------------------
// Software rendering (number plates)

struct PixelRect {
    // Half-open: x1 and y1 are the first column and row outside the cell.
    int x0, y0, x1, y1;
};

static PixelRect glyph_pixels(const Font *f, unsigned char c)
{
    const float *q = f->glyphs[c];
    // Rounding recovers the whole pixel positions from the stored fractions; truncating could turn
    // 48.999 into 48.
    return {int(std::lround(q[0] * f->width)), int(std::lround(q[1] * f->height)),
            int(std::lround(q[2] * f->width)), int(std::lround(q[3] * f->height))};
}

static void measure(const Font *f, const char *text, int *width, int *height)
{
    *width = *height = 0;
    for (const unsigned char *c = (const unsigned char *)text; *c; c++) {
        PixelRect p = glyph_pixels(f, *c);
        *width += p.x1 - p.x0;
        if (p.y1 - p.y0 > *height)
            *height = p.y1 - p.y0;
    }
}

static unsigned char blend_channel(unsigned char old, unsigned char glyph, float colour, float f)
{
    // Half-covering black (colour 0, f 0.5) over a white 255 gives 127.5, stored as 128.
    float v = (old / 255.0f * (1 - f) + glyph / 255.0f * colour * f) * 255.0f;
    return (unsigned char)std::lround(v < 0 ? 0 : (v > 255 ? 255 : v));
}

static void blit_glyph(unsigned char *rgba, int iw, int ih, const Font *f, PixelRect p, int x,
                       int y, const float colour[4])
{
    for (int sy = p.y0; sy < p.y1; sy++) {
        int dy = y + sy - p.y0;
        // Clipping against both images lets a text larger than the plate start at negative
        // positions and lose its edges.
        if (sy < 0 || sy >= f->height || dy < 0 || dy >= ih)
            continue;
        for (int sx = p.x0; sx < p.x1; sx++) {
            int dx = x + sx - p.x0;
            if (sx < 0 || sx >= f->width || dx < 0 || dx >= iw)
                continue;
            const unsigned char *s = f->pixels + (size_t(sy) * f->width + sx) * 4;
            unsigned char *d = rgba + (size_t(dy) * iw + dx) * 4;
            float fa = s[3] / 255.0f * colour[3];
            for (int k = 0; k < 3; k++)
                d[k] = blend_channel(d[k], s[k], colour[k], fa);
            // The same sum GL's source-alpha blending gives for the alpha channel: fa = 0.5 over
            // an opaque pixel yields (0.25 + 0.5) * 255, stored as 191.
            float alpha = (fa * fa + d[3] / 255.0f * (1 - fa)) * 255.0f;
            d[3] = (unsigned char)std::lround(alpha < 0 ? 0 : (alpha > 255 ? 255 : alpha));
        }
    }
}

void font_render_text_rgba(unsigned char *rgba, int width, int height, float r, float g,
                           float b, float a, const char *text)
{
    const Font *f = &g_font_numbers;
    if (!f->pixels)
        return;
    int tw, th;
    measure(f, text, &tw, &th);
    // An overhang of up to an eighth is accepted: on an image 128 wide, 144 pixels of text keep
    // the normal font and 145 switch to the condensed one. The text is then measured again, since
    // the centring needs the new widths.
    if (tw > width * 9 / 8 && g_font_numbers_condensed.pixels) {
        f = &g_font_numbers_condensed;
        measure(f, text, &tw, &th);
    }
    int x = width / 2 - tw / 2, y = height / 2 - th / 2;
    const float colour[4] = {r, g, b, a};
    for (const unsigned char *c = (const unsigned char *)text; *c; c++) {
        PixelRect p = glyph_pixels(f, *c);
        blit_glyph(rgba, width, height, f, p, x, y, colour);
        x += p.x1 - p.x0;
    }
}
