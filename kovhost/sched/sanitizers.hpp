// Which sanitizer this translation unit is built under, asked the way each compiler answers:
// g++ defines __SANITIZE_ADDRESS__/__SANITIZE_THREAD__, clang (before 16) only answers
// __has_feature. Every test for a sanitizer in the tree goes through KOV_ASAN and KOV_TSAN.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define KOV_ASAN 1
#endif
#if defined(__SANITIZE_THREAD__)
#define KOV_TSAN 1
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer) && !defined(KOV_ASAN)
#define KOV_ASAN 1
#endif
#if __has_feature(thread_sanitizer) && !defined(KOV_TSAN)
#define KOV_TSAN 1
#endif
#endif

#if defined(KOV_ASAN) || defined(KOV_TSAN)
#define KOV_SANITIZED 1
#endif

// The build says which sanitizers it asked for (KOV_SANITIZE); a build that asked for one this
// header cannot see would quietly run the pooled allocators the sanitizer is meant to look into.
#if defined(KOV_BUILT_WITH_ASAN) && !defined(KOV_ASAN)
#error "built with -fsanitize=address, but the compiler's sanitizer macros say otherwise"
#endif
#if defined(KOV_BUILT_WITH_TSAN) && !defined(KOV_TSAN)
#error "built with -fsanitize=thread, but the compiler's sanitizer macros say otherwise"
#endif
