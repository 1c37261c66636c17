// The pipeline module (0x409): at open the pipeline heap and the default RenderState, at close
// the heap goes; PipelineProvideModules (pipeprovide.cpp) hands it to the core's order. Also the
// RenderState records: the built-in defaults, the module's record handed out by copy, and
// records read back from the driver's states.
#include "engine/pipe/pipemodule.h"

#include <cstddef>

#include "engine/core/engine.h"
#include "engine/core/errors.h"
#include "engine/core/globals.h"
#include "engine/core/memory.h"
#include "engine/core/module.h"
#include "engine/core/renderstate.h"
#include "engine/pipe/pipeheap.h"

// Room the heap starts with: a frame's clusters of the viewer's scene fit without growing.
constexpr size_t PipelineHeapInitialSize = 2 * 1024 * 1024;

// The module's slice offset while it is open, else -1.
static int32_t PipelineGlobalsOffset = -1;

PipelineGlobals *PipelineGetGlobals()
{
    return PipelineGlobalsOffset < 0 ? nullptr
                                     : EngineModuleGlobals<PipelineGlobals>(PipelineGlobalsOffset);
}

static void *PipelineModuleOpen(void *globals, int32_t offset, int32_t)
{
    if (PipelineGlobalsOffset >= 0) {
        return nullptr;
    }
    PipelineGlobals *pipe =
        reinterpret_cast<PipelineGlobals *>(static_cast<char *>(globals) + offset);
    *pipe = PipelineGlobals{};
    pipe->heap = PipelineHeapCreate(PipelineHeapInitialSize);
    if (!pipe->heap) {
        return nullptr;
    }
    PipelineGlobalsOffset = offset;
    if (!RenderStateGetDefault(&pipe->defaultRenderState)) {
        PipelineHeapDestroy(pipe->heap);
        pipe->heap = nullptr;
        PipelineGlobalsOffset = -1;
        return nullptr;
    }
    return globals;
}

static void *PipelineModuleClose(void *globals, int32_t offset, int32_t)
{
    PipelineGlobals *pipe =
        reinterpret_cast<PipelineGlobals *>(static_cast<char *>(globals) + offset);
    PipelineHeapDestroy(pipe->heap);
    pipe->heap = nullptr;
    PipelineGlobalsOffset = -1;
    return globals;
}

const EngineModule PipelineModule = {0x409, int32_t(sizeof(PipelineGlobals)), PipelineModuleOpen,
                                     PipelineModuleClose};

// ---------------------------------------------------------------------------------------------
// RenderState records.

// Perspective texturing, z test and z write on; Gouraud shading, alpha blending, wrapped
// linear texturing, no fog.
static const RenderState RenderStateBuiltIn = {
    RenderFlagPerspective | RenderFlagZTest | RenderFlagZWrite,   // flags
    ShadeGouraud,                                                 // shadeMode
    BlendSrcAlpha,                                                // srcBlend
    BlendInvSrcAlpha,                                             // destBlend
    nullptr,                                                      // textureRaster
    TextureAddressWrap,                                           // addressU
    TextureAddressWrap,                                           // addressV
    TextureFilterLinear,                                          // filter
    -1,                                                           // state13
    0,                                                            // fogType
    -1,                                                           // fogColour
    0,                                                            // state18
};

void RenderStateFillDefaults(RenderState *record)
{
    if (record) {
        *record = RenderStateBuiltIn;
    }
}

// The module's record while its globals exist, else null.
static RenderState *RenderStateModuleRecord()
{
    PipelineGlobals *globals = PipelineGetGlobals();
    return globals ? &globals->defaultRenderState : nullptr;
}

RenderState *RenderStateGetDefault(RenderState *record)
{
    if (!record) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return nullptr;
    }
    RenderState *moduleRecord = RenderStateModuleRecord();
    if (EngineGetState() == EngineStarted && moduleRecord) {
        if (record != moduleRecord) {
            *record = *moduleRecord;
        }
        return record;
    }
    // Before the start the module's own record is being set up, and nothing else has a
    // default to copy yet.
    if (moduleRecord && record == moduleRecord) {
        RenderStateFillDefaults(record);
        return record;
    }
    ErrorSet(ErrorModuleCore, ErrorNotReady);
    return nullptr;
}

// The switches of the flags word, each on when the driver answers its state with non-zero.
static const struct {
    int32_t state;
    int32_t flag;
} RenderStateFlagQueries[] = {
    {RsTexturePerspective, RenderFlagPerspective},
    {RsZTest, RenderFlagZTest},
    {RsZWrite, RenderFlagZWrite},
    {19, RenderFlagState19},
    {RsVertexAlpha, RenderFlagVertexAlpha},
};

// Integer words read as the driver answers them, in the order they are asked.
struct RenderStateWordQuery {
    int32_t state;
    int32_t RenderState::*word;
};

static const RenderStateWordQuery RenderStateLeadingWords[] = {
    {RsShadeMode, &RenderState::shadeMode},
    {RsSrcBlend, &RenderState::srcBlend},
    {RsDestBlend, &RenderState::destBlend},
};

static const RenderStateWordQuery RenderStateAddressWords[] = {
    {RsTextureAddressU, &RenderState::addressU},
    {RsTextureAddressV, &RenderState::addressV},
};

static const RenderStateWordQuery RenderStateTrailingWords[] = {
    {RsTextureFilter, &RenderState::filter},
    {13, &RenderState::state13},
    {RsFogType, &RenderState::fogType},
    {RsFogColour, &RenderState::fogColour},
    {18, &RenderState::state18},
};

template <size_t Count>
static void RenderStateReadWords(RenderState *record, const RenderStateWordQuery (&queries)[Count])
{
    for (const RenderStateWordQuery &query : queries) {
        int32_t value = 0;
        if (RenderStateGet(query.state, &value)) {
            record->*query.word = value;
        }
    }
}

static void RenderStateReadDriver(RenderState *record)
{
    record->flags = 0;
    for (const auto &query : RenderStateFlagQueries) {
        int32_t value = 0;
        if (RenderStateGet(query.state, &value) && value) {
            record->flags |= query.flag;
        }
    }
    RenderStateReadWords(record, RenderStateLeadingWords);
    Raster *raster = nullptr;
    if (RenderStateGet(RsTextureRaster, &raster)) {
        record->textureRaster = raster;
    }
    // The joint addressing state reads 0 when u and v differ: then each is asked alone.
    int32_t address = 0;
    if (RenderStateGet(RsTextureAddress, &address) && address) {
        record->addressU = address;
        record->addressV = address;
    } else {
        RenderStateReadWords(record, RenderStateAddressWords);
    }
    RenderStateReadWords(record, RenderStateTrailingWords);
}

RenderState *RenderStateCreate(int32_t fromDriver)
{
    RenderState *moduleRecord = RenderStateModuleRecord();
    if (EngineGetState() != EngineStarted || !moduleRecord) {
        ErrorSet(ErrorModuleCore, ErrorNotReady);
        return nullptr;
    }
    auto *record = static_cast<RenderState *>(EngineAlloc(sizeof(RenderState)));
    if (!record) {
        ErrorSet(ErrorModuleCore, ErrorOutOfMemory, sizeof(RenderState));
        return nullptr;
    }
    *record = *moduleRecord;
    if (fromDriver) {
        RenderStateReadDriver(record);
    }
    return record;
}

RenderState *RenderStateReadFromDriver(RenderState *record)
{
    RenderState *moduleRecord = RenderStateModuleRecord();
    if (!record) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return nullptr;
    }
    if (EngineGetState() != EngineStarted || !moduleRecord) {
        ErrorSet(ErrorModuleCore, ErrorNotReady);
        return nullptr;
    }
    *record = *moduleRecord;
    RenderStateReadDriver(record);
    return record;
}

int32_t RenderStateDestroy(RenderState *record)
{
    if (!record) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return 0;
    }
    EngineFree(record);
    return 1;
}
