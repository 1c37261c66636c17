// Sample-surface generator: builds the viewer's bundled .nrb patches from closed-form geometry
// (conic arcs, surfaces of revolution, height fields, a closed ring of 32 patches in ring/)
// and writes one text file per patch.
// Entry point: main(OUTDIR [LISTFILE]); each patch is checked against the file rules first.

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// One patch as the file stores it, but with Cartesian points: the weight is applied when writing.
struct NrbPatch {
    int orderU = 0, orderV = 0;
    std::vector<double> knotsU, knotsV;
    int countU = 0, countV = 0;  // points per row (along U), rows (along V)
    std::vector<double> points;  // countU * countV records of x, y, z, w; row by row, U fastest
};

// A planar control polygon in (radius, height) or (cos, sin) terms, with its weights and knots.
struct Conic2 {
    int order = 0;
    std::vector<double> a, b, w;  // first coordinate, second coordinate, weight
    std::vector<double> knots;
};

const double kHalfRoot2 = 0.70710678118654752440;  // weight of a 90-degree arc's middle point

// Clamped knot vector: `order` copies of 0, the interior knots, `order` copies of 1.
std::vector<double> KnotsClamped(int order, const std::vector<double>& interior)
{
    std::vector<double> knots(order, 0.0);
    knots.insert(knots.end(), interior.begin(), interior.end());
    knots.insert(knots.end(), order, 1.0);
    return knots;
}

// Interior knots i / pieces for i = 1 .. pieces - 1.
std::vector<double> KnotsUniformInterior(int pieces)
{
    std::vector<double> interior;
    for (int i = 1; i < pieces; i++) interior.push_back((double)i / pieces);
    return interior;
}

// Greville abscissa of control point i: where the point "sits" in parameter space. A B-spline
// reproduces linear functions, so points placed over their abscissae give a sheet whose x and y
// are linear in the parameters, an even parametrisation whatever the knots.
double KnotsGreville(const std::vector<double>& knots, int order, int i)
{
    double sum = 0.0;
    for (int k = 1; k < order; k++) sum += knots[i + k];
    return sum / (order - 1);
}

void PatchInit(NrbPatch& p, int orderU, int orderV, int countU, int countV)
{
    p.orderU = orderU;
    p.orderV = orderV;
    p.countU = countU;
    p.countV = countV;
    p.points.assign((size_t)countU * countV * 4, 0.0);
}

void PatchSetPoint(NrbPatch& p, int col, int row, double x, double y, double z, double w)
{
    double* q = &p.points[((size_t)row * p.countU + col) * 4];
    q[0] = x;
    q[1] = y;
    q[2] = z;
    q[3] = w;
}

// 1 when the knot vector suits `count` points of `order`: right length, non-decreasing, non-empty
// domain.
int KnotsCheck(const std::vector<double>& knots, int order, int count)
{
    if (order < 2 || order > 5 || count < order) return 0;
    if ((int)knots.size() != count + order) return 0;
    for (size_t i = 1; i < knots.size(); i++)
        if (!(knots[i - 1] <= knots[i])) return 0;
    // Compare as the viewer will read them: single precision.
    return (float)knots[order - 1] < (float)knots[count] ? 1 : 0;
}

// 1 when the patch obeys every rule of the file format; names the patch on failure.
int PatchCheck(const NrbPatch& p, const char* name)
{
    int ok = KnotsCheck(p.knotsU, p.orderU, p.countU) && KnotsCheck(p.knotsV, p.orderV, p.countV);
    ok = ok && p.points.size() == (size_t)p.countU * p.countV * 4;
    for (size_t i = 3; ok && i < p.points.size(); i += 4)
        if (!(p.points[i] > 0.0)) ok = 0;
    if (!ok) fprintf(stderr, "makemodels: patch %s breaks the file rules\n", name);
    return ok;
}

// Rounding residue of coordinates meant to be zero (such as 0.8 - 1.6 * 3 / 6) printed as
// 1e-16 or -0 only makes the files harder to read: such values are written as a plain 0.
double NumberTidy(double v)
{
    return std::fabs(v) < 1e-12 ? 0.0 : v;
}

// Writes the patch to `path`; homogeneous coordinates with 9 significant digits, which carries
// every float value (such as the weight sqrt(2)/2) through a text round trip unchanged.
int PatchWrite(const NrbPatch& p, const std::string& path)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) {
        fprintf(stderr, "makemodels: cannot create %s: %s\n", path.c_str(), strerror(errno));
        return 0;
    }
    fprintf(f, "%d %d\n", p.orderU, p.orderV);
    fprintf(f, "%d\n", (int)p.knotsU.size());
    for (double k : p.knotsU) fprintf(f, "%.9g\n", k);
    fprintf(f, "%d\n", (int)p.knotsV.size());
    for (double k : p.knotsV) fprintf(f, "%.9g\n", k);
    fprintf(f, "%d %d\n", p.countU, p.countV);
    for (size_t i = 0; i < p.points.size(); i += 4) {
        const double* q = &p.points[i];
        fprintf(f, "%.9g %.9g %.9g %.9g\n", NumberTidy(q[0] * q[3]), NumberTidy(q[1] * q[3]),
                NumberTidy(q[2] * q[3]), q[3]);
    }
    int ok = !ferror(f);
    if (fclose(f) != 0) ok = 0;
    if (!ok) fprintf(stderr, "makemodels: error writing %s\n", path.c_str());
    return ok;
}

// Unit circle as nine control points: four 90-degree rational quadratic arcs.
Conic2 ConicFullCircle()
{
    static const double c[9] = {1, 1, 0, -1, -1, -1, 0, 1, 1};
    static const double s[9] = {0, 1, 1, 1, 0, -1, -1, -1, 0};
    Conic2 k;
    k.order = 3;
    for (int i = 0; i < 9; i++) {
        k.a.push_back(c[i]);
        k.b.push_back(s[i]);
        k.w.push_back(i % 2 ? kHalfRoot2 : 1.0);
    }
    k.knots = KnotsClamped(3, {0.25, 0.25, 0.5, 0.5, 0.75, 0.75});
    return k;
}

// One 90-degree arc of the unit circle, starting at angle quarter * 90 degrees.
Conic2 ConicQuarterCircle(int quarter)
{
    static const double c[3] = {1, 1, 0};
    static const double s[3] = {0, 1, 1};
    // Exact cosines and sines of multiples of 90 degrees keep the points free of rounding noise.
    static const double cosTurn[4] = {1, 0, -1, 0};
    static const double sinTurn[4] = {0, 1, 0, -1};
    double ca = cosTurn[quarter & 3], sa = sinTurn[quarter & 3];
    Conic2 k;
    k.order = 3;
    for (int i = 0; i < 3; i++) {
        k.a.push_back(ca * c[i] - sa * s[i]);
        k.b.push_back(sa * c[i] + ca * s[i]);
        k.w.push_back(i == 1 ? kHalfRoot2 : 1.0);
    }
    k.knots = KnotsClamped(3, {});
    return k;
}

// Surface of revolution about the y axis: U follows `around` (a circle or arc, a = cos, b = sin),
// V follows `profile` (a = radius, b = height). The angle runs clockwise seen from +y so that,
// with the profile climbing on the outside, Du x Dv points away from the axis.
void PatchRevolve(NrbPatch& p, const Conic2& around, const Conic2& profile)
{
    PatchInit(p, around.order, profile.order, (int)around.a.size(), (int)profile.a.size());
    p.knotsU = around.knots;
    p.knotsV = profile.knots;
    for (int row = 0; row < p.countV; row++)
        for (int col = 0; col < p.countU; col++) {
            double r = profile.a[row], y = profile.b[row];
            PatchSetPoint(p, col, row, r * around.a[col], y, -r * around.b[col],
                          around.w[col] * profile.w[row]);
        }
}

// Sphere of radius 1 about the origin: meridian half circle from the south to the north pole.
void ModelSphere(NrbPatch& p)
{
    Conic2 meridian;
    meridian.order = 3;
    meridian.a = {0, 1, 1, 1, 0};
    meridian.b = {-1, -1, 0, 1, 1};
    meridian.w = {1, kHalfRoot2, 1, kHalfRoot2, 1};
    meridian.knots = KnotsClamped(3, {0.5, 0.5});
    PatchRevolve(p, ConicFullCircle(), meridian);
}

const double kTorusMajor = 0.75;  // distance of the tube's centre from the axis
const double kTorusMinor = 0.25;  // tube radius

// Torus about the y axis: the tube's cross-section starts at its outermost point and climbs, so
// the surface normals point out of the tube.
void ModelTorus(NrbPatch& p)
{
    Conic2 tube = ConicFullCircle();
    for (size_t i = 0; i < tube.a.size(); i++) {
        tube.a[i] = kTorusMajor + kTorusMinor * tube.a[i];
        tube.b[i] = kTorusMinor * tube.b[i];
    }
    PatchRevolve(p, ConicFullCircle(), tube);
}

// Bicubic wavy sheet in the x/y plane, relief along z. Both knot vectors are deliberately uneven
// and the control points evenly spaced, so the parametrisation is uneven too: a texture shows
// squeezed cells where the knots crowd and stretched ones where they are sparse.
void ModelWave(NrbPatch& p)
{
    PatchInit(p, 4, 4, 8, 7);
    p.knotsU = KnotsClamped(4, {0.12, 0.3, 0.38, 0.7});
    p.knotsV = KnotsClamped(4, {0.25, 0.35, 0.8});
    for (int row = 0; row < p.countV; row++)
        for (int col = 0; col < p.countU; col++) {
            double x = -1.0 + 2.0 * col / (p.countU - 1);
            double y = 0.8 - 1.6 * row / (p.countV - 1);  // row 0 at the top
            double z = 0.35 * std::sin(3.2 * x + 0.6) * std::cos(2.8 * y - 0.4);
            PatchSetPoint(p, col, row, x, y, z, 1.0);
        }
}

// Bilinear (order 2) folded sheet: an accordion of creases, twisted into a saddle.
void ModelFold(NrbPatch& p)
{
    PatchInit(p, 2, 2, 6, 4);
    p.knotsU = KnotsClamped(2, KnotsUniformInterior(5));
    p.knotsV = KnotsClamped(2, KnotsUniformInterior(3));
    for (int row = 0; row < p.countV; row++)
        for (int col = 0; col < p.countU; col++) {
            double x = -1.0 + 0.4 * col;
            double y = 0.75 - 0.5 * row;
            double z = (col % 2 ? -0.18 : 0.18) + 0.45 * x * y;
            PatchSetPoint(p, col, row, x, y, z, 1.0);
        }
}

// Quartic (order 5) cushion: a square pad whose middle ring of control points is pulled towards
// -z (the side a viewer first looks at) and whose centre point is pushed back, so the pad has a
// raised rim around a shallow dimple. The heavier weights of that ring sharpen its crest.
void ModelCushion(NrbPatch& p)
{
    // Height of the control points by ring: centre, inner ring, middle ring, border.
    static const double ringZ[4] = {0.9, -0.8, -0.4, 0.0};
    PatchInit(p, 5, 5, 7, 7);
    p.knotsU = KnotsClamped(5, {1.0 / 3.0, 2.0 / 3.0});
    p.knotsV = KnotsClamped(5, {0.4, 0.6});
    for (int row = 0; row < p.countV; row++)
        for (int col = 0; col < p.countU; col++) {
            double x = -0.9 + 1.8 * KnotsGreville(p.knotsU, 5, col);
            double y = 0.9 - 1.8 * KnotsGreville(p.knotsV, 5, row);
            int dc = std::abs(col - 3), dr = std::abs(row - 3);
            int ring = dc > dr ? dc : dr;
            double z = ringZ[ring] * (dc == dr && ring > 0 ? 0.7 : 1.0);  // softer corners
            PatchSetPoint(p, col, row, x, y, z, ring == 1 ? 1.6 : 1.0);
        }
}

// Vase wall profile (radius, height), cubic: from the centre of the base out along the bottom,
// up the outside over foot, belly, neck and flared lip, over the rim and back down the inside to
// the centre of the inner floor. Both ends leave the axis horizontally, so the base and the floor
// close smoothly; the inside descending makes its normals face the hollow.
Conic2 VaseProfile()
{
    static const double r[] = {0.00, 0.22, 0.40, 0.44, 0.62, 0.78, 0.58, 0.27, 0.23, 0.38, 0.47,
                               0.45, 0.37, 0.19, 0.22, 0.53, 0.72, 0.56, 0.34, 0.20, 0.00};
    static const double y[] = {-1.00, -1.00, -1.00, -0.88, -0.60, -0.12, 0.32,
                               0.46,  0.74,  0.92,  1.00,  1.05,  0.95,  0.74,
                               0.44,  0.29,  -0.12, -0.58, -0.84, -0.88, -0.88};
    const int count = (int)(sizeof r / sizeof r[0]);
    Conic2 k;
    k.order = 4;
    k.a.assign(r, r + count);
    k.b.assign(y, y + count);
    k.w.assign(count, 1.0);
    k.knots = KnotsClamped(4, KnotsUniformInterior(count - 3));
    return k;
}

// One quarter of the vase: quarter 0 to 3, each a 90-degree turn of the profile further on.
void ModelVaseQuarter(NrbPatch& p, int quarter)
{
    PatchRevolve(p, ConicQuarterCircle(quarter), VaseProfile());
}

// The ring: an uneven closed tube around the y axis, cut into 8 sectors around the axis (U)
// and 4 bands around the tube (V), 32 bicubic patches of 6 x 6 points. Its centre line wanders
// in radius and height and its tube swells, so no turn about the axis maps it onto itself.
const int kRingSectors = 8;
const int kRingBands = 4;
const int kRingPoints = 6;
const double kTwoPi = 6.28318530717958647692;

// The ring's point at fractions a (around the axis) and b (around the tube) of a full turn,
// each in [0, 1]; a full turn is taken as 0, so that the last sector closes on the first
// exactly.
void RingPoint(double a, double b, double* x, double* y, double* z)
{
    if (a >= 1.0) a = 0.0;
    if (b >= 1.0) b = 0.0;
    const double t = kTwoPi * a, f = kTwoPi * b;
    const double major = 0.72 + 0.12 * std::sin(t + 0.4) + 0.06 * std::cos(2.0 * t);
    const double minor = 0.22 + 0.06 * std::cos(3.0 * t + 1.0) + 0.03 * std::sin(2.0 * f);
    const double height = 0.12 * std::sin(2.0 * t + 0.7);
    // Clockwise seen from +y with the tube's section climbing outside, as the torus: Du x Dv
    // points out of the tube.
    const double across = major + minor * std::cos(f);
    *x = across * std::cos(t);
    *y = height + minor * std::sin(f);
    *z = -across * std::sin(t);
}

// Sector `sector`, band `band`: the points sampled over their Greville abscissae, so that the
// border rows of neighbours are the same points and no seam opens.
void ModelRingPatch(NrbPatch& p, int sector, int band)
{
    PatchInit(p, 4, 4, kRingPoints, kRingPoints);
    p.knotsU = KnotsClamped(4, KnotsUniformInterior(kRingPoints - 3));
    p.knotsV = p.knotsU;
    for (int row = 0; row < p.countV; row++)
        for (int col = 0; col < p.countU; col++) {
            const double a = (sector + KnotsGreville(p.knotsU, 4, col)) / kRingSectors;
            const double b = (band + KnotsGreville(p.knotsV, 4, row)) / kRingBands;
            double x, y, z;
            RingPoint(a, b, &x, &y, &z);
            PatchSetPoint(p, col, row, x, y, z, 1.0);
        }
}

int MakeDirectory(const std::string& dir)
{
    if (mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST) return 1;
    fprintf(stderr, "makemodels: cannot create directory %s: %s\n", dir.c_str(), strerror(errno));
    return 0;
}

int ModelSave(NrbPatch& p, const std::string& dir, const char* name)
{
    return PatchCheck(p, name) && PatchWrite(p, dir + "/" + name);
}

// Start-up list naming the vase quarters as `dir`/vase_N.nrb (the viewer opens them together).
int VaseListWrite(const std::string& listPath, const std::string& dir)
{
    FILE* f = fopen(listPath.c_str(), "wb");
    if (!f) {
        fprintf(stderr, "makemodels: cannot create %s: %s\n", listPath.c_str(), strerror(errno));
        return 0;
    }
    static const char* header =
        "# Patches the viewer opens at start-up: one .nrb path per line, relative to the\n"
        "# directory it runs in (the repository root). Lines starting with # are comments.\n"
        "# The four quarters of a vase, shown together as one object.\n";
    fputs(header, f);
    for (int q = 1; q <= 4; q++) fprintf(f, "%s/vase_%d.nrb\n", dir.c_str(), q);
    int ok = !ferror(f);
    if (fclose(f) != 0) ok = 0;
    if (!ok) fprintf(stderr, "makemodels: error writing %s\n", listPath.c_str());
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: makemodels OUTDIR [LISTFILE]\n"
                        "  writes the sample .nrb patches into OUTDIR and, given LISTFILE,\n"
                        "  a start-up list naming the vase patches as OUTDIR/vase_N.nrb\n");
        return 2;
    }
    std::string dir = argv[1];
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (!MakeDirectory(dir)) return 1;

    struct Entry {
        const char* name;
        void (*build)(NrbPatch&);
    };
    static const Entry singles[] = {
        {"sphere.nrb", ModelSphere}, {"torus.nrb", ModelTorus},     {"wave.nrb", ModelWave},
        {"fold.nrb", ModelFold},     {"cushion.nrb", ModelCushion},
    };
    int ok = 1;
    for (const Entry& e : singles) {
        NrbPatch p;
        e.build(p);
        ok = ModelSave(p, dir, e.name) && ok;
    }
    for (int q = 0; q < 4; q++) {
        NrbPatch p;
        ModelVaseQuarter(p, q);
        std::string name = "vase_" + std::to_string(q + 1) + ".nrb";
        ok = ModelSave(p, dir, name.c_str()) && ok;
    }
    // The ring in a folder of its own, so that one glob loads it whole.
    const std::string ringDir = dir + "/ring";
    ok = MakeDirectory(ringDir) && ok;
    for (int sector = 0; sector < kRingSectors; sector++)
        for (int band = 0; band < kRingBands; band++) {
            NrbPatch p;
            ModelRingPatch(p, sector, band);
            char name[32];
            snprintf(name, sizeof name, "ring_%d_%d.nrb", sector + 1, band + 1);
            ok = ModelSave(p, ringDir, name) && ok;
        }
    if (argc == 3) ok = VaseListWrite(argv[2], dir) && ok;
    return ok ? 0 : 1;
}
