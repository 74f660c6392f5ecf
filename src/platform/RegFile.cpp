#include "platform/RegFile.h"

#include "toolkit/HexText.h"

#include <QStringDecoder>

namespace {

const QString Header5 = QStringLiteral("Windows Registry Editor Version 5.00");
const QString Header4 = QStringLiteral("REGEDIT4");

bool SameName(const QString& a, const QString& b)
{
    return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

bool IsBelow(const QString& path, const QString& parent)
{
    return path.size() > parent.size() + 1 && path.at(parent.size()) == QLatin1Char('\\')
           && SameName(path.left(parent.size()), parent);
}

// A UTF-16 text may hold halves of surrogate pairs alone; the store's UTF-8 cannot, so such a name or text
// would come back as another one after the next write.
bool HasLoneSurrogate(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (text.at(i).isSurrogate())
            return true;
    }
    return false;
}

QByteArray Utf16Bytes(const QString& text)
{
    QByteArray bytes;
    bytes.reserve((text.size() + 1) * 2);
    for (QChar c : text) {
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    return bytes;
}

QString QuoteText(const QString& text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            out += QLatin1Char('\\');
        out += c;
    }
    out += QLatin1Char('"');
    return out;
}

// Reads a quoted text starting at pos (which holds the opening quote); pos ends behind the closing quote.
std::optional<QString> ReadQuoted(const QString& line, qsizetype& pos)
{
    QString out;
    for (++pos; pos < line.size(); ++pos) {
        QChar c = line.at(pos);
        if (c == QLatin1Char('\\') && pos + 1 < line.size()) {
            out += line.at(++pos);
        } else if (c == QLatin1Char('"')) {
            ++pos;
            return out;
        } else {
            out += c;
        }
    }
    return std::nullopt;
}

std::optional<QByteArray> ReadHexBytes(const QString& list)
{
    QByteArray bytes;
    const QStringList parts = list.split(QLatin1Char(','));
    for (const QString& raw : parts) {
        const QString part = raw.trimmed();
        if (part.isEmpty()) {
            if (parts.size() == 1)
                return bytes;  // "hex:" with no bytes
            return std::nullopt;
        }
        bool ok = false;
        const uint byte = part.toUInt(&ok, 16);
        if (!ok || part.size() > 2 || byte > 0xFF)
            return std::nullopt;
        bytes.append(static_cast<char>(byte));
    }
    return bytes;
}

// REGEDIT4 files hold the text types as 8-bit bytes; the store keeps them as UTF-16.
QByteArray WidenAnsiText(const QByteArray& bytes)
{
    return Utf16Bytes(QString::fromLatin1(bytes));
}

QString HexData(const QString& prefix, const QByteArray& bytes, const QString& lineEnd)
{
    QString out;
    QString line = prefix;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        QString item = QString::fromStdString(HexText(static_cast<uint8_t>(bytes.at(i)), {.Width = 2, .Lower = true}));
        if (i + 1 < bytes.size())
            item += QLatin1Char(',');
        if (line.size() + item.size() > 77 && line.endsWith(QLatin1Char(','))) {
            out += line + QLatin1Char('\\') + lineEnd;
            line = QStringLiteral("  ");
        }
        line += item;
    }
    return out + line;
}

QString ValueLine(const TRegNamedValue& v, const QString& lineEnd)
{
    const QString name = v.Name.isEmpty() ? QStringLiteral("@") : QuoteText(v.Name);
    const TRegValue& value = v.Value;
    if (value.Is(TRegType::Sz)) {
        const std::optional<QString> text = value.AsString();
        bool plain = text && TRegValue::Sz(*text).Data == value.Data;
        for (qsizetype i = 0; plain && i < text->size(); ++i)
            plain = text->at(i).unicode() >= 0x20;
        if (plain)
            return name + QLatin1Char('=') + QuoteText(*text);
    }
    if (value.Is(TRegType::Dword) && value.Data.size() == 4)
        return name + QStringLiteral("=dword:") + QString::fromStdString(HexText(*value.AsDword(), {.Width = 8, .Lower = true}));
    if (value.Is(TRegType::Binary))
        return HexData(name + QStringLiteral("=hex:"), value.Data, lineEnd);
    return HexData(name + QStringLiteral("=hex(%1):").arg(QString::fromStdString(HexText(value.Type, {.Lower = true}))), value.Data, lineEnd);
}

} // namespace

TRegValue TRegValue::Dword(uint32_t value)
{
    TRegValue v;
    v.Type = static_cast<uint32_t>(TRegType::Dword);
    for (int i = 0; i < 4; ++i)
        v.Data.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    return v;
}

TRegValue TRegValue::Sz(const QString& text)
{
    TRegValue v;
    v.Type = static_cast<uint32_t>(TRegType::Sz);
    v.Data = Utf16Bytes(text);
    v.Data.append(2, '\0');
    return v;
}

TRegValue TRegValue::Binary(const QByteArray& bytes)
{
    TRegValue v;
    v.Type = static_cast<uint32_t>(TRegType::Binary);
    v.Data = bytes;
    return v;
}

std::optional<uint32_t> TRegValue::AsDword() const
{
    if (!Is(TRegType::Dword) || Data.size() != 4)
        return std::nullopt;
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(static_cast<uint8_t>(Data.at(i))) << (8 * i);
    return value;
}

std::optional<QString> TRegValue::AsString() const
{
    if (!Is(TRegType::Sz) && !Is(TRegType::ExpandSz))
        return std::nullopt;
    QString text;
    for (qsizetype i = 0; i + 1 < Data.size(); i += 2) {
        const char16_t c = static_cast<char16_t>(static_cast<uint8_t>(Data.at(i)) |
                                                 (static_cast<uint8_t>(Data.at(i + 1)) << 8));
        if (c == 0)
            break;
        text += QChar(c);
    }
    return text;
}

bool TRegFile::Parse(const QByteArray& bytes, QStringList* errors)
{
    keys_.clear();
    QStringList problems;
    QString text;
    if (bytes.startsWith("\xFF\xFE")) {
        if (bytes.size() % 2 != 0)
            problems << QStringLiteral("odd number of bytes in UTF-16 text");
        auto decode = QStringDecoder(QStringDecoder::Utf16LE);
        text = decode(bytes.mid(2, bytes.size() - 2 - bytes.size() % 2));
    } else if (bytes.startsWith("\xEF\xBB\xBF")) {
        text = QString::fromUtf8(bytes.mid(3));
    } else {
        text = QString::fromUtf8(bytes);
    }

    const QStringList lines = text.split(QLatin1Char('\n'));
    bool headerSeen = false;
    bool ansi = false;
    QString current;        // empty: no key open
    bool skipping = false;  // inside a section that deletes a key
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString trimmed = lines.at(i).trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';')))
            continue;
        const QString where = QStringLiteral("line %1: ").arg(i + 1);
        if (!headerSeen) {
            headerSeen = true;
            ansi = trimmed == Header4;
            if (trimmed != Header5 && !ansi) {
                problems << where + QStringLiteral("not a registry file header");
                break;
            }
            continue;
        }
        if (HasLoneSurrogate(trimmed)) {
            problems << where + QStringLiteral("text that is not Unicode");
            // The values of a key that cannot be named have no key to go to.
            if (trimmed.startsWith(QLatin1Char('['))) {
                current.clear();
                skipping = true;
            }
            continue;
        }
        if (trimmed.startsWith(QLatin1Char('['))) {
            const qsizetype close = trimmed.lastIndexOf(QLatin1Char(']'));
            QString inner = close > 0 ? trimmed.mid(1, close - 1) : QString();
            const bool remove = inner.startsWith(QLatin1Char('-'));
            if (remove)
                inner.remove(0, 1);
            const QString path = NormalisePath(inner);
            if (path.isEmpty() || !path.contains(QLatin1Char('\\'))) {
                problems << where + QStringLiteral("bad key name");
                current.clear();
                skipping = true;
                continue;
            }
            skipping = remove;
            if (remove) {
                DeleteKey(path);
                current.clear();
            } else {
                CreateKey(path);
                current = path;
            }
            continue;
        }
        if (skipping)
            continue;
        if (current.isEmpty()) {
            problems << where + QStringLiteral("value outside a key");
            continue;
        }
        qsizetype pos = 0;
        QString name;
        if (trimmed.startsWith(QLatin1Char('@'))) {
            pos = 1;
        } else if (trimmed.startsWith(QLatin1Char('"'))) {
            std::optional<QString> quoted = ReadQuoted(trimmed, pos);
            if (!quoted) {
                problems << where + QStringLiteral("unterminated value name");
                continue;
            }
            name = *quoted;
        } else {
            problems << where + QStringLiteral("not a value line");
            continue;
        }
        while (pos < trimmed.size() && trimmed.at(pos).isSpace())
            ++pos;
        if (pos >= trimmed.size() || trimmed.at(pos) != QLatin1Char('=')) {
            problems << where + QStringLiteral("missing '='");
            continue;
        }
        QString data = trimmed.mid(pos + 1).trimmed();
        if (data.startsWith(QLatin1String("hex"), Qt::CaseInsensitive)) {
            while (data.endsWith(QLatin1Char('\\')) && i + 1 < lines.size()) {
                data.chop(1);
                data += lines.at(++i).trimmed();
            }
        }

        if (data == QLatin1String("-")) {
            DeleteValue(current, name);
        } else if (data.startsWith(QLatin1Char('"'))) {
            qsizetype at = 0;
            std::optional<QString> quoted = ReadQuoted(data, at);
            if (!quoted || !data.mid(at).trimmed().isEmpty()) {
                problems << where + QStringLiteral("bad text value");
                continue;
            }
            SetValue(current, name, TRegValue::Sz(*quoted));
        } else if (data.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
            const QString digits = data.mid(6).trimmed();
            bool ok = false;
            const uint value = digits.toUInt(&ok, 16);
            if (!ok || digits.isEmpty() || digits.size() > 8 || digits.startsWith(QLatin1Char('-'))
                || digits.startsWith(QLatin1Char('+'))) {
                problems << where + QStringLiteral("bad dword value");
                continue;
            }
            SetValue(current, name, TRegValue::Dword(value));
        } else if (data.startsWith(QLatin1String("hex"), Qt::CaseInsensitive)) {
            uint32_t type = static_cast<uint32_t>(TRegType::Binary);
            qsizetype colon = data.indexOf(QLatin1Char(':'));
            bool ok = colon == 3;
            if (colon > 3 && data.at(3) == QLatin1Char('(') && data.at(colon - 1) == QLatin1Char(')')) {
                const QString number = data.mid(4, colon - 5);
                type = number.toUInt(&ok, 16);
                ok = ok && !number.isEmpty() && number.size() <= 8;
            }
            std::optional<QByteArray> raw = ok ? ReadHexBytes(data.mid(colon + 1)) : std::nullopt;
            if (!raw) {
                problems << where + QStringLiteral("bad hex value");
                continue;
            }
            // The text types hold UTF-16 in the registry.
            const auto is = [type](TRegType Text) { return type == static_cast<uint32_t>(Text); };
            if (ansi && (is(TRegType::Sz) || is(TRegType::ExpandSz) || is(TRegType::MultiSz)))
                *raw = WidenAnsiText(*raw);
            TRegValue value;
            value.Type = type;
            value.Data = *raw;
            SetValue(current, name, value);
        } else {
            problems << where + QStringLiteral("unknown value type");
        }
    }
    if (!headerSeen && !text.trimmed().isEmpty())
        problems << QStringLiteral("not a registry file");
    if (errors)
        *errors = problems;
    return problems.isEmpty();
}

QByteArray TRegFile::ToStoreText() const
{
    return Text(QStringLiteral("\n")).toUtf8();
}

QByteArray TRegFile::ToExportBytes(const QString& path) const
{
    const QString root = NormalisePath(path);
    if (root.isEmpty() || !KeyExists(root))
        return {};
    TRegFile part;
    part.CreateKey(root);
    for (const TRegKey& key : keys_) {
        if (SameName(key.Path, root) || IsBelow(key.Path, root)) {
            part.CreateKey(key.Path);
            for (const TRegNamedValue& v : key.Values)
                part.SetValue(key.Path, v.Name, v.Value);
        }
    }
    QByteArray bytes("\xFF\xFE", 2);
    bytes += Utf16Bytes(part.Text(QStringLiteral("\r\n")));
    return bytes;
}

QString TRegFile::Text(const QString& lineEnd) const
{
    QString out = Header5 + lineEnd + lineEnd;
    for (const TRegKey& key : keys_) {
        out += QLatin1Char('[') + key.Path + QLatin1Char(']') + lineEnd;
        for (const TRegNamedValue& v : key.Values)
            out += ValueLine(v, lineEnd) + lineEnd;
        out += lineEnd;
    }
    return out;
}

bool TRegFile::KeyExists(const QString& path) const
{
    const QString p = NormalisePath(path);
    if (p.isEmpty())
        return false;
    for (const TRegKey& key : keys_) {
        if (SameName(key.Path, p) || IsBelow(key.Path, p))
            return true;
    }
    return false;
}

const TRegValue* TRegFile::FindValue(const QString& path, const QString& name) const
{
    const int index = IndexOfKey(NormalisePath(path));
    if (index < 0)
        return nullptr;
    for (const TRegNamedValue& v : keys_.at(index).Values) {
        if (SameName(v.Name, name))
            return &v.Value;
    }
    return nullptr;
}

void TRegFile::CreateKey(const QString& path)
{
    const QString p = NormalisePath(path);
    const QStringList parts = p.split(QLatin1Char('\\'));
    QString prefix = parts.value(0);
    for (qsizetype i = 1; i < parts.size(); ++i) {
        prefix += QLatin1Char('\\') + parts.at(i);
        if (IndexOfKey(prefix) >= 0)
            continue;
        // A parent goes in front of the keys below it, as the registry editor lists them.
        qsizetype at = keys_.size();
        for (qsizetype k = 0; k < keys_.size(); ++k) {
            if (IsBelow(keys_.at(k).Path, prefix)) {
                at = k;
                break;
            }
        }
        keys_.insert(at, TRegKey{prefix, {}});
    }
}

void TRegFile::SetValue(const QString& path, const QString& name, const TRegValue& value)
{
    const QString p = NormalisePath(path);
    CreateKey(p);
    TRegKey& key = keys_[IndexOfKey(p)];
    for (TRegNamedValue& v : key.Values) {
        if (SameName(v.Name, name)) {
            v.Value = value;
            return;
        }
    }
    key.Values.append(TRegNamedValue{name, value});
}

bool TRegFile::DeleteValue(const QString& path, const QString& name)
{
    const int index = IndexOfKey(NormalisePath(path));
    if (index < 0)
        return false;
    QList<TRegNamedValue>& values = keys_[index].Values;
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (SameName(values.at(i).Name, name)) {
            values.removeAt(i);
            return true;
        }
    }
    return false;
}

void TRegFile::DeleteKey(const QString& path)
{
    const QString p = NormalisePath(path);
    keys_.removeIf([&](const TRegKey& key) { return SameName(key.Path, p) || IsBelow(key.Path, p); });
}

QString TRegFile::NormalisePath(const QString& path)
{
    QStringList parts;
    for (const QString& part : path.split(QLatin1Char('\\'))) {
        const QString t = part.trimmed();
        if (!t.isEmpty())
            parts << t;
    }
    if (!parts.isEmpty()) {
        if (SameName(parts.first(), QLatin1String("HKCU")))
            parts.first() = QStringLiteral("HKEY_CURRENT_USER");
        else if (SameName(parts.first(), QLatin1String("HKLM")))
            parts.first() = QStringLiteral("HKEY_LOCAL_MACHINE");
    }
    return parts.join(QLatin1Char('\\'));
}

QString TRegFile::JoinRoot(const QString& root, const QString& key)
{
    return NormalisePath(root + QLatin1Char('\\') + key);
}

int TRegFile::IndexOfKey(const QString& path) const
{
    for (qsizetype i = 0; i < keys_.size(); ++i) {
        if (SameName(keys_.at(i).Path, path))
            return static_cast<int>(i);
    }
    return -1;
}
