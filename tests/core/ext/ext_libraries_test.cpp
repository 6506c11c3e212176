/*
 * Copies real extension libraries into a package folder, lets the scan or the load entries work on
 * them, and checks which records and module handles result. The fixture points library loading and
 * the working directory at the package and registers the built-in extensions before a test
 * installs its files. Texts that the scan would show are collected in gShown instead. Installing
 * has to come before the scan, since the scan looks at the files present at that time.
 */
#include "core/ext/ext_libraries.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/api/api_lock.h"
#include "core/ext/ext_entries.h"
#include "core/ext/ext_registry.h"
#include "core/ext/ext_registry_testing.h"
#include "platform/win32/library.h"
#include "support/vfs_fixture.h"

namespace {

namespace fsys = std::filesystem;

const fsys::path kApps = QOR_TEST_APPS_DIR;

std::vector<std::string> gShown;
int32_t recordShown(int32_t type, const char *text) {
    EXPECT_EQ(type, 0);
    // Stores a copy of the text, so it can be compared after the scan is over.
    gShown.emplace_back(text);
    return 0;
}

// A package folder with the file module up on it, the extensions module started, libraries loading from the
// package, and the package as the working directory.
class ExtLibraryTest : public vfs_test::VfsFixture {
protected:
    void SetUp() override {
        // The base fixture comes first because pkg() supplies the folder that the later steps use.
        VfsFixture::SetUp();
        qor::win32::platformSetPackageFolderForLibraries(pkg().c_str());
        gShown.clear();
        extSetErrorShow(recordShown);
        ASSERT_EQ(extRegisterBuiltIns(), 0);
        savedCwd_ = fsys::current_path();
        fsys::current_path(pkg());
    }
    void TearDown() override {
        // Undoes SetUp in reverse order. Windows does not remove a folder that is the current
        // directory or a library that is still loaded, so both are given up before the base
        // fixture is torn down.
        fsys::current_path(savedCwd_);
        extTerminateAll();
        extSetErrorShow(nullptr);
        qor::win32::platformSetPackageFolderForLibraries(nullptr);
        VfsFixture::TearDown();
    }

    void install(const char *fixture, const fsys::path &as) {
        // Creates missing folders first, so names such as plugins/GoodExtension.dll work.
        fsys::create_directories(as.parent_path());
        fsys::copy_file(kApps / fixture, as, fsys::copy_options::overwrite_existing);
    }
    void installInPackage(const char *fixture, const std::string &name) { install(fixture, fsys::path(pkg()) / name); }

    // Counts exact matches instead of stopping at the first, so an extension registered twice
    // shows up as 2. Unlike the lookup by hash, the comparison is case-sensitive.
    static int32_t recordsNamed(const char *name) {
        int32_t n = 0;
        for (int32_t i = 0; i < extRecordCountForTesting(); ++i)
            if (std::string(extRecordForTesting(i).name) == name)
                ++n;
        return n;
    }

    fsys::path savedCwd_;
};

TEST_F(ExtLibraryTest, ScanRegistersTheGoodLibraryAndShowsTheBadOnesText) {
    installInPackage("GoodExtension.dll", "GoodExtension.dll");
    installInPackage("BadExtension.dll", "BadExtension.dll");
    extScanDlls();

    ASSERT_EQ(recordsNamed("GoodExtA"), 1);
    ASSERT_EQ(recordsNamed("GoodExtB"), 1);
    EXPECT_EQ(recordsNamed("BadExt"), 0);
    ASSERT_EQ(gShown.size(), 1u);
    EXPECT_EQ(gShown[0], "BadExtension: the device is not supported");

    // The handle goes to the record the library registered last.
    ExtensionRecord *a = extFindRecord(extNameHash("GoodExtA"));
    ExtensionRecord *b = extFindRecord(extNameHash("GoodExtB"));
    // One library registered two extensions but was loaded once, so only one of the two records
    // may hold the handle to unload.
    EXPECT_EQ(a->library, nullptr);
    ASSERT_NE(b->library, nullptr);

    using Member = int32_t (*)();
    Member members[3] = {};
    // The lower-case name still finds GoodExtA. This first request also starts the extension,
    // which is why the globals exist below.
    ASSERT_EQ(qorExtGetFunctions("goodexta", members, sizeof members), 0);
    EXPECT_EQ(members[0](), 100);
    EXPECT_EQ(members[1](), 101);
    EXPECT_EQ(members[2](), 1); // its start ran once
    EXPECT_NE(qorExtGetGlobals(extNameHash("GoodExtA")), nullptr);
    Member tooMany[4] = {};
    // The size asks for four functions where three were granted above, and the request is refused
    // as a whole with an error.
    EXPECT_EQ(qorExtGetFunctions("GoodExtA", tooMany, sizeof tooMany), 1);
    EXPECT_EQ(qorExtGetError(), kErrorBadParameter);
}

TEST_F(ExtLibraryTest, StoppingAStartedLibraryExtensionUnloadsItsLibrary) {
    installInPackage("GoodExtension.dll", "GoodExtension.dll");
    extScanDlls();
    ExtensionRecord *b = extFindRecord(extNameHash("GoodExtB"));
    ASSERT_NE(b, nullptr);
    void *library = b->library;
    // Proves that the symbol can be found while the library is loaded, so the null after
    // termination can only mean that the module is gone.
    ASSERT_NE(qorLibraryGetProcAddress(library, "RegisterExt"), nullptr);
    // A null array of size 0 fetches nothing but still starts the extension.
    ASSERT_EQ(qorExtGetFunctions("GoodExtB", nullptr, 0), 0);
    extTerminateAll();
    // The handle is no longer a loaded module.
    EXPECT_EQ(qorLibraryGetProcAddress(library, "RegisterExt"), nullptr);
    // TearDown terminates the extensions again, so the built-in ones are registered once more
    // here.
    ASSERT_EQ(extRegisterBuiltIns(), 0);
}

TEST_F(ExtLibraryTest, ACutLibraryIsSkippedAndTheScanGoesOn) {
    // Listed before the whole one; the dynamic loader would map pages past its end.
    installInPackage("GoodExtension.dll", "AGoodExtension.dll");
    const fsys::path cut = fsys::path(pkg()) / "AGoodExtension.dll";
    // Half the file is gone but the headers at its start remain, so looking at the beginning alone
    // would not reveal the cut.
    fsys::resize_file(cut, fsys::file_size(cut) / 2);
    installInPackage("GoodExtension.dll", "GoodExtension.dll");
    extScanDlls();
    EXPECT_EQ(recordsNamed("GoodExtA"), 1);
    EXPECT_EQ(recordsNamed("GoodExtB"), 1);
    EXPECT_EQ(qorLibraryLoad("AGoodExtension.dll"), nullptr);
}

struct NameCase {
    const char *name;
    bool loaded;
};

class ExtLibraryNameTest : public ExtLibraryTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(ExtLibraryNameTest, OnlyNamesHoldingTheMarkerAndNoManifestLoad) {
    const NameCase &c = GetParam();
    // The name check and the scan are tested separately, so a scan that ignored the check would
    // fail at the record count.
    EXPECT_EQ(extIsLibraryName(c.name), c.loaded);
    installInPackage("GoodExtension.dll", c.name);
    extScanDlls();
    EXPECT_EQ(recordsNamed("GoodExtA"), c.loaded ? 1 : 0);
}

// The marker Extension.dll may stand anywhere but must match in case: XExtension.dll.bak loads,
// FooExtension.DLL does not. The manifest text rules a name out on either side of the marker, as
// Foo.manifestExtension.dll shows.
INSTANTIATE_TEST_SUITE_P(Names, ExtLibraryNameTest,
                         ::testing::Values(NameCase{"FooExtension.dll", true}, NameCase{"XExtension.dll.bak", true},
                                           NameCase{"Extension.dll", true},
                                           NameCase{"FooExtension.dll.manifest", false},
                                           NameCase{"Foo.manifestExtension.dll", false},
                                           NameCase{"fooextension.dll", false}, NameCase{"FooExtension.DLL", false},
                                           NameCase{"Foo.dll", false}));

TEST_F(ExtLibraryTest, LibrariesWithoutTheirEntriesRegisterNothing) {
    installInPackage("PlainExtension.dll", "PlainExtension.dll");
    // The built-in extensions already have records, so the count is compared with its earlier
    // value and not with zero.
    const int32_t before = extRecordCountForTesting();
    extScanDlls();
    EXPECT_EQ(extRecordCountForTesting(), before);
    EXPECT_TRUE(gShown.empty());
    // The scan unloaded it again: this load is the only one, and its unload is the last.
    void *library = qorLibraryLoad("PlainExtension.dll");
    ASSERT_NE(library, nullptr);
    // Windows counts the loads of a module and unmaps it at the last unload. A load left over from
    // the scan would keep the handle valid after this one.
    ASSERT_EQ(qorLibraryUnload(library), 0);
    EXPECT_EQ(qorLibraryGetProcAddress(library, "plainExtensionValue"), nullptr);
}

// ---- loading stays inside the package ------------------------------------------------------------------

TEST_F(ExtLibraryTest, BareNamesLoadFromThePackage) {
    installInPackage("GoodExtension.dll", "GoodExtension.dll");
    void *library = qorLibraryLoad("GoodExtension.dll");
    ASSERT_NE(library, nullptr);
    EXPECT_NE(qorLibraryGetProcAddress(library, "_TzMain"), nullptr);
    EXPECT_EQ(qorLibraryGetProcAddress(library, "NoSuchSymbol"), nullptr);
    // The error text stays empty even though the lookup just before found no symbol.
    EXPECT_STREQ(qorLibraryGetErrorString(), "");
    EXPECT_EQ(qorLibraryUnload(library), 0);
    EXPECT_EQ(qorLibraryUnload(nullptr), 1);
}

TEST_F(ExtLibraryTest, AMappedPathIsTriedAfterTheBareName) {
    installInPackage("GoodExtension.dll", "plugins/GoodExtension.dll");
    // Not at the package root: the bare name fails and the path that rom:// maps to loads.
    void *library = qorLibraryLoad("rom://plugins/GoodExtension.dll");
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(qorLibraryUnload(library), 0);
    // Loading leaves no error of its own behind.
    EXPECT_EQ(qorFileGetError(), 0);
}

TEST_F(ExtLibraryTest, NothingOutsideThePackageLoads) {
    // The file really exists at this place, so a null handle is due to its location and not to a
    // missing file.
    const fsys::path outside = fsys::path(local()) / "OutsideExtension.dll";
    install("GoodExtension.dll", outside);
    // The same file is named by absolute path, through a scheme and by climbing out of the
    // package; the ram path tries another storage area.
    const std::string paths[] = {
        outside.string(),
        "raw://" + outside.string(),
        "ram://OutsideExtension.dll",
        "../local/OutsideExtension.dll",
        "rom://../local/OutsideExtension.dll",
    };
    for (const std::string &p : paths) {
        SCOPED_TRACE(p);
        EXPECT_EQ(qorLibraryLoad(p.c_str()), nullptr);
        EXPECT_EQ(qorExtLoadLibrary(p.c_str()), nullptr);
    }
    extScanDlls();
    EXPECT_EQ(recordsNamed("GoodExtA"), 0);
    EXPECT_EQ(qorLibraryLoad(nullptr), nullptr);
}

TEST_F(ExtLibraryTest, UnloadReleasesTheApiLockOnlyForItsHolder) {
    installInPackage("GoodExtension.dll", "GoodExtension.dll");
    ASSERT_TRUE(apiLockCreate()); // held by this thread
    // Two loads give two references, one to unload from a thread without the lock and one from the
    // thread that holds it.
    void *first = qorLibraryLoad("GoodExtension.dll");
    void *second = qorLibraryLoad("GoodExtension.dll");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const uint64_t refusedBefore = apiLockRefusedReleases();
    int32_t result = -1;
    std::thread other([&] { result = qorLibraryUnload(first); });
    other.join();
    EXPECT_EQ(result, 0);
    // An attempt by the other thread to release a lock it does not hold would have raised this
    // count.
    EXPECT_EQ(apiLockRefusedReleases(), refusedBefore);
    EXPECT_TRUE(apiLockHeldByCurrentThread());
    EXPECT_EQ(qorExtUnloadLibrary(second), 0);
    // Even if the unload gives up the lock while it works, its holder must have it again on
    // return.
    EXPECT_TRUE(apiLockHeldByCurrentThread());
    apiLockDestroy();
}

} // namespace
