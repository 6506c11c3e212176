// The qorEMail extension: the application composes a mail (recipients, body, attachments) that the front end's
// mail object presents for the user to send.
#pragma once

#include <cstdint>

#include "core/ext/ext_registry.h"
#include "platform/rt/com_ptr.h"
#include "platform/rt/vector_view.h"
#include "platform/storage/storage_file.h"
#include "qor/services.h"

namespace email {

constexpr uint32_t kEMailHash = extNameHash("qorEMail");
// The room a mapped native path of an attachment has.
constexpr int32_t kNativePathSize = 256;

extern void *const kEMailMembers[QOR_EMAIL_MEMBER_COUNT];

// The lists of a message: null for a count of 0; an address list holds one string per entry (a null entry
// giving the empty string); an attachment list holds the files that could be found, and is null when none was.
rt::ComPtr<IVectorView<HSTRING>> emailAddressList(const char *const *addresses, uint32_t count);
rt::ComPtr<IVectorView<IStorageFile *>> emailAttachmentList(const qorEMailAttachment *attachments, uint32_t count);

} // namespace email

extern "C" {
uint8_t qorEMailIsAvailable();
int32_t qorEMailSendMail(const qorEMailMessage *message);
}
