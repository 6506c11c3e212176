// Reads the simulated Store's JSON description, naming the place of the first fault it finds.
#include "frontend/store_file.h"

#include <climits>
#include <nlohmann/json.hpp>
#include <set>

#include "frontend/file_reader.h"
#include "frontend/text.h"
#include "platform/rt/string.h"
#include "platform/rt/uri.h"

namespace frontend {

namespace {

// Fields keep the order the file gives them: receipt setters are called in that order.
using json = nlohmann::ordered_json;

// Carries a finished "PLACE: why" message from any depth of the checks up to
// parseStoreDescription, which catches it. It does not derive from a standard exception, so it
// cannot be mistaken for one of the JSON library's.
struct Fault {
    std::string text;
};

// Being noreturn, it lets the checks below go straight on to use a value once its test has passed.
[[noreturn]] void fail(const std::string &place, const std::string &why) { throw Fault{place + ": " + why}; }

// The top object has the empty place, so its keys get no leading dot: at("", "app") is "app", and
// at("app", "guid") is "app.guid".
std::string at(const std::string &place, const std::string &key) { return place.empty() ? key : place + "." + key; }

// Must come before onlyKeys or a loop over keys: asking an iterator for its key throws the
// library's own exception when the value is not an object, and that would be reported as "not
// JSON" without a place.
void expectObject(const json &j, const std::string &place) {
    if (!j.is_object())
        fail(place.empty() ? "(top)" : place, "must be an object");
}

// Refuses names the object may not have.
void onlyKeys(const json &j, const std::string &place, std::initializer_list<const char *> keys) {
    // Strings rather than pointers, so that the lookup compares the characters of the names.
    const std::set<std::string> allowed(keys.begin(), keys.end());
    // Walks the keys in file order, so of several unknown names the one written first is reported.
    for (auto it = j.begin(); it != j.end(); ++it)
        if (!allowed.count(it.key()))
            fail(at(place, it.key()), "unknown field");
}

// Gives a pointer into the parsed document, valid as long as that document lives. Null means that
// the key is absent; a key written with the value null gives a pointer to a JSON null, and each
// caller decides whether that is allowed.
const json *field(const json &j, const char *key) {
    auto it = j.find(key);
    return it == j.end() ? nullptr : &*it;
}

// An absent key and a JSON null both give nullopt, while "" gives an empty string that is present.
// Callers can therefore tell a null text from an empty one.
std::optional<std::string> optText(const json &j, const char *key, const std::string &place) {
    const json *v = field(j, key);
    if (v == nullptr || v->is_null())
        return std::nullopt;
    if (!v->is_string())
        fail(at(place, key), "must be a text or null");
    return v->get<std::string>();
}

// Unlike optText, this refuses null: only an absent key counts as false.
bool optFlag(const json &j, const char *key, const std::string &place) {
    const json *v = field(j, key);
    if (v == nullptr)
        return false;
    if (!v->is_boolean())
        fail(at(place, key), "must be true or false");
    return v->get<bool>();
}

// Accepts integers only: 3.0 is held as a floating-point number and is refused even though its
// value is whole.
int32_t number(const json &v, const std::string &place) {
    if (!v.is_number_integer())
        fail(place, "must be a whole number");
    // The parser holds non-negative integers as unsigned and negative ones as signed, so each is
    // compared in its own type. Read as int64_t, 18446744073709551615 would turn into -1 and pass
    // the range check.
    if (v.is_number_unsigned() ? v.get<uint64_t>() > static_cast<uint64_t>(INT32_MAX)
                               : (v.get<int64_t>() < INT32_MIN || v.get<int64_t>() > INT32_MAX))
        fail(place, "is outside the 32-bit range");
    return static_cast<int32_t>(v.get<int64_t>());
}

// Zero stands for an absent key only; a null reaches number and is refused there.
int32_t optNumber(const json &j, const char *key, const std::string &place) {
    const json *v = field(j, key);
    return v == nullptr ? 0 : number(*v, at(place, key));
}

// Checks presence, not type: a JSON null counts as present, and the caller's type check has to
// refuse it. The reference points into the parsed document.
const json &required(const json &j, const char *key, const std::string &place) {
    const json *v = field(j, key);
    if (v == nullptr)
        fail(at(place, key), "missing");
    return *v;
}

// Writes to guid only after the whole text has been checked, so a false result leaves it
// untouched. Hex digits may be in either case.
bool parseGuid(const std::string &text, GUID *guid) {
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
    if (text.size() != 38 || text.front() != '{' || text.back() != '}')
        return false;
    uint8_t bytes[16];
    size_t n = 0;
    // Index 0 and 37 are the braces, leaving 1 to 36 for 32 digits and 4 dashes. Each group has an
    // even number of digits, so pairs never straddle a dash and at most 16 bytes are written.
    for (size_t i = 1; i < 37; ++i) {
        if (i == 9 || i == 14 || i == 19 || i == 24) {
            if (text[i] != '-')
                return false;
            continue;
        }
        auto hex = [](char c) -> int {
            if (c >= '0' && c <= '9')
                return c - '0';
            if (c >= 'a' && c <= 'f')
                return c - 'a' + 10;
            if (c >= 'A' && c <= 'F')
                return c - 'A' + 10;
            return -1;
        };
        const int hi = hex(text[i]), lo = i + 1 < 37 ? hex(text[i + 1]) : -1;
        if (hi < 0 || lo < 0)
            return false;
        bytes[n++] = static_cast<uint8_t>(hi * 16 + lo);
        // Steps over the second digit of the pair; the loop's own increment moves past the first.
        ++i;
    }
    if (n != 16)
        return false;
    // The digits are read as big-endian numbers whatever the machine's byte order:
    // "{01234567-89AB-..." gives Data1 0x01234567 and Data2 0x89AB. The first byte is widened
    // before the shift because a value of 0x80 or more moved up by 24 bits does not fit an int.
    guid->Data1 = static_cast<uint32_t>(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
    guid->Data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
    guid->Data3 = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
    // The last two groups are a plain byte array and stay in the order they are written.
    for (int i = 0; i < 8; ++i)
        guid->Data4[i] = bytes[8 + i];
    return true;
}

// Shared by "fulfilmentFailure" and "receiptFailure". The status must be given, since no default
// code is assumed; the message may be absent or null.
StatusFailure statusFailure(const json &j, const std::string &place) {
    expectObject(j, place);
    onlyKeys(j, place, {"status", "message"});
    StatusFailure f;
    f.status = number(required(j, "status", place), at(place, "status"));
    f.message = optText(j, "message", place);
    return f;
}

// The caller says by numeric which type the setter takes. The value holds either a number or a
// text, so in a field that takes a text, a stored number 0 stands for null and an empty string for
// "". A numeric field refuses null.
ReceiptField receiptField(const std::string &name, const json &v, const std::string &place, bool numeric) {
    ReceiptField f{name, std::string()};
    if (numeric) {
        f.value = number(v, place);
    } else if (v.is_null()) {
        f.value = int32_t{0}; // a null text: the setter gets the null string
    } else if (v.is_string()) {
        f.value = v.get<std::string>();
    } else {
        fail(place, "must be a text or null");
    }
    return f;
}

// Turns each key into one setter call to be made later. An empty object is allowed and gives a
// receipt with no fields.
std::vector<ReceiptField> productReceipt(const json &j, const std::string &place) {
    expectObject(j, place);
    std::vector<ReceiptField> fields;
    for (auto it = j.begin(); it != j.end(); ++it) {
        // The name is checked before the value, so a misspelt setter is reported as such and not
        // as a value of the wrong type.
        if (!isProductReceiptSetter(it.key()))
            fail(at(place, it.key()), "not a product receipt setter");
        fields.push_back(receiptField(it.key(), *it, at(place, it.key()), it.key() == "SetValue"));
    }
    return fields;
}

// Splits one object into two lists: "products" becomes the entries and every other key a field.
// Order is kept within each list, but where "products" stood among the fields is not recorded.
AppReceiptSpec appReceipt(const json &j, const std::string &place) {
    expectObject(j, place);
    AppReceiptSpec spec;
    for (auto it = j.begin(); it != j.end(); ++it) {
        const std::string key = it.key();
        // Handled ahead of the setter check, which would otherwise judge "products" as a setter
        // name; the continue at the end of this branch skips that check.
        if (key == "products") {
            if (!it->is_array())
                fail(at(place, key), "must be a list");
            for (size_t i = 0; i < it->size(); ++i) {
                // Gives places such as "appReceipt.products[1]", to which the setter's name is
                // then added.
                const std::string p = at(place, key) + "[" + std::to_string(i) + "]";
                const json &e = (*it)[i];
                expectObject(e, p);
                std::vector<ReceiptField> entry;
                for (auto f = e.begin(); f != e.end(); ++f) {
                    if (!isAppReceiptEntrySetter(f.key()))
                        fail(at(p, f.key()), "not a receipt entry setter");
                    entry.push_back(receiptField(f.key(), *f, at(p, f.key()), f.key() == "SetProductReceiptValue"));
                }
                spec.products.push_back(std::move(entry));
            }
            continue;
        }
        if (!isAppReceiptSetter(key))
            fail(at(place, key), "not an application receipt setter");
        // The false means that every field at this level is a text or null; a number here is
        // refused.
        spec.fields.push_back(receiptField(key, *it, at(place, key), false));
    }
    return spec;
}

// Reads one element of the top "products" list. Only "id" is required; place already holds the
// index, as in "products[0]".
StoreProduct product(const json &j, const std::string &place) {
    expectObject(j, place);
    onlyKeys(j, place, {"id", "licenseFlag1", "licenseFlag2", "listing", "fullApp", "purchase"});
    StoreProduct p;
    const json &id = required(j, "id", place);
    // The type is tested before get, which would throw the library's exception and lose the place.
    if (!id.is_string())
        fail(at(place, "id"), "must be a text");
    p.id = id.get<std::string>();
    p.flag1 = optFlag(j, "licenseFlag1", place);
    p.flag2 = optFlag(j, "licenseFlag2", place);
    p.fullApp = optFlag(j, "fullApp", place);
    // Leaving the key out keeps the StoreProduct defaults. Writing null is not the same as leaving
    // it out: expectObject refuses it.
    if (const json *l = field(j, "listing")) {
        const std::string lp = at(place, "listing");
        expectObject(*l, lp);
        onlyKeys(*l, lp, {"text1", "text2", "text3", "value"});
        p.text1 = optText(*l, "text1", lp);
        p.text2 = optText(*l, "text2", lp);
        p.text3 = optText(*l, "text3", lp);
        p.value = optNumber(*l, "value", lp);
    }
    if (const json *u = field(j, "purchase")) {
        const std::string pp = at(place, "purchase");
        expectObject(*u, pp);
        // All four names are accepted whatever the outcome, but only the branch taken below reads
        // its own: "receipt" for a receipt, "status" and "message" for a failure.
        onlyKeys(*u, pp, {"outcome", "receipt", "status", "message"});
        const std::optional<std::string> outcome = optText(*u, "outcome", pp);
        // An absent or null outcome means "receipt", so an empty "purchase" object is a purchase
        // that succeeds with no receipt fields.
        const std::string o = outcome.value_or("receipt");
        if (o == "receipt") {
            p.outcome = StoreProduct::Outcome::Receipt;
            if (const json *r = field(*u, "receipt"))
                p.receipt = productReceipt(*r, at(pp, "receipt"));
        } else if (o == "not purchased") {
            p.outcome = StoreProduct::Outcome::NotPurchased;
        } else if (o == "refused") {
            p.outcome = StoreProduct::Outcome::Refused;
        } else if (o == "failed") {
            p.outcome = StoreProduct::Outcome::Failed;
            // A failure has to name its code; without one the fault reads
            // "products[0].purchase.status: missing".
            p.failure.status = number(required(*u, "status", pp), at(pp, "status"));
            p.failure.message = optText(*u, "message", pp);
        } else {
            fail(at(pp, "outcome"), "must be \"receipt\", \"not purchased\", \"failed\" or \"refused\"");
        }
    }
    return p;
}

// Fills d piece by piece and may throw halfway, so the caller must hand it a description it can
// throw away. The order of the checks, not the order in the file, decides which of several faults
// is reported.
void parse(const json &top, StoreDescription *d) {
    expectObject(top, "");
    onlyKeys(top, "",
             {"app", "listing", "products", "unfulfilled", "fulfilmentFailure", "appReceipt", "receiptFailure",
              "receiptParseFailure", "buyFullStatus"});
    const json &app = required(top, "app", "");
    expectObject(app, "app");
    onlyKeys(app, "app", {"guid", "link", "licenseFlag1", "licenseFlag2", "licenseText"});
    const json &guid = required(app, "guid", "app");
    // The type test must stay on the left: it keeps get from running on a value that is not a
    // string.
    if (!guid.is_string() || !parseGuid(guid.get<std::string>(), &d->appGuid))
        fail("app.guid", "must be a GUID text {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}");
    d->appLink = optText(app, "link", "app");
    // The link is parsed only to check it; the parts are dropped and the text is kept as written.
    // An absent or null link skips the check.
    if (d->appLink) {
        rt::UriParts parts;
        if (!rt::uriParse(toUtf16(*d->appLink), &parts))
            fail("app.link", "must be an absolute URI");
    }
    d->licenseFlag1 = optFlag(app, "licenseFlag1", "app");
    d->licenseFlag2 = optFlag(app, "licenseFlag2", "app");
    d->licenseText = optText(app, "licenseText", "app");

    const json &products = required(top, "products", "");
    if (!products.is_array())
        fail("products", "must be a list");
    // The list has to be there but may be empty. Products keep their file order.
    for (size_t i = 0; i < products.size(); ++i)
        d->products.push_back(product(products[i], "products[" + std::to_string(i) + "]"));

    if (const json *l = field(top, "listing")) {
        expectObject(*l, "listing");
        onlyKeys(*l, "listing", {"text1", "text2", "text3", "value", "text4", "outcome"});
        d->listingText1 = optText(*l, "text1", "listing");
        d->listingText2 = optText(*l, "text2", "listing");
        d->listingText3 = optText(*l, "text3", "listing");
        d->listingText4 = optText(*l, "text4", "listing");
        d->listingValue = optNumber(*l, "value", "listing");
        const std::string o = optText(*l, "outcome", "listing").value_or("deliver");
        if (o == "deliver")
            d->listingOutcome = StoreDescription::ListingOutcome::Deliver;
        else if (o == "fail")
            d->listingOutcome = StoreDescription::ListingOutcome::Fail;
        else if (o == "refuse")
            d->listingOutcome = StoreDescription::ListingOutcome::Refuse;
        else
            fail("listing.outcome", "must be \"deliver\", \"fail\" or \"refuse\"");
    }
    if (const json *u = field(top, "unfulfilled")) {
        if (!u->is_array())
            fail("unfulfilled", "must be a list");
        for (size_t i = 0; i < u->size(); ++i) {
            const std::string p = "unfulfilled[" + std::to_string(i) + "]";
            const json &e = (*u)[i];
            // An entry keeps the length it was given: ["a"] stores one text and is not padded to
            // three, and [] stores none.
            if (!e.is_array() || e.size() > 3)
                fail(p, "must be a list of up to three texts");
            std::vector<std::optional<std::string>> texts;
            for (size_t k = 0; k < e.size(); ++k) {
                if (e[k].is_null())
                    texts.emplace_back(std::nullopt);
                else if (e[k].is_string())
                    texts.emplace_back(e[k].get<std::string>());
                else
                    fail(p + "[" + std::to_string(k) + "]", "must be a text or null");
            }
            d->unfulfilled.push_back(std::move(texts));
        }
    }
    // Each of these keys is read independently of the others, and nothing here chooses between a
    // failure and the data it could replace.
    if (const json *f = field(top, "fulfilmentFailure"))
        d->fulfilmentFailure = statusFailure(*f, "fulfilmentFailure");
    if (const json *r = field(top, "appReceipt"))
        d->appReceipt = appReceipt(*r, "appReceipt");
    if (const json *f = field(top, "receiptFailure"))
        d->receiptFailure = statusFailure(*f, "receiptFailure");
    if (const json *f = field(top, "receiptParseFailure")) {
        expectObject(*f, "receiptParseFailure");
        onlyKeys(*f, "receiptParseFailure", {"message"});
        d->receiptParseFailure = optText(*f, "message", "receiptParseFailure");
    }
    // Assigned only when the key is present, so a description without it keeps its default. A null
    // is refused by number.
    if (const json *b = field(top, "buyFullStatus"))
        d->buyFullStatus = number(*b, "buyFullStatus");
}

} // namespace

// Builds the result in a local description and moves it out at the end, so on failure the caller's
// description stays as it was and only error is written. Library exceptions and Fault are both
// turned into a false result here.
bool parseStoreDescription(std::string_view text, StoreDescription *description, std::string *error) {
    StoreDescription d;
    try {
        const json top = json::parse(text.begin(), text.end());
        parse(top, &d);
    } catch (const Fault &f) {
        *error = f.text;
        return false;
    } catch (const json::exception &e) {
        *error = std::string("not JSON: ") + e.what(); // names the line and column
        return false;
    }
    *description = std::move(d);
    return true;
}

// The file reader gets error directly and reports its own failures. A fault in the content comes
// back in why and is given the path here, as in "shop.json: products[0].id: missing".
bool readStoreFile(const std::string &path, StoreDescription *description, std::string *error) {
    std::string text;
    if (!readFrontEndFile(path, FileKind::Script, &text, error))
        return false;
    std::string why;
    if (!parseStoreDescription(text, description, &why)) {
        *error = path + ": " + why;
        return false;
    }
    return true;
}

} // namespace frontend
