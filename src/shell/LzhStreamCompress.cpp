/*
 * Codes byte arrays as LZSS groups and decodes them again through a 4096-byte ring that both sides
 * start at the same position with the same zero bytes. The encoder keeps the ring's strings in
 * binary search trees, one for each first byte. For every byte it passes, it removes the ring
 * position about to be overwritten and inserts the next one, and that insertion also leaves the
 * match to code next. Decoding needs no trees, only the ring. The stream functions build the whole
 * result before they touch the buffer.
 */
#include "shell/LzhStreamCompress.h"

#include <QBuffer>

#include <array>
#include <memory>
#include <new>

namespace {

// Must stay a power of two, since positions wrap with & (N - 1), and must fit the 12 position bits
// of a reference.
constexpr int N = 4096;          // ring size
// The four length bits hold 0 to 15 and stand for 3 to 18, so F cannot grow without another
// format.
constexpr int F = 18;            // look-ahead, longest match
constexpr int Threshold = 2;     // longer matches only are coded as references
constexpr int Nil = N;           // "no node"; also a spare slot that rotations may write
// Changing this changes the tree shapes, and with them which match is coded and the bytes written.
constexpr int SplayDepth = 30;
constexpr int StartPosition = N - F;

// Binary-tree LZSS after Okumura, with a splay step for deep insertions. The exact tree behaviour decides
// which of several equally long matches is coded, so every step here follows the file format's reference
// encoder to the letter.
class TLzhCoder {
public:
    QByteArray Encode(const QByteArray& input);
    static QByteArray Decode(const QByteArray& input, qsizetype start);

private:
    void InsertNode(int r);
    void DeleteNode(int p);
    void Splay(int r);
    void Rotate(int x);
    void ReplaceChild(int parent, int oldChild, int newChild);

    // The F - 1 extra bytes mirror the ring's start, so a string of 18 bytes can be compared from
    // any position without wrapping: from 4095 it reads up to 4112, the last index.
    std::array<uint8_t, N + F - 1> ring{};
    std::array<int, N + 1> lson{};
    // Slots N + 1 to N + 256 are the anchors, one for each first byte; the right link of an anchor
    // is the root of that byte's tree.
    std::array<int, N + 1 + 256> rson{};
    // The parent of each position: a node, an anchor (above N) for a root, or Nil while the
    // position is in no tree.
    std::array<int, N + 1> dad{};
    int matchPosition = 0;
    int matchLength = 0;
    int descent = 0;
};

QByteArray TLzhCoder::Encode(const QByteArray& input)
{
    QByteArray out;
    // Empty input gives empty output, without the lone flag byte that ends other output.
    if (input.isEmpty())
        return out;
    out.reserve(input.size() / 2 + 64);

    // The decoder's ring starts with zeros too, so a match may reach back before the first input
    // byte.
    ring.fill(0);
    lson.fill(0);
    // The anchors must start as Nil, which means an empty tree; the node slots get their links
    // when InsertNode puts them in.
    rson.fill(Nil);
    for (int i = 0; i < N + 1; ++i)
        rson[i] = 0;
    dad.fill(Nil);
    matchPosition = matchLength = descent = 0;

    const auto* src = reinterpret_cast<const uint8_t*>(input.constData());
    const qsizetype size = input.size();
    qsizetype inPos = 0;

    // One flag byte and at most eight references of two bytes make 17.
    std::array<uint8_t, 17> group{};
    int groupPtr = 1;
    unsigned mask = 1;

    // s is where the next input byte goes and r where the string to code starts; s stays F
    // positions ahead of r around the ring.
    int s = 0;
    int r = StartPosition;
    int len = 0;
    for (; len < F && inPos < size; ++len)
        ring[r + len] = src[inPos++];

    // Puts in the zero-led strings before the start, so that leading zeros can be coded as a
    // match. Five zero bytes find position 4060 (0xFDC) and become 00 DC F2: flag byte, low
    // position byte, then the high position bits with length 5 - 3.
    for (int i = 1; i <= F; ++i)
        InsertNode(r - i);
    InsertNode(r);

    do {
        // Past the end of the input the ring holds older bytes, which can make a match longer than
        // the len bytes left to code.
        if (matchLength > len)
            matchLength = len;
        // A set flag bit marks a literal. The length becomes 1 because the loops below move on by
        // that many bytes.
        if (matchLength <= Threshold) {
            matchLength = 1;
            group[0] |= static_cast<uint8_t>(mask);
            group[groupPtr++] = ring[r];
        } else {
            group[groupPtr++] = static_cast<uint8_t>(matchPosition & 0xFF);
            group[groupPtr++] = static_cast<uint8_t>(((matchPosition >> 8) << 4) + (matchLength - (Threshold + 1)));
        }
        mask <<= 1;
        if (mask > 0x80) {
            // Eight different letters fill a group exactly: FF and the letters go out here, and a
            // flag byte 00 follows after the loop.
            out.append(reinterpret_cast<const char*>(group.data()), groupPtr);
            group[0] = 0;
            groupPtr = 1;
            mask = 1;
        }
        // Kept apart because each InsertNode below overwrites matchLength.
        const int lastMatchLength = matchLength;
        int i = 0;
        for (; i < lastMatchLength && inPos < size; ++i) {
            const uint8_t c = src[inPos++];
            // The old string at s leaves its tree before its byte changes; otherwise it would no
            // longer fit its place in the order.
            DeleteNode(s);
            ring[s] = c;
            if (s < F - 1)
                ring[s + N] = c;
            s = (s + 1) & (N - 1);
            r = (r + 1) & (N - 1);
            // Comes after the new byte is stored, because that byte is the last of the 18 that the
            // string at r compares.
            InsertNode(r);
        }
        // With the input used up, the window still moves over the rest of the match while len
        // shrinks; at 0 there is no string left to insert.
        while (i++ < lastMatchLength) {
            DeleteNode(s);
            s = (s + 1) & (N - 1);
            r = (r + 1) & (N - 1);
            if (--len > 0)
                InsertNode(r);
        }
    } while (len > 0);

    // The pending group goes out even when it is empty: peers write a lone flag byte after a full group.
    out.append(reinterpret_cast<const char*>(group.data()), groupPtr);
    return out;
}

// Walks down from the anchor of the string's first byte, notes the longest match on the way and
// hangs r in as a leaf. The bytes from r on must already be in the ring. Results are left in
// matchPosition, matchLength and descent.
void TLzhCoder::InsertNode(int r)
{
    // Makes the first step go right, the only side an anchor has.
    int cmp = 1;
    const uint8_t* key = &ring[r];
    int p = N + 1 + key[0];
    rson[r] = lson[r] = Nil;
    matchLength = 0;
    descent = 0;
    for (;;) {
        ++descent;
        if (cmp >= 0) {
            if (rson[p] != Nil) {
                p = rson[p];
            } else {
                rson[p] = r;
                dad[r] = p;
                break;
            }
        } else {
            if (lson[p] != Nil) {
                p = lson[p];
            } else {
                lson[p] = r;
                dad[r] = p;
                break;
            }
        }
        // The first byte is equal throughout a tree, so comparing starts at the second.
        int i = 1;
        for (; i < F; ++i) {
            cmp = static_cast<int>(key[i]) - static_cast<int>(ring[p + i]);
            if (cmp != 0)
                break;
        }
        // Only a strictly longer match replaces the earlier one, so among equals the node nearest
        // the root wins.
        if (i > matchLength) {
            matchPosition = p;
            matchLength = i;
            if (matchLength >= F) {
                // r takes p's place; p leaves the tree.
                dad[r] = dad[p];
                lson[r] = lson[p];
                rson[r] = rson[p];
                // A missing child makes this write to dad[Nil], which is why dad has a slot for
                // it.
                dad[lson[p]] = r;
                dad[rson[p]] = r;
                if (rson[dad[p]] == p)
                    rson[dad[p]] = r;
                else
                    lson[dad[p]] = r;
                // Marks p as out of the tree, so that the later DeleteNode for its position does
                // nothing.
                dad[p] = Nil;
                break;
            }
        }
    }
    if (descent >= SplayDepth)
        Splay(r);
}

void TLzhCoder::ReplaceChild(int parent, int oldChild, int newChild)
{
    // Anchors (above N) have only a right child.
    if (parent > N || rson[parent] == oldChild)
        rson[parent] = newChild;
    else
        lson[parent] = newChild;
}

// One rotation of x over its parent; x's inner subtree moves to the parent.
void TLzhCoder::Rotate(int x)
{
    // x must have a real node as parent: for an anchor, lson[p] and dad[p] would lie outside their
    // arrays. Splay's loop condition sees to that.
    const int p = dad[x];
    const int g = dad[p];
    if (lson[p] == x) {
        const int inner = rson[x];
        lson[p] = inner;
        dad[inner] = p;
        rson[x] = p;
    } else {
        const int inner = lson[x];
        rson[p] = inner;
        dad[inner] = p;
        lson[x] = p;
    }
    dad[p] = x;
    dad[x] = g;
    // g still links to p here, which is how ReplaceChild finds the side to change.
    ReplaceChild(g, p, x);
}

// Rotates r upwards until its parent is an anchor, which makes it the root of its tree.
void TLzhCoder::Splay(int r)
{
    while (dad[r] < N) {
        const int p = dad[r];
        const int g = dad[p];
        // The parent is already the root, so a single rotation finishes.
        if (g > N) {
            Rotate(r);
            return;
        }
        const bool rLeft = lson[p] == r;
        const bool pLeft = lson[g] == p;
        // On the same side the parent turns first, otherwise r turns twice; another order would
        // give another tree shape and so other output.
        if (rLeft == pLeft) {
            Rotate(p);
            Rotate(r);
        } else {
            Rotate(r);
            Rotate(r);
        }
    }
}

void TLzhCoder::DeleteNode(int p)
{
    // Covers positions never inserted and those replaced after a full match.
    if (dad[p] == Nil)
        return;
    int q;
    if (rson[p] == Nil) {
        // For a leaf q is Nil, and the parent's link becomes Nil below.
        q = lson[p];
    } else if (lson[p] == Nil) {
        q = rson[p];
    } else {
        // With two children, the largest node of the left subtree takes p's place, which keeps the
        // order.
        q = lson[p];
        if (rson[q] != Nil) {
            do {
                q = rson[q];
            } while (rson[q] != Nil);
            // q's own left subtree moves up to q's old parent before q's links are overwritten.
            rson[dad[q]] = lson[q];
            dad[lson[q]] = dad[q];
            lson[q] = lson[p];
            dad[lson[p]] = q;
        }
        rson[q] = rson[p];
        dad[rson[p]] = q;
    }
    dad[q] = dad[p];
    if (rson[dad[p]] == p)
        rson[dad[p]] = q;
    else
        lson[dad[p]] = q;
    dad[p] = Nil;
}

QByteArray TLzhCoder::Decode(const QByteArray& input, qsizetype start)
{
    QByteArray out;
    std::array<uint8_t, N + F - 1> text{};
    const auto* src = reinterpret_cast<const uint8_t*>(input.constData());
    const qsizetype size = input.size();
    qsizetype inPos = start < 0 ? 0 : start;
    out.reserve((size - inPos) * 2);
    int r = StartPosition;
    unsigned flags = 0;
    for (;;) {
        // The ones in the high byte count the items: after eight shifts none is left there, and
        // the next flag byte is read.
        flags >>= 1;
        if ((flags & 0xFF00) == 0) {
            if (inPos >= size)
                break;
            flags = src[inPos++] | 0xFF00u;
        }
        // A flag byte with nothing after it ends decoding here without output.
        if (inPos >= size)
            break;
        const uint8_t b0 = src[inPos++];
        if (flags & 1) {
            out.append(static_cast<char>(b0));
            text[r++] = b0;
            r &= N - 1;
        } else {
            if (inPos >= size)
                break;
            const uint8_t b1 = src[inPos++];
            // Undoes the encoder's packing: DC F2 gives position 0xFDC and length 2 + 3 = 5.
            const int position = b0 | ((b1 & 0xF0) << 4);
            const int length = (b1 & 0x0F) + Threshold + 1;
            for (int k = 0; k < length; ++k) {
                // Copied byte by byte because a reference may run into its own output: one that
                // starts a single byte back repeats that byte.
                const uint8_t c = text[(position + k) & (N - 1)];
                out.append(static_cast<char>(c));
                text[r++] = c;
                r &= N - 1;
            }
        }
    }
    return out;
}

const char* const InitError = "TStreamCompress: LZH init error";

} // namespace

QByteArray LzhCompress(const QByteArray& plain)
{
    // The tables take some 54 kB with four-byte ints, so the coder lives on the heap; a failed
    // allocation leaves as std::bad_alloc.
    auto coder = std::make_unique<TLzhCoder>();
    return coder->Encode(plain);
}

QByteArray LzhDecompress(const QByteArray& packed)
{
    return TLzhCoder::Decode(packed, 0);
}

namespace {

// Replaces the stream's bytes with what Transform makes of them; out of memory is the coder's only failure.
template <typename Transform>
TOutcome<> ReplaceStreamBytes(QBuffer& stream, Transform transform)
{
    try {
        // Finished before the buffer is assigned, so a failed allocation in here leaves the stream
        // as it was.
        const QByteArray result = transform();
        stream.buffer() = result;
        stream.seek(0);
        return {};
    } catch (const std::bad_alloc&) {
        return TFailure{{}, InitError};
    }
}

} // namespace

TOutcome<> LzhCompressStream(QBuffer& stream)
{
    return ReplaceStreamBytes(stream, [&] { return LzhCompress(stream.data()); });
}

TOutcome<> LzhDecompressStream(QBuffer& stream)
{
    // Bytes before the current position are not decoded and are gone from the stream afterwards.
    return ReplaceStreamBytes(stream, [&] { return TLzhCoder::Decode(stream.data(), stream.pos()); });
}
