#include "song/player.h"

#include "song/song_image.h"
#include "synth/engine/synth.h"

#include <atomic>
#include <cstring>

namespace {

constexpr uint32_t noTick = 0xFFFFFFFF;
constexpr uint32_t noBatch = 0xFFFFFFFF;
constexpr uint32_t defaultTempoFactor = 5000; // sampleRate / 100 * 500000 us, taken as sampleRate * 5000
constexpr uint8_t batchEnd = 0xFD;
constexpr uint8_t noStatus = 0;

// One stream's read position. The planes of the current event lie count bytes apart, so the
// cursor advances by a single byte per event.
struct EventCursor {
    const uint8_t* position;
    uint32_t count;
    uint32_t index; // of the next event
    uint32_t tick;  // absolute tick of the next event
    uint8_t value[2]; // running values, wrapping at 8 bits
};

struct ChannelCursors {
    EventCursor notes;
    EventCursor program;
    EventCursor bend;
    EventCursor controllers[controllerLanes];
};

const SynthCalls programSynthCalls{synthInit, synthSetGlobals, synthSetSpeechTexts, synthProcessMidi, synthRender};

struct PlayerData {
    int32_t timeUnit = 1000; // duration units per second
    int32_t sampleRate = 0;
    // The gate render tests; stores are published with release so that a render that sees
    // the player loaded also sees everything set up before.
    std::atomic<bool> loaded{false};
    std::atomic<PlayerState> state{PlayerState::Stopped};
    SongInfo song;

    uint32_t globalIndex = 0;
    uint32_t globalTick = 0;
    uint32_t currentTick = 0;
    uint32_t nextTick = noTick;
    uint32_t tempoFactor = 0;        // sampleRate / 100 * tempo in microseconds per quarter
    uint32_t samplesToNextEvent = 0; // sample frames
    uint32_t remainderAccumulator = 0;
    // Written by stop on the main thread while render may be fading.
    std::atomic<float> fadeGain{1.0f};
    std::atomic<float> fadeStep{0.0f}; // subtracted per sample frame; 0 = no fade

    ChannelCursors channels[16] = {};
    uint8_t batch[Player::batchBufferSize] = {};
    uint32_t batchLength = 0;
    uint8_t lastStatus = noStatus;

    const SynthCalls* synthCalls = &programSynthCalls;
    Synth* synth = programSynth();
};

PlayerData player;


bool eventDue(const EventCursor& c, uint32_t now) { return c.index < c.count && c.tick == now; }

// Adds the stored value delta of plane 3 + v to the running value.
uint8_t nextValue(EventCursor& c, int v)
{
    c.value[v] = static_cast<uint8_t>(c.value[v] + c.position[(3 + v) * c.count]);
    return c.value[v];
}

void advance(EventCursor& c, uint32_t now)
{
    ++c.position;
    ++c.index;
    if (c.index < c.count)
        c.tick = now + readTickDelta(c.position, c.count);
}

void lowerNextTick(const EventCursor& c)
{
    if (c.index < c.count && c.tick < player.nextTick)
        player.nextTick = c.tick;
}

void resetCursor(EventCursor& c, const uint8_t* start, uint32_t count)
{
    c.position = start;
    c.count = count;
    c.index = 0;
    c.value[0] = 0;
    c.value[1] = 0;
    if (count != 0) {
        c.tick = readTickDelta(start, count);
        lowerNextTick(c);
    }
}

void reset()
{
    PlayerData& p = player;
    const SongInfo& song = p.song;
    p.nextTick = noTick;
    p.currentTick = 0;
    p.globalIndex = 0;
    if (song.globalEventCount != 0) {
        p.globalTick = readTickDelta(song.globalEvents, song.globalEventCount);
        p.nextTick = p.globalTick;
    }
    for (int channel = 0; channel < 16; ++channel) {
        const ChannelStreams& s = song.channels[channel];
        if (s.noteCount == 0)
            continue;
        ChannelCursors& c = p.channels[channel];
        resetCursor(c.notes, s.notes, s.noteCount);
        resetCursor(c.program, s.programs, s.programCount);
        resetCursor(c.bend, s.bends, s.bendCount);
        for (int lane = 0; lane < controllerLanes; ++lane)
            resetCursor(c.controllers[lane], s.controllers[lane], s.controllerCount[lane]);
    }
    p.tempoFactor = static_cast<uint32_t>(p.sampleRate) * defaultTempoFactor;
    p.remainderAccumulator = 0;
    if (p.sampleRate != 0) {
        p.synthCalls->init(p.synth, song.patchMap, p.sampleRate);
        p.synthCalls->setGlobals(p.synth, song.globalParameters);
        p.synthCalls->setSpeechTexts(p.synth, song.speechTexts.data());
    }
}

void flushBatch()
{
    player.batch[player.batchLength++] = batchEnd;
    player.synthCalls->processMidi(player.synth, player.batch);
    player.batchLength = 0;
    player.lastStatus = noStatus;
}

// A tick's events normally fit the buffer many times over. When they do not, the part written
// so far goes to the synthesizer as a batch of its own (at the same sample frame) and writing
// goes on in a fresh buffer, which restates its status: no event is lost.
void writeMessage(uint8_t status, uint8_t first, uint8_t second, uint32_t dataBytes)
{
    uint32_t length = (status != player.lastStatus ? 1 : 0) + dataBytes;
    if (player.batchLength + length + 1 > Player::batchBufferSize)
        flushBatch();
    uint8_t* out = player.batch + player.batchLength;
    if (status != player.lastStatus) {
        *out++ = status;
        player.lastStatus = status;
    }
    *out++ = first;
    if (dataBytes == 2)
        *out++ = second;
    player.batchLength = static_cast<uint32_t>(out - player.batch);
}

// Within a tick: tempo first, then per channel program change, controllers, pitch bend and
// notes. Apart from notes each stream yields at most one event per batch; a second event on
// the same tick waits for the next batch, which follows at the same sample frame.
void processEventBatch()
{
    PlayerData& p = player;
    if (p.state.load(std::memory_order_acquire) != PlayerState::Playing)
        return;
    const SongInfo& song = p.song;
    uint32_t now = p.nextTick;
    p.currentTick = now;
    p.nextTick = noTick;
    p.batchLength = 0;
    p.lastStatus = noStatus;

    uint32_t globals = song.globalEventCount;
    if (p.globalIndex < globals) {
        if (p.globalTick == now) {
            uint32_t tempo = readImageWord(song.globalEvents + 3 * globals + 4 * p.globalIndex);
            p.tempoFactor = static_cast<uint32_t>(p.sampleRate / 100) * tempo;
            ++p.globalIndex;
            if (p.globalIndex < globals)
                p.globalTick = now + readTickDelta(song.globalEvents + p.globalIndex, globals);
        }
        if (p.globalIndex < globals)
            p.nextTick = p.globalTick;
    }

    for (int channel = 0; channel < 16; ++channel) {
        if (song.channels[channel].noteCount == 0)
            continue;
        ChannelCursors& c = p.channels[channel];
        if (eventDue(c.program, now)) {
            writeMessage(static_cast<uint8_t>(0xC0 + channel), nextValue(c.program, 0), 0, 1);
            advance(c.program, now);
        }
        lowerNextTick(c.program);
        for (int lane = 0; lane < controllerLanes; ++lane) {
            EventCursor& controller = c.controllers[lane];
            if (eventDue(controller, now)) {
                writeMessage(static_cast<uint8_t>(0xB0 + channel), static_cast<uint8_t>(lane + 1),
                             nextValue(controller, 0), 2);
                advance(controller, now);
            }
            lowerNextTick(controller);
        }
        if (eventDue(c.bend, now)) {
            uint8_t low = nextValue(c.bend, 0);
            writeMessage(static_cast<uint8_t>(0xE0 + channel), low, nextValue(c.bend, 1), 2);
            advance(c.bend, now);
        }
        lowerNextTick(c.bend);
        while (eventDue(c.notes, now)) {
            uint8_t note = nextValue(c.notes, 0);
            writeMessage(static_cast<uint8_t>(0x90 + channel), note, nextValue(c.notes, 1), 2);
            advance(c.notes, now);
        }
        lowerNextTick(c.notes);
    }

    flushBatch();
    if (p.nextTick == noTick) {
        // Only a playing player finishes: a stop issued meanwhile on the main thread wins.
        PlayerState playing = PlayerState::Playing;
        p.state.compare_exchange_strong(playing, PlayerState::Finished, std::memory_order_acq_rel);
    }
}

// Integer ticks to sample frames. The remainders are summed without reducing them modulo the
// divisor, so an interval gains its extra sample frame only when the sum wraps at 2^32: each
// interval is in effect truncated, and every event lands on the same frame on every run.
uint32_t samplesToNextBatch()
{
    PlayerData& p = player;
    if (p.state.load(std::memory_order_acquire) != PlayerState::Playing)
        return noBatch;
    uint32_t ticks = p.nextTick - p.currentTick;
    uint64_t product = static_cast<uint64_t>(ticks) * p.tempoFactor;
    uint32_t quotient = static_cast<uint32_t>(product / p.song.tickDivisor);
    uint32_t remainder = static_cast<uint32_t>(product % p.song.tickDivisor);
    uint32_t before = p.remainderAccumulator;
    p.remainderAccumulator += remainder;
    if (p.remainderAccumulator < before)
        ++quotient;
    return quotient;
}

// A duration in duration units as sample frames: 64-bit product, truncating division.
int32_t durationToFrames(int32_t duration)
{
    return static_cast<int32_t>(static_cast<int64_t>(duration) * player.sampleRate / player.timeUnit);
}

} // namespace

namespace Player {

void init(int32_t timeUnit)
{
    player.timeUnit = timeUnit;
    player.loaded.store(false, std::memory_order_release);
}

bool open(const uint8_t* image, uint32_t size, int32_t sampleRate)
{
    if (player.loaded.load(std::memory_order_acquire))
        close();
    player.sampleRate = sampleRate;
    // Slots above a song's texts would keep pointers into the image opened before, which the
    // host may have freed since: every song starts from empty slots instead.
    player.song.speechTexts = textTable(noSpeechText);
    if (!parseSongImage(image, size, player.song))
        return false;
    reset();
    player.loaded.store(true, std::memory_order_release);
    return true;
}

const char* lastError() { return player.song.error; }

void close()
{
    if (!player.loaded.load(std::memory_order_acquire))
        return;
    if (player.state.load(std::memory_order_acquire) != PlayerState::Stopped)
        stop(0);
    player.loaded.store(false, std::memory_order_release);
}

void play(int32_t from)
{
    PlayerData& p = player;
    if (!p.loaded.load(std::memory_order_acquire) || p.sampleRate == 0)
        return;
    stop(0);
    reset();
    // Renders meanwhile deliver silence without touching the synthesizer.
    p.loaded.store(false, std::memory_order_release);
    uint32_t target = static_cast<uint32_t>(durationToFrames(from));
    p.state.store(PlayerState::Playing, std::memory_order_release);
    p.samplesToNextEvent = 0;
    p.remainderAccumulator = 0;
    uint32_t position = 0;
    // Every batch before the target reaches the synthesizer but nothing is rendered, so notes
    // held across the target start sounding there from their note-on state.
    if (target != 0) {
        do {
            if (p.state.load(std::memory_order_acquire) != PlayerState::Playing)
                break;
            position += p.samplesToNextEvent;
            processEventBatch();
            p.samplesToNextEvent = samplesToNextBatch();
        } while (position + p.samplesToNextEvent < target);
    }
    p.fadeGain.store(1.0f, std::memory_order_relaxed);
    p.samplesToNextEvent += position - target;
    p.fadeStep.store(0.0f, std::memory_order_relaxed);
    p.loaded.store(true, std::memory_order_release);
}

void stop(int32_t fade)
{
    PlayerData& p = player;
    if (!p.loaded.load(std::memory_order_acquire))
        return;
    uint32_t frames = fade == 0 ? 0 : static_cast<uint32_t>(durationToFrames(fade));
    // A fade shorter than one sample frame has no step to take: it stops at once.
    if (frames == 0) {
        p.state.store(PlayerState::Stopped, std::memory_order_release);
        return;
    }
    p.fadeStep.store(p.fadeGain.load(std::memory_order_relaxed) / static_cast<float>(frames),
                     std::memory_order_relaxed);
}

void render(float* buffer, uint32_t count, bool add)
{
    PlayerData& p = player;
    if (!buffer)
        return;
    bool loaded = p.loaded.load(std::memory_order_acquire);
    PlayerState state = p.state.load(std::memory_order_acquire);
    if (loaded && state == PlayerState::Playing) {
        float* position = buffer;
        uint32_t remaining = count;
        while (remaining != 0) {
            uint32_t span = remaining < p.samplesToNextEvent ? remaining : p.samplesToNextEvent;
            if (span != 0) {
                p.synthCalls->render(p.synth, position, span, nullptr, add);
                position += 2 * static_cast<size_t>(span);
                remaining -= span;
                p.samplesToNextEvent -= span;
            }
            // Also when the request ends exactly here: a due batch is never left behind.
            if (p.samplesToNextEvent == 0) {
                processEventBatch();
                p.samplesToNextEvent = samplesToNextBatch();
            }
        }
    } else if (loaded && state == PlayerState::Finished) {
        p.synthCalls->render(p.synth, buffer, count, nullptr, add);
    } else if (!add) {
        std::memset(buffer, 0, sizeof(float) * 2 * static_cast<size_t>(count));
    }

    float step = p.fadeStep.load(std::memory_order_relaxed);
    if (step != 0.0f) {
        float gain = p.fadeGain.load(std::memory_order_relaxed);
        for (uint32_t i = 0; i < count; ++i) {
            buffer[2 * i] = buffer[2 * i] * gain;
            buffer[2 * i + 1] = buffer[2 * i + 1] * gain;
            gain = gain - step;
            if (gain < 0.0f)
                gain = 0.0f;
        }
        p.fadeGain.store(gain, std::memory_order_relaxed);
        if (gain == 0.0f)
            stop(0);
    }
}

bool isPlaying()
{
    return player.loaded.load(std::memory_order_acquire) &&
           player.state.load(std::memory_order_acquire) == PlayerState::Playing;
}

PlayerState state() { return player.state.load(std::memory_order_acquire); }

uint32_t buildPositionTable(PositionEntry** table)
{
    if (!table)
        return 0;
    if (!player.loaded.load(std::memory_order_acquire)) {
        *table = nullptr;
        return 0;
    }
    return ::buildPositionTable(player.song, player.timeUnit, table);
}

void useSynth(const SynthCalls* calls, Synth* synth)
{
    player.synthCalls = calls ? calls : &programSynthCalls;
    player.synth = calls ? synth : programSynth();
}

} // namespace Player
