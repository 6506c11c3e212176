// The receipt classes: one table of setters and the fields each sets (the copies of a product receipt share
// their original's text), the entry table of an application receipt, close, and the texts of a closed receipt.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "ext/store/store_receipts.h"
#include "platform/rt/string.h"

namespace {

using qor_native::CApplicationReceiptDataRT;
using qor_native::CProductReceiptDataRT;
using PField = const char *CProductReceiptDataRT_native::*;
using AField = const char *CApplicationReceiptDataRT_native::*;

// The attach call takes over the reference the new object starts with and adds none, so dropping
// the returned pointer is the last release. Both tests and sanitizers rely on that: a receipt that
// outlived its test would show up as a leak.
rt::ComPtr<CProductReceiptDataRT> newProduct() {
    return rt::ComPtr<CProductReceiptDataRT>::attach(new CProductReceiptDataRT);
}
rt::ComPtr<CApplicationReceiptDataRT> newApp() {
    return rt::ComPtr<CApplicationReceiptDataRT>::attach(new CApplicationReceiptDataRT);
}

// One row ties a setter to the fields it may change. Pointers to members let a single test body
// drive all the setters, and a row's name goes into the trace so that a failure shows which setter
// it came from.
struct ProductSetterCase {
    const char *name;
    HRESULT (IProductReceiptDataRT::*setter)(HSTRING);
    PField field;
    // A null member pointer differs from a pointer to any real member, even the first one in the
    // struct, so null is free to mean "none".
    PField copy; // null: no copy
};

using P = CProductReceiptDataRT_native;
// Five rows name a copy (texts 1, 4, 5, 6 and 7). The other nine setters own a single field, and
// the test then requires that all the remaining fields stay null.
const ProductSetterCase kProductSetters[] = {
    {"SetText1", &IProductReceiptDataRT::SetText1, &P::text1, &P::text1Copy},
    {"SetText2", &IProductReceiptDataRT::SetText2, &P::text2, nullptr},
    {"SetText3", &IProductReceiptDataRT::SetText3, &P::text3, nullptr},
    {"SetText0", &IProductReceiptDataRT::SetText0, &P::text0, nullptr},
    {"SetText4", &IProductReceiptDataRT::SetText4, &P::text4, &P::text4Copy},
    {"SetText5", &IProductReceiptDataRT::SetText5, &P::text5, &P::text5Copy},
    {"SetText6", &IProductReceiptDataRT::SetText6, &P::text6, &P::text6Copy},
    {"SetText7", &IProductReceiptDataRT::SetText7, &P::text7, &P::text7Copy},
    {"SetText8", &IProductReceiptDataRT::SetText8, &P::text8, nullptr},
    {"SetText9", &IProductReceiptDataRT::SetText9, &P::text9, nullptr},
    {"SetText10", &IProductReceiptDataRT::SetText10, &P::text10, nullptr},
    {"SetText11", &IProductReceiptDataRT::SetText11, &P::text11, nullptr},
    {"SetText12", &IProductReceiptDataRT::SetText12, &P::text12, nullptr},
    {"SetText13", &IProductReceiptDataRT::SetText13, &P::text13, nullptr},
};

// The fields searched for stray writes: 14 texts and 5 copies, 19 in all. A text added to the
// record needs an entry here as well as a row above, or a setter that wrongly writes to it goes
// unnoticed.
const PField kAllProductTexts[] = {&P::text0,     &P::text1,     &P::text2,     &P::text3,     &P::text4,
                                   &P::text5,     &P::text6,     &P::text7,     &P::text8,     &P::text4Copy,
                                   &P::text5Copy, &P::text6Copy, &P::text9,     &P::text7Copy, &P::text10,
                                   &P::text11,    &P::text12,    &P::text1Copy, &P::text13};

TEST(ProductReceipt, EachSetterSetsItsFieldAndItsCopyAndNothingElse) {
    for (const ProductSetterCase &c : kProductSetters) {
        SCOPED_TRACE(c.name);
        auto receipt = newProduct();
        IProductReceiptDataRT *setters = receipt.get();
        // The character U+00E9 is one UTF-16 unit but two UTF-8 bytes, C3 A9, so the comparison
        // below proves a conversion. The HString is a temporary that dies at the end of this
        // statement, so the record must hold a text of its own.
        ASSERT_EQ((setters->*c.setter)(rt::HString(u"first \u00E9").get()), S_OK);
        const P &r = receipt->record();
        ASSERT_NE(r.*c.field, nullptr);
        EXPECT_STREQ(r.*c.field, "first \xC3\xA9");
        if (c.copy != nullptr) {
            // For plain char pointers EXPECT_EQ compares addresses, not letters. The two fields
            // therefore share one block, and whoever frees it must do so through only one of them.
            EXPECT_EQ(r.*c.copy, r.*c.field) << "the copy is the same text";
        }
        for (PField other : kAllProductTexts) {
            // With no copy, c.copy is null and the second test is true for every listed field, so
            // just the setter's own field is skipped.
            if (other != c.field && other != c.copy) {
                EXPECT_EQ(r.*other, nullptr);
            }
        }
        // Set again: both fields move to the new text; the first one is freed once (ASan catches a second free or
        // a leak).
        ASSERT_EQ((setters->*c.setter)(rt::HString(u"second").get()), S_OK);
        EXPECT_STREQ(r.*c.field, "second");
        if (c.copy != nullptr) {
            EXPECT_EQ(r.*c.copy, r.*c.field);
        }
        // A null or empty String stores null.
        ASSERT_EQ((setters->*c.setter)(nullptr), S_OK);
        // A null HSTRING is the empty string, so both spellings must end the same way. The first
        // call drops "second"; the next one starts from a null field and so also covers a set with
        // nothing to release.
        EXPECT_EQ(r.*c.field, nullptr);
        ASSERT_EQ((setters->*c.setter)(rt::HString(u"").get()), S_OK);
        EXPECT_EQ(r.*c.field, nullptr);
        if (c.copy != nullptr) {
            EXPECT_EQ(r.*c.copy, nullptr);
        }
    }
}

TEST(ProductReceipt, SetValueSetsTheValueAndItsCopy) {
    auto receipt = newProduct();
    ASSERT_EQ(receipt->SetValue(7), S_OK);
    EXPECT_EQ(receipt->record().value, 7);
    EXPECT_EQ(receipt->record().valueCopy, 7);
    // The lowest 32-bit value shows that negative numbers are stored as they are, and that the
    // copy follows a second set too.
    ASSERT_EQ(receipt->SetValue(INT32_MIN), S_OK);
    EXPECT_EQ(receipt->record().valueCopy, INT32_MIN);
}

TEST(Receipts, NewReceiptsHaveOnlyZeroFields) {
    auto product = newProduct();
    auto app = newApp();
    // The language allows any object to be read as unsigned char. Going byte by byte also covers
    // padding and fields that no table in these tests names.
    const auto *pb = reinterpret_cast<const unsigned char *>(&product->record());
    const auto *ab = reinterpret_cast<const unsigned char *>(&app->record());
    // ASSERT ends the test at the first byte that isn't zero, so a record full of garbage gives
    // one message and not one for each byte.
    for (size_t i = 0; i < sizeof(CProductReceiptDataRT_native); ++i)
        ASSERT_EQ(pb[i], 0) << "product byte " << i;
    for (size_t i = 0; i < sizeof(CApplicationReceiptDataRT_native); ++i)
        ASSERT_EQ(ab[i], 0) << "application byte " << i;
}

using A = CApplicationReceiptDataRT_native;
// There is no copy column here: each of these setters changes one field, and the test holds it to
// that.
struct AppSetterCase {
    const char *name;
    HRESULT (IApplicationReceiptDataRT::*setter)(HSTRING);
    AField field;
};
const AppSetterCase kAppSetters[] = {
    {"SetText1", &IApplicationReceiptDataRT::SetText1, &A::text1},
    {"SetText2", &IApplicationReceiptDataRT::SetText2, &A::text2},
    {"SetText3", &IApplicationReceiptDataRT::SetText3, &A::text3},
    {"SetText0", &IApplicationReceiptDataRT::SetText0, &A::text0},
    {"SetText5", &IApplicationReceiptDataRT::SetText5, &A::text5},
    {"SetText4", &IApplicationReceiptDataRT::SetText4, &A::text4},
    {"SetText7", &IApplicationReceiptDataRT::SetText7, &A::text7},
    {"SetText6", &IApplicationReceiptDataRT::SetText6, &A::text6},
    {"SetTrailingText", &IApplicationReceiptDataRT::SetTrailingText, &A::trailingText},
};
// Nine fields for the nine setters above. The two lists must grow together, since the test below
// looks for stray writes only in the fields listed here.
const AField kAllAppTexts[] = {&A::text0, &A::text1, &A::text2, &A::text3,       &A::text4,
                               &A::text5, &A::text6, &A::text7, &A::trailingText};

TEST(AppReceipt, EachSetterSetsItsFieldOnly) {
    for (const AppSetterCase &c : kAppSetters) {
        SCOPED_TRACE(c.name);
        auto receipt = newApp();
        IApplicationReceiptDataRT *setters = receipt.get();
        ASSERT_EQ((setters->*c.setter)(rt::HString(u"a").get()), S_OK);
        // The second set must replace "a" and release it. The fields are read only after both
        // calls, so "b" shows that the last set wins.
        ASSERT_EQ((setters->*c.setter)(rt::HString(u"b").get()), S_OK);
        for (AField f : kAllAppTexts) {
            if (f == c.field) {
                EXPECT_STREQ(receipt->record().*f, "b");
            } else {
                EXPECT_EQ(receipt->record().*f, nullptr);
            }
        }
    }
}

using EntrySetter = HRESULT (IApplicationReceiptDataRT::*)(int32_t, HSTRING);
// The field is a member of an entry, not of the receipt, so the same row can be applied to
// whichever entry of the table is being checked.
const struct {
    EntrySetter setter;
    const char *ProductReceiptEntry::*field;
} kEntrySetters[] = {
    {&IApplicationReceiptDataRT::SetProductReceiptText0, &ProductReceiptEntry::text0},
    {&IApplicationReceiptDataRT::SetProductReceiptText1, &ProductReceiptEntry::text1},
    {&IApplicationReceiptDataRT::SetProductReceiptText2, &ProductReceiptEntry::text2},
    {&IApplicationReceiptDataRT::SetProductReceiptText3, &ProductReceiptEntry::text3},
    {&IApplicationReceiptDataRT::SetProductReceiptText4, &ProductReceiptEntry::text4},
};

TEST(AppReceipt, IndexedSettersFillOnlyTheirEntryAndIgnoreOtherIndexes) {
    for (const auto &c : kEntrySetters) {
        auto receipt = newApp();
        IApplicationReceiptDataRT *setters = receipt.get();
        EXPECT_EQ((setters->*c.setter)(0, rt::HString(u"no table").get()), S_OK) << "ignored without a table";
        EXPECT_EQ(receipt->record().productReceipts, nullptr);
        ASSERT_EQ(receipt->SetProductReceiptCount(2), S_OK);
        ASSERT_EQ(receipt->record().productReceiptCount, 2);
        // This valid write comes before the bad ones on purpose. If a setter clamped a bad index
        // to the last entry, "out" would replace "two" and the check below would fail.
        ASSERT_EQ((setters->*c.setter)(1, rt::HString(u"two").get()), S_OK);
        // With a count of 2 the valid indexes are 0 and 1. Tried here are the first index past the
        // end (2), one further on, both kinds of negative, and the largest int. Each is dropped
        // and still answers S_OK, so a caller can't tell from the result that nothing was stored.
        for (int32_t index : {5, 2, -1, INT32_MIN, INT32_MAX})
            EXPECT_EQ((setters->*c.setter)(index, rt::HString(u"out").get()), S_OK);
        const ProductReceiptEntry *e = receipt->record().productReceipts;
        for (const auto &other : kEntrySetters) {
            EXPECT_EQ(e[0].*other.field, nullptr);
            if (other.field == c.field) {
                EXPECT_STREQ(e[1].*other.field, "two");
            } else {
                EXPECT_EQ(e[1].*other.field, nullptr);
            }
        }
        // The text setters must leave the number in each entry alone, in the entry they fill as
        // well as in its neighbour.
        EXPECT_EQ(e[0].value, 0);
        EXPECT_EQ(e[1].value, 0);
    }
}

TEST(AppReceipt, EntryValuesAndAReplacedTableReleasesItsEntries) {
    auto receipt = newApp();
    ASSERT_EQ(receipt->SetProductReceiptCount(3), S_OK);
    ASSERT_EQ(receipt->SetProductReceiptValue(2, 42), S_OK);
    // Index 3 is one past the end of a table of 3, so the value 43 is dropped while the call still
    // succeeds.
    ASSERT_EQ(receipt->SetProductReceiptValue(3, 43), S_OK);
    ASSERT_EQ(receipt->SetProductReceiptText0(2, rt::HString(u"kept?").get()), S_OK);
    EXPECT_EQ(receipt->record().productReceipts[2].value, 42);
    // A new count: a fresh table of empty entries; the old entries' texts go (LSan: nothing leaks).
    ASSERT_EQ(receipt->SetProductReceiptCount(1), S_OK);
    EXPECT_EQ(receipt->record().productReceiptCount, 1);
    EXPECT_EQ(receipt->record().productReceipts[0].text0, nullptr);
    EXPECT_EQ(receipt->record().productReceipts[0].value, 0);
    // Zero is a valid count: it succeeds and leaves no table at all, where a negative count fails
    // with E_OUTOFMEMORY.
    ASSERT_EQ(receipt->SetProductReceiptCount(0), S_OK);
    EXPECT_EQ(receipt->record().productReceiptCount, 0);
    EXPECT_EQ(receipt->record().productReceipts, nullptr);
}

TEST(AppReceipt, ANegativeOrHugeCountIsOutOfMemoryWithNoTable) {
    // The last value is the smallest positive count that is refused, one above the limit. The cast
    // gives all the values in the braces the same type, which the list needs.
    for (int32_t count : {-1, INT32_MIN, INT32_MAX, static_cast<int32_t>(store::kMaxTableEntries + 1)}) {
        auto receipt = newApp();
        ASSERT_EQ(receipt->SetProductReceiptCount(2), S_OK);
        ASSERT_EQ(receipt->SetProductReceiptText0(0, rt::HString(u"old").get()), S_OK);
        // The old table of two entries is gone even though the call fails. A caller that gets this
        // error must not expect its earlier entries to be there still.
        EXPECT_EQ(receipt->SetProductReceiptCount(count), E_OUTOFMEMORY) << count;
        EXPECT_EQ(receipt->record().productReceiptCount, 0);
        EXPECT_EQ(receipt->record().productReceipts, nullptr);
        // After the failure the receipt is back in the state without a table, in which indexed
        // sets are ignored and give S_OK.
        EXPECT_EQ(receipt->SetProductReceiptText0(0, rt::HString(u"x").get()), S_OK) << "ignored";
    }
}

TEST(Receipts, CloseRefusesTheSettersAndKeepsTheTextsUntilTheLastRelease) {
    auto product = newProduct();
    ASSERT_EQ(product->SetText4(rt::HString(u"kept").get()), S_OK);
    ASSERT_EQ(product->Close(), S_OK);
    EXPECT_EQ(product->SetText1(rt::HString(u"late").get()), RO_E_CLOSED);
    EXPECT_EQ(product->SetValue(3), RO_E_CLOSED);
    EXPECT_EQ(product->Close(), S_OK) << "a second close succeeds";
    // A refused setter must return before it stores anything, so the fields still have the values
    // they had at the close.
    EXPECT_EQ(product->record().text1, nullptr);
    EXPECT_EQ(product->record().value, 0);
    EXPECT_STREQ(product->record().text4, "kept") << "read by a delivery still queued";

    auto app = newApp();
    ASSERT_EQ(app->SetProductReceiptCount(1), S_OK);
    ASSERT_EQ(app->Close(), S_OK);
    EXPECT_EQ(app->SetText0(rt::HString(u"late").get()), RO_E_CLOSED);
    EXPECT_EQ(app->SetProductReceiptCount(4), RO_E_CLOSED);
    // Index 0 is valid here, and a bad index would give S_OK anyway, so RO_E_CLOSED can come only
    // from the closed state.
    EXPECT_EQ(app->SetProductReceiptValue(0, 1), RO_E_CLOSED);
    // The count is still 1: the refused call did not make it 4, and the close did not drop the
    // table.
    EXPECT_EQ(app->record().productReceiptCount, 1);
    EXPECT_EQ(app->Close(), S_OK);
}

} // namespace
