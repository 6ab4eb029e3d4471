// The sequencer's records: names, and the time-ordered event list of a part.
#include "host/seq/SeqRecords.h"

#include <cstring>

#include "engine/core/OrvoAssert.h"
#include "host/seq/Sequencer.h"

namespace orvo {

// For the bytes 61 C3 A9 and maxBytes 2, text[2] is the continuation byte A9, so n drops to 1;
// text[1] is a lead byte, and only the first character is kept. Reading text[n] stays in range
// because len exceeds maxBytes here.
size_t seqNameCut(const char* text, size_t len, size_t maxBytes) {
    const void* zero = std::memchr(text, 0, len);
    if (zero) len = static_cast<size_t>(static_cast<const char*>(zero) - text);
    if (len <= maxBytes) return len;
    size_t n = maxBytes;
    // Back off over continuation bytes (10xxxxxx) so that no character is split.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return n;
}

namespace {
void storeName(char* dst, bool& has, const char* text, int64_t len) {
    // One byte is reserved for the terminator, so at most 127 are copied. Null text means no name,
    // while non-null text of length 0 stores a present but empty one.
    const size_t n = text && len > 0 ? seqNameCut(text, static_cast<size_t>(len), kSeqNameBytes - 1) : 0;
    if (n > 0) std::memcpy(dst, text, n);
    dst[n] = '\0';
    has = text != nullptr;
}
}  // namespace

void SeqTrack::setName(const char* text, int64_t len) { storeName(name, hasName, text, len); }
void SeqTrack::setInstrumentName(const char* text, int64_t len) {
    storeName(instrumentName, hasInstrumentName, text, len);
}

void SeqPart::addEvent(SeqEvent* event, int64_t time) {
    ORVO_ASSERT(event->part == nullptr);
    event->time = time;
    event->part = this;
    SeqEvent* after = lastEvent;
    while (after && after->time > time) after = after->previous;
    seqlist::insertAfter(event, after, firstEvent, lastEvent);
    // Playback's cursor into a part holds only while the lists are unchanged, so insertions and
    // removals both report here.
    Sequencer::listsChanged();
}

void SeqPart::removeEvent(SeqEvent* event) {
    ORVO_ASSERT(event->part == this);
    seqlist::unlink(event, firstEvent, lastEvent);
    event->part = nullptr;
    Sequencer::listsChanged();
}

}  // namespace orvo
