/* What a library exports. Libraries are built with hidden visibility, so
 * only what a public header marks here leaves its shared object; everything
 * else stays internal to it (and to its tests, which link its objects). */
#pragma once

/* One declaration or class. */
#define KIVO_EXPORT __attribute__((visibility("default")))

/* Every declaration up to KIVO_EXPORT_END, for headers of C functions. */
#define KIVO_EXPORT_BEGIN _Pragma("GCC visibility push(default)")
#define KIVO_EXPORT_END _Pragma("GCC visibility pop")
