// The clipping fuzz harness (clip_fuzz.h). A feeder node hands the clip node camera vertices
// with the clip codes Transform gives them, the screen vertices Transform makes for the inside
// ones, indices and a MeshState; checking nodes on "ClipOut" and "ClipAllClipped" then verify,
// on every input:
// - the counts: used within allocated for every cluster, camera and screen vertices alike, the
//   MeshState's vertex and primitive counts those of the clusters, every index below the count;
// - the incoming vertices untouched, and the caller's read-only arrays never written;
// - every vertex an output primitive uses inside the view volume within a tolerance scaled to
//   the case, an incoming one only when its code is 0, an appended one with the screen position,
//   depth and projective texture coordinate of its camera-space values, and colours and texture
//   coordinates that stay within those of the inputs;
// - every primitive that was wholly inside still there as it came, nothing added when nothing
//   was outside, fans bounded by what six planes can cut a triangle into, segments never added;
// - the interpolant records (when asked for) one per appended vertex, in order, each on the line
//   between its outside and inside vertex with t in [0, 1];
// - "ClipAllClipped" only when nothing remains and nothing had been inside, with every appended
//   vertex given back; exactly one of the two taken, and the execution succeeding.
// AddressSanitizer watches the writes into caller memory that the node may write in place.
#include "engine/pipe/tests/fuzz/clip_fuzz.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <tuple>

#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/errors.h"
#include "engine/core/globals.h"
#include "engine/core/im2d.h"
#include "engine/core/rasterrecord.h"
#include "engine/pipe/pipeline.h"
#include "engine/pipe/pipemodule.h"
#include "engine/pipe/pipenodes.h"
#include "engine/pipe/stdclusters.h"

namespace {

// Prints the broken rule to stderr and aborts, so a fuzzer keeps the input and a death test can
// see it. It is an ordinary function, so it still works where assert is compiled out. The message
// text is matched by EXPECT_DEATH in clipfuzz_test.cpp, so rewording a rule can fail that test.
void FuzzCheck(bool holds, const char *what)
{
    if (!holds) {
        std::fprintf(stderr, "clip fuzz: broken: %s\n", what);
        std::abort();
    }
}

// Bounds of the decoded cases: finite, and small enough that float rounding stays far below
// the tolerance the checks allow.
constexpr float CoordinateBound = 1.0e4f;
// Also the starting value of the minimum and, negated, of the maximum texture coordinates in
// FuzzPrepare, so those ranges are right only for cases whose u and v stay within it.
constexpr float TexCoordBound = 1.0e3f;
constexpr float NearMin = 1.0e-3f;
// Near at its largest times FarOverNear is 1001, still below FarMax, so lifting far above near in
// SanitisedFar cannot push far past its own bound.
constexpr float NearMax = 1.0e3f;
constexpr float FarMax = 1.0e4f;
constexpr float FarOverNear = 1.001f;   // a depth range the camera's depth mapping resolves
// The limit is tied to the encoding: the decoder reads a count as a byte modulo 64, so 1 to 64
// vertices and 0 to 63 primitives can be expressed. Indices are single bytes as well.
constexpr uint32_t MaxVertices = 64;
constexpr uint32_t MaxPrimitives = 63;

// ---------------------------------------------------------------------------------------------
// Decoding.

struct Reader {
    // A cursor over borrowed bytes. Each read advances it, so the order of the calls in
    // ClipFuzzDecode is the file format, and ClipFuzzEncode has to write in that same order.
    const uint8_t *data;
    size_t size;
    size_t at = 0;

    // Past the end every byte reads 0: a short input is still a case.
    uint8_t Byte()
    {
        return at < size ? data[at++] : 0;
    }
    uint16_t U16()
    {
        // The low byte is read in a statement of its own because the operands of | have no fixed
        // order of evaluation; two Byte() calls in one expression could swap the bytes.
        const uint16_t low = Byte();
        return uint16_t(low | (Byte() << 8));
    }
    float F32()
    {
        // The bits are put together from the lowest byte up, whatever the byte order of the host,
        // so seed files mean the same everywhere. The result may be a NaN or an infinity, which is
        // why ClipFuzzDecode passes each one through a sanitiser.
        uint32_t bits = 0;
        for (int i = 0; i < 4; ++i) {
            bits |= uint32_t(Byte()) << (8 * i);
        }
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
};

// The first byte of an input. Bits 0x10 to 0x40 are ignored when decoding, and FlagRaw chooses
// between floats as they are and the quantised form.
enum FuzzFlags : uint8_t {
    FlagParallel = 0x01,
    FlagLines = 0x02,
    FlagInterpolants = 0x04,
    FlagRenderState = 0x08,
    FlagRaw = 0x80,
};

float Bounded(float value, float bound)
{
    // std::clamp would let a NaN through, so values that are not finite are replaced first. An
    // infinity becomes 0 here, not the bound.
    if (!std::isfinite(value)) {
        return 0.0f;
    }
    return std::clamp(value, -bound, bound);
}

float SanitisedNear(float value)
{
    // The result is always positive, which the camera's 1 / near and the perspective divide of the
    // inside vertices rely on.
    return std::isfinite(value) ? std::clamp(value, NearMin, NearMax) : NearMin;
}

float SanitisedFar(float value, float nearClip)
{
    // Far is capped first and then raised above near, so near < far holds whatever came in. With
    // near 2 and far 1 the result is 2.002. Without the gap the depth scale in FuzzSetCamera would
    // divide by zero.
    if (!std::isfinite(value) || value > FarMax) {
        value = FarMax;
    }
    return std::max(value, nearClip * FarOverNear);
}

// Quantised depths: a lattice of 1/256 over [-128, 128), and the planes themselves and their
// float neighbours, where the inside tests flip.
float QuantisedDepth(uint16_t code, float nearClip, float farClip)
{
    // The top sixteen codes are taken out of the lattice, where they would have been the depths
    // -16/256 to -1/256. The low four bits pick the entry, so 0xFFF0 is the near plane and 0xFFF1
    // the far plane.
    if (code >= 0xFFF0) {
        const float special[16] = {
            nearClip,
            farClip,
            0.0f,
            -nearClip,
            std::nextafter(nearClip, 0.0f),
            std::nextafter(nearClip, 2.0f * farClip),
            std::nextafter(farClip, 0.0f),
            std::nextafter(farClip, 2.0f * farClip),
            2.0f * farClip,
            0.5f * nearClip,
            1.0f,
            -1.0f,
            -0.0f,
            0.5f * (nearClip + farClip),
            farClip + 1.0f,
            std::nextafter(0.0f, 1.0f),
        };
        return special[code & 15];
    }
    // The code is read as a signed number: 0x0180 is 384, giving depth 1.5, and 0x8000 gives -128.
    // Division by 256 is exact in a float.
    return float(int16_t(code)) / 256.0f;
}

// Quantised x and y: fractions of the view's width at that depth (perspective) or of the unit
// (parallel), with its two sides and their neighbours exactly.
float QuantisedAcross(uint8_t code, float limit)
{
    // In perspective the limit is the vertex's depth, so it may be zero or negative; the fractions
    // then shrink to zero or change sign with it.
    switch (code) {
    case 0: return 0.0f;
    case 1: return limit;
    case 2: return std::nextafter(0.0f, -1.0f);
    // The target passed to nextafter lies above the limit even when the limit is zero or negative,
    // so the step is always upwards. The next case does the same downwards.
    case 3: return std::nextafter(limit, 2.0f * std::fabs(limit) + 1.0f);
    case 4: return std::nextafter(limit, -2.0f * std::fabs(limit) - 1.0f);
    case 5: return -0.0f;
    case 6: return 0.5f * limit;
    case 7: return -limit;
    // Steps of 1/64 of the limit around code 96: 96 gives 0, 160 the limit itself, 8 gives -1.375
    // times the limit and 255 about 2.48 times, so both sides are overshot.
    default: return limit * float(int32_t(code) - 96) / 64.0f;
    }
}

}   // namespace

// Turns any input of at least 16 bytes into a case within the bounds above. A shorter one returns
// false and leaves *out alone. Bytes left over after the last index are ignored.
bool ClipFuzzDecode(const uint8_t *data, size_t size, ClipFuzzCase *out)
{
    Reader in{data, size};
    // Four bytes of flags, modes and slack, eight of raster and two counts; the 2 added below is
    // near and far in the quantised form. The raw form needs 22 bytes here, so a raw input of 16
    // to 21 bytes reads zeros for what it lacks.
    const size_t header = 4 + 8 + 2;
    if (size < header + 2) {
        return false;
    }
    ClipFuzzCase c;
    const uint8_t flags = in.Byte();
    const bool raw = (flags & FlagRaw) != 0;
    c.projection = (flags & FlagParallel) ? CameraParallel : CameraPerspective;
    c.lines = (flags & FlagLines) != 0;
    // Dropped for lines, since only the triangle pipelines come with a checker that asks for
    // interpolants. A line case with the flag set would therefore not decode back to itself.
    c.interpolants = !c.lines && (flags & FlagInterpolants);
    c.renderState = (flags & FlagRenderState) != 0;
    const uint8_t modes = in.Byte();
    // The low two bits are the shade mode and the next two the way the clusters are handed over;
    // the upper four are ignored. For example 0x06 is shade mode 2 with kind 1.
    c.shadeMode = modes & 3;
    c.data = (modes >> 2) & 3;
    c.vertexSlack = in.Byte();
    c.indexSlack = in.Byte();
    if (raw) {
        c.nearClip = SanitisedNear(in.F32());
        c.farClip = SanitisedFar(in.F32(), c.nearClip);
    } else {
        // Near comes out as 1/64 to 4 and far lies 1/4 to 64 beyond it. These are exact binary
        // fractions, and the gap keeps far well above near without any sanitising.
        c.nearClip = float(1 + in.Byte()) / 64.0f;
        c.farClip = c.nearClip + float(1 + in.Byte()) / 4.0f;
    }
    c.offsetX = int16_t(in.U16());
    c.offsetY = int16_t(in.U16());
    // The file holds the size less one, so no raster is empty: a stored 639 gives 640 pixels.
    // Larger values wrap at 2048.
    c.width = 1 + in.U16() % 2048;
    c.height = 1 + in.U16() % 2048;
    const uint32_t vertexCount = 1 + in.Byte() % MaxVertices;
    const uint32_t primitives = in.Byte() % (MaxPrimitives + 1);
    const bool perspective = c.projection == CameraPerspective;
    for (uint32_t i = 0; i < vertexCount; ++i) {
        ClipFuzzVertex v = {};
        if (raw) {
            v.x = Bounded(in.F32(), CoordinateBound);
            v.y = Bounded(in.F32(), CoordinateBound);
            v.z = Bounded(in.F32(), CoordinateBound);
            v.u = Bounded(in.F32(), TexCoordBound);
            v.v = Bounded(in.F32(), TexCoordBound);
        } else {
            // Depth has to be read before x and y: in perspective the view is as wide and high as
            // the depth, so it is the limit on which they are placed.
            v.z = QuantisedDepth(in.U16(), c.nearClip, c.farClip);
            const float limit = perspective ? v.z : 1.0f;
            v.x = QuantisedAcross(in.Byte(), limit);
            v.y = QuantisedAcross(in.Byte(), limit);
            v.u = float(in.Byte()) / 255.0f;
            v.v = float(in.Byte()) / 255.0f;
        }
        // Braces guarantee that the four bytes are read from left to right. The arguments of a
        // function call would have no such order, and the channels could be swapped.
        v.colour = RGBA{in.Byte(), in.Byte(), in.Byte(), in.Byte()};
        c.vertices.push_back(v);
    }
    const uint32_t corners = c.lines ? 2 : 3;
    for (uint32_t i = 0; i < primitives * corners; ++i) {
        // The remainder keeps every index in range. Corners may repeat, so degenerate primitives
        // occur, and past the end of the input every index is 0.
        c.indices.push_back(in.Byte() % vertexCount);
    }
    *out = c;
    return true;
}

namespace {

// Keeps only the low eight bits and reports nothing, so callers must pass what fits in a byte.
// That goes for the slack values, which ClipFuzzEncode does not check.
void PutByte(std::vector<uint8_t> &out, uint32_t value)
{
    out.push_back(uint8_t(value));
}

void PutU16(std::vector<uint8_t> &out, uint32_t value)
{
    PutByte(out, value & 0xFF);
    PutByte(out, (value >> 8) & 0xFF);
}

void PutF32(std::vector<uint8_t> &out, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 4; ++i) {
        PutByte(out, (bits >> (8 * i)) & 0xFF);
    }
}

}   // namespace

// Writes a case in the raw form, the inverse of ClipFuzzDecode. Floats go out as they are, but
// decoding sanitises them, so a case comes back equal only when its coordinates, texture
// coordinates and clip distances lie within the bounds at the top.
std::vector<uint8_t> ClipFuzzEncode(const ClipFuzzCase &c)
{
    const uint32_t corners = c.lines ? 2 : 3;
    // A count beyond these limits would wrap when read back: 64 primitives would decode as none,
    // and 65 vertices as one.
    FuzzCheck(!c.vertices.empty() && c.vertices.size() <= MaxVertices &&
                  c.indices.size() % corners == 0 &&
                  c.indices.size() / corners <= MaxPrimitives,
              "an encoded case has 1 to 64 vertices and whole primitives, below 64");
    FuzzCheck(c.width >= 1 && c.width <= 2048 && c.height >= 1 && c.height <= 2048,
              "an encoded raster is 1 to 2048 pixels each way");
    std::vector<uint8_t> out;
    uint8_t flags = FlagRaw;
    flags |= c.projection == CameraParallel ? FlagParallel : 0;
    flags |= c.lines ? FlagLines : 0;
    flags |= c.interpolants ? FlagInterpolants : 0;
    flags |= c.renderState ? FlagRenderState : 0;
    PutByte(out, flags);
    PutByte(out, uint32_t(c.shadeMode & 3) | uint32_t((c.data & 3) << 2));
    PutByte(out, c.vertexSlack);
    PutByte(out, c.indexSlack);
    PutF32(out, c.nearClip);
    PutF32(out, c.farClip);
    // The cast keeps a negative offset as its two's complement: -1 is stored as 0xFFFF, which the
    // decoder's int16_t turns back into -1.
    PutU16(out, uint16_t(c.offsetX));
    PutU16(out, uint16_t(c.offsetY));
    PutU16(out, uint32_t(c.width - 1));
    PutU16(out, uint32_t(c.height - 1));
    PutByte(out, uint32_t(c.vertices.size() - 1));
    PutByte(out, uint32_t(c.indices.size() / corners));
    for (const ClipFuzzVertex &v : c.vertices) {
        // The same order as the decoder's five raw reads, followed by red, green, blue, alpha.
        for (float value : {v.x, v.y, v.z, v.u, v.v}) {
            PutF32(out, value);
        }
        for (uint8_t channel : {v.colour.red, v.colour.green, v.colour.blue, v.colour.alpha}) {
            PutByte(out, channel);
        }
    }
    for (uint32_t index : c.indices) {
        FuzzCheck(index < c.vertices.size(), "an encoded index names a vertex");
        PutByte(out, index);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// The pipelines.

namespace {

// File-scope because the engine keeps pointers to them: CurrentGlobals->currentCamera points at
// FuzzCamera between runs. FuzzSetCamera overwrites camera and raster for each case, so two cases
// cannot run at the same time.
int32_t FuzzWindow = 0;
Raster FuzzRaster;
Camera FuzzCamera;

// What one run works on, handed to the nodes through ExecutionParams::data.
struct FuzzRun {
    // Borrowed from the caller, who must keep the case alive until the execution is over.
    const ClipFuzzCase *fuzzCase;
    bool clipped;                      // the clip node is in the pipeline
    uint32_t corners;                  // 3 for triangles, 2 for segments
    uint32_t vertexCount;
    // The clip codes of all vertices or'ed together, those no index names included. Zero means
    // nothing was outside, and the checker then demands an unchanged mesh.
    uint32_t clipOr;
    // As the feeder made them, to compare against.
    std::vector<CamVertex> camera;
    // Parallel to camera: element i of both is vertex i of the case.
    std::vector<Im2DVertex> screen;
    MeshState mesh;
    // What the feeder hands over for the two external kinds (room for the slack included).
    std::vector<CamVertex> cameraMemory;
    std::vector<Im2DVertex> screenMemory;
    std::vector<uint32_t> indexMemory;
    // The record handed to the pipeline, while mesh above stays as the reference it is compared
    // with.
    MeshState meshMemory;
    RenderState renderState;
    double tolerance;                  // for positions
    double texTolerance;
    // The ranges of the inputs, which an interpolated vertex must not leave. Texture coordinates
    // get texTolerance of leeway, the colour bytes none.
    float uMin, uMax, vMin, vMax;
    uint8_t colourMin[4], colourMax[4];
    // Raised by whichever checker runs. FuzzExecute wants exactly 1: 0 means the packet reached no
    // checker, 2 that both outputs were taken.
    int32_t visits;
    ClipFuzzOutcome outcome;
};

// The numbers are positions in FeederClusters, so the two have to change together. CheckerCluster
// and CheckerClusters are bound in the same way.
enum FeederCluster : uint32_t {
    FeedCamera = 0,
    FeedScreen = 1,
    FeedIndices = 2,
    FeedMesh = 3,
    FeedRenderState = 4,
};

const ClusterRef FeederClusters[] = {
    {&ClusterCamSpace3DVertices, 0, 0}, {&ClusterScrSpace2DVertices, 0, 0},
    {&ClusterIndices, 0, 0},            {&ClusterMeshState, 0, 0},
    {&ClusterRenderState, 0, 0},
};
// The feeder is the first node and makes every cluster itself, so it asks for nothing from before
// it.
const int32_t FeederRequirements[] = {ClusterNotWanted, ClusterNotWanted, ClusterNotWanted,
                                      ClusterNotWanted, ClusterNotWanted};
const int32_t FeederValidity[] = {OutputValid, OutputValid, OutputValid, OutputValid,
                                  OutputValid};
const NodeOutputSpec FeederOutputs[] = {{"ClipFuzzFeedOut", FeederValidity, OutputUnchanged}};

// The checker on "ClipOut": everything the node leaves; the RenderState is listed so that it
// stays in the packet as far as the clip node whichever output it takes.
enum CheckerCluster : uint32_t {
    CheckCamera = 0,
    CheckScreen = 1,
    CheckIndices = 2,
    CheckMesh = 3,
    CheckRenderState = 4,
    // Kept last so that Checker can drop it by shortening its cluster count without moving the
    // other positions.
    CheckInterpolants = 5,
};

const ClusterRef CheckerClusters[] = {
    {&ClusterCamSpace3DVertices, 0, 0}, {&ClusterScrSpace2DVertices, 0, 0},
    {&ClusterIndices, 0, 0},            {&ClusterMeshState, 0, 0},
    {&ClusterRenderState, 0, 0},        {&ClusterInterpolants, 0, 0},
};
const int32_t CheckerRequirements[] = {ClusterRequired, ClusterRequired, ClusterRequired,
                                       ClusterRequired, ClusterOptional, ClusterRequired};
const int32_t CheckerValidity[] = {OutputUnchanged, OutputUnchanged, OutputUnchanged,
                                   OutputUnchanged, OutputUnchanged, OutputUnchanged};
const NodeOutputSpec CheckerOutputs[] = {{"ClipFuzzCheckOut", CheckerValidity, OutputUnchanged}};

// The checker on "ClipAllClipped", where the indices (and interpolants) are gone.
const ClusterRef EmptyCheckerClusters[] = {
    {&ClusterCamSpace3DVertices, 0, 0},
    {&ClusterScrSpace2DVertices, 0, 0},
    {&ClusterMeshState, 0, 0},
};
// The vertex clusters may be absent on this output, and EmptyCheckerBody accepts that; it cannot
// do without the MeshState, whose counts it checks.
const int32_t EmptyCheckerRequirements[] = {ClusterOptional, ClusterOptional, ClusterRequired};
const int32_t EmptyCheckerValidity[] = {OutputUnchanged, OutputUnchanged, OutputUnchanged};
const NodeOutputSpec EmptyCheckerOutputs[] = {
    {"ClipFuzzEmptyOut", EmptyCheckerValidity, OutputUnchanged}};

// Declared ahead because the descriptors below take the addresses of the bodies, while the bodies
// need the checks defined further down.
int32_t FeederBody(NodeInstance *node, const ExecutionParams *params);
int32_t CheckerBody(NodeInstance *node, const ExecutionParams *params);
int32_t EmptyCheckerBody(NodeInstance *node, const ExecutionParams *params);

NodeDescriptor FeederDescriptor = NodeDescriptorOf("ClipFuzzFeeder.csl", FeederBody,
                                                   FeederClusters, FeederRequirements,
                                                   FeederOutputs);
NodeDescriptor CheckerWithInterpolants =
    NodeDescriptorOf("ClipFuzzCheckerInterpolants.csl", CheckerBody, CheckerClusters,
                     CheckerRequirements, CheckerOutputs);
// Without interpolants: the same table less its last cluster, so that nobody asks for them.
NodeDescriptor Checker = [] {
    NodeDescriptor d = NodeDescriptorOf("ClipFuzzChecker.csl", CheckerBody, CheckerClusters,
                                        CheckerRequirements, CheckerOutputs);
    // Five leaves out position 5, CheckInterpolants. CheckerBody reads this count back to know
    // whether it may look at the interpolant records at all.
    d.clusterCount = 5;
    return d;
}();
NodeDescriptor EmptyChecker =
    NodeDescriptorOf("ClipFuzzEmptyChecker.csl", EmptyCheckerBody, EmptyCheckerClusters,
                     EmptyCheckerRequirements, EmptyCheckerOutputs);

// Indices into FuzzPipelines; PipeKinds is the size of that array and has to stay last.
enum FuzzPipelineKind : int32_t {
    PipeTriangles = 0,
    PipeTrianglesInterpolants = 1,
    PipeLines = 2,
    PipeUnclipped = 3,
    PipeKinds = 4,
};

Pipeline *FuzzPipelines[PipeKinds];

// Builds feeder, clip node and checker in a row, with EmptyChecker on the clip node's second
// output. Without a clip node the feeder leads straight to the checker, which shows that the
// checks catch what nobody clipped. The node lists end with a null pointer.
Pipeline *FuzzBuild(NodeDescriptor *clip, NodeDescriptor *checker)
{
    Pipeline *pipeline = PipelineLock(PipelineCreate());
    FuzzCheck(pipeline != nullptr, "a pipeline is made");
    if (!clip) {
        NodeDescriptor *list[] = {&FeederDescriptor, checker, nullptr};
        FuzzCheck(PipelineAddNodes(pipeline, nullptr, list) != nullptr, "the nodes are added");
    } else {
        NodeDescriptor *list[] = {&FeederDescriptor, clip, checker, nullptr};
        NodeDescriptor *empty[] = {&EmptyChecker, nullptr};
        int32_t emptyNode = -1;
        FuzzCheck(PipelineAddNodes(pipeline, nullptr, list) != nullptr &&
                      PipelineAddNodes(pipeline, &emptyNode, empty) != nullptr,
                  "the nodes are added");
        // The clip node is nodes[1] because it is second in the list just added; putting another
        // node before it would need this index changed. emptyNode was filled in by the second
        // PipelineAddNodes call.
        int32_t *link = NodeFindOutputByName(&pipeline->nodes[1], "ClipAllClipped");
        FuzzCheck(link != nullptr, "the clip node has \"ClipAllClipped\"");
        FuzzCheck(PipelineConnect(pipeline, link, &pipeline->nodes[emptyNode]) != nullptr,
                  "\"ClipAllClipped\" is connected");
    }
    // Nodes and links are changed only between the lock and this unlock, so the connection above
    // has to come first.
    FuzzCheck(PipelineUnlock(pipeline) != nullptr, "the pipeline unlocks");
    return pipeline;
}

// Transform's rule: z against the clip distances, then y and x against the view's sides.
uint32_t FuzzClipCode(const ClipFuzzVertex &v, const ClipFuzzCase &c)
{
    // Comparisons are strict, so a vertex exactly on a plane is inside. Each axis sets at most one
    // flag: (-0.2, -0.2, 1) gets ClipTop and ClipLeft. At a negative depth in perspective the
    // limit is negative too, so y = 0 counts as beyond the bottom.
    uint32_t code = 0;
    if (v.z < c.nearClip) {
        code |= ClipNear;
    } else if (v.z > c.farClip) {
        code |= ClipFar;
    }
    const float limit = c.projection == CameraParallel ? 1.0f : v.z;
    if (v.y < 0.0f) {
        code |= ClipTop;
    } else if (v.y > limit) {
        code |= ClipBottom;
    }
    if (v.x < 0.0f) {
        code |= ClipLeft;
    } else if (v.x > limit) {
        code |= ClipRight;
    }
    return code;
}

// The camera's depth mapping takes the near and far planes to the device's depth range.
void FuzzSetCamera(const ClipFuzzCase &c)
{
    const float zNear = CurrentGlobals->deviceBlock.zBufferNear;
    const float zFar = CurrentGlobals->deviceBlock.zBufferFar;
    FuzzRaster.parent = &FuzzRaster;
    FuzzRaster.type = RasterTypeCamera;
    FuzzRaster.offsetX = c.offsetX;
    FuzzRaster.offsetY = c.offsetY;
    FuzzRaster.width = c.width;
    FuzzRaster.height = c.height;
    FuzzCamera.frameBuffer = &FuzzRaster;
    FuzzCamera.projection = c.projection;
    FuzzCamera.nearPlane = c.nearClip;
    FuzzCamera.farPlane = c.farClip;
    if (c.projection == CameraParallel) {
        // Depth is linear here. With near 0.5, far 10 and a device range of 0 to 1, the scale is 1
        // / 9.5 and the shift about -0.0526, so depth 0.5 maps to 0 and depth 10 to 1.
        FuzzCamera.zScale = (zFar - zNear) / (c.farClip - c.nearClip);
        FuzzCamera.zShift = zNear - FuzzCamera.zScale * c.nearClip;
    } else {
        // Depth is linear in 1 / z here. For the same planes and range the scale is -1 / 1.9,
        // about -0.526, and the shift about 1.053: depth 0.5 gives 0 and depth 10 gives 1.053 -
        // 0.053 = 1.
        FuzzCamera.zScale = (zNear - zFar) / (1.0f / c.nearClip - 1.0f / c.farClip);
        FuzzCamera.zShift = zNear - FuzzCamera.zScale / c.nearClip;
    }
    CurrentGlobals->currentCamera = &FuzzCamera;
}

// The vertices as Transform leaves them: every one in camera space with its code; the inside
// ones projected, the others with screen depth and w 0 for the clip node to fill.
void FuzzPrepare(FuzzRun *run, const ClipFuzzCase &c)
{
    // Needs run->corners set and FuzzSetCamera called first: it divides by the one and projects
    // with the depth scale and shift of the other. It fills the reference copies, the ranges and
    // tolerances, and then the memory the feeder hands over.
    const bool perspective = c.projection != CameraParallel;
    run->clipOr = 0;
    // Starts with every bit set so that the first vertex decides; a bit survives only if all
    // vertices lie outside that same plane.
    uint32_t clipAnd = ~0u;
    double largest = std::max(1.0, double(c.farClip));
    double largestTex = 1.0;
    run->uMin = run->vMin = TexCoordBound;
    run->uMax = run->vMax = -TexCoordBound;
    std::fill(std::begin(run->colourMin), std::end(run->colourMin), 255);
    std::fill(std::begin(run->colourMax), std::end(run->colourMax), 0);
    for (const ClipFuzzVertex &v : c.vertices) {
        CamVertex camera = {};
        Im2DVertex screen = {};
        camera.position = Vector{v.x, v.y, v.z};
        camera.clipCode = FuzzClipCode(v, c);
        camera.red = v.colour.red;
        camera.green = v.colour.green;
        camera.blue = v.colour.blue;
        camera.alpha = v.colour.alpha;
        camera.u = v.u;
        camera.v = v.v;
        screen.colour = v.colour;
        if (camera.clipCode == 0) {
            // Code 0 implies z is at least near, which is positive, so this never divides by zero.
            // With z = 2, x = 1, width 640 and offset 16, screen x is 0.5 * 640 + 16 = 336.
            const float w = perspective ? 1.0f / v.z : 1.0f;
            if (perspective) {
                screen.x = v.x * w * float(c.width) + float(c.offsetX);
                screen.y = v.y * w * float(c.height) + float(c.offsetY);
                screen.z = w * FuzzCamera.zScale + FuzzCamera.zShift;
            } else {
                screen.x = float(c.offsetX) + v.x * float(c.width);
                screen.y = v.y * float(c.height) + float(c.offsetY);
                screen.z = v.z * FuzzCamera.zScale + FuzzCamera.zShift;
            }
            screen.recipW = w;
            screen.texCoord[0] = v.u * w;
            screen.texCoord[1] = v.v * w;
            screen.texCoord[2] = 0.0f;
            screen.texCoord[3] = w;
        }
        run->camera.push_back(camera);
        run->screen.push_back(screen);
        run->clipOr |= camera.clipCode;
        clipAnd &= camera.clipCode;
        // Starts from far, or 1 if that is larger, and grows with the largest coordinate. A case
        // with far 10 and nothing beyond 10 gets a position tolerance of 0.001.
        largest = std::max({largest, double(std::fabs(v.x)), double(std::fabs(v.y)),
                            double(std::fabs(v.z))});
        largestTex = std::max({largestTex, double(std::fabs(v.u)), double(std::fabs(v.v))});
        run->uMin = std::min(run->uMin, v.u);
        run->uMax = std::max(run->uMax, v.u);
        run->vMin = std::min(run->vMin, v.v);
        run->vMax = std::max(run->vMax, v.v);
        const uint8_t channels[4] = {v.colour.red, v.colour.green, v.colour.blue, v.colour.alpha};
        for (int k = 0; k < 4; ++k) {
            run->colourMin[k] = std::min(run->colourMin[k], channels[k]);
            run->colourMax[k] = std::max(run->colourMax[k], channels[k]);
        }
    }
    // Six plane stages of float interpolation, each a few roundings of the largest value.
    run->tolerance = 1.0e-4 * largest;
    run->texTolerance = 1.0e-4 * largestTex;
    run->vertexCount = uint32_t(c.vertices.size());

    MeshState &mesh = run->mesh;
    // Clears the padding as well as the fields, because CheckReadOnlyUntouched compares the whole
    // record byte by byte. The copy into meshMemory below uses memcpy for the same reason.
    std::memset(&mesh, 0, sizeof mesh);
    mesh.flags = MeshPreLit | MeshTextured;
    MatrixSetIdentity(&mesh.objectToWorld);
    MatrixSetIdentity(&mesh.objectToCamera);
    mesh.colour = RGBA{255, 255, 255, 255};
    mesh.primitiveType = c.lines ? PrimitiveLineList : PrimitiveTriList;
    mesh.primitiveCount = int32_t(c.indices.size() / run->corners);
    mesh.vertexCount = int32_t(run->vertexCount);
    mesh.clipOr = run->clipOr;
    mesh.clipAnd = clipAnd;

    // The caller's memory: exactly what is used (at least one element, so that an empty list
    // still has somewhere to point), or that plus the slack when it may be written in place.
    const bool writable = c.data == ClipFuzzExternalWritable;
    // Three vertices with slack 40 make 43 elements when they may be written in place, and exactly
    // 3 otherwise. For the heap kind with slack the extra room is made in FuzzBind instead.
    const size_t vertexRoom = run->vertexCount + (writable ? c.vertexSlack : 0);
    const size_t indexRoom = std::max<size_t>(c.indices.size() + (writable ? c.indexSlack : 0), 1);
    // The clusters will point straight into these vectors, so they must not be resized between
    // here and the end of the execution.
    run->cameraMemory.assign(vertexRoom, CamVertex{});
    run->screenMemory.assign(vertexRoom, Im2DVertex{});
    run->indexMemory.assign(indexRoom, 0);
    std::copy(run->camera.begin(), run->camera.end(), run->cameraMemory.begin());
    std::copy(run->screen.begin(), run->screen.end(), run->screenMemory.begin());
    std::copy(c.indices.begin(), c.indices.end(), run->indexMemory.begin());
    std::memcpy(&run->meshMemory, &mesh, sizeof mesh);
    // Filled for every case, but the feeder binds it only when the case asks for a RenderState.
    RenderStateFillDefaults(&run->renderState);
    run->renderState.shadeMode = c.shadeMode;
}

// One cluster handed over in the case's way: `used` elements of `memory`, with `slack` more.
template <typename T>
Cluster *FuzzBind(Packet *packet, uint32_t index, std::vector<T> &memory, uint32_t used,
                  uint32_t slack, int32_t kind)
{
    Cluster *cluster = ClusterLockWrite(packet, index);
    FuzzCheck(cluster != nullptr, "the feeder has a slot for every cluster");
    switch (kind) {
    case ClipFuzzExternal:
        // The cluster refers to the caller's elements without the writable flag, so the clip node
        // has to move to memory of its own before it changes anything. CheckReadOnlyUntouched
        // verifies that it did.
        return ClusterSetExternalData(cluster, memory.data(), sizeof(T), used);
    case ClipFuzzExternalWritable:
        if (!ClusterSetExternalData(cluster, memory.data(), sizeof(T), used)) {
            return nullptr;
        }
        cluster->flags |= ClusterExternalWritable;
        // Tells the node how far it may append in place: the whole vector, slack included. Used
        // stays at the incoming count. An empty index list still has room for at least one
        // element.
        cluster->allocated = uint32_t(memory.size());
        return cluster;
    default:
        // Without slack the block is exactly full, so appending a single vertex needs more room;
        // with slack the node may have enough already.
        if (!ClusterInitialize(cluster, used + (kind == ClipFuzzHeapSlack ? slack : 0),
                               sizeof(T))) {
            return nullptr;
        }
        std::memcpy(cluster->data, memory.data(), size_t(used) * sizeof(T));
        cluster->used = used;
        return cluster;
    }
}

int32_t FeederBody(NodeInstance *node, const ExecutionParams *params)
{
    // The run travels through params->data, the same pointer the checkers read. The vertices,
    // indices and MeshState are all handed over in the way the case names, so one case exercises
    // one kind of ownership throughout.
    FuzzRun *run = static_cast<FuzzRun *>(params->data);
    const ClipFuzzCase &c = *run->fuzzCase;
    Packet *packet = PacketCreate(node);
    FuzzCheck(packet != nullptr, "the feeder claims the packet");
    FuzzCheck(FuzzBind(packet, FeedCamera, run->cameraMemory, run->vertexCount, c.vertexSlack,
                       c.data) != nullptr &&
                  FuzzBind(packet, FeedScreen, run->screenMemory, run->vertexCount,
                           c.vertexSlack, c.data) != nullptr &&
                  FuzzBind(packet, FeedIndices, run->indexMemory, uint32_t(c.indices.size()),
                           c.indexSlack, c.data) != nullptr,
              "the feeder binds the vertices and indices");
    // One MeshState: the caller's record (read only or in place) or a heap copy.
    Cluster *mesh = ClusterLockWrite(packet, FeedMesh);
    FuzzCheck(mesh != nullptr, "the feeder has a slot for the MeshState");
    if (c.data == ClipFuzzHeap || c.data == ClipFuzzHeapSlack) {
        FuzzCheck(ClusterInitialize(mesh, 1, sizeof(MeshState)) != nullptr,
                  "the MeshState has room");
        std::memcpy(mesh->data, &run->meshMemory, sizeof(MeshState));
        mesh->used = 1;
    } else {
        FuzzCheck(ClusterSetExternalData(mesh, &run->meshMemory, sizeof(MeshState), 1) !=
                      nullptr,
                  "the MeshState is bound");
        // Lets the node update the vertex and primitive counts in the caller's record. In the
        // read-only kind that record has to stay as it was.
        if (c.data == ClipFuzzExternalWritable) {
            mesh->flags |= ClusterExternalWritable;
        }
    }
    // Without it the slot stays unbound, so the clip node also meets packets that carry no
    // RenderState.
    if (c.renderState) {
        Cluster *state = ClusterLockWrite(packet, FeedRenderState);
        FuzzCheck(state != nullptr &&
                      ClusterSetExternalData(state, &run->renderState, sizeof(RenderState), 1),
                  "the RenderState is bound");
    }
    return NodeDispatch(node, 0, params);
}

// ---------------------------------------------------------------------------------------------
// The checks.

bool Near(double a, double b, double tolerance)
{
    // A NaN on either side makes the comparison false, so it fails the check instead of slipping
    // past.
    return std::fabs(a - b) <= tolerance;
}

// Relative closeness for values the node computes from a vertex's own record.
bool Close(double a, double b, double scale)
{
    // The scale stands for the size of the terms behind the value. A screen x of 336.05 against
    // 336 with scale 640 is allowed about 0.13, so it passes, while 336.2 fails. The constant at
    // the end leaves leeway when everything is near zero.
    return std::fabs(a - b) <= 1.0e-4 * (std::fabs(a) + std::fabs(b) + scale) + 1.0e-3;
}

void CheckInsideView(const FuzzRun &run, const Vector &p)
{
    const ClipFuzzCase &c = *run.fuzzCase;
    const double e = run.tolerance;
    // In perspective the sides are taken at the vertex's own depth, so x and y are compared with
    // its z and not with a fixed width.
    const double limit = c.projection == CameraParallel ? 1.0 : double(p.z);
    FuzzCheck(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z),
              "a drawn vertex is finite");
    FuzzCheck(p.z >= c.nearClip - e, "a drawn vertex is not before the near plane");
    FuzzCheck(p.z <= c.farClip + e, "a drawn vertex is not beyond the far plane");
    FuzzCheck(p.x >= -e && p.x <= limit + e, "a drawn vertex lies between left and right");
    FuzzCheck(p.y >= -e && p.y <= limit + e, "a drawn vertex lies between top and bottom");
}

// An appended vertex that a primitive uses: made by cutting, so on a plane (its code says
// which), with the screen values of the final step computed from its camera values, and
// colours and texture coordinates between those of the inputs.
void CheckAppendedVertex(const FuzzRun &run, const CamVertex &camera, const Im2DVertex &screen)
{
    const ClipFuzzCase &c = *run.fuzzCase;
    const uint32_t code = camera.clipCode;
    // Six planes, six bits. Zero would mean the vertex was never cut, and a higher bit would name
    // no plane.
    FuzzCheck(code != 0 && code <= 0x3F, "an appended vertex carries the code of its planes");
    FuzzCheck(camera.u >= run.uMin - run.texTolerance && camera.u <= run.uMax + run.texTolerance &&
                  camera.v >= run.vMin - run.texTolerance &&
                  camera.v <= run.vMax + run.texTolerance,
              "an appended vertex's texture coordinates lie between the inputs'");
    const uint8_t channels[4] = {screen.colour.red, screen.colour.green, screen.colour.blue,
                                 screen.colour.alpha};
    for (int k = 0; k < 4; ++k) {
        // No tolerance: a byte interpolated between two bytes has to stay between them, whatever
        // the rounding.
        FuzzCheck(channels[k] >= run.colourMin[k] && channels[k] <= run.colourMax[k],
                  "an appended vertex's colour lies between the inputs'");
    }
    const bool perspective = c.projection != CameraParallel;
    const double w = perspective ? 1.0 / double(camera.position.z) : 1.0;
    const double width = c.width, height = c.height;
    double x = c.offsetX + width * w * camera.position.x;
    // A vertex cut by a side is expected exactly on that edge of the raster instead of at its
    // projected position. The masks widen with each axis: y is pinned only when no left or right
    // bit is set, and z only when near or far is the sole bit. A vertex with ClipLeft and ClipTop
    // thus has x on the edge and y projected.
    if ((code & 3) == ClipLeft) {
        x = c.offsetX;
    } else if ((code & 3) == ClipRight) {
        x = c.offsetX + width;
    }
    double y = c.offsetY + height * w * camera.position.y;
    if ((code & 0xF) == ClipTop) {
        y = c.offsetY;
    } else if ((code & 0xF) == ClipBottom) {
        y = c.offsetY + height;
    }
    double z = perspective ? w * FuzzCamera.zScale + FuzzCamera.zShift
                           : double(camera.position.z) * FuzzCamera.zScale + FuzzCamera.zShift;
    if ((code & 0x3F) == ClipNear) {
        z = CurrentGlobals->deviceBlock.zBufferNear;
    } else if ((code & 0x3F) == ClipFar) {
        z = CurrentGlobals->deviceBlock.zBufferFar;
    }
    FuzzCheck(Close(screen.x, x, width), "an appended vertex's screen x follows its camera x");
    FuzzCheck(Close(screen.y, y, height), "an appended vertex's screen y follows its camera y");
    // Measures the terms that are added, not their sum, because they may nearly cancel. With near
    // 1000, far 1001 and a device range of 0 to 1, the scale is about -1001000 and the shift about
    // 1001: two numbers near 1000 leave a depth between 0 and 1, with rounding errors of their
    // size.
    const double depthScale =
        std::fabs(FuzzCamera.zShift) + std::fabs(w * FuzzCamera.zScale) +
        std::fabs(CurrentGlobals->deviceBlock.zBufferFar - CurrentGlobals->deviceBlock.zBufferNear);
    FuzzCheck(Close(screen.z, z, depthScale), "an appended vertex's depth follows its camera z");
    FuzzCheck(Close(screen.recipW, w, 0.0), "an appended vertex's w is 1 / z (parallel: 1)");
    // Compared exactly: the last component has to be the very value of recipW, not one computed
    // again.
    FuzzCheck(screen.texCoord[3] == screen.recipW && screen.texCoord[2] == 0.0f,
              "an appended vertex's texture coordinate is (u w, v w, 0, w)");
    FuzzCheck(Close(screen.texCoord[0], camera.u * w, 0.0) &&
                  Close(screen.texCoord[1], camera.v * w, 0.0),
              "an appended vertex's texture coordinate is (u w, v w, 0, w)");
}

// Corner indices in the order they are listed, so a rotated or mirrored triangle is a different
// key. A segment has 0 in the third place.
typedef std::tuple<uint32_t, uint32_t, uint32_t> Primitive;

std::map<Primitive, int32_t> PrimitivesInside(const FuzzRun &run, const uint32_t *indices,
                                              uint32_t count)
{
    // Counts how often each wholly inside primitive occurs, so that duplicates are not lost. It
    // looks the codes up in the feeder's own vertices, so the indices must be those of the case
    // and not the clip node's output.
    std::map<Primitive, int32_t> inside;
    for (uint32_t p = 0; p + run.corners <= count; p += run.corners) {
        uint32_t codes = 0;
        for (uint32_t k = 0; k < run.corners; ++k) {
            codes |= run.camera[indices[p + k]].clipCode;
        }
        if (codes == 0) {
            ++inside[Primitive{indices[p], indices[p + 1],
                               run.corners == 3 ? indices[p + 2] : 0u}];
        }
    }
    return inside;
}

void CheckInterpolantRecords(const FuzzRun &run, const Cluster *records, const CamVertex *camera,
                       uint32_t vertices)
{
    const uint32_t count = ClusterHasData(records) ? records->used : 0;
    // CheckerBody has already made sure that vertices is not below the incoming count; otherwise
    // this unsigned subtraction would wrap.
    FuzzCheck(count == vertices - run.vertexCount,
              "one interpolant record for every appended vertex");
    if (count == 0) {
        return;
    }
    FuzzCheck(records->stride == sizeof(ClipInterpolant) && records->used <= records->allocated,
              "the interpolant records are whole and within their room");
    const ClipInterpolant *record = ClusterElements<ClipInterpolant>(records);
    for (uint32_t k = 0; k < count; ++k) {
        const ClipInterpolant &r = record[k];
        // With 3 incoming vertices and 5 in all, the records have to name vertices 3 and 4, in
        // that order.
        FuzzCheck(r.newVertex == run.vertexCount + k, "the records follow the appended vertices");
        // Both ends are compared with the whole count, not the incoming one, because a later plane
        // may cut an edge whose end was itself appended by an earlier one.
        FuzzCheck(r.outside < vertices && r.inside < vertices && r.outside != r.inside &&
                      r.outside != r.newVertex && r.inside != r.newVertex,
                  "a record's outside and inside vertices are other vertices of the mesh");
        FuzzCheck(r.t >= 0.0f && r.t <= 1.0f, "a record's t lies in [0, 1]");
        const CamVertex &o = camera[r.outside], &i = camera[r.inside], &n = camera[r.newVertex];
        const double t = r.t;
        // t runs from 0 at the outside vertex to 1 at the inside one. Cutting an edge from depth
        // 0.1 to depth 2 at near 0.5 gives t = 0.4 / 1.9, about 0.21; an x going from 0.05 to 0.5
        // is then about 0.145.
        FuzzCheck(Near(n.position.x, o.position.x + t * (i.position.x - o.position.x),
                       run.tolerance) &&
                      Near(n.position.y, o.position.y + t * (i.position.y - o.position.y),
                           run.tolerance) &&
                      Near(n.position.z, o.position.z + t * (i.position.z - o.position.z),
                           run.tolerance),
                  "an appended vertex lies at t from its outside towards its inside vertex");
        FuzzCheck(Near(n.u, o.u + t * (i.u - o.u), run.texTolerance) &&
                      Near(n.v, o.v + t * (i.v - o.v), run.texTolerance),
                  "an appended vertex's texture coordinates are interpolated with the same t");
    }
}

// The node's input arrays that it was only allowed to read are as the feeder made them.
void CheckReadOnlyUntouched(const FuzzRun &run)
{
    const ClipFuzzCase &c = *run.fuzzCase;
    // For the other kinds the node may write in place or works on a heap copy, so only this kind
    // promises unchanged memory. CheckerBody compares the incoming vertices for every kind.
    if (c.data != ClipFuzzExternal) {
        return;
    }
    FuzzCheck(std::memcmp(run.cameraMemory.data(), run.camera.data(),
                          run.camera.size() * sizeof(CamVertex)) == 0 &&
                  std::memcmp(run.screenMemory.data(), run.screen.data(),
                              run.screen.size() * sizeof(Im2DVertex)) == 0 &&
                  std::equal(c.indices.begin(), c.indices.end(), run.indexMemory.begin()) &&
                  std::memcmp(&run.meshMemory, &run.mesh, sizeof(MeshState)) == 0,
              "the caller's read-only arrays are not written");
}

int32_t CheckerBody(NodeInstance *node, const ExecutionParams *params)
{
    FuzzRun &run = *static_cast<FuzzRun *>(params->data);
    // The order of the checks matters: presence, strides and counts come first because the later
    // ones index into the arrays on the strength of them.
    const ClipFuzzCase &c = *run.fuzzCase;
    Packet *packet = PacketReceive();
    FuzzCheck(packet != nullptr, "the checker receives the packet");
    ++run.visits;
    const Cluster *cameraCluster = ClusterLockRead(packet, CheckCamera);
    const Cluster *screenCluster = ClusterLockRead(packet, CheckScreen);
    const Cluster *indexCluster = ClusterLockRead(packet, CheckIndices);
    const Cluster *meshCluster = ClusterLockRead(packet, CheckMesh);
    FuzzCheck(ClusterHasData(cameraCluster) && ClusterHasData(screenCluster) &&
                  ClusterHasData(indexCluster) && ClusterHasData(meshCluster),
              "\"ClipOut\" carries the vertices, the indices and the MeshState");
    FuzzCheck(cameraCluster->stride == sizeof(CamVertex) &&
                  screenCluster->stride == sizeof(Im2DVertex) &&
                  indexCluster->stride == sizeof(uint32_t),
              "the clusters keep their strides");
    FuzzCheck(cameraCluster->used <= cameraCluster->allocated &&
                  screenCluster->used <= screenCluster->allocated &&
                  indexCluster->used <= indexCluster->allocated,
              "no cluster uses more than its room");
    const uint32_t vertices = cameraCluster->used;
    const MeshState &mesh = *ClusterElements<MeshState>(meshCluster);
    FuzzCheck(screenCluster->used == vertices, "camera and screen vertices grow together");
    FuzzCheck(vertices >= run.vertexCount, "no incoming vertex is lost");
    // The sign is tested before the cast, since a negative count would turn into a huge unsigned
    // one.
    FuzzCheck(mesh.vertexCount >= 0 && uint32_t(mesh.vertexCount) == vertices,
              "the MeshState counts the camera vertices");
    const uint32_t count = indexCluster->used;
    FuzzCheck(count % run.corners == 0 && mesh.primitiveCount >= 0 &&
                  uint32_t(mesh.primitiveCount) * run.corners == count,
              "the MeshState counts the primitives of the index list");

    const CamVertex *camera = ClusterElements<CamVertex>(cameraCluster);
    const Im2DVertex *screen = ClusterElements<Im2DVertex>(screenCluster);
    const uint32_t *indices = ClusterElements<uint32_t>(indexCluster);
    // Reads vertexCount elements of both clusters, which is within them only because the vertex
    // count was checked above.
    FuzzCheck(std::memcmp(camera, run.camera.data(), run.vertexCount * sizeof(CamVertex)) == 0 &&
                  std::memcmp(screen, run.screen.data(), run.vertexCount * sizeof(Im2DVertex)) ==
                      0,
              "the incoming vertices are untouched");

    // Only vertices that a primitive uses are checked. One appended by an early plane and cut off
    // by a later one may lie outside: the triangle across the top-left corner ends with 7
    // vertices, of which its pentagon uses 5.
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t index = indices[i];
        FuzzCheck(index < vertices, "every index names a vertex");
        if (index < run.vertexCount) {
            // Tests the code before the position. An x of -1e-7 lies within the tolerance of
            // CheckInsideView, so only its code gives it away. The order also decides which
            // message is printed for an unclipped vertex, and the death test expects this one.
            FuzzCheck(camera[index].clipCode == 0,
                      "an incoming vertex is drawn only when it was inside");
        } else {
            CheckAppendedVertex(run, camera[index], screen[index]);
        }
        CheckInsideView(run, camera[index].position);
    }

    const uint32_t primitivesIn = uint32_t(c.indices.size() / run.corners);
    const uint32_t primitivesOut = count / run.corners;
    if (run.clipOr == 0) {
        // The four-iterator form of std::equal compares the lengths too, so an added or dropped
        // index fails as well.
        FuzzCheck(vertices == run.vertexCount &&
                      std::equal(c.indices.begin(), c.indices.end(), indices, indices + count),
                  "with every vertex inside nothing changes");
    } else if (run.clipped) {
        FuzzCheck(primitivesOut > 0, "\"ClipOut\" is taken only when something remains");
    }
    if (run.corners == 2) {
        FuzzCheck(primitivesOut <= primitivesIn, "clipping never adds a segment");
    } else {
        // Each plane adds at most one corner to a convex polygon, so a triangle grows to at most 3
        // + 6 = 9 corners, and a fan over 9 corners has 7 triangles.
        FuzzCheck(primitivesOut <= 7 * primitivesIn,
                  "six planes cut a triangle into at most seven");
    }
    std::map<Primitive, int32_t> before = PrimitivesInside(run, c.indices.data(),
                                                           uint32_t(c.indices.size()));
    std::map<Primitive, int32_t> after;
    for (uint32_t p = 0; p + run.corners <= count; p += run.corners) {
        ++after[Primitive{indices[p], indices[p + 1], run.corners == 3 ? indices[p + 2] : 0u}];
    }
    for (const auto &[primitive, times] : before) {
        // A primitive listed twice has to be there twice. Looking up a missing one inserts a count
        // of 0, which fails here.
        FuzzCheck(after[primitive] >= times, "a primitive wholly inside stays as it came");
    }
    // True only for CheckerWithInterpolants; the shorter table has no such position to lock.
    if (node->descriptor->clusterCount > CheckInterpolants) {
        CheckInterpolantRecords(run, ClusterLockRead(packet, CheckInterpolants), camera, vertices);
    }
    run.outcome.output = 0;
    run.outcome.primitivesOut = primitivesOut;
    run.outcome.verticesOut = vertices;
    if (node->descriptor->clusterCount > CheckInterpolants) {
        const Cluster *records = ClusterLockRead(packet, CheckInterpolants);
        run.outcome.interpolants = ClusterHasData(records) ? records->used : 0;
    }
    return NodeDispatch(node, 0, params);
}

int32_t EmptyCheckerBody(NodeInstance *node, const ExecutionParams *params)
{
    FuzzRun &run = *static_cast<FuzzRun *>(params->data);
    const ClipFuzzCase &c = *run.fuzzCase;
    Packet *packet = PacketReceive();
    FuzzCheck(packet != nullptr, "the checker receives the packet");
    ++run.visits;
    // The plain numbers are positions in EmptyCheckerClusters: 0 camera vertices, 1 screen
    // vertices, 2 the MeshState.
    const Cluster *meshCluster = ClusterLockRead(packet, 2);
    FuzzCheck(ClusterHasData(meshCluster), "\"ClipAllClipped\" carries the MeshState");
    const MeshState &mesh = *ClusterElements<MeshState>(meshCluster);
    FuzzCheck(mesh.primitiveCount == 0, "\"ClipAllClipped\" is taken when nothing remains");
    // An empty result is right only if no primitive was wholly inside. One that merely crosses the
    // view is not caught here, but the table test's expected outcomes cover such cases.
    FuzzCheck(PrimitivesInside(run, c.indices.data(), uint32_t(c.indices.size())).empty(),
              "a primitive wholly inside is never clipped away");
    FuzzCheck(mesh.vertexCount == int32_t(run.vertexCount),
              "with everything clipped away no appended vertex remains");
    const Cluster *cameraCluster = ClusterLockRead(packet, 0);
    const Cluster *screenCluster = ClusterLockRead(packet, 1);
    // Either vertex cluster may have been dropped; one that is still there must have its used
    // count back at the incoming number, without the vertices appended on the way.
    for (const Cluster *cluster : {cameraCluster, screenCluster}) {
        FuzzCheck(!ClusterHasData(cluster) ||
                      (cluster->used == run.vertexCount && cluster->used <= cluster->allocated),
                  "with everything clipped away the vertices are those that came");
    }
    run.outcome.output = 1;
    run.outcome.primitivesOut = 0;
    run.outcome.verticesOut = ClusterHasData(cameraCluster) ? cameraCluster->used : 0;
    return NodeDispatch(node, 0, params);
}

ClipFuzzOutcome FuzzExecute(const ClipFuzzCase &c, Pipeline *pipeline, bool clipped)
{
    // The camera comes first, then corners, then FuzzPrepare, which depends on both. The run lives
    // on this stack frame and owns the memory the external clusters point into, which suffices
    // because it is still there while PipelineExecute works.
    FuzzSetCamera(c);
    FuzzRun run = {};
    run.fuzzCase = &c;
    run.clipped = clipped;
    run.corners = c.lines ? 2 : 3;
    FuzzPrepare(&run, c);
    run.outcome.primitivesIn = uint32_t(c.indices.size() / run.corners);
    run.outcome.verticesIn = run.vertexCount;
    Pipeline *result = PipelineExecute(pipeline, &run, 1);
    // The error code is printed before the check below aborts, or the reason for the failure would
    // be lost.
    if (!result) {
        std::fprintf(stderr, "clip fuzz: the execution failed with error 0x%x\n",
                     unsigned(ErrorTake().code));
    }
    FuzzCheck(result == pipeline, "the execution succeeds");
    FuzzCheck(run.visits == 1, "exactly one of the clip node's outputs is taken");
    // Done after the execution, so that it covers writes made on either output and by any node.
    CheckReadOnlyUntouched(run);
    return run.outcome;
}

}   // namespace

// Has to run before a case does. The steps are joined by &&, so the first failure stops the rest.
// A default case then sets a current camera before the pipelines are built, and each pipeline is
// reused for all later cases.
void ClipFuzzStartEngine()
{
    FuzzCheck(PipelineProvideModules() && EngineInit(nullptr, 0) && EngineOpen(&FuzzWindow) &&
                  EngineStart(),
              "the engine starts");
    FuzzSetCamera(ClipFuzzCase{});
    FuzzPipelines[PipeTriangles] = FuzzBuild(ClipTriangleGetDescriptor(), &Checker);
    FuzzPipelines[PipeTrianglesInterpolants] =
        FuzzBuild(ClipTriangleGetDescriptor(), &CheckerWithInterpolants);
    FuzzPipelines[PipeLines] = FuzzBuild(ClipLineGetDescriptor(), &Checker);
    FuzzPipelines[PipeUnclipped] = FuzzBuild(nullptr, &Checker);
}

void ClipFuzzStopEngine()
{
    // The loop takes references to the array elements, so the nulls land in FuzzPipelines itself
    // and no destroyed pipeline stays reachable. This happens while the engine still runs; the
    // shutdown below then undoes the start in reverse. The test fixture repeats both for every
    // test.
    for (Pipeline *&pipeline : FuzzPipelines) {
        PipelineDestroy(pipeline);
        pipeline = nullptr;
    }
    CurrentGlobals->currentCamera = nullptr;
    EngineStop();
    EngineClose();
    EngineTerm();
}

ClipFuzzOutcome ClipFuzzRunCase(const ClipFuzzCase &c)
{
    // Lines are decided first, so a line case runs without interpolant records even if it asks for
    // them.
    const int32_t kind = c.lines ? PipeLines
                                 : c.interpolants ? PipeTrianglesInterpolants : PipeTriangles;
    return FuzzExecute(c, FuzzPipelines[kind], true);
}

ClipFuzzOutcome ClipFuzzRun(const uint8_t *data, size_t size)
{
    ClipFuzzCase c;
    if (!ClipFuzzDecode(data, size, &c)) {
        // An input too short to be a case touches no pipeline and gives back an empty outcome. Any
        // other input is executed, and a broken rule ends the process instead of being returned.
        return ClipFuzzOutcome{};
    }
    return ClipFuzzRunCase(c);
}

// Uses the pipeline without a clip node, so the case's own vertices meet the checks directly. It
// returns normally only if all of them hold; the outcome is of no interest and is dropped.
void ClipFuzzCheckUnclipped(const ClipFuzzCase &c)
{
    FuzzExecute(c, FuzzPipelines[PipeUnclipped], false);
}
