// Hot loops outside the vector lanes, compiled twice where the tool chain can choose between the
// copies when the program loads: for any x86-64, and for processors with AVX2 and its companions
// (x86-64-v3), whose three-operand instructions and blends take fewer steps for the same float
// operations. Contraction stays off, so both copies give the same bits. The shipped program
// (GLIMMER_NO_CLONES, weighed in bytes), Windows and other compilers keep one copy, and so does
// a ThreadSanitizer build: the loader runs the choosers before the sanitizer has started.
#pragma once

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(_WIN32) &&                             \
    !defined(GLIMMER_NO_CLONES) && !defined(__SANITIZE_THREAD__)
#define GLIMMER_CLONED __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define GLIMMER_CLONED
#endif
