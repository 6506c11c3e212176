// Read-ahead with a writer on another thread: the two take turns, the reader reading the file piece by piece
// through its handle and the writer overwriting, through a handle of its own, the piece the reader reads next,
// so every piece after the first lies in what the reader's handle read ahead before it was written. Each piece
// read must be the new one.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/win32/files.h"
#include "tests/platform/win32/win32_test_dir.h"

namespace {

using qor::win32::test::TempDir;

constexpr size_t kPiece = 100;
constexpr size_t kPieces = 1500;

char oldByte(size_t i) { return static_cast<char>('a' + i % 23); }
char newByte(size_t i) { return static_cast<char>('A' + i % 19); }

// Waits until the turn counter reaches `turn`; false when the other side failed.
bool awaitTurn(const std::atomic<size_t> &turns, size_t turn, const std::atomic<bool> &failed) {
    while (turns.load(std::memory_order_acquire) < turn)
        if (failed.load())
            return false;
        else
            std::this_thread::yield();
    return true;
}

TEST(ReadAheadConcurrency, APieceWrittenByAnotherThreadIsReadNew) {
    TempDir dir;
    std::string old(kPiece * kPieces, '\0');
    for (size_t i = 0; i < old.size(); ++i)
        old[i] = oldByte(i);
    dir.write("data.bin", old);
    const std::u16string path = dir.wide("data.bin");
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;

    // Turn 2k: the reader reads piece k; turn 2k + 1: the writer writes piece k + 1.
    std::atomic<size_t> turns{0};
    std::atomic<bool> failed{false};
    std::thread writer([&] {
        HANDLE h = CreateFile2(path.c_str(), GENERIC_WRITE, share, OPEN_EXISTING, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            failed = true;
            return;
        }
        std::string piece(kPiece, '\0');
        for (size_t k = 0; k + 1 < kPieces; ++k) {
            if (!awaitTurn(turns, 2 * k + 1, failed))
                break;
            const size_t at = (k + 1) * kPiece;
            for (size_t i = 0; i < kPiece; ++i)
                piece[i] = newByte(at + i);
            LARGE_INTEGER to;
            to.QuadPart = static_cast<LONGLONG>(at);
            DWORD n = 0;
            if (!SetFilePointerEx(h, to, nullptr, FILE_BEGIN) || !WriteFile(h, piece.data(), kPiece, &n, nullptr) ||
                n != kPiece)
                failed = true;
            turns.store(2 * k + 2, std::memory_order_release);
        }
        CloseHandle(h);
    });
    size_t stale = 0;
    std::thread reader([&] {
        HANDLE h = CreateFile2(path.c_str(), GENERIC_READ, share, OPEN_EXISTING, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            failed = true;
            return;
        }
        std::string piece(kPiece, '\0');
        for (size_t k = 0; k < kPieces; ++k) {
            if (!awaitTurn(turns, 2 * k, failed))
                break;
            DWORD n = 0;
            if (!ReadFile(h, piece.data(), kPiece, &n, nullptr) || n != kPiece) {
                failed = true;
                break;
            }
            for (size_t i = 0; i < kPiece; ++i) {
                const size_t offset = k * kPiece + i;
                if (piece[i] != (k == 0 ? oldByte(offset) : newByte(offset)))
                    ++stale;
            }
            turns.store(2 * k + 1, std::memory_order_release);
        }
        CloseHandle(h);
    });
    writer.join();
    reader.join();
    EXPECT_FALSE(failed.load());
    EXPECT_EQ(stale, 0u) << "bytes read as they were before the other thread wrote them";
}

} // namespace
