// The qorEMail extension's members and its row of the built-in extensions. A mail is built only once the front
// end's mail object is known to be there: without one nothing is built and no file is looked up. Each
// attachment's path is mapped through the file system, then its file is asked of the platform's storage and
// waited for in a blocking section, so that a thread stopping the world does not wait for this one.
#include "ext/email/email_extension.h"

#include <vector>

#include "core/api/api_errors.h"
#include "core/ext/ext_builtin.h"
#include "core/text/str_convert.h"
#include "core/threads/thread_parking.h"
#include "core/threads/thread_records.h"
#include "ext/email/mail_data.h"
#include "ext/service/locked_section.h"
#include "ext/service/service_call.h"
#include "fs/vfs_drives.h"
#include "fs/vfs_types.h"

namespace email {

namespace {

constexpr int32_t kFileWaitPollMs = 1;

// A table the count promises but that is not there.
bool listMissing(const void *table, uint32_t count) { return count != 0 && table == nullptr; }

// The file the storage finds for a native path, or null when it finds none.
rt::ComPtr<IStorageFile> fileAt(const char *nativePath) {
    const rt::HString path = convUtf8ToString(nativePath);
    rt::ComPtr<IAsyncOperation<IStorageFile *>> operation;
    rt::throwIfFailed(storage::StorageFile::GetFileFromPathAsync(path.get(), operation.put()));
    rt::ComPtr<IAsyncInfo> info;
    rt::throwIfFailed(operation->QueryInterface(info.put()));
    AsyncStatus status = AsyncStatus::Started;
    {
        BlockingSection blocking;
        while (SUCCEEDED(info->get_Status(&status)) && status == AsyncStatus::Started)
            threadSleep(kFileWaitPollMs);
    }
    rt::ComPtr<IStorageFile> file;
    if (status == AsyncStatus::Completed && SUCCEEDED(operation->GetResults(file.put())))
        return file;
    return nullptr;
}

} // namespace

rt::ComPtr<IVectorView<HSTRING>> emailAddressList(const char *const *addresses, uint32_t count) {
    if (count == 0 || addresses == nullptr)
        return nullptr;
    std::vector<rt::HString> strings;
    strings.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        strings.push_back(convUtf8ToString(addresses[i]));
    std::vector<HSTRING> handles;
    handles.reserve(count);
    for (const rt::HString &s : strings)
        handles.push_back(s.get());
    rt::ComPtr<IVectorView<HSTRING>> view = rt::VectorView<HSTRING>::make(handles);
    if (!view)
        throw rt::OutOfMemoryException();
    return view;
}

rt::ComPtr<IVectorView<IStorageFile *>> emailAttachmentList(const qorEMailAttachment *attachments, uint32_t count) {
    if (count == 0 || attachments == nullptr)
        return nullptr;
    std::vector<rt::ComPtr<IStorageFile>> files;
    for (uint32_t i = 0; i < count; ++i) {
        const char *path = attachments[i].filePath;
        if (path == nullptr)
            continue;
        char native[kNativePathSize];
        {
            service::LockedSection locked(reinterpret_cast<void *>(&qorEMailSendMail));
            if (vfsGetNativePath(native, path, kFileModeR, sizeof native, kFileDevice) != 0)
                continue;
        }
        if (rt::ComPtr<IStorageFile> file = fileAt(native))
            files.push_back(std::move(file));
    }
    if (files.empty())
        return nullptr;
    std::vector<IStorageFile *> pointers;
    pointers.reserve(files.size());
    for (const auto &f : files)
        pointers.push_back(f.get());
    rt::ComPtr<IVectorView<IStorageFile *>> view = rt::VectorView<IStorageFile *>::make(pointers);
    if (!view)
        throw rt::OutOfMemoryException();
    return view;
}

} // namespace email

using namespace email;

extern "C" {

uint8_t qorEMailIsAvailable() {
    return service::serviceCall<IFrontEndMail>(kEMailHash, false,
                                               [](IFrontEndMail &mail) {
                                                   bool available = false;
                                                   rt::throwIfFailed(mail.IsAvailable(&available));
                                                   return available;
                                               })
               ? 1
               : 0;
}

int32_t qorEMailSendMail(const qorEMailMessage *message) {
    if (message == nullptr)
        return 1;
    return service::serviceCall<IFrontEndMail>(kEMailHash, int32_t{1}, [message](IFrontEndMail &mail) {
        // Checked only once the mail object is there: without one the member records nothing.
        if (listMissing(message->toAddresses, message->toCount) ||
            listMissing(message->ccAddresses, message->ccCount) ||
            listMissing(message->bccAddresses, message->bccCount) ||
            listMissing(message->attachments, message->attachmentCount)) {
            errorRecord(kEMailHash, kErrorBadParameter, kSeverityNormal);
            return 1;
        }
        auto data = rt::ComPtr<qor_native::MailData>::attach(new qor_native::MailData());
        rt::throwIfFailed(data->put_Subject(convUtf8ToString(message->subject).get()));
        rt::throwIfFailed(data->put_Body(convUtf8ToString(message->body).get()));
        rt::throwIfFailed(data->put_IsHtml(message->isHtml != 0));
        rt::throwIfFailed(
            data->put_Attachments(emailAttachmentList(message->attachments, message->attachmentCount).get()));
        rt::throwIfFailed(data->put_To(emailAddressList(message->toAddresses, message->toCount).get()));
        rt::throwIfFailed(data->put_Cc(emailAddressList(message->ccAddresses, message->ccCount).get()));
        rt::throwIfFailed(data->put_Bcc(emailAddressList(message->bccAddresses, message->bccCount).get()));
        bool accepted = false;
        rt::throwIfFailed(mail.Send(data.get(), &accepted));
        return accepted ? 0 : 1;
    });
}

} // extern "C"

void *const email::kEMailMembers[QOR_EMAIL_MEMBER_COUNT] = {reinterpret_cast<void *>(&qorEMailIsAvailable),
                                                            reinterpret_cast<void *>(&qorEMailSendMail)};

// The qorEMail row of the built-in extensions: no start, stop or globals.
namespace {
const intptr_t kEMailFlags[QOR_EMAIL_MEMBER_COUNT] = {};
} // namespace
extern const ExtBuiltInRow kEMailExtension{"qorEMail",  nullptr, kEMailMembers, QOR_EMAIL_MEMBER_COUNT,
                                           kEMailFlags, nullptr, nullptr,       0};
