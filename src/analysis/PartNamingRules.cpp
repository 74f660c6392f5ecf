#include "analysis/PartNamingRules.h"

#include "analysis/PartFiles.h"
#include "analysis/RecordingState.h"

#include <QFileInfo>

namespace {

int ExtensionStart(const QString& FileName)
{
    const int slash = static_cast<int>(FileName.lastIndexOf(QLatin1Char('/')));
    const int dot = static_cast<int>(FileName.lastIndexOf(QLatin1Char('.')));
    return dot > slash ? dot : -1;
}

QString Padded(int K, int Digits)
{
    return QString::number(K).rightJustified(Digits, QLatin1Char('0'));
}

bool Exists(const QString& FileName)
{
    return !FileName.isEmpty() && QFileInfo(FileName).isFile();
}

QString FolderOf(const QString& FileName)
{
    const int slash = static_cast<int>(FileName.lastIndexOf(QLatin1Char('/')));
    return slash >= 0 ? FileName.left(slash + 1) : QString();
}

QString NameOf(const QString& FileName)
{
    return FileName.mid(FileName.lastIndexOf(QLatin1Char('/')) + 1);
}

// Rules J and K: "N1.N2._rest" and "N1.N2 rest"; empty when the name does not follow the pattern.
QString NumberedBase(const QString& FileName, bool BlankForm)
{
    const QString p = NameOf(FileName);
    if (p.size() <= 3)
        return {};
    int i = 0;
    long long n1 = 0;
    int digits = 0;
    for (; i < p.size() && p[i] != QLatin1Char('.'); ++i, ++digits) {
        if (!p[i].isDigit() || p[i].unicode() > '9')
            return {};
        n1 = n1 * 10 + (p[i].unicode() - '0');
        if (n1 > 100'000)
            return {};
    }
    if (i >= p.size() || digits == 0)
        return {};
    ++i;
    const QChar end = BlankForm ? QLatin1Char(' ') : QLatin1Char('.');
    long long n2 = 0;
    digits = 0;
    for (; i < p.size() && p[i] != end; ++i, ++digits) {
        if (!p[i].isDigit() || p[i].unicode() > '9' || digits > 9)
            return {};
        n2 = n2 * 10 + (p[i].unicode() - '0');
    }
    if (i >= p.size() || digits == 0)
        return {};
    ++i;
    QString rest = p.mid(i);
    if (!BlankForm) {
        if (!rest.startsWith(QLatin1Char('_')))
            return {};
        return FolderOf(FileName) + QString::number(n1) + QLatin1Char('.') + Padded(static_cast<int>(n2), 3) +
               QLatin1Char('.') + rest;
    }
    return FolderOf(FileName) + QString::number(n1) + QLatin1Char('.') + Padded(static_cast<int>(n2), 3) +
           QLatin1Char(' ') + rest;
}

QString NumberedPartName(const QString& Base, int K)
{
    const QString p = NameOf(Base);
    const int dot = static_cast<int>(p.indexOf(QLatin1Char('.')));
    if (dot < 0 || K < 0)
        return {};
    return FolderOf(Base) + p.left(dot + 1) + Padded(K, 3) + p.mid(dot + 4);
}

bool RuleCountsFromZero(char Rule)
{
    return Rule == 'F' || Rule == 'H' || Rule == 'J' || Rule == 'K';
}

} // namespace

QString TPartNamingRules::ReplaceExtension(const QString& FileName, const QString& Extension)
{
    const int start = ExtensionStart(FileName);
    return (start >= 0 ? FileName.left(start) : FileName) + Extension;
}

QString TPartNamingRules::WithoutExtension(const QString& FileName)
{
    const int start = ExtensionStart(FileName);
    return start >= 0 ? FileName.left(start) : FileName;
}

QString TPartNamingRules::PartRuleBase(char Rule, const QString& FileName)
{
    const QString n = WithoutExtension(FileName);
    long long value = 0;
    switch (Rule) {
    case 'A': return ReplaceExtension(FileName, QStringLiteral(".trp"));
    case 'B': return ReplaceExtension(FileName, QStringLiteral(".rec"));
    case 'C': return ReplaceExtension(FileName, QStringLiteral(".ts4"));
    case 'D':
    case 'G':
    case 'L': return ReplaceExtension(FileName, QStringLiteral(".ts"));
    case 'E':
        if (n.size() >= 3 && TPartFiles::ReadWholeNumber(n.right(3), value))
            return n.left(n.size() - 3) + QStringLiteral(".ts");
        return FileName;
    case 'F':
        if (n.size() >= 4 && TPartFiles::ReadWholeNumber(n.right(4), value))
            return n.left(n.size() - 4) + QStringLiteral("0001.ts");
        return FileName;
    case 'H': return n.left(std::max<qsizetype>(0, n.size() - 2)) + QStringLiteral("00.ts");
    case 'I': {
        QString m = n;
        const qsizetype len = NameOf(m).size();
        if (len > 3 && m[m.size() - 2] == QLatin1Char('_'))
            m.chop(2);
        else if (len > 3 && m[m.size() - 3] == QLatin1Char('_'))
            m.chop(3);
        return ReplaceExtension(m, QStringLiteral(".ts"));
    }
    case 'J': return NumberedBase(FileName, false);
    case 'K': return NumberedBase(FileName, true);
    default: return {};
    }
}

QString TPartNamingRules::PartRuleName(char Rule, const QString& Base, int K)
{
    if (K < 0 || Base.isEmpty())
        return {};
    switch (Rule) {
    case 'A':
    case 'B':
        if (K == 0)
            return Base;
        return K < 1000 ? ReplaceExtension(Base, QStringLiteral(".") + Padded(K, 3)) : QString();
    case 'C': return K == 0 ? Base : ReplaceExtension(Base, QString::number(K) + QStringLiteral(".ts4"));
    case 'D': return K == 0 ? Base : ReplaceExtension(Base, QString::number(K) + QStringLiteral(".ts"));
    case 'E':
        if (K == 0)
            return Base;
        return K < 1000 ? ReplaceExtension(Base, Padded(K, 3) + QStringLiteral(".ts")) : QString();
    case 'F': {
        const QString n = WithoutExtension(Base);
        return K < 10'000 ? n.left(std::max<qsizetype>(0, n.size() - 4)) + Padded(K, 4) + QStringLiteral(".ts") : QString();
    }
    case 'G': return K == 0 ? Base : ReplaceExtension(Base, QStringLiteral(".ts") + QString::number(K));
    case 'H': {
        const QString n = WithoutExtension(Base);
        return K < 100 ? n.left(std::max<qsizetype>(0, n.size() - 2)) + Padded(K, 2) + QStringLiteral(".ts") : QString();
    }
    case 'I': return K == 0 ? Base : ReplaceExtension(Base, QStringLiteral("_") + QString::number(K) + QStringLiteral(".ts"));
    case 'J':
    case 'K': return NumberedPartName(Base, K);
    case 'L':
        if (K == 0)
            return Base;
        return ReplaceExtension(Base, K < 10 ? QStringLiteral(".0") + QString::number(K) : QStringLiteral(".") + QString::number(K));
    default: return {};
    }
}

bool TPartNamingRules::MatchPartRule(char Rule, const QString& FileName)
{
    const QString base = PartRuleBase(Rule, FileName);
    if (!Exists(base))
        return false;
    switch (Rule) {
    case 'A':
    case 'B': return Exists(ReplaceExtension(FileName, QStringLiteral(".001")));
    case 'C': return Exists(ReplaceExtension(FileName, QStringLiteral("1.ts4")));
    case 'D': return Exists(ReplaceExtension(FileName, QStringLiteral("1.ts")));
    case 'F': return Exists(PartRuleName(Rule, base, 2));
    case 'H': return Exists(PartRuleName(Rule, base, 0)) && Exists(PartRuleName(Rule, base, 1));
    default: return Exists(PartRuleName(Rule, base, 1));
    }
}

char TPartNamingRules::FindPartRule(const QString& FileName)
{
    for (char rule = FirstRule; rule <= LastRule; ++rule)
        if (MatchPartRule(rule, FileName))
            return rule;
    return 0;
}

QString TPartNamingRules::PartRuleOutputName(char Rule, const QString& FileName)
{
    const QString base = PartRuleBase(Rule, FileName);
    switch (Rule) {
    case 'A':
    case 'B':
    case 'C':
    case 'D': return ReplaceExtension(FileName, QStringLiteral(".ts"));
    case 'E': return ReplaceExtension(base, QStringLiteral(".ts"));
    case 'G':
    case 'L': return ReplaceExtension(FileName, QStringLiteral("_fixed.ts"));
    default: return ReplaceExtension(base, QStringLiteral("_fixed.ts"));
    }
}

int TPartNamingRules::FillPartRule(TRecordingState& State, char Rule, const QString& Base)
{
    State.MultiFiles.Clear();
    const auto add = [&](const QString& name) {
        TMultiFile entry;
        entry.FileName = name;
        entry.StartByte = -1;
        entry.EndByte = -1;
        return State.MultiFiles.Add(entry) != nullptr;
    };
    if (RuleCountsFromZero(Rule)) {
        const QString first = PartRuleName(Rule, Base, 0);
        if (Exists(first))
            add(first);
    } else if (!add(Base)) {
        return State.MultiFiles.Count();
    }
    for (int k = 1;; ++k) {
        const QString name = PartRuleName(Rule, Base, k);
        if (!Exists(name) || !add(name))
            break;
    }
    return State.MultiFiles.Count();
}
