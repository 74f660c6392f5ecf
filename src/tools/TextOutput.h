#pragma once

#include "tools/OutputGroup.h"

#include <string>
#include <string_view>

// Lines of plain ASCII text into one file of an output group, buffered, as UTF-16 little-endian (each
// character two bytes) or as single bytes (the ANSI files; ASCII reads the same in every code page).
class TTextOutput {
public:
    enum TEncoding { teUtf16Le, teAnsi };

    TTextOutput(TOutputGroup::TFile& File, TEncoding Encoding);
    ~TTextOutput();
    TTextOutput(const TTextOutput&) = delete;
    TTextOutput& operator=(const TTextOutput&) = delete;

    // The byte-order mark FF FE.
    void WriteByteOrderMark();
    void Write(std::string_view Text);
    // Writes what is buffered; false once a write of the file failed.
    bool Flush();

private:
    TOutputGroup::TFile& file_;
    TEncoding encoding_;
    std::string buffer_;
};
