/*
 * Gathers text in memory and passes it to the output file in blocks of about 1 MiB, so that many
 * short lines cost few writes. A write error stays with the file and shows in the result of Flush.
 */
#include "tools/TextOutput.h"

namespace {

constexpr size_t TextFlushSize = 1 << 20;

} // namespace

TTextOutput::TTextOutput(TOutputGroup::TFile& File, TEncoding Encoding) : file_(File), encoding_(Encoding)
{
    // Write tests the size after appending, so the buffer may pass the limit by one text; the
    // extra 4,096 bytes take that up without a reallocation.
    buffer_.reserve(TextFlushSize + 4096);
}

// The result is lost here; a caller that must know whether the text was written calls Flush first.
TTextOutput::~TTextOutput()
{
    Flush();
}

void TTextOutput::WriteByteOrderMark()
{
    buffer_.append("\xFF\xFE", 2);
}

void TTextOutput::Write(std::string_view Text)
{
    if (encoding_ == teAnsi) {
        buffer_.append(Text);
    } else {
        // A zero high byte is right for ASCII alone: "A" becomes 41 00.
        for (const char c : Text) {
            buffer_.push_back(c);
            buffer_.push_back('\0');
        }
    }
    if (buffer_.size() >= TextFlushSize)
        Flush();
}

bool TTextOutput::Flush()
{
    if (!buffer_.empty()) {
        file_.Write(buffer_.data(), static_cast<int64_t>(buffer_.size()));
        buffer_.clear();
    }
    return !file_.Failed();
}
