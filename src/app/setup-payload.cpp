// Writes a setup program: the program image with a payload behind it, as described by a JSON manifest.

#include "installer/PayloadBuilder.h"

#include "toolkit/OutputFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>

namespace {

int Usage(std::FILE* to, int status)
{
    std::fprintf(to,
                 "Usage: tevaro-setup-payload --stub <setup program> --manifest <file.json> --output <file>\n"
                 "                            [--damage <kind>[=<number>]]...\n"
                 "Writes the setup program with the files, steps and texts of the manifest behind it.\n"
                 "Damage for tests: flip=<offset> (negative counts from the end), wrong-key, count=, file-table-position=,\n"
                 "setup-record-position=, setup-record-bytes=, splash-position=, splash-size=, file-offset=, file-size=,\n"
                 "truncate-file=<index>, junk-after-file=<index>, truncate-directory, trailing=<bytes>.\n");
    return status;
}

int Refuse(const QString& text)
{
    std::fprintf(stderr, "tevaro-setup-payload: %s\n", text.toLocal8Bit().constData());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    QString stub, manifest, output;
    QStringList damage;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h"))
            return Usage(stdout, 0);
        if (i + 1 >= args.size())
            return Usage(stderr, 2);
        const QString value = args[++i];
        if (arg == QLatin1String("--stub"))
            stub = value;
        else if (arg == QLatin1String("--manifest"))
            manifest = value;
        else if (arg == QLatin1String("--output"))
            output = value;
        else if (arg == QLatin1String("--damage"))
            damage << value;
        else
            return Usage(stderr, 2);
    }
    if (stub.isEmpty() || manifest.isEmpty() || output.isEmpty())
        return Usage(stderr, 2);
    if (TOutputFile::SameFile(QFile::encodeName(output).toStdString(), QFile::encodeName(stub).toStdString()))
        return Refuse(QStringLiteral("the output would replace the setup program it is built from"));

    TPayloadBuilder builder;
    QString error;
    QFile stubFile(stub);
    if (!stubFile.open(QIODevice::ReadOnly))
        return Refuse(QStringLiteral("%1: %2").arg(stub, stubFile.errorString()));
    builder.Stub = stubFile.readAll();
    if (!builder.ReadManifest(manifest, error))
        return Refuse(error);
    for (const QString& word : damage)
        if (!builder.AddDamage(word, error))
            return Refuse(error);
    const QByteArray built = builder.Build(error);
    if (built.isEmpty())
        return Refuse(error);
    TOutputFile file;
    file.AddSource(QFile::encodeName(stub).toStdString());
    file.AddSource(QFile::encodeName(manifest).toStdString());
    if (!file.Create(QFile::encodeName(output).toStdString()) || !file.Write(built.constData(), size_t(built.size())) ||
        !file.Commit())
        return Refuse(QString::fromLocal8Bit(file.Failure().Why.c_str()));
    QFile::setPermissions(output, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                      QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    return 0;
}
