// The error slot and the error module.
#include "engine/core/errors.h"

#include "engine/core/module.h"

// The slot lives outside the globals block: errors are raised before that block exists
// (EngineOpen checks its argument first) and after it is gone.
static ErrorRecord ErrorSlot = {0, ErrorNone};
static int32_t ErrorModuleInstances;

void ErrorSet(int32_t module, uint32_t code, ...)
{
    if (ErrorSlot.code != ErrorNone) {
        return;   // the first error stays
    }
    ErrorSlot.module = (code & ErrorCoreBit) ? 0 : module;
    ErrorSlot.code = code;
}

ErrorRecord ErrorTake()
{
    const ErrorRecord held = ErrorSlot;
    ErrorSlot = ErrorRecord{0, ErrorNone};
    return held;
}

static void *ErrorModuleOpen(void *globals, int32_t, int32_t)
{
    ErrorSlot = ErrorRecord{0, ErrorNone};
    ++ErrorModuleInstances;
    return globals;
}

static void *ErrorModuleClose(void *globals, int32_t, int32_t)
{
    --ErrorModuleInstances;
    return globals;
}

// No slice of its own (the slot is above), so its globals size is 0.
const EngineModule ErrorModule = {0x40F, 0, ErrorModuleOpen, ErrorModuleClose};
