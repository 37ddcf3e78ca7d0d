// Orders one sample frame's messages into player-ordered batches; no allocation, so it runs on
// the audio thread.
#include "plugin/midi_batch.h"

#include <cstring>
#include <initializer_list>

namespace {

enum class Stream : int { program, controller, bend, note, other };

// True for note-off, and for note-on with velocity 0.
bool isNoteEnd(const MidiMessage& m) { return (m.status & 0xF0) == 0x80 || m.data2 == 0; }

Stream streamOf(const MidiMessage& m)
{
    switch (m.status & 0xF0) {
    case 0xC0:
        return Stream::program;
    case 0xB0:
        // Controllers 1 to 7 each form a stream of their own, one per number; every other
        // controller goes with the other messages.
        return m.data1 >= 1 && m.data1 <= 7 ? Stream::controller : Stream::other;
    case 0xE0:
        return Stream::bend;
    case 0x80:
    case 0x90:
        return Stream::note;
    default:
        return Stream::other;
    }
}

// Writes into out and keeps one byte free after every message for the batch's 0xFD. A message that
// does not fit is dropped: with capacity 10, a three-byte message fits at length 6 but not at 7.
struct Writer {
    uint8_t* out;
    uint32_t capacity;
    uint32_t length = 0;
    bool put(const MidiMessage& m)
    {
        const uint32_t size = (m.status & 0xF0) == 0xC0 ? 2 : 3;
        if (length + size + 1 > capacity) // room for the end byte stays
            return false;
        out[length++] = m.status;
        out[length++] = m.data1;
        if (size == 3)
            out[length++] = m.data2;
        return true;
    }
};

void countNote(HeldNotes& held, const MidiMessage& m)
{
    // Per channel and key, the number of starts still sounding; an end never takes the count below
    // zero.
    uint16_t& n = held.count[m.status & 0x0F][m.data1 & 0x7F];
    if (!isNoteEnd(m))
        ++n;
    else if (n > 0)
        --n;
}

} // namespace

void clear(HeldNotes& held) { std::memset(&held, 0, sizeof held); }

uint32_t orderBatches(const MidiMessage* messages, uint32_t count, HeldNotes& held, uint8_t* out, uint32_t capacity)
{
    Writer w{out, capacity};
    // Returns before any note is counted into held.
    if (capacity == 0)
        return 0;
    if (count > maxFrameMessages)
        count = maxFrameMessages;
    // Whether each note was written in the releasing pass, so the counting pass can replay the
    // written order.
    bool early[maxFrameMessages];
    // Batch r takes the r-th event of every program, controller and bend stream; the notes
    // and the other controllers all go in the first batch.
    for (uint32_t round = 0;; ++round) {
        const uint32_t start = w.length;
        bool more = false;
        for (int channel = 0; channel < 16; ++channel) {
            // Writes the round-th message of one stream on this channel and sets more when the
            // stream has one beyond it. Two program changes give the first in round 0 with more
            // set, and the second in round 1.
            auto take = [&](Stream stream, int controller) {
                uint32_t seen = 0;
                for (uint32_t i = 0; i < count; ++i) {
                    const MidiMessage& m = messages[i];
                    if ((m.status & 0x0F) != channel || streamOf(m) != stream ||
                        (stream == Stream::controller && m.data1 != controller))
                        continue;
                    if (seen++ == round)
                        w.put(m);
                }
                more = more || seen > round + 1;
            };
            take(Stream::program, 0);
            for (int k = 1; k <= 7; ++k)
                take(Stream::controller, k);
            take(Stream::bend, 0);
            // Only round 0 carries the notes and the other messages.
            if (round != 0)
                continue;
            for (uint32_t i = 0; i < count; ++i) {
                if ((messages[i].status & 0x0F) == channel && streamOf(messages[i]) == Stream::other)
                    w.put(messages[i]);
            }
            // The ends that release a sounding key go first, as many per key as sound.
            auto releasesHeld = [&](uint32_t index) {
                const MidiMessage& m = messages[index];
                if (!isNoteEnd(m))
                    return false;
                uint32_t before = 0;
                for (uint32_t j = 0; j < index; ++j) {
                    const MidiMessage& o = messages[j];
                    before += (o.status & 0x0F) == channel && streamOf(o) == Stream::note && isNoteEnd(o) &&
                              o.data1 == m.data1;
                }
                // With key 60 held once and the frame holding a start and then an end for it, the
                // end goes first and releases the held note, and the new start sounds. With
                // nothing held, the two keep their order.
                return before < held.count[channel][m.data1 & 0x7F];
            };
            // Written first, then counted in the order written (the count decides the order).
            for (bool counting : {false, true}) {
                for (bool pass : {true, false}) {
                    for (uint32_t i = 0; i < count; ++i) {
                        const MidiMessage& m = messages[i];
                        if ((m.status & 0x0F) != channel || streamOf(m) != Stream::note ||
                            (counting ? early[i] : releasesHeld(i)) != pass)
                            continue;
                        if (counting)
                            countNote(held, m);
                        else {
                            early[i] = pass;
                            w.put(m);
                        }
                    }
                }
            }
        }
        // A round that wrote nothing and has no stream left ends without an end byte, so a frame
        // with no messages gives 0 bytes.
        if (w.length == start && !more)
            break;
        if (w.length < w.capacity)
            w.out[w.length++] = 0xFD;
        if (!more)
            break;
    }
    return w.length;
}
