// What the texture fuzz targets and their regression test share: an engine set up with a
// streamed texture and dictionary extension, the fake native slots (bounded bodies) and a read
// callback that needs no files, and the walk of one input through the texture chunk reads or
// the dictionary reads, which aborts when a read breaks what it must keep.
#pragma once

#include <cstddef>
#include <cstdint>

// Registers the harness's extensions: after EngineInit, before EngineOpen.
void TextureFuzzRegister();
// On the started engine: the native slots and the read callback.
void TextureFuzzInstall();
// Provides the modules, starts the engine with the above; aborts when it cannot.
void TextureFuzzStartEngine();

// Texture chunks found by type and read, then native texture chunks; every texture released.
void TextureFuzzChunks(const uint8_t *data, size_t size);
// Dictionary chunks; each dictionary read is written and read again, then released.
void TextureFuzzDictionaries(const uint8_t *data, size_t size);
