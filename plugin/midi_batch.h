// Turns the MIDI messages that fall on one sample frame into synthesizer batches in the order
// the player hands a tick's events over, so that the instrument and a compiled song start
// notes, take voices and set controllers in the same order.
#pragma once

#include <cstdint>

// One channel message, already on its synth channel (low nibble of status).
struct MidiMessage {
    uint8_t status;
    uint8_t data1;
    uint8_t data2;
};

// Which keys sound on each synth channel, as the compiler counts them to decide whether a note
// end on a tick belongs to an earlier note.
struct HeldNotes {
    uint16_t count[16][128];
};

void clear(HeldNotes& held);

// The most messages one sample frame may carry; a host's further messages on that frame are
// dropped (about as many as a whole second of dense playing).
constexpr uint32_t maxFrameMessages = 1024;

// The player's order for one tick: per batch, channels 0 to 15; per channel the program change,
// controllers 1 to 7, pitch bend, then every note. A stream with two events on one tick gives
// its second to the next batch at the same sample frame. Among the notes, an end that releases
// a key struck earlier goes before the starts (the compiler's order); other notes keep theirs.
// At most maxFrameMessages messages. Writes the batches one after another, each ended by 0xFD, into out (capacity
// bytes) and returns the bytes written; messages that do not fit are left out. Updates held.
uint32_t orderBatches(const MidiMessage* messages, uint32_t count, HeldNotes& held, uint8_t* out, uint32_t capacity);
