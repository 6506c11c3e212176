// An application reads a file of a known folder through win8://, with qor-run serving the folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/process.h"

namespace {

namespace fsys = std::filesystem;

TEST(KnownFoldersRun, TheAppReadsAKnownFolderFileAndCannotWriteIt) {
    testsupport::TempDir dir;
    const std::string pkg = dir.sub("package"), local = dir.sub("local"), docs = dir.sub("docs");
    fsys::copy_file(std::string(QOR_BUILD_DIR) + "/tests/apps/knownfolders.qbx", pkg + "/knownfolders.qbx");
    std::ofstream(pkg + "/qor.ubr") << "[QOR]\n";
    std::ofstream(docs + "/note.txt") << "known folders work";
    auto r = testsupport::runQorRun(
        {"--package", pkg, "--local", local, "--timeout", "60", "--known-folder", "Docs=" + docs});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("known folder Docs is " + docs), std::string::npos) << r.output;
    std::ifstream in(local + "/known.txt");
    std::stringstream report;
    report << in.rdbuf();
    // 1003: the drive is read-only.
    EXPECT_EQ(report.str(), "open=1 size=18 text=known folders work tail=work missing=0 write-open=0 error=1003\n");
    std::ifstream note(docs + "/note.txt");
    std::stringstream kept;
    kept << note.rdbuf();
    EXPECT_EQ(kept.str(), "known folders work");
}

// The known folder is the local folder: a change made through ram:// between two reads through win8:// is in
// the second read, whatever the stream under win8:// read ahead.
TEST(KnownFoldersRun, AChangeThroughAnotherDriveIsReadThroughTheKnownFolder) {
    testsupport::TempDir dir;
    const std::string pkg = dir.sub("package"), local = dir.sub("local");
    fsys::copy_file(std::string(QOR_BUILD_DIR) + "/tests/apps/knownfolders.qbx", pkg + "/knownfolders.qbx");
    std::ofstream(pkg + "/qor.ubr") << "[QOR]\n";
    std::ofstream(local + "/shared.bin") << std::string(4096, 'x');
    auto r = testsupport::runQorRun(
        {"--package", pkg, "--local", local, "--timeout", "60", "--known-folder", "Docs=" + local});
    ASSERT_EQ(r.status, 0) << r.output;
    std::ifstream in(local + "/shared.txt");
    std::stringstream report;
    report << in.rdbuf();
    EXPECT_EQ(report.str(), "first=512 second=512 at600=CHANGED\n");
}

TEST(KnownFoldersRun, AFolderThatIsNotADirectoryIsASetUpFailure) {
    testsupport::TempDir dir;
    auto r = testsupport::runQorRun({"--package", dir.sub("package"), "--local", dir.sub("local"), "--known-folder",
                                     "Docs=" + dir.path() + "/none"});
    EXPECT_EQ(r.status, 3) << r.output;
    EXPECT_NE(r.output.find("is not a directory"), std::string::npos) << r.output;
}

} // namespace
