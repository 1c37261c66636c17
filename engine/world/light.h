// Lights: scene objects that add colour to lit vertices. Ambient Lights add a constant,
// directional ones shine along their Frame's at-vector, point Lights from their Frame's
// position with a linear fall-off to a radius, spot and soft-spot Lights the same inside a cone.
// Position and direction always come from the Frame; a Light reaches vertices only through a
// World, whose lists and sector ties the world plugin keeps. The lights module (0x505) owns the
// pool and destroys what is still alive at close.
#pragma once

#include <cstdint>

#include "engine/core/list.h"
#include "engine/core/module.h"
#include "engine/core/object.h"

struct ExtensionRegistry;
struct Frame;
struct Light;

enum LightType : uint8_t {
    LightDirectional = 1,
    LightAmbient = 2,
    LightPoint = 128,
    LightSpot = 129,
    LightSoftSpot = 130,
    // The hardware-lights plugin's types, drawn by OpenGL with its attenuation.
    LightHardwarePoint = 131,
    LightHardwareSpot = 132,
    LightHardwareSoftSpot = 133,
};

// Types with this bit are local (positional) Lights.
constexpr uint8_t LightLocalBit = 0x80;

enum LightFlags : uint8_t {
    LightAffectsAtomics = 0x01,
    LightAffectsSectors = 0x02,
};

enum LightPrivateFlags : uint8_t {
    LightGrey = 0x01,   // red = green = blue
};

struct LightColour {
    float red, green, blue, alpha;
};

struct Light {
    FramedObject framed;      // type 3, subtype: the LightType, flags 0x03, private 0x01
    float radius;             // reach of the local types
    LightColour colour;       // alpha is kept but adds nothing
    float minusCosCone;       // -cos(cone angle); 1.0 (an angle of pi) at creation
    ListLink sectorTies;      // the world plugin's ties to WorldSectors
    ListLink worldLink;       // in its World's global or local list; null links outside one
    int32_t lightTag;         // the engine's light tag when last listed for an Atomic; 32-bit
    ListLink liveLink;        // in the module's list of live Lights
};

inline Frame *LightGetFrame(const Light *light)
{
    return static_cast<Frame *>(light->framed.object.parent);
}

inline bool LightIsLocal(const Light *light)
{
    return (light->framed.object.subType & LightLocalBit) != 0;
}

// What the hardware-lights plugin tells about one of its Lights: OpenGL's constant, linear and
// quadratic attenuation and the spot exponent.
struct LightHardwareParameters {
    float constant, linear, quadratic;
    float exponent;
};
typedef void (*LightHardwareQuery)(const Light *light, LightHardwareParameters *parameters);

extern ExtensionRegistry LightRegistry;
int32_t LightRegisterExtension(int32_t size, uint32_t extensionId,
                               ExtensionConstructor constructor, ExtensionDestructor destructor,
                               ExtensionCopy copy);

// Detached, white, radius 0, cone angle pi; null while the module is closed or out of memory.
Light *LightCreate(uint8_t type);
// Runs the extensions' destructors (the world plugin's takes it out of its World), unlinks it
// from its Frame and gives the record back. 1.
int32_t LightDestroy(Light *light);
// A null Frame detaches it. The Light.
Light *LightSetFrame(Light *light, Frame *frame);
// Copies the colour; the grey flag says whether red, green and blue are equal.
Light *LightSetColour(Light *light, const LightColour *colour);
const LightColour *LightGetColour(const Light *light);
Light *LightSetRadius(Light *light, float radius);
float LightGetRadius(const Light *light);
// Stores -cos(angle), angle in radians.
Light *LightSetConeAngle(Light *light, float angle);
// In radians: pi for a stored -cos of 1 or more, 0 for -1 or less.
float LightGetConeAngle(const Light *light);
uint8_t LightGetType(const Light *light);

// The parameters of a hardware-light type: through the query the hardware-lights plugin
// installs, else attenuation (1, 0, 0) and exponent 0; held to what OpenGL accepts:
// attenuations of at least 0 and not all three 0 (then constant 1), an exponent of 0 to 128,
// and a value that is not a finite number replaced by its default.
LightHardwareParameters LightGetHardwareParameters(const Light *light);
// Installs the query (null removes it); returns the one it replaces.
LightHardwareQuery LightSetHardwareQuery(LightHardwareQuery query);

extern const EngineModule LightModule;
