#pragma once
// The check a library file passes before the dynamic loader sees it: an ELF shared object of this machine
// (64-bit, little-endian, x86-64, current version) whose program header table, loadable segments and section
// header table all lie inside the file. The dynamic loader maps segments without comparing them with the file's
// size, and touching a page past the end of a mapped file raises SIGBUS, so a cut or damaged file must be
// refused here rather than there.

#include <cstddef>
#include <cstdint>

namespace qor::win32 {

// Reads exactly `size` bytes at `offset` of the file into `out`; false when they cannot all be read.
using ElfReadAt = bool (*)(void *context, std::uint64_t offset, void *out, std::size_t size);

// Null when the file of `fileSize` bytes, read through `read`, passes; otherwise a fixed text naming the first
// fault found. Every offset and size is checked in 64 bits without overflow before it is read.
const char *elfSharedObjectProblem(std::uint64_t fileSize, ElfReadAt read, void *context);

// The same over a file held in memory.
const char *elfSharedObjectProblem(const void *data, std::size_t size);

} // namespace qor::win32
