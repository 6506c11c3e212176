// The library file check: a real shared object passes, and every cut of it, every header of another machine or
// kind and every table or segment that reaches past the end of the file (also through offsets that overflow) is
// refused with its own reason.
#include "platform/win32/elf_check.h"

#include <dlfcn.h>
#include <elf.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace {

using qor::win32::elfSharedObjectProblem;
using Bytes = std::vector<unsigned char>;

// The zlib this test links: a real shared object of this machine, built by someone else.
const Bytes &realLibrary() {
    // The static is filled by the first call, so the file is read once and later calls share the
    // same bytes. The result is const, so a test that wants to change it has to take its own copy.
    static const Bytes bytes = [] {
        Dl_info info{};
        // dladdr names the loaded object that holds the address of zlibVersion. A failure gives an
        // empty vector, which both tests assert against before they touch a header.
        if (!::dladdr(reinterpret_cast<void *>(&zlibVersion), &info) || !info.dli_fname)
            return Bytes{};
        // canonical follows symbolic links to the file itself and throws if the path does not
        // exist. A stream that fails to open yields no characters, so it also ends as an empty
        // vector.
        std::ifstream in(std::filesystem::canonical(info.dli_fname), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    return bytes;
}

// There is no bounds check: the buffer must hold at least 64 bytes, and the reference dies when
// the vector reallocates.
Elf64_Ehdr &header(Bytes &b) { return *reinterpret_cast<Elf64_Ehdr *>(b.data()); }
// The table offset is read from the bytes on each call, so changing e_phoff moves later lookups.
// With e_phoff 64, entry 2 starts at 64 + 2 * 56 = 176.
Elf64_Phdr &segment(Bytes &b, size_t i) {
    return *reinterpret_cast<Elf64_Phdr *>(b.data() + header(b).e_phoff + i * sizeof(Elf64_Phdr));
}
// Without a loadable segment this gives 0, the same answer as when entry 0 is the loadable one.
size_t firstLoad(Bytes &b) {
    for (size_t i = 0; i < header(b).e_phnum; ++i)
        if (segment(b, i).p_type == PT_LOAD)
            return i;
    return 0;
}
size_t lastLoad(Bytes &b) {
    size_t last = 0;
    for (size_t i = 0; i < header(b).e_phnum; ++i)
        if (segment(b, i).p_type == PT_LOAD)
            last = i;
    return last;
}
void cut(Bytes &b, size_t length) { b.resize(length); }

struct CheckCase {
    const char *name;
    std::function<void(Bytes &)> change; // applied to a copy of the real library
    const char *reason;                  // part of the reason, or null when the file passes
    friend std::ostream &operator<<(std::ostream &os, const CheckCase &c) { return os << c.name; }
};

class ElfCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(ElfCheck, RefusesWhatTheDynamicLoaderWouldMapPastTheEnd) {
    const CheckCase &c = GetParam();
    // The copy keeps one case's damage out of the shared bytes that the next case starts from.
    Bytes bytes = realLibrary();
    // The changes write through header() unchecked, so an unread library must stop here.
    ASSERT_GT(bytes.size(), sizeof(Elf64_Ehdr));
    c.change(bytes);
    const char *problem = elfSharedObjectProblem(bytes.data(), bytes.size());
    if (c.reason == nullptr) {
        // The message is streamed only when the expectation fails, and then problem is not null.
        EXPECT_EQ(problem, nullptr) << problem;
    } else {
        ASSERT_NE(problem, nullptr);
        EXPECT_NE(std::strstr(problem, c.reason), nullptr) << problem;
    }
}

// A case must leave intact whatever is checked before its target, since only one reason comes back
// and it has to contain the given text.
const std::vector<CheckCase> kCases = {
    {"Whole", [](Bytes &) {}, nullptr},
    {"WithMoreBytesAfter", [](Bytes &b) { b.insert(b.end(), 4096, 0); }, nullptr},
    {"Empty", [](Bytes &b) { cut(b, 0); }, "not an ELF file"},
    {"ThreeBytes", [](Bytes &b) { cut(b, 3); }, "not an ELF file"},
    {"MidHeader", [](Bytes &b) { cut(b, 40); }, "ends inside its ELF header"},
    {"HeaderOnly", [](Bytes &b) { cut(b, sizeof(Elf64_Ehdr)); }, "program header table runs past"},
    {"MidProgramHeaders", [](Bytes &b) { cut(b, header(b).e_phoff + header(b).e_phnum * sizeof(Elf64_Phdr) / 2); },
     "program header table runs past"},
    {"MidSegment",
     [](Bytes &b) {
         const Elf64_Phdr &s = segment(b, lastLoad(b));
         // Both numbers are read through s before the cut. A segment at 4096 with 512 bytes in the
         // file leaves 4352 bytes.
         cut(b, s.p_offset + s.p_filesz / 2);
     },
     "loadable segment runs past"},
    {"OneByteShort", [](Bytes &b) { cut(b, b.size() - 1); }, "section header table runs past"},
    {"RandomBytes",
     [](Bytes &b) {
         // The fixed seed gives the same bytes on every run. The first is 220, not the 0x7f that
         // starts an ELF file.
         unsigned x = 12345;
         for (auto &byte : b)
             byte = static_cast<unsigned char>((x = x * 1103515245 + 12345) >> 16);
     },
     "not an ELF file"},
    {"ThirtyTwoBit", [](Bytes &b) { header(b).e_ident[EI_CLASS] = ELFCLASS32; }, "not a 64-bit"},
    {"BigEndian", [](Bytes &b) { header(b).e_ident[EI_DATA] = ELFDATA2MSB; }, "not a little-endian"},
    {"OldIdentVersion", [](Bytes &b) { header(b).e_ident[EI_VERSION] = EV_NONE; }, "current version"},
    {"OldHeaderVersion", [](Bytes &b) { header(b).e_version = EV_NONE; }, "current version"},
    {"Executable", [](Bytes &b) { header(b).e_type = ET_EXEC; }, "not an ELF shared object"},
    {"Relocatable", [](Bytes &b) { header(b).e_type = ET_REL; }, "not an ELF shared object"},
    {"OtherMachine", [](Bytes &b) { header(b).e_machine = EM_AARCH64; }, "not an x86-64"},
    {"ProgramHeaderEntrySize", [](Bytes &b) { header(b).e_phentsize = 32; }, "program headers are not"},
    {"NoProgramHeaders", [](Bytes &b) { header(b).e_phnum = 0; }, "no program headers"},
    {"ProgramHeadersFarAway", [](Bytes &b) { header(b).e_phoff = ~Elf64_Off{0} - 8; },
     "program header table runs past"},
    {"NoLoadableSegment",
     [](Bytes &b) {
         // Entries are retyped, not removed, so the table keeps its size and count and only the
         // lack of a loadable segment is left to report.
         for (size_t i = 0; i < header(b).e_phnum; ++i)
             if (segment(b, i).p_type == PT_LOAD)
                 segment(b, i).p_type = PT_NULL;
     },
     "no loadable segment"},
    {"SegmentOneBytePastTheEnd",
     [](Bytes &b) {
         Elf64_Phdr &s = segment(b, firstLoad(b));
         s.p_offset = 0;
         s.p_filesz = b.size() + 1;
     },
     "loadable segment runs past"},
    {"SegmentToTheLastByte",
     [](Bytes &b) {
         Elf64_Phdr &s = segment(b, firstLoad(b));
         s.p_offset = 0;
         // The end equals the file size exactly, which is allowed; one byte more is the case
         // above.
         s.p_filesz = b.size();
     },
     nullptr},
    {"SegmentOffsetOverflows",
     [](Bytes &b) {
         Elf64_Phdr &s = segment(b, firstLoad(b));
         // The offset is 2^64 - 16, so a check that compared only the wrapped sum, 16, with the
         // file size would accept it.
         s.p_offset = ~Elf64_Off{0} - 15;
         s.p_filesz = 32; // offset + size wraps to 16
     },
     "loadable segment runs past"},
    {"SegmentSizeOverflows",
     [](Bytes &b) {
         Elf64_Phdr &s = segment(b, firstLoad(b));
         // Here the offset itself lies inside the file, so the size of 2^64 - 8 has to give the
         // segment away.
         s.p_offset = 16;
         s.p_filesz = ~Elf64_Xword{0} - 7; // offset + size wraps to 8
     },
     "loadable segment runs past"},
    {"OtherSegmentPastTheEndIsNotMapped",
     [](Bytes &b) {
         for (size_t i = 0; i < header(b).e_phnum; ++i) {
             // Only loadable segments are held to the file's end, so this range may point
             // anywhere.
             if (segment(b, i).p_type == PT_GNU_STACK) {
                 segment(b, i).p_offset = b.size() * 2;
                 segment(b, i).p_filesz = 100;
             }
         }
     },
     nullptr},
    {"SectionHeaderEntrySize", [](Bytes &b) { header(b).e_shentsize = 40; }, "section headers are not"},
    {"SectionHeadersPastTheEnd", [](Bytes &b) { header(b).e_shoff = b.size(); }, "section header table runs past"},
    {"SectionCountOverflows",
     [](Bytes &b) {
         // Extended numbering: section 0's size field holds a count whose table wraps around.
         header(b).e_shnum = 0;
         auto *first = reinterpret_cast<Elf64_Shdr *>(b.data() + header(b).e_shoff);
         // The count becomes 2^58 + 1. At 64 bytes an entry the table takes 2^64 + 64 bytes, which
         // wraps to 64 and would look like a single entry.
         first->sh_size = (~Elf64_Xword{0} / sizeof(Elf64_Shdr)) + 2;
     },
     "section header table runs past"},
    {"ExtendedSectionCountInside",
     [](Bytes &b) {
         // The count has to be saved before e_shnum is cleared. Moved to section 0, it describes
         // the same table, so the file still passes.
         const uint64_t count = header(b).e_shnum;
         header(b).e_shnum = 0;
         reinterpret_cast<Elf64_Shdr *>(b.data() + header(b).e_shoff)->sh_size = count;
     },
     nullptr},
    {"NoSectionHeaders",
     [](Bytes &b) {
         header(b).e_shoff = 0;
         header(b).e_shnum = 0;
     },
     nullptr},
};

// The case name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Files, ElfCheck, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CheckCase> &info) { return info.param.name; });

// Every cut of the file short of the last byte that a table or a loadable segment needs is refused, and the
// file cut right there passes. A read that fails counts as a refusal too.
TEST(ElfCheckCuts, EveryCutShortOfTheLastNeededByteIsRefused) {
    Bytes bytes = realLibrary();
    ASSERT_FALSE(bytes.empty());
    const Elf64_Ehdr &h = header(bytes);
    // needed grows to the furthest end among the program header table, the loadable segments and
    // the section header table. Nine program headers at offset 64 end at 64 + 9 * 56 = 568.
    uint64_t needed = h.e_phoff + uint64_t{h.e_phnum} * sizeof(Elf64_Phdr);
    for (size_t i = 0; i < h.e_phnum; ++i)
        if (segment(bytes, i).p_type == PT_LOAD)
            needed = std::max<uint64_t>(needed, segment(bytes, i).p_offset + segment(bytes, i).p_filesz);
    needed = std::max<uint64_t>(needed, h.e_shoff + uint64_t{h.e_shnum} * sizeof(Elf64_Shdr));
    // The last check on these bytes passes needed as the length, which must not exceed the buffer.
    ASSERT_LE(needed, bytes.size());

    size_t passed = 0;
    // The step is 1 below length 64, so every cut inside the ELF header is tried. After that it
    // grows with the length, to 101 at 6400, which keeps the number of calls small for a large
    // library.
    for (size_t length = 0; length < needed; length += 1 + length / 64)
        passed += elfSharedObjectProblem(bytes.data(), length) == nullptr ? 1 : 0;
    // The growing step can jump over the last refused length, so it is tried by itself.
    passed += elfSharedObjectProblem(bytes.data(), needed - 1) == nullptr ? 1 : 0;
    EXPECT_EQ(passed, 0u);
    EXPECT_EQ(elfSharedObjectProblem(bytes.data(), needed), nullptr);

    auto failingRead = [](void *, std::uint64_t, void *, std::size_t) { return false; };
    // The full size is given, so the refusal comes from the failed read and not from a short file.
    EXPECT_NE(elfSharedObjectProblem(bytes.size(), failingRead, nullptr), nullptr);
}

} // namespace
