// The material-effects plugin in streams: the Material extension's chunk (the effect type, then
// each slot's kind and fields in 32-bit little-endian words, a Texture as a flag word and its
// texture chunk; Frames are not written) and the Atomic and WorldSector flag chunks. A read
// goes through a window over its chunk, so that nothing inside it reads past it, and takes
// everything in before it changes the Material. Entry point MatFxRegisterStreams; depends on
// the core's streams, the textures' chunk and the records of matfx.cpp.
#include <cstring>
#include <initializer_list>

#include "engine/core/errors.h"
#include "engine/core/stream.h"
#include "engine/image/texture.h"
#include "engine/plugins/matfx.h"
#include "engine/plugins/matfx_local.h"
#include "engine/world/atomic.h"
#include "engine/world/material.h"
#include "engine/world/world.h"

// ---------------------------------------------------------------------------------------------
// Words.

static Stream *MatFxWriteWord(Stream *stream, int32_t value)
{
    return StreamWriteWords(stream, &value, sizeof value);
}

// The float's bits travel unchanged as one word, so MatFxReadFloat gets back exactly the value
// written; 1.0f goes through as 0x3F800000. The copy by memcpy avoids reading a float through an
// integer pointer.
static Stream *MatFxWriteFloat(Stream *stream, float value)
{
    int32_t word = 0;
    std::memcpy(&word, &value, sizeof word);
    return MatFxWriteWord(stream, word);
}

static int32_t MatFxReadWord(Stream *stream, int32_t *value)
{
    return StreamReadWords(stream, value, sizeof *value) != nullptr;
}

static int32_t MatFxReadFloat(Stream *stream, float *value)
{
    int32_t word = 0;
    if (!MatFxReadWord(stream, &word)) {
        return 0;
    }
    std::memcpy(value, &word, sizeof word);
    return 1;
}

// Returns 0 so that a reader can set the error and fail in one return statement.
static int32_t MatFxMalformed()
{
    ErrorSet(MatFxPluginId, ErrorInvalidArgument);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Textures: a flag word, 1 followed by the Texture's chunk, or 0.

static int32_t MatFxTextureSize(const Texture *texture)
{
    // Must agree with MatFxWriteTexture byte for byte: the flag word, then for a Texture the chunk
    // header, added here, and the chunk's contents.
    return texture ? 4 + int32_t(ChunkHeaderSize) + TextureStreamGetSize(texture) : 4;
}

static Stream *MatFxWriteTexture(Stream *stream, const Texture *texture)
{
    if (!MatFxWriteWord(stream, texture ? 1 : 0)) {
        return nullptr;
    }
    // A null Texture is complete with its flag word; TextureStreamWrite is reached only for a real
    // one.
    return !texture || TextureStreamWrite(texture, stream) ? stream : nullptr;
}

// *texture: the Texture read (one reference, the caller's), or null for flag 0.
static int32_t MatFxReadTexture(Stream *body, const StreamWindow *window, Texture **texture)
{
    *texture = nullptr;
    int32_t flag = 0;
    if (!MatFxReadWord(body, &flag)) {
        return 0;
    }
    if (flag == 0) {
        return 1;
    }
    uint32_t type = 0, length = 0, version = 0;
    // The flag is tested first, so no header is read behind a bad flag. A failed header read
    // returns 0 without setting the malformed error over it.
    if (flag != 1 || !ChunkReadHeader(body, &type, &length, &version)) {
        return flag != 1 ? MatFxMalformed() : 0;
    }
    if (type != ChunkTypeTexture || !ChunkVersionAccepted(version)) {
        return MatFxMalformed();
    }
    // The length comes from the stream and is held against what remains of the effect's own
    // window: with 40 bytes left, a length of 64 is refused before a window is opened on it.
    if (length > window->left) {
        ErrorSet(ErrorModuleCore, ErrorReadShort);   // the chunk overruns the effect's
        return 0;
    }
    StreamWindow inner;
    Stream *chunk = StreamWindowOpen(&inner, body, length);
    if (!chunk) {
        return 0;
    }
    *texture = TextureStreamRead(chunk);
    // The inner window is finished whether or not a Texture came out, as the call stands first in
    // the condition. If finishing fails, the Texture just read is given up, so the caller gets
    // either a Texture and 1 or null and 0.
    if (!StreamWindowFinish(&inner, chunk, *texture != nullptr) && *texture) {
        TextureDestroy(*texture);
        *texture = nullptr;
    }
    return *texture != nullptr;
}

// ---------------------------------------------------------------------------------------------
// The Material extension.

static int32_t MatFxSlotSize(const EffectSlot &slot)
{
    // Each case counts the words MatFxWriteSlot writes for the same kind, so a field added to one
    // must be added to the other. An environment slot without a Texture is kind, coefficient,
    // frame-buffer word and texture flag: 4 + 4 + 4 + 4 = 16 bytes.
    switch (slot.kind) {
    case EffectSlotBumpMap:
        return 4 + 4 + MatFxTextureSize(slot.bump.bumpTexture) +
               MatFxTextureSize(slot.bump.heightTexture);
    case EffectSlotEnvMap:
        return 4 + 4 + 4 + MatFxTextureSize(slot.envMap.texture);
    case EffectSlotDualTexture:
        return 4 + 4 + 4 + MatFxTextureSize(slot.dual.texture);
    default:
        return 4;
    }
}

static int32_t MatFxMaterialSize(const void *object, int32_t, int32_t)
{
    const MaterialEffect *effect = MatFxGetMaterialEffect(static_cast<const Material *>(object));
    // Zero here goes with MatFxMaterialWrite, which writes nothing under the same condition.
    if (!effect || effect->type == EffectNone) {
        return 0;
    }
    // The type word and both slots, used or not: an environment slot without a Texture and a
    // second slot without fields give 4 + 16 + 4 = 24 bytes.
    return 4 + MatFxSlotSize(effect->slots[0]) + MatFxSlotSize(effect->slots[1]);
}

static Stream *MatFxWriteSlot(Stream *stream, const EffectSlot &slot)
{
    // The kind goes first because the reader checks it before it reads the fields that depend on
    // it.
    if (!MatFxWriteWord(stream, slot.kind)) {
        return nullptr;
    }
    switch (slot.kind) {
    case EffectSlotBumpMap:
        // The slot keeps the coefficient negated and the stream holds it with its own sign: a kept
        // -0.5 is written as 0.5, and MatFxApplyBump negates it again. The inverse width is not
        // written, as it is worked out anew from the Texture on reading.
        return MatFxWriteFloat(stream, -slot.bump.negatedCoefficient) &&
                       MatFxWriteTexture(stream, slot.bump.bumpTexture) &&
                       MatFxWriteTexture(stream, slot.bump.heightTexture)
                   ? stream
                   : nullptr;
    case EffectSlotEnvMap:
        return MatFxWriteFloat(stream, slot.envMap.coefficient) &&
                       MatFxWriteWord(stream, slot.envMap.frameBufferAlpha) &&
                       MatFxWriteTexture(stream, slot.envMap.texture)
                   ? stream
                   : nullptr;
    case EffectSlotDualTexture:
        return MatFxWriteWord(stream, slot.dual.srcBlend) &&
                       MatFxWriteWord(stream, slot.dual.destBlend) &&
                       MatFxWriteTexture(stream, slot.dual.texture)
                   ? stream
                   : nullptr;
    default:
        return stream;
    }
}

static Stream *MatFxMaterialWrite(Stream *stream, int32_t, const void *object, int32_t, int32_t)
{
    const MaterialEffect *effect = MatFxGetMaterialEffect(static_cast<const Material *>(object));
    if (!effect || effect->type == EffectNone) {
        return stream;
    }
    return MatFxWriteWord(stream, effect->type) && MatFxWriteSlot(stream, effect->slots[0]) &&
                   MatFxWriteSlot(stream, effect->slots[1])
               ? stream
               : nullptr;
}

// What a read took in, before it reaches the Material: the Textures are the read's until they
// are handed over (their pointers then cleared).
struct MatFxReadSlot {
    int32_t kind;
    // As it stands in the stream, for bump and environment slots; the bump sign is turned only
    // when it is applied.
    float coefficient;
    int32_t frameBufferAlpha;
    // Set for dual-texture slots only, and checked by MatFxBlendValid before the Material is
    // touched.
    int32_t srcBlend, destBlend;
    Texture *first;    // bump: combined; env map and dual: the Texture
    Texture *second;   // bump: height
};

struct MatFxRead {
    int32_t type;
    MatFxReadSlot slots[2];
};

// Runs after success and failure alike. Pointers that MatFxHandOver cleared are passed over, so
// only Textures that never reached the Material are released.
static void MatFxReadRelease(MatFxRead *read)
{
    for (MatFxReadSlot &slot : read->slots) {
        // The loop goes over the addresses of the two pointers, so that each can be cleared in the
        // slot itself.
        for (Texture **texture : {&slot.first, &slot.second}) {
            if (*texture) {
                TextureDestroy(*texture);
                *texture = nullptr;
            }
        }
    }
}

// The blend functions a render state takes.
static bool MatFxBlendValid(int32_t blend)
{
    // Both ends are included: 1 and 11 pass, 0 and 12 make the chunk malformed.
    return blend >= 1 && blend <= 11;
}

static int32_t MatFxReadSlotFields(Stream *body, const StreamWindow *window, int32_t expected,
                                   MatFxReadSlot *slot)
{
    if (!MatFxReadWord(body, &slot->kind)) {
        return 0;
    }
    // A slot of another kind than the type sets up has nowhere to go.
    if (slot->kind != expected) {
        return MatFxMalformed();
    }
    switch (slot->kind) {
    case EffectSlotBumpMap:
        // The order is that of MatFxWriteSlot, and && stops at the first failure. If the height
        // fails after the combined Texture was read, the latter stays in the slot for
        // MatFxReadRelease.
        return MatFxReadFloat(body, &slot->coefficient) &&
               MatFxReadTexture(body, window, &slot->first) &&
               MatFxReadTexture(body, window, &slot->second);
    case EffectSlotEnvMap:
        return MatFxReadFloat(body, &slot->coefficient) &&
               MatFxReadWord(body, &slot->frameBufferAlpha) &&
               MatFxReadTexture(body, window, &slot->first);
    case EffectSlotDualTexture:
        if (!MatFxReadWord(body, &slot->srcBlend) || !MatFxReadWord(body, &slot->destBlend)) {
            return 0;
        }
        if (!MatFxBlendValid(slot->srcBlend) || !MatFxBlendValid(slot->destBlend)) {
            return MatFxMalformed();
        }
        return MatFxReadTexture(body, window, &slot->first);
    default:
        return 1;
    }
}

static int32_t MatFxReadBody(Stream *body, const StreamWindow *window, MatFxRead *read)
{
    if (!MatFxReadWord(body, &read->type)) {
        return 0;
    }
    // EffectNone is refused too, since the writer leaves no chunk contents for it. The range is
    // checked before the type is used to look up the slot kinds.
    if (read->type <= EffectNone || read->type >= EffectTypeCount) {
        return MatFxMalformed();
    }
    for (int32_t s = 0; s < 2; ++s) {
        // Both slots are always in the stream, so the second is read even when its kind has no
        // fields.
        if (!MatFxReadSlotFields(body, window, MatFxSlotKindOf(read->type, s),
                                 &read->slots[s])) {
            return 0;
        }
    }
    return 1;
}

// The Texture goes from the read into the record's field; the field's old one is released.
static void MatFxHandOver(Texture **field, Texture **read)
{
    // Field and read each hold their own reference, so releasing the old Texture first does no
    // harm even when both point to the same one. A null read empties the field.
    if (*field) {
        TextureDestroy(*field);
    }
    *field = *read;
    *read = nullptr;
}

static int32_t MatFxApplyBump(Material *material, EffectSlot *slot, MatFxReadSlot *read)
{
    // Set ahead of the branch, so it holds whichever way the Textures arrive. A 0.5 from the
    // stream is kept as -0.5, the factor MatFxShiftedPass multiplies by the inverse width.
    slot->bump.negatedCoefficient = -read->coefficient;
    if (!read->first && read->second) {
        // Only the height came: the combined Texture is made again from the Material's.
        Material *built = MatFxSetBumpTexture(material, read->second);
        TextureDestroy(read->second);   // the slot took its own reference
        read->second = nullptr;
        return built != nullptr;
    }
    // Reached when a combined Texture came, or when neither did; either field may end up null.
    MatFxHandOver(&slot->bump.bumpTexture, &read->first);
    MatFxHandOver(&slot->bump.heightTexture, &read->second);
    // Worked out only after the hand-over, because it depends on the Texture now in the slot.
    // Without a combined one the Material's own Texture is taken, which is also what the bump
    // passes then draw with.
    slot->bump.inverseWidth = MatFxInverseWidth(
        slot->bump.bumpTexture ? slot->bump.bumpTexture : MaterialGetTexture(material));
    return 1;
}

static int32_t MatFxApply(Material *material, MatFxRead *read)
{
    // Comes first because the loop below goes by the kinds found in the record's slots. On failure
    // the Textures are still the read's and are released by the caller.
    if (!MatFxSetEffect(material, read->type)) {
        return 0;
    }
    MaterialEffect *effect = MatFxGetMaterialEffect(material);
    for (int32_t s = 0; s < 2; ++s) {
        EffectSlot *slot = &effect->slots[s];
        MatFxReadSlot *from = &read->slots[s];
        switch (slot->kind) {
        case EffectSlotBumpMap:
            if (!MatFxApplyBump(material, slot, from)) {
                MatFxRecordClear(effect);   // no half-read effect is left behind
                return 0;
            }
            break;
        case EffectSlotEnvMap:
            // The slot's Frame is left alone, as the stream has none; while it is null the
            // environment pass maps in the current camera's Frame.
            MatFxHandOver(&slot->envMap.texture, &from->first);
            slot->envMap.coefficient = from->coefficient;
            slot->envMap.frameBufferAlpha = from->frameBufferAlpha;
            break;
        case EffectSlotDualTexture:
            MatFxHandOver(&slot->dual.texture, &from->first);
            slot->dual.srcBlend = from->srcBlend;
            slot->dual.destBlend = from->destBlend;
            break;
        default:
            break;
        }
    }
    return 1;
}

static Stream *MatFxMaterialRead(Stream *stream, int32_t length, void *object, int32_t, int32_t)
{
    Material *material = static_cast<Material *>(object);
    // A negative length is turned away before the cast to size_t below, which would make -1 an
    // enormous window.
    if (length < 0 || !MatFxRecordEnsure(material)) {
        return nullptr;
    }
    StreamWindow window;
    Stream *body = StreamWindowOpen(&window, stream, size_t(length));
    if (!body) {
        return nullptr;
    }
    // Zeroed because MatFxReadRelease looks at both slots even when the body failed before
    // reaching them.
    MatFxRead read = {};
    // MatFxApply runs only once the whole body has been read and checked, so a malformed field in
    // the second slot leaves the effect as it was.
    int32_t done = MatFxReadBody(body, &window, &read) && MatFxApply(material, &read);
    MatFxReadRelease(&read);
    // The window is finished on failure as well, with the outcome so far passed in; its answer
    // decides what the caller is told.
    done = StreamWindowFinish(&window, body, done);
    return done ? stream : nullptr;
}

// ---------------------------------------------------------------------------------------------
// The Atomic and WorldSector flags: one word each, whatever the flag.

static int32_t *MatFxFlagAt(const void *object, int32_t offset)
{
    // The offset counts bytes from the start of the object. The const is cast away so that one
    // helper serves the writer, which only reads the flag, and the reader, which sets it.
    return reinterpret_cast<int32_t *>(
        const_cast<char *>(static_cast<const char *>(object) + offset));
}

static int32_t MatFxFlagSize(const void *, int32_t, int32_t)
{
    return 4;
}

static Stream *MatFxFlagWrite(Stream *stream, int32_t, const void *object, int32_t offset,
                              int32_t)
{
    return MatFxWriteWord(stream, *MatFxFlagAt(object, offset));
}

static Stream *MatFxFlagRead(Stream *stream, int32_t length, void *object, int32_t offset,
                             int32_t)
{
    int32_t flag = 0;
    // Checked before the read, which would otherwise take bytes that lie behind the chunk.
    if (length < 4) {
        ErrorSet(ErrorModuleCore, ErrorReadShort);
        return nullptr;
    }
    if (!MatFxReadWord(stream, &flag)) {
        return nullptr;
    }
    // A stored flag can only switch the object's flag on: 0 leaves it as it is, and any other
    // value, such as 5, becomes 1.
    if (flag) {
        *MatFxFlagAt(object, offset) = 1;
    }
    return stream;
}

int32_t MatFxRegisterStreams()
{
    const uint32_t id = uint32_t(MatFxPluginId);
    // Registration stops at the first negative result. Atomics and WorldSectors share the same
    // three flag functions, which find each object's flag by the offset they are called with.
    return MaterialRegisterExtensionStream(id, MatFxMaterialRead, MatFxMaterialWrite,
                                           MatFxMaterialSize) >= 0 &&
           AtomicRegisterExtensionStream(id, MatFxFlagRead, MatFxFlagWrite, MatFxFlagSize) >= 0 &&
           SectorRegisterExtensionStream(id, MatFxFlagRead, MatFxFlagWrite, MatFxFlagSize) >= 0;
}
