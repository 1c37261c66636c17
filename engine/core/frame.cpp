// Frames: the transform hierarchy, its deferred LTM updates and the attachment of objects.
// Entry points: FrameCreate/Destroy/DestroyHierarchy, FrameAddChild/RemoveChild, FrameGetLTM,
// FrameTranslate/Rotate/MarkDirty, FramedObjectSetFrame, FrameSyncDirty, and FrameModule.
#include "engine/core/frame.h"

#include <cstddef>

#include "engine/core/errors.h"
#include "engine/core/globals.h"
#include "engine/core/pooledmodule.h"
#include "engine/core/registry.h"

ExtensionRegistry FrameRegistry = ExtensionRegistryOf(int32_t(sizeof(Frame)));

int32_t RegisterFrameExtension(int32_t size, uint32_t extensionId,
                               ExtensionConstructor constructor, ExtensionDestructor destructor)
{
    return RegisterExtension(&FrameRegistry, size, extensionId, constructor, destructor, nullptr);
}

// ---------------------------------------------------------------------------------------------
// The frames module (0x403): its globals are the Frame pool; the dirty list head lives in the
// fixed part of the globals.

static PooledModule FramePool = {&FrameRegistry, 0, alignof(Frame), 50, 0, 0};

static void *FrameModuleOpen(void *globals, int32_t offset, int32_t)
{
    if (!PooledModuleOpen(&FramePool, globals, offset)) {
        return nullptr;
    }
    ListInit(&static_cast<EngineGlobals *>(globals)->frameDirtyList);
    return globals;
}

static void *FrameModuleClose(void *globals, int32_t, int32_t)
{
    PooledModuleClose(&FramePool, globals);
    // The Frames went with the pool; their links must not stay on the list.
    ListInit(&static_cast<EngineGlobals *>(globals)->frameDirtyList);
    return globals;
}

const EngineModule FrameModule = {0x403, PooledModuleGlobalsSize, FrameModuleOpen,
                                  FrameModuleClose};

// ---------------------------------------------------------------------------------------------
// Links and walks.

constexpr uint8_t FrameRootFlags = FrameRootLtmStale | FrameRootOnDirtyList;
constexpr uint8_t FrameChangeFlags = FrameModellingChanged | FrameObjectsToTell;
constexpr uint8_t FrameAllFlags = FrameRootFlags | FrameChangeFlags;

static ListLink *FrameDirtyList()
{
    return &CurrentGlobals->frameDirtyList;
}

static Frame *FrameOfDirtyLink(ListLink *link)
{
    return reinterpret_cast<Frame *>(reinterpret_cast<char *>(link) - offsetof(Frame, dirtyLink));
}

static FramedObject *ObjectOfFrameLink(ListLink *link)
{
    return reinterpret_cast<FramedObject *>(reinterpret_cast<char *>(link) -
                                            offsetof(FramedObject, frameLink));
}

static Frame *FrameParentOf(const Frame *frame)
{
    return static_cast<Frame *>(frame->object.parent);
}

// The Frame after `frame` in depth-first pre-order among `top` and its descendants, or null.
static Frame *FrameNextBelow(const Frame *frame, const Frame *top)
{
    if (frame->child) {
        return frame->child;
    }
    while (frame != top) {
        if (frame->next) {
            return frame->next;
        }
        frame = FrameParentOf(frame);
    }
    return nullptr;
}

typedef void (*FrameVisit)(Frame *frame, uint8_t value);

// Visits the descendants of `top` in depth-first pre-order. A Frame's value is its parent's
// value OR (its own private flags AND `mask`), top's children inheriting `topValue`; `visit`
// runs for each Frame whose value is not 0. The walk is iterative, so a deep hierarchy costs no
// stack: a Frame with children keeps its value in the private-flag bits `mask << shift` until
// its last child has read it. Each kind of walk uses its own bits, so an LTM pass may run
// inside a sync callback while the sync walk is under way.
static void FrameWalk(Frame *top, uint8_t topValue, uint8_t mask, int shift, FrameVisit visit)
{
    const uint8_t kept = uint8_t(mask << shift);
    if (!top->child) {
        return;
    }
    top->object.privateFlags = uint8_t((top->object.privateFlags & ~kept) | (topValue << shift));
    for (Frame *frame = top->child; frame; frame = FrameNextBelow(frame, top)) {
        Frame *parent = FrameParentOf(frame);
        const uint8_t value = uint8_t(((parent->object.privateFlags & kept) >> shift) |
                                      (frame->object.privateFlags & mask));
        if (!frame->next) {
            parent->object.privateFlags &= uint8_t(~kept);
        }
        if (value) {
            visit(frame, value);
        }
        if (frame->child) {
            frame->object.privateFlags =
                uint8_t((frame->object.privateFlags & ~kept) | (value << shift));
        }
    }
}

// Sets the root of `top` and of all its descendants.
static void FrameSetRoot(Frame *top, Frame *root)
{
    for (Frame *frame = top; frame; frame = FrameNextBelow(frame, top)) {
        frame->root = root;
    }
}

static bool FrameIsAncestorOrSelf(const Frame *ancestor, const Frame *frame)
{
    if (ancestor->root != frame->root) {
        return false;
    }
    for (; frame; frame = FrameParentOf(frame)) {
        if (frame == ancestor) {
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Dirty marks, the LTM pass and the synchronisation.

Frame *FrameMarkDirty(Frame *frame)
{
    frame->object.privateFlags |= FrameChangeFlags;
    Frame *root = frame->root;
    if (!(root->object.privateFlags & FrameRootFlags)) {
        ListInsertAfter(FrameDirtyList(), &root->dirtyLink);
    }
    root->object.privateFlags |= FrameRootFlags;
    return frame;
}

int32_t FrameIsDirty(const Frame *frame)
{
    return (frame->root->object.privateFlags & FrameRootFlags) != 0;
}

static void FrameRecomputeLtm(Frame *frame, uint8_t)
{
    MatrixMultiply(&frame->ltm, &frame->modelling, &FrameParentOf(frame)->ltm);
    frame->object.privateFlags &= uint8_t(~FrameModellingChanged);
}

// Brings every LTM of the hierarchy up to date. The change-flag bit 3 and the root's
// on-list bit stay, so the next sync still tells the objects.
static void FrameLtmPass(Frame *root)
{
    const uint8_t changed = root->object.privateFlags & FrameModellingChanged;
    root->object.privateFlags &= uint8_t(~(FrameRootLtmStale | FrameModellingChanged));
    if (changed) {
        root->ltm = root->modelling;
    }
    FrameWalk(root, changed, FrameModellingChanged, 4, FrameRecomputeLtm);
}

Matrix *FrameGetLTM(Frame *frame)
{
    if (frame->root->object.privateFlags & FrameRootLtmStale) {
        FrameLtmPass(frame->root);
    }
    return &frame->ltm;
}

static void FrameTellObjects(Frame *frame)
{
    // The next link is taken first: a callback may detach its own object.
    for (ListLink *link = frame->objects.next, *next; link != &frame->objects; link = next) {
        next = link->next;
        FramedObject *object = ObjectOfFrameLink(link);
        if (object->sync) {
            object->sync(object);
        }
    }
}

static void FrameSyncVisit(Frame *frame, uint8_t value)
{
    if (value & FrameModellingChanged) {
        FrameRecomputeLtm(frame, value);
    }
    frame->object.privateFlags &= uint8_t(~FrameAllFlags);
    FrameTellObjects(frame);
}

static void FrameSyncRoot(Frame *root)
{
    const uint8_t value = root->object.privateFlags & FrameChangeFlags;
    root->object.privateFlags &= uint8_t(~FrameAllFlags);
    if (value) {
        if (value & FrameModellingChanged) {
            root->ltm = root->modelling;
        }
        FrameTellObjects(root);
    }
    FrameWalk(root, value, FrameChangeFlags, 2, FrameSyncVisit);
}

void FrameSyncDirty()
{
    ListLink *dirty = FrameDirtyList();
    if (ListEmpty(dirty)) {
        return;
    }
    // The roots are taken off the list before any callback runs: a root a callback marks again
    // goes onto the fresh list and is synchronised next time, its bits intact.
    ListLink taken;
    ListInit(&taken);
    ListInsertAfter(dirty, &taken);
    ListRemove(dirty);
    ListInit(dirty);
    while (!ListEmpty(&taken)) {
        Frame *root = FrameOfDirtyLink(taken.next);
        ListRemove(&root->dirtyLink);
        FrameSyncRoot(root);
    }
}

// ---------------------------------------------------------------------------------------------
// Creation, destruction and the hierarchy.

Frame *FrameCreate()
{
    Frame *frame = static_cast<Frame *>(PooledModuleAllocate(&FramePool));
    if (!frame) {
        return nullptr;
    }
    frame->object = ObjectHeader{ObjectTypeFrame, 0, 0, 0, nullptr};
    MatrixSetIdentity(&frame->modelling);
    MatrixSetIdentity(&frame->ltm);
    frame->ltm.flags = MatrixOrthonormal;
    frame->dirtyLink = ListLink{nullptr, nullptr};
    ListInit(&frame->objects);
    frame->child = nullptr;
    frame->next = nullptr;
    frame->root = frame;
    ConstructExtensions(&FrameRegistry, frame);
    return frame;
}

// Takes the child out of its parent's hierarchy: the child becomes a root and both it and the
// old root go on the dirty list.
static void FrameDetach(Frame *child)
{
    Frame *parent = FrameParentOf(child);
    Frame *oldRoot = child->root;
    FrameSetRoot(child, child);
    FrameMarkDirty(child);
    Frame **link = &parent->child;
    while (*link != child) {
        link = &(*link)->next;
    }
    *link = child->next;
    child->object.parent = nullptr;
    child->next = nullptr;
    FrameMarkDirty(oldRoot);
}

Frame *FrameRemoveChild(Frame *child)
{
    if (FrameParentOf(child)) {
        FrameDetach(child);
    }
    return child;
}

Frame *FrameAddChild(Frame *parent, Frame *child)
{
    // A Frame under itself or its own descendant would make the hierarchy a cycle.
    if (!parent || !child || FrameIsAncestorOrSelf(child, parent)) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return nullptr;
    }
    if (FrameParentOf(child)) {
        FrameDetach(child);
    }
    child->next = parent->child;
    parent->child = child;
    child->object.parent = parent;
    if (child->object.privateFlags & FrameRootFlags) {
        ListRemove(&child->dirtyLink);
        child->object.privateFlags &= uint8_t(~FrameAllFlags);
    }
    FrameSetRoot(child, parent->root);
    FrameMarkDirty(child);
    return parent;
}

// The objects of a Frame that goes away are left detached, not pointing at freed memory.
static void FrameDetachObjects(Frame *frame)
{
    for (ListLink *link = frame->objects.next, *next; link != &frame->objects; link = next) {
        next = link->next;
        FramedObject *object = ObjectOfFrameLink(link);
        object->object.parent = nullptr;
        object->frameLink = ListLink{nullptr, nullptr};
    }
    ListInit(&frame->objects);
}

int32_t FrameDestroy(Frame *frame)
{
    if (!frame) {
        return 0;
    }
    DestructExtensions(&FrameRegistry, frame);
    if (FrameParentOf(frame)) {
        FrameDetach(frame);
    }
    if (frame->dirtyLink.next) {
        ListRemove(&frame->dirtyLink);
    }
    // Each child becomes a root; marked dirty, its LTMs are recomputed without the old parent.
    for (Frame *child = frame->child, *next; child; child = next) {
        next = child->next;
        child->object.parent = nullptr;
        child->next = nullptr;
        FrameSetRoot(child, child);
        FrameMarkDirty(child);
    }
    FrameDetachObjects(frame);
    PooledModuleFree(&FramePool, frame);
    return 1;
}

static Frame *FrameFirstLeaf(Frame *frame)
{
    while (frame->child) {
        frame = frame->child;
    }
    return frame;
}

int32_t FrameDestroyHierarchy(Frame *frame)
{
    if (!frame) {
        return 0;
    }
    // Post-order without a stack: a leaf is destroyed, then its next sibling's first leaf or,
    // when it was the last child, its parent, which has become a leaf.
    for (Frame *leaf = FrameFirstLeaf(frame), *next; leaf; leaf = next) {
        next = leaf == frame ? nullptr
                             : (leaf->next ? FrameFirstLeaf(leaf->next) : FrameParentOf(leaf));
        FrameDestroy(leaf);
    }
    return 1;
}

Frame *FrameGetParent(const Frame *frame)
{
    return FrameParentOf(frame);
}

Frame *FrameGetRoot(const Frame *frame)
{
    return frame->root;
}

Matrix *FrameGetModelling(Frame *frame)
{
    return &frame->modelling;
}

Frame *FrameTranslate(Frame *frame, const Vector *translation, int32_t combine)
{
    if (!MatrixTranslate(&frame->modelling, translation, combine)) {
        return nullptr;
    }
    return FrameMarkDirty(frame);
}

Frame *FrameRotate(Frame *frame, const Vector *axis, float degrees, int32_t combine)
{
    if (!MatrixRotate(&frame->modelling, axis, degrees, combine)) {
        return nullptr;
    }
    return FrameMarkDirty(frame);
}

Frame *FrameForAllObjects(Frame *frame, FrameObjectCallback callback, void *data)
{
    for (ListLink *link = frame->objects.next, *next; link != &frame->objects; link = next) {
        next = link->next;
        if (!callback(ObjectOfFrameLink(link), data)) {
            break;
        }
    }
    return frame;
}

// ---------------------------------------------------------------------------------------------
// Attached objects.

FramedObject *FramedObjectRemoveFrame(FramedObject *object)
{
    if (object->frameLink.next) {
        ListRemove(&object->frameLink);
    }
    object->object.parent = nullptr;
    return object;
}

FramedObject *FramedObjectSetFrame(FramedObject *object, Frame *frame)
{
    FramedObjectRemoveFrame(object);
    object->object.parent = frame;
    if (frame) {
        ListInsertAfter(&frame->objects, &object->frameLink);
        FrameMarkDirty(frame);
    }
    return object;
}
