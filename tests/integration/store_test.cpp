// The Store the real way: qor-run --store with a JSON file and a package whose application reads its app data and
// licences, loads the listing, buys a product that delivers a receipt and one that is not purchased, asks for its
// application receipt and writes every callback it got. What arrives must be what the file says.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/text_file.h"

namespace {

namespace fs = std::filesystem;

std::string storePackage(const testsupport::TempDir &dir, const std::string &config) {
    fs::path pkg = dir.sub("package");
    fs::path hello = fs::path(QOR_BUILD_DIR) / "samples/hello/package";
    for (const char *file : {"qor.ubr", "qorSurface_vertexshader.cso", "qorSurface_pixelshader.cso"})
        fs::copy_file(hello / file, pkg / file);
    std::ifstream in(hello / "app.ubr", std::ios::binary);
    std::stringstream app;
    app << in.rdbuf();
    std::ofstream(pkg / "app.ubr", std::ios::binary) << app.str() << config;
    fs::copy_file(fs::path(QOR_BUILD_DIR) / "tests/apps/store.qbx", pkg / "store.qbx");
    return pkg.string();
}

using testsupport::readText;
using testsupport::writeText;

const char kStoreFile[] = R"({
  "app": {"guid": "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}", "link": "https://store.example/app/42",
          "licenseFlag1": true, "licenseFlag2": false, "licenseText": "trial"},
  "listing": {"text1": "Our app", "text2": "does things", "text3": "free", "value": 2, "text4": "DE"},
  "products": [
    {"id": "sword", "licenseFlag1": false, "licenseFlag2": true,
     "listing": {"text1": "Sword", "text2": "sharp", "text3": "0,99", "value": 99},
     "purchase": {"outcome": "receipt",
                  "receipt": {"SetText0": "r-0", "SetText1": "sword", "SetText4": "2026-12-24", "SetValue": 1,
                              "SetText13": "c2lnbmF0dXJl"}}},
    {"id": "shield", "licenseFlag1": true, "licenseFlag2": true,
     "listing": {"text1": "Shield", "value": 149},
     "purchase": {"outcome": "not purchased"}}
  ],
  "appReceipt": {"SetText0": "app-r", "SetTrailingText": "<Signature>kept as written</Signature>",
                 "products": [{"SetProductReceiptText0": "sword", "SetProductReceiptValue": 1}]}
})";

// How the Store delivers its answers: on the calling thread (the default, or said in a services script), or from
// a thread of its own, which the Store starts from a call on the loader thread and keeps until the run is over.
struct DeliveryCase {
    const char *name;
    const char *script; // the services script's text, or null for none
    friend std::ostream &operator<<(std::ostream &os, const DeliveryCase &c) { return os << c.name; }
};

class StoreRun : public ::testing::TestWithParam<DeliveryCase> {};

TEST_P(StoreRun, TheApplicationGetsWhatTheStoreFileSays) {
    const DeliveryCase &c = GetParam();
    testsupport::TempDir dir;
    const std::string local = dir.sub("local");
    const std::string storeFile = dir.path() + "/store.json";
    const std::string log = dir.path() + "/services.log";
    writeText(storeFile, kStoreFile);
    std::vector<std::string> args{
        "--package",      storePackage(dir, "\n[InAppBilling]\nWin8BillingSimulateModeConfig=simulate.xml\n"),
        "--local",        local,
        "--timeout",      "60",
        "--store",        storeFile,
        "--services-log", log};
    if (c.script) {
        writeText(dir.path() + "/services.txt", c.script);
        args.insert(args.end(), {"--services", dir.path() + "/services.txt"});
    }
    auto r = testsupport::runQorRun(args);
    // The run ends when the application has: status 4 would say qor-run still waited when the time-out passed.
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(readText(local + "/store.txt"),
              "start=0\n"
              "query=0 flag=0\n"
              "app data=0\n"
              "app {0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9} https://store.example/app/42 flags=10 license=trial\n"
              "licenses=0\n"
              "licenses flags=10 license=trial count=2\n"
              "  license sword flags=01\n"
              "  license shield flags=11\n"
              "product license=0\n"
              "product license shield flags=11\n"
              "listing=0\n"
              "listing Our app does things free 2 DE count=2\n"
              "  entry 0 Sword sharp 0,99 99\n"
              "  entry 1 Shield (null) (null) 149\n"
              "buy sword=0\n"
              "product receipt text0=r-0 text1=sword text4=2026-12-24 value=1 text13=c2lnbmF0dXJl same=1\n"
              "buy shield=0\n"
              "error 4 \"Error: Application has not purchased.\" shield\n"
              "receipt=0\n"
              "app receipt text0=app-r trailing=<Signature>kept as written</Signature> products=1\n"
              "  product sword 1\n"
              "callbacks=7\n");
    const std::string logged = readText(log);
    for (const char *line :
         {"store SetSimulateModeConfig \"simulate.xml\" -> ok\n", "store RequestProductPurchase \"sword\" -> true\n",
          "store NotPurchased \"shield\" -> ok\n", "store DeliverAppReceipt -> ok\n",
          "store configuration app={0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9} products=2 listing=deliver -> ok\n"})
        EXPECT_NE(logged.find(line), std::string::npos) << line << "in\n" << logged;
}

INSTANTIATE_TEST_SUITE_P(Deliveries, StoreRun,
                         ::testing::Values(DeliveryCase{"Default", nullptr},
                                           DeliveryCase{"Inline", "store deliver inline\n"},
                                           DeliveryCase{"FromItsOwnThread", "store deliver thread\n"}),
                         [](const ::testing::TestParamInfo<DeliveryCase> &info) { return info.param.name; });

TEST(StoreFileRun, AMalformedStoreFileStopsTheRunNamingThePlace) {
    testsupport::TempDir dir;
    const struct {
        const char *text;
        const char *place;
    } cases[] = {
        {"{\"app\": {\"guid\": \"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}\"}}", "products: missing"},
        {"{\"app\": {\"guid\": \"nope\"}, \"products\": []}", "app.guid:"},
        {"{\"app\": {\"guid\": \"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}\"}, \"products\": [{\"id\": 3}]}",
         "products[0].id: must be a text"},
        {"{\"app\": ", "not JSON"},
    };
    for (const auto &c : cases) {
        const std::string storeFile = dir.path() + "/bad.json";
        writeText(storeFile, c.text);
        auto r = testsupport::runQorRun({"--package", dir.path(), "--store", storeFile});
        EXPECT_EQ(r.status, 2) << c.text;
        EXPECT_NE(r.output.find(c.place), std::string::npos) << r.output;
    }
}

} // namespace
