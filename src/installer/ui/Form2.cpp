/*
 * Shows the optional setup steps as a column of check boxes and carries the user's ticks back into
 * the caller's list. SetOptions builds the boxes and sizes the window, resizeEvent places the
 * fixed controls to match, and TakeTicks reads the boxes and removes them. A box is tied to its
 * option by the index in its "tag" property, not by its place in the list.
 */
#include "installer/ui/Form2.h"

#include "installer/ui/HeadingFont.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>

#include <algorithm>
#include <unordered_map>

namespace {
constexpr int ClientWidth = 243;
constexpr int BoxTop = 30;
constexpr int BoxPitch = 18;
constexpr int ButtonBottomGap = 75 - 52;  // the button keeps its distance to the bottom edge
}

TForm2::TForm2(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Install Options"));
    // The dialog is still hidden, so Qt holds the resize event back until it is shown. resizeEvent
    // uses the children created below and could not run yet.
    setFixedSize(ClientWidth, 75);

    Label1 = new QLabel(QStringLiteral("Setup"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    Label1->setFont(HeadingFont());

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("Options"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    boxPanel_ = new QWidget;
    // The scroll area takes ownership of the panel but does not size it; SetOptions must do that,
    // or nothing would show or scroll.
    scroll_->setWidget(boxPanel_);

    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(86, 52, 63, 21);
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
}

void TForm2::SetOptions(const std::vector<TInstallOption>& options, const QString& caption, const QString& heading)
{
    // A deleted box leaves its parent by itself. Without this, a second call would stack new boxes
    // over the old ones.
    for (QCheckBox* box : boxes_)
        delete box;
    boxes_.clear();
    int n = 0;
    for (const TInstallOption& option : options) {
        auto* box = new QCheckBox(option.Caption, boxPanel_);
        ++n;
        box->setObjectName(QStringLiteral("Checkbox%1").arg(n));
        box->setChecked(option.Ticked);
        box->move(10, BoxPitch * (n - 1));
        box->setProperty("tag", option.Index);
        box->setVisible(true);
        boxes_.push_back(box);
    }
    setWindowTitle(caption);
    Label1->setText(heading);
    // Wide enough for the longest caption, the heading and the title in the title bar.
    QFont bold = font();
    bold.setBold(true);
    int width = std::max({ClientWidth, Label1->sizeHint().width() + 20, QFontMetrics(bold).horizontalAdvance(caption) + 120});
    // 10 pixels to the left and 13 to the right make up the 23 taken off again below.
    for (QCheckBox* box : boxes_)
        width = std::max(width, 10 + box->sizeHint().width() + 13);
    // Two options give 136: the button lands at 113 and the scroll area gets 79 pixels for a panel
    // of 38, so nothing scrolls until the height is capped.
    int height = BoxPitch * n + 100;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // The inner max keeps a usable minimum on a tiny screen. With 768 pixels available the cap
        // is 728, so 40 options (820) have to scroll.
        height = std::min(height, std::max(100, screen->availableGeometry().height() - 40));
        width = std::min(width, std::max(ClientWidth, screen->availableGeometry().width() - 40));
    }
    for (QCheckBox* box : boxes_)
        box->resize(width - 23, 20);
    // Boxes are 20 high but 18 apart, so the last one needs its full height.
    boxPanel_->resize(width, n > 0 ? BoxPitch * (n - 1) + 20 : 0);
    setFixedSize(width, height);
}

// Options without a box keep their tick, and if two share an index the last one receives it. A
// second call finds no boxes and changes nothing.
void TForm2::TakeTicks(std::vector<TInstallOption>& options)
{
    std::unordered_map<int, TInstallOption*> byIndex;
    for (TInstallOption& option : options)
        byIndex[option.Index] = &option;
    for (QCheckBox* box : boxes_) {
        if (const auto found = byIndex.find(box->property("tag").toInt()); found != byIndex.end())
            found->second->Ticked = box->isChecked();
        delete box;
    }
    boxes_.clear();
}

void TForm2::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    Label1->setGeometry(0, 0, width(), 20);
    // Half of the extra width moves the button along: at 343 wide it sits at 136.
    Button1->move(86 + (width() - ClientWidth) / 2, height() - ButtonBottomGap);
    scroll_->setGeometry(0, BoxTop, width(), std::max(0, Button1->y() - BoxTop - 4));
}
