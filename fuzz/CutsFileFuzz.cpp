// A cut-list file as the cut editor loads it. A list that is taken must save as a file that loads back as the
// same list: the editor saves what it loaded.
#include "FuzzSupport.h"
#include "FuzzTargets.h"

#include "cutting/CutsFile.h"
#include "timeline/SliceCollection.h"

#include <QByteArray>

namespace fuzz_cuts_file {

int Run(const uint8_t* Data, size_t Size)
{
    // The range of a recording of four hours, or the clock's whole range.
    const int64_t maxPcr = Size % 2 ? int64_t{4} * 3600 * 27'000'000 : (int64_t{1} << 33) * 300;
    const TCutsFile::TParsed parsed = TCutsFile::Parse(QByteArray(reinterpret_cast<const char*>(Data), static_cast<qsizetype>(Size)), maxPcr);
    if (!parsed.Ok)
        return 0;
    TSliceCollection slices;
    for (const auto& [in, out] : parsed.Slices)
        slices.AddSlice(QStringLiteral("1"), in, out);
    const TCutsFile::TParsed again = TCutsFile::Parse(TCutsFile::Format(parsed.Header, slices), maxPcr);
    if (!again.Ok)
        fuzzsupport::Broken("a cut list that was loaded saves as a file that does not load");
    if (again.Slices != parsed.Slices || again.Header.VideoPid != parsed.Header.VideoPid ||
        again.Header.FirstPcr != parsed.Header.FirstPcr || again.Header.StartPts != parsed.Header.StartPts)
        fuzzsupport::Broken("a cut list that was loaded saves as another list");
    return 0;
}

} // namespace fuzz_cuts_file
