// The viewer's controls: the key and mouse handlers (each gives the menu the event first), the
// gestures that turn and move the model, the patch and control-point picks, and the point and
// weight drags that re-tessellate the picked point's window, with their undo and redo, and the
// keys that save and take screenshots. Owns the selection and the gesture in progress; the
// overlays and the statistics read them.
#pragma once

#include <cstdint>

#include "App/skel/skeleton.h"

struct Camera;
struct NurbsSurface;

// The selection and the gesture in progress. A point or weight gesture belongs to the selected
// patch's picked point: whatever changes the selection ends it. Written only by the functions
// below; readers outside the controls run inside the frame or a handler, both of which first
// drop a selection whose patch list was released (ViewerSelectionFollowList).
struct ViewerSelectionState {
    NurbsSurface *patch;      // the selected patch, or null
    int32_t pointPicked;      // a control point of it is picked (its column and row are the
                              // patch's pickedColumn and pickedRow)
    float pickedDepth;        // camera-space depth of the picked point
    int32_t rotating;
    int32_t zooming;
    int32_t draggingPoint;
    int32_t draggingWeight;
    uint32_t listReleases;    // the patch list's release count when the patch was picked
};

extern ViewerSelectionState ViewerSelection;

// What the controls see the model through, handed down by the viewer once its camera is made
// and cleared before the camera goes (a null camera picks and moves nothing). The Clump and
// the patches are the scene's (PatchScene, Patches).
struct ViewerControlsView {
    Camera *camera;
    void (*modelMoved)();   // after the Clump's Frame moved: the viewer's view direction follows
};

extern ViewerControlsView ControlsView;

// Registered at EventAttachInput as the keyboard and mouse handlers. The held Shift and Control
// and the end of a gesture at its button-up are taken before the menu sees the event, because
// the help pages answer every event.
EventResult ViewerKeyHandler(int32_t code, void *payload);
EventResult ViewerMouseHandler(int32_t code, void *payload);

// Clears the selection and ends every gesture: a new load, a rebuild.
void ViewerClearSelection();
// Selects the patch (null: none); a different patch ends the point or weight gesture.
void ViewerSelectPatch(NurbsSurface *patch);
// A file's patch was read anew: a selection of the old record moves to the replacement with its
// point or weight gesture ended (a turn or zoom of the model goes on), and the edit history
// forgets the old record's steps. Before the old record is released.
void ViewerPatchReplaced(const NurbsSurface *old, NurbsSurface *replacement);
// Control+Z and Control+Y: the last edit undone or redone (a drag under way is finished first);
// its patch becomes the selection.
void ViewerUndo();
void ViewerRedo();
// Ends every gesture as their button-ups would, the selection stays: the focus went elsewhere.
void ViewerEndGestures();
// Clears the selection when the patch list was released since its patch was picked (a load
// empties the list, and a failed one brings no rebuild), so that no freed record is read. The
// frame and the handlers call it first.
void ViewerSelectionFollowList();

// Degrees about the camera's up and right axes through the model's origin.
void RotateModel(float aboutUp, float aboutRight);
// Along the camera's view direction.
void ZoomModel(float distance);
// 1 when the pixel's line hits a patch (now selected), 0 otherwise (none selected).
int32_t PickPatch(float x, float y);
// 1 when a control point of the selected patch lies within 4 pixels (now picked), else 0; 0
// without a selected patch or when it has no atomic.
int32_t PickControlPoint(float x, float y);
// The picked point to the pixel at its picked depth; nothing without a selected patch with an
// atomic and a picked point.
void DragControlPoint(float x, float y);
// The picked point's weight changed by `change`, kept above 0 (at least 0.001); the point stays
// where it is. Nothing without a selected patch with an atomic and a picked point.
void ChangeWeight(float change);
