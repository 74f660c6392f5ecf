#pragma once

#include <QLineEdit>

// A one-line edit of a time code "HH:MM:SS.mmm": typed digits overwrite in place, the cursor steps over
// the separators, tens of minutes and seconds above 5 are refused, and whatever is typed or pasted the
// text keeps that form. With DblClickClr a double click resets it.
class TQvTimeEdit : public QLineEdit {
public:
    explicit TQvTimeEdit(QWidget* parent = nullptr);

    static constexpr const char* EmptyTime = "00:00:00.000";
    // The template with every digit of Text (by position, at most 12) put in its place.
    static QString NormalizeTimeText(const QString& Text);

    bool DblClickClr() const { return dblClickClr_; }
    void SetDblClickClr(bool Value) { dblClickClr_ = Value; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void SelectAt(int Pos);
    void TextEdited();

    bool dblClickClr_ = false;
};
