// MailData's properties: each getter hands out the stored value, each setter replaces it unless it is the same.
#include "ext/email/mail_data.h"

#include <utility>

namespace qor_native {

HRESULT MailData::getString(const rt::HString &field, HSTRING *value) {
    return bridge::abiCallOpen(closed_, value, [&] {
        std::lock_guard lock(mutex_);
        return rt::HString(field);
    });
}

// Strings are values: one equal to the stored string changes nothing.
HRESULT MailData::putString(rt::HString &field, HSTRING value) {
    return bridge::abiCallOpen(closed_, [&] {
        rt::HString incoming = rt::HString::copyOf(value);
        std::lock_guard lock(mutex_);
        if (field == incoming)
            return;
        std::swap(field, incoming); // the old string goes with `incoming`, after the lock
    });
}

template <class T> HRESULT MailData::getView(const rt::ComPtr<IVectorView<T>> &field, IVectorView<T> **value) {
    return bridge::abiCallOpen(closed_, value, [&] {
        std::lock_guard lock(mutex_);
        return field;
    });
}

// A view is an object: the one already stored changes nothing; another replaces it and the old one is released
// once, outside the lock.
template <class T> HRESULT MailData::putView(rt::ComPtr<IVectorView<T>> &field, IVectorView<T> *value) {
    return bridge::abiCallOpen(closed_, [&] {
        rt::ComPtr<IVectorView<T>> old;
        std::lock_guard lock(mutex_);
        if (field.get() == value)
            return;
        old = std::exchange(field, rt::ComPtr<IVectorView<T>>(value));
    });
}

HRESULT MailData::get_Subject(HSTRING *value) { return getString(subject_, value); }
HRESULT MailData::put_Subject(HSTRING value) { return putString(subject_, value); }
HRESULT MailData::get_Body(HSTRING *value) { return getString(body_, value); }
HRESULT MailData::put_Body(HSTRING value) { return putString(body_, value); }

HRESULT MailData::get_IsHtml(bool *value) {
    return bridge::abiCallOpen(closed_, value, [&] {
        std::lock_guard lock(mutex_);
        return isHtml_;
    });
}

HRESULT MailData::put_IsHtml(bool value) {
    return bridge::abiCallOpen(closed_, [&] {
        std::lock_guard lock(mutex_);
        isHtml_ = value;
    });
}

HRESULT MailData::get_Attachments(IVectorView<IStorageFile *> **value) { return getView(attachments_, value); }
HRESULT MailData::put_Attachments(IVectorView<IStorageFile *> *value) { return putView(attachments_, value); }
HRESULT MailData::get_To(IVectorView<HSTRING> **value) { return getView(to_, value); }
HRESULT MailData::put_To(IVectorView<HSTRING> *value) { return putView(to_, value); }
HRESULT MailData::get_Cc(IVectorView<HSTRING> **value) { return getView(cc_, value); }
HRESULT MailData::put_Cc(IVectorView<HSTRING> *value) { return putView(cc_, value); }
HRESULT MailData::get_Bcc(IVectorView<HSTRING> **value) { return getView(bcc_, value); }
HRESULT MailData::put_Bcc(IVectorView<HSTRING> *value) { return putView(bcc_, value); }

} // namespace qor_native
