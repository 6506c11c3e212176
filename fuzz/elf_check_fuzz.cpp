// The library file check that runs before the dynamic loader maps a library (platform/win32/elf_check.h). The
// verdict is compared with a second reading of the same rules written out here in 128-bit arithmetic, where no
// sum can wrap; every read the check asks for must lie inside the file (it may only read what it has found to be
// there); and a file that passes still passes with bytes appended.
//
// Input: one mode byte, then the file. Mode bit 0 writes this machine's ELF identity (magic, class, byte order,
// versions, shared-object type, machine, table entry sizes) over the file's first bytes, so that random input
// reaches the table and segment checks.
#include <elf.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/win32/elf_check.h"

namespace {

using u128 = unsigned __int128;

void check(bool ok, int line = __builtin_LINE()) {
    if (!ok) {
        std::fprintf(stderr, "elf_check: check at line %d failed\n", line);
        std::abort();
    }
}

template <class T> T at(const std::vector<uint8_t> &file, u128 offset) {
    T value;
    std::memcpy(&value, file.data() + static_cast<size_t>(offset), sizeof value);
    return value;
}

// The rules again: what must hold for the file to pass.
bool passes(const std::vector<uint8_t> &file) {
    const u128 size = file.size();
    if (size < sizeof(Elf64_Ehdr))
        return false;
    const auto h = at<Elf64_Ehdr>(file, 0);
    if (std::memcmp(h.e_ident, ELFMAG, SELFMAG) != 0 || h.e_ident[EI_CLASS] != ELFCLASS64 ||
        h.e_ident[EI_DATA] != ELFDATA2LSB || h.e_ident[EI_VERSION] != EV_CURRENT || h.e_version != EV_CURRENT ||
        h.e_type != ET_DYN || h.e_machine != EM_X86_64)
        return false;
    if (h.e_phentsize != sizeof(Elf64_Phdr) || h.e_phnum == 0 ||
        u128{h.e_phoff} + u128{h.e_phnum} * sizeof(Elf64_Phdr) > size)
        return false;
    bool loadable = false;
    for (unsigned i = 0; i < h.e_phnum; ++i) {
        const auto p = at<Elf64_Phdr>(file, u128{h.e_phoff} + u128{i} * sizeof(Elf64_Phdr));
        if (p.p_type != PT_LOAD)
            continue;
        loadable = true;
        if (u128{p.p_offset} + u128{p.p_filesz} > size)
            return false;
    }
    if (!loadable)
        return false;
    if (h.e_shoff == 0)
        return true;
    if (h.e_shentsize != sizeof(Elf64_Shdr))
        return false;
    u128 sections = h.e_shnum;
    if (sections == 0) {
        if (u128{h.e_shoff} + sizeof(Elf64_Shdr) > size)
            return false;
        const u128 count = at<Elf64_Shdr>(file, h.e_shoff).sh_size;
        sections = count == 0 ? 1 : count;
    }
    return u128{h.e_shoff} + sections * sizeof(Elf64_Shdr) <= size;
}

// Hands out the file's bytes and stops the run at a read outside it.
bool strictRead(void *context, std::uint64_t offset, void *out, std::size_t size) {
    const auto *file = static_cast<const std::vector<uint8_t> *>(context);
    check(u128{offset} + size <= file->size());
    std::memcpy(out, file->data() + offset, size);
    return true;
}

void overlayIdentity(std::vector<uint8_t> &file) {
    if (file.size() < sizeof(Elf64_Ehdr))
        return;
    auto h = at<Elf64_Ehdr>(file, 0);
    std::memcpy(h.e_ident, ELFMAG, SELFMAG);
    h.e_ident[EI_CLASS] = ELFCLASS64;
    h.e_ident[EI_DATA] = ELFDATA2LSB;
    h.e_ident[EI_VERSION] = EV_CURRENT;
    h.e_version = EV_CURRENT;
    h.e_type = ET_DYN;
    h.e_machine = EM_X86_64;
    h.e_phentsize = sizeof(Elf64_Phdr);
    h.e_shentsize = sizeof(Elf64_Shdr);
    // Small tables, so that random offsets have a chance to land inside the file.
    h.e_phoff %= file.size();
    h.e_phnum %= 16;
    std::memcpy(file.data(), &h, sizeof h);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0 || size > (1 << 20))
        return 0;
    const uint8_t mode = data[0];
    std::vector<uint8_t> file(data + 1, data + size);
    if (mode & 1)
        overlayIdentity(file);

    const char *problem = qor::win32::elfSharedObjectProblem(file.size(), strictRead, &file);
    check(passes(file) == (problem == nullptr));
    // The check over memory says the same.
    const char *again = qor::win32::elfSharedObjectProblem(file.data(), file.size());
    check((again == nullptr) == (problem == nullptr));
    if (problem != nullptr) {
        check(std::strlen(problem) > 0);
        return 0;
    }
    file.insert(file.end(), 64, 0);
    check(qor::win32::elfSharedObjectProblem(file.size(), strictRead, &file) == nullptr);
    return 0;
}
