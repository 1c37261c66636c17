// Hardware lights: the plugin behind the Light types 131 to 133 (point, spot and soft spot with
// OpenGL's own attenuation), which only the OpenGL submit node draws. It keeps each Light's
// attenuation and spot exponent in a Light extension and answers the light module's
// hardware-light query with them, which is how the submit node comes to see them.
#pragma once

#include <cstdint>

struct Light;

// The id of the Light extension.
constexpr uint32_t HwLightExtensionId = 0x505;

// A Light's OpenGL attenuation and spot exponent; (1, 0, 0) and 0 when it is created. The
// caller sets them by writing through the pointer HwLightGetAttenuation returns; the submit
// node holds what it reads to what OpenGL takes (attenuations of at least 0, not all 0, an
// exponent of 0 to 128; a value that is not a finite number becomes its value at creation).
struct HwLightAttenuation {
    float constant;      // GL_CONSTANT_ATTENUATION
    float linear;        // GL_LINEAR_ATTENUATION
    float quadratic;     // GL_QUADRATIC_ATTENUATION
    int32_t exponent;    // GL_SPOT_EXPONENT, for type 133 only
};
static_assert(sizeof(HwLightAttenuation) == 16, "the Light extension is 16 bytes");

// Registers the Light extension (between EngineInit and EngineOpen) and installs the query the
// submit node reads through. 1 when it is registered, or already was; 0 when registering fails.
int32_t HwLightPluginAttach();

// The Light's record when its type is 131, 132 or 133; null without an error for another type.
// Null with 0x80000018 when the plugin is not attached to the running engine, with 0x80000016
// for a null Light.
HwLightAttenuation *HwLightGetAttenuation(Light *light);
// The spot exponent of a type-133 Light; -1 without an error for another type, and -1 with
// the errors of HwLightGetAttenuation.
int32_t HwLightGetExponent(const Light *light);
