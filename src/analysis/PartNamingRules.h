#pragma once

#include <QString>

class TRecordingState;

// The twelve naming rules ('A' to 'L') by which receivers and recording programs name the parts of a
// split recording (rec.trp + rec.001, rec.ts + rec1.ts, rec_1.ts, rec0001.ts, 12.001._x.ts, ...). Each rule
// derives a base name from the chosen file, tests that its parts exist, names its k-th part and fills the
// state's multi-file table with the parts in order. Rules are tested in order; the first match counts.
class TPartNamingRules {
public:
    static constexpr char FirstRule = 'A';
    static constexpr char LastRule = 'L';

    static QString PartRuleBase(char Rule, const QString& FileName);
    // The k-th part; empty when k is outside the rule's range.
    static QString PartRuleName(char Rule, const QString& Base, int K);
    static bool MatchPartRule(char Rule, const QString& FileName);
    // The first matching rule, 0 when none.
    static char FindPartRule(const QString& FileName);
    // The name the fix run proposes its output from.
    static QString PartRuleOutputName(char Rule, const QString& FileName);
    // Whole files (start and end -1) until a part is missing or the table is full; the number of entries.
    static int FillPartRule(TRecordingState& State, char Rule, const QString& Base);

    // The extension is the part from the last "." of the file name (a "." in a folder does not count).
    static QString ReplaceExtension(const QString& FileName, const QString& Extension);
    static QString WithoutExtension(const QString& FileName);
};
