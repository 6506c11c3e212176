// The receipt classes' setters, close and release. Setters run on the front end's thread that fills the receipt
// and take no lock: the front end fills a receipt completely before it delivers it.
#include "ext/store/store_receipts.h"

#include <cstring>
#include <new>

#include "core/text/str_convert.h"

namespace store {

char *copyText(HSTRING text) { return convStringToUtf8(text); }

char *copyText(const char *text) {
    if (text == nullptr)
        return nullptr;
    // The size counts the terminator, which the copy then brings along: "abc" has length 3, takes
    // 4 bytes and needs no separate write of the NUL. An empty text still gets a buffer of its
    // own, one byte long.
    const size_t length = std::strlen(text);
    char *copy = new char[length + 1];
    std::memcpy(copy, text, length + 1);
    return copy;
}

// Texts are released as arrays, so whatever is passed here has to come from new[], as copyText's
// buffers do. Null does nothing, which lets the callers below pass fields that were never set.
void freeText(const char *text) { delete[] text; }

void releaseListingEntry(qorWindowsStoreBillingProductListing *entry) {
    if (entry == nullptr)
        return;
    // The entry holds its texts as plain pointers, so deleting it would leave them behind; they go
    // first, while the entry can still be read.
    for (const char *text :
         {entry->reserved1, entry->text3, entry->reserved2, entry->text1, entry->text2, entry->reserved3})
        freeText(text);
    if (entry->reservedList != nullptr) {
        // The count is read only when there is a list. The texts go before the array of pointers
        // that leads to them.
        for (int32_t k = 0; k < entry->reservedListCount; ++k)
            freeText(entry->reservedList[k]);
        delete[] entry->reservedList;
    }
    delete entry;
}

} // namespace store

namespace qor_native {

namespace {

// Each field is set to null as its text is taken out, so the entry never points at freed memory
// and a second pass over it would free nothing.
void releaseEntry(ProductReceiptEntry &entry) {
    for (const char *ProductReceiptEntry::*field :
         {&ProductReceiptEntry::text0, &ProductReceiptEntry::text1, &ProductReceiptEntry::text2,
          &ProductReceiptEntry::text3, &ProductReceiptEntry::text4})
        store::freeText(std::exchange(entry.*field, nullptr));
}

} // namespace

// ---- application receipt

CApplicationReceiptDataRT::~CApplicationReceiptDataRT() {
    // Marks the object closed as Close does, for a receipt that is released without having been
    // closed.
    closed_.close();
    for (const char *CApplicationReceiptDataRT_native::*field :
         {&CApplicationReceiptDataRT_native::text0, &CApplicationReceiptDataRT_native::text1,
          &CApplicationReceiptDataRT_native::text2, &CApplicationReceiptDataRT_native::text3,
          &CApplicationReceiptDataRT_native::text4, &CApplicationReceiptDataRT_native::text5,
          &CApplicationReceiptDataRT_native::text6, &CApplicationReceiptDataRT_native::text7,
          &CApplicationReceiptDataRT_native::trailingText})
        store::freeText(std::exchange(record_.*field, nullptr));
    releaseEntries();
}

// Empties the receipt table, both for the destructor and before SetProductReceiptCount makes a new
// one. Pointer and count leave the record together before anything is freed, so the record already
// reads as an empty table while the old entries go. A second call finds null and returns.
void CApplicationReceiptDataRT::releaseEntries() {
    ProductReceiptEntry *entries = std::exchange(record_.productReceipts, nullptr);
    const int32_t count = std::exchange(record_.productReceiptCount, 0);
    if (entries == nullptr)
        return;
    // Deleting the array does not free the texts its entries point at, so they have to go first.
    for (int32_t i = 0; i < count; ++i)
        releaseEntry(entries[i]);
    delete[] entries;
}

// The common body of the text setters; the member pointer says which text of the record is
// replaced. The new copy is made before the old text is freed, so a conversion that throws leaves
// the field as it was.
HRESULT CApplicationReceiptDataRT::setText(const char *CApplicationReceiptDataRT_native::*field, HSTRING value) {
    return bridge::abiCallOpen(closed_, [&] {
        char *copy = store::copyText(value);
        store::freeText(std::exchange(record_.*field, copy));
    });
}

// As setText, for one text of one table entry. SetProductReceiptCount has to come first, as it
// makes the entries this writes into.
HRESULT CApplicationReceiptDataRT::setEntryText(std::int32_t index, const char *ProductReceiptEntry::*field,
                                                HSTRING value) {
    return bridge::abiCallOpen(closed_, [&] {
        // An index outside the table is passed over without an exception and changes nothing. With
        // a count of 3, indexes 0 to 2 are written, while -1 and 3 are ignored; before a count is
        // set, every index is.
        if (record_.productReceipts == nullptr || index < 0 || index >= record_.productReceiptCount)
            return;
        char *copy = store::copyText(value);
        store::freeText(std::exchange(record_.productReceipts[index].*field, copy));
    });
}

HRESULT CApplicationReceiptDataRT::SetText1(HSTRING v) { return setText(&CApplicationReceiptDataRT_native::text1, v); }
HRESULT CApplicationReceiptDataRT::SetText2(HSTRING v) { return setText(&CApplicationReceiptDataRT_native::text2, v); }
HRESULT CApplicationReceiptDataRT::SetText3(HSTRING v) { return setText(&CApplicationReceiptDataRT_native::text3, v); }
HRESULT CApplicationReceiptDataRT::SetText0(HSTRING v) { return setText(&CApplicationReceiptDataRT_native::text0, v); }
HRESULT CApplicationReceiptDataRT::SetText5(HSTRING v) { return setText(&CApplicationReceiptDataRT_native::text5, v); }
HRESULT CApplicationReceiptDataRT::SetText4(HSTRING v) { return setText(&CApplicationReceiptDataRT_native::text4, v); }
HRESULT CApplicationReceiptDataRT::SetText7(HSTRING v) { return setText(&CApplicationReceiptDataRT_native::text7, v); }
HRESULT CApplicationReceiptDataRT::SetText6(HSTRING v) { return setText(&CApplicationReceiptDataRT_native::text6, v); }
HRESULT CApplicationReceiptDataRT::SetTrailingText(HSTRING v) {
    return setText(&CApplicationReceiptDataRT_native::trailingText, v);
}

// Replaces the whole table, so texts set on earlier entries are lost even when the count stays the
// same. The old table goes before the new count is checked: a refused count, such as -1 or 65537,
// leaves the receipt with no entries, just as 0 does.
HRESULT CApplicationReceiptDataRT::SetProductReceiptCount(std::int32_t count) {
    return bridge::abiCallOpen(closed_, [&] {
        releaseEntries();
        if (count < 0 || count > store::kMaxTableEntries)
            throw rt::OutOfMemoryException();
        if (count == 0)
            return;
        // The closing parentheses value-initialise the entries. Their texts start as null, so
        // releaseEntry can run on entries that were never filled. The nothrow form reports failure
        // as null, which is turned into the exception below.
        auto *entries = new (std::nothrow) ProductReceiptEntry[static_cast<size_t>(count)]();
        if (entries == nullptr)
            throw rt::OutOfMemoryException();
        // Pointer and count are set only once the array exists, so the count never promises
        // entries that are not there.
        record_.productReceipts = entries;
        record_.productReceiptCount = count;
    });
}

HRESULT CApplicationReceiptDataRT::SetProductReceiptText0(std::int32_t i, HSTRING v) {
    return setEntryText(i, &ProductReceiptEntry::text0, v);
}
HRESULT CApplicationReceiptDataRT::SetProductReceiptText1(std::int32_t i, HSTRING v) {
    return setEntryText(i, &ProductReceiptEntry::text1, v);
}
HRESULT CApplicationReceiptDataRT::SetProductReceiptText2(std::int32_t i, HSTRING v) {
    return setEntryText(i, &ProductReceiptEntry::text2, v);
}
HRESULT CApplicationReceiptDataRT::SetProductReceiptText3(std::int32_t i, HSTRING v) {
    return setEntryText(i, &ProductReceiptEntry::text3, v);
}
HRESULT CApplicationReceiptDataRT::SetProductReceiptText4(std::int32_t i, HSTRING v) {
    return setEntryText(i, &ProductReceiptEntry::text4, v);
}

// Follows the index rule of setEntryText, but the value is a plain number with nothing to free.
HRESULT CApplicationReceiptDataRT::SetProductReceiptValue(std::int32_t index, std::int32_t value) {
    return bridge::abiCallOpen(closed_, [&] {
        if (record_.productReceipts != nullptr && index >= 0 && index < record_.productReceiptCount)
            record_.productReceipts[index].value = value;
    });
}

// Only the flag changes here: the record keeps its texts and entries until the destructor, and a
// repeated Close also gives S_OK.
HRESULT CApplicationReceiptDataRT::Close() {
    closed_.close();
    return S_OK;
}

// ---- product receipt

CProductReceiptDataRT::~CProductReceiptDataRT() {
    closed_.close();
    // The copies share their original's text: each text goes once.
    for (Field field : {&CProductReceiptDataRT_native::text0, &CProductReceiptDataRT_native::text1,
                        &CProductReceiptDataRT_native::text2, &CProductReceiptDataRT_native::text3,
                        &CProductReceiptDataRT_native::text4, &CProductReceiptDataRT_native::text5,
                        &CProductReceiptDataRT_native::text6, &CProductReceiptDataRT_native::text7,
                        &CProductReceiptDataRT_native::text8, &CProductReceiptDataRT_native::text9,
                        &CProductReceiptDataRT_native::text10, &CProductReceiptDataRT_native::text11,
                        &CProductReceiptDataRT_native::text12, &CProductReceiptDataRT_native::text13})
        store::freeText(std::exchange(record_.*field, nullptr));
    // These fields point at texts freed just above. They are only cleared, since freeing them too
    // would release the same buffers twice.
    record_.text1Copy = record_.text4Copy = record_.text5Copy = record_.text6Copy = record_.text7Copy = nullptr;
}

// Replaces one text and, where the record repeats it, points the second field at the same buffer.
// The first field owns that buffer. Both change in the same call because the second one would
// otherwise still point at the text just freed.
HRESULT CProductReceiptDataRT::setText(Field field, Field copy, HSTRING value) {
    return bridge::abiCallOpen(closed_, [&] {
        char *text = store::copyText(value);
        store::freeText(std::exchange(record_.*field, text));
        if (copy != nullptr)
            record_.*copy = text;
    });
}

using P = CProductReceiptDataRT_native;

// Text 1 and texts 4 to 7 have a repeat. Any pair named in these setters also needs its second
// field cleared, not freed, in the destructor.
HRESULT CProductReceiptDataRT::SetText1(HSTRING v) { return setText(&P::text1, &P::text1Copy, v); }
HRESULT CProductReceiptDataRT::SetText2(HSTRING v) { return setText(&P::text2, nullptr, v); }
HRESULT CProductReceiptDataRT::SetText3(HSTRING v) { return setText(&P::text3, nullptr, v); }
HRESULT CProductReceiptDataRT::SetText0(HSTRING v) { return setText(&P::text0, nullptr, v); }
HRESULT CProductReceiptDataRT::SetText4(HSTRING v) { return setText(&P::text4, &P::text4Copy, v); }
HRESULT CProductReceiptDataRT::SetText5(HSTRING v) { return setText(&P::text5, &P::text5Copy, v); }
HRESULT CProductReceiptDataRT::SetText6(HSTRING v) { return setText(&P::text6, &P::text6Copy, v); }
HRESULT CProductReceiptDataRT::SetText7(HSTRING v) { return setText(&P::text7, &P::text7Copy, v); }
HRESULT CProductReceiptDataRT::SetText8(HSTRING v) { return setText(&P::text8, nullptr, v); }
HRESULT CProductReceiptDataRT::SetText9(HSTRING v) { return setText(&P::text9, nullptr, v); }
HRESULT CProductReceiptDataRT::SetText10(HSTRING v) { return setText(&P::text10, nullptr, v); }
HRESULT CProductReceiptDataRT::SetText11(HSTRING v) { return setText(&P::text11, nullptr, v); }
HRESULT CProductReceiptDataRT::SetText12(HSTRING v) { return setText(&P::text12, nullptr, v); }
HRESULT CProductReceiptDataRT::SetText13(HSTRING v) { return setText(&P::text13, nullptr, v); }

// The record holds the number twice, and both places are written together so that they agree.
HRESULT CProductReceiptDataRT::SetValue(std::int32_t value) {
    return bridge::abiCallOpen(closed_, [&] { record_.value = record_.valueCopy = value; });
}

HRESULT CProductReceiptDataRT::Close() {
    closed_.close();
    return S_OK;
}

} // namespace qor_native
