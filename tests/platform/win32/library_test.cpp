// The library stand-in: loads only from the package folder, refuses what is not a whole library, counts
// loads and checks handles.
#include "platform/win32/library.h"

#include <dlfcn.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>

#include "platform/win32/files_host.h"
#include "tests/platform/win32/win32_test_dir.h"

namespace {

using qor::win32::platformSetPackageFolderForLibraries;
using qor::win32::test::TempDir;

// A real shared library to load: the zlib this test links, copied into the folders it needs.
std::string zlibPath() {
    // dladdr finds the shared object that holds the address of zlibVersion. It returns zero on
    // failure; the empty path then stops SetUp at its assertion.
    Dl_info info{};
    if (!::dladdr(reinterpret_cast<void *>(&zlibVersion), &info) || !info.dli_fname)
        return {};
    // Follows links to the file itself, so that its copies and its size are those of the real
    // library.
    return std::filesystem::canonical(info.dli_fname).string();
}

// Builds a package folder "pkg" beside a folder "outside". Evil.dll is a whole, loadable library,
// so a refusal of it can come only from where it lies.
class Library : public ::testing::Test {
protected:
    void SetUp() override {
        source = zlibPath();
        ASSERT_FALSE(source.empty());
        root.mkdir("pkg/plugins");
        root.mkdir("outside");
        copy("pkg/Foo.dll");
        copy("pkg/plugins/Bar.dll");
        copy("outside/Evil.dll");
        root.write("pkg/Bad.dll", "this is no library");
        root.write("pkg/Empty.dll", "");
        // The library cut in the middle of its file: the dynamic loader would map pages past its end.
        copy("pkg/Cut.dll");
        // Half the file still begins with a valid library header, so a check of the first bytes
        // alone would accept it.
        std::filesystem::resize_file(root.at("pkg/Cut.dll"), std::filesystem::file_size(source) / 2);
        // A relative link target counts from the link's own folder, so "../outside" leads from pkg
        // to its sibling. Alias.dll below stays within pkg and must load.
        ASSERT_EQ(::symlink("../outside/Evil.dll", root.at("pkg/Link.dll").c_str()), 0);
        ASSERT_EQ(::symlink("../outside", root.at("pkg/linkdir").c_str()), 0);
        ASSERT_EQ(::symlink("Foo.dll", root.at("pkg/Alias.dll").c_str()), 0);
        platformSetPackageFolderForLibraries(root.at("pkg").c_str());
    }
    // The setting is not part of the fixture and would outlast it; null withdraws it before the
    // next test.
    void TearDown() override { platformSetPackageFolderForLibraries(nullptr); }

    void copy(const std::string &to) { std::filesystem::copy_file(source, root.at(to)); }

    HMODULE load(const std::u16string &name) { return LoadPackagedLibrary(name.c_str(), 0); }

    TempDir root;
    std::string source;
};

struct LoadCase {
    const char *name;
    const char *library; // relative to the test root when it starts with '/', else as given
    DWORD error;         // ERROR_SUCCESS when it loads
    // Lets the test framework print a failing case by its name.
    friend std::ostream &operator<<(std::ostream &os, const LoadCase &c) { return os << c.name; }
};

// Library already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class LibraryLoad : public Library, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LibraryLoad, LoadsOnlyFromThePackageFolder) {
    const LoadCase &c = GetParam();
    // The leading slash only marks the case and is dropped: "/pkg/plugins/bar.dll" becomes the
    // full path of pkg/plugins/bar.dll below the temporary root. Other names are passed on as
    // written.
    std::u16string name = c.library[0] == '/' ? root.wide(c.library + 1) : TempDir::widen(c.library);
    // Cleared first, so that the code checked after a refusal comes from this load.
    SetLastError(ERROR_SUCCESS);
    HMODULE m = load(name);
    if (c.error == ERROR_SUCCESS) {
        ASSERT_NE(m, nullptr) << qor::win32::libraryErrorText();
        // The result has no usable type, so it is cast to the signature of zlibVersion. Calling it
        // shows that the copy is mapped and runs, and it must report the version of the zlib it
        // was copied from.
        auto version = reinterpret_cast<const char *(*)()>(GetProcAddress(m, "zlibVersion"));
        ASSERT_NE(version, nullptr);
        EXPECT_STREQ(version(), zlibVersion());
        EXPECT_TRUE(FreeLibrary(m));
    } else {
        EXPECT_EQ(m, nullptr);
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_STRNE(qor::win32::libraryErrorText(), "");
    }
}

// Location is judged before existence: "../outside/None.dll" is denied though no such file exists,
// while "None.dll" inside is merely not found. "plugins/../../outside/Evil.dll" steps into
// plugins, back to pkg and then out of it. "libz.so.1" is a name the dynamic loader could find on
// its own search path, so it must not be passed on to it as a bare name.
INSTANTIATE_TEST_SUITE_P(
    Files, LibraryLoad,
    ::testing::Values(LoadCase{"BareName", "Foo.dll", ERROR_SUCCESS},
                      LoadCase{"BareNameOtherCase", "FOO.DLL", ERROR_SUCCESS},
                      LoadCase{"RelativePath", "plugins\\Bar.dll", ERROR_SUCCESS},
                      LoadCase{"AbsoluteInside", "/pkg/plugins/bar.dll", ERROR_SUCCESS},
                      LoadCase{"LinkInside", "Alias.dll", ERROR_SUCCESS},
                      LoadCase{"AbsoluteOutside", "/outside/Evil.dll", ERROR_ACCESS_DENIED},
                      LoadCase{"DotDot", "..\\outside\\Evil.dll", ERROR_ACCESS_DENIED},
                      LoadCase{"DotDotThroughSub", "plugins/../../outside/Evil.dll", ERROR_ACCESS_DENIED},
                      LoadCase{"DotDotInsideAbsolute", "/pkg/../outside/Evil.dll", ERROR_ACCESS_DENIED},
                      LoadCase{"LinkEscaping", "Link.dll", ERROR_ACCESS_DENIED},
                      LoadCase{"LinkedFolderEscaping", "linkdir\\Evil.dll", ERROR_ACCESS_DENIED},
                      LoadCase{"MissingOutside", "../outside/None.dll", ERROR_ACCESS_DENIED},
                      LoadCase{"Missing", "None.dll", ERROR_MOD_NOT_FOUND},
                      LoadCase{"Folder", "plugins", ERROR_MOD_NOT_FOUND},
                      LoadCase{"SystemLibraryName", "libz.so.1", ERROR_MOD_NOT_FOUND},
                      LoadCase{"NotALibrary", "Bad.dll", ERROR_BAD_EXE_FORMAT},
                      LoadCase{"EmptyFile", "Empty.dll", ERROR_BAD_EXE_FORMAT},
                      LoadCase{"CutLibrary", "Cut.dll", ERROR_BAD_EXE_FORMAT}),
    qor::win32::test::CaseName());

TEST_F(Library, RefusesEverythingWithoutAPackageFolderOrWithBadArguments) {
    EXPECT_EQ(LoadPackagedLibrary(u"Foo.dll", 1), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LoadPackagedLibrary(nullptr, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // Foo.dll is still on disk; without a package folder there is just nowhere to look for it.
    platformSetPackageFolderForLibraries(nullptr);
    EXPECT_EQ(load(u"Foo.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST_F(Library, InjectedFailureReachesTheCaller) {
    // One failure is armed, so the first load fails and the second, with the same name, succeeds.
    qor::win32::hostFailFileCalls(qor::win32::FileCall::LoadPackagedLibrary, ERROR_NOACCESS, 1);
    EXPECT_EQ(load(u"Foo.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOACCESS);
    HMODULE m = load(u"Foo.dll");
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(FreeLibrary(m));
}

TEST_F(Library, APackageFolderReachedThroughALinkStillWorks) {
    ASSERT_EQ(::symlink(root.at("pkg").c_str(), root.at("pkglink").c_str()), 0);
    // The folder is named through a link while the real file lies under pkg. Comparing a resolved
    // path with an unresolved folder would wrongly place the library outside.
    platformSetPackageFolderForLibraries(root.at("pkglink").c_str());
    HMODULE m = load(u"Foo.dll");
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(FreeLibrary(m));
    // The same holds for a full path that is itself spelled through the link.
    m = load(root.wide("pkglink/Foo.dll"));
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(FreeLibrary(m));
}

TEST_F(Library, LoadsAreCountedAndHandlesChecked) {
    HMODULE a = load(u"Foo.dll");
    // Another case of the same name reaches the same library, so both loads share one handle and
    // the count is two.
    HMODULE b = load(u"foo.dll");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_TRUE(FreeLibrary(a));
    EXPECT_NE(GetProcAddress(b, "zlibVersion"), nullptr); // one load is still held
    EXPECT_TRUE(FreeLibrary(b));
    // Two loads allow two frees. The third has nothing left to release, and the handle is now
    // refused for lookups as well.
    EXPECT_FALSE(FreeLibrary(b));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(GetProcAddress(b, "zlibVersion"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    // The address of a local variable was never returned by a load.
    int notAModule = 0;
    EXPECT_EQ(GetProcAddress(&notAModule, "zlibVersion"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(FreeLibrary(nullptr));
}

TEST_F(Library, MissingExportsReportTheLoadersText) {
    HMODULE m = load(u"Foo.dll");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(GetProcAddress(m, "noSuchExport"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_NE(std::strstr(qor::win32::libraryErrorText(), "noSuchExport"), nullptr);
    // Windows callers may pass a small number in place of a name, to ask for an export by ordinal.
    // The value 1 is no readable address, so it must be refused without being read as text.
    EXPECT_EQ(GetProcAddress(m, reinterpret_cast<LPCSTR>(uintptr_t{1})), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    // A successful lookup also clears the text left by the failures before it, as the next check
    // shows.
    EXPECT_NE(GetProcAddress(m, "inflate"), nullptr);
    EXPECT_STREQ(qor::win32::libraryErrorText(), "");
    EXPECT_TRUE(FreeLibrary(m));
}

} // namespace
