// The library file check of elf_check.h, over the ELF structures of <elf.h>.
#include "platform/win32/elf_check.h"

#include <elf.h>

#include <cstring>
#include <vector>

namespace qor::win32 {
namespace {

// Whether [offset, offset + size) lies inside a file of fileSize bytes, without overflow.
bool inside(std::uint64_t offset, std::uint64_t size, std::uint64_t fileSize) {
    // Subtracting cannot wrap, as offset + size could. In a file of 100 bytes, offset 90 with size
    // 20 fails because only 10 remain.
    return offset <= fileSize && size <= fileSize - offset;
}

// Whether count entries of entrySize bytes from offset lie inside the file.
bool tableInside(std::uint64_t offset, std::uint64_t count, std::uint64_t entrySize, std::uint64_t fileSize) {
    if (offset > fileSize)
        return false;
    // Dividing avoids the overflow of count * entrySize; entrySize must not be 0. From offset 64
    // of a 1000-byte file, 936 / 56 leaves room for 16 whole entries.
    return count <= (fileSize - offset) / entrySize;
}

struct Memory {
    const unsigned char *data;
    std::size_t size;
};

// The ElfReadAt for a file in memory; context points to a Memory.
bool readMemory(void *context, std::uint64_t offset, void *out, std::size_t size) {
    const auto *m = static_cast<const Memory *>(context);
    if (!inside(offset, size, m->size))
        return false;
    if (size != 0)
        std::memcpy(out, m->data + offset, size);
    return true;
}

} // namespace

// The order matters: each field is used only after its bytes were read, and each table is read
// only after its bounds were checked.
const char *elfSharedObjectProblem(std::uint64_t fileSize, ElfReadAt read, void *context) {
    Elf64_Ehdr header;
    std::memset(&header, 0, sizeof header);
    // A short file is read as far as it goes, so ten bytes that start with the ELF magic are
    // reported as cut, not as another kind of file.
    const std::size_t headBytes = fileSize < sizeof header ? static_cast<std::size_t>(fileSize) : sizeof header;
    if (headBytes < SELFMAG || !read(context, 0, &header, headBytes) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
        return "not an ELF file";
    if (headBytes < sizeof header)
        return "the file ends inside its ELF header";
    if (header.e_ident[EI_CLASS] != ELFCLASS64)
        return "not a 64-bit ELF file";
    if (header.e_ident[EI_DATA] != ELFDATA2LSB)
        return "not a little-endian ELF file";
    if (header.e_ident[EI_VERSION] != EV_CURRENT || header.e_version != EV_CURRENT)
        return "not an ELF file of the current version";
    if (header.e_type != ET_DYN)
        return "not an ELF shared object";
    if (header.e_machine != EM_X86_64)
        return "not an x86-64 ELF file";

    // The table is read straight into an array of Elf64_Phdr, so the file's entry size must equal
    // the struct's.
    if (header.e_phentsize != sizeof(Elf64_Phdr))
        return "its program headers are not of the size of this machine's";
    if (header.e_phnum == 0)
        return "it has no program headers";
    if (!tableInside(header.e_phoff, header.e_phnum, sizeof(Elf64_Phdr), fileSize))
        return "its program header table runs past the end of the file";
    // e_phnum has 16 bits, which bounds this allocation to 65535 entries, under 4 MB.
    std::vector<Elf64_Phdr> segments(header.e_phnum);
    if (!read(context, header.e_phoff, segments.data(), segments.size() * sizeof(Elf64_Phdr)))
        return "its program header table cannot be read";
    bool loadable = false;
    for (const Elf64_Phdr &segment : segments) {
        if (segment.p_type != PT_LOAD)
            continue;
        loadable = true;
        // p_filesz counts here, not p_memsz: memory beyond the file's part is zero-filled and
        // needs no bytes in the file.
        if (!inside(segment.p_offset, segment.p_filesz, fileSize))
            return "a loadable segment runs past the end of the file";
    }
    if (!loadable)
        return "it has no loadable segment";

    // No section header table at all is allowed; one that is there must be whole.
    if (header.e_shoff == 0)
        return nullptr;
    if (header.e_shentsize != sizeof(Elf64_Shdr))
        return "its section headers are not of the size of this machine's";
    std::uint64_t sections = header.e_shnum;
    if (sections == 0) {
        // Extended numbering: the count is the size field of section 0.
        Elf64_Shdr first;
        // Section 0 must itself lie inside the file before its size field can give the count.
        if (!tableInside(header.e_shoff, 1, sizeof first, fileSize) ||
            !read(context, header.e_shoff, &first, sizeof first))
            return "its section header table runs past the end of the file";
        // A size of 0 still leaves one section, the one just read.
        sections = first.sh_size == 0 ? 1 : first.sh_size;
    }
    // An extended count can be any 64-bit value, which the division in tableInside copes with.
    if (!tableInside(header.e_shoff, sections, sizeof(Elf64_Shdr), fileSize))
        return "its section header table runs past the end of the file";
    return nullptr;
}

const char *elfSharedObjectProblem(const void *data, std::size_t size) {
    // Lives on the stack, which is enough because the check finishes before this function returns.
    Memory memory{static_cast<const unsigned char *>(data), size};
    return elfSharedObjectProblem(size, readMemory, &memory);
}

} // namespace qor::win32
