// The captions of the preview's audio streams in the cut editor.
#include "cutting/AudioStreamCaption.h"

#include <gtest/gtest.h>

#include <map>

namespace {

TEST(AudioStreamCaptionTest, APidNameBecomesHexPidCodecAndTag)
{
    const std::map<int, QString> types = {{4352, QStringLiteral("MPEG1 Audio")},
                                          {4353, QStringLiteral("AC3 Audio Audio")},
                                          {4354, QStringLiteral("mpeg1 audio")},
                                          {256, QStringLiteral("AC3 Audio")}};
    // An unlisted PID such as 999 yields an empty name; the caption then keeps both separating
    // spaces with nothing between them.
    const auto typeNameOf = [&types](int Pid) {
        const auto it = types.find(Pid);
        return it == types.end() ? QString() : it->second;
    };
    // 4352 is 0x1100, and the hex digits are upper case and padded to four, so 999 becomes 03E7.
    // "MPEG1 Audio" shrinks to "MPEG ", whose own space plus the separator gives the double space,
    // which stays even when no tag follows. A PID that is no number is kept as text, and a name
    // without the exact prefix is only trimmed.
    const std::pair<const char*, const char*> cases[] = {
        {"A: PID 4352 [deu]", "1100 MPEG  [deu]"},
        {"  A: PID 4352 [deu]  ", "1100 MPEG  [deu]"},
        // Only the first of each word goes, and only in its own case.
        {"A: PID 4353 [eng]", "1101 AC3  Audio [eng]"},
        {"A: PID 4354 [fra]", "1102 mpeg1 audio [fra]"},
        {"A: PID 999 [ita]", "03E7  [ita]"},
        {"A: PID 256", "0100 AC3  "},
        {"A: PID 4352 [deu] [AC3]", "1100 MPEG  [deu] [AC3]"},
        {"A: PID abc [x]", "abc [x]"},
        {"  English  ", "English"},
        {"a: pid 4352 [deu]", "a: pid 4352 [deu]"},
    };
    for (const auto& [name, caption] : cases)
        EXPECT_EQ(AudioStreamCaption(QString::fromLatin1(name), typeNameOf), QString::fromLatin1(caption)) << name;
}

} // namespace
