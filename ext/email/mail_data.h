// MailData: the mail the runtime builds for the front end's mail object (subject, body, HTML flag, attachments as
// storage files, To, Cc and Bcc). The front end may also create one and may keep one after Send. The class table
// (bridge/) lists it as a data class with a plain factory.
#pragma once

#include <mutex>
#include <string_view>

#include "core/shims/shim_abi_call.h"
#include "core/shims/shim_bridge_class.h"
#include "core/shims/shim_factories.h"
#include "platform/rt/closable.h"
#include "platform/rt/vector_view.h"
#include "platform/storage/storage_file.h"
#include "qor_native/runtime_classes.h"

namespace qor_native {

class MailData final : public bridge::BridgeClass<MailData, __IMailDataPublicNonVirtuals> {
public:
    static std::u16string_view runtimeClassName() { return QOR_NATIVE_CLASS_NAME(MailData); }
    static std::u16string_view factoryClassName() { return QOR_NATIVE_FACTORY_NAME(MailData); }
    using DefaultInterface = __IMailDataPublicNonVirtuals;
    using Factory = bridge::ClassFactory<MailData, true>;

    HRESULT get_Subject(HSTRING *value) override;
    HRESULT put_Subject(HSTRING value) override;
    HRESULT get_Body(HSTRING *value) override;
    HRESULT put_Body(HSTRING value) override;
    HRESULT get_IsHtml(bool *value) override;
    HRESULT put_IsHtml(bool value) override;
    HRESULT get_Attachments(IVectorView<IStorageFile *> **value) override;
    HRESULT put_Attachments(IVectorView<IStorageFile *> *value) override;
    HRESULT get_To(IVectorView<HSTRING> **value) override;
    HRESULT put_To(IVectorView<HSTRING> *value) override;
    HRESULT get_Cc(IVectorView<HSTRING> **value) override;
    HRESULT put_Cc(IVectorView<HSTRING> *value) override;
    HRESULT get_Bcc(IVectorView<HSTRING> **value) override;
    HRESULT put_Bcc(IVectorView<HSTRING> *value) override;

private:
    HRESULT getString(const rt::HString &field, HSTRING *value);
    HRESULT putString(rt::HString &field, HSTRING value);
    template <class T> HRESULT getView(const rt::ComPtr<IVectorView<T>> &field, IVectorView<T> **value);
    template <class T> HRESULT putView(rt::ComPtr<IVectorView<T>> &field, IVectorView<T> *value);

    // Nothing closes a mail; its wrappers still refuse a closed object, as every data class's do.
    rt::ClosedFlag closed_;
    std::mutex mutex_; // guards the fields below: the front end may read and write them from any thread
    rt::HString subject_;
    rt::HString body_;
    bool isHtml_ = false;
    rt::ComPtr<IVectorView<IStorageFile *>> attachments_;
    rt::ComPtr<IVectorView<HSTRING>> to_;
    rt::ComPtr<IVectorView<HSTRING>> cc_;
    rt::ComPtr<IVectorView<HSTRING>> bcc_;
};

} // namespace qor_native
