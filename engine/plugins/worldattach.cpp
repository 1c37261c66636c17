// The world plugin's whole attachment (worldattach.h). Depends on the world plugin's
// scene-object part and the hardware-lights plugin.
#include "engine/plugins/worldattach.h"

#include "engine/plugins/hwlight.h"
#include "engine/world/worldplugin.h"

int32_t WorldPluginAttach()
{
    return WorldPluginAttachModules() && HwLightPluginAttach();
}
