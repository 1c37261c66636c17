// Sample-texture generator: draws the viewer's base texture (a soft parameter-space checker) and
// its highlight map (a bright soft spot on a dark surround) and writes them as RGB PNG files.
// Entry point: main(OUTDIR); pictures are pure functions of the pixel position, so every run
// writes the same bytes.

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <png.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

struct Rgb {
    double r, g, b;  // 0..255
};

// Colour of one point (s, t in 0..1 across the image, t downwards) of a generated picture.
typedef Rgb (*TextureShader)(double s, double t);

Rgb RgbMix(Rgb a, Rgb b, double f)
{
    return {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f};
}

double Smoothstep(double e0, double e1, double x)
{
    double t = (x - e0) / (e1 - e0);
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    return t * t * (3 - 2 * t);
}

const int kCheckerCells = 8;  // cells along each side of the base texture

// Base texture: an 8 x 8 checker of two light tones with thin grid lines, so the knot spans and
// the direction of the parameters show on a patch. The tones drift a little, warmer along s and
// bluer along t, which tells the u and v directions (and their origin) apart; the light values
// keep the lighting readable through the texture.
Rgb ShadeChecker(double s, double t)
{
    const Rgb light = {238, 234, 222}, dark = {200, 208, 222}, line = {120, 130, 150};
    int cs = (int)(s * kCheckerCells), ct = (int)(t * kCheckerCells);
    Rgb c = ((cs + ct) % 2) ? dark : light;
    c.r += 14.0 * s - 7.0;
    c.b += 14.0 * t - 7.0;
    // Distance to the nearest cell border, in cells; the line sits centred on each border.
    double fs = s * kCheckerCells, ft = t * kCheckerCells;
    double ds = std::fabs(fs - std::round(fs)), dt = std::fabs(ft - std::round(ft));
    double d = ds < dt ? ds : dt;
    return RgbMix(c, line, 0.8 * (1.0 - Smoothstep(0.015, 0.035, d)));
}

// Highlight map, added to a sphere-mapped surface: a dark grey-blue surround (a faint sheen
// everywhere) and a bright, slightly warm spot falling off smoothly, a tight core for the glint
// and a wide glow around it. The map is looked up by the normal's x and y in the light's frame, so
// the spot sits at the centre: the glint lands where the surface faces along the light's axis.
Rgb ShadeHighlight(double s, double t)
{
    const Rgb surround = {26, 30, 42}, spot = {255, 252, 240};
    double dx = s - 0.5, dy = t - 0.5;
    double d2 = dx * dx + dy * dy;
    double core = std::exp(-d2 / (0.13 * 0.13));
    double glow = 0.5 * std::exp(-d2 / (0.32 * 0.32));
    // Combined like two lights on a screen: stays below 1 without a flat clipped plateau.
    double f = 1.0 - (1.0 - core) * (1.0 - glow);
    return RgbMix(surround, spot, f);
}

unsigned char ChannelByte(double v)
{
    if (v < 0) v = 0;
    if (v > 255) v = 255;
    return (unsigned char)std::lround(v);
}

// Renders `shader` at size x size with 4 x 4 supersampling and writes an RGB PNG; 1 on success.
int TextureWrite(const std::string& path, int size, TextureShader shader)
{
    const int sub = 4;
    std::vector<unsigned char> pixels((size_t)size * size * 3);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            Rgb sum = {0, 0, 0};
            for (int j = 0; j < sub; j++)
                for (int i = 0; i < sub; i++) {
                    Rgb c = shader((x + (i + 0.5) / sub) / size, (y + (j + 0.5) / sub) / size);
                    sum.r += c.r;
                    sum.g += c.g;
                    sum.b += c.b;
                }
            unsigned char* p = &pixels[((size_t)y * size + x) * 3];
            p[0] = ChannelByte(sum.r / (sub * sub));
            p[1] = ChannelByte(sum.g / (sub * sub));
            p[2] = ChannelByte(sum.b / (sub * sub));
        }

    // The simplified libpng interface reports failure as a value (no setjmp) and writes no
    // time stamp, so the file depends on the pixels alone.
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = (png_uint_32)size;
    image.height = (png_uint_32)size;
    image.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr)) {
        fprintf(stderr, "maketextures: cannot write %s: %s\n", path.c_str(), image.message);
        png_image_free(&image);
        return 0;
    }
    return 1;
}

int MakeDirectory(const std::string& dir)
{
    if (mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST) return 1;
    fprintf(stderr, "maketextures: cannot create directory %s: %s\n", dir.c_str(),
            strerror(errno));
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: maketextures OUTDIR\n"
                        "  writes OUTDIR/base.png (256x256) and OUTDIR/specular.png (128x128)\n");
        return 2;
    }
    std::string dir = argv[1];
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (!MakeDirectory(dir)) return 1;
    int ok = TextureWrite(dir + "/base.png", 256, ShadeChecker);
    ok = TextureWrite(dir + "/specular.png", 128, ShadeHighlight) && ok;
    return ok ? 0 : 1;
}
