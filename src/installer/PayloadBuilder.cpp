/*
 * Builds a complete setup file in memory: program image, file data, enciphered directory and
 * trailer, laid out as TDataModule1::ReadPayload takes them apart. ReadManifest fills Header,
 * Splash, Files and Records from JSON, and AddDamage notes deliberate defects in Damage. Both must
 * come before Build, which works on copies and leaves the builder unchanged. AppendSealedDirectory
 * adds the last parts, whose order and checksum range the reader depends on.
 */
#include "installer/PayloadBuilder.h"

#include "installer/Blowfish.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstring>

using namespace payload;

namespace {

void AppendU32(QByteArray& out, uint32_t value)
{
    uint8_t bytes[4];
    WriteU32(bytes, value);
    out.append(reinterpret_cast<const char*>(bytes), 4);
}

// Puts the path before the reason in error, as the manifest names several files; data is left
// alone if the file cannot be opened.
bool ReadWhole(const QString& path, QByteArray& data, QString& error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    data = file.readAll();
    return true;
}

} // namespace

QByteArray TPayloadBuilder::Build(QString& error) const
{
    // The checksum starts ProgramImageUnchecked bytes into the output, so a shorter image would
    // leave it without a valid start.
    if (Stub.size() < ProgramImageUnchecked) {
        error = QStringLiteral("the program image has fewer than %1 bytes").arg(ProgramImageUnchecked);
        return {};
    }
    // The directory holds one count for both tables, with exactly one record for each file. Fewer
    // records can be filled up below, but more have no place.
    if (Records.size() > Files.size()) {
        error = QStringLiteral("%1 steps for %2 files: every step needs a file of its own").arg(Records.size()).arg(Files.size());
        return {};
    }
    const bool compressed = Header.CompressionMode == 1;
    QByteArray out = Stub;
    std::vector<TFilesEntry> entries;
    for (size_t i = 0; i < Files.size(); ++i) {
        // Damage to the stream is done before its entry is recorded, so offset and size still
        // describe the bytes really present and the defect shows only when the file is unpacked.
        QByteArray data = compressed ? Bzip2Compress(Files[i].Data) : Files[i].Data;
        if (Damage.TruncateFileStream && *Damage.TruncateFileStream == static_cast<int>(i))
            data.truncate(data.size() / 2);
        if (Damage.JunkAfterFileStream && *Damage.JunkAfterFileStream == static_cast<int>(i))
            data += QByteArrayLiteral("junk after the stream");
        // The output's size before appending is the file's absolute position. With an image of
        // 10000 bytes and files of 300 and 50, the offsets are 10000 and 10300, and the directory
        // starts at 10350.
        entries.push_back({Files[i].Name, static_cast<int32_t>(out.size()), static_cast<int32_t>(data.size())});
        out += data;
    }
    if (!entries.empty()) {
        entries[0].Offset = Damage.FirstFileOffset.value_or(entries[0].Offset);
        entries[0].Size = Damage.FirstFileSize.value_or(entries[0].Size);
    }
    const auto directoryStart = static_cast<int32_t>(out.size());
    std::vector<SetupRecord> records = Records;
    // Files without a step get a record with default settings, so that both tables have the same
    // length.
    for (size_t i = records.size(); i < Files.size(); ++i) {
        SetupRecord idle;
        idle.File = Files[i].Name;
        records.push_back(idle);
    }

    const int count = static_cast<int>(Files.size());
    // Filled with zeros first, so bytes that an entry does not write are defined.
    QByteArray directory(count * FilesEntrySize + count * SetupRecordSize, '\0');
    auto* at = reinterpret_cast<uint8_t*>(directory.data());
    for (int i = 0; i < count; ++i)
        entries[i].Write(at + i * FilesEntrySize);
    for (int i = 0; i < count; ++i)
        records[i].Write(at + count * FilesEntrySize + i * SetupRecordSize);
    // Works on a copy, since Build is const. The positions are counted from the start of the whole
    // file, and a value in Damage takes the place of the computed one.
    TPayloadHeader header = Header;
    header.Count = Damage.Count.value_or(count);
    header.FileTablePosition = Damage.FileTablePosition.value_or(directoryStart);
    header.SetupRecordPosition = Damage.SetupRecordPosition.value_or(directoryStart + count * FilesEntrySize);
    header.SetupRecordBytes = Damage.SetupRecordBytes.value_or(count * SetupRecordSize);
    // Must be taken before the picture is appended, while the directory's size is still the place
    // where the picture will begin.
    const int32_t splashAt = directoryStart + static_cast<int32_t>(directory.size());
    directory += Splash;
    // Position 0 tells the reader that there is no picture.
    header.SplashPosition = Damage.SplashPosition.value_or(Splash.isEmpty() ? 0 : splashAt);
    header.SplashSize = Damage.SplashSize.value_or(static_cast<int32_t>(Splash.size()));
    QByteArray headerBytes(HeaderSize, '\0');
    header.Write(reinterpret_cast<uint8_t*>(headerBytes.data()));
    // The header goes last because CheckDirectory finds it by counting back from the end.
    directory += headerBytes;

    QByteArray packed = Bzip2Compress(directory);
    // Cut before sealing, so cipher and checksum still match and the defect is left for the
    // unpacking to find.
    if (Damage.TruncateDirectoryStream)
        packed.truncate(packed.size() / 2);
    AppendSealedDirectory(out, packed, Damage.KeyString.isEmpty() ? KeyString() : Damage.KeyString);
    // Something like a signature block: bytes that never form the marker.
    for (int i = 0; i < Damage.TrailingBytes; ++i)
        out.append(static_cast<char>(0x20 + i % 64));
    // Done last, on the finished bytes, so the checksum is not adjusted to it. A negative offset
    // counts from the end: -1 in 1000 bytes is byte 999. Inverting all eight bits guarantees a
    // changed byte.
    if (Damage.FlipOffset) {
        const qint64 flip = *Damage.FlipOffset < 0 ? out.size() + *Damage.FlipOffset : *Damage.FlipOffset;
        if (flip < 0 || flip >= out.size()) {
            error = QStringLiteral("the byte to flip (%1) lies outside the %2 bytes").arg(*Damage.FlipOffset).arg(out.size());
            return {};
        }
        out[static_cast<qsizetype>(flip)] = static_cast<char>(~out[static_cast<qsizetype>(flip)]);
    }
    return out;
}

// Out must already hold the program image and the files, because the checksum covers them. The
// order is block, size, CRC, marker; the size is that of the enciphered block, which the reader
// subtracts to find its start.
void TPayloadBuilder::AppendSealedDirectory(QByteArray& Out, const QByteArray& Packed, const QByteArray& KeyString)
{
    const QByteArray block = BlowfishEncryptStream(Packed, KeyString);
    Out += block;
    AppendU32(Out, ScrambleTrailerValue(static_cast<uint32_t>(block.size())));
    // Computed after the size is appended and before the CRC itself, so the size is covered too.
    const uint32_t crc = CalcCrc32(reinterpret_cast<const uint8_t*>(Out.constData()) + ProgramImageUnchecked,
                                   static_cast<size_t>(Out.size() - ProgramImageUnchecked));
    AppendU32(Out, ScrambleTrailerValue(crc));
    const auto marker = TrailerMarker();
    Out.append(reinterpret_cast<const char*>(marker.data()), MarkerSize);
}

// Adds to Files and Records without clearing them, and on failure leaves what was read so far.
// Missing keys give empty texts, false or 0; a step without an order thus has order 0 and does
// run.
bool TPayloadBuilder::ReadManifest(const QString& path, QString& error)
{
    QByteArray text;
    if (!ReadWhole(path, text, error))
        return false;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
    if (!document.isObject()) {
        error = QStringLiteral("%1: %2").arg(path, parseError.errorString());
        return false;
    }
    const QJsonObject root = document.object();
    // Relative paths in the manifest are resolved against its own folder, not the current
    // directory.
    const QDir base = QFileInfo(path).absoluteDir();
    Header.CompressionMode = root.value(QLatin1String("compression")).toInt(0);
    Header.OptionsCaption = root.value(QLatin1String("optionsCaption")).toString();
    Header.OptionsHeading = root.value(QLatin1String("optionsHeading")).toString();
    Header.FinalMessage = root.value(QLatin1String("finalMessage")).toString();
    Header.FailureMessage = root.value(QLatin1String("failureMessage")).toString();
    Header.SplashTitle = root.value(QLatin1String("splashTitle")).toString();
    if (const QString splash = root.value(QLatin1String("splash")).toString(); !splash.isEmpty())
        if (!ReadWhole(base.filePath(splash), Splash, error))
            return false;
    for (const QJsonValue value : root.value(QLatin1String("files")).toArray()) {
        const QJsonObject file = value.toObject();
        TPayloadFile carried;
        carried.Name = file.value(QLatin1String("name")).toString();
        if (!ReadWhole(base.filePath(file.value(QLatin1String("source")).toString()), carried.Data, error))
            return false;
        Files.push_back(carried);
    }
    for (const QJsonValue value : root.value(QLatin1String("steps")).toArray()) {
        const QJsonObject step = value.toObject();
        SetupRecord record;
        record.File = step.value(QLatin1String("file")).toString();
        record.Parameter = step.value(QLatin1String("parameter")).toString();
        record.Type = step.value(QLatin1String("type")).toInt();
        record.Optional = step.value(QLatin1String("optional")).toBool();
        record.StopOnError = step.value(QLatin1String("stopOnError")).toBool();
        record.TickedByDefault = step.value(QLatin1String("ticked")).toBool();
        record.Caption = step.value(QLatin1String("caption")).toString();
        record.Order = step.value(QLatin1String("order")).toInt();
        Records.push_back(record);
    }
    return true;
}

// Takes one word, either a kind alone or kind=number, and sets the matching field of Damage. The
// field may already be changed when false is returned, so the builder should not be used after a
// failure.
bool TPayloadBuilder::AddDamage(const QString& word, QString& error)
{
    const qsizetype equals = word.indexOf(QLatin1Char('='));
    // Without an equals sign the index is -1, for which left returns the whole word.
    const QString kind = word.left(equals);
    bool hasNumber = false;
    // Base 0 accepts C notation, so count=0x10 means 16. hasNumber stays false if there is no
    // number or it cannot be read.
    const qint64 number = equals < 0 ? 0 : word.mid(equals + 1).toLongLong(&hasNumber, 0);
    const auto int32 = [&](std::optional<int32_t>& field) {
        field = static_cast<int32_t>(number);
        return hasNumber;
    };
    bool ok = false;
    if (kind == QLatin1String("flip")) {
        Damage.FlipOffset = number;
        ok = hasNumber;
    } else if (kind == QLatin1String("wrong-key")) {
        Damage.KeyString = QByteArrayLiteral("not-the-key-of-setups!!");
        // A plain switch: a value after it is an error, unlike the kinds that require a number.
        ok = equals < 0;
    } else if (kind == QLatin1String("count")) {
        ok = int32(Damage.Count);
    } else if (kind == QLatin1String("file-table-position")) {
        ok = int32(Damage.FileTablePosition);
    } else if (kind == QLatin1String("setup-record-position")) {
        ok = int32(Damage.SetupRecordPosition);
    } else if (kind == QLatin1String("setup-record-bytes")) {
        ok = int32(Damage.SetupRecordBytes);
    } else if (kind == QLatin1String("splash-position")) {
        ok = int32(Damage.SplashPosition);
    } else if (kind == QLatin1String("splash-size")) {
        ok = int32(Damage.SplashSize);
    } else if (kind == QLatin1String("file-offset")) {
        ok = int32(Damage.FirstFileOffset);
    } else if (kind == QLatin1String("file-size")) {
        ok = int32(Damage.FirstFileSize);
    } else if (kind == QLatin1String("truncate-file")) {
        Damage.TruncateFileStream = static_cast<int>(number);
        ok = hasNumber;
    } else if (kind == QLatin1String("junk-after-file")) {
        Damage.JunkAfterFileStream = static_cast<int>(number);
        ok = hasNumber;
    } else if (kind == QLatin1String("truncate-directory")) {
        Damage.TruncateDirectoryStream = true;
        ok = equals < 0;
    } else if (kind == QLatin1String("trailing")) {
        Damage.TrailingBytes = static_cast<int>(number);
        // Kept below the length of the stretch in which the reader looks for the marker.
        ok = hasNumber && number >= 0 && number < TrailerSearchWindow;
    }
    if (!ok)
        error = QStringLiteral("unknown or malformed damage: %1").arg(word);
    return ok;
}
