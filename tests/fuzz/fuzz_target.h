#pragma once

// One fuzz target per reader. Built by scripts/fuzz.sh (QUILLMERE_FUZZ_ENTRY defined) it is a
// libFuzzer entry point; in the normal build the same function is registered by name, and
// tst_fuzz_corpus replays every saved input through it.
#include <cstddef>
#include <cstdint>

#ifdef QUILLMERE_FUZZ_ENTRY
#define QM_FUZZ_TARGET(name) extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
#else
#include <functional>
#include <map>
#include <string>

namespace FuzzTargets {
using Function = int (*)(const uint8_t *data, size_t size);
inline std::map<std::string, Function> &registry()
{
    static std::map<std::string, Function> targets;
    return targets;
}
struct Registrar {
    Registrar(const char *name, Function function) { registry()[name] = function; }
};
} // namespace FuzzTargets

#define QM_FUZZ_TARGET(name)                                                                       \
    static int qm_fuzz_##name(const uint8_t *data, size_t size);                                   \
    static const FuzzTargets::Registrar qm_fuzz_registrar_##name(#name, &qm_fuzz_##name);          \
    static int qm_fuzz_##name(const uint8_t *data, size_t size)
#endif
