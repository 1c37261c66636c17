// ImageProvideModules: hands the image subsystem's modules (images, rasters, textures) to the
// core's order.
#include "engine/image/imagemodules.h"

#include "engine/core/engine.h"
#include "engine/image/image.h"
#include "engine/image/raster.h"
#include "engine/image/texture.h"

int32_t ImageProvideModules()
{
    return EngineProvideCoreModule(&ImageModule) && EngineProvideCoreModule(&RasterModule) &&
           EngineProvideCoreModule(&TextureModule);
}
