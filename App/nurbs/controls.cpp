// The viewer's controls: ViewerKeyHandler and ViewerMouseHandler (the held keys, the mouse
// table of gestures), the model's turn and move (RotateModel, ZoomModel), the picks
// (PickPatch through the collision plugin, PickControlPoint on the screen) and the edits of the
// picked point (DragControlPoint, ChangeWeight) that re-tessellate its support, each finished
// one a step of the edit history, and the keys beyond the menu's (undo, redo, save, screenshot).
// Owns the selection; depends on the menu, the scene's list and settings, the tessellator's
// Clump and UpdateMovedPoint, the edit history, the saving, the camera and frames, and the
// collision plugin.
#include "App/nurbs/controls.h"

#include <cmath>

#include "App/nurbs/history.h"
#include "App/nurbs/saving.h"
#include "App/nurbs/scene.h"
#include "App/nurbs/surface/nurbssurface.h"
#include "App/nurbs/tessellate.h"
#include "App/skel/menu.h"
#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "engine/core/vector.h"
#include "engine/image/raster.h"
#include "engine/plugins/collision.h"
#include "engine/world/atomic.h"

ViewerSelectionState ViewerSelection;
ViewerControlsView ControlsView;

// Half the side of the square around the cursor a control point is picked in, in pixels.
constexpr float PickBoxHalfSide = 4.0f;
// The lightest weight a point keeps: a weight of 0 or below would put it at infinity.
constexpr float LightestWeight = 0.001f;
// Mouse movement to model movement: degrees, units and weight per pixel.
constexpr float ZoomPerPixel = 0.1f;
constexpr float WeightPerPixel = 0.01f;

// ---------------------------------------------------------------------------------------------
// The selection.

// A point or weight gesture ends: what it did becomes one step of the edit history.
static void ViewerEndPointGesture()
{
    if (ViewerSelection.draggingPoint || ViewerSelection.draggingWeight) {
        HistoryEndEdit();
    }
    ViewerSelection.draggingPoint = 0;
    ViewerSelection.draggingWeight = 0;
    ViewerSelection.pointPicked = 0;
}

// A point or weight gesture begins on the selected patch's picked point. One begun while the
// other runs makes what the first did so far a step of its own.
static void ViewerBeginPointGesture()
{
    HistoryEndEdit();
    HistoryBeginEdit(ViewerSelection.patch, ViewerSelection.patch->pickedIndex);
}

void ViewerClearSelection()
{
    ViewerEndPointGesture();
    ViewerSelection = ViewerSelectionState{};
    ViewerSelection.listReleases = Patches.releases;
}

void ViewerEndGestures()
{
    ViewerSelection.rotating = 0;
    ViewerSelection.zooming = 0;
    ViewerEndPointGesture();
}

void ViewerSelectionFollowList()
{
    if (ViewerSelection.listReleases != Patches.releases) {
        ViewerClearSelection();
    }
}

// A new selection ends the point or weight gesture of the old one and drops its pick.
void ViewerSelectPatch(NurbsSurface *patch)
{
    if (patch != ViewerSelection.patch) {
        ViewerEndPointGesture();
    }
    ViewerSelection.patch = patch;
    ViewerSelection.listReleases = Patches.releases;
}

void ViewerPatchReplaced(const NurbsSurface *old, NurbsSurface *replacement)
{
    if (ViewerSelection.patch == old) {
        ViewerEndPointGesture();
        ViewerSelection.patch = replacement;
    }
    HistoryForgetPatch(old);
}

// The patch whose point an edit acts on: selected, with an atomic and a picked point inside
// its net; else null.
static NurbsSurface *ViewerEditedPatch()
{
    NurbsSurface *patch = ViewerSelection.patch;
    if (!patch || !patch->atomic || !ViewerSelection.pointPicked || !patch->points ||
        !patch->weights) {
        return nullptr;
    }
    const int32_t index = patch->pickedIndex;
    return index >= 0 && index < patch->pointsU * patch->pointsV ? patch : nullptr;
}

// ---------------------------------------------------------------------------------------------
// The model's turn and move, about and along the camera's axes.

// The Clump's and the camera's Frames, or false when either is missing.
static bool ControlsFrames(Frame **clumpFrame, Frame **cameraFrame)
{
    *clumpFrame = PatchScene.clump ? ClumpGetFrame(PatchScene.clump) : nullptr;
    *cameraFrame = ControlsView.camera ? CameraGetFrame(ControlsView.camera) : nullptr;
    return *clumpFrame && *cameraFrame;
}

static void ControlsModelMoved()
{
    if (ControlsView.modelMoved) {
        ControlsView.modelMoved();
    }
}

void RotateModel(float aboutUp, float aboutRight)
{
    Frame *clumpFrame, *cameraFrame;
    if (!ControlsFrames(&clumpFrame, &cameraFrame)) {
        return;
    }
    const Matrix *camera = FrameGetModelling(cameraFrame);
    const Vector up = camera->up;
    const Vector right = camera->right;
    // About the model's own origin, wherever the zoom has put it.
    const Vector position = FrameGetModelling(clumpFrame)->pos;
    const Vector back = {-position.x, -position.y, -position.z};
    FrameTranslate(clumpFrame, &back, CombinePostConcat);
    FrameRotate(clumpFrame, &up, aboutUp, CombinePostConcat);
    FrameRotate(clumpFrame, &right, aboutRight, CombinePostConcat);
    FrameTranslate(clumpFrame, &position, CombinePostConcat);
    ControlsModelMoved();
}

void ZoomModel(float distance)
{
    Frame *clumpFrame, *cameraFrame;
    if (!ControlsFrames(&clumpFrame, &cameraFrame)) {
        return;
    }
    const Vector at = FrameGetModelling(cameraFrame)->at;
    const Vector step = {at.x * distance, at.y * distance, at.z * distance};
    FrameTranslate(clumpFrame, &step, CombinePostConcat);
    ControlsModelMoved();
}

// ---------------------------------------------------------------------------------------------
// Picking a patch: the nearest triangle the pixel's line meets, over every atomic that takes
// part in collision queries.

struct PatchPickSearch {
    Intersection line;
    Atomic *tested;     // the atomic under test
    Atomic *nearest;    // the atomic of the nearest hit so far
    float distance;     // of that hit along the line, 0 at its start and 1 at its end
};

static Intersection *PatchPickKeepNearest(Intersection *intersection, TriangleHit *, float distance,
                                          void *data)
{
    PatchPickSearch *search = static_cast<PatchPickSearch *>(data);
    if (distance < search->distance) {
        search->distance = distance;
        search->nearest = search->tested;
    }
    return intersection;
}

// Whether the line's segment passes through the sphere: an atomic it misses cannot be hit, and
// its triangles need no test (Patch preview picks at every mouse move).
static bool PatchLineMeetsSphere(const PickLine &line, const BoundingSphere &sphere)
{
    const Vector along = VecSub(line.end, line.start);
    const Vector fromCentre = VecSub(line.start, sphere.centre);
    const float length2 = VecDot(along, along);
    float t = length2 > 0.0f ? -VecDot(fromCentre, along) / length2 : 0.0f;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    const Vector nearest = VecAdd(fromCentre, VecScale(along, t));
    return VecDot(nearest, nearest) <= sphere.radius * sphere.radius;
}

static Atomic *PatchPickTestAtomic(Atomic *atomic, void *data)
{
    PatchPickSearch *search = static_cast<PatchPickSearch *>(data);
    if (!(atomic->framed.object.flags & AtomicCollisionTest)) {
        return atomic;
    }
    const BoundingSphere *sphere = AtomicGetWorldBoundingSphere(atomic);
    if (!sphere || PatchLineMeetsSphere(search->line.line, *sphere)) {
        search->tested = atomic;
        // A test that fails (no memory for a tree walk) only misses this atomic.
        AtomicForAllIntersections(atomic, &search->line, PatchPickKeepNearest, search);
    }
    return atomic;
}

int32_t PickPatch(float x, float y)
{
    PatchPickSearch search = {};
    search.line.type = IntersectionTypeLine;
    search.distance = 3.4028235e38f;
    const Vector2 pixel = {x, y};
    if (ControlsView.camera && PatchScene.clump &&
        CameraPixelRay(ControlsView.camera, &search.line.line, &pixel)) {
        ClumpForAllAtomics(PatchScene.clump, PatchPickTestAtomic, &search);
    }
    NurbsSurface *hit = nullptr;
    for (NurbsSurface *patch = Patches.head; search.nearest && patch; patch = patch->next) {
        if (patch->atomic == search.nearest) {
            hit = patch;
            break;
        }
    }
    ViewerSelectPatch(hit);
    return hit != nullptr;
}

// ---------------------------------------------------------------------------------------------
// Picking and editing a control point on the screen.

// The frame buffer's size and offset, and the matrix that takes the patch's object space to
// the camera's screen space (x/z and y/z from 0 to 1 across the frame buffer). False without
// a camera, a frame buffer or the patch's atomic Frame.
struct PointScreen {
    float width, height;
    float offsetX, offsetY;
    Matrix objectToScreen;
};

static bool PointScreenFor(const NurbsSurface *patch, PointScreen *screen)
{
    Camera *camera = ControlsView.camera;
    Raster *raster = camera ? CameraGetRaster(camera) : nullptr;
    Frame *frame = patch->atomic ? AtomicGetFrame(patch->atomic) : nullptr;
    if (!raster || !frame) {
        return false;
    }
    int16_t ox = 0, oy = 0;
    RasterGetOffset(raster, &ox, &oy);
    screen->width = float(RasterGetWidth(raster));
    screen->height = float(RasterGetHeight(raster));
    screen->offsetX = float(ox);
    screen->offsetY = float(oy);
    MatrixSetIdentity(&screen->objectToScreen);
    MatrixMultiply(&screen->objectToScreen, FrameGetLTM(frame), CameraGetViewMatrix(camera));
    return screen->width > 0.0f && screen->height > 0.0f;
}

static Vector PointCartesian(const NurbsSurface *patch, int32_t index)
{
    const float *p = patch->points + 3 * index;
    const float w = patch->weights[index];
    return Vector{p[0] / w, p[1] / w, p[2] / w};
}

int32_t PickControlPoint(float x, float y)
{
    NurbsSurface *patch = ViewerSelection.patch;
    PointScreen screen;
    if (!patch || !patch->points || !patch->weights || !PointScreenFor(patch, &screen)) {
        return 0;
    }
    const float nearClip = CameraGetNearClip(ControlsView.camera);
    const float farClip = CameraGetFarClip(ControlsView.camera);
    const float cursorX = x - screen.offsetX;
    const float cursorY = y - screen.offsetY;
    // Lower rows first, then lower columns: the first point inside the box wins.
    for (int32_t r = 0; r < patch->pointsV; ++r) {
        for (int32_t c = 0; c < patch->pointsU; ++c) {
            const int32_t i = r * patch->pointsU + c;
            const Vector point = PointCartesian(patch, i);
            Vector q;
            TransformPoints(&q, &point, 1, &screen.objectToScreen);
            if (!(q.z > nearClip && q.z < farClip)) {
                continue;
            }
            const float sx = screen.width * q.x / q.z;
            const float sy = screen.height * q.y / q.z;
            if (std::fabs(sx - cursorX) < PickBoxHalfSide &&
                std::fabs(sy - cursorY) < PickBoxHalfSide) {
                patch->pickedColumn = c;
                patch->pickedRow = r;
                patch->pickedIndex = i;
                ViewerSelection.pickedDepth = q.z;
                ViewerSelection.pointPicked = 1;
                return 1;
            }
        }
    }
    return 0;
}

void DragControlPoint(float x, float y)
{
    NurbsSurface *patch = ViewerEditedPatch();
    PointScreen screen;
    if (!patch || !PointScreenFor(patch, &screen)) {
        return;
    }
    const float depth = ViewerSelection.pickedDepth;
    const Vector onScreen = {(x - screen.offsetX) * depth / screen.width,
                             (y - screen.offsetY) * depth / screen.height, depth};
    Matrix screenToObject;
    MatrixSetIdentity(&screenToObject);
    MatrixInvert(&screenToObject, &screen.objectToScreen);
    Vector point;
    TransformPoints(&point, &onScreen, 1, &screenToObject);
    const int32_t i = patch->pickedIndex;
    const float w = patch->weights[i];
    float *stored = patch->points + 3 * i;
    stored[0] = point.x * w;
    stored[1] = point.y * w;
    stored[2] = point.z * w;
    UpdateMovedPoint(patch);
}

void ChangeWeight(float change)
{
    NurbsSurface *patch = ViewerEditedPatch();
    if (!patch) {
        return;
    }
    const int32_t i = patch->pickedIndex;
    const float old = patch->weights[i];
    if (!(old > 0.0f)) {
        return;   // the reader and this function keep every weight above 0
    }
    float weight = old + change;
    // Also an exact 0, which would turn the point into a division by 0 for good.
    if (!(weight > 0.0f)) {
        weight = LightestWeight;
    }
    const float scale = weight / old;
    float *stored = patch->points + 3 * i;
    stored[0] *= scale;
    stored[1] *= scale;
    stored[2] *= scale;
    patch->weights[i] = weight;
    UpdateMovedPoint(patch);
}

// ---------------------------------------------------------------------------------------------
// Input.

void ViewerUndo()
{
    ViewerEndPointGesture();   // a drag under way is finished first, then undone
    if (NurbsSurface *patch = HistoryUndo()) {
        ViewerSelectPatch(patch);
    }
}

void ViewerRedo()
{
    ViewerEndPointGesture();
    if (NurbsSurface *patch = HistoryRedo()) {
        ViewerSelectPatch(patch);
    }
}

// The keys beyond the menu's: Control+Z undo, Control+Y and Control+Shift+Z redo, Control+S
// save. True when the key was one of them.
static bool ViewerExtraKey(int32_t keyCode)
{
    const ViewerSettingsRecord &settings = ViewerSettings;
    if (!settings.controlHeld) {
        return false;
    }
    switch (keyCode) {
    case 'z':
        settings.shiftHeld ? ViewerRedo() : ViewerUndo();
        return true;
    case 'y':
        ViewerRedo();
        return true;
    case 's':
        ViewerEndPointGesture();   // a drag under way is saved as it stands
        SaveEditedPatches();
        return true;
    default:
        return false;
    }
}

EventResult ViewerKeyHandler(int32_t code, void *payload)
{
    ViewerSelectionFollowList();
    KeyEvent *key = static_cast<KeyEvent *>(payload);
    // Read before the menu's handler: its help pages answer every key, and a Shift or Control
    // let go there would otherwise stay held for the viewer.
    bool modifier = false;
    if (key && (code == EventKeyDown || code == EventKeyUp)) {
        const int32_t held = code == EventKeyDown;
        switch (key->keyCode) {
        case KeyLeftShift:
        case KeyRightShift:
            ViewerSettings.shiftHeld = held;
            modifier = true;
            break;
        case KeyLeftControl:
        case KeyRightControl:
            ViewerSettings.controlHeld = held;
            modifier = true;
            break;
        case KeyNone:
            // The release of every held key, sent before an error box takes the keyboard.
            if (!held) {
                ViewerSettings.shiftHeld = 0;
                ViewerSettings.controlHeld = 0;
            }
            break;
        default:
            break;
        }
    }
    // F12 takes the window as it shows, the help pages too, which answer every other key.
    if (code == EventKeyDown && key && key->keyCode == KeyF12) {
        RequestScreenshot();
        return EventHandled;
    }
    if (MenuKeyHandler(code, key) == EventHandled) {
        return EventHandled;
    }
    if (code == EventKeyDown && key && ViewerExtraKey(key->keyCode)) {
        return EventHandled;
    }
    return modifier ? EventHandled : EventNotHandled;
}

static void ViewerLeftButtonDown(const MouseEvent *mouse)
{
    const ViewerSettingsRecord &settings = ViewerSettings;
    if (settings.controlHeld) {
        if (!settings.shiftHeld) {
            PickPatch(mouse->x, mouse->y);
        }
    } else if (settings.shiftHeld) {
        if (ViewerSelection.patch && !settings.patchPreview) {
            ViewerSelection.draggingPoint = PickControlPoint(mouse->x, mouse->y);
            if (ViewerSelection.draggingPoint) {
                ViewerBeginPointGesture();
            }
        }
    } else {
        ViewerSelection.rotating = 1;
    }
}

static void ViewerRightButtonDown(const MouseEvent *mouse)
{
    const ViewerSettingsRecord &settings = ViewerSettings;
    if (settings.controlHeld) {
        return;
    }
    if (settings.shiftHeld) {
        if (ViewerSelection.patch && !settings.patchPreview) {
            ViewerSelection.draggingWeight = PickControlPoint(mouse->x, mouse->y);
            if (ViewerSelection.draggingWeight) {
                ViewerBeginPointGesture();
            }
        }
    } else {
        ViewerSelection.zooming = 1;
    }
}

static void ViewerMouseMove(const MouseEvent *mouse)
{
    ViewerSelectionState &selection = ViewerSelection;
    if (selection.rotating) {
        RotateModel(mouse->dx, -mouse->dy);
    }
    if (selection.zooming) {
        ZoomModel(-ZoomPerPixel * mouse->dy);
    }
    if (selection.draggingPoint) {
        DragControlPoint(mouse->x, mouse->y);
    }
    if (selection.draggingWeight) {
        ChangeWeight(-WeightPerPixel * mouse->dy);
    }
    // Hovering selects only between gestures: a pick would end a point or weight gesture.
    const bool gesture = selection.rotating || selection.zooming || selection.draggingPoint ||
                         selection.draggingWeight;
    if (ViewerSettings.patchPreview && !gesture) {
        PickPatch(mouse->x, mouse->y);
    }
}

EventResult ViewerMouseHandler(int32_t code, void *payload)
{
    ViewerSelectionFollowList();
    // A button-up ends the viewer's gesture of that button even when the menu takes it (the
    // help pages take every mouse event): a turn begun before the help showed would otherwise
    // go on without a button once the help is gone.
    if (code == EventLeftButtonUp) {
        ViewerSelection.rotating = 0;
        ViewerEndPointGesture();
    } else if (code == EventRightButtonUp) {
        ViewerSelection.zooming = 0;
        ViewerEndPointGesture();
    }
    if (MenuMouseHandler(code, payload) == EventHandled) {
        return EventHandled;
    }
    const MouseEvent *mouse = static_cast<const MouseEvent *>(payload);
    switch (code) {
    case EventLeftButtonDown:
        if (mouse) {
            ViewerLeftButtonDown(mouse);
        }
        return EventHandled;
    case EventRightButtonDown:
        if (mouse) {
            ViewerRightButtonDown(mouse);
        }
        return EventHandled;
    case EventMouseMove:
        if (mouse) {
            ViewerMouseMove(mouse);
        }
        return EventHandled;
    case EventLeftButtonUp:
    case EventRightButtonUp:
        return EventHandled;
    default:
        return EventNotHandled;
    }
}
