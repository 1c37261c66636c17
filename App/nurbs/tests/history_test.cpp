// The edit history on patch records read from files (no geometry, so only the stored values are
// watched): a step per changed gesture and none for one that came back, undo and redo across
// patches, a new edit ending what could be redone, the bound that drops the oldest step, and the
// patch list's release or a replaced patch that empty it of steps naming freed records.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "App/nurbs/history.h"
#include "App/nurbs/scene.h"
#include "App/nurbs/surface/nrbreader.h"
#include "App/nurbs/surface/nurbssurface.h"
#include "App/skel/tests/platform_standin.h"
#include "engine/core/globals.h"

namespace fs = std::filesystem;

namespace {

const char *const FlatFile = "2 2\n4\n0\n0\n1\n1\n4\n0\n0\n1\n1\n2 2\n"
                             "0 0 0 1\n1 0 0 1\n0 1 0 1\n1 1 0 1\n";

}   // namespace

class HistoryTest : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override
    {
        ASSERT_TRUE(EngineInstallServices(nullptr, 0));
        StandinPlatformReset();
        DestroyAllSurfaces();
        HistoryClear();
        dir = fs::temp_directory_path() / ("history-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        std::ofstream(dir / "flat.nrb") << FlatFile;
    }

    void TearDown() override
    {
        HistoryClear();
        DestroyAllSurfaces();
        fs::remove_all(dir);
        EngineRemoveServices();
    }

    // A new patch of the flat file at the head of the list.
    NurbsSurface *AddPatch()
    {
        char reason[256];
        NrbReadStatus status;
        NurbsSurface *patch = NrbReadSurface((dir / "flat.nrb").c_str(), &status, reason,
                                             int32_t(sizeof reason));
        EXPECT_NE(patch, nullptr) << reason;
        if (patch) {
            patch->next = Patches.head;
            Patches.head = patch;
        }
        return patch;
    }

    // One gesture on the point that leaves its x at `x`; true when it made a step.
    static bool Edit(NurbsSurface *patch, int32_t index, float x)
    {
        HistoryBeginEdit(patch, index);
        patch->points[3 * index] = x * patch->weights[index];
        return HistoryEndEdit() == 1;
    }

    static float X(const NurbsSurface *patch, int32_t index)
    {
        return patch->points[3 * index] / patch->weights[index];
    }
};

TEST_F(HistoryTest, UndoAndRedoWalkTheStepsAcrossPatches)
{
    NurbsSurface *first = AddPatch();
    NurbsSurface *second = AddPatch();
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(first->edited);
    ASSERT_TRUE(Edit(first, 3, 5.0f));
    ASSERT_TRUE(Edit(second, 0, -2.0f));
    ASSERT_TRUE(Edit(first, 3, 7.0f));
    EXPECT_TRUE(first->edited && second->edited);
    EXPECT_EQ(HistoryUndoCount(), 3);
    EXPECT_EQ(HistoryRedoCount(), 0);

    // Back to the start, in the reverse order, each step on its own patch and point.
    EXPECT_EQ(HistoryUndo(), first);
    EXPECT_FLOAT_EQ(X(first, 3), 5.0f);
    EXPECT_EQ(first->pickedIndex, 3);
    EXPECT_EQ(first->pickedColumn, 1);
    EXPECT_EQ(first->pickedRow, 1);
    EXPECT_EQ(HistoryUndo(), second);
    EXPECT_FLOAT_EQ(X(second, 0), 0.0f);
    EXPECT_EQ(HistoryUndo(), first);
    EXPECT_FLOAT_EQ(X(first, 3), 1.0f);
    EXPECT_EQ(HistoryUndo(), nullptr);
    EXPECT_EQ(HistoryRedoCount(), 3);

    EXPECT_EQ(HistoryRedo(), first);
    EXPECT_FLOAT_EQ(X(first, 3), 5.0f);
    EXPECT_EQ(HistoryRedo(), second);
    EXPECT_FLOAT_EQ(X(second, 0), -2.0f);
    EXPECT_EQ(HistoryRedo(), first);
    EXPECT_FLOAT_EQ(X(first, 3), 7.0f);
    EXPECT_EQ(HistoryRedo(), nullptr);
}

TEST_F(HistoryTest, AWeightStepRestoresThePointAndItsWeightTogether)
{
    NurbsSurface *patch = AddPatch();
    ASSERT_NE(patch, nullptr);
    HistoryBeginEdit(patch, 1);
    patch->weights[1] = 2.0f;
    for (int k = 0; k < 3; ++k) {
        patch->points[3 + k] *= 2.0f;
    }
    ASSERT_EQ(HistoryEndEdit(), 1);
    HistoryUndo();
    EXPECT_FLOAT_EQ(patch->weights[1], 1.0f);
    EXPECT_FLOAT_EQ(patch->points[3], 1.0f);
    HistoryRedo();
    EXPECT_FLOAT_EQ(patch->weights[1], 2.0f);
    EXPECT_FLOAT_EQ(patch->points[3], 2.0f);
}

TEST_F(HistoryTest, AGestureThatChangedNothingIsNoStep)
{
    NurbsSurface *patch = AddPatch();
    ASSERT_NE(patch, nullptr);
    EXPECT_FALSE(Edit(patch, 2, 0.0f));    // the point's x was 0 already
    EXPECT_EQ(HistoryEndEdit(), 0);         // no gesture under way
    HistoryBeginEdit(patch, 4);             // outside the 2 x 2 net
    EXPECT_EQ(HistoryEndEdit(), 0);
    EXPECT_EQ(HistoryUndoCount(), 0);
    EXPECT_FALSE(patch->edited);
}

TEST_F(HistoryTest, ANewEditEndsWhatCouldBeRedone)
{
    NurbsSurface *patch = AddPatch();
    ASSERT_NE(patch, nullptr);
    ASSERT_TRUE(Edit(patch, 0, 1.0f));
    ASSERT_TRUE(Edit(patch, 0, 2.0f));
    ASSERT_TRUE(Edit(patch, 0, 3.0f));
    HistoryUndo();
    HistoryUndo();
    EXPECT_EQ(HistoryRedoCount(), 2);
    ASSERT_TRUE(Edit(patch, 0, 9.0f));
    EXPECT_EQ(HistoryRedoCount(), 0);
    EXPECT_EQ(HistoryUndoCount(), 2);
    EXPECT_EQ(HistoryRedo(), nullptr);
    EXPECT_FLOAT_EQ(X(patch, 0), 9.0f);
    HistoryUndo();
    EXPECT_FLOAT_EQ(X(patch, 0), 1.0f);
}

TEST_F(HistoryTest, PastItsCapacityTheOldestStepGoes)
{
    NurbsSurface *patch = AddPatch();
    ASSERT_NE(patch, nullptr);
    const int32_t edits = EditHistoryCapacity + 10;
    for (int32_t i = 1; i <= edits; ++i) {
        ASSERT_TRUE(Edit(patch, 0, float(i)));
    }
    EXPECT_EQ(HistoryUndoCount(), EditHistoryCapacity);
    int32_t undone = 0;
    while (HistoryUndo()) {
        ++undone;
    }
    EXPECT_EQ(undone, EditHistoryCapacity);
    // The first ten steps are gone: the earliest state left is after the tenth edit.
    EXPECT_FLOAT_EQ(X(patch, 0), 10.0f);
    int32_t redone = 0;
    while (HistoryRedo()) {
        ++redone;
    }
    EXPECT_EQ(redone, EditHistoryCapacity);
    EXPECT_FLOAT_EQ(X(patch, 0), float(edits));
}

TEST_F(HistoryTest, AReleasedListLeavesNothingToUndoOrRedo)
{
    NurbsSurface *patch = AddPatch();
    ASSERT_NE(patch, nullptr);
    ASSERT_TRUE(Edit(patch, 0, 1.0f));
    ASSERT_TRUE(Edit(patch, 0, 2.0f));
    HistoryUndo();
    HistoryBeginEdit(patch, 1);   // a gesture under way when the list goes
    DestroyAllSurfaces();         // the records are freed: ASan sees any later touch
    EXPECT_EQ(HistoryUndoCount(), 0);
    EXPECT_EQ(HistoryRedoCount(), 0);
    EXPECT_EQ(HistoryUndo(), nullptr);
    EXPECT_EQ(HistoryRedo(), nullptr);
    EXPECT_EQ(HistoryEndEdit(), 0);
}

TEST_F(HistoryTest, AForgottenPatchTakesOnlyItsOwnStepsAlong)
{
    NurbsSurface *kept = AddPatch();
    NurbsSurface *replaced = AddPatch();
    ASSERT_TRUE(kept && replaced);
    ASSERT_TRUE(Edit(kept, 0, 1.0f));
    ASSERT_TRUE(Edit(replaced, 0, 5.0f));
    ASSERT_TRUE(Edit(kept, 0, 2.0f));
    ASSERT_TRUE(Edit(replaced, 1, 6.0f));
    ASSERT_TRUE(Edit(kept, 0, 3.0f));
    HistoryUndo();   // kept back to 2: one step to redo
    HistoryUndo();   // replaced's second step: two to redo
    HistoryForgetPatch(replaced);
    EXPECT_EQ(HistoryUndoCount(), 2);
    EXPECT_EQ(HistoryRedoCount(), 1);
    EXPECT_EQ(HistoryRedo(), kept);
    EXPECT_FLOAT_EQ(X(kept, 0), 3.0f);
    EXPECT_EQ(HistoryUndo(), kept);
    EXPECT_EQ(HistoryUndo(), kept);
    EXPECT_EQ(HistoryUndo(), kept);
    EXPECT_FLOAT_EQ(X(kept, 0), 0.0f);
    EXPECT_EQ(HistoryUndo(), nullptr);
}
