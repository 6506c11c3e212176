// The file of qor-run --store FILE: the simulated Store's description as JSON.
//
//   {
//     "app": {"guid": "{01234567-89AB-CDEF-0123-456789ABCDEF}", "link": "https://example.com/app",
//             "licenseFlag1": true, "licenseFlag2": false, "licenseText": "trial"},
//     "listing": {"text1": "..", "text2": "..", "text3": "..", "value": 3, "text4": "..",
//                 "outcome": "deliver" | "fail" | "refuse"},
//     "products": [
//       {"id": "sword", "licenseFlag1": true, "licenseFlag2": false,
//        "listing": {"text1": "Sword", "text2": "..", "text3": "..", "value": 199},
//        "fullApp": false,
//        "purchase": {"outcome": "receipt", "receipt": {"SetText0": "..", "SetValue": 1, ...}}
//                  | {"outcome": "not purchased"} | {"outcome": "refused"}
//                  | {"outcome": "failed", "status": 3, "message": ".."}}
//     ],
//     "unfulfilled": [["a", "b", "c"], ...]          or "fulfilmentFailure": {"status": 2, "message": ".."}
//     "appReceipt": {"SetText0": "..", ..., "SetTrailingText": "..",
//                    "products": [{"SetProductReceiptText0": "..", "SetProductReceiptValue": 2}, ...]}
//                                                    or "receiptFailure": {"status": 3, "message": ".."}
//                                                    or "receiptParseFailure": {"message": ".."}
//     "buyFullStatus": 1
//   }
//
// "app" and "products" are required, every product's "id" too; everything else may be left out (a text left out
// is null, a flag false, a number 0, a listing delivered, a purchase a receipt with no fields). Receipt fields are
// named by their setters and given as written; SetValue and SetProductReceiptValue take numbers, the others texts
// or null.
#pragma once

#include <string>
#include <string_view>

#include "frontend/store.h"

namespace frontend {

// False with "PLACE: why" (PLACE as in products[1].purchase.status) for text that is not JSON, a field of the
// wrong type, a missing field or an unknown name.
bool parseStoreDescription(std::string_view text, StoreDescription *description, std::string *error);
// The same for a file; the error starts with its path.
bool readStoreFile(const std::string &path, StoreDescription *description, std::string *error);

// The receipt setters the file may name.
bool isProductReceiptSetter(const std::string &name);
bool isAppReceiptSetter(const std::string &name);
bool isAppReceiptEntrySetter(const std::string &name);

} // namespace frontend
