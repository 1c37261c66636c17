// The common start of engine objects (ObjectHeader) and of the objects that hang on a Frame
// (FramedObject: cameras, lights, atomics). The frame module owns the attachment; see frame.h
// for FramedObjectSetFrame and FramedObjectRemoveFrame.
#pragma once

#include <cstdint>

#include "engine/core/list.h"

// Object types in the header's type byte.
enum ObjectType : uint8_t {
    ObjectTypeFrame = 0,
    ObjectTypeAtomic = 1,
    ObjectTypeLight = 3,
    ObjectTypeCamera = 4,
};

struct ObjectHeader {
    uint8_t type;
    uint8_t subType;
    uint8_t flags;          // public
    uint8_t privateFlags;   // the owning module's
    void *parent;           // a Frame's parent Frame; an attached object's Frame
};

struct FramedObject;

// Told that the world transform of the object's Frame may have changed; returns the object, or
// null to tell a wrapping callback to stop.
typedef FramedObject *(*FramedObjectSync)(FramedObject *object);

struct FramedObject {
    ObjectHeader object;      // parent: the Frame, or null
    ListLink frameLink;       // in the Frame's list of attached objects; null links when detached
    FramedObjectSync sync;
};
