#pragma once

#include "analysis/RecordingState.h"
#include "shell/HeadlessHost.h"
#include "tools/StreamTool.h"

#include <gtest/gtest.h>

#include "support/TestSupport.h"

#include <QFile>
#include <QString>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

// A headless host that answers questions from a list (No when it is empty), records every message, and
// can press Cancel once the display has breathed a number of times.
class TToolTestHost : public THeadlessHost {
public:
    TToolTestHost() : THeadlessHost(nullptr) {}

    std::deque<TModalResult> Answers;
    std::vector<QString> Questions;
    std::vector<QString> Errors;
    // ProcessMessages calls with a progress display open before the cancel request is set (-1: never).
    int CancelAfter = -1;

    TModalResult StyledMessageDlg(const QString& Text, bool IsError) override
    {
        THeadlessHost::StyledMessageDlg(Text, IsError);
        if (IsError) {
            Errors.push_back(Text);
            return TModalResult::mrOk;
        }
        Questions.push_back(Text);
        if (Answers.empty())
            return TModalResult::mrNo;
        const TModalResult answer = Answers.front();
        Answers.pop_front();
        return answer;
    }
    // Notices of success, kept apart (they are also among the questions, as a dialog with OK).
    std::vector<QString> Informations;
    void InformationDlg(const QString& Text) override
    {
        Informations.push_back(Text);
        THeadlessHost::InformationDlg(Text);
    }
    // Asked, so that the tools take this host's answers instead of stopping at once.
    bool Unattended() const override { return false; }
    void ProcessMessages() override
    {
        THeadlessHost::ProcessMessages();
        if (ProgressActive() && CancelAfter >= 0 && CancelAfter-- == 0)
            SetCancelRequested(true);
    }
};

class ToolFixture : public ::testing::Test {
protected:
    TToolTestHost Host;
    TRecordingState State{Host, {}};
    testsupport::TempDir Dir;
    std::vector<QString> Sounds;

    QString Path(const std::string& Name) const { return QString::fromStdString((Dir / Name).string()); }
    static std::filesystem::path Fs(const QString& Name) { return std::filesystem::path(QFile::encodeName(Name).toStdString()); }
    QString CopyCapture(const char* Capture, const std::string& Name)
    {
        std::filesystem::copy_file(testsupport::CorpusFile(Capture), Dir / Name);
        return Path(Name);
    }
    QString WriteFile(const std::string& Name, const testsupport::Bytes& Bytes)
    {
        testsupport::WriteFileBytes(Dir / Name, Bytes);
        return Path(Name);
    }
    // Sounds go into Sounds; the save dialog takes Output (or its proposal when Output is empty).
    void Wire(TStreamTool& Tool, const QString& Output = {})
    {
        Tool.OnPlaySound = [this](TStreamTool&, const QString& Name) { Sounds.push_back(Name); };
        Tool.OnSelectOutputFile = [Output](TStreamTool&, QString& Name) {
            if (!Output.isEmpty())
                Name = Output;
            return true;
        };
    }
    // The names in the test's folder, sorted (temporary files of an output would show here).
    std::vector<std::string> FolderNames() const { return testsupport::FolderNames(Dir.Path()); }
    QString LogText() const { return Host.Log().Text(); }
};

// The text of a UTF-16LE file of ASCII characters (a byte-order mark is kept as "\xFF\xFE").
inline std::string Utf16File(const std::filesystem::path& File)
{
    const testsupport::Bytes b = testsupport::ReadFileBytes(File);
    std::string text;
    size_t i = 0;
    if (b.size() >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
        text = "\xFF\xFE";
        i = 2;
    }
    for (; i + 1 < b.size(); i += 2)
        text.push_back(b[i + 1] == 0 ? static_cast<char>(b[i]) : '?');
    return text;
}

// The lines of a text, split at CR LF.
inline std::vector<std::string> Lines(const std::string& Text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t at = Text.find("\r\n"); at != std::string::npos; at = Text.find("\r\n", start)) {
        lines.push_back(Text.substr(start, at - start));
        start = at + 2;
    }
    if (start < Text.size())
        lines.push_back(Text.substr(start));
    return lines;
}
