// The world plugin's attachment as a program makes it: the scene-object modules and their
// extensions (engine/world), then the hardware lights as its last step. It lives above both
// so that neither the scene objects nor the driver link a plugin.
#pragma once

#include <cstdint>

// Between EngineInit and EngineOpen. 1, or 0 when any registration fails.
int32_t WorldPluginAttach();
