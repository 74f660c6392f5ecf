#include "shell/ui/PlainBox.h"

#include "shell/ui/UiTestApp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <functional>

namespace {

// Runs Action on the next modal box once the window manager would draw its title: the box is sized for
// its text by then.
void OnNextModal(std::function<void(QWidget*)> Action)
{
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, Action] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box || !box->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        Action(box);
    });
    poll->start(10);
}

// A title much wider than the prompt under it, as the tools' boxes have.
const QString LongTitle = QStringLiteral("TS Packet Editor: Search for a packet");

struct BoxCase {
    const char* Name;
    std::function<bool()> Ask;  // asks the box; true when it came back with the answer given in Answer
    std::function<void(QWidget*)> Answer;
};

class PlainBoxCases : public ::testing::TestWithParam<BoxCase> {};

TEST_P(PlainBoxCases, TheTitleStaysWholeAndTheAnswerComesBack)
{
    const BoxCase& c = GetParam();
    QString fault = QStringLiteral("never shown");
    OnNextModal([&](QWidget* box) {
        // The box sizes itself as it shows and as its layout settles.
        uitest::WaitUntil([] { return false; }, 100);
        fault.clear();
        uitest::TitleFits(box, &fault);
        c.Answer(box);
    });
    EXPECT_TRUE(c.Ask());
    EXPECT_TRUE(fault.isEmpty()) << fault.toStdString();
}

QString Text = QStringLiteral("1");
int Index = 0;

void ClickOk(QWidget* box)
{
    static_cast<QInputDialog*>(box)->accept();
}

INSTANTIATE_TEST_SUITE_P(
    PlainBox, PlainBoxCases,
    ::testing::Values(
        BoxCase{"Message",
                [] {
                    return TPlainBox::Message(nullptr, QMessageBox::Question, LongTitle, QStringLiteral("Save?"),
                                              QMessageBox::Yes | QMessageBox::No) == QMessageBox::No;
                },
                [](QWidget* box) { static_cast<QMessageBox*>(box)->button(QMessageBox::No)->click(); }},
        BoxCase{"Text",
                [] {
                    Text = QStringLiteral("1");
                    return TPlainBox::AskText(nullptr, LongTitle, QStringLiteral("PID:"), Text) && Text == QStringLiteral("1fff");
                },
                [](QWidget* box) {
                    EXPECT_EQ(box->findChild<QLineEdit*>()->text(), QStringLiteral("1"));
                    box->findChild<QLineEdit*>()->setText(QStringLiteral("1fff"));
                    ClickOk(box);
                }},
        BoxCase{"Item",
                [] {
                    Index = 1;
                    return TPlainBox::AskItem(nullptr, LongTitle, QStringLiteral("PMT"),
                                              {QStringLiteral("$0100"), QStringLiteral("$0200"), QStringLiteral("$0300")}, Index) &&
                           Index == 2;
                },
                [](QWidget* box) {
                    auto* list = box->findChild<QComboBox*>();
                    EXPECT_EQ(list->currentText(), QStringLiteral("$0200"));
                    list->setCurrentIndex(2);
                    ClickOk(box);
                }}),
    [](const ::testing::TestParamInfo<BoxCase>& info) { return std::string(info.param.Name); });

// A cancelled question leaves the answer it was given as it was.
TEST(PlainBox, CancelKeepsTheAnswer)
{
    QString text = QStringLiteral("0x47");
    OnNextModal([](QWidget* box) {
        box->findChild<QLineEdit*>()->setText(QStringLiteral("0x48"));
        static_cast<QInputDialog*>(box)->reject();
    });
    EXPECT_FALSE(TPlainBox::AskText(nullptr, LongTitle, QStringLiteral("Sync:"), text));
    EXPECT_EQ(text, QStringLiteral("0x47"));

    int index = 0;
    OnNextModal([](QWidget* box) {
        box->findChild<QComboBox*>()->setCurrentIndex(1);
        static_cast<QInputDialog*>(box)->reject();
    });
    EXPECT_FALSE(TPlainBox::AskItem(nullptr, LongTitle, QStringLiteral("PMT"), {QStringLiteral("a"), QStringLiteral("b")}, index));
    EXPECT_EQ(index, 0);
}

} // namespace
