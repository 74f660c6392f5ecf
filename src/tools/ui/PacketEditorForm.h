#pragma once

#include "toolkit/TSPacketReader.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class QCheckBox;
class QGroupBox;
class QHeaderView;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStatusBar;
class QStandardItemModel;
class TTSHexEditor;

// One transport packet of a file at a time: its bytes in the hex grid, its decoded header, adaptation
// field and PES time stamps. The person steps through the file or searches, overwrites bytes and writes
// the changed packet back in place. The file is read read-only; only the write-back opens it for writing.
class TPacketEditorForm : public QDialog {
public:
    // The texts that follow the interface language.
    struct TTexts {
        QString NotFound = QStringLiteral("Not found");
        QString Length = QStringLiteral("Length");
        QString Type = QStringLiteral("Type");
        QString PesTimer = QStringLiteral("PES Timer");
        QString AdaptationField = QStringLiteral("Adaptation Field");
        QString TsHeader = QStringLiteral("TS-Header");
        QString Error = QStringLiteral("ERROR");
        QString PacketNumber = QStringLiteral("Packet number");
        QString Offset = QStringLiteral("Offset");
    };

    explicit TPacketEditorForm(QWidget* parent = nullptr);
    ~TPacketEditorForm() override;

    void SetTexts(const TTexts& Texts);
    // Opens the file and shows its first packet, or entry 0 of Packets; false when it cannot be opened.
    bool Open(const QString& FileName, const std::vector<int64_t>& Packets = {});

    // Yes/No question and message; the message boxes when not set (tests answer them).
    std::function<bool(const QString& Text)> OnConfirm;
    std::function<void(const QString& Text)> OnMessage;

    TTSPacketReader& Reader() { return Raw_TSPacketReader; }
    TTSHexEditor& Grid() { return *grid_; }
    bool HexPacketNumbers() const { return hexPacketNumbers_; }
    QString PacketNumberText() const;
    // The decoded field of a caption ("PID", "PCR", "PTS", ...); its line edit's text.
    QString FieldText(const QString& Caption) const;
    bool FieldChecked(const QString& Caption) const;
    bool ErrorShown() const;

    // The buttons and edits, as the person uses them.
    void EnterPacketNumber(const QString& Text);
    void GoToPacketListEntry(int Index);
    void NextClick();
    void PreviousClick();
    void ForwardTenClick();
    void BackTenClick();
    void FirstClick();
    void LastClick();
    void SearchClick(int Kind, bool Forward);
    void SyncClick();
    void WriteClick();
    void DiscardClick();
    void SetOffset(int Offset);
    void ToggleHeaderStrip();

protected:
    void changeEvent(QEvent* Event) override;
    void showEvent(QShowEvent* Event) override;

private:
    void FitNavigationButtons();
    // Lines the column header up with the grid's bytes.
    void PlaceHeaderStrip();
    void ShowCurrentPacket();
    // Asks about a changed packet, then shows packet Index (a number outside the file changes nothing).
    void GoToPacket(int64_t Index);
    void GridStateChanged();
    void DecodeGridPacket();
    void ShowHeaderFields(const TTSPacketHeader& Header, bool Valid, const std::string& Errors);
    void ShowPesTimers(const TRawPacketBuffer& Packet, const TTSPacketHeader& Header);
    // Asks about a changed packet before a move; Yes writes it.
    void AskToWriteChanged();
    bool WritePacket();
    void Message(const QString& Text);
    bool Confirm(const QString& Text);
    QLineEdit* AddField(QWidget* Parent, class QGridLayout* Layout, int Row, int Col, const QString& Caption);
    QCheckBox* AddBox(QWidget* Parent, QGridLayout* Layout, int Row, int Col, const QString& Caption);
    // The progress window of a search; false once the person cancelled.
    std::function<bool(int64_t, int64_t)> SearchProgress(class QProgressDialog& Dialog);

    TTSPacketReader Raw_TSPacketReader;
    TTexts texts_;
    bool opened_ = false;
    bool hexPacketNumbers_ = false;
    bool headerHex_ = false;
    std::vector<int64_t> packetList_;
    int packetListPos_ = 0;

    TTSHexEditor* grid_;
    QLineEdit* packetNumber_;
    QLabel* packetNumberLabel_;
    QSpinBox* offset_;
    QLabel* offsetLabel_;
    QPushButton* discard_;
    QPushButton* write_;
    QHeaderView* strip_;
    QStandardItemModel* stripModel_;
    QGroupBox* tsHeader_;
    QGroupBox* adaptation_;
    QGroupBox* pesTimer_;
    QLabel* errorLabel_;
    QLabel* m2tsLabel_;
    QLabel* lengthLabel_;
    QLabel* afLengthLabel_;
    QLabel* typeLabel_;
    QStatusBar* status_;
    std::vector<std::pair<QString, QWidget*>> fields_;
};
