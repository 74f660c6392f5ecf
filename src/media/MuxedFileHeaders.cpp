/*
 * Corrects header fields of a finished Matroska or MP4 file in place. Each write covers exactly
 * the bytes of the value it replaces, so no element, box or offset behind it moves.
 * MatroskaClusterCount and UnquoteMatroskaTagStrings share WalkSegment, which steps over the
 * Segment's children by their headers; SetMatroskaDuration parses one block from the start of the
 * file instead, and SetMp4TracksEnabled follows the box sizes. The methods share no state and need
 * no order among themselves.
 */
#include "media/MuxedFileHeaders.h"

#include "toolkit/OutputFile.h"

#include <cstring>

namespace {

// The Segment's Info element lies before the first cluster, within the first bytes of the file.
constexpr size_t MatroskaHeadBytes = 1 << 20;
// A moov box larger than this is not one a muxer wrote for a recording.
constexpr uint64_t MaxMoovBytes = 256u << 20;

constexpr uint32_t IdSegment = 0x18538067;
constexpr uint32_t IdInfo = 0x1549A966;
constexpr uint32_t IdTimestampScale = 0x2AD7B1;
constexpr uint32_t IdDuration = 0x4489;
constexpr uint32_t IdTags = 0x1254C367;
constexpr uint32_t IdCluster = 0x1F43B675;
constexpr uint32_t IdTag = 0x7373;
constexpr uint32_t IdSimpleTag = 0x67C8;
constexpr uint32_t IdTagString = 0x4487;
// The tags of a recording's tracks take a few kilobytes.
constexpr uint64_t MaxTagsBytes = 16u << 20;

// An EBML element id (with its marker bits) at Data[At]; false when it does not fit.
bool ReadId(const std::vector<uint8_t>& Data, size_t& At, uint32_t& Id)
{
    if (At >= Data.size() || Data[At] == 0)
        return false;
    size_t length = 1;
    // The first set bit gives the length: 0x1549A966 starts with 0x15 (0001 0101), so four bytes;
    // 0x4489 starts with 0x44 (0100 0100), so two.
    while (length <= 4 && !(Data[At] & (0x80 >> (length - 1))))
        ++length;
    if (length > 4 || At + length > Data.size())
        return false;
    Id = 0;
    for (size_t i = 0; i < length; ++i)
        Id = Id << 8 | Data[At + i];
    // At moves only on success; after a failure the caller still stands at the element.
    At += length;
    return true;
}

// An EBML size; Unknown set for the reserved all-ones value.
bool ReadSize(const std::vector<uint8_t>& Data, size_t& At, uint64_t& Size, bool& Unknown)
{
    if (At >= Data.size() || Data[At] == 0)
        return false;
    size_t length = 1;
    // Ends within eight steps because the zero first byte was refused above.
    while (!(Data[At] & (0x80 >> (length - 1))))
        ++length;
    if (At + length > Data.size())
        return false;
    // The marker bit is masked off, unlike in ReadId: 0x40 0x02 is two bytes long and gives size
    // 2.
    Size = Data[At] & (0xFF >> length);
    bool allOnes = Size == (0xFFu >> length);
    for (size_t i = 1; i < length; ++i) {
        Size = Size << 8 | Data[At + i];
        allOnes = allOnes && Data[At + i] == 0xFF;
    }
    // Size then holds just the all-ones number, which is no length, so callers test Unknown before
    // they use it.
    Unknown = allOnes;
    At += length;
    return true;
}

// A string (zero bytes behind it allowed) that stands in double quotes.
bool Quoted(const std::vector<uint8_t>& Data, size_t At, size_t Size)
{
    while (Size > 0 && Data[At + Size - 1] == 0)
        --Size;
    // Without the minimum of two, a lone quote would count as opening and closing at once.
    return Size >= 2 && Data[At] == '"' && Data[At + Size - 1] == '"';
}

// Big-endian, up to eight bytes: 0F 42 40 gives 1,000,000. The caller makes sure that Count bytes
// are there.
uint64_t ReadBig(const uint8_t* Data, size_t Count)
{
    uint64_t v = 0;
    for (size_t i = 0; i < Count; ++i)
        v = v << 8 | Data[i];
    return v;
}

// Calls Visit(id, data position, size) for each child of the file's Segment, by their headers, until Visit
// returns false; false when the Segment cannot be found or a child's header cannot be read.
template <class TVisit>
bool WalkSegment(TOutputFile& File, TVisit Visit)
{
    const int64_t fileSize = File.Size();
    std::vector<uint8_t> head(static_cast<size_t>(std::min<int64_t>(fileSize, 4096)));
    if (head.empty() || !File.ReadAt(0, head.data(), head.size()))
        return false;
    size_t at = 0;
    uint32_t id = 0;
    uint64_t size = 0;
    bool unknown = false;
    // The id is tested after both reads, so at the Segment the loop stops with at on its first
    // child. The Segment's own size is not tested and may be the unknown one.
    while (ReadId(head, at, id) && ReadSize(head, at, size, unknown) && id != IdSegment && !unknown && size <= head.size() - at)
        at += size;
    if (id != IdSegment)
        return false;
    int64_t position = int64_t(at);
    while (position < fileSize) {
        // Twelve bytes hold the longest header: an id of four and a size of eight.
        std::vector<uint8_t> h(static_cast<size_t>(std::min<int64_t>(12, fileSize - position)));
        if (!File.ReadAt(position, h.data(), h.size()))
            return false;
        size_t p = 0;
        // A child of unknown size has no end to step to. p lies within the bytes left in the file,
        // so the subtraction cannot wrap.
        if (!ReadId(h, p, id) || !ReadSize(h, p, size, unknown) || unknown || size > uint64_t(fileSize - position) - p)
            return false;
        if (!Visit(id, position + int64_t(p), size))
            return true;
        position += int64_t(p + size);
    }
    return true;
}

// What the muxed file lacks, said as its reader meets it.
TFailure HeaderFailure(const char* Why)
{
    return {{}, Why};
}

} // namespace

// Reads at most twelve bytes per child, not the clusters themselves. A walk that breaks off gives
// -1 and drops the count so far.
int TMuxedFileHeaders::MatroskaClusterCount(TOutputFile& File)
{
    int clusters = 0;
    const bool walked = WalkSegment(File, [&clusters](uint32_t Id, int64_t, uint64_t) {
        clusters += Id == IdCluster;
        return true;
    });
    return walked ? clusters : -1;
}

TOutcome<> TMuxedFileHeaders::SetMatroskaDuration(TOutputFile& File, double Seconds)
{
    const int64_t fileSize = File.Size();
    std::vector<uint8_t> head(static_cast<size_t>(std::min<int64_t>(fileSize, MatroskaHeadBytes)));
    if (head.empty() || !File.ReadAt(0, head.data(), head.size()))
        return HeaderFailure("the Matroska file cannot be read");
    size_t at = 0;
    uint32_t id = 0;
    uint64_t size = 0;
    bool unknown = false;
    // The EBML header, then the Segment.
    while (ReadId(head, at, id) && ReadSize(head, at, size, unknown)) {
        // Left before the bounds test below, because the Segment normally reaches far beyond the
        // head that was read.
        if (id == IdSegment)
            break;
        if (unknown || size > head.size() - at)
            break;
        at += size;
    }
    if (id != IdSegment)
        return HeaderFailure("no Matroska segment");
    while (ReadId(head, at, id) && ReadSize(head, at, size, unknown) && !unknown && size <= head.size() - at) {
        if (id != IdInfo) {
            at += size;
            continue;
        }
        const size_t end = at + size;
        // Matroska's default, for an Info without the element: one tick is a millisecond.
        uint64_t scale = 1'000'000;
        size_t durationAt = 0, durationSize = 0;
        while (at < end && ReadId(head, at, id) && ReadSize(head, at, size, unknown) && !unknown && size <= end - at) {
            if (id == IdTimestampScale && size >= 1 && size <= 8)
                scale = ReadBig(&head[at], size);
            if (id == IdDuration && (size == 4 || size == 8)) {
                durationAt = at;
                durationSize = size;
            }
            at += size;
        }
        // Judged only after the whole Info is read, since the scale may stand behind the duration.
        if (durationSize == 0 || scale == 0)
            break;
        // 90.5 s at a scale of 1,000,000 are 90,500 ticks.
        const double ticks = Seconds * 1e9 / double(scale);
        uint8_t bytes[8];
        if (durationSize == 8) {
            uint64_t bits = 0;
            // The copy takes the bit pattern of the double; the shifts then store it big-endian on
            // a host of either byte order.
            std::memcpy(&bits, &ticks, 8);
            for (int i = 0; i < 8; ++i)
                bytes[i] = uint8_t(bits >> (56 - 8 * i));
        } else {
            const float f = float(ticks);
            uint32_t bits = 0;
            std::memcpy(&bits, &f, 4);
            for (int i = 0; i < 4; ++i)
                bytes[i] = uint8_t(bits >> (24 - 8 * i));
        }
        if (!File.WriteAt(int64_t(durationAt), bytes, durationSize))
            return File.Failure();
        return {};
    }
    return HeaderFailure("no duration in the Matroska segment information");
}

TOutcome<int> TMuxedFileHeaders::UnquoteMatroskaTagStrings(TOutputFile& File)
{
    int64_t tagsAt = -1;
    uint64_t tagsSize = 0;
    // Returning false at the first Tags element ends the walk; that is still a success, with
    // tagsAt set.
    if (!WalkSegment(File, [&](uint32_t Id, int64_t At, uint64_t Size) {
            if (Id != IdTags)
                return true;
            tagsAt = At;
            tagsSize = Size;
            return false;
        })) {
        return HeaderFailure("the Matroska segment cannot be followed");
    }
    // A file without tags is no failure, there is just nothing to rewrite.
    if (tagsAt < 0)
        return 0;
    if (tagsSize > MaxTagsBytes)
        return HeaderFailure("the Matroska tags are too large");
    std::vector<uint8_t> tags(tagsSize);
    if (!File.ReadAt(tagsAt, tags.data(), tags.size()))
        return HeaderFailure("the Matroska tags cannot be read");
    int rewritten = 0;
    uint32_t id = 0;
    uint64_t size = 0;
    bool unknown = false;
    // Walks the masters Tag and SimpleTag down to their strings.
    std::vector<std::pair<size_t, size_t>> spans{{0, tags.size()}};
    // The spans still to be scanned form a stack. Their order does not matter, as each string is
    // written on its own.
    while (!spans.empty()) {
        auto [p, end] = spans.back();
        spans.pop_back();
        // An element that cannot be read ends its own span; the others are still scanned.
        while (p < end && ReadId(tags, p, id) && ReadSize(tags, p, size, unknown) && !unknown && size <= end - p) {
            if (id == IdTag || id == IdSimpleTag) {
                spans.emplace_back(p, p + size);
            } else if (id == IdTagString && Quoted(tags, p, size)) {
                size_t length = size;
                while (tags[p + length - 1] == 0)
                    --length;
                std::vector<uint8_t> plain;
                for (size_t i = p + 1; i + 1 < p + length; ++i) {
                    // A backslash drops out and the byte behind it is taken as it is; one right
                    // before the closing quote stays.
                    if (tags[i] == '\\' && i + 2 < p + length)
                        ++i;
                    plain.push_back(tags[i]);
                }
                plain.resize(size, 0);
                // p counts from the start of the tags' content, hence tagsAt. Strings written
                // before a failure stay rewritten.
                if (!File.WriteAt(tagsAt + int64_t(p), plain.data(), plain.size()))
                    return File.Failure();
                ++rewritten;
            }
            p += size;
        }
    }
    return rewritten;
}

TOutcome<> TMuxedFileHeaders::SetMp4TracksEnabled(TOutputFile& File, const std::vector<bool>& Enabled)
{
    const int64_t fileSize = File.Size();
    // The top-level boxes, to the moov box.
    int64_t at = 0, moovAt = -1;
    uint64_t moovSize = 0, moovHeader = 0;
    while (at + 8 <= fileSize) {
        uint8_t h[16];
        if (!File.ReadAt(at, h, 8))
            break;
        uint64_t size = ReadBig(h, 4);
        uint64_t header = 8;
        // A size of 1 means that a 64-bit size follows the type; 0 means that the box runs to the
        // end of the file.
        if (size == 1) {
            if (at + 16 > fileSize || !File.ReadAt(at + 8, h + 8, 8))
                break;
            size = ReadBig(h + 8, 8);
            header = 16;
        } else if (size == 0) {
            size = uint64_t(fileSize - at);
        }
        // A box smaller than its own header would stop the walk from moving on.
        if (size < header || size > uint64_t(fileSize - at))
            break;
        if (std::memcmp(h + 4, "moov", 4) == 0) {
            moovAt = at;
            moovSize = size;
            moovHeader = header;
            break;
        }
        at += int64_t(size);
    }
    if (moovAt < 0 || moovSize > MaxMoovBytes)
        return HeaderFailure("no readable moov box in the MP4 file");
    // Holds the content without the box header, so positions in it need moovHeader added for the
    // file.
    std::vector<uint8_t> moov(moovSize - moovHeader);
    if (!File.ReadAt(moovAt + int64_t(moovHeader), moov.data(), moov.size()))
        return HeaderFailure("the MP4 file cannot be read");
    size_t track = 0;
    for (size_t p = 0; p + 8 <= moov.size();) {
        const uint64_t size = ReadBig(&moov[p], 4);
        if (size < 8 || size > moov.size() - p)
            break;
        if (std::memcmp(&moov[p + 4], "trak", 4) == 0 && track < Enabled.size()) {
            // Twelve bytes must be left: size, type, version and the three flag bytes, the last of
            // them at q + 11.
            for (size_t q = p + 8; q + 12 <= p + size;) {
                const uint64_t inner = ReadBig(&moov[q], 4);
                if (inner < 8 || inner > p + size - q)
                    break;
                if (std::memcmp(&moov[q + 4], "tkhd", 4) == 0) {
                    // The lowest flag bit of the track header: track enabled.
                    const size_t flagAt = q + 11;
                    uint8_t flags = moov[flagAt];
                    // The other flag bits keep their values.
                    flags = Enabled[track] ? (flags | 1) : (flags & ~1);
                    if (!File.WriteAt(moovAt + int64_t(moovHeader + flagAt), &flags, 1))
                        return File.Failure();
                    break;
                }
                q += inner;
            }
            ++track;
        }
        p += size;
    }
    // Tracks beyond Enabled are left as they are; too few are a failure, though the flags written
    // until then stay.
    if (track < Enabled.size())
        return HeaderFailure("the MP4 file has fewer tracks than were muxed");
    return {};
}
