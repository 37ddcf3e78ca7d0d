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

using EventCursor = Player::EventCursor;
using ChannelCursors = Player::ChannelCursors;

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

void lowerNextTick(Player& p, const EventCursor& c)
{
    if (c.index < c.count && c.tick < p.nextTick)
        p.nextTick = c.tick;
}

void resetCursor(Player& p, EventCursor& c, const uint8_t* start, uint32_t count)
{
    c.position = start;
    c.count = count;
    c.index = 0;
    c.value[0] = 0;
    c.value[1] = 0;
    if (count != 0) {
        c.tick = readTickDelta(start, count);
        lowerNextTick(p, c);
    }
}

void reset(Player& p)
{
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
        resetCursor(p, c.notes, s.notes, s.noteCount);
        resetCursor(p, c.program, s.programs, s.programCount);
        resetCursor(p, c.bend, s.bends, s.bendCount);
        for (int lane = 0; lane < controllerLanes; ++lane)
            resetCursor(p, c.controllers[lane], s.controllers[lane], s.controllerCount[lane]);
    }
    p.tempoFactor = static_cast<uint32_t>(p.sampleRate) * defaultTempoFactor;
    p.remainderAccumulator = 0;
    if (p.sampleRate != 0) {
        p.synthCalls->init(p.synth, song.patchMap, p.sampleRate);
        p.synthCalls->setGlobals(p.synth, song.globalParameters);
        p.synthCalls->setSpeechTexts(p.synth, song.speechTexts.data());
    }
}

void flushBatch(Player& p)
{
    p.batch[p.batchLength++] = batchEnd;
    p.synthCalls->processMidi(p.synth, p.batch);
    p.batchLength = 0;
    p.lastStatus = noStatus;
}

// A tick's events normally fit the buffer many times over. When they do not, the part written
// so far goes to the synthesizer as a batch of its own (at the same sample frame) and writing
// goes on in a fresh buffer, which restates its status: no event is lost.
void writeMessage(Player& p, uint8_t status, uint8_t first, uint8_t second, uint32_t dataBytes)
{
    uint32_t length = (status != p.lastStatus ? 1 : 0) + dataBytes;
    if (p.batchLength + length + 1 > Player::batchBufferSize)
        flushBatch(p);
    uint8_t* out = p.batch + p.batchLength;
    if (status != p.lastStatus) {
        *out++ = status;
        p.lastStatus = status;
    }
    *out++ = first;
    if (dataBytes == 2)
        *out++ = second;
    p.batchLength = static_cast<uint32_t>(out - p.batch);
}

// Within a tick: tempo first, then per channel program change, controllers, pitch bend and
// notes. Apart from notes each stream yields at most one event per batch; a second event on
// the same tick waits for the next batch, which follows at the same sample frame.
void processEventBatch(Player& p)
{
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
            writeMessage(p, static_cast<uint8_t>(0xC0 + channel), nextValue(c.program, 0), 0, 1);
            advance(c.program, now);
        }
        lowerNextTick(p, c.program);
        for (int lane = 0; lane < controllerLanes; ++lane) {
            EventCursor& controller = c.controllers[lane];
            if (eventDue(controller, now)) {
                writeMessage(p, static_cast<uint8_t>(0xB0 + channel), static_cast<uint8_t>(lane + 1),
                             nextValue(controller, 0), 2);
                advance(controller, now);
            }
            lowerNextTick(p, controller);
        }
        if (eventDue(c.bend, now)) {
            uint8_t low = nextValue(c.bend, 0);
            writeMessage(p, static_cast<uint8_t>(0xE0 + channel), low, nextValue(c.bend, 1), 2);
            advance(c.bend, now);
        }
        lowerNextTick(p, c.bend);
        while (eventDue(c.notes, now)) {
            uint8_t note = nextValue(c.notes, 0);
            writeMessage(p, static_cast<uint8_t>(0x90 + channel), note, nextValue(c.notes, 1), 2);
            advance(c.notes, now);
        }
        lowerNextTick(p, c.notes);
    }

    flushBatch(p);
    if (p.nextTick == noTick) {
        // Only a playing player finishes: a stop issued meanwhile on the main thread wins.
        PlayerState playing = PlayerState::Playing;
        p.state.compare_exchange_strong(playing, PlayerState::Finished, std::memory_order_acq_rel);
    }
}

// Integer ticks to sample frames. The remainders are summed without reducing them modulo the
// divisor, so an interval gains its extra sample frame only when the sum wraps at 2^32: each
// interval is in effect truncated, and every event lands on the same frame on every run.
uint32_t samplesToNextBatch(Player& p)
{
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
int32_t durationToFrames(const Player& p, int32_t duration)
{
    return static_cast<int32_t>(static_cast<int64_t>(duration) * p.sampleRate / p.timeUnit);
}

} // namespace

const SynthCalls programSynthCalls{synthInit, synthSetGlobals, synthSetSpeechTexts, synthProcessMidi, synthRender};

void playerInit(Player& player, int32_t timeUnit)
{
    player.timeUnit = timeUnit;
    player.loaded.store(false, std::memory_order_release);
}

bool playerOpen(Player& player, const uint8_t* image, uint32_t size, int32_t sampleRate)
{
    if (player.loaded.load(std::memory_order_acquire))
        playerClose(player);
    player.sampleRate = sampleRate;
    // Slots above a song's texts would keep pointers into the image opened before, which the
    // host may have freed since: every song starts from empty slots instead.
    player.song.speechTexts = textTable(noSpeechText);
    if (!parseSongImage(image, size, player.song))
        return false;
    reset(player);
    player.loaded.store(true, std::memory_order_release);
    return true;
}

const char* playerLastError(const Player& player) { return player.song.error; }

void playerClose(Player& player)
{
    if (!player.loaded.load(std::memory_order_acquire))
        return;
    if (player.state.load(std::memory_order_acquire) != PlayerState::Stopped)
        playerStop(player, 0);
    player.loaded.store(false, std::memory_order_release);
}

void playerPlay(Player& p, int32_t from)
{
    if (!p.loaded.load(std::memory_order_acquire) || p.sampleRate == 0)
        return;
    playerStop(p, 0);
    reset(p);
    // Renders meanwhile deliver silence without touching the synthesizer.
    p.loaded.store(false, std::memory_order_release);
    uint32_t target = static_cast<uint32_t>(durationToFrames(p, from));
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
            processEventBatch(p);
            p.samplesToNextEvent = samplesToNextBatch(p);
        } while (position + p.samplesToNextEvent < target);
    }
    p.fadeGain.store(1.0f, std::memory_order_relaxed);
    p.samplesToNextEvent += position - target;
    p.fadeStep.store(0.0f, std::memory_order_relaxed);
    p.loaded.store(true, std::memory_order_release);
}

void playerStop(Player& p, int32_t fade)
{
    if (!p.loaded.load(std::memory_order_acquire))
        return;
    uint32_t frames = fade == 0 ? 0 : static_cast<uint32_t>(durationToFrames(p, fade));
    // A fade shorter than one sample frame has no step to take: it stops at once.
    if (frames == 0) {
        p.state.store(PlayerState::Stopped, std::memory_order_release);
        return;
    }
    p.fadeStep.store(p.fadeGain.load(std::memory_order_relaxed) / static_cast<float>(frames),
                     std::memory_order_relaxed);
}

void playerRender(Player& p, float* buffer, uint32_t count, bool add)
{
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
                processEventBatch(p);
                p.samplesToNextEvent = samplesToNextBatch(p);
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
            playerStop(p, 0);
    }
}

bool playerIsPlaying(const Player& player)
{
    return player.loaded.load(std::memory_order_acquire) &&
           player.state.load(std::memory_order_acquire) == PlayerState::Playing;
}

uint32_t playerFramesToNextBatch(const Player& player) { return player.samplesToNextEvent; }

PlayerState playerState(const Player& player) { return player.state.load(std::memory_order_acquire); }

uint32_t playerBuildPositionTable(const Player& player, PositionEntry** table)
{
    if (!table)
        return 0;
    if (!player.loaded.load(std::memory_order_acquire)) {
        *table = nullptr;
        return 0;
    }
    return buildPositionTable(player.song, player.timeUnit, table);
}

void playerUseSynth(Player& player, const SynthCalls* calls, Synth* synth)
{
    player.synthCalls = calls ? calls : &programSynthCalls;
    player.synth = calls ? synth : programSynth();
}
