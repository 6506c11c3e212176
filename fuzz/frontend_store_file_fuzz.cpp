// The front end's Store file reader on any text: it either gives a description or fails with a reason that names a
// place; a description it gives reads back the same from the same text (its products in the same order, by id), and
// every receipt field it keeps names a setter of its receipt class.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "frontend/store_file.h"

namespace {

void check(bool ok, const char *what) {
    if (!ok) {
        std::fprintf(stderr, "store file fuzz: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    frontend::StoreDescription description;
    std::string error;
    if (!frontend::parseStoreDescription(text, &description, &error)) {
        check(!error.empty() && error.find(':') != std::string::npos, "a failure without its place");
        return 0;
    }
    frontend::StoreDescription again;
    check(frontend::parseStoreDescription(text, &again, &error), "the same text read twice disagrees");
    check(again.products.size() == description.products.size(), "a different product count");
    for (size_t i = 0; i < description.products.size(); ++i)
        check(again.products[i].id == description.products[i].id, "a product read back under another id");
    for (const frontend::StoreProduct &p : description.products)
        for (const frontend::ReceiptField &f : p.receipt)
            check(frontend::isProductReceiptSetter(f.setter), "a receipt field that is no setter");
    if (description.appReceipt) {
        for (const frontend::ReceiptField &f : description.appReceipt->fields)
            check(frontend::isAppReceiptSetter(f.setter), "an application receipt field that is no setter");
        for (const auto &entry : description.appReceipt->products)
            for (const frontend::ReceiptField &f : entry)
                check(frontend::isAppReceiptEntrySetter(f.setter), "an entry field that is no setter");
    }
    return 0;
}
