/* Uses each of the front end's services as an application would: the clipboard, a mail with recipients and
 * attachments, a pick of images with their results and a save, URL launches and two requests for text. It
 * writes what it got into ram://services.txt, then opens one more URL with the exit flag, which ends it (a line
 * written after that call would say it returned). Without a service's object the report says so and the rest
 * goes on. */
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "qor/call.h"
#include "qor/entries.h"
#include "qor/services.h"

const unsigned char _TzAppVersionMajor = 4;
const unsigned char _TzAppVersionMinor = 39;

/* Stays null until the entry's first call stores the table. Every QOR_CALL here goes through it,
   so no helper may run before then. */
static const qorPlatformFunctionTable *T;

static char g_report[4096];
/* Length of the text in g_report without its terminator. It stays below the buffer's size, so the
   space passed to vsnprintf is never zero. */
static size_t g_used;

static void say(const char *format, ...) __attribute__((format(printf, 1, 2)));
/* Appends at g_used and moves on only if the whole text fitted. With g_used at 4090, five
   characters fit beside the terminator but six do not: the cut text stays beyond g_used, where the
   next call overwrites it and the final write leaves it out. */
static void say(const char *format, ...) {
    va_list args;
    va_start(args, format);
    int n = vsnprintf(g_report + g_used, sizeof g_report - g_used, format, args);
    va_end(args);
    if (n > 0 && g_used + (size_t)n < sizeof g_report)
        g_used += (size_t)n;
}

/* Takes a count of members and passes on the table's size in bytes. Returns 1 when the lookup
   answers 0; callers use the table only then. */
static int lookUp(const char *name, void **table, int32_t count) {
    return QOR_CALL(T, 1, qorExtGetFunctionsFn, qorExtGetFunctions, name, table, count * (int32_t)sizeof(void *)) == 0;
}

/* The mode decides what happens to earlier content: "wb" replaces it, "ab" adds to it. A failed
   open (handle 0) is skipped silently, and a length of 0 still opens and closes the file. */
static void writeFile(const char *path, const void *data, int32_t length, const char *mode) {
    int32_t h = QOR_CALL(T, 1, qorFileOpenFn, qorFileOpen, path, mode);
    if (h == 0)
        return;
    if (length > 0)
        QOR_CALL(T, 1, qorFileWriteFn, qorFileWrite, data, 1, length, h);
    QOR_CALL(T, 1, qorFileCloseFn, qorFileClose, h);
}

static void yieldFor(int rounds) {
    for (int i = 0; i < rounds; ++i)
        QOR_CALL(T, 1, qorDeviceYieldFn, qorDeviceYield, 10);
}

static void clipboardRun(void) {
    void *cb[QOR_CLIPBOARD_MEMBER_COUNT];
    if (!lookUp("qorClipboard", cb, QOR_CLIPBOARD_MEMBER_COUNT)) {
        say("clipboard=unavailable\n");
        return;
    }
    char before[64] = "";
    const int32_t got = ((qorClipboardGetTextFn)cb[QOR_CLIPBOARD_MEMBER_GET_TEXT])(before, sizeof before);
    const int32_t refused = ((qorClipboardSetTextFn)cb[QOR_CLIPBOARD_MEMBER_SET_TEXT])("refused");
    const int32_t set = ((qorClipboardSetTextFn)cb[QOR_CLIPBOARD_MEMBER_SET_TEXT])("from the app");
    /* Smaller than the text just set, on purpose: "from the app" needs 13 bytes with its
       terminator, so the report shows what a read into too little room returns and leaves behind. */
    char after[8] = "";
    const int32_t cut = ((qorClipboardGetTextFn)cb[QOR_CLIPBOARD_MEMBER_GET_TEXT])(after, sizeof after);
    say("clipboard before=%d:%s refused=%d set=%d after=%d:%s\n", got, before, refused, set, cut, after);
}

static void mailRun(void) {
    void *mail[QOR_EMAIL_MEMBER_COUNT];
    if (!lookUp("qorEMail", mail, QOR_EMAIL_MEMBER_COUNT)) {
        say("mail=unavailable\n");
        return;
    }
    static const char note[] = "a note to attach";
    /* Written before the send because the second attachment names this file. It gets 16 bytes, as
       strlen leaves the terminator out. */
    writeFile("ram://note.txt", note, (int32_t)strlen(note), "wb");
    const char *to[] = {"ada@example.org", "bob@example.org"};
    const char *bcc[] = {"eve@example.org"};
    const qorEMailAttachment attachments[] = {{NULL, NULL, NULL, "rom://missing.txt"},
                                              {NULL, NULL, NULL, "ram://note.txt"}};
    /* Filled by position, and each array is followed by its length: two in to, none in the null
       list, one in bcc, two attachments. Change a count together with its array. */
    const qorEMailMessage message = {"Greetings", to, 2, NULL, 0, bcc, 1, "<p>Hello</p>", 1, attachments, 2};
    const uint8_t available = ((qorEMailIsAvailableFn)mail[QOR_EMAIL_MEMBER_IS_AVAILABLE])();
    const int32_t sent = ((qorEMailSendMailFn)mail[QOR_EMAIL_MEMBER_SEND_MAIL])(&message);
    const int32_t none = ((qorEMailSendMailFn)mail[QOR_EMAIL_MEMBER_SEND_MAIL])(NULL);
    say("mail available=%d sent=%d null=%d\n", available, sent, none);
}

/* The -100 stays in the report if the callback has not run by the time the line is formatted; the
   call counter tells the same. */
static int32_t g_picked = -100;
static int g_pickCalls;
static int32_t g_saved = -100;
static int g_saveCalls;

/* Copies the result out of the system data at once, so pickerRun can report it after its yields
   without keeping the pointer. */
static int32_t onPick(void *systemData, void *userData) {
    (void)userData;
    g_picked = *(const int32_t *)systemData;
    ++g_pickCalls;
    return 0;
}

static int32_t onSave(void *item, void *systemData, void *userData) {
    (void)item;
    (void)userData;
    g_saved = *(const int32_t *)systemData;
    ++g_saveCalls;
    return 0;
}

static void pickerRun(void) {
    void *p[QOR_IMAGE_PICKER_MEMBER_COUNT];
    if (!lookUp("qorImagePicker", p, QOR_IMAGE_PICKER_MEMBER_COUNT)) {
        say("picker=unavailable\n");
        return;
    }
    const int32_t answer = ((qorImagePickerPickFn)p[QOR_IMAGE_PICKER_MEMBER_PICK])(1, 2, 0, 0, 0, 0, onPick);
    /* Gives the callback time to run before its values and the result count are read. */
    yieldFor(3);
    const int32_t count = ((qorImagePickerGetResultCountFn)p[QOR_IMAGE_PICKER_MEMBER_GET_RESULT_COUNT])();
    say("picker pick=%d callback=%d calls=%d results=%d\n", answer, g_picked, g_pickCalls, count);
    for (int32_t i = 0; i < count; ++i) {
        const qorImagePickerItem *item = ((qorImagePickerGetResultFn)p[QOR_IMAGE_PICKER_MEMBER_GET_RESULT])(i);
        if (item == NULL)
            continue;
        /* Only a path is printed as a string. Other data is raw bytes with no promised terminator,
           so just its length is reported. */
        if (item->isPath)
            say("picker result %d type=%d path=%s length=%d\n", i, item->type, (const char *)item->data, item->length);
        else
            say("picker result %d type=%d bytes=%d\n", i, item->type, item->length);
    }
    /* Valid indexes end at count - 1, so this asks for one past the last. The error is fetched
       before any other picker call, so that it belongs to this one. */
    const void *past = ((qorImagePickerGetResultFn)p[QOR_IMAGE_PICKER_MEMBER_GET_RESULT])(count);
    const int32_t pastError = ((qorImagePickerGetErrorFn)p[QOR_IMAGE_PICKER_MEMBER_GET_ERROR])();
    static char path[] = "ram://note.txt";
    /* The length includes the terminator: 15 for the 14 characters of the path. The file comes
       from mailRun, which therefore runs before pickerRun. */
    qorImagePickerItem item = {2, path, (int32_t)sizeof path, 1};
    const int32_t saved = ((qorImagePickerSaveItemFn)p[QOR_IMAGE_PICKER_MEMBER_SAVE_ITEM])(&item, onSave);
    yieldFor(3);
    const int32_t cleared = ((qorImagePickerClearResultsFn)p[QOR_IMAGE_PICKER_MEMBER_CLEAR_RESULTS])();
    const int32_t left = ((qorImagePickerGetResultCountFn)p[QOR_IMAGE_PICKER_MEMBER_GET_RESULT_COUNT])();
    /* Made after the pick line was formatted, so a callback from this request would not alter the
       counts already reported. */
    const int32_t refused = ((qorImagePickerPickFn)p[QOR_IMAGE_PICKER_MEMBER_PICK])(7, 1, 0, 0, 0, 0, onPick);
    say("picker past=%s error=%d save=%d saved=%d calls=%d cleared=%d left=%d type7=%d\n", past ? "item" : "null",
        pastError, saved, g_saved, g_saveCalls, cleared, left, refused);
}

static void launchRun(void) {
    void *exec[QOR_OSEXEC_MEMBER_COUNT];
    void *ext[QOR_OSEXEC_MEMBER_COUNT];
    if (!lookUp("qorOSExec", exec, QOR_OSEXEC_MEMBER_COUNT) || !lookUp("qorExtOSExec", ext, QOR_OSEXEC_MEMBER_COUNT)) {
        say("launch=unavailable\n");
        return;
    }
    const qorOSExecExecuteFn execute = (qorOSExecExecuteFn)exec[QOR_OSEXEC_MEMBER_EXECUTE];
    const int32_t failed = execute("https://example.org/first", 0);
    const int32_t opened = ((qorOSExecExecuteFn)ext[QOR_OSEXEC_MEMBER_EXECUTE])("https://example.org/second?x=1", 0);
    const int32_t invalid = execute("not a uri", 0);
    const int32_t empty = execute("", 0);
    /* The last value compares the first member of both tables, showing whether the two names lead
       to the same function. */
    say("launch failed=%d opened=%d invalid=%d empty=%d same=%d\n", failed, opened, invalid, empty, exec[0] == ext[0]);
}

static void textRun(void) {
    void *t[QOR_OSREADSTRING_MEMBER_COUNT];
    if (!lookUp("qorOSReadString", t, QOR_OSREADSTRING_MEMBER_COUNT)) {
        say("text=unavailable\n");
        return;
    }
    const char *name =
        ((qorOSReadStringReadWithDefaultFn)t[QOR_OSREADSTRING_MEMBER_READ_WITH_DEFAULT])("Your name?", "Bob", 3);
    /* Formatted into the report before the next request, so the text does not depend on how long
       the returned string stays valid. A null must be replaced, since %s may not be given one. */
    say("text name=%s\n", name ? name : "(null)");
    const char *again = ((qorOSReadStringReadFn)t[QOR_OSREADSTRING_MEMBER_READ_2])("Again?", 0);
    say("text again=%s\n", again ? again : "(null)");
}

/* Called first with the function table, which it only stores, then with null to do the work. */
const char *_TzAppEntry(const void *argument) {
    if (argument != NULL) {
        T = (const qorPlatformFunctionTable *)argument;
        return NULL;
    }
    clipboardRun();
    mailRun();
    pickerRun();
    launchRun();
    textRun();
    /* Must come before the URL with the exit flag, because nothing after that call is certain to
       run. */
    writeFile("ram://services.txt", g_report, (int32_t)g_used, "wb");
    void *exec[QOR_OSEXEC_MEMBER_COUNT];
    if (lookUp("qorOSExec", exec, QOR_OSEXEC_MEMBER_COUNT)) {
        ((qorOSExecExecuteFn)exec[QOR_OSEXEC_MEMBER_EXECUTE])("https://example.org/bye", 1);
        static const char returned[] = "the exit returned\n";
        writeFile("ram://services.txt", returned, (int32_t)strlen(returned), "ab");
    }
    return NULL;
}
