// What the tessellation tests stand on, on either driver: the scene objects the patches join
// (World, Clump on its Frame at (0, 0, 3), the main light's Frame, the texture "specular") made
// as the viewer makes them, a working directory whose models/textures holds the viewer's
// textures (or only some of them), and patches read from files onto the viewer's list.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "App/nurbs/scene.h"
#include "App/nurbs/surface/nrbreader.h"
#include "App/nurbs/surface/nurbseval.h"
#include "App/nurbs/surface/nurbssurface.h"
#include "App/nurbs/tessellate.h"
#include "engine/core/frame.h"
#include "engine/image/image.h"
#include "engine/image/imagereaders.h"
#include "engine/image/texture.h"
#include "engine/world/atomic.h"
#include "engine/world/light.h"
#include "engine/world/world.h"

namespace patchscene {

namespace fs = std::filesystem;

// A cubic Bezier patch (one span each way): every control point reaches the whole grid.
inline const char *const BezierPatch =
    "4 4\n8\n0\n0\n0\n0\n1\n1\n1\n1\n8\n0\n0\n0\n0\n1\n1\n1\n1\n4 4\n"
    "0 0 0 1\n1 0 0.2 1\n2 0 0.1 1\n3 0 0 1\n"
    "0 1 0.3 1\n1 1 0.8 1\n2 1 0.6 1\n3 1 0.2 1\n"
    "0 2 0.2 1\n1 2 0.7 1\n2 2 0.9 1\n3 2 0.1 1\n"
    "0 3 0 1\n1 3 0.1 1\n2 3 0.2 1\n3 3 0 1\n";

// Quadratic both ways with uniform knots that are not clamped: the domain [2, 6] x [2, 5] is
// only part of the knot range.
inline std::string UnclampedPatch()
{
    std::string text = "3 3\n9\n0\n1\n2\n3\n4\n5\n6\n7\n8\n8\n0\n1\n2\n3\n4\n5\n6\n7\n6 5\n";
    for (int32_t row = 0; row < 5; ++row) {
        for (int32_t col = 0; col < 6; ++col) {
            const float z = 0.1f * float((col * 7 + row * 3) % 5);
            text += std::to_string(col) + " " + std::to_string(row) + " " + std::to_string(z) +
                    " 1\n";
        }
    }
    return text;
}

// A flat unit square facing -z (towards the viewer's camera) or +z (away from it).
inline std::string FlatPatch(bool facingCamera)
{
    return facingCamera ? "2 2\n4\n0\n0\n1\n1\n4\n0\n0\n1\n1\n2 2\n"
                          "0 0 0 1\n0 1 0 1\n1 0 0 1\n1 1 0 1\n"
                        : "2 2\n4\n0\n0\n1\n1\n4\n0\n0\n1\n1\n2 2\n"
                          "0 0 0 1\n1 0 0 1\n0 1 0 1\n1 1 0 1\n";
}

// A directory of its own as the working directory, with models/textures holding the named
// files of the viewer's textures; left and removed when it goes.
struct WorkingDirectory {
    fs::path dir, previous;

    explicit WorkingDirectory(const std::vector<std::string> &textures)
    {
        dir = fs::temp_directory_path() /
              ("tessellate-" + std::to_string(::getpid()) + "-" + std::to_string(Count()++));
        fs::create_directories(dir / "models" / "textures");
        for (const std::string &name : textures) {
            fs::create_symlink(fs::path(CORVEL_MODELS_DIR) / "textures" / name,
                               dir / "models" / "textures" / name);
        }
        previous = fs::current_path();
        fs::current_path(dir);
    }

    ~WorkingDirectory()
    {
        fs::current_path(previous);
        fs::remove_all(dir);
    }

    static int32_t &Count()
    {
        static int32_t count = 0;
        return count;
    }
};

// The scene objects as the viewer's start makes them; false when one cannot be made.
inline bool PatchSceneCreate()
{
    const BBox box = {{100.0f, 100.0f, 100.0f}, {-100.0f, -100.0f, -100.0f}};
    PatchScene.world = WorldCreate(&box);
    PatchScene.clump = ClumpCreate();
    Frame *clumpFrame = FrameCreate();
    PatchScene.lightFrame = FrameCreate();
    if (!PatchScene.world || !PatchScene.clump || !clumpFrame || !PatchScene.lightFrame) {
        return false;
    }
    const Vector at = {0.0f, 0.0f, 3.0f};
    FrameTranslate(clumpFrame, &at, CombineReplace);
    ClumpSetFrame(PatchScene.clump, clumpFrame);
    WorldAddClump(PatchScene.world, PatchScene.clump);
    const Vector xAxis = {1.0f, 0.0f, 0.0f};
    const Vector yAxis = {0.0f, 1.0f, 0.0f};
    FrameRotate(PatchScene.lightFrame, &xAxis, 30.0f, CombineReplace);
    FrameRotate(PatchScene.lightFrame, &yAxis, 30.0f, CombinePostConcat);
    if (!ImageRegisterFormat("png", PngRead, nullptr) ||
        !ImageSetPath((fs::current_path() / "models" / "textures").string().append("/").c_str())) {
        return false;
    }
    // Without the file the scene has no environment map (the pass is then skipped).
    PatchScene.specular = TextureRead("specular", nullptr);
    if (PatchScene.specular) {
        TextureSetFilterMode(PatchScene.specular, 2);
    }
    return true;
}

// The patches first, then the scene objects, as the viewer's shutdown.
inline void PatchSceneDestroy()
{
    DestroyAllSurfaces();
    if (PatchScene.clump) {
        WorldRemoveClump(PatchScene.world, PatchScene.clump);
        ClumpDestroy(PatchScene.clump);
    }
    if (PatchScene.specular) {
        TextureDestroy(PatchScene.specular);
    }
    if (PatchScene.lightFrame) {
        FrameDestroy(PatchScene.lightFrame);
    }
    if (PatchScene.world) {
        WorldDestroy(PatchScene.world);
    }
    PatchScene = PatchSceneObjects{};
    Patches = PatchList{};
}

// The file's patch (written first when `text` is given) at the head of the viewer's list with
// the resolutions, as the loader leaves it; null with a test failure.
inline NurbsSurface *PatchAdd(const std::string &path, int32_t resU, int32_t resV,
                              const std::string &text = std::string())
{
    if (!text.empty()) {
        std::ofstream(path) << text;
    }
    char reason[256];
    NrbReadStatus status;
    NurbsSurface *s = NrbReadSurface(path.c_str(), &status, reason, int32_t(sizeof reason));
    EXPECT_NE(s, nullptr) << path << ": " << reason;
    if (!s) {
        return nullptr;
    }
    s->resU = resU;
    s->resV = resV;
    s->windowLastColumn = resU;
    s->windowLastRow = resV;
    s->next = Patches.head;
    Patches.head = s;
    return s;
}

inline std::string ModelPath(const char *name)
{
    return std::string(CORVEL_MODELS_DIR) + "/" + name;
}

}   // namespace patchscene
