// The built-in compute shaders are plain HLSL, apart from these three macros. The simulated GPU compiles the same
// files as C++ and defines them in its own way first.
#ifndef NUMTHREADS
#define NUMTHREADS(x, y, z) [numthreads(x, y, z)]
#define SEMANTIC(name) : name
#define BINDING(slot) : register(slot)
#endif
