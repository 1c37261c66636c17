// Frames: the transform hierarchy objects hang on. Each Frame holds its modelling matrix
// (relative to its parent) and a cached local-to-world matrix (LTM). Edits only mark the
// hierarchy dirty and put its root on the dirty list; FrameSyncDirty (run by every camera
// begin-update) recomputes the stale LTMs and tells the attached objects, and FrameGetLTM
// brings one hierarchy up to date on demand. The frames module (0x403) owns the Frame pool.
#pragma once

#include <cstdint>

#include "engine/core/list.h"
#include "engine/core/matrix.h"
#include "engine/core/module.h"
#include "engine/core/object.h"

struct EngineModule;
struct ExtensionRegistry;

struct Frame {
    ObjectHeader object;   // type 0; parent: the parent Frame or null
    Matrix modelling;      // relative to the parent
    Matrix ltm;            // local to world, valid once the hierarchy is clean
    ListLink dirtyLink;    // on the dirty list while this root has FrameRootOnDirtyList
    ListLink objects;      // attached objects' links, newest first
    Frame *child;          // first child (newest)
    Frame *next;           // next sibling
    Frame *root;           // top of the hierarchy; itself for a root
};

// Private flags of a Frame.
enum FramePrivateFlags : uint8_t {
    FrameRootLtmStale = 0x01,        // root: some LTM of the hierarchy is stale
    FrameRootOnDirtyList = 0x02,     // root: on the dirty list, objects not told yet
    FrameModellingChanged = 0x04,    // this LTM and every descendant's must be recomputed
    FrameObjectsToTell = 0x08,       // objects here and below must be told
};

// The Frame registry; its current size at the frames module's open is the pool entry size.
extern ExtensionRegistry FrameRegistry;
int32_t RegisterFrameExtension(int32_t size, uint32_t extensionId,
                               ExtensionConstructor constructor, ExtensionDestructor destructor);

// A new root Frame with identity matrices, or null (out of memory).
Frame *FrameCreate();
// Children become roots of their own (marked dirty, so their LTMs drop the old parent);
// attached objects are detached. Returns success.
int32_t FrameDestroy(Frame *frame);
// Destroys the Frame and all its descendants, children before parents.
int32_t FrameDestroyHierarchy(Frame *frame);

// Detaches `child` from any parent first. Returns the parent, or null (error 0x80000016) when
// the child is the parent or one of its ancestors.
Frame *FrameAddChild(Frame *parent, Frame *child);
// Returns the child, now a root (a root is returned unchanged).
Frame *FrameRemoveChild(Frame *child);

Frame *FrameGetParent(const Frame *frame);
Frame *FrameGetRoot(const Frame *frame);
Matrix *FrameGetModelling(Frame *frame);
// Brings the hierarchy's LTMs up to date (no object is told) and returns this Frame's LTM.
Matrix *FrameGetLTM(Frame *frame);

// Apply the matrix operation to the modelling matrix with the combine type, then mark dirty.
// Null (error 0x80000003, nothing changed) for an invalid combine type.
Frame *FrameTranslate(Frame *frame, const Vector *translation, int32_t combine);
Frame *FrameRotate(Frame *frame, const Vector *axis, float degrees, int32_t combine);
// After changing the modelling matrix directly.
Frame *FrameMarkDirty(Frame *frame);
// Non-zero while the Frame's hierarchy has changes not yet synchronised.
int32_t FrameIsDirty(const Frame *frame);

typedef FramedObject *(*FrameObjectCallback)(FramedObject *object, void *data);
// Calls the callback for each attached object, newest first, until it returns null.
Frame *FrameForAllObjects(Frame *frame, FrameObjectCallback callback, void *data);

// Attaches the object to the Frame (marking it dirty, so the object is told at the next sync),
// or detaches it with a null Frame. Returns the object.
FramedObject *FramedObjectSetFrame(FramedObject *object, Frame *frame);
// Unlinks the object from its Frame, for the object's destruction.
FramedObject *FramedObjectRemoveFrame(FramedObject *object);
inline Frame *FramedObjectGetFrame(const FramedObject *object)
{
    return static_cast<Frame *>(object->object.parent);
}

// Recomputes every stale LTM of every hierarchy on the dirty list and tells the objects of
// every changed Frame and of its descendants. Marks made by the sync callbacks go onto a fresh
// list for the next call. Callbacks may move Frames but must not destroy or re-parent Frames
// of the hierarchy being synchronised.
void FrameSyncDirty();

extern const EngineModule FrameModule;
