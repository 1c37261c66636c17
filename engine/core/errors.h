// Errors: the error slot in which a failing engine operation records (module, code) before it
// returns its failure value. The first error stays until ErrorTake empties the slot.
#pragma once

#include <cstdint>

struct EngineModule;

struct ErrorRecord {
    int32_t module;   // 0 for core codes (bit 31 set), else the reporting module
    uint32_t code;
};

// Who reports: the engine core, the world module; toolkits and plugins use their own ids.
enum ErrorModuleId : int32_t {
    ErrorModuleCore = 1,
    ErrorModuleWorld = 2,
};

// Codes with bit 31 set are core codes; the others belong to the reporting module.
enum ErrorCode : uint32_t {
    ErrorNone = 0x80000000,
    ErrorEngineState = 0x80000001,         // engine not in the state the operation needs
    ErrorFileOpen = 0x80000002,            // a named file could not be opened
    ErrorCombineType = 0x80000003,         // invalid matrix combine type
    ErrorChunkVersion = 0x80000004,        // binary chunk version not supported
    ErrorImageDepth = 0x80000008,
    ErrorImageFormat = 0x80000009,
    ErrorRasterFormat = 0x8000000D,
    ErrorRasterLevel = 0x8000000F,         // a mip level the raster does not have
    ErrorOutOfMemory = 0x80000013,
    ErrorInvalidArgument = 0x80000016,
    ErrorRegisteredAfterOpen = 0x80000017,
    ErrorNotReady = 0x80000018,            // the engine is not started yet
    ErrorReadShort = 0x8000001A,           // read error or data shorter than expected
    ErrorWrite = 0x8000001C,
    ErrorNameCut = 0x8000001E,             // name longer than its buffer; the name is cut
    ErrorEndOfStream = 5,
    ErrorArenaFull = 12,
    ErrorStreamAccess = 13,
    ErrorStreamKind = 14,
    ErrorNoCamera = 16,
    ErrorTextureNotFound = 22,
    ErrorRequestNotSupported = 24,
    ErrorZeroVector = 25,
};

constexpr uint32_t ErrorCoreBit = 0x80000000u;

// Records (module, code) unless an error is already held. Extra arguments (a byte count, a name)
// are accepted for the diagnostics of the call site and not stored.
void ErrorSet(int32_t module, uint32_t code, ...);

// The slot as it stands, then empties it.
ErrorRecord ErrorTake();

// The error module (0x40F): its open empties the slot.
extern const EngineModule ErrorModule;
