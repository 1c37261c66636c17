// Memory streams for tests: a read stream over a copy of given bytes, and a write stream whose
// bytes are taken when the test is done writing.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/core/memory.h"
#include "engine/core/stream.h"

class MemoryReader {
public:
    explicit MemoryReader(std::vector<uint8_t> bytes) : bytes_(std::move(bytes))
    {
        MemoryBlock block = {bytes_.data(), bytes_.size()};
        stream = StreamOpen(StreamKindMemory, StreamAccessRead, &block);
    }
    ~MemoryReader()
    {
        StreamClose(stream, nullptr);
    }
    size_t Position() const
    {
        size_t at = 0;
        StreamTell(stream, &at);
        return at;
    }
    Stream *stream;

private:
    std::vector<uint8_t> bytes_;
};

// A memory write stream's bytes.
class MemoryWriter {
public:
    MemoryWriter() : stream(StreamOpen(StreamKindMemory, StreamAccessWrite, nullptr)) {}
    ~MemoryWriter()
    {
        if (stream) {
            StreamClose(stream, nullptr);
        }
    }
    std::vector<uint8_t> Take()
    {
        MemoryBlock block = {};
        StreamClose(stream, &block);
        stream = nullptr;
        std::vector<uint8_t> bytes(block.buffer, block.buffer + block.length);
        EngineFree(block.buffer);
        return bytes;
    }
    Stream *stream;
};
