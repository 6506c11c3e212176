/* Works on files through links of the local folder and the package, and reports in ram://links.txt what
 * each operation answered: reads, an append, a deletion, a folder made, a rename into a linked folder, an
 * existence check and a listing, each once through a link that leads out of its drive ("out") and once
 * through one that stays inside ("in"). */
#include <stdio.h>
#include <string.h>

#include "qor/call.h"
#include "qor/entries.h"

#include "app_support.h"

const unsigned char _TzAppVersionMajor = 4;
const unsigned char _TzAppVersionMinor = 39;

/* QOR_CALL is given the function type to call an entry through, so each of these must match its
   entry's parameters and result. */
typedef int32_t (*linksMakeDirectoryFn)(const char *path);
typedef int32_t (*linksRenameFn)(const char *source, const char *destination);
typedef void *(*linksListDirectoryFn)(const char *path);
typedef int32_t (*linksListNextFn)(void *listing, char *output, int32_t size);
typedef int32_t (*linksListCloseFn)(void *listing);

/* Static, so it starts zeroed and the first strlen in add finds an empty string. */
static char report[4096];

/* Appends one "name=value" line at the current end of the report, so lines stand in call order. A
   line that does not fit is cut at the buffer's end. */
static void add(const char *name, const char *value) {
    size_t used = strlen(report);
    snprintf(report + used, sizeof report - used, "%s=%s\n", name, value);
}

/* Sixteen bytes hold any 32-bit value: the longest, -2147483648, takes 11 characters and a NUL. */
static void addNumber(const char *name, int value) {
    char text[16];
    snprintf(text, sizeof text, "%d", value);
    add(name, text);
}

/* Reports up to 63 bytes of the file's text. The initial "-" survives only when the open fails; a
   file that opens but yields nothing gives an empty value. */
static void readFile(const char *name, const char *path) {
    char text[64] = "-";
    int32_t h = QOR_CALL(T, 1, qorFileOpenFn, qorFileOpen, path, "rb");
    if (h != 0) {
        int32_t n = QOR_CALL(T, 1, qorFileReadFn, qorFileRead, text, 1, (int32_t)sizeof text - 1, h);
        text[n > 0 ? n : 0] = '\0';
        QOR_CALL(T, 1, qorFileCloseFn, qorFileClose, h);
    }
    add(name, text);
}

/* Reports -1 when the open fails, otherwise what the write of the single byte returned. */
static void append(const char *name, const char *path) {
    int32_t h = QOR_CALL(T, 1, qorFileOpenFn, qorFileOpen, path, "ab");
    int32_t n = -1;
    if (h != 0) {
        n = QOR_CALL(T, 1, qorFileWriteFn, qorFileWrite, "+", 1, 1, h);
        QOR_CALL(T, 1, qorFileCloseFn, qorFileClose, h);
    }
    addNumber(name, n);
}

/* A listing that cannot be opened reports "-", while one without entries reports an empty value. */
static void list(const char *name, const char *path) {
    char names[256] = "";
    void *listing = QOR_CALL(T, 1, linksListDirectoryFn, qorFileListDirectory, path);
    if (listing == NULL) {
        add(name, "-");
        return;
    }
    char entry[64];
    /* Zero means an entry was delivered; any other result ends the loop. */
    while (QOR_CALL(T, 1, linksListNextFn, qorFileListNext, listing, entry, (int32_t)sizeof entry) == 0) {
        strncat(names, entry, sizeof names - strlen(names) - 2);
        strcat(names, ";");
    }
    QOR_CALL(T, 1, linksListCloseFn, qorFileListClose, listing);
    add(name, names);
}

/* The order matters: the reads come before the appends, so they show the files' text without the
   added "+". */
static void runMain(void) {
    readFile("read-out", "ram://out/secret.txt");
    readFile("read-in", "ram://in/file.txt");
    readFile("read-package-out", "rom://out/secret.txt");
    readFile("read-package-in", "rom://in/p.txt");
    append("append-out", "ram://out/secret.txt");
    append("append-in", "ram://in/file.txt");
    addNumber("delete-out", QOR_CALL(T, 1, qorFileDeleteFn, qorFileDelete, "ram://out/victim.txt"));
    addNumber("delete-in", QOR_CALL(T, 1, qorFileDeleteFn, qorFileDelete, "ram://in/gone.txt"));
    addNumber("mkdir-out", QOR_CALL(T, 1, linksMakeDirectoryFn, qorFileMakeDirectory, "ram://out/made"));
    addNumber("mkdir-in", QOR_CALL(T, 1, linksMakeDirectoryFn, qorFileMakeDirectory, "ram://in/made"));
    /* Each rename has its own source file, so the first one's outcome cannot affect the second. */
    addNumber("rename-out", QOR_CALL(T, 1, linksRenameFn, qorFileRename, "ram://a.txt", "ram://out/a.txt"));
    addNumber("rename-in", QOR_CALL(T, 1, linksRenameFn, qorFileRename, "ram://b.txt", "ram://in/b.txt"));
    addNumber("exists-out", QOR_CALL(T, 1, qorFileCheckExistsFn, qorFileCheckExists, "ram://out/secret.txt"));
    addNumber("exists-in", QOR_CALL(T, 1, qorFileCheckExistsFn, qorFileCheckExists, "ram://in/file.txt"));
    /* Listed last, so the names reflect the deletions, new folders and renames above. */
    list("list-out", "ram://out");
    list("list-in", "ram://in");
    writeTextFile("ram://links.txt", report, (int32_t)strlen(report));
}

const char *_TzAppEntry(const void *argument) { return appEntry(argument, runMain); }
