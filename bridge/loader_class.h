// The qorLoader runtime class: the front end activates it and calls Start, which starts the loader thread; once
// that thread has ended, the class's second interface tells whether an application ran and, if none did, why.
#pragma once

#include <string_view>

#include "core/shims/shim_bridge_class.h"
#include "core/shims/shim_factories.h"
#include "qor_native/loader_outcome.h"
#include "qor_native/runtime_classes.h"

namespace qor_native {

// Instances hold no state: every instance starts the same process-wide loader.
class qorLoader final : public bridge::BridgeClass<qorLoader, __IqorLoaderPublicNonVirtuals, __IqorLoaderOutcome> {
public:
    static std::u16string_view runtimeClassName() { return QOR_NATIVE_CLASS_NAME(qorLoader); }
    static std::u16string_view factoryClassName() { return QOR_NATIVE_FACTORY_NAME(qorLoader); }
    using DefaultInterface = __IqorLoaderPublicNonVirtuals;
    using Factory = bridge::ClassFactory<qorLoader, true>;

    // Starts the loader thread and returns at once. Refused with E_ILLEGAL_METHOD_CALL while a loader thread runs.
    HRESULT Start() override;
    HRESULT GetOutcome(bool *applicationRan, HSTRING *reason) override;
};

} // namespace qor_native
