/*
 * Holds the output files of one run and commits or discards them as a unit. Create runs
 * CheckTarget against the sources and the targets already held, then keeps the new file; Commit
 * closes all files before it names the first. Sources have to be added before Create, which hands
 * the list known at that moment to the new file.
 */
#include "tools/OutputGroup.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The name as the folder resolves it, the last part kept: two names of one place compare equal, also
// before the file exists.
QString PlaceOf(const QString& Name)
{
    const QFileInfo info(Name);
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    // The canonical path is empty for a folder that does not exist; the cleaned absolute path then
    // stands in, with links unresolved.
    return folder.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : QDir(folder).filePath(info.fileName());
}

} // namespace

TOutputGroup::TOutputGroup() = default;

TOutputGroup::TOutputGroup(const QStringList& Sources)
{
    for (const QString& s : Sources)
        AddSource(s);
}

TOutputGroup::~TOutputGroup()
{
    if (!committed_)
        Discard();
}

void TOutputGroup::AddSource(const QString& FileName)
{
    if (!FileName.isEmpty())
        sources_ << FileName;
}

QString TOutputGroup::LogNameFor(const QString& Output)
{
    const QFileInfo info(Output);
    if (info.suffix().compare(QLatin1String("log"), Qt::CaseInsensitive) == 0 || info.suffix().isEmpty())
        return Output + QStringLiteral(".log");
    // The dot stays in the part kept: "rec.ts" gives "rec." plus "log".
    return Output.left(Output.size() - info.suffix().size()) + QStringLiteral("log");
}

QString TOutputGroup::CheckTarget(const QString& Target) const
{
    TFile probe(Target);
    for (const QString& source : sources_)
        probe.AddSource(source);
    const QString refused = probe.CheckTarget();
    if (!refused.isEmpty())
        return refused;
    const QString place = PlaceOf(Target);
    for (const auto& f : files_)
        if (PlaceOf(f->Target()) == place || TOutputDevice::SameFile(f->Target(), Target))
            return QStringLiteral("%1 is written twice").arg(Target);
    return {};
}

TOutputGroup::TFile* TOutputGroup::Create(const QString& Target)
{
    const QString refused = CheckTarget(Target);
    if (!refused.isEmpty()) {
        // The first reason is kept. It also makes Failed() true, so one refused target makes a
        // later Commit discard the whole group.
        if (errorText_.isEmpty())
            errorText_ = refused;
        return nullptr;
    }
    auto file = std::make_unique<TFile>(Target);
    for (const QString& source : sources_)
        file->AddSource(source);
    if (!file->Create()) {
        if (errorText_.isEmpty())
            errorText_ = file->ErrorText();
        return nullptr;
    }
    files_.push_back(std::move(file));
    // The group keeps ownership. The pointer stays valid when files_ grows, because the vector
    // moves only the unique_ptrs.
    return files_.back().get();
}

bool TOutputGroup::Failed() const
{
    return !ErrorText().isEmpty();
}

QString TOutputGroup::ErrorText() const
{
    if (!errorText_.isEmpty())
        return errorText_;
    for (const auto& f : files_)
        if (f->Failed())
            return f->ErrorText();
    return {};
}

bool TOutputGroup::Commit()
{
    if (committed_)
        return true;
    // Closing can bring out a late write error, so failures are checked after it and before any
    // file gets its name.
    for (const auto& f : files_)
        f->close();
    if (Failed()) {
        Discard();
        return false;
    }
    for (const auto& f : files_) {
        if (!f->Commit()) {
            errorText_ = f->ErrorText();
            Discard();
            return false;
        }
    }
    committed_ = true;
    return true;
}

void TOutputGroup::Discard()
{
    for (const auto& f : files_)
        f->Discard();
}
