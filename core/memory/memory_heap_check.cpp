/*
 * Cross-checks a heap's bookkeeping against a full walk of its memory. It lists the address ranges
 * the heap owns, gathers the chunks on the fast lists and in the bins into two sets, then walks
 * each range chunk by chunk and matches what it meets against those sets. Last it compares the
 * totals with heapEngineStats. Each stage builds on the one before, so the run ends at the first
 * stage that fails. Nothing here takes a lock, so the heap must not change during a check.
 */
#include "core/memory/memory_heap_check.h"

#include "core/text/str_format.h"
#include <unordered_map>
#include <unordered_set>

namespace qor {

namespace {

size_t sizeOf(const HeapChunk *p) { return p->size & ~kChunkSizeBits; }
HeapChunk *at(void *base, size_t offset) { return reinterpret_cast<HeapChunk *>(static_cast<char *>(base) + offset); }

// Half-open range: end is the first byte past the space.
struct Segment {
    char *start;
    char *end;
};

// One instance serves one run, since the sets, the segments and the totals are not reset.
class Checker {
public:
    explicit Checker(GeneralHeap *heap) : heap_(heap), s_(&heap->state) {}

    HeapCheckResult run(std::vector<void *> *liveBlocks) {
        // A zero maxFast means initState has not run. The bins then still hold zeroes instead of
        // links to themselves and would be reported as broken.
        if (s_->maxFast == 0) {
            if (heap_->handedOut != 0)
                fail("space handed out to a state never used");
            return result_;
        }
        // Must come first: the list checks test pointers against the segments, and maxSteps_ is
        // computed from their total size.
        collectSegments();
        if (result_.ok)
            collectFastBins();
        if (result_.ok)
            collectBins();
        if (result_.ok)
            walkSegments(liveBlocks);
        if (result_.ok)
            compareTotals();
        return result_;
    }

private:
    // Keeps the first problem only; later calls return at once, so a caller may go on checking
    // after a failure without losing the original message.
    void fail(const char *what, const void *where = nullptr) {
        if (!result_.ok)
            return;
        result_.ok = false;
        char text[160];
        strFormatN(text, sizeof text, "%s at %p", what, where);
        result_.problem = text;
    }

    // Asked before a list pointer is dereferenced, so that a damaged link is reported instead of
    // followed.
    bool inSomeSegment(const void *p) const {
        for (const Segment &seg : segments_) {
            if (static_cast<const char *>(p) >= seg.start && static_cast<const char *>(p) < seg.end)
                return true;
        }
        return false;
    }

    void collectSegments() {
        if (heap_->handedOut > heap_->regionSize)
            fail("handed out beyond the region");
        // Only the part of the region already handed out contains chunks; the rest has no headers
        // to walk.
        if (heap_->handedOut != 0)
            segments_.push_back({heap_->regionBase, heap_->regionBase + heap_->handedOut});
        for (HeapGrowChunk *c = heap_->chain; c != nullptr; c = c->next) {
            if (!heap_->mayGrow)
                fail("extra chunk on a heap that may not grow", c);
            // Repeats the rounding of heapGrowChunk, so that the walk starts exactly at the first
            // chunk header.
            uintptr_t data = reinterpret_cast<uintptr_t>(c) + kHeapGrowChunkHeader;
            data = (data + kHeapAlignMask) & ~static_cast<uintptr_t>(kHeapAlignMask);
            segments_.push_back({reinterpret_cast<char *>(data), c->end});
            // heapMoreCore answers a zero increment with lastChunkEnd and systemAllocate sizes the
            // new top from it, so it has to match the newest chunk.
            if (c->next == nullptr && heap_->lastChunkEnd != c->end)
                fail("last chunk end out of date", c);
        }
        for (const Segment &seg : segments_)
            result_.segmentBytes += static_cast<size_t>(seg.end - seg.start);
        // No list can hold more chunks than fit in the space, so a longer one must loop. If the
        // minimum chunk is 32 bytes, 4096 bytes allow 128 + 16 steps.
        maxSteps_ = result_.segmentBytes / kHeapMinChunk + 16;
    }

    void collectFastBins() {
        for (size_t i = 0; i < kHeapFastBinCount && result_.ok; ++i) {
            size_t steps = 0;
            for (HeapChunk *p = s_->fastBins[i]; p != nullptr; p = p->fd) {
                if (++steps > maxSteps_)
                    return fail("fast bin list does not end");
                if (!inSomeSegment(p))
                    return fail("fast chunk outside the heap", p);
                size_t size = sizeOf(p);
                // Each fast bin serves one chunk size; a chunk of 48 belongs in bin (48 >> 4) - 2
                // = 1.
                if (size > s_->maxFast || heapFastBinIndex(size) != i)
                    return fail("fast chunk in the wrong bin", p);
                if (!fast_.insert(p).second)
                    return fail("fast chunk listed twice", p);
                // The allocator looks at this flag, not at the lists, to decide whether to
                // consolidate. The reverse case is normal: taking the last fast chunk leaves the
                // flag set.
                if ((s_->flags & kHeapFlagFastChunks) == 0)
                    return fail("fast chunks without the fast flag", p);
            }
        }
    }

    void collectBins() {
        for (size_t i = 0; i < kHeapBinCount && result_.ok; ++i) {
            HeapChunk *bin = &s_->bins[i];
            size_t steps = 0;
            size_t previousSize = 0;
            bool nonEmpty = false;
            // The list is circular with the bin itself as sentinel, so it ends on returning to the
            // bin, not on null.
            for (HeapChunk *p = bin->fd; p != bin; p = p->fd) {
                if (++steps > maxSteps_)
                    return fail("bin list does not end");
                if (!inSomeSegment(p))
                    return fail("binned chunk outside the heap", p);
                if (p->fd->bk != p || p->bk->fd != p)
                    return fail("broken bin links", p);
                size_t size = sizeOf(p);
                // Bin 0 is the unsorted list. It takes chunks of different sizes and is not
                // entered in the bin map, so both tests leave it out.
                if (i != 0 && heapBinIndex(size) != i)
                    return fail("chunk in the wrong bin", p);
                // The best-fit scan and the sorted insert depend on sizes never rising from front
                // to back. The first chunk has no predecessor to compare with.
                if (i >= kHeapSmallBinCount && steps > 1 && size > previousSize)
                    return fail("large bin out of order", p);
                previousSize = size;
                if (++binned_[p] > 1)
                    return fail("free chunk in two lists", p);
                nonEmpty = true;
            }
            // Also covers an empty bin, for which the loop body never ran: both of its links must
            // point back at itself.
            if (bin->bk->fd != bin || bin->fd->bk != bin)
                return fail("broken bin head", bin);
            bool marked = (s_->binMap[i / kHeapBinsPerMapWord] >> (i % kHeapBinsPerMapWord)) & 1u;
            // A missing bit would make the search skip usable chunks. A set bit over an empty bin
            // is allowed, because mallocChunk clears it when it next looks there.
            if (i != 0 && nonEmpty && !marked)
                return fail("bin map misses a non-empty bin", bin);
        }
    }

    void walkSegments(std::vector<void *> *liveBlocks) {
        // Until space is first obtained, top is the zero-sized placeholder inside the state. It
        // lies in no segment, so it counts as seen from the start.
        bool topSeen = sizeOf(s_->top) == 0 && s_->top == &s_->initialTop;
        size_t fastSeen = 0;
        size_t binnedSeen = 0;
        for (const Segment &seg : segments_) {
            HeapChunk *p = reinterpret_cast<HeapChunk *>(seg.start);
            // Remembers the state of the chunk just passed, to be compared with the bit in the
            // next header.
            bool previousFree = false;
            bool first = true;
            for (;;) {
                char *c = reinterpret_cast<char *>(p);
                if (c + kHeapHeaderBytes > seg.end)
                    return fail("chunk header past the segment end", p);
                if ((reinterpret_cast<uintptr_t>(c) + kHeapHeaderBytes) & kHeapAlignMask)
                    return fail("misaligned chunk", p);
                bool prevBit = (p->size & kChunkPrevInUse) != 0;
                // Nothing lies before the first chunk. With the bit clear, freeing it would merge
                // backwards out of the segment.
                if (first && !prevBit)
                    return fail("segment starts without the previous-in-use bit", p);
                // The bit has to be the opposite of previousFree, so equality is the error.
                if (!first && prevBit == previousFree)
                    return fail("previous-in-use bit disagrees with the walk", p);
                first = false;
                size_t size = sizeOf(p);
                // Top has no header after it to read, so the walk of its segment ends here.
                if (p == s_->top) {
                    if (c + size != seg.end)
                        return fail("top does not end its segment", p);
                    if (previousFree)
                        return fail("free chunk next to top", p);
                    result_.freeBytes += size;
                    topSeen = true;
                    break;
                }
                if (size == kHeapSizeWord) {
                    // Two fence words close a segment whose top moved elsewhere.
                    if (c + 3 * kHeapSizeWord > seg.end)
                        return fail("fence past the segment end", p);
                    HeapChunk *second = at(p, kHeapSizeWord);
                    if (second->size != (kHeapSizeWord | kChunkPrevInUse))
                        return fail("broken second fence", p);
                    // Rounding for alignment can leave a few bytes over. With 8-byte words and
                    // 16-byte alignment, an old top of 64 keeps 32, the fence reaches 56, and 8
                    // remain.
                    if (static_cast<size_t>(seg.end - (c + 3 * kHeapSizeWord)) >= kHeapAlignment)
                        return fail("slack after the fence too large", p);
                    result_.overheadBytes += static_cast<size_t>(seg.end - c);
                    break;
                }
                // A zero size would hold the walk on the same chunk forever.
                if (size % kHeapAlignment != 0 || size == 0)
                    return fail("chunk size not aligned", p);
                // Leaves room for the following header as well, because this chunk's own state is
                // read from there.
                if (c + size + kHeapHeaderBytes > seg.end)
                    return fail("chunk runs past its segment", p);
                HeapChunk *next = at(p, size);
                if (size < kHeapMinChunk) {
                    // What is left of an old top too small to free: only right before the fence.
                    if (sizeOf(next) != kHeapSizeWord)
                        return fail("undersized chunk", p);
                    result_.overheadBytes += size;
                    previousFree = false;
                    p = next;
                    continue;
                }
                bool inUse = (next->size & kChunkPrevInUse) != 0;
                // Fast chunks still look in use to their neighbours, so only the fast set tells
                // them from live ones.
                if (inUse) {
                    if (binned_.count(p))
                        return fail("chunk in use but binned", p);
                    if (fast_.count(p)) {
                        ++fastSeen;
                        result_.freeBytes += size;
                    } else {
                        ++result_.liveChunks;
                        result_.liveBytes += size;
                        if (liveBlocks)
                            liveBlocks->push_back(c + kHeapHeaderBytes);
                    }
                    previousFree = false;
                } else {
                    if (previousFree)
                        return fail("two free chunks touch", p);
                    if (fast_.count(p))
                        return fail("fast chunk marked free", p);
                    if (!binned_.count(p))
                        return fail("free chunk in no list", p);
                    // Backward merging finds the start of a free chunk through this copy of its
                    // size; a wrong value would send the merge to the wrong address.
                    if (next->prevSize != size)
                        return fail("free chunk footer wrong", p);
                    ++binnedSeen;
                    result_.freeBytes += size;
                    previousFree = true;
                }
                p = next;
            }
        }
        if (!topSeen)
            fail("top chunk is in no segment", s_->top);
        // A list entry pointing into the middle of a chunk passes the segment test but is never
        // met by the walk, so the counts differ.
        if (fastSeen != fast_.size())
            fail("fast chunk not found in the walk");
        if (binnedSeen != binned_.size())
            fail("binned chunk not found in the walk");
    }

    void compareTotals() {
        HeapStats stats{};
        heapEngineStats(&stats, s_);
        if (static_cast<size_t>(stats.freeBytes) != result_.freeBytes)
            fail("free bytes disagree with the walk");
        if (static_cast<size_t>(stats.obtained) != result_.segmentBytes)
            fail("bytes obtained disagree with the walk");
        if (result_.liveBytes + result_.freeBytes + result_.overheadBytes != result_.segmentBytes)
            fail("live, free and overhead bytes do not add up to the space obtained");
        // The extra one is top, which the statistics count even while it is empty.
        if (stats.freeChunks != static_cast<int64_t>(binned_.size() + 1))
            fail("free chunk count wrong");
        if (stats.fastChunks != static_cast<int64_t>(fast_.size()))
            fail("fast chunk count wrong");
    }

    GeneralHeap *heap_;
    HeapEngineState *s_;
    HeapCheckResult result_;
    std::vector<Segment> segments_;
    std::unordered_set<HeapChunk *> fast_;
    std::unordered_map<HeapChunk *, int> binned_;
    size_t maxSteps_ = 0;
};

} // namespace

HeapCheckResult heapCheck(GeneralHeap *heap, std::vector<void *> *liveBlocks) { return Checker(heap).run(liveBlocks); }

} // namespace qor
