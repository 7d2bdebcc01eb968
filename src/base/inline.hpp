// QBT_ALWAYS_INLINE: asks the compiler to inline a small function into its
// caller even where its heuristics would not. Used only for the steps of the
// parsers' inner loops, where a call per byte or per value is a measurable
// share of the time.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define QBT_ALWAYS_INLINE [[gnu::always_inline]] inline
#elif defined(_MSC_VER)
#define QBT_ALWAYS_INLINE __forceinline
#else
#define QBT_ALWAYS_INLINE inline
#endif
