/*
 * Runs a heap whose chunks carry their sizes in headers, inside a fixed region and, where growth
 * is allowed, extra blocks from the system. Small freed chunks wait unmerged on fast lists; others
 * merge with free neighbours and go to an unsorted list, which later allocations sort into bins.
 * An allocation tries exact lists, then bins, then the front of top, and last heapMoreCore. The
 * state is zeroed by Init and set up on first use, with maxFast == 0 meaning not yet. No lock is
 * taken, so calls on one heap must not overlap.
 */
#include "core/memory/memory_heap_engine.h"

#include <cstring>

#include "core/memory/memory_system_alloc.h"

namespace qor {

namespace {

char *const kMoreCoreFailure = kHeapMoreCoreFailure;

// ---- chunk access
inline char *chunkBytes(HeapChunk *p) { return reinterpret_cast<char *>(p); }
inline HeapChunk *chunkAt(void *base, size_t offset) {
    return reinterpret_cast<HeapChunk *>(static_cast<char *>(base) + offset);
}
// The low bits of the size field hold flags, so they have to be masked off before any address
// arithmetic.
inline size_t chunkSize(const HeapChunk *p) { return p->size & ~kChunkSizeBits; }
inline void *chunkToMem(HeapChunk *p) { return chunkBytes(p) + kHeapHeaderBytes; }
inline HeapChunk *memToChunk(void *mem) {
    return reinterpret_cast<HeapChunk *>(static_cast<char *>(mem) - kHeapHeaderBytes);
}
// The offset comes from p->prevSize, which is meaningful only while prevInUse(p) is false.
inline HeapChunk *chunkBefore(HeapChunk *p, size_t offset) {
    return reinterpret_cast<HeapChunk *>(chunkBytes(p) - offset);
}
// Describes the chunk before p. Whether p itself is in use is recorded in the chunk after it,
// which inUseAt(p, size) reads.
inline bool prevInUse(const HeapChunk *p) { return (p->size & kChunkPrevInUse) != 0; }
inline bool isMapped(const HeapChunk *p) { return (p->size & kChunkMapped) != 0; }
inline bool inUseAt(HeapChunk *p, size_t offset) { return (chunkAt(p, offset)->size & kChunkPrevInUse) != 0; }
inline void setInUseAt(HeapChunk *p, size_t offset) { chunkAt(p, offset)->size |= kChunkPrevInUse; }
inline void clearInUseAt(HeapChunk *p, size_t offset) { chunkAt(p, offset)->size &= ~kChunkPrevInUse; }
inline void setHead(HeapChunk *p, size_t value) { p->size = value; }
// Unlike setHead, keeps the flag bits, so that resizing a chunk does not lose whether its
// predecessor is free.
inline void setHeadSize(HeapChunk *p, size_t size) { p->size = (p->size & kChunkSizeBits) | size; }
// Written for free chunks, so that freeing the chunk behind one can step back to its start.
inline void setFoot(HeapChunk *p, size_t size) { chunkAt(p, size)->prevSize = size; }

inline bool inSmallRange(size_t size) { return size < kHeapMinLargeSize; }
inline size_t smallBinIndex(size_t size) { return size / kHeapSmallBinWidth; }

// x must not be zero, for which the builtin is undefined; largeBinIndex returns before that case.
inline int highBit(size_t x) { return 63 - __builtin_clzll(static_cast<unsigned long long>(x)); }

size_t largeBinIndex(size_t size) {
    // Each power of two is divided into four bins by the two bits below the highest one. For 1280,
    // x = 5 and m = 2, and 1280 >> 8 = 5 has low bits 1, so the offset past the small bins is 8 +
    // 1 = 9. For 1024 it is 8.
    size_t x = size >> 8;
    if (x == 0)
        return 0;
    // From 0x10000 << 8, which is 16 MiB, upwards all sizes share the last bin.
    if (x >= 0x10000)
        return kHeapBinCount - 1;
    int m = highBit(x);
    return kHeapSmallBinCount + (static_cast<size_t>(m) << 2) + ((size >> (m + 6)) & 3);
}

inline size_t binIndexFor(size_t size) { return inSmallRange(size) ? smallBinIndex(size) : largeBinIndex(size); }

inline HeapChunk *binAt(HeapEngineState *s, size_t i) { return &s->bins[i]; }
inline HeapChunk *unsortedBin(HeapEngineState *s) { return &s->bins[0]; }

// Bits are set when a chunk is binned and stay set when the bin empties, so a set bit is a hint
// while a clear one means empty.
inline void markBin(HeapEngineState *s, size_t i) {
    s->binMap[i / kHeapBinsPerMapWord] |= 1u << (i % kHeapBinsPerMapWord);
}

inline bool haveFastChunks(const HeapEngineState *s) { return (s->flags & kHeapFlagFastChunks) != 0; }
inline bool contiguous(const HeapEngineState *s) { return (s->growth & kHeapGrowContiguous) != 0; }

// Works on the doubly linked bins only; fast chunks have no maintained bk. The links inside p and
// the bin map are left as they were.
inline void unlinkChunk(HeapChunk *p) {
    HeapChunk *fd = p->fd;
    HeapChunk *bk = p->bk;
    fd->bk = bk;
    bk->fd = fd;
}

// Puts p at the front of the unsorted bin.
inline void toUnsorted(HeapEngineState *s, HeapChunk *p) {
    HeapChunk *bin = unsortedBin(s);
    HeapChunk *first = bin->fd;
    p->bk = bin;
    p->fd = first;
    first->bk = p;
    bin->fd = p;
}

// Does not touch the fast lists, the bin map or the byte counters, so it depends on the memory
// having been zeroed beforehand.
void initState(HeapEngineState *s) {
    for (size_t i = 0; i < kHeapBinCount; ++i) {
        // An empty bin points at itself, which lets the list operations do without null checks.
        s->bins[i].fd = &s->bins[i];
        s->bins[i].bk = &s->bins[i];
        s->bins[i].prevSize = 0;
        s->bins[i].size = 0;
    }
    s->growth |= kHeapGrowContiguous;
    s->maxFast = heapRequestToChunk(kHeapDefaultFastRequest);
    s->flags = 0;
    s->trimThreshold = kHeapDefaultThreshold;
    s->mmapThreshold = kHeapDefaultThreshold;
    s->topPad = 0;
    s->mappedLimit = 0;
    s->pageSize = kHeapPageSizeField;
    s->initialTop.prevSize = 0;
    s->initialTop.size = 0;
    // With a zero-sized top the first splitTop simply fails and the request goes on to
    // systemAllocate, so top is never null.
    s->top = &s->initialTop;
}

inline void ensureInit(HeapEngineState *s) {
    if (s->maxFast == 0)
        initState(s);
}

// Merges every fast chunk with its free neighbours and moves the results to the unsorted bin (or top).
void consolidate(HeapEngineState *s) {
    // Every fast list is about to be emptied, so the flag can go first.
    s->flags &= ~kHeapFlagFastChunks;
    for (size_t i = 0; i < kHeapFastBinCount; ++i) {
        HeapChunk *p = s->fastBins[i];
        s->fastBins[i] = nullptr;
        while (p != nullptr) {
            // Read before toUnsorted overwrites fd with a bin link.
            HeapChunk *following = p->fd;
            size_t size = chunkSize(p);
            if (!prevInUse(p)) {
                size_t prev = p->prevSize;
                p = chunkBefore(p, prev);
                size += prev;
                unlinkChunk(p);
            }
            HeapChunk *next = chunkAt(p, size);
            if (next != s->top) {
                size_t nextSize = chunkSize(next);
                bool nextInUse = inUseAt(next, nextSize);
                if (!nextInUse) {
                    size += nextSize;
                    unlinkChunk(next);
                } else {
                    // While on a fast list the chunk was still marked in use here, which kept its
                    // neighbours from merging with it. Now that it is an ordinary free chunk, the
                    // mark must go.
                    clearInUseAt(next, 0);
                }
                // The predecessor is in use by now, because a free one would have been merged
                // above.
                setHead(p, size | kChunkPrevInUse);
                setFoot(p, size);
                toUnsorted(s, p);
            } else {
                size += chunkSize(next);
                setHead(p, size | kChunkPrevInUse);
                s->top = p;
            }
            p = following;
        }
    }
}

void freeChunk(HeapEngineState *s, HeapChunk *p, bool allowConsolidation);

// A chunk of nb bytes cut from the front of top, when top keeps at least a minimum chunk; null otherwise.
void *splitTop(HeapEngineState *s, size_t nb) {
    HeapChunk *p = s->top;
    size_t size = chunkSize(p);
    // Top must stay a valid chunk after the cut. If the minimum chunk is 32, a top of 128 can give
    // 96 but not 112.
    if (size < nb + kHeapMinChunk)
        return nullptr;
    HeapChunk *remainder = chunkAt(p, nb);
    s->top = remainder;
    setHead(p, nb | kChunkPrevInUse);
    setHead(remainder, (size - nb) | kChunkPrevInUse);
    return chunkToMem(p);
}

void updatePeaks(HeapEngineState *s) {
    if (s->obtained > s->peakObtained)
        s->peakObtained = s->obtained;
    size_t total = s->obtained + s->mappedBytes;
    if (total > s->peakTotal)
        s->peakTotal = total;
}

// Gets more space for top from heapMoreCore and carves nb bytes from it.
void *systemAllocate(HeapEngineState *s, size_t nb) {
    // The cast holds only while state is the first member of GeneralHeap, so that member must not
    // be moved.
    GeneralHeap *heap = reinterpret_cast<GeneralHeap *>(s);
    HeapChunk *oldTop = s->top;
    size_t oldSize = chunkSize(oldTop);
    char *oldEnd = chunkBytes(oldTop) + oldSize;

    // The extra minimum chunk lets splitTop succeed afterwards. A contiguous heap already has the
    // old top, so only the difference is requested: for nb = 96, an old top of 48, no pad and a
    // minimum of 32, that is 128 - 48 = 80. The subtraction cannot wrap, because splitTop has just
    // found the old top smaller than nb plus the minimum.
    size_t size = nb + s->topPad + kHeapMinChunk;
    if (contiguous(s))
        size -= oldSize;

    char *brk = heapMoreCore(heap, size);
    if (brk == kMoreCoreFailure)
        return nullptr;

    s->obtained += size;
    // The new space directly follows the old top, so top just grows. The size test excludes the
    // placeholder top, whose end lies inside the state.
    if (brk == oldEnd && oldSize != 0) {
        setHead(oldTop, (size + oldSize) | kChunkPrevInUse);
    } else {
        char *secondEnd = kMoreCoreFailure;
        size_t correction = 0;
        // Space below the old top means the source does not grow upwards in one piece. The flag is
        // then dropped, and the test below is made afresh to see that change.
        if (contiguous(s)) {
            if (oldSize != 0 && brk < oldEnd)
                s->growth &= ~kHeapGrowContiguous;
        }
        if (contiguous(s)) {
            // Count a foreign gap as obtained; align the new space; ask for what the old top would have given.
            if (oldSize != 0)
                s->obtained += static_cast<size_t>(brk - oldEnd);
            size_t misalign = reinterpret_cast<uintptr_t>(brk + kHeapHeaderBytes) & kHeapAlignMask;
            if (misalign != 0) {
                correction = kHeapAlignment - misalign;
                brk += correction;
            }
            // The first request left out the old top's bytes, which are of no use now that the new
            // space does not touch it, so they are requested again.
            correction += oldSize;
            secondEnd = heapMoreCore(heap, correction);
            if (secondEnd == kMoreCoreFailure) {
                correction = 0;
                // Without the extra piece, top has to end where the source stands now; a zero
                // increment only asks for that position.
                secondEnd = heapMoreCore(heap, 0);
            } else if (secondEnd < brk) {
                secondEnd = brk + size;
                correction = 0;
                s->growth &= ~kHeapGrowContiguous;
            }
        } else {
            // The space source must hand out aligned space here; whatever it gave beyond the request
            // (a whole extra chunk) becomes top and counts as obtained.
            secondEnd = heapMoreCore(heap, 0);
            if (secondEnd != kMoreCoreFailure)
                s->obtained += static_cast<size_t>(secondEnd - brk) - size;
        }
        if (secondEnd != kMoreCoreFailure) {
            s->top = reinterpret_cast<HeapChunk *>(brk);
            // secondEnd is where the second piece begins, so the correction is added to reach the
            // true end of top.
            setHead(s->top, static_cast<size_t>(secondEnd - brk + correction) | kChunkPrevInUse);
            s->obtained += correction;
            if (oldSize != 0) {
                // Keep the old top from ever merging with space we do not own: shrink it and close it with
                // two fence words, then free what is left of it.
                size_t kept = (oldSize - 3 * kHeapSizeWord) & ~kHeapAlignMask;
                // kept may be zero: with 8-byte words and 16-byte alignment, an old top of 32
                // gives (32 - 24) & ~15 = 0, and the first fence then overwrites this header.
                setHead(oldTop, kept | kChunkPrevInUse);
                chunkAt(oldTop, kept)->size = kHeapSizeWord | kChunkPrevInUse;
                // The in-use bit in the second fence makes the first one look in use, so nothing
                // merges across it.
                chunkAt(oldTop, kept + kHeapSizeWord)->size = kHeapSizeWord | kChunkPrevInUse;
                // Fences and the new top must be in place by now, since freeChunk reads the
                // following header and compares it with top. Consolidation is turned off because
                // an allocation is still under way.
                if (kept >= kHeapMinChunk)
                    freeChunk(s, oldTop, false);
            }
        }
    }
    updatePeaks(s);

    return splitTop(s, nb);
}

// nb is a full chunk size, already rounded by heapRequestToChunk, not the caller's byte count.
void *mallocChunk(HeapEngineState *s, size_t nb) {
    if (nb <= s->maxFast) {
        size_t fi = heapFastBinIndex(nb);
        HeapChunk *victim = s->fastBins[fi];
        if (victim != nullptr) {
            // The header needs no change: the chunk kept its size and was marked in use all the
            // while.
            s->fastBins[fi] = victim->fd;
            return chunkToMem(victim);
        }
    }

    size_t idx;
    if (inSmallRange(nb)) {
        idx = smallBinIndex(nb);
        HeapChunk *bin = binAt(s, idx);
        // Every chunk in a small bin has the same size, so the last one fits exactly. Taking from
        // the back reuses the oldest first.
        HeapChunk *victim = bin->bk;
        if (victim != bin) {
            HeapChunk *bck = victim->bk;
            setInUseAt(victim, nb);
            bin->bk = bck;
            bck->fd = bin;
            return chunkToMem(victim);
        }
    } else {
        idx = largeBinIndex(nb);
        // Merges small leftovers before a large search, so that they can serve it instead of
        // staying fragmented.
        if (haveFastChunks(s))
            consolidate(s);
    }

    for (;;) {
        // Sort the unsorted chunks into bins, taking an exact fit (or a split last remainder) on the way.
        HeapChunk *unsorted = unsortedBin(s);
        HeapChunk *victim;
        while ((victim = unsorted->bk) != unsorted) {
            HeapChunk *bck = victim->bk;
            size_t size = chunkSize(victim);

            // lastRemainder is compared but never dereferenced, so it may be out of date.
            // Requiring it to be the only unsorted chunk lets a run of small requests be cut from
            // one piece, side by side.
            if (inSmallRange(nb) && bck == unsorted && victim == s->lastRemainder && size > nb + kHeapMinChunk) {
                size_t rest = size - nb;
                HeapChunk *remainder = chunkAt(victim, nb);
                // The list held just this chunk, so both ends can be set directly.
                unsorted->bk = unsorted->fd = remainder;
                s->lastRemainder = remainder;
                remainder->bk = remainder->fd = unsorted;
                setHead(victim, nb | kChunkPrevInUse);
                setHead(remainder, rest | kChunkPrevInUse);
                setFoot(remainder, rest);
                return chunkToMem(victim);
            }

            unsorted->bk = bck;
            bck->fd = unsorted;

            // Taken even if the chunk would belong in a bin, so after this loop no unsorted chunk
            // of exactly nb is left over.
            if (size == nb) {
                setInUseAt(victim, size);
                return chunkToMem(victim);
            }

            size_t vi;
            HeapChunk *fwd;
            if (inSmallRange(size)) {
                vi = smallBinIndex(size);
                bck = binAt(s, vi);
                fwd = bck->fd;
            } else {
                vi = largeBinIndex(size);
                bck = binAt(s, vi);
                fwd = bck->fd;
                if (fwd != bck) {
                    // Large bins are kept in decreasing size order from the front.
                    if (size < chunkSize(bck->bk)) {
                        // Smaller than everything in the bin, so it goes to the back without a
                        // scan.
                        fwd = bck;
                        bck = bck->bk;
                    } else {
                        // Needs no end test, because the smallest chunk is known not to exceed
                        // size. With 1264, 1152 and 1040 in the bin, a new 1152 stops at the old
                        // one and is placed before it.
                        while (size < chunkSize(fwd))
                            fwd = fwd->fd;
                        bck = fwd->bk;
                    }
                }
            }
            markBin(s, vi);
            victim->bk = bck;
            victim->fd = fwd;
            fwd->bk = victim;
            bck->fd = victim;
        }

        // A large request: best fit in its own bin, scanning from the smallest; skipped when the bin's largest
        // chunk (its first) is too small, since then no chunk of the bin fits.
        if (!inSmallRange(nb) && binAt(s, idx)->fd != binAt(s, idx) && chunkSize(binAt(s, idx)->fd) >= nb) {
            HeapChunk *bin = binAt(s, idx);
            for (victim = bin->bk; victim != bin; victim = victim->bk) {
                size_t size = chunkSize(victim);
                if (size >= nb) {
                    size_t rest = size - nb;
                    unlinkChunk(victim);
                    // A rest below the minimum could not hold a free chunk's links, so the caller
                    // gets the whole chunk.
                    if (rest < kHeapMinChunk) {
                        setInUseAt(victim, size);
                    } else {
                        HeapChunk *remainder = chunkAt(victim, nb);
                        toUnsorted(s, remainder);
                        setHead(victim, nb | kChunkPrevInUse);
                        setHead(remainder, rest | kChunkPrevInUse);
                        // The chunk behind already has its in-use bit clear, since victim was
                        // free, so only the size stored there needs updating.
                        setFoot(remainder, rest);
                    }
                    return chunkToMem(victim);
                }
            }
        }

        // The smallest chunk of the next non-empty bin, found through the bin map: the lowest set bit at or
        // above the next index, word by word.
        size_t i = idx + 1;
        // Every chunk in a higher bin is larger than nb, so the first non-empty one will do and
        // size - nb cannot wrap.
        while (i < kHeapBinCount) {
            size_t word = i / kHeapBinsPerMapWord;
            uint32_t bit = 1u << (i % kHeapBinsPerMapWord);
            uint32_t map = s->binMap[word];
            // Drops the bins below i. With 32 bins per word and i = 37, bit is 1 << 5; if bits 3
            // and 9 are set, only 9 survives and i becomes 41.
            uint32_t above = map & ~(bit - 1);
            if (above == 0) {
                i = (word + 1) * kHeapBinsPerMapWord;
                continue;
            }
            i = word * kHeapBinsPerMapWord + static_cast<size_t>(__builtin_ctz(above));
            bit = 1u << (i % kHeapBinsPerMapWord);
            HeapChunk *bin = binAt(s, i);
            victim = bin->bk;
            if (victim == bin) {
                // A stale bit: the bin emptied since it was marked.
                s->binMap[word] = map & ~bit;
                ++i;
                continue;
            }
            size_t size = chunkSize(victim);
            size_t rest = size - nb;
            unlinkChunk(victim);
            if (rest < kHeapMinChunk) {
                setInUseAt(victim, size);
            } else {
                HeapChunk *remainder = chunkAt(victim, nb);
                toUnsorted(s, remainder);
                // Recorded for small requests only, to feed the shortcut in the unsorted loop.
                if (inSmallRange(nb))
                    s->lastRemainder = remainder;
                setHead(victim, nb | kChunkPrevInUse);
                setHead(remainder, rest | kChunkPrevInUse);
                setFoot(remainder, rest);
            }
            return chunkToMem(victim);
        }

        // Top.
        if (void *mem = splitTop(s, nb))
            return mem;
        // Merging may yield a chunk that fits, so the search runs once more. It cannot repeat
        // endlessly, because consolidate clears the flag tested here.
        if (haveFastChunks(s)) {
            consolidate(s);
            idx = binIndexFor(nb);
            continue;
        }
        return systemAllocate(s, nb);
    }
}

// p must be a chunk currently marked in use. Callers in the middle of an allocation pass false, so
// that a large merged result does not set off a consolidation of the fast lists.
void freeChunk(HeapEngineState *s, HeapChunk *p, bool allowConsolidation) {
    size_t size = chunkSize(p);
    if (size <= s->maxFast) {
        s->flags |= kHeapFlagAnyChunks | kHeapFlagFastChunks;
        size_t fi = heapFastBinIndex(size);
        // The following chunk's in-use bit is deliberately not cleared, which defers all merging
        // to consolidate.
        p->fd = s->fastBins[fi];
        s->fastBins[fi] = p;
        return;
    }
    if (isMapped(p))
        return; // nothing is ever mapped; a chunk claiming so is left alone

    s->flags |= kHeapFlagAnyChunks;
    // Found before the backward merge, which moves p and enlarges size.
    HeapChunk *next = chunkAt(p, size);
    size_t nextSize = chunkSize(next);

    if (!prevInUse(p)) {
        size_t prev = p->prevSize;
        size += prev;
        p = chunkBefore(p, prev);
        unlinkChunk(p);
    }
    if (next != s->top) {
        bool nextInUse = inUseAt(next, nextSize);
        if (!nextInUse) {
            unlinkChunk(next);
            size += nextSize;
        } else {
            clearInUseAt(next, 0);
        }
        toUnsorted(s, p);
        // No two ordinary free chunks ever touch, so after merging the predecessor is certain to
        // be in use.
        setHead(p, size | kChunkPrevInUse);
        setFoot(p, size);
    } else {
        // Free space next to top joins it and goes on no list.
        size += nextSize;
        setHead(p, size | kChunkPrevInUse);
        s->top = p;
    }
    // No trimming: the top chunk is never given back.
    if (allowConsolidation && size >= kHeapFastConsolidationThreshold && haveFastChunks(s))
        consolidate(s);
}

} // namespace

size_t heapBinIndex(size_t chunkSize) { return binIndexFor(chunkSize); }
// One bin per 16 bytes, starting at 32: 32 gives 0 and 48 gives 1. A size under 32 would wrap to a
// huge index.
size_t heapFastBinIndex(size_t chunkSize) { return (chunkSize >> 4) - 2; }

// Reads the header in front of the address, so it must be a non-null block from this engine. The
// result can exceed the size requested, because of rounding and unsplit rests.
size_t heapEngineUsableSize(const void *address) {
    HeapChunk *p = memToChunk(const_cast<void *>(address));
    return chunkSize(p) - kHeapChunkOverhead;
}

void *heapEngineMalloc(HeapEngineState *state, size_t size) {
    ensureInit(state);
    // Checked before rounding, so heapRequestToChunk never receives a size at or beyond the limit.
    if (size >= kHeapRequestLimit)
        return nullptr;
    return mallocChunk(state, heapRequestToChunk(size));
}

void heapEngineFree(HeapEngineState *state, void *address) {
    if (address == nullptr)
        return;
    ensureInit(state);
    freeChunk(state, memToChunk(address), true);
}

// Tries to grow in place into top or a free neighbour before it moves the data. A null result
// leaves the old block valid and unchanged. Size zero has no special case and does not free the
// block.
void *heapEngineRealloc(HeapEngineState *state, void *address, size_t size) {
    if (address == nullptr)
        return heapEngineMalloc(state, size);
    ensureInit(state);
    if (size >= kHeapRequestLimit)
        return nullptr;
    size_t nb = heapRequestToChunk(size);
    HeapChunk *oldp = memToChunk(address);
    if (isMapped(oldp))
        return nullptr;
    size_t oldSize = chunkSize(oldp);
    HeapChunk *newp = oldp;
    size_t newSize = oldSize;

    if (oldSize < nb) {
        HeapChunk *next = chunkAt(oldp, oldSize);
        if (next == state->top) {
            size_t topSize = chunkSize(next);
            // As in splitTop, top must keep at least a minimum chunk.
            if (oldSize + topSize >= nb + kHeapMinChunk) {
                setHeadSize(oldp, nb);
                state->top = chunkAt(oldp, nb);
                setHead(state->top, (oldSize + topSize - nb) | kChunkPrevInUse);
                return address;
            }
        } else {
            size_t nextSize = chunkSize(next);
            // Merged only when the sum suffices, so a failure further on finds the neighbour still
            // on its list.
            if (!inUseAt(next, nextSize) && oldSize + nextSize >= nb) {
                newSize += nextSize;
                unlinkChunk(next);
            }
        }
        if (newSize < nb) {
            void *mem = mallocChunk(state, nb);
            if (mem == nullptr)
                return nullptr;
            HeapChunk *fresh = memToChunk(mem);
            // This also happens when our neighbour was top and systemAllocate extended it: the new
            // chunk then starts where the old top did.
            if (fresh == chunkAt(oldp, oldSize)) {
                // The chunk right after ours came back (it was a fast chunk): absorb it in place.
                newSize += chunkSize(fresh);
                newp = oldp;
            } else {
                // Only the old usable bytes are copied; they fit, because this point is reached
                // only when growing.
                std::memcpy(mem, address, oldSize - kHeapChunkOverhead);
                freeChunk(state, oldp, true);
                return mem;
            }
        }
    }

    size_t rest = newSize - nb;
    if (rest < kHeapMinChunk) {
        setHeadSize(newp, newSize);
        setInUseAt(newp, newSize);
    } else {
        HeapChunk *remainder = chunkAt(newp, nb);
        setHeadSize(newp, nb);
        setHead(remainder, rest | kChunkPrevInUse);
        // The rest has to look like an allocated chunk before it is freed. If it goes to a fast
        // list, this bit stays set.
        setInUseAt(remainder, rest);
        freeChunk(state, remainder, true);
    }
    return chunkToMem(newp);
}

void heapEngineConsolidate(HeapEngineState *state) {
    // A state not yet set up has no fast chunks, so setting it up is all there is to do.
    if (state->maxFast == 0) {
        initState(state);
        return;
    }
    consolidate(state);
}

void heapEngineSetNonContiguous(HeapEngineState *state) {
    // Setup turns the contiguous flag on, so it has to come first or a later one would undo the
    // change below.
    ensureInit(state);
    state->growth &= ~kHeapGrowContiguous;
}

void heapEngineStats(HeapStats *out, HeapEngineState *s) {
    ensureInit(s);
    size_t top = chunkSize(s->top);
    size_t avail = top;
    size_t largest = 0;
    // Starts at one for top, which is on no list.
    int64_t freeCount = 1;
    int64_t fastCount = 0;
    size_t fastBytes = 0;
    for (size_t i = 0; i < kHeapFastBinCount; ++i) {
        for (HeapChunk *p = s->fastBins[i]; p != nullptr; p = p->fd) {
            ++fastCount;
            fastBytes += chunkSize(p);
            if (chunkSize(p) > largest)
                largest = chunkSize(p);
        }
    }
    avail += fastBytes;
    for (size_t i = 0; i < kHeapBinCount; ++i) {
        HeapChunk *bin = binAt(s, i);
        for (HeapChunk *p = bin->bk; p != bin; p = p->bk) {
            ++freeCount;
            avail += chunkSize(p);
            if (chunkSize(p) > largest)
                largest = chunkSize(p);
        }
    }
    auto clamp = [](int64_t v) { return v < 0 ? 0 : v; };
    // splitTop never gives away the last minimum chunk of top, so that much is left out of the
    // largest possible request.
    int64_t topUsable = static_cast<int64_t>(top) - static_cast<int64_t>(kHeapMinChunk);
    int64_t best = topUsable > static_cast<int64_t>(largest) ? topUsable : static_cast<int64_t>(largest);
    // The flag is set by the first free and stays set, so the amount held back from topLessPad
    // depends on whether anything was ever freed.
    int64_t reserve = static_cast<int64_t>((s->flags & kHeapFlagAnyChunks) ? kHeapInitReserve : kHeapMinChunk);

    out->obtained = static_cast<int64_t>(s->obtained);
    out->freeChunks = freeCount;
    out->fastChunks = fastCount;
    out->mappedChunks = s->mappedCount;
    out->mappedBytes = static_cast<int64_t>(s->mappedBytes);
    out->peakTotal = static_cast<int64_t>(s->peakTotal);
    out->fastBytes = static_cast<int64_t>(fastBytes);
    // Fence words and slack are in no list, so they count as in use.
    out->inUse = clamp(static_cast<int64_t>(s->obtained) - static_cast<int64_t>(avail));
    out->freeBytes = static_cast<int64_t>(avail);
    out->topSize = static_cast<int64_t>(top);
    out->largestFree = best <= 0 ? 0 : clamp(best - static_cast<int64_t>(kHeapChunkOverhead));
    out->topLessPad = clamp(static_cast<int64_t>(top) - static_cast<int64_t>(s->topPad) - reserve);
}

// ---- space source

char *heapGrowChunk(GeneralHeap *heap, size_t increment) {
    // Small increments are raised to a minimum, so the caller may receive more than it asked for
    // and learns the real end through a zero increment.
    size_t size = increment > kHeapGrowMinimum ? increment : kHeapGrowMinimum;
    // Keeps the sum passed to the system allocation from wrapping to a small number.
    if (size > SIZE_MAX - kHeapGrowChunkOverhead)
        return nullptr;
    void *block = qorMallocOS(size + kHeapGrowChunkOverhead, true);
    if (block == nullptr) {
        // The chain stays as it was: the last chunk's end still describes real space.
        return nullptr;
    }
    auto *chunk = static_cast<HeapGrowChunk *>(block);
    chunk->next = nullptr;
    chunk->end = static_cast<char *>(block) + size + kHeapGrowChunkOverhead;
    if (heap->chain == nullptr) {
        heap->chain = chunk;
    } else {
        // New chunks go to the tail, so the last one in the chain is the one lastChunkEnd
        // describes.
        HeapGrowChunk *last = heap->chain;
        while (last->next != nullptr)
            last = last->next;
        last->next = chunk;
    }
    heap->lastChunkEnd = chunk->end;
    uintptr_t data = reinterpret_cast<uintptr_t>(block) + kHeapGrowChunkHeader;
    data = (data + kHeapAlignMask) & ~static_cast<uintptr_t>(kHeapAlignMask);
    return reinterpret_cast<char *>(data);
}

// Returns the start of new space, or the current end when increment is zero. The region is used
// before the chain, and handedOut only grows, as space is never returned here.
char *heapMoreCore(GeneralHeap *heap, size_t increment) {
    if (increment == 0 && heap->chain != nullptr)
        return heap->lastChunkEnd;
    // Compared as a difference so that no increment can wrap past the region.
    if (increment <= heap->regionSize - heap->handedOut) {
        char *result = heap->regionBase + heap->handedOut;
        heap->handedOut += increment;
        return result;
    }
    if (heap->mayGrow) {
        char *grown = heapGrowChunk(heap, increment);
        if (grown != nullptr)
            return grown;
    }
    return kMoreCoreFailure;
}

// ---- general heap header

void GeneralHeap::Init(GeneralHeap *heap, void *region, size_t size) {
    // Zeroing leaves maxFast at 0, which makes the first engine call run initState.
    std::memset(&heap->state, 0, sizeof(heap->state));
    heap->statePtr = &heap->state;
    heap->regionBase = static_cast<char *>(region);
    heap->handedOut = 0;
    // Rounded down to the alignment, so up to kHeapAlignMask trailing bytes go unused.
    heap->regionSize = size & ~kHeapAlignMask;
    heap->mayGrow = false;
    heap->chain = nullptr;
    heap->lastChunkEnd = nullptr;
    if (heap->regionSize > kHeapInitReserve) {
        // One large allocation and its release pull most of the region into top ahead of use; a
        // block small enough for the fast lists stays there instead. mayGrow is still false, so
        // this cannot reach the system allocator, and a failed allocation makes the free a no-op.
        void *whole = heapEngineMalloc(&heap->state, heap->regionSize - kHeapInitReserve);
        heapEngineFree(&heap->state, whole);
    }
}

// The block must hold the header, up to kHeapAlignMask bytes of padding and regionSize bytes,
// since regionSize does not include the header.
GeneralHeap *generalHeapPlace(void *block, size_t regionSize, bool mayGrow) {
    auto *heap = static_cast<GeneralHeap *>(block);
    uintptr_t region = reinterpret_cast<uintptr_t>(block) + sizeof(GeneralHeap);
    region = (region + kHeapAlignMask) & ~static_cast<uintptr_t>(kHeapAlignMask);
    GeneralHeap::Init(heap, reinterpret_cast<void *>(region), regionSize);
    if (mayGrow) {
        // Set only after Init, so that the initial fill uses the region alone. Chunks from the
        // system can lie anywhere, hence the non-contiguous mode.
        heap->mayGrow = true;
        heapEngineSetNonContiguous(&heap->state);
    }
    return heap;
}

// Tests ownership of the address, not whether it is a live block: space not yet handed out and the
// headers of grown chunks count too, while the GeneralHeap header does not.
bool GeneralHeap::Contains(const void *address) const {
    const char *a = static_cast<const char *>(address);
    if (mayGrow) {
        for (const HeapGrowChunk *c = chain; c != nullptr; c = c->next) {
            if (a >= reinterpret_cast<const char *>(c) && a < c->end)
                return true;
        }
    }
    return a >= regionBase && a < regionBase + regionSize;
}

// The engine state is not updated, so top and the bins may still refer to the released chunks. The
// heap has to be initialised again before further use.
void GeneralHeap::ReleaseChain() {
    HeapGrowChunk *c = chain;
    while (c != nullptr) {
        // The link lives inside the block about to be released, so it is read first.
        HeapGrowChunk *next = c->next;
        qorFreeOS(c);
        c = next;
    }
    chain = nullptr;
    lastChunkEnd = nullptr;
}

} // namespace qor
