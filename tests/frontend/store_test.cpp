// The front end's Store file reader (one table of files and what each gives or the place it names) and the
// Store's lines of a services script.
#include <gtest/gtest.h>

#include <string>

#include "frontend/services_script.h"
#include "frontend/store_file.h"

namespace {

constexpr char kApp[] = R"("app": {"guid": "{0A1B2C3D-4E5F-6071-8293-a4b5c6d7e8f9}"})";

std::string file(const std::string &rest) { return std::string("{") + kApp + (rest.empty() ? "" : ", ") + rest + "}"; }

struct BadCase {
    std::string text;
    const char *error; // the start of the reason
};

TEST(StoreFile, FaultsNameTheirPlace) {
    const BadCase cases[] = {
        {"", "not JSON"},
        {"[1, 2]", "(top): must be an object"},
        {"{\"products\": []}", "app: missing"},
        {file(""), "products: missing"},
        {file("\"products\": {}"), "products: must be a list"},
        {file("\"products\": [{}]"), "products[0].id: missing"},
        {file("\"products\": [{\"id\": \"a\", \"licenseFlag1\": 1}]"), "products[0].licenseFlag1: must be true"},
        {file("\"products\": [{\"id\": \"a\", \"colour\": 1}]"), "products[0].colour: unknown field"},
        {file("\"products\": [{\"id\": \"a\", \"listing\": {\"value\": 3000000000}}]"),
         "products[0].listing.value: is outside the 32-bit range"},
        {file("\"products\": [{\"id\": \"a\", \"purchase\": {\"outcome\": \"maybe\"}}]"),
         "products[0].purchase.outcome: must be"},
        {file("\"products\": [{\"id\": \"a\", \"purchase\": {\"outcome\": \"failed\"}}]"),
         "products[0].purchase.status: missing"},
        {file("\"products\": [{\"id\": \"a\", \"purchase\": {\"receipt\": {\"SetValue\": \"1\"}}}]"),
         "products[0].purchase.receipt.SetValue: must be a whole number"},
        {file("\"products\": [{\"id\": \"a\", \"purchase\": {\"receipt\": {\"SetText14\": \"x\"}}}]"),
         "products[0].purchase.receipt.SetText14: not a product receipt setter"},
        {file("\"products\": [], \"appReceipt\": {\"SetValue\": 1}"),
         "appReceipt.SetValue: not an application receipt setter"},
        {file("\"products\": [], \"appReceipt\": {\"products\": [{\"SetText0\": \"x\"}]}"),
         "appReceipt.products[0].SetText0: not a receipt entry setter"},
        {file("\"products\": [], \"unfulfilled\": [[1]]"), "unfulfilled[0][0]: must be a text or null"},
        {file("\"products\": [], \"unfulfilled\": [[\"a\", \"b\", \"c\", \"d\"]]"), "unfulfilled[0]: must be a list"},
        {file("\"products\": [], \"listing\": {\"outcome\": \"later\"}"), "listing.outcome: must be"},
        {file("\"products\": [], \"receiptFailure\": {\"message\": \"m\"}"), "receiptFailure.status: missing"},
        {"{\"app\": {\"guid\": \"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F}\"}, \"products\": []}", "app.guid: must be"},
        {"{\"app\": {\"guid\": \"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}\", \"link\": \"not a uri\"}, "
         "\"products\": []}",
         "app.link: must be an absolute URI"},
    };
    for (const BadCase &c : cases) {
        frontend::StoreDescription d;
        std::string error;
        EXPECT_FALSE(frontend::parseStoreDescription(c.text, &d, &error)) << c.text;
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << "\ngave: " << error;
    }
}

TEST(StoreFile, AFullFileGivesEveryPartAndOmittedPartsTheirDefaults) {
    frontend::StoreDescription d;
    std::string error;
    ASSERT_TRUE(frontend::parseStoreDescription(file(R"("products": [{"id": "a", "fullApp": true,
                               "purchase": {"receipt": {"SetText13": "sig", "SetValue": -2, "SetText2": null}}},
                              {"id": "b", "purchase": {"outcome": "failed", "status": 3}}],
                "appReceipt": {"SetTrailingText": "t", "products": [{"SetProductReceiptValue": 4}]},
                "unfulfilled": [["x", null]], "buyFullStatus": 3)"),
                                                &d, &error))
        << error;
    EXPECT_EQ(d.appGuid.Data1, 0x0A1B2C3Du);
    EXPECT_EQ(d.appGuid.Data4[7], 0xF9);
    EXPECT_FALSE(d.appLink.has_value());
    EXPECT_FALSE(d.licenseText.has_value());
    ASSERT_EQ(d.products.size(), 2u);
    EXPECT_TRUE(d.products[0].fullApp);
    EXPECT_EQ(d.products[0].outcome, frontend::StoreProduct::Outcome::Receipt);
    ASSERT_EQ(d.products[0].receipt.size(), 3u);
    EXPECT_EQ(std::get<std::string>(d.products[0].receipt[0].value), "sig");
    EXPECT_EQ(std::get<int32_t>(d.products[0].receipt[1].value), -2);
    EXPECT_EQ(d.products[1].outcome, frontend::StoreProduct::Outcome::Failed);
    EXPECT_EQ(d.products[1].failure.status, 3);
    EXPECT_FALSE(d.products[1].failure.message.has_value());
    ASSERT_TRUE(d.appReceipt.has_value());
    ASSERT_EQ(d.appReceipt->products.size(), 1u);
    EXPECT_EQ(d.listingOutcome, frontend::StoreDescription::ListingOutcome::Deliver);
    ASSERT_EQ(d.unfulfilled.size(), 1u);
    EXPECT_EQ(d.unfulfilled[0].size(), 2u);
    EXPECT_EQ(d.buyFullStatus, 3);
}

TEST(StoreScript, TheStoresLinesAreCheckedWithTheScript) {
    const struct {
        const char *text;
        bool ok;
    } cases[] = {
        {"store deliver thread\n", true},
        {"store deliver inline\n", true},
        {"store fail RequestProductPurchase E_ACCESSDENIED\n", true},
        {"store throw FillProductLicenses\n", true},
        {"store fail Reserved8\n", false},
        {"store deliver later\n", false},
        {"store\n", false},
    };
    for (const auto &c : cases) {
        frontend::ServicesScript script;
        std::string error;
        EXPECT_EQ(script.loadText(c.text, "/nonexistent", "s", &error), c.ok) << c.text << error;
        if (c.ok) {
            EXPECT_EQ(script.serviceNames(), std::vector<std::string>{"store"});
        }
    }
}

} // namespace
