// The edit history: the gesture's start values, the steps' ring with its applied count, undo and
// redo through the tessellator's partial update, and the forgetting of steps whose patches go.
// Depends on the scene's list (its release count) and UpdateMovedPoint.
#include "App/nurbs/history.h"

#include <cstring>

#include "App/nurbs/scene.h"
#include "App/nurbs/surface/nurbssurface.h"
#include "App/nurbs/tessellate.h"

EditHistoryState EditHistory;

void HistoryClear()
{
    EditHistory.first = 0;
    EditHistory.count = 0;
    EditHistory.applied = 0;
    EditHistory.editPatch = nullptr;
    EditHistory.listReleases = Patches.releases;
}

// Steps made under another release count name freed records: they are dropped before any use.
static void HistoryFollowList()
{
    if (EditHistory.listReleases != Patches.releases) {
        HistoryClear();
    }
}

static EditStep &HistoryStep(int32_t position)
{
    return EditHistory.steps[(EditHistory.first + position) % EditHistoryCapacity];
}

void HistoryForgetPatch(const NurbsSurface *patch)
{
    HistoryFollowList();
    if (EditHistory.editPatch == patch) {
        EditHistory.editPatch = nullptr;
    }
    int32_t kept = 0;
    int32_t appliedKept = 0;
    for (int32_t i = 0; i < EditHistory.count; ++i) {
        const EditStep step = HistoryStep(i);
        if (step.patch == patch) {
            continue;
        }
        appliedKept += i < EditHistory.applied;
        HistoryStep(kept++) = step;
    }
    EditHistory.count = kept;
    EditHistory.applied = appliedKept;
}

static bool PointInNet(const NurbsSurface *patch, int32_t index)
{
    return patch && patch->points && patch->weights && index >= 0 &&
           index < patch->pointsU * patch->pointsV;
}

static ControlPointValues PointValues(const NurbsSurface *patch, int32_t index)
{
    ControlPointValues values;
    std::memcpy(values.homogeneous, patch->points + 3 * index, sizeof values.homogeneous);
    values.weight = patch->weights[index];
    return values;
}

void HistoryBeginEdit(NurbsSurface *patch, int32_t index)
{
    HistoryFollowList();
    if (!PointInNet(patch, index)) {
        EditHistory.editPatch = nullptr;
        return;
    }
    EditHistory.editPatch = patch;
    EditHistory.editIndex = index;
    EditHistory.editBefore = PointValues(patch, index);
}

int32_t HistoryEndEdit()
{
    HistoryFollowList();
    NurbsSurface *patch = EditHistory.editPatch;
    EditHistory.editPatch = nullptr;
    if (!PointInNet(patch, EditHistory.editIndex)) {
        return 0;
    }
    const ControlPointValues after = PointValues(patch, EditHistory.editIndex);
    // Compared as stored: a drag that came back to its start is no step.
    if (std::memcmp(&after, &EditHistory.editBefore, sizeof after) == 0) {
        return 0;
    }
    // A new step ends what could be redone; a full ring drops its oldest.
    EditHistory.count = EditHistory.applied;
    if (EditHistory.count == EditHistoryCapacity) {
        EditHistory.first = (EditHistory.first + 1) % EditHistoryCapacity;
        --EditHistory.count;
    }
    HistoryStep(EditHistory.count) =
        EditStep{patch, EditHistory.editIndex, EditHistory.editBefore, after};
    ++EditHistory.count;
    EditHistory.applied = EditHistory.count;
    patch->edited = 1;
    return 1;
}

// Stores the values in the step's point and re-evaluates what the point moves.
static NurbsSurface *HistoryApply(const EditStep &step, const ControlPointValues &values)
{
    NurbsSurface *patch = step.patch;
    if (!PointInNet(patch, step.index)) {
        return nullptr;
    }
    std::memcpy(patch->points + 3 * step.index, values.homogeneous, sizeof values.homogeneous);
    patch->weights[step.index] = values.weight;
    patch->pickedIndex = step.index;
    patch->pickedColumn = step.index % patch->pointsU;
    patch->pickedRow = step.index / patch->pointsU;
    patch->edited = 1;
    UpdateMovedPoint(patch);
    return patch;
}

NurbsSurface *HistoryUndo()
{
    HistoryFollowList();
    EditHistory.editPatch = nullptr;
    if (EditHistory.applied == 0) {
        return nullptr;
    }
    --EditHistory.applied;
    const EditStep &step = HistoryStep(EditHistory.applied);
    return HistoryApply(step, step.before);
}

NurbsSurface *HistoryRedo()
{
    HistoryFollowList();
    EditHistory.editPatch = nullptr;
    if (EditHistory.applied == EditHistory.count) {
        return nullptr;
    }
    const EditStep &step = HistoryStep(EditHistory.applied);
    ++EditHistory.applied;
    return HistoryApply(step, step.after);
}

int32_t HistoryUndoCount()
{
    HistoryFollowList();
    return EditHistory.applied;
}

int32_t HistoryRedoCount()
{
    HistoryFollowList();
    return EditHistory.count - EditHistory.applied;
}
