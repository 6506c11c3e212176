// The package and local folders as the host sets them and the runtime reads them.
#include "platform/storage/folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/storage/host.h"
#include "support/process.h"

namespace {

// Keeps the low byte of each UTF-16 unit, so it is exact for ASCII only: U+00E9 would become the
// single byte E9, not its two UTF-8 bytes.
std::string narrow(std::u16string_view s) {
    std::string out;
    for (char16_t c : s)
        out += static_cast<char>(c);
    return out;
}

class Folders : public ::testing::Test {
protected:
    // The folders are global to the process, so a test that left them set would change what the
    // next one sees.
    void TearDown() override { storage::hostResetFolders(); }
    testsupport::TempDir dir;
};

TEST_F(Folders, UnsetFoldersHaveEmptyPaths) {
    storage::hostResetFolders();
    EXPECT_TRUE(storage::Package::Current().InstalledLocation().Path().empty());
    EXPECT_TRUE(storage::ApplicationData::Current().LocalFolder().Path().empty());
}

TEST_F(Folders, RelativePathsBecomeAbsoluteWithoutTrailingSeparator) {
    std::string pkg = dir.sub("pkg");
    std::string local = dir.sub("local");
    // The working directory also belongs to the whole process. It is put back before the folders
    // are read, so the expected paths appear only if the relative ones were resolved when they
    // were set.
    auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    std::string error;
    EXPECT_TRUE(storage::hostSetPackageFolder("pkg/", &error)) << error;
    EXPECT_TRUE(storage::hostSetLocalFolder("./local/../local", &error)) << error;
    std::filesystem::current_path(cwd);
    // The expected values are canonical because the temporary folder may itself be reached through
    // a symbolic link.
    std::string canonicalPkg = std::filesystem::canonical(pkg).string();
    std::string canonicalLocal = std::filesystem::canonical(local).string();
    EXPECT_EQ(narrow(storage::Package::Current().InstalledLocation().Path().view()), canonicalPkg);
    EXPECT_EQ(narrow(storage::ApplicationData::Current().LocalFolder().Path().view()), canonicalLocal);
    EXPECT_EQ(storage::hostPackageFolder(), canonicalPkg);
}

TEST_F(Folders, BadPathsAreRefusedAndChangeNothing) {
    std::string good = dir.sub("good");
    ASSERT_TRUE(storage::hostSetPackageFolder(good));
    std::string file = dir.path() + "/file";
    std::FILE *f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // Each entry fails for a different reason. The last is a name of 300 characters, longer than
    // the 255 bytes common file systems allow.
    const std::string bad[] = {
        "",
        dir.path() + "/missing",
        file,
        dir.path() + "/\xC3(", // not UTF-8
        "/" + std::string(300, 'a'),
    };
    for (const auto &path : bad) {
        std::string error;
        EXPECT_FALSE(storage::hostSetPackageFolder(path, &error)) << path;
        EXPECT_FALSE(error.empty()) << path;
        // The folder set before the loop must survive each refusal, so a failed call may not clear
        // or partly replace it.
        EXPECT_EQ(storage::hostPackageFolder(), std::filesystem::canonical(good).string());
    }
}

TEST_F(Folders, NonAsciiPathsArriveAsUtf16) {
    std::string pkg = dir.sub("pak\xC3\xA9t");
    ASSERT_TRUE(storage::hostSetPackageFolder(pkg));
    // The view below points into this string, so it is held in a variable for as long as the view
    // is used.
    rt::HString held = storage::Package::Current().InstalledLocation().Path();
    std::u16string_view path = held.view();
    // A shorter path would make the subtraction below wrap around and substr throw. The name takes
    // six bytes in UTF-8 but five UTF-16 units, since C3 A9 is the one unit U+00E9.
    ASSERT_GE(path.size(), 5u);
    EXPECT_EQ(path.substr(path.size() - 5), u"pak\u00E9t");
}

} // namespace
