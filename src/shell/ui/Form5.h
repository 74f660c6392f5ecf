#pragma once

#include <QDialog>

class QLabel;

// The About box: the program's picture, its version, the maker's line and the credits of the libraries
// the program uses. Any key, a click on the picture or a text, and OK close it.
class TForm5 : public QDialog {
public:
    explicit TForm5(QWidget* parent = nullptr);

    // "V " + the version.
    void SetVersionText(const QString& Text);
    QString VersionText() const;
    // The line above the libraries ("Built with:" in the interface language).
    void SetCreditsTitle(const QString& Text);

    static QString CopyrightLine();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* version_;
    QLabel* credits_;
};
