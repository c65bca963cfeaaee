// Which lock guards which state, for clang's thread-safety analysis
// (-Wthread-safety): members name their lock with GUARDED_BY, functions the
// locks they need held (REQUIRES) or must not hold (EXCLUDES), and the lock
// types say how they are taken. Other compilers see nothing.
//
// The analysis does not know re-entrant locks: a function that takes a lock
// its caller may already hold says nothing about that lock.
#pragma once

#if defined(__clang__)
#define KIVO_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define KIVO_THREAD_ANNOTATION(x)
#endif

// On a lock type, and on a guard that holds a lock for its scope.
#define CAPABILITY(name) KIVO_THREAD_ANNOTATION(capability(name))
#define SCOPED_CAPABILITY KIVO_THREAD_ANNOTATION(scoped_lockable)

// On data: the lock that guards it, or that guards what it points to.
#define GUARDED_BY(lock) KIVO_THREAD_ANNOTATION(guarded_by(lock))
#define PT_GUARDED_BY(lock) KIVO_THREAD_ANNOTATION(pt_guarded_by(lock))

// On functions.
#define REQUIRES(...) KIVO_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) KIVO_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) KIVO_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) KIVO_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define EXCLUDES(...) KIVO_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define RETURN_CAPABILITY(lock) KIVO_THREAD_ANNOTATION(lock_returned(lock))
#define NO_THREAD_SAFETY_ANALYSIS KIVO_THREAD_ANNOTATION(no_thread_safety_analysis)
