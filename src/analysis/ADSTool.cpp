#include "analysis/ADSTool.h"

#include "platform/NativeFileName.h"
#include "platform/SystemHelpers.h"
#include "shell/LanguageStringDB.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <sys/xattr.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace {

const QByteArray UserPrefix = QByteArrayLiteral("user.");

// Variant types of the serialised property-set format.
constexpr uint16_t VT_I2 = 2;
constexpr uint16_t VT_I4 = 3;
constexpr uint16_t VT_LPSTR = 30;
constexpr uint16_t VT_LPWSTR = 31;
constexpr uint16_t VT_FILETIME = 64;
constexpr uint32_t PID_DICTIONARY = 0;
constexpr uint32_t PID_CODEPAGE = 1;
constexpr uint32_t PID_BEHAVIOR = 0x80000000u;
constexpr int CodePageUtf16 = 1200;
constexpr int CodePageUtf8 = 65001;
// 100-ns ticks between 1601-01-01 and 1970-01-01.
constexpr int64_t FileTimeUnixOffset = 116'444'736'000'000'000;

QByteArray LocalPath(const QString& FileName)
{
    return FileNameBytes(FileName);
}

QString ErrnoText(int Error)
{
    return QString::fromLocal8Bit(std::strerror(Error));
}

// A GUID as it stands in memory and in files: the first three fields little-endian.
std::array<uint8_t, 16> GuidBytes(const QUuid& Id)
{
    const QByteArray rfc = Id.toRfc4122();
    std::array<uint8_t, 16> b{};
    for (int i = 0; i < 16; ++i)
        b[static_cast<size_t>(i)] = static_cast<uint8_t>(rfc[i]);
    std::swap(b[0], b[3]);
    std::swap(b[1], b[2]);
    std::swap(b[4], b[5]);
    std::swap(b[6], b[7]);
    return b;
}

// Bounds-checked little-endian reads of a property-set stream; a read past the end fails, and so does
// every later one.
class TStreamBytes {
public:
    explicit TStreamBytes(const QByteArray& Bytes) : bytes_(Bytes) {}
    bool Ok() const { return ok_; }
    bool Fits(int64_t At, int64_t Count) const { return At >= 0 && Count >= 0 && At + Count <= bytes_.size(); }
    uint32_t U32(int64_t At) { return static_cast<uint32_t>(Read(At, 4)); }
    uint16_t U16(int64_t At) { return static_cast<uint16_t>(Read(At, 2)); }
    uint64_t U64(int64_t At) { return Read(At, 8); }
    QByteArray Slice(int64_t At, int64_t Count)
    {
        if (!ok_ || !Fits(At, Count)) {
            ok_ = false;
            return {};
        }
        return bytes_.mid(static_cast<qsizetype>(At), static_cast<qsizetype>(Count));
    }
    bool GuidAt(int64_t At, const std::array<uint8_t, 16>& Guid)
    {
        const QByteArray b = Slice(At, 16);
        return ok_ && std::memcmp(b.constData(), Guid.data(), 16) == 0;
    }

private:
    uint64_t Read(int64_t At, int Count)
    {
        if (!ok_ || !Fits(At, Count)) {
            ok_ = false;
            return 0;
        }
        uint64_t v = 0;
        for (int i = Count - 1; i >= 0; --i)
            v = (v << 8) | static_cast<uint8_t>(bytes_.at(static_cast<qsizetype>(At + i)));
        return v;
    }

    const QByteArray& bytes_;
    bool ok_ = true;
};

QString DecodeCodePage(const QByteArray& Bytes, int CodePage)
{
    if (CodePage == CodePageUtf8)
        return QString::fromUtf8(Bytes);
    return DecodeWindows1252(Bytes);
}

QString WithoutTrailingNul(QString Text)
{
    const qsizetype nul = Text.indexOf(QChar(u'\0'));
    if (nul >= 0)
        Text.truncate(nul);
    return Text;
}

bool ReadStreamValue(const QString& FileName, const QByteArray& Attribute, QByteArray& Value, int& Error)
{
    const QByteArray path = LocalPath(FileName);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const ssize_t size = getxattr(path.constData(), Attribute.constData(), nullptr, 0);
        if (size < 0) {
            Error = errno;
            return false;
        }
        Value.resize(size);
        const ssize_t got = getxattr(path.constData(), Attribute.constData(), Value.data(), static_cast<size_t>(size));
        if (got >= 0) {
            Value.resize(got);
            return true;
        }
        // The value grew between the two calls: ask for its size again.
        if (errno != ERANGE) {
            Error = errno;
            return false;
        }
    }
    Error = ERANGE;
    return false;
}

// The "user." attribute names of a file, without the prefix; false when they cannot be listed.
bool ListUserAttributes(const QString& FileName, QList<QByteArray>& Names, int& Error)
{
    const QByteArray path = LocalPath(FileName);
    QByteArray buffer;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const ssize_t size = listxattr(path.constData(), nullptr, 0);
        if (size < 0) {
            Error = errno;
            return false;
        }
        buffer.resize(size);
        const ssize_t got = size == 0 ? 0 : listxattr(path.constData(), buffer.data(), static_cast<size_t>(size));
        if (got < 0 && errno == ERANGE)
            continue;
        if (got < 0) {
            Error = errno;
            return false;
        }
        buffer.resize(got);
        Names.clear();
        for (const QByteArray& name : buffer.split('\0'))
            if (name.startsWith(UserPrefix) && name.size() > UserPrefix.size())
                Names << name.mid(UserPrefix.size());
        return true;
    }
    Error = ERANGE;
    return false;
}

} // namespace

void TADSTool::SetActive(bool Value)
{
    if (Value == active_ || !QFileInfo(filename_).isFile())
        return;
    adsFileList_.clear();
    ClearProperties();
    active_ = Value;
    if (!Value)
        return;
    if (!IsNtfsVolume(filename_))
        return;
    if (!ListStreams(filename_, adsFileList_)) {
        active_ = false;
        return;
    }
    for (const QUuid* set : {&FMTID_UserDefinedProperties, &FMTID_SummaryInformation,
                             &FMTID_MediaFileSummaryInformation, &FMTID_MusicProperties})
        ReadPropertySet(*set);
}

bool TADSTool::ListStreams(const QString& FileName, TADSFileList& List)
{
    List.clear();
    QList<QByteArray> names;
    int error = 0;
    if (!ListUserAttributes(FileName, names, error))
        return false;
    const QByteArray path = LocalPath(FileName);
    for (const QByteArray& name : names) {
        const QString stream = QString::fromUtf8(name);
        // "file:stream" cannot name a stream whose name holds a colon.
        if (stream.contains(u':'))
            continue;
        const ssize_t size = getxattr(path.constData(), (UserPrefix + name).constData(), nullptr, 0);
        List.push_back({FileName + u':' + stream, static_cast<uint32_t>(size < 0 ? 0 : size)});
    }
    return true;
}

bool TADSTool::IsNtfsVolume(const QString& Path)
{
    const QByteArray path = LocalPath(Path);
    return listxattr(path.constData(), nullptr, 0) >= 0;
}

QString TADSTool::VolumeFileSystem(const QString& Path)
{
    return DriveFileSystemName(Path);
}

QString TADSTool::PropertySetStreamName(const QUuid& FMTID)
{
    if (FMTID == FMTID_SummaryInformation)
        return QStringLiteral("\005SummaryInformation");
    if (FMTID == FMTID_DocSummaryInformation || FMTID == FMTID_UserDefinedProperties)
        return QStringLiteral("\005DocumentSummaryInformation");
    // The 128 bits, least significant bit of the first byte first, and two zero bits make 26 groups of
    // five, each read least significant bit first.
    static const char Map[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
    const std::array<uint8_t, 16> bytes = GuidBytes(FMTID);
    QString name = QStringLiteral("\005");
    for (int group = 0; group < 26; ++group) {
        int value = 0;
        for (int bit = 0; bit < 5; ++bit) {
            const int index = group * 5 + bit;
            if (index < 128 && ((bytes[static_cast<size_t>(index / 8)] >> (index % 8)) & 1))
                value |= 1 << bit;
        }
        name += QLatin1Char(Map[value]);
    }
    return name;
}

bool TADSTool::ReadPropertySet(const QUuid& FMTID)
{
    QByteArray stream;
    int error = 0;
    if (!ReadStreamValue(filename_, UserPrefix + PropertySetStreamName(FMTID).toUtf8(), stream, error))
        return false;
    return ReadPropertySetBytes(FMTID, stream);
}

bool TADSTool::ReadPropertySetBytes(const QUuid& FMTID, const QByteArray& Stream)
{
    TStreamBytes s(Stream);
    if (s.U16(0) != 0xFFFE || !s.Ok())
        return false;
    const uint32_t sets = s.U32(24);
    if (!s.Ok() || sets < 1 || sets > 2)
        return false;
    const std::array<uint8_t, 16> wanted = GuidBytes(FMTID);
    int64_t section = -1;
    for (uint32_t i = 0; i < sets; ++i) {
        const int64_t entry = 28 + int64_t(i) * 20;
        if (s.GuidAt(entry, wanted))
            section = s.U32(entry + 16);
        if (!s.Ok())
            return false;
    }
    if (section < 0)
        return false;
    const uint32_t size = s.U32(section);
    const uint32_t count = s.U32(section + 4);
    if (!s.Ok() || !s.Fits(section, size) || size < 8 || count > (size - 8) / 8)
        return false;

    // The code page of the 8-bit strings is a property of the set itself.
    int codePage = 1252;
    for (uint32_t i = 0; i < count; ++i) {
        const int64_t entry = section + 8 + int64_t(i) * 8;
        if (s.U32(entry) == PID_CODEPAGE) {
            const int64_t at = section + s.U32(entry + 4);
            if (s.U16(at) == VT_I2)
                codePage = s.U16(at + 4);
        }
    }
    if (!s.Ok())
        return false;

    int read = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const int64_t entry = section + 8 + int64_t(i) * 8;
        const uint32_t id = s.U32(entry);
        const uint32_t offset = s.U32(entry + 4);
        if (!s.Ok())
            return false;
        if (id == PID_DICTIONARY || id == PID_CODEPAGE || id >= PID_BEHAVIOR)
            continue;
        const int64_t at = section + offset;
        if (offset < 8 || offset >= size)
            continue;
        TStreamBytes value(Stream);
        const uint16_t type = value.U16(at);
        QVariant v;
        QString text;
        bool known = true;
        switch (type) {
        case VT_LPSTR: {
            const uint32_t bytes = value.U32(at + 4);
            const QByteArray raw = value.Slice(at + 8, bytes);
            if (codePage == CodePageUtf16) {
                QString wide;
                for (qsizetype k = 0; k + 1 < raw.size(); k += 2)
                    wide += QChar(static_cast<char16_t>(uint8_t(raw[k]) | (uint8_t(raw[k + 1]) << 8)));
                text = WithoutTrailingNul(wide);
            } else {
                text = WithoutTrailingNul(DecodeCodePage(raw, codePage));
            }
            v = text;
            break;
        }
        case VT_LPWSTR: {
            const uint32_t chars = value.U32(at + 4);
            const QByteArray raw = value.Slice(at + 8, int64_t(chars) * 2);
            QString wide;
            for (qsizetype k = 0; k + 1 < raw.size(); k += 2)
                wide += QChar(static_cast<char16_t>(uint8_t(raw[k]) | (uint8_t(raw[k + 1]) << 8)));
            text = WithoutTrailingNul(wide);
            v = text;
            break;
        }
        case VT_I4: {
            const auto n = static_cast<int32_t>(value.U32(at + 4));
            text = QString::number(n);
            v = n;
            break;
        }
        case VT_FILETIME: {
            const auto ticks = static_cast<int64_t>(value.U64(at + 4));
            const QDateTime local =
                QDateTime::fromMSecsSinceEpoch((ticks - FileTimeUnixOffset) / 10'000, Qt::UTC).toLocalTime();
            text = local.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
            v = TLanguageStringDB::DateTimeFromQDateTime(local);
            break;
        }
        default:
            known = false;
            break;
        }
        // A value that runs past the stream is not taken.
        if (!value.Ok())
            continue;
        if (!known) {
            text = QStringLiteral(" > ") + QString::number(type);
            v = 0;
        }
        AddProperty(FMTID, id, 1);
        TADSProperties& p = properties_[static_cast<size_t>(FindProperty(id, FMTID))];
        p.ValueType = type;
        p.Value = v;
        p.Text = text;
        ++read;
    }
    return read > 0;
}

QString TADSTool::SummaryText(uint32_t PropertyId) const
{
    const int i = FindProperty(PropertyId, FMTID_SummaryInformation);
    return i < 0 ? QString() : properties_[static_cast<size_t>(i)].Text;
}

QString TADSTool::PropertyText(uint32_t PropertyId, int Set) const
{
    const int i = FindProperty(PropertyId, SetOf(Set));
    return i < 0 ? QString() : properties_[static_cast<size_t>(i)].Text;
}

QVariant TADSTool::PropertyValue(uint32_t PropertyId, int Set) const
{
    const int i = FindProperty(PropertyId, SetOf(Set));
    return i < 0 ? QVariant() : properties_[static_cast<size_t>(i)].Value;
}

int TADSTool::FindProperty(uint32_t PropertyId, const QUuid& FMTID) const
{
    for (int i = 0; i < propertyCount_; ++i) {
        const TADSProperties& p = properties_[static_cast<size_t>(i)];
        if (p.PropertyId == PropertyId && p.FMTID == FMTID)
            return i;
    }
    return -1;
}

void TADSTool::AddProperty(const QUuid& FMTID, uint32_t PropertyId, uint32_t Kind)
{
    if (static_cast<size_t>(propertyCount_) >= properties_.size())
        properties_.resize(properties_.size() + 100);
    TADSProperties& p = properties_[static_cast<size_t>(propertyCount_++)];
    p = TADSProperties{};
    p.FMTID = FMTID;
    p.PropertyId = PropertyId;
    p.Kind = Kind;
}

void TADSTool::ClearProperties()
{
    for (TADSProperties& p : properties_) {
        p.PropertyId = 0;
        p.Kind = 0;
        p.ValueType = 0;
    }
    propertyCount_ = 0;
}

bool TADSTool::CopyStreams(const QString& SourceFile, const QString& TargetFile)
{
    if (!QFileInfo(SourceFile).isFile() || !QFileInfo(TargetFile).isFile())
        return false;
    TADSFileList streams;
    if (!ListStreams(SourceFile, streams))
        return true;   // a volume without streams: nothing to copy
    bool all = true;
    for (const TADSStreamEntry& entry : streams)
        if (!CopyStreamFile(entry.Name, TargetFile + StreamNameOf(entry.Name)))
            all = false;
    return all;
}

bool TADSTool::CopyStreamFile(const QString& SourceStreamName, const QString& TargetStreamName)
{
    const qsizetype s = SourceStreamName.lastIndexOf(u':');
    const qsizetype t = TargetStreamName.lastIndexOf(u':');
    if (s < 0 || t < 0) {
        CopyFailed(SourceStreamName, QStringLiteral("not a stream name"));
        return false;
    }
    const QByteArray sourceAttribute = UserPrefix + SourceStreamName.mid(s + 1).toUtf8();
    const QByteArray targetAttribute = UserPrefix + TargetStreamName.mid(t + 1).toUtf8();
    QByteArray value;
    int error = 0;
    if (!ReadStreamValue(SourceStreamName.left(s), sourceAttribute, value, error)) {
        CopyFailed(SourceStreamName, ErrnoText(error));
        return false;
    }
    const QByteArray target = LocalPath(TargetStreamName.left(t));
    if (setxattr(target.constData(), targetAttribute.constData(), value.constData(), static_cast<size_t>(value.size()),
                 0) != 0) {
        CopyFailed(SourceStreamName, ErrnoText(errno));
        return false;
    }
    return true;
}

QString TADSTool::StreamNameOf(const QString& StreamName)
{
    const qsizetype i = StreamName.lastIndexOf(u':');
    return i < 0 ? QString() : StreamName.mid(i);
}

const QUuid& TADSTool::SetOf(int Set)
{
    switch (Set) {
    case 2: return FMTID_MediaFileSummaryInformation;
    case 3: return FMTID_MusicProperties;
    default: return FMTID_UserDefinedProperties;
    }
}

void TADSTool::CopyFailed(const QString& StreamName, const QString& Reason)
{
    if (OnCopyError)
        OnCopyError(*this, StreamName, Reason);
}
