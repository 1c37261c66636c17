// Texture dictionaries: the TextureDictionary registry, creation and destruction, moving
// textures in and out, the lookup by name, walking a dictionary, and the current dictionary.
// Depends on the core (pooled modules, registry, lists, errors).
#include "engine/core/errors.h"
#include "engine/core/list.h"
#include "engine/core/pooledmodule.h"
#include "engine/core/registry.h"
#include "engine/image/texture.h"
#include "engine/image/texture_local.h"

// Links textures into dictionaries, and dictionaries into the module's list, through links
// embedded in the records, so moving or finding a texture allocates nothing. A dictionary's list
// is circular with its own field as head, and a walk ends on returning to that head. Membership
// and references are separate: adding or looking up leaves the count alone, and only the release
// walk gives references up. Creation, destruction and the current dictionary need the module open.
ExtensionRegistry TextureDictionaryRegistry =
    ExtensionRegistryOf(int32_t(sizeof(TextureDictionary)));

int32_t RegisterTextureDictionaryExtension(int32_t size, uint32_t extensionId,
                                           ExtensionConstructor constructor,
                                           ExtensionDestructor destructor)
{
    // Has to happen before the module opens, since the registry's size at that moment fixes the
    // size of a pool entry.
    return RegisterExtension(&TextureDictionaryRegistry, size, extensionId, constructor,
                             destructor, nullptr);
}

TextureDictionary *TextureDictionaryCreate()
{
    TextureGlobals *textures = TextureModuleGlobals();
    if (!textures) {
        return nullptr;
    }
    TextureDictionary *dictionary =
        static_cast<TextureDictionary *>(PooledModuleAllocate(&TextureDictionaryPool));
    if (!dictionary) {
        return nullptr;
    }
    dictionary->object.type = ObjectTypeTextureDictionary;
    ListInit(&dictionary->textures);
    ListInsertAfter(&textures->dictionaries, &dictionary->dictionaryLink);
    // Constructors run last, so they see a dictionary that already has a valid empty list and its
    // place among the others.
    ConstructExtensions(&TextureDictionaryRegistry, dictionary);
    return dictionary;
}

int32_t TextureDictionaryDestroy(TextureDictionary *dictionary)
{
    if (!dictionary) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return 0;
    }
    TextureGlobals *textures = TextureModuleGlobals();
    if (!textures) {
        return 0;
    }
    // Destructors run while the textures are still listed, so an extension can still reach them.
    DestructExtensions(&TextureDictionaryRegistry, dictionary);
    // Takes the front texture until none is left; the loop ends only because each removal unlinks
    // that texture from this list.
    while (!ListEmpty(&dictionary->textures)) {
        TextureDictionaryRemoveTexture(TextureOfLink(dictionary->textures.next));
    }
    // Cleared before the entry goes back to the pool, or the current dictionary would point at
    // freed memory.
    if (textures->current == dictionary) {
        textures->current = nullptr;
    }
    ListRemove(&dictionary->dictionaryLink);
    PooledModuleFree(&TextureDictionaryPool, dictionary);
    return 1;
}

static Texture *TextureRelease(Texture *texture, void *)
{
    TextureDestroy(texture);
    // The pointer may be dead by now; it serves only as the non-null result that keeps the walk
    // going.
    return texture;
}

TextureDictionary *TextureDictionaryReleaseTextures(TextureDictionary *dictionary)
{
    return TextureDictionaryForAllTextures(dictionary, TextureRelease, nullptr);
}

Texture *TextureDictionaryAddTexture(TextureDictionary *dictionary, Texture *texture)
{
    if (!dictionary || !texture) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return nullptr;
    }
    // A texture has a single dictionaryLink, so it must leave its old list before it is linked
    // here.
    TextureDictionaryRemoveTexture(texture);
    ListInsertAfter(&dictionary->textures, &texture->dictionaryLink);
    texture->dictionary = dictionary;
    return texture;
}

static int32_t TextureNameCharacter(char c)
{
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 'A';
    }
    // The cast keeps bytes above 127 from turning negative where char is signed.
    return c == '\\' ? '/' : static_cast<unsigned char>(c);
}

int32_t TextureNamesEqual(const char *a, const char *b)
{
    for (;; ++a, ++b) {
        if (TextureNameCharacter(*a) != TextureNameCharacter(*b)) {
            return 0;
        }
        // Both characters are equal here, so one terminator means both texts ended. "ab" against
        // "abc" fails a step earlier, comparing 0 with 'C'.
        if (!*a) {
            return 1;
        }
    }
}

Texture *TextureDictionaryFindNamedTexture(TextureDictionary *dictionary, const char *name)
{
    if (!dictionary || !name) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return nullptr;
    }
    // With duplicate names the one added last wins, as it is nearest the front. The result carries
    // no new reference.
    for (ListLink *link = dictionary->textures.next; link != &dictionary->textures;
         link = link->next) {
        Texture *texture = TextureOfLink(link);
        if (TextureNamesEqual(texture->name, name)) {
            return texture;
        }
    }
    return nullptr;
}

TextureDictionary *TextureDictionaryForAllTextures(TextureDictionary *dictionary,
                                                   TextureCallback callback, void *data)
{
    // The next link is taken first, so that the callback may destroy the texture.
    for (ListLink *link = dictionary->textures.next; link != &dictionary->textures;) {
        ListLink *next = link->next;
        // The callback may unlink its own texture but not the following one, whose link is already
        // held in next.
        if (!callback(TextureOfLink(link), data)) {
            break;
        }
        link = next;
    }
    return dictionary;
}

TextureDictionary *TextureDictionarySetCurrent(TextureDictionary *dictionary)
{
    TextureGlobals *textures = TextureModuleGlobals();
    if (!textures) {
        return nullptr;
    }
    textures->current = dictionary;
    // A null result is ambiguous when null was passed: it comes back both on success and while the
    // module is closed.
    return dictionary;
}

TextureDictionary *TextureDictionaryGetCurrent()
{
    TextureGlobals *textures = TextureModuleGlobals();
    return textures ? textures->current : nullptr;
}
