/*
 * Walks a song image front to back, in a fixed layout. The layout is time division and song
 * length, then the global events, then 16 channels of streams, then the global parameter block and
 * the patch map, and last the speech size and speech block. Each read goes through one
 * bounds-checking reader, which fails with a formatted message in info.error. Streams and blocks
 * are not copied: SongInfo keeps pointers into the image, so the image must outlive it.
 */
#include "song/song_image.h"

#include <cstdarg>
#include <cstdio>

namespace {

// A cursor over the image that refuses to step past its end. Lengths are 64-bit so that a
// count times a record size can never wrap around into a small, seemingly valid length.
struct ImageReader {
    // When the image is null, size is 0, so the very first read fails as truncated.
    const uint8_t* image;
    uint64_t size;
    // The position only advances after a successful bounds check, so remaining never underflows.
    uint64_t position;
    SongInfo* info;
};

// This writes the message into the fixed error buffer, truncating it if needed, and returns false
// so that callers can write return fail(...).
bool fail(ImageReader& r, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(r.info->error, sizeof r.info->error, format, arguments);
    va_end(arguments);
    return false;
}

uint64_t remaining(const ImageReader& r) { return r.size - r.position; }

bool readCount(ImageReader& r, uint32_t& value, const char* where, const char* what)
{
    if (remaining(r) < 4)
        return fail(r, "%s%s truncated: 4 bytes needed at offset %llu, %llu left", where, what,
                    static_cast<unsigned long long>(r.position), static_cast<unsigned long long>(remaining(r)));
    value = readImageWord(r.image + r.position);
    r.position += 4;
    return true;
}

bool skipBlock(ImageReader& r, uint64_t length, const uint8_t*& start, const char* where, const char* what)
{
    if (remaining(r) < length)
        return fail(r, "%s%s truncated: %llu bytes needed at offset %llu, %llu left", where, what,
                    static_cast<unsigned long long>(length), static_cast<unsigned long long>(r.position),
                    static_cast<unsigned long long>(remaining(r)));
    // The start points into the image itself; nothing is copied.
    start = r.image + r.position;
    r.position += length;
    return true;
}

bool readStream(ImageReader& r, uint32_t& count, const uint8_t*& start, uint32_t eventBytes, const char* where,
                const char* what)
{
    // The name becomes, for example, "controller 2 count", so a message reads "channel 3
    // controller 2 count truncated...".
    char name[48];
    std::snprintf(name, sizeof name, "%s count", what);
    if (!readCount(r, count, where, name))
        return false;
    std::snprintf(name, sizeof name, "%s stream", what);
    // The product is formed in 64 bits before the bounds check, so a huge count cannot wrap into a
    // short length.
    return skipBlock(r, static_cast<uint64_t>(count) * eventBytes, start, where, name);
}

bool readChannel(ImageReader& r, int channel)
{
    ChannelStreams& c = r.info->channels[channel];
    char where[16];
    std::snprintf(where, sizeof where, "channel %d ", channel);
    if (!readCount(r, c.noteCount, where, "note count"))
        return false;
    // A channel with no notes ends right after its note count in the image.
    if (c.noteCount == 0)
        return true;
    if (!skipBlock(r, static_cast<uint64_t>(c.noteCount) * noteEventBytes, c.notes, where, "note stream"))
        return false;
    if (!readStream(r, c.programCount, c.programs, programEventBytes, where, "program") ||
        !readStream(r, c.bendCount, c.bends, bendEventBytes, where, "pitch-bend"))
        return false;
    for (int lane = 0; lane < controllerLanes; ++lane) {
        char what[24];
        std::snprintf(what, sizeof what, "controller %d", lane + 1);
        if (!readStream(r, c.controllerCount[lane], c.controllers[lane], controllerEventBytes, where, what))
            return false;
    }
    return true;
}

bool readBoundedBlock(ImageReader& r, uint32_t& size, const uint8_t*& start, uint32_t bound, const char* what)
{
    // Here the block name is passed as the prefix and " size" as the item, giving messages such as
    // "patch map size truncated".
    if (!readCount(r, size, what, " size"))
        return false;
    // The bound is checked before skipping, so an oversized block is refused even when the image
    // holds that many bytes.
    if (size > bound)
        return fail(r, "%s of %u bytes exceeds %u", what, size, bound);
    return skipBlock(r, size, start, what, "");
}

// Every offset must land inside the block and its text must end inside it, so that the speech
// synthesizer can never read beyond the image.
bool readSpeechBlock(ImageReader& r, SongInfo& info)
{
    const uint8_t* block = nullptr;
    // The whole block is made to lie inside the image before any of its bytes are read.
    if (!skipBlock(r, info.speechSize, block, "speech block", ""))
        return false;
    if (info.speechSize < 4)
        return fail(r, "speech text count truncated: the speech block holds %u bytes", info.speechSize);
    uint32_t count = readImageWord(block);
    if (count > speechTextSlots)
        return fail(r, "speech text count %u exceeds %u", count, speechTextSlots);
    // A count of 2 needs 4 + 8 = 12 bytes for the count word and the offset table.
    if (4 + 4 * static_cast<uint64_t>(count) > info.speechSize)
        return fail(r, "speech text offsets truncated: %u texts need %u bytes, the speech block holds %u", count,
                    4 + 4 * count, info.speechSize);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset = readImageWord(block + 4 + 4 * i);
        if (offset >= info.speechSize)
            return fail(r, "speech text %u offset %u outside the speech block of %u bytes", i, offset, info.speechSize);
        uint32_t end = offset;
        // The scan for the terminating zero stops at the block end, so it never reads past the
        // block.
        while (end < info.speechSize && block[end] != 0)
            ++end;
        if (end == info.speechSize)
            return fail(r, "speech text %u not terminated inside the speech block", i);
    }
    // The texts are stored only after every one of them has passed, so a refused block stores
    // none.
    for (uint32_t i = 0; i < count; ++i)
        info.speechTexts[i] = reinterpret_cast<const char*>(block + readImageWord(block + 4 + 4 * i));
    info.speechTextCount = count;
    return true;
}

} // namespace

bool parseSongImage(const uint8_t* image, uint32_t size, SongInfo& info)
{
    info.error[0] = 0;
    // The reader starts at offset 0 and writes its errors into info.
    ImageReader r{image, image ? size : 0, 0, &info};

    if (!readCount(r, info.timeDivision, "", "time division") || !readCount(r, info.maxTime, "", "song length"))
        return false;
    // This product is computed in 32 bits; song_check refuses the divisions whose product would
    // wrap.
    info.tickDivisor = info.timeDivision * 10000;
    // The player divides by it for every event distance.
    if (info.tickDivisor == 0)
        return fail(r, "time division %u gives no tick length", info.timeDivision);
    if (!readStream(r, info.globalEventCount, info.globalEvents, globalEventBytes, "", "global event"))
        return false;

    for (int channel = 0; channel < 16; ++channel)
        if (!readChannel(r, channel))
            return false;

    if (!readBoundedBlock(r, info.globalParameterSize, info.globalParameters, maxGlobalParameterSize,
                          "global parameter block") ||
        !readBoundedBlock(r, info.patchMapSize, info.patchMap, maxPatchMapSize, "patch map"))
        return false;

    if (!readCount(r, info.speechSize, "speech", " size"))
        return false;
    // A speech size of 0, or one at or beyond the limit, selects the single-space table and no
    // texts. The bytes after the size are then not examined.
    if (info.speechSize == 0 || info.speechSize >= speechSizeLimit) {
        info.speechTexts = singleSpaceTable();
        info.speechTextCount = 0;
        return true;
    }
    return readSpeechBlock(r, info);
}
