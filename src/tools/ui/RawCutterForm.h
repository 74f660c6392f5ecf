#pragma once

#include "timeline/sTimeLine.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class TsTimeLineView;

// "Raw Cutter": the range of packets to copy, chosen by packet numbers, by a size in MiB, by a
// quick-select entry or by dragging the one slice of its time line (whose scale here counts packets);
// or a splitting entry, which shows one slice per part. OK is enabled only for a range of packets that
// lies in the file.
class TRawCutterForm : public QDialog {
public:
    explicit TRawCutterForm(QWidget* parent = nullptr);
    ~TRawCutterForm() override;

    int PacketSize = 188;
    int64_t TotalPackets = 0;
    int64_t SplitPackets = 0;
    bool GermanTexts = false;
    QString NotTsMessage;
    QString TrimQuestion;
    QString PacketSizeFormat;
    // The language database, for the German texts.
    std::function<QString(const QString&)> Translate;

    void Localize();
    // The file, the packet count behind the offset and the first range (From .. TotalPackets - 1).
    void Setup(const QString& FileName, int64_t From, int Offset);

    // From and To as typed (decimal or "$" hexadecimal); false when either is no number.
    bool ReadRange(int64_t& From, int64_t& To) const;
    int Offset() const;
    int QuickSelectIndex() const;

    // The controls, for the window's users and tests.
    QLineEdit* FileEdit() const { return fileEdit_; }
    QLabel* PacketSizeLabel() const { return packetSizeLabel_; }
    QSpinBox* OffsetEdit() const { return offsetEdit_; }
    QComboBox* QuickSelectCombo() const { return quickSelect_; }
    QLineEdit* FromEdit() const { return fromEdit_; }
    QLineEdit* ToEdit() const { return toEdit_; }
    QLineEdit* SizeEdit() const { return sizeEdit_; }
    QPushButton* OkButton() const { return ok_; }
    TsTimeLine& TimeLine() { return timeLine_; }
    TsTimeLineView* TimeLineView() const { return sTimeLine1; }

    // The handlers of the edits, the quick select and the time line.
    void FromChanged();
    void ToChanged();
    void SizeChanged();
    void QuickSelectChanged(int Index);
    void SliceEdgeDragged(int SliceIndex, bool IsSliceIn, bool IsSliceOut);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    // Size and OK from the two edits; false when either does not convert.
    bool Recompute(int64_t& From, int64_t& To);
    void SetEditText(QLineEdit* Edit, const QString& Text);
    bool AnyEditEmpty() const;
    // From or To was typed: size and OK follow, and the slice's edge.
    void RangeEdited(bool From);
    void SetSingleSlice(int64_t From, int64_t To);
    QString Text(const char* English, const char* German) const;

    TsTimeLine timeLine_;
    QLineEdit* fileEdit_ = nullptr;
    QLabel* fileLabel_ = nullptr;
    QLabel* packetSizeLabel_ = nullptr;
    QLabel* offsetLabel_ = nullptr;
    QSpinBox* offsetEdit_ = nullptr;
    QLabel* quickSelectLabel_ = nullptr;
    QComboBox* quickSelect_ = nullptr;
    QLabel* timeLineLabel_ = nullptr;
    TsTimeLineView* sTimeLine1 = nullptr;
    QLabel* fromLabel_ = nullptr;
    QLabel* toLabel_ = nullptr;
    QLabel* sizeLabel_ = nullptr;
    QLineEdit* fromEdit_ = nullptr;
    QLineEdit* toEdit_ = nullptr;
    QLineEdit* sizeEdit_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    // Set while the dialog itself writes an edit: only what the person types is acted on.
    bool updating_ = false;
};
