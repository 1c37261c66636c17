// Hardware lights: the Light extension (construction, copy), the attachment, the two queries
// and the hardware-light query installed in the light module (hwlight.h). Depends on the light
// module and the core's registry and errors.
#include "engine/plugins/hwlight.h"

#include <cstring>

#include "engine/core/errors.h"
#include "engine/core/registry.h"
#include "engine/world/light.h"

// The plugin's state: written by the attachment only.
struct HwLightState {
    int32_t offset;     // of the extension in the Light record
    int32_t attached;
};

static HwLightState HwLightPlugin = {-1, 0};

constexpr HwLightAttenuation HwLightDefaults = {1.0f, 0.0f, 0.0f, 0};

static HwLightAttenuation *HwLightRecordOf(const Light *light)
{
    return reinterpret_cast<HwLightAttenuation *>(
        const_cast<char *>(reinterpret_cast<const char *>(light)) + HwLightPlugin.offset);
}

static void *HwLightConstruct(void *object, int32_t offset, int32_t)
{
    *reinterpret_cast<HwLightAttenuation *>(static_cast<char *>(object) + offset) =
        HwLightDefaults;
    return object;
}

static void *HwLightDestruct(void *object, int32_t, int32_t)
{
    return object;
}

static void *HwLightCopy(void *destination, const void *source, int32_t offset, int32_t)
{
    std::memcpy(static_cast<char *>(destination) + offset,
                static_cast<const char *>(source) + offset, sizeof(HwLightAttenuation));
    return destination;
}

// Whether the running engine's Lights carry the extension where the plugin put it: an engine
// initialised again after the plugin attached has a registry without it.
static int32_t HwLightPresent()
{
    if (!HwLightPlugin.attached) {
        return 0;
    }
    const ExtensionEntry *entry = FindExtension(&LightRegistry, HwLightExtensionId);
    return entry && entry->offset == HwLightPlugin.offset &&
           entry->size >= int32_t(sizeof(HwLightAttenuation));
}

static int32_t HwLightTypeIsOurs(uint8_t type)
{
    return type == LightHardwarePoint || type == LightHardwareSpot ||
           type == LightHardwareSoftSpot;
}

// The light module's query: the record as it stands (the light module holds it to what OpenGL
// takes). Lights of an engine the plugin is not attached to keep the module's defaults.
static void HwLightQuery(const Light *light, LightHardwareParameters *parameters)
{
    if (!light || !HwLightPresent() || !HwLightTypeIsOurs(LightGetType(light))) {
        return;
    }
    const HwLightAttenuation *record = HwLightRecordOf(light);
    parameters->constant = record->constant;
    parameters->linear = record->linear;
    parameters->quadratic = record->quadratic;
    parameters->exponent = LightGetType(light) == LightHardwareSoftSpot ? float(record->exponent)
                                                                         : 0.0f;
}

int32_t HwLightPluginAttach()
{
    const int32_t offset =
        LightRegisterExtension(int32_t(sizeof(HwLightAttenuation)), HwLightExtensionId,
                               HwLightConstruct, HwLightDestruct, HwLightCopy);
    if (offset < 0) {
        return 0;
    }
    HwLightPlugin.offset = offset;
    HwLightPlugin.attached = 1;
    LightSetHardwareQuery(HwLightQuery);
    return 1;
}

// The errors both queries share: 0 when the Light cannot be asked.
static int32_t HwLightCanAsk(const Light *light)
{
    if (!HwLightPresent()) {
        ErrorSet(ErrorModuleCore, ErrorNotReady);
        return 0;
    }
    if (!light) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return 0;
    }
    return 1;
}

HwLightAttenuation *HwLightGetAttenuation(Light *light)
{
    if (!HwLightCanAsk(light) || !HwLightTypeIsOurs(LightGetType(light))) {
        return nullptr;
    }
    return HwLightRecordOf(light);
}

int32_t HwLightGetExponent(const Light *light)
{
    if (!HwLightCanAsk(light) || LightGetType(light) != LightHardwareSoftSpot) {
        return -1;
    }
    return HwLightRecordOf(light)->exponent;
}
