// The edit history behind undo and redo: one step per finished point or weight gesture, each
// the point's homogeneous coordinates and weight before and after, across patches. Bounded:
// past EditHistoryCapacity steps the oldest goes. A step names its patch by pointer, so the
// history is emptied whenever the records it names can go (a load releases the list, a
// reloaded file replaces its patch).
#pragma once

#include <cstdint>

struct NurbsSurface;

constexpr int32_t EditHistoryCapacity = 256;

// A control point's stored values: x*w, y*w, z*w and w.
struct ControlPointValues {
    float homogeneous[3];
    float weight;
};

struct EditStep {
    NurbsSurface *patch;
    int32_t index;              // of the point in the patch's net, U fastest
    ControlPointValues before;
    ControlPointValues after;
};

// Written only by the functions below. Steps live in a ring: the oldest at `first`, `count`
// of them, the first `applied` of those in effect (the rest can be redone).
struct EditHistoryState {
    EditStep steps[EditHistoryCapacity];
    int32_t first;
    int32_t count;
    int32_t applied;
    uint32_t listReleases;      // the patch list's release count the steps were made under
    // The gesture in progress: its patch and point, and the values it started from.
    NurbsSurface *editPatch;
    int32_t editIndex;
    ControlPointValues editBefore;
};

extern EditHistoryState EditHistory;

// Forgets every step and the gesture in progress.
void HistoryClear();
// Forgets the steps and the gesture of one patch, the others' stay in order: its record is
// about to go.
void HistoryForgetPatch(const NurbsSurface *patch);

// A point or weight gesture begins on the patch's point `index`: its values now are the
// step's before. Nothing for an index outside the net.
void HistoryBeginEdit(NurbsSurface *patch, int32_t index);
// The gesture ended: when the point's values changed, they become a step (the steps that could
// be redone are dropped, the patch is marked edited). 1 when a step was added.
int32_t HistoryEndEdit();

// Puts the last applied step's point back to its before (Undo) or the next step's to its after
// (Redo) and re-evaluates the patch as a drag does, its picked point set to the step's. The
// patch changed, or null when there is nothing to undo or redo.
NurbsSurface *HistoryUndo();
NurbsSurface *HistoryRedo();

// How many steps can be undone and redone.
int32_t HistoryUndoCount();
int32_t HistoryRedoCount();
