// What every pass of the material effects shares: the submit node's own draw, the frame a map
// or a light is taken in, and fast vertex memory turned off around a draw from other arrays.
// Calls OpenGL; reaches the driver through the platform record.
#include <GL/gl.h>

#include "engine/core/camera.h"
#include "engine/core/globals.h"
#include "engine/pipe/pipeplatform.h"
#include "engine/plugins/matfx_local.h"

// The client state of fast vertex memory (an extension's enumerant, not in the GL 1.1 header).
constexpr GLenum MatFxVertexArrayRange = 0x851D;

int32_t MatFxBaseDraw(const MatFxDrawCall *call)
{
    const SubmitDrawFunction base = MatFxPlugin.baseDraw;
    return base ? base(call->packet, call->heap, call->vertices, call->indices, call->mesh) : 0;
}

Frame *MatFxFrameOrCamera(Frame *frame)
{
    if (frame) {
        return frame;
    }
    const Camera *camera = CurrentGlobals ? CurrentGlobals->currentCamera : nullptr;
    return camera ? CameraGetFrame(camera) : nullptr;
}

int32_t MatFxFastMemoryOff()
{
    if (!PipelineDrawingFromFastMemory()) {
        return 0;
    }
    glDisableClientState(MatFxVertexArrayRange);
    return 1;
}

void MatFxFastMemoryOn(int32_t wasTurnedOff)
{
    if (wasTurnedOff) {
        glEnableClientState(MatFxVertexArrayRange);
    }
}
