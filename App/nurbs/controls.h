// The viewer's controls: the key and mouse handlers (each gives the menu the event first), the
// gestures that turn and move the model, the patch and control-point picks, and the point and
// weight drags that re-tessellate the picked point's window. Owns the selection and the gesture
// in progress; the overlays and the statistics read them.
#pragma once

#include <cstdint>

#include "App/skel/skeleton.h"

struct NurbsSurface;

// The selection and the gesture in progress. A point or weight gesture belongs to the selected
// patch's picked point: whatever changes the selection ends it.
struct ViewerSelectionState {
    NurbsSurface *patch;      // the selected patch, or null
    int32_t pointPicked;      // a control point of it is picked (its column and row are the
                              // patch's pickedColumn and pickedRow)
    float pickedDepth;        // camera-space depth of the picked point
    int32_t rotating;
    int32_t zooming;
    int32_t draggingPoint;
    int32_t draggingWeight;
};

extern ViewerSelectionState ViewerSelection;

// Registered at EventAttachInput as the keyboard and mouse handlers.
EventResult ViewerKeyHandler(int32_t code, void *payload);
EventResult ViewerMouseHandler(int32_t code, void *payload);

// Clears the selection and ends every gesture: a new load, a rebuild, a lost focus.
void ViewerClearSelection();

// Degrees about the camera's up and right axes through the model's origin.
void RotateModel(float aboutUp, float aboutRight);
// Along the camera's view direction.
void ZoomModel(float distance);
// 1 when the pixel's line hits a patch (now selected), 0 otherwise (none selected).
int32_t PickPatch(float x, float y);
// 1 when a control point of the selected patch lies within 4 pixels (now picked), else 0.
int32_t PickControlPoint(float x, float y);
void DragControlPoint(float x, float y);
void ChangeWeight(float change);
