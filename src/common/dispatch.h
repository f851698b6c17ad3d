// The coder's hot functions, and the segment loops they are inlined into,
// are compiled twice, for x86-64-v3 processors
// (lzcnt, popcnt, BMI2, AVX2) and for any x86-64, and the loader picks the
// version the processor runs: counting leading zeros, which renormalisation
// does twice for every decision, takes several cycles without lzcnt on some
// processors. GCC only (clang wants the attribute on the first declaration
// of a member function); other builds get the portable version alone, and
// so does a build with TESSARY_NO_DISPATCH (or TESSARY_PORTABLE) defined,
// which tests that version on processors that would pick the other.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && defined(__has_attribute) && \
    !defined(TESSARY_NO_DISPATCH) && !defined(TESSARY_PORTABLE)
#if __has_attribute(target_clones)
#define TESSARY_DISPATCH __attribute__((target_clones("arch=x86-64-v3", "default")))
#endif
#endif
#ifndef TESSARY_DISPATCH
#define TESSARY_DISPATCH
#endif

// For the bodies of dispatched functions: each version gets its own copy,
// compiled for its processors.
#if defined(__GNUC__)
#define TESSARY_INLINE_BODY __attribute__((always_inline)) inline
#define TESSARY_INLINE_LAMBDA __attribute__((always_inline))  // after a lambda's parameters
#else
#define TESSARY_INLINE_BODY inline
#define TESSARY_INLINE_LAMBDA
#endif

// Whole-plane passes that the coding loops' functions call once per plane:
// compiled apart, and dispatched themselves. Inlined, the widest vectors
// they get would have the coding loops' function realign its stack, which
// takes a register from the coder.
#if defined(__GNUC__)
#define TESSARY_PLANE_PASS TESSARY_DISPATCH __attribute__((noinline))
#else
#define TESSARY_PLANE_PASS TESSARY_DISPATCH
#endif
