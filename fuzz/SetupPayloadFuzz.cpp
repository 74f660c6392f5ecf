// The setup program's payload as the setup program reads it from its own file: trailer, checksum, the
// enciphered and packed directory, the header, the file table and the setup records, then the carried files
// unpacked into its private folder and removed again. The steps are never run.
//
// The first byte chooses what the rest is. Even: a whole setup program as it lies on the disk. Odd: a two-byte
// length and that many bytes of carried files, then the directory's plain bytes, which the target packs,
// enciphers and seals as the payload builder does, so that the fuzzer reaches past the checksum and the cipher
// into the directory itself.
#include "FuzzSupport.h"
#include "FuzzTargets.h"

#include "installer/DataModule1.h"
#include "installer/PayloadBuilder.h"

#include <QByteArray>
#include <QDir>

namespace fuzz_setup_payload {

int Run(const uint8_t* Data, size_t Size)
{
    const auto folder = fuzzsupport::FreshFolder();
    fuzzsupport::TInputFields fields(Data, Size);
    QByteArray program;
    if (fields.Byte() % 2 == 0) {
        const std::string_view whole = fields.Rest();
        program = QByteArray(whole.data(), static_cast<qsizetype>(whole.size()));
    } else {
        program = QByteArray(payload::ProgramImageUnchecked, '\0');
        const std::string_view carried = fields.Take(fields.U16());
        program.append(carried.data(), static_cast<qsizetype>(carried.size()));
        const std::string_view directory = fields.Rest();
        TPayloadBuilder::AppendSealedDirectory(
            program, payload::Bzip2Compress(QByteArray(directory.data(), static_cast<qsizetype>(directory.size()))),
            payload::KeyString());
    }
    fuzzsupport::WriteFile(folder / "setup", {program.constData(), static_cast<size_t>(program.size())});
    const QString unpackInto = QString::fromStdString((folder / "unpack").string());
    QDir().mkpath(unpackInto);

    TDataModule1 setup;
    setup.ProgramFile = QString::fromStdString((folder / "setup").string());
    setup.TempPath = unpackInto + QLatin1Char('/');
    setup.OnShowInfo = [](TDataModule1&, const QString&) {};
    setup.OnLog = [](TDataModule1&, const QString&) {};
    if (!setup.ReadPayload())
        return 0;
    for (const payload::SetupRecord& record : setup.SetupRecords()) {
        record.FileName();
        setup.ExpandFolderPlaceholders(record.Parameter);
    }
    setup.CountOptionalSteps();
    if (setup.Header().CompressionMode == 1)
        setup.ExtractCompressedFiles();
    else
        setup.ExtractStoredFiles();
    setup.DeleteExtractedFiles();
    if (!QDir(unpackInto).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        fuzzsupport::Broken("the unpacked files of a setup program were not all removed");
    return 0;
}

} // namespace fuzz_setup_payload
