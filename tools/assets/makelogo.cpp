// Logo generator: draws the logo overlay's 128 x 64 picture - a curve with its control polygon
// over the name "Corvel" in the charset's own letters, each with a dark rim so that it reads on
// any background, everything else transparent - and writes it as the plugin's constant data.
// Entry point: main(OUTFILE); run by scripts/make-assets.sh, output committed.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "engine/toolkits/charsetfont.h"

namespace {

constexpr int kWidth = 128;
constexpr int kHeight = 64;
constexpr int kSamples = 4;   // per side of a pixel, for the smooth edges

struct Colour {
    double r, g, b;   // 0..1
};

// A picture being drawn: colour premultiplied by coverage, and coverage, per pixel.
struct Canvas {
    std::vector<double> r, g, b, a;
    Canvas() : r(kWidth * kHeight), g(kWidth * kHeight), b(kWidth * kHeight), a(kWidth * kHeight) {}
};

// How much of the point (x, y) a shape covers, 0 or 1 (sampled, so edges come out smooth).
typedef double (*Coverage)(double x, double y, const void *shape);

// Lays a shape over what is drawn already, in one colour at the given opacity.
void Paint(Canvas *canvas, Coverage coverage, const void *shape, Colour colour, double opacity)
{
    for (int py = 0; py < kHeight; ++py) {
        for (int px = 0; px < kWidth; ++px) {
            double covered = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    covered += coverage(px + (sx + 0.5) / kSamples, py + (sy + 0.5) / kSamples,
                                        shape);
                }
            }
            const double a = opacity * covered / (kSamples * kSamples);
            const int at = py * kWidth + px;
            canvas->r[at] = colour.r * a + canvas->r[at] * (1 - a);
            canvas->g[at] = colour.g * a + canvas->g[at] * (1 - a);
            canvas->b[at] = colour.b * a + canvas->b[at] * (1 - a);
            canvas->a[at] = a + canvas->a[at] * (1 - a);
        }
    }
}

struct Point {
    double x, y;
};

double SegmentDistance(Point p, Point a, Point b)
{
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double length2 = dx * dx + dy * dy;
    double t = length2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2 : 0;
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    const double ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
    return std::sqrt(ex * ex + ey * ey);
}

// A line through points, drawn `width` pixels wide with round ends and joins.
struct Stroke {
    std::vector<Point> points;
    double width;
};

double StrokeCoverage(double x, double y, const void *shape)
{
    const Stroke *stroke = static_cast<const Stroke *>(shape);
    for (size_t i = 1; i < stroke->points.size(); ++i) {
        if (SegmentDistance({x, y}, stroke->points[i - 1], stroke->points[i]) <=
            stroke->width / 2) {
            return 1;
        }
    }
    return 0;
}

struct Dots {
    std::vector<Point> centres;
    double radius;
};

double DotsCoverage(double x, double y, const void *shape)
{
    const Dots *dots = static_cast<const Dots *>(shape);
    for (const Point &c : dots->centres) {
        if ((x - c.x) * (x - c.x) + (y - c.y) * (y - c.y) <= dots->radius * dots->radius) {
            return 1;
        }
    }
    return 0;
}

// A word in the charset's letters, each font pixel `scale` pixels square, grown by `grow`
// pixels all round (for the rim under the letters).
struct Word {
    const char *text;
    int left, top, scale;
    double grow;
};

int FontInk(const Word *word, int column, int row)
{
    const int glyph = column / CharsetFontWidth;
    int count = 0;
    while (word->text[count]) {
        ++count;
    }
    if (column < 0 || row < 0 || row >= CharsetFontHeight || glyph >= count) {
        return 0;
    }
    const int character = static_cast<unsigned char>(word->text[glyph]);
    const uint8_t bits = CharsetFont[(character - CharsetFontFirst) * CharsetFontHeight + row];
    return (bits >> (column % CharsetFontWidth)) & 1;
}

double WordCoverage(double x, double y, const void *shape)
{
    const Word *word = static_cast<const Word *>(shape);
    const double fx = (x - word->left) / word->scale, fy = (y - word->top) / word->scale;
    const double reach = word->grow / word->scale;
    for (int row = int(std::floor(fy - reach)); row <= int(std::floor(fy + reach)); ++row) {
        for (int column = int(std::floor(fx - reach)); column <= int(std::floor(fx + reach));
             ++column) {
            if (!FontInk(word, column, row)) {
                continue;
            }
            // Distance from the point to the font pixel's square.
            const double dx = std::fmax(std::fmax(column - fx, fx - (column + 1)), 0.0);
            const double dy = std::fmax(std::fmax(row - fy, fy - (row + 1)), 0.0);
            if (dx * dx + dy * dy <= reach * reach) {
                return 1;
            }
        }
    }
    return 0;
}

// A cubic Bezier segment through its four control points, as a polyline.
std::vector<Point> Bezier(const Point control[4], int steps)
{
    std::vector<Point> points;
    for (int i = 0; i <= steps; ++i) {
        const double t = double(i) / steps, s = 1 - t;
        const double w0 = s * s * s, w1 = 3 * s * s * t, w2 = 3 * s * t * t, w3 = t * t * t;
        points.push_back({w0 * control[0].x + w1 * control[1].x + w2 * control[2].x +
                              w3 * control[3].x,
                          w0 * control[0].y + w1 * control[1].y + w2 * control[2].y +
                              w3 * control[3].y});
    }
    return points;
}

Canvas DrawLogo()
{
    const Colour rim = {0.07, 0.08, 0.11};
    const Colour polygon = {0.62, 0.74, 0.86};
    const Colour curve = {0.96, 0.58, 0.16};
    const Colour points = {0.80, 0.90, 1.00};
    const Colour letters = {0.97, 0.97, 0.95};
    Canvas canvas;

    // The curve sweeps over the top half with its control polygon behind it.
    const Point control[4] = {{10, 25}, {40, 6}, {84, 30}, {118, 7}};
    // Lines twice as thick as they should look: the logo is mostly shown at half its size.
    const Stroke net = {{control[0], control[1], control[2], control[3]}, 2.0};
    const Stroke netRim = {net.points, 4.4};
    const Stroke arc = {Bezier(control, 96), 5.0};
    const Stroke arcRim = {arc.points, 8.0};
    const Dots knots = {{control[0], control[1], control[2], control[3]}, 3.4};
    const Dots knotRims = {knots.centres, 4.8};
    Paint(&canvas, StrokeCoverage, &netRim, rim, 0.55);
    Paint(&canvas, StrokeCoverage, &net, polygon, 0.85);
    Paint(&canvas, StrokeCoverage, &arcRim, rim, 0.85);
    Paint(&canvas, StrokeCoverage, &arc, curve, 1.0);
    Paint(&canvas, DotsCoverage, &knotRims, rim, 0.85);
    Paint(&canvas, DotsCoverage, &knots, points, 1.0);

    // The name below it, in the charset's letters at twice their size.
    const Word name = {"Corvel", (kWidth - 6 * 16) / 2, 34, 2, 0.0};
    const Word nameRim = {name.text, name.left, name.top, name.scale, 2.0};
    Paint(&canvas, WordCoverage, &nameRim, rim, 0.85);
    Paint(&canvas, WordCoverage, &name, letters, 1.0);
    return canvas;
}

unsigned char Byte(double v)
{
    const long b = std::lround(v * 255);
    return static_cast<unsigned char>(b < 0 ? 0 : (b > 255 ? 255 : b));
}

// Straight (not premultiplied) R, G, B, A bytes; a pixel nothing covers is all 0.
std::vector<unsigned char> Pixels(const Canvas &canvas)
{
    std::vector<unsigned char> bytes;
    for (int at = 0; at < kWidth * kHeight; ++at) {
        const double a = canvas.a[at];
        const unsigned char alpha = Byte(a);
        bytes.push_back(alpha ? Byte(canvas.r[at] / a) : 0);
        bytes.push_back(alpha ? Byte(canvas.g[at] / a) : 0);
        bytes.push_back(alpha ? Byte(canvas.b[at] / a) : 0);
        bytes.push_back(alpha);
    }
    return bytes;
}

int WriteData(FILE *out, const std::vector<unsigned char> &bytes)
{
    std::fputs("// The logo overlay's picture: 128 x 64 pixels of R, G, B, A, rows of 512 bytes "
               "from the top,\n"
               "// its alpha the logo's shape. Drawn by tools/assets/makelogo.cpp "
               "(scripts/make-assets.sh) -\n"
               "// change the drawing there.\n"
               "#include \"engine/plugins/logo_local.h\"\n\n"
               "const uint8_t LogoImagePixels[LogoImageStride * LogoImageHeight] = {\n",
               out);
    constexpr size_t kPerLine = 16;
    for (size_t i = 0; i < bytes.size(); i += kPerLine) {
        std::fputs("   ", out);
        for (size_t k = i; k < i + kPerLine && k < bytes.size(); ++k) {
            std::fprintf(out, " %3d,", bytes[k]);
        }
        std::fputs("\n", out);
    }
    std::fputs("};\n", out);
    return 1;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: makelogo OUTFILE.cpp\n");
        return 2;
    }
    FILE *out = std::fopen(argv[1], "w");
    if (!out) {
        std::fprintf(stderr, "makelogo: cannot write %s\n", argv[1]);
        return 1;
    }
    const int written = WriteData(out, Pixels(DrawLogo()));
    if (std::fclose(out) != 0 || !written) {
        std::remove(argv[1]);
        return 1;
    }
    return 0;
}
