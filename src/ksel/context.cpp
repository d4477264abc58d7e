/*
 * Creates contexts with default switches around the given platform pointer, and hashes shape words
 * one by one in order.
 */
#include "ksel/context.h"

#include "base/word_mixer.h"

namespace KSEL {

Context* CreateContext(const NUVRA::AdapterRecord* platformInfo)
{
    return new Context{.platformInfo = platformInfo};
}

uint64_t ShapeHash(std::span<const uint32_t> words)
{
    NUVRA::WordMixer mixer;
    for (const uint32_t word : words) {
        mixer.Add(word);
    }
    return mixer.Value();
}

} // namespace KSEL
