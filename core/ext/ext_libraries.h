#pragma once
// Extension libraries of the package and the qorLibrary extension: libraries load only from inside the
// package folder, through LoadPackagedLibrary.

#include <cstdint>

constexpr int32_t kLibraryMemberCount = 8;
// The same four functions twice: load, unload, error string, symbol lookup.
extern void *const qorLibraryMembers[kLibraryMemberCount];

// The part of a listed name that marks an extension library, and the part that rules it out (both matched
// case-sensitively, anywhere in the name).
inline constexpr char kExtLibraryMarker[] = "Extension.dll";
inline constexpr char kExtLibraryManifest[] = ".manifest";
constexpr int32_t kExtLibraryPathSize = 256;

// The library's handle, or null. A bare name (its file-name part) is tried first, then the native path the
// whole name maps to for reading; either way only files inside the package folder load.
void *qorLibraryLoad(const char *name);
// 0 success, 1 failure. The API lock is released around the unload when the caller holds it, so that the
// library's finalisers can run while other threads use the platform.
int32_t qorLibraryUnload(void *handle);
const char *qorLibraryGetErrorString();
void *qorLibraryGetProcAddress(void *handle, const char *symbol);

// Whether a listed file name is an extension library's.
bool extIsLibraryName(const char *name);
// Loads every extension library in the process's folder (the package).
void extScanDlls();
// Loads one library, runs its main entry and lets it register its tables.
void extLoadDll(const char *path);
// The start-up's step: the scan, while the extensions module runs. Always 0.
int32_t extLoadLibrariesOfPackage();

// Where an extension library's error text goes: the debug device's error display (mode 0) unless a test
// puts its own function there; null restores the display.
using ExtErrorShow = int32_t (*)(int32_t type, const char *text);
void extSetErrorShow(ExtErrorShow show);
